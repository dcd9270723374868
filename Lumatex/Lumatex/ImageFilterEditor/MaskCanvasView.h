// The overlay that paints a map's mask: it holds the mask in a Canvas (an 8-bit grey bitmap, 0.5 neutral) and
// paints into it with three brushes whose settings come from the brush model. Dodge paints towards white, burn
// towards black, erase back to grey (on a roughness map computed the standard way, and on every other map computed
// the alternate way, dodge and burn trade places). Ctrl paints with the eraser, Alt with the burn brush, Shift
// continues the last stroke with a straight line, Ctrl+Alt drags the radius. A tablet pen paints as the mouse does,
// its eraser end with the eraser.
//
// Changes are reported as "CanvasChangedNotification" (object: this view, as CanvasView*) at the first stamp, then
// at most once per "UpdateTimer" interval (0.5 s unless the default holds a positive number), and once after the
// last change; observers make the bitmap (canvasImage()) the filter's mask. A radius set by dragging is posted as
// "BrushChanged" with the current brush (a Brush*) as object.
//
// Owner's order: prepareEditing() with the mask size, the frame, setRepresentedObject() with the filter; at the end
// shouldCancel() when the user cancels, then endEditing(). A cancel puts the mask back as it was when the filter was
// first attached in this edit. Main thread only.
#pragma once

#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>
#include <memory>
#include <optional>

#include "Lumatex/Lumatex/ImageFilterEditor/BrushStroke.h"
#include "Lumatex/Lumatex/ImageFilterEditor/Canvas.h"
#include "Lumatex/Lumatex/ImageFilterEditor/ImageEditingTools.h"
#include "Platform/Imaging/Bitmap.h"

class QLabel;
class QTabletEvent;

namespace platform::foundation {
class UserDefaults;
}
namespace surfkit {
class ImageFilter;
}

namespace lumatex {

inline constexpr const char* CanvasChangedNotification = "CanvasChangedNotification";
inline constexpr const char* BrushChangedNotification = "BrushChanged";

class BrushPopover;

// What the brush popover tells the canvas.
class BrushViewControllerDelegate {
public:
    virtual ~BrushViewControllerDelegate() = default;
    // The popover changed the brush's settings; linkBrushes is the state of its link button.
    virtual void brushSettingsChanged(bool linkBrushes, MaskBrush& brush) = 0;
    // The store's link switch, which the popover's link button shows.
    virtual bool linkBrushes() const = 0;
};

class MaskCanvasView : public CanvasView, public BrushViewControllerDelegate {
    Q_OBJECT
public:
    static constexpr const char* updateTimerKey = "UpdateTimer";
    static constexpr const char* helpTextString =
        "Drag = Dodge (lighten). Drag+Alt = Burn (darken). Drag+Ctrl = Erase. Shift+Click = continue last stroke. "
        "Drag+Ctrl+Alt = Set brush radius.";

    // model and defaults: the shared brush model and the program's defaults when null.
    explicit MaskCanvasView(QWidget* parent = nullptr, BrushModel* model = nullptr,
                            platform::foundation::UserDefaults* defaults = nullptr);
    ~MaskCanvasView() override;

    // The mask's size in pixels (truncated to whole pixels).
    void prepareEditing(QSizeF imageSize) override;
    void endEditing();
    void editingEnded() override { endEditing(); }
    // Reports at once a change still waiting for the timer, so that the mask holds every stroke before it is
    // written (the owner applying the edit calls it first).
    void postPendingChange();
    // Puts the mask back as the edit found it and reports that as a change (the bitmap then holds the mask again).
    bool shouldCancel() override;
    // While the change a cancel reports is delivered: the mask holds its restored image, which observers keep.
    bool isRestoringBackup() const { return restoringBackup_; }
    void setRepresentedObject(surfkit::ImageFilterPtr filter) override;

