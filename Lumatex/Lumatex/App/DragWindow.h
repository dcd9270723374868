// The window class of every document window, with the behaviour all of them share:
// - its size comes from the user default "MainWindowFrame" (the content rectangle the last closed document window
//   left, applied only when larger than 1024 x 720, and fitted to the free area of the screen it opens on), else
//   61.8 % by 75 % of the primary screen's free area, from 19.1 % of its width and 12.5 % of its height;
// - its close button (and every close request but the one a closing document makes) first lets the toolbar and the
//   window's content put their popovers away, and closes half a second later;
// - while an image edit runs anywhere in the application (between "editStartNotification" and
//   "editEndNotification", the process-wide editingSessionActive), it stays in the background: clicks on it are
//   eaten with a beep and it is neither raised nor activated by the program (a window manager may still raise it);
// - it refreshes its toolbar when it becomes active and when its toolbar is shown.
//
// The window's toolbar and the controls on it belong to a DocumentWindowToolbar the window is given; without one
// those steps do nothing. Main thread only.
#pragma once

#include <QMainWindow>
#include <chrono>
#include <functional>
#include <memory>
#include <vector>

#include "Platform/Foundation/NotificationCenter.h"

class QToolBar;

namespace lumatex {

class DocumentWindowContent;

// The toolbar of a document window and the refreshes its controls need, as the window and its content ask for them.
class DocumentWindowToolbar {
public:
    virtual ~DocumentWindowToolbar() = default;
    // The window's toolbar; null while it has none.
    virtual QToolBar* toolbar() const = 0;
    // Refreshes every item from the window's state (any thread; the refresh itself runs on the main queue).
    virtual void updateToolbar() = 0;
    // The control that shows which of the three panes are open.
    virtual void updateSidebarControl() = 0;
    // The texture size control, after the shown materials changed.
    virtual void updateDisplayScale() = 0;
    // The toolbar's part of closing the window: the export popover closes and the progress button hides.
    virtual void prepareForWindowClose() = 0;
    // The search field to the front, focused (nothing for a toolbar without one).
    virtual void showSearch() {}
};

class DragWindow : public QMainWindow {
    Q_OBJECT
public:
    static constexpr const char* mainWindowFrameKey = "MainWindowFrame";
    static constexpr const char* editStartNotification = "editStartNotification";
    static constexpr const char* editEndNotification = "editEndNotification";
    // The window's commands of its toolbar.
    static constexpr const char* toggleToolbarShownSelector = "toggleToolbarShown:";
    static constexpr const char* showSearchSelector = "showSearch:";
    // A stored content rectangle is applied only when it is wider and taller than this.
    static constexpr int minimumStoredWidth = 1024;
    static constexpr int minimumStoredHeight = 720;
    static constexpr std::chrono::milliseconds closeDelay{500};

    // Runs a task on the main queue once the delay has passed.
    using Scheduler = std::function<void(std::chrono::milliseconds delay, std::function<void()> task)>;

    // Takes its frame from the user defaults (or the default rule) and starts following the edit notifications.
    explicit DragWindow(QWidget* parent = nullptr);
    ~DragWindow() override;

    // True between an "editStartNotification" and the next "editEndNotification" (no nesting count: the latest
    // notification wins). Process-wide; written only by the windows' observers.
    static bool editingSessionActive();
    // Replaces how the delayed close waits (none restores MainQueue::asyncAfter); tests count main-queue time.
    static void setScheduler(Scheduler scheduler);

    // Whether the frame came from "MainWindowFrame" or the default rule when the window was made.
    bool didInitialResize() const { return didInitialResize_; }

    // The toolbar's controller; the window owns it.
    void setToolbarController(std::unique_ptr<DocumentWindowToolbar> toolbar);
    DocumentWindowToolbar* toolbarController() const { return toolbar_.get(); }

    // What the close button does: on the main queue, prepareForWindowClose(), then the close half a second later.
    // A request while one is waiting is ignored.
    void willCloseWindow();
    // The toolbar's part, then the content's (DocumentWindowContent::willCloseWindow).
    void prepareForWindowClose();
    // Closes now, past the delay (the document has agreed to close, or the delay is over).
    bool closeWithoutDelay();

    // Raising and activating, refused while an image edit runs (activating then beeps).
    void orderFront();
    void makeMainWindow();

    // Refreshes the toolbar's items when there is a toolbar the user has not hidden (also before the window shows).
    void updateToolbarIfVisible();
    // Shows a hidden toolbar (refreshing it) or hides a shown one.
    void toggleToolbarShown();
    // Whether the window has a toolbar, and whether it is shown now.
    bool hasToolbar() const;
    bool isToolbarShown() const;
    // The toolbar's search field focused, the toolbar shown first when it is hidden.
    void showSearch();
    // What the window's content asks of the toolbar; nothing without a toolbar controller.
    void updateSidebarControl();
    void updateDisplayScale();

    // The controller of the central widget when it is a window content.
    DocumentWindowContent* windowContent() const;

protected:
    bool event(QEvent* event) override;

private:
    void restoreFrame();

    bool didInitialResize_ = false;
    bool closingWithoutDelay_ = false;
    bool closePending_ = false;
    std::unique_ptr<DocumentWindowToolbar> toolbar_;
    std::vector<platform::foundation::ObserverToken> observers_;
};

} // namespace lumatex
