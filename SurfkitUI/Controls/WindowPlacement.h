// Windows kept on their screen. A window's frame (stored, asked for, or taken over from another window) is fitted to
// the free area of the screen it opens on: no larger than that area, and moved as little as it takes to lie inside
// it, so that a window larger than its screen, or partly off it, never appears. Frames are client rectangles, as
// QWidget::geometry() gives them; the window manager's decorations are left out of the area where they are known.
// Main thread only.
#pragma once

#include <QRect>

class QWidget;

namespace surfkit::ui {

// The frame fitted to the area: its size bounded by the area's, then moved inside it.
QRect fittedFrame(const QRect& frame, const QRect& area);

// The free area of the screen a frame opens on (the screen holding its centre, else the primary screen), less the
// decorations the window manager gives the window (those of the window when it has been shown, else those of the
// application's active window).
QRect availableAreaFor(const QRect& frame, const QWidget* window = nullptr);

// Gives the window the frame, fitted to the free area of the screen it opens on.
void setFittedGeometry(QWidget* window, const QRect& frame);

// Gives the window the size, fitted to the free area of the screen of the other window (the primary screen without
// one), and centres it there.
void centreOnScreenOf(QWidget* window, const QSize& size, const QWidget* other);

// From now on every window the program shows (document windows, panels, dialogs, not menus or tooltips) is fitted to
// the free area of its screen as it is shown, after its content has given it its least size. Once per process.
void keepWindowsOnScreen();

} // namespace surfkit::ui