    // The largest loupe: half the bitmap's smaller side; 128 with a canvas without bitmap, 1024 without canvas.
    double loupeSize() const override;
    // Draws the bitmap under the rectangle (this view's Qt coordinates) into the painter.
    void drawLoupeContent(QPainter& painter, const QRectF& rect) override;
    QString helpText() const override { return QString::fromUtf8(helpTextString); }
    // The brush's own cursor stands for itself as BitmapCursor.
    Qt::CursorShape defaultCursor() const override;

    Brush* currentBrush() const override { return currentMaskBrush(); }
    MaskBrush* currentMaskBrush() const;
    void updateBrushCursor() override;
    void updateBrushes();
    void brushSettingsChanged(bool linkBrushes, MaskBrush& brush) override;
    bool linkBrushes() const override { return brushModel_ ? brushModel_->brushStore.linkBrushes : true; }
    void clearDrawingState();

    const Canvas* canvas() const { return canvas_.get(); }
    // The painted mask as a core bitmap (8-bit grey), for the filter's mask; null without one.
    platform::imaging::BitmapPtr canvasImage() const;
    MaskBrush* whiteBrush() const { return whiteBrush_.get(); }
    MaskBrush* blackBrush() const { return blackBrush_.get(); }
    MaskBrush* eraser() const { return eraser_.get(); }
    bool invertedBrushes() const { return invertedBrushes_; }
    double updateInterval();
    const QCursor& brushCursor() const { return brushCursor_; }
    double cursorSide() const { return cursorSide_; }
    // The radius label's text while dragging the radius ("Radius: 50"); empty before the first drag.
    QString radiusText() const;
    bool isTimerRunning() const { return timer_ && timer_->isActive(); }

protected:
    void leftMouseDown(QMouseEvent* event) override;
    void leftMouseDragged(QMouseEvent* event) override;
    void leftMouseUp(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void tabletEvent(QTabletEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // The event handlers, for the mouse and the pen; points in view points from the bottom left.
    void pressAt(QPointF point, Qt::KeyboardModifiers modifiers, bool eraserPen);
    void dragTo(QPointF point, Qt::KeyboardModifiers modifiers, bool eraserPen);
    void releaseAt(QPointF point, Qt::KeyboardModifiers modifiers, bool eraserPen);
    QPointF viewPoint(QPointF widgetPoint) const { return toYUp(widgetPoint); }
    // The cursor the base chose for a position, with the brush's own for BitmapCursor.
    void applyCursor(std::optional<QPointF> qtPosition);
    MaskBrush* brushFor(Qt::KeyboardModifiers modifiers, bool eraserPen) const;
    QCursor cursorOfBrush(MaskBrush* brush);
    void setBrushCursor(QCursor cursor);
    void updateFromFilter();
    void restoreBitmap(const platform::imaging::BitmapPtr& image);
    void restartUpdateTimer();
    void timerEvent();
    void postChange();
    QRectF circleRect(std::optional<QPointF> center, double radius) const;
    void markNeedsDisplay(const QRectF& viewRect);
    void showInfo();
    QRect infoViewFrame() const;

    BrushModel* fixedModel_;
    platform::foundation::UserDefaults* defaults_;
    std::unique_ptr<Canvas> canvas_;
    std::unique_ptr<MaskBrush> whiteBrush_, blackBrush_, eraser_;
    BrushModel* brushModel_ = nullptr;
    std::optional<QPointF> startLocation_, firstLocation_, lastLocation_;
    double currentRadius_ = 0;
    QTimer* timer_ = nullptr;
    QElapsedTimer lastFire_;
    QCursor brushCursor_;
    double cursorSide_ = 0;
    bool invertedBrushes_ = false;
    // The mask's image and edited mark when the edit began; the mark is present once they are taken.
    platform::imaging::BitmapPtr backupCGImage_;
    std::optional<bool> backupEdited_;
    bool restoringBackup_ = false;
    std::optional<double> updateTimer_;
    bool hasUpdates_ = false;
    QPointer<QLabel> infoView_;
};

} // namespace lumatex
