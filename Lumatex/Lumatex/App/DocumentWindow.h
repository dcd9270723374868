// The window of one document: a DragWindow (sized from the user defaults, closing after a delay, kept back during
// image edits) whose content is the controller of the storyboard's content scene (the
// workspace, or an empty place until there is one), titled with the document's display name and marked while the
// document has unsaved changes. The window answers the commands it owns along the command chain (Undo and Redo
// through the document's undo manager, Close, Minimize); closing it asks the document controller to close the
// document, which may ask whether to save first.
#pragma once

#include <functional>
#include <memory>

#include "Lumatex/Lumatex/App/DragWindow.h"
#include "SurfkitUI/Controls/CommandTarget.h"
#include "SurfkitUI/Controls/ViewController.h"

namespace lumatex {

class Document;
class DocumentWindowContent;

class DocumentWindow : public DragWindow,
                       public surfkit::ui::WindowDocumentProvider,
                       public surfkit::ui::CommandTarget {
    Q_OBJECT
public:
    static constexpr const char* storyboardName = "Main";
    static constexpr const char* sceneIdentifier = "Document Window Controller";
    static constexpr const char* performCloseSelector = "performClose:";
    static constexpr const char* performMiniaturizeSelector = "performMiniaturize:";

    // Makes the content through the content scene ("Main" / "WorkspaceController").
    DocumentWindow();
    ~DocumentWindow() override;

    // The content; null only when no content scene is registered.
    DocumentWindowContent* contentViewController() const { return content_; }

    // The document whose window this is (held weakly); the document sets it when it adds the window.
    std::shared_ptr<Document> document() const { return document_.lock(); }
    void setDocument(const std::shared_ptr<Document>& document);
    std::shared_ptr<platform::foundation::Document> windowDocument() const override;

    // The title for a display name: the name without its extension ("Brick.pbrp" gives "Brick").
    static QString windowTitleForDocumentDisplayName(const QString& displayName);
    // Title and modified marker from the document, now.
    void synchronizeWindowTitleWithDocumentName();

    // Shows the window, raised and active.
    void showWindow();
    // Closes the window for good, without asking anything (the document has agreed to close).
    void closeForDocument();

    bool respondsToCommand(const QString& selector) const override;
    void performCommand(const QString& selector, QAction* sender) override;
    bool validateMenuItem(QAction* item) override;

    // Called once, when the window has been drawn for the first time.
    static void setFirstPaintObserver(std::function<void(DocumentWindow*)> observer);
    // Called for every new window once its content is in place (the toolbar is installed this way).
    static void setWindowSetup(std::function<void(DocumentWindow*)> setup);

signals:
    // The window became the active window.
    void activated(DocumentWindow* window);

protected:
    void closeEvent(QCloseEvent* event) override;
    bool event(QEvent* event) override;

private:
    surfkit::ui::ViewControllerPtr contentHolder_;
    DocumentWindowContent* content_ = nullptr;
    std::weak_ptr<Document> document_;
    bool closingForDocument_ = false;
    bool drawn_ = false;
};

} // namespace lumatex
