/*
 * Assembles the inspector from storyboard scenes and refreshes its panes after a document is set.
 * viewDidLoad() registers the default scenes, instantiates both panes and stacks them;
 * setRepresentedObject() stores the object at once but queues the refresh on the main queue,
 * whereas refresh() runs immediately. Both pane pointers are null until the view has loaded, and
 * refresh() then does nothing.
 */
#include "SurfkitUI/PBRDocumentInspector/DocumentInspector.h"

#include <QLayout>

#include "Platform/Foundation/MainQueue.h"
#include "SurfkitCore/PBRDocument/PBRDocument.h"
#include "SurfkitUI/Controls/Storyboard.h"
#include "SurfkitUI/PBRDocumentInspector/DocumentInfoViewController.h"
#include "SurfkitUI/PBRDocumentInspector/DocumentMaterialTreeViewController.h"
#include "SurfkitUI/PBRInspector/PackageBundle.h"

namespace surfkit::ui {

// Runs for each inspector whose view loads; the hasScene checks make later calls leave existing
// registrations alone.
void registerDocumentInspectorScenes() {
    packageBundle();
    const QString storyboard = QString::fromLatin1(documentInspectorStoryboard);
    if (!Storyboard::hasScene(storyboard, QString::fromLatin1(documentInfoScene)))
        Storyboard::registerScene(storyboard, QString::fromLatin1(documentInfoScene),
                                  [] { return std::make_unique<DocumentInfoViewController>(); });
    if (!Storyboard::hasScene(storyboard, QString::fromLatin1(documentMaterialTreeScene)))
        Storyboard::registerScene(storyboard, QString::fromLatin1(documentMaterialTreeScene),
                                  [] { return std::make_unique<DocumentMaterialTreeViewController>(); });
}

DocumentInspector::DocumentInspector(QObject* parent) : ScrollingStackViewController(parent) {}

DocumentInspector::~DocumentInspector() {
    materials_.reset();
}

std::shared_ptr<PBRDocument> DocumentInspector::document() const {
    // The represented object does not keep its document alive, so this turns null once the last
    // owner lets go.
    return representedObject().documentAs<PBRDocument>();
}

void DocumentInspector::setRepresentedObject(RepresentedObject object) {
    ScrollingStackViewController::setRepresentedObject(std::move(object));
    // Clearing the object or setting something else queues nothing, so the panes keep their former
    // texts until the next refresh.
    if (!document()) return;
    // The inspector may be deleted before the block runs; the guarded pointer is then null. The
    // panes read the document when the block runs, so of two documents set in one turn only the
    // later is shown.
    QPointer<DocumentInspector> self = this;
    platform::foundation::MainQueue::async([self] {
        if (!self) return;
        // The panes exist once the view does: a document set before the view was made still shows.
        self->view();
        if (self->infoController_) self->infoController_->refresh();
        if (self->treeController_) self->treeController_->refresh();
    });
}

void DocumentInspector::refresh() {
    if (infoController_) infoController_->refresh();
    if (treeController_) treeController_->refresh();
}

QWidget* DocumentInspector::loadView() {
    QWidget* root = ScrollingStackViewController::loadView();
    // Kept for the window's layout; the inspector itself never shows it.
    naLabel_ = new QLabel(QStringLiteral("n/a"), root);
    naLabel_->setObjectName(QStringLiteral("naLabel"));
    naLabel_->setAlignment(Qt::AlignCenter);
    naLabel_->hide();
    root->setMinimumSize(320, 360);
    return root;
}

void DocumentInspector::viewDidLoad() {
    ScrollingStackViewController::viewDidLoad();
    registerDocumentInspectorScenes();
    const QString storyboard = QString::fromLatin1(documentInspectorStoryboard);
    // Each pane is appended, so the order of this list is the order in the stack.
    for (const char* identifier : {documentInfoScene, documentMaterialTreeScene}) {
        std::unique_ptr<DocumentChildController> child =
            Storyboard::instantiate<DocumentChildController>(storyboard, QString::fromLatin1(identifier));
        Q_ASSERT(child);
        // Q_ASSERT is compiled out of release builds, so this stops those too. A scene that makes
        // some other type of controller also ends here.
        if (!child) qFatal("the storyboard DocumentInspector has no scene %s", identifier);
        // A program's own scene of another pane class is still inserted, but its pointer stays
        // null and refreshes pass it by.
        if (auto* info = qobject_cast<DocumentInfoViewController*>(child.get())) infoController_ = info;
        if (auto* tree = qobject_cast<DocumentMaterialTreeViewController*>(child.get())) treeController_ = tree;
        child->setDelegate(this);
        // The present count is the index past the end: 0 for the first pane, 1 for the second.
        const int index = static_cast<int>(arrangedSubviews().size());
        insertPane(child.release(), index);
    }
}

} // namespace surfkit::ui
