// The floating window in which a map preview or a photo import shows its image: a tool window that never takes
// the keyboard focus (the document window keeps it), that announces every showing, also when it is already
// visible, and its closing, and whose controller is kept process-wide by the map collection. Main thread only.
#pragma once

#include <QPointer>
#include <QWidget>
#include <memory>

#include "SurfkitUI/Controls/ViewController.h"

namespace lumatex {

// What the panel asks of the one who shows content in it.
class FloatingPanelDelegate {
public:
    virtual ~FloatingPanelDelegate() = default;
    // False keeps the panel open (an edit is running).
    virtual bool windowShouldClose(QWidget* window) {
        (void)window;
        return true;
    }
    // After a resize the size the window should take; it is applied on the next turn of the main queue, as a live
    // resize cannot be changed.
    virtual QSize windowDidResize(QWidget* window, QSize size) {
        (void)window;
        return size;
    }
};

class FloatingPanel : public QWidget {
    Q_OBJECT
public:
    static constexpr const char* didShowNotification = "PreviewWindowDidShowNotification";
    static constexpr const char* didCloseNotification = "PreviewWindowDidCloseNotification";

    explicit FloatingPanel(QWidget* parent = nullptr);

    FloatingPanelDelegate* delegate() const { return delegate_; }
    void setDelegate(FloatingPanelDelegate* delegate) { delegate_ = delegate; }
    // Shows the panel without taking the focus and announces it, each time; it is first shown centred on the
    // screen of the window in front.
    void orderFront();
    void makeKeyAndOrderFront() { orderFront(); }
    // Closes and announces it (unless the delegate refuses); the process-wide controller is let go.
    bool closePanel() { return close(); }

protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    FloatingPanelDelegate* delegate_ = nullptr;
    bool resizePending_ = false;
    bool placed_ = false;
};

// The panel's controller: it owns the panel and puts one view controller's view into it.
class PreviewWindowController {
public:
    PreviewWindowController();
    ~PreviewWindowController();
    PreviewWindowController(const PreviewWindowController&) = delete;
    PreviewWindowController& operator=(const PreviewWindowController&) = delete;

    FloatingPanel* window() const { return window_; }
    surfkit::ui::ViewController* contentViewController() const { return content_; }
    // The controller's view fills the panel; the controller stays its owner's.
    void setContentViewController(surfkit::ui::ViewController* controller);
    void showWindow() { window_->orderFront(); }

private:
    QPointer<FloatingPanel> window_;
    QPointer<surfkit::ui::ViewController> content_;
};

// The map collection's one preview window controller; closing its panel clears it (the panel itself goes on the
// next turn of the main queue), so the next preview makes a new one.
std::shared_ptr<PreviewWindowController>& previewWindowController();

} // namespace lumatex
