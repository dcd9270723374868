/*
 * Binds one window to one document: it makes the content, mirrors the document's name and edited
 * state in the title, and routes commands to the undo manager, the window or the toolbar. A close
 * request passes through twice. The base class first holds it back for its delay, then closeEvent
 * refuses it and hands the decision to the document controller. Only closeForDocument sets the
 * flag that lets closeEvent accept while a document is alive. Two process-wide hooks, one for
 * setup and one for the first paint, are shared by all windows.
 */
#include "Lumatex/Lumatex/App/DocumentWindow.h"

#include <QCloseEvent>
#include <QTimer>

#include "Lumatex/Lumatex/App/Document.h"
#include "Lumatex/Lumatex/App/DocumentController.h"
#include "Lumatex/Lumatex/App/DocumentWindowContent.h"
#include "Platform/Foundation/Text.h"
#include "SurfkitUI/Controls/MenuItem.h"
#include "SurfkitUI/Controls/Storyboard.h"
#include "SurfkitUI/Controls/UndoMenuItems.h"

namespace lumatex {

namespace {

// A function-local static is built on first use, so a hook can be installed during static
// initialization. Setter and callers share the one object through the reference.
std::function<void(DocumentWindow*)>& firstPaintObserver() {
    static std::function<void(DocumentWindow*)> observer;
    return observer;
}

std::function<void(DocumentWindow*)>& windowSetup() {
    static std::function<void(DocumentWindow*)> setup;
    return setup;
}

} // namespace

DocumentWindow::DocumentWindow() {
    setObjectName(QStringLiteral("DocumentWindow"));
    auto content = surfkit::ui::Storyboard::instantiate<DocumentWindowContent>(
        QString::fromLatin1(DocumentWindowContent::storyboardName),
        QString::fromLatin1(DocumentWindowContent::sceneIdentifier));
    if (content) {
        // The typed pointer is taken before release() gives ownership to contentHolder_, which
        // knows just the base type. Without a registered scene both stay null and the window has
        // no central widget.
        content_ = content.get();
        contentHolder_.reset(content.release());
        setCentralWidget(content_->view());
    }
    // Runs last, so the hook can already reach the content through the window.
    if (windowSetup()) windowSetup()(this);
}

DocumentWindow::~DocumentWindow() {
    // The content goes first, while the window it lies in is still whole.
    contentHolder_.reset();
    content_ = nullptr;
}

void DocumentWindow::setDocument(const std::shared_ptr<Document>& document) {
    document_ = document;
    synchronizeWindowTitleWithDocumentName();
}

std::shared_ptr<platform::foundation::Document> DocumentWindow::windowDocument() const {
    return document();
}

QString DocumentWindow::windowTitleForDocumentDisplayName(const QString& displayName) {
    return QString::fromStdString(platform::foundation::stringByDeletingPathExtension(displayName.toStdString()));
}

void DocumentWindow::synchronizeWindowTitleWithDocumentName() {
    auto shown = document();
    // With no document, or one that has been destroyed, the title stays as it was.
    if (!shown) return;
    // "[*]" is where Qt shows the modified marker.
    setWindowTitle(windowTitleForDocumentDisplayName(shown->windowDisplayName()) + QStringLiteral("[*]"));
    // Comes after the title, because Qt needs the "[*]" placeholder in place to show the modified
    // state.
    setWindowModified(shown->isDocumentEdited());
}

void DocumentWindow::showWindow() {
    // show() alone would leave a minimized window minimized. During an image edit the window still
    // appears, but the two calls at the end neither raise nor activate it.
    if (isMinimized()) showNormal();
    show();
    orderFront();
    makeMainWindow();
}

void DocumentWindow::closeForDocument() {
    // Must be set before closing, since closeEvent runs inside that call and reads it.
    closingForDocument_ = true;
    closeWithoutDelay();
}

// Keep this list in step with the branches of performCommand: a selector missing there would be
// claimed here and then do nothing.
bool DocumentWindow::respondsToCommand(const QString& selector) const {
    return surfkit::ui::undoMenuItems::isUndoOrRedo(selector) || selector == QLatin1String(performCloseSelector) ||
           selector == QLatin1String(performMiniaturizeSelector) ||
           selector == QLatin1String(toggleToolbarShownSelector) || selector == QLatin1String(showSearchSelector);
}

void DocumentWindow::performCommand(const QString& selector, QAction*) {
    if (surfkit::ui::undoMenuItems::isUndoOrRedo(selector)) {
        auto shown = document();
        surfkit::ui::undoMenuItems::perform(selector, shown ? shown->undoManager() : nullptr);
    } else if (selector == QLatin1String(performCloseSelector)) {
        // An ordinary close, so it takes the delayed path and the document is still asked.
        close();
    } else if (selector == QLatin1String(performMiniaturizeSelector)) {
        showMinimized();
    } else if (selector == QLatin1String(toggleToolbarShownSelector)) {
        toggleToolbarShown();
    } else if (selector == QLatin1String(showSearchSelector)) {
        showSearch();
    }
}

bool DocumentWindow::validateMenuItem(QAction* item) {
    const QString selector = surfkit::ui::menuItem::selector(item);
    if (selector == QLatin1String(toggleToolbarShownSelector)) {
        // The title names what the item will do.
        surfkit::ui::menuItem::setTitle(item, isToolbarShown() ? QStringLiteral("Hide Toolbar")
                                                               : QStringLiteral("Show Toolbar"));
        // The result enables the item: without a toolbar it reads "Show Toolbar" and is disabled.
        return hasToolbar();
    }
    if (selector == QLatin1String(showSearchSelector)) return hasToolbar();
    auto shown = document();
    // When the undo helper returns no verdict the item counts as enabled.
    return surfkit::ui::undoMenuItems::validate(item, shown ? shown->undoManager() : nullptr).value_or(true);
}

void DocumentWindow::setFirstPaintObserver(std::function<void(DocumentWindow*)> observer) {
    firstPaintObserver() = std::move(observer);
}

void DocumentWindow::setWindowSetup(std::function<void(DocumentWindow*)> setup) {
    windowSetup() = std::move(setup);
}

void DocumentWindow::closeEvent(QCloseEvent* event) {
    auto shown = document();
    // Without a living document there is nobody to ask, so the window just closes.
    if (closingForDocument_ || !shown) {
        event->accept();
        return;
    }
    // The document decides, possibly after asking; when it closes, it closes this window.
    event->ignore();
    if (DocumentController* controller = DocumentController::shared()) controller->closeDocument(shown, nullptr);
}

bool DocumentWindow::event(QEvent* event) {
    // The base goes first: it may hold back a Close event, and it refreshes the toolbar on
    // activation before activated is emitted.
    const bool handled = DragWindow::event(event);
    if (event->type() == QEvent::WindowActivate) emit activated(this);
    if (event->type() == QEvent::Paint && !drawn_) {
        // Set even when no observer is installed, so one installed later is not called for a
        // window already drawn.
        drawn_ = true;
        // After this paint has gone to the screen.
        if (firstPaintObserver())
            QTimer::singleShot(0, this, [this] {
                // Tested again because the observer may have been cleared before the timer fired.
                // With the window as the timer's context, the call is dropped if the window is
                // destroyed first.
                if (firstPaintObserver()) firstPaintObserver()(this);
            });
    }
    return handled;
}

} // namespace lumatex
