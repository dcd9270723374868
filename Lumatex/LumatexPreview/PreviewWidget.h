// The previewer's principal view: given a document file it opens the document itself and shows its scene in a
// ScenePreviewController that fills it. The previewer's window holds one; the library's preview panel does too.
// Main thread.
#pragma once

#include <QWidget>
#include <exception>
#include <filesystem>
#include <functional>

namespace lumatex {

class ScenePreviewController;

class PreviewWidget : public QWidget {
    Q_OBJECT
public:
    using Completion = std::function<void(std::exception_ptr error)>;

    explicit PreviewWidget(QWidget* parent = nullptr);

    // Reads the document in the form its name stands for and shows its scene, then calls handler once: with no
    // error once the scene is in place (also when the document gives no scene, which leaves the view empty and
    // clear), or with the reader's error, in which case nothing is shown and no child is made. A second call
    // replaces the child.
    void preparePreviewOfFile(const std::filesystem::path& url, const Completion& handler);

    // The child that shows the scene, none before a document was read.
    ScenePreviewController* scenePreviewController() const { return child_; }

private:
    ScenePreviewController* child_ = nullptr;
};

} // namespace lumatex
