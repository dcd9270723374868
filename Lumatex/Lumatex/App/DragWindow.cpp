/*
 * Supplies the frame, delayed closing, edit blocking and toolbar handling of document windows. A
 * Close event is normally refused in event(), which queues the preparation and then a timed
 * closeWithoutDelay; that call raises a flag so the second Close event gets through to closeEvent.
 * Edit notifications set one process-wide flag, which the click filter, raising, activating and
 * the activation event consult. The toolbar steps go through an owned controller and do nothing
 * without one.
 */
#include "Lumatex/Lumatex/App/DragWindow.h"

#include <QApplication>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPointer>
#include <QScreen>
#include <QToolBar>

#include "Lumatex/Lumatex/App/DocumentWindowContent.h"
#include "Lumatex/Lumatex/App/RectText.h"
#include "Platform/Foundation/MainQueue.h"
#include "Platform/Foundation/UserDefaults.h"
#include "SurfkitUI/Controls/Beeper.h"
#include "SurfkitUI/Controls/ViewController.h"
#include "SurfkitUI/Controls/WindowPlacement.h"

namespace lumatex {

using platform::foundation::MainQueue;

namespace {

// Each window's observers write this same flag. With three windows open, one start notification
// sets it to true three times, which has the same effect as once.
bool& editingFlag() {
    static bool active = false;
    return active;
}

DragWindow::Scheduler& installedScheduler() {
    static DragWindow::Scheduler scheduler;
    return scheduler;
}

void schedule(std::chrono::milliseconds delay, std::function<void()> task) {
    if (installedScheduler())
        installedScheduler()(delay, std::move(task));
    else
        MainQueue::asyncAfter(delay, std::move(task));
}

// Eats mouse clicks on document windows while an image edit runs, beeping once per press. One for the process,
// installed on the application with the first window.
class EditingSessionClickFilter : public QObject {
public:
    using QObject::QObject;

    // The application owns the filter as its parent. The QPointer turns null when the filter is
    // destroyed with it, so a later application object would get a new one.
    static void installOnce() {
        static QPointer<EditingSessionClickFilter> installed;
        if (installed || !qApp) return;
        installed = new EditingSessionClickFilter(qApp);
        qApp->installEventFilter(installed);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        const QEvent::Type type = event->type();
        if (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonDblClick &&
            type != QEvent::MouseButtonRelease)
            return false;
        // Outside an edit the event goes on untouched.
        if (!DragWindow::editingSessionActive()) return false;
        auto* widget = qobject_cast<QWidget*>(watched);
        // The test is on the top-level window, so clicks on any child widget of a document window
        // are caught, while a dialog, being its own window, still gets its clicks. Objects that
        // are not widgets pass through.
        if (!widget || !qobject_cast<DragWindow*>(widget->window())) return false;
        // Releases are eaten silently. Qt reports a double click as press, release, double click,
        // release, so it beeps twice.
        if (type != QEvent::MouseButtonRelease) surfkit::ui::Beeper::beep();
        return true;
    }
};

} // namespace

DragWindow::DragWindow(QWidget* parent) : QMainWindow(parent) {
    restoreFrame();
    auto& center = platform::foundation::NotificationCenter::defaultCenter();
    observers_.push_back(center.addObserver(editStartNotification, nullptr,
                                            [](const platform::foundation::Notification&) { editingFlag() = true; }));
    observers_.push_back(center.addObserver(editEndNotification, nullptr,
                                            [](const platform::foundation::Notification&) { editingFlag() = false; }));
    EditingSessionClickFilter::installOnce();
}

DragWindow::~DragWindow() {
    observers_.clear();
}

bool DragWindow::editingSessionActive() {
    return editingFlag();
}

void DragWindow::setScheduler(Scheduler scheduler) {
    installedScheduler() = std::move(scheduler);
}

void DragWindow::restoreFrame() {
    const std::optional<std::string> stored = platform::foundation::UserDefaults::standard().string(mainWindowFrameKey);
    if (stored) {
        // Text that does not parse as a rectangle falls through to the default frame, as does a
        // size at or below either limit: 1024 x 900 is refused, 1025 x 721 is taken.
        const std::optional<QRect> content = rectFromString(QString::fromStdString(*stored));
        // The stored text is the content rectangle, and the window's frame around its content is the content: the
        // size test is on the stored size itself.
        if (content && content->width() > minimumStoredWidth && content->height() > minimumStoredHeight) {
            // Fitted to the screen it opens on: it may come from a larger screen, or a smaller scale.
            surfkit::ui::setFittedGeometry(this, *content);
            didInitialResize_ = true;
            return;
        }
    }
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        // The fractions centre the window, since 0.191 + 0.618 + 0.191 and 0.125 + 0.75 + 0.125
        // both make 1. A free area of 1920 x 1080 at the origin gives 1186 x 810 at (366, 135),
        // with fractions of a pixel cut off. Adding the area's own origin keeps the window clear
        // of panels at the left or top.
        resize(static_cast<int>(area.width() * 0.618), static_cast<int>(area.height() * 0.75));
        move(area.x() + static_cast<int>(area.width() * 0.191), area.y() + static_cast<int>(area.height() * 0.125));
        didInitialResize_ = true;
    }
}

