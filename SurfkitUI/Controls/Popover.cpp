/*
 * Keeps one frameless window for a content controller's view and places it beside an anchor
 * rectangle in global coordinates. show() makes the window on first use, stores the anchor, edge
 * and screen area, and place() turns these and the window's size into a frame through
 * popoverFrame(). The event filter on the window calls place() again when the window changes size
 * and emits closed() when it hides. Content and behaviour have to be set before the first show(),
 * which builds the window from them.
 */
#include "SurfkitUI/Controls/Popover.h"

#include <QEvent>
#include <QFrame>
#include <QGuiApplication>
#include <QScreen>
#include <QVBoxLayout>
#include <QWidget>
#include <algorithm>

namespace surfkit::ui {

namespace {

// The popover is centred along the edge it hangs on. QRect's right() and bottom() name the last
// pixel inside, hence the + 1 on those two sides: an anchor at x 100 with width 50 has right()
// 149, so the popover starts at 156 and pixels 150 to 155 are the gap.
QRect besideEdge(const QRect& anchor, const QSize& size, Popover::Edge edge) {
    const int s = Popover::spacing;
    switch (edge) {
    case Popover::Edge::maxX:
        return {QPoint(anchor.right() + 1 + s, anchor.top() + (anchor.height() - size.height()) / 2), size};
    case Popover::Edge::minX:
        return {QPoint(anchor.left() - s - size.width(), anchor.top() + (anchor.height() - size.height()) / 2), size};
    case Popover::Edge::maxY:
        return {QPoint(anchor.left() + (anchor.width() - size.width()) / 2, anchor.bottom() + 1 + s), size};
    case Popover::Edge::minY:
        return {QPoint(anchor.left() + (anchor.width() - size.width()) / 2, anchor.top() - s - size.height()), size};
    }
    return {anchor.topLeft(), size};
}

Popover::Edge opposite(Popover::Edge edge) {
    switch (edge) {
    case Popover::Edge::maxX:
        return Popover::Edge::minX;
    case Popover::Edge::minX:
        return Popover::Edge::maxX;
    case Popover::Edge::maxY:
        return Popover::Edge::minY;
    case Popover::Edge::minY:
        return Popover::Edge::maxY;
    }
    return edge;
}

} // namespace

// The flip is taken only when the opposite side holds the whole frame. If neither side does, the
// preferred one stays and the clamping below may push the popover over its anchor. An empty screen
// rectangle means that no screen is known, and the frame is then left where the edge puts it.
QRect popoverFrame(const QRect& anchor, const QSize& size, Popover::Edge edge, const QRect& screen) {
    QRect frame = besideEdge(anchor, size, edge);
    if (!screen.isEmpty() && !screen.contains(frame)) {
        const QRect flipped = besideEdge(anchor, size, opposite(edge));
        if (screen.contains(flipped)) frame = flipped;
    }
    if (screen.isEmpty()) return frame;
    // Kept inside the area, its top left corner first when it is larger than the area.
    frame.moveLeft(std::max(screen.left(), std::min(frame.left(), screen.right() + 1 - frame.width())));
    // In an area from 0 to 999, a frame 300 high at 850 moves up to 700. One 1200 high would get
    // -200, which the outer max turns into 0.
    frame.moveTop(std::max(screen.top(), std::min(frame.top(), screen.bottom() + 1 - frame.height())));
    return frame;
}

Popover::Popover(QObject* parent) : QObject(parent) {}

Popover::~Popover() {
    // The content controller goes before the window that holds its view.
    content_.reset();
    // The window is made without a parent, so nothing else deletes it; the pointer is null if
    // show() never made one.
    delete window_.data();
}

void Popover::setContentViewController(ViewControllerPtr content) {
    content_ = std::move(content);
}

void Popover::show(const QRect& relativeTo, QWidget* ofView, Edge preferredEdge) {
    if (!content_ || !ofView) return;
    if (!window_) {
        // The window flags are chosen once, so a later setBehavior() does not alter a window that
        // exists.
        const Qt::WindowFlags flags =
            behavior_ == Behavior::transient ? Qt::Popup | Qt::FramelessWindowHint : Qt::Tool | Qt::FramelessWindowHint;
        auto* window = new QFrame(nullptr, flags);
        window->setObjectName(QStringLiteral("surfkit.popover"));
        window->setFrameShape(QFrame::StyledPanel);
        // Closing only hides the window, and the next show() uses it again.
        window->setAttribute(Qt::WA_DeleteOnClose, false);
        auto* layout = new QVBoxLayout(window);
        layout->setContentsMargins(8, 8, 8, 8);
        layout->addWidget(content_->view());
        window->installEventFilter(this);
        window_ = window;
    }
    // The size must be settled before place(), which reads it. If the window is already visible,
    // this resize may place it by the old anchor first; the place() below then uses the new one.
    window_->adjustSize();
    anchor_ = QRect(ofView->mapToGlobal(relativeTo.topLeft()), relativeTo.size());
    edge_ = preferredEdge;
    QScreen* screen = ofView->screen() ? ofView->screen() : QGuiApplication::primaryScreen();
    area_ = screen ? screen->availableGeometry() : QRect();
    place();
    window_->show();
    window_->raise();
}

void Popover::place() {
    if (!window_) return;
    const QRect frame = popoverFrame(anchor_, window_->size(), edge_, area_);
    if (frame == window_->geometry()) return;
    // setGeometry() can deliver a Resize event before it returns; the flag keeps the event filter
    // from calling place() again inside this call.
    placing_ = true;
    window_->setGeometry(frame);
    placing_ = false;
}

void Popover::close() {
    if (window_ && window_->isVisible()) window_->close();
}

bool Popover::isShown() const {
    return window_ && window_->isVisible();
}

bool Popover::eventFilter(QObject* watched, QEvent* event) {
    // Hide is watched, not the call to close(), so a popup that Qt closes after a click elsewhere
    // is announced as well.
    if (watched == window_ && event->type() == QEvent::Hide) emit closed();
    // Content that grows or shrinks while shown (an editor opening in it) keeps the popover beside its place and on
    // the screen.
    if (watched == window_ && event->type() == QEvent::Resize && !placing_ && window_->isVisible()) place();
    return QObject::eventFilter(watched, event);
}

} // namespace surfkit::ui
