/*
 * Fits window rectangles into a screen's free area. The rectangle's centre picks the screen, the
 * decoration margins are taken off that screen's free area, and the rectangle is shrunk and then
 * shifted into what remains. An application-wide event filter sends windows through the same path
 * as they are shown, so callers need not place each one.
 */
#include "SurfkitUI/Controls/WindowPlacement.h"

#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QWidget>
#include <algorithm>

namespace surfkit::ui {

namespace {

QScreen* screenOf(const QPoint& point) {
    if (QScreen* screen = QGuiApplication::screenAt(point)) return screen;
    return QGuiApplication::primaryScreen();
}

// What the window manager adds around a window's client area.
QMargins decorations(const QWidget* window) {
    const QWidget* shown = window && window->isVisible() ? window : QApplication::activeWindow();
    if (!shown) return {};
    const QRect frame = shown->frameGeometry(), client = shown->geometry();
    return {client.left() - frame.left(), client.top() - frame.top(), frame.right() - client.right(),
            frame.bottom() - client.bottom()};
}

// Fits each window as it is shown; one for the process, on the application.
class OnScreenFilter : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::Show) return false;
        auto* window = qobject_cast<QWidget*>(watched);
        if (!window || !window->isWindow()) return false;
        const Qt::WindowType type = window->windowType();
        if (type == Qt::Popup || type == Qt::ToolTip || type == Qt::SplashScreen || type == Qt::Desktop) return false;
        setFittedGeometry(window, window->geometry());
        return false;
    }
};

} // namespace

QRect fittedFrame(const QRect& frame, const QRect& area) {
    // With no screen the area is empty, and the frame is kept as asked.
    if (area.isEmpty()) return frame;
    // Shrinking first keeps the upper bound of each clamp below from falling under its lower
    // bound, which std::clamp requires.
    QRect fitted(frame.topLeft(), frame.size().boundedTo(area.size()));
    // QRect::right() is left + width - 1, hence the + 1: in an area 1600 wide from 0, a frame 800
    // wide at 1200 is held to 1599 + 1 - 800 = 800.
    fitted.moveLeft(std::clamp(fitted.left(), area.left(), area.right() + 1 - fitted.width()));
    fitted.moveTop(std::clamp(fitted.top(), area.top(), area.bottom() + 1 - fitted.height()));
    return fitted;
}

QRect availableAreaFor(const QRect& frame, const QWidget* window) {
    QScreen* screen = screenOf(frame.center());
    if (!screen) return {};
    return screen->availableGeometry().marginsRemoved(decorations(window));
}

void setFittedGeometry(QWidget* window, const QRect& frame) {
    if (!window) return;
    window->setGeometry(fittedFrame(frame, availableAreaFor(frame, window)));
}

void centreOnScreenOf(QWidget* window, const QSize& size, const QWidget* other) {
    if (!window) return;
    QScreen* screen = other && other->screen() ? other->screen() : QGuiApplication::primaryScreen();
    if (!screen) return window->resize(size);
    const QRect area = screen->availableGeometry().marginsRemoved(decorations(window));
    QRect frame(QPoint(), size.boundedTo(area.size()));
    frame.moveCenter(area.center());
    window->setGeometry(fittedFrame(frame, area));
}

void keepWindowsOnScreen() {
    // The application owns the filter, so the pointer turns null when the application is destroyed
    // and a later one can get its own filter.
    static QPointer<OnScreenFilter> installed;
    if (installed || !qApp) return;
    installed = new OnScreenFilter(qApp);
    qApp->installEventFilter(installed);
}

} // namespace surfkit::ui
