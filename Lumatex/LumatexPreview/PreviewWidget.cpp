/*
 * Reads a document and hands it to a fresh child view, reporting the outcome through the handler.
 */
#include "Lumatex/LumatexPreview/PreviewWidget.h"

#include <QVBoxLayout>

#include "Lumatex/LumatexPreview/PreviewDocument.h"
#include "Lumatex/LumatexPreview/ScenePreviewController.h"

namespace lumatex {

PreviewWidget::PreviewWidget(QWidget* parent) : QWidget(parent) {
    // Constructed with this widget as parent, the layout becomes the one layout() returns later.
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
}

void PreviewWidget::preparePreviewOfFile(const std::filesystem::path& url, const Completion& handler) {
    std::shared_ptr<surfkit::PBRDocument> document;
    // Reading comes before the old child is deleted, so a failed read leaves an earlier preview in
    // place.
    try {
        document = readPreviewDocument(url);
    } catch (...) {
        if (handler) handler(std::current_exception());
        return;
    }
    delete child_;
    // All four edges follow this widget's: the child and its 3D view always fill it.
    child_ = new ScenePreviewController(this);
    layout()->addWidget(child_);
    child_->setDocument(std::move(document));
    child_->loadDocumentScene();
    if (handler) handler(nullptr);
}

} // namespace lumatex