void DragWindow::setToolbarController(std::unique_ptr<DocumentWindowToolbar> toolbar) {
    toolbar_ = std::move(toolbar);
}

DocumentWindowContent* DragWindow::windowContent() const {
    // Null when there is no central widget controller or it is of another type; callers must test
    // for it.
    return dynamic_cast<DocumentWindowContent*>(surfkit::ui::ViewController::controllerOfView(centralWidget()));
}

void DragWindow::willCloseWindow() {
    if (closePending_) return;
    closePending_ = true;
    // Both queued steps hold a QPointer rather than a bare this, because the window may be
    // destroyed before either of them runs.
    QPointer<DragWindow> self(this);
    MainQueue::async([self] {
        if (!self) return;
        self->prepareForWindowClose();
        schedule(closeDelay, [self] {
            if (!self) return;
            // Cleared before closing, so that if the document refuses, for example when the user
            // cancels, the close button works again.
            self->closePending_ = false;
            self->closeWithoutDelay();
        });
    });
}

void DragWindow::prepareForWindowClose() {
    if (toolbar_) toolbar_->prepareForWindowClose();
    if (DocumentWindowContent* content = windowContent()) content->willCloseWindow();
}

bool DragWindow::closeWithoutDelay() {
    // The earlier value is restored rather than false, so a nested call does not end the bypass of
    // an outer one.
    const bool wasClosing = closingWithoutDelay_;
    closingWithoutDelay_ = true;
    // False when closeEvent ignored the event, as it does while the document is still to decide.
    const bool closed = close();
    closingWithoutDelay_ = wasClosing;
    return closed;
}

void DragWindow::orderFront() {
    // Refuses silently, whereas makeMainWindow beeps.
    if (editingSessionActive()) return;
    raise();
}

void DragWindow::makeMainWindow() {
    if (editingSessionActive()) {
        surfkit::ui::Beeper::beep();
        return;
    }
    activateWindow();
}

void DragWindow::updateToolbarIfVisible() {
    if (!toolbar_) return;
    QToolBar* bar = toolbar_->toolbar();
    // A toolbar the user has not hidden, also before its window first shows (whose first paint then has the items'
    // pictures).
    if (bar && !bar->isHidden()) toolbar_->updateToolbar();
}

void DragWindow::toggleToolbarShown() {
    QToolBar* bar = toolbar_ ? toolbar_->toolbar() : nullptr;
    if (!bar) return;
    // isHidden() is used rather than isVisible(), because a bar in a window not yet shown is not
    // visible either, and the toggle would then fail to hide it.
    bar->setVisible(bar->isHidden());
    // The refresh must follow setVisible, since updateToolbarIfVisible skips a hidden bar.
    if (!bar->isHidden()) updateToolbarIfVisible();
}

bool DragWindow::hasToolbar() const {
    return toolbar_ && toolbar_->toolbar();
}

bool DragWindow::isToolbarShown() const {
    return hasToolbar() && !toolbar_->toolbar()->isHidden();
}

void DragWindow::showSearch() {
    if (!hasToolbar()) return;
    // The search field lies on the bar, so the bar has to be showing before the field can take
    // focus.
    if (!isToolbarShown()) toggleToolbarShown();
    toolbar_->showSearch();
}

void DragWindow::updateSidebarControl() {
    if (toolbar_) toolbar_->updateSidebarControl();
}

void DragWindow::updateDisplayScale() {
    if (toolbar_) toolbar_->updateDisplayScale();
}

bool DragWindow::event(QEvent* event) {
    // Returning here keeps the event from closeEvent, and the ignored event makes Qt's close()
    // return false with the window still open. Only a close made through closeWithoutDelay goes
    // past this test.
    if (event->type() == QEvent::Close && !closingWithoutDelay_) {
        // Closed later, once the popovers are put away.
        event->ignore();
        willCloseWindow();
        return true;
    }
    const bool handled = QMainWindow::event(event);
    if (event->type() == QEvent::WindowActivate) {
        // A window manager can activate the window during an edit in spite of makeMainWindow; that
        // beeps and leaves the toolbar unrefreshed.
        if (editingSessionActive())
            surfkit::ui::Beeper::beep();
        else
            updateToolbarIfVisible();
    }
    return handled;
}

} // namespace lumatex
