// What the large map views use of the image editing tools: the overlays laid over a shown map (the crop overlay
// and the mask painting canvas, both edit views), the magnifying image view, the brush settings popover and the
// pointer reports. The tools themselves are built elsewhere; these bases hold the members the views read and the
// hooks they call, with harmless answers, so that a view works (and is tested) before the tools exist.
#pragma once

#include <QImage>
#include <QPointF>
#include <QWidget>

#include "SurfkitUI/PBRInspector/PathImageView.h"

namespace lumatex {

// The pointer over a view, in this order of callbacks: moved (normalised to the view's size, (0, 0) at the bottom
// left, (1, 1) at the top right), entered, exited.
class MovePointerDelegate {
public:
    virtual ~MovePointerDelegate() = default;
    virtual void pointerMoved(QWidget* view, QPointF normalised) = 0;
    virtual void pointerEntered(QWidget* view) = 0;
    virtual void pointerExited(QWidget* view) = 0;
};

// An image view that shows one image scaled to fit (the magnifier loupe is the tools' business).
class MagnifyImageView : public QWidget {
    Q_OBJECT
public:
    explicit MagnifyImageView(QWidget* parent = nullptr) : QWidget(parent) {}
    const QImage& image() const { return image_; }
    void setImage(QImage image) {
        image_ = std::move(image);
        update();
    }
    MovePointerDelegate* movePointerDelegate() const { return movePointerDelegate_; }
    void setMovePointerDelegate(MovePointerDelegate* delegate) { movePointerDelegate_ = delegate; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage image_;
    MovePointerDelegate* movePointerDelegate_ = nullptr;
};

// The base of the edit overlays.
class EditView : public QWidget {
    Q_OBJECT
public:
    explicit EditView(QWidget* parent = nullptr) : QWidget(parent) {}
    // Ends the edit the overlay runs; the base has none.
    virtual void editingEnded() {}
    // Whether a cancel may go ahead (an overlay may first restore what it changed).
    virtual bool shouldCancel() { return true; }
};

enum class CropRatio { unconstrained = 0, oneByOne = 1, keepRatio = 2 };

// The crop overlay.
class CropView : public EditView {
    Q_OBJECT
public:
    explicit CropView(QWidget* parent = nullptr) : EditView(parent) {}
    bool drawGrid() const { return drawGrid_; }
    void setDrawGrid(bool drawGrid) { drawGrid_ = drawGrid; }
    CropRatio cropRatio() const { return cropRatio_; }
    void setCropRatio(CropRatio ratio) { cropRatio_ = ratio; }
    // Recomputes the aspect kept for the current ratio.
    virtual void updateSavedAspect() {}

private:
    bool drawGrid_ = false;
    CropRatio cropRatio_ = CropRatio::unconstrained;
};

// The image well of the crop preview.
class CropImageView : public surfkit::ui::PathImageView {
    Q_OBJECT
public:
    using PathImageView::PathImageView;
};

enum class CanvasDrawMode { dodge = 0, burn = 1, erase = 2 };

// A brush of the mask painting canvas; the canvas hands the current one to the brush settings.
class Brush {
public:
    virtual ~Brush() = default;
};

// The mask painting overlay.
class CanvasView : public EditView {
    Q_OBJECT
public:
    explicit CanvasView(QWidget* parent = nullptr) : EditView(parent) {}
    CanvasDrawMode currentDrawMode() const { return currentDrawMode_; }
    void setCurrentDrawMode(CanvasDrawMode mode) { currentDrawMode_ = mode; }
    virtual void updateBrushCursor() {}
    virtual Brush* currentBrush() const { return nullptr; }

private:
    CanvasDrawMode currentDrawMode_ = CanvasDrawMode::dodge;
};

// The brush settings popover's controller.
class BrushViewController {
public:
    virtual ~BrushViewController() = default;
    virtual void showPopover(QWidget* relativeTo) = 0;
    virtual bool isPopoverShown() const = 0;
    virtual void closePopover() = 0;
    virtual void setDontClose(bool dontClose) = 0;
    virtual void setBrush(Brush* brush) = 0;
    virtual void setCanvasDelegate(CanvasView* canvas) = 0;
};

} // namespace lumatex
