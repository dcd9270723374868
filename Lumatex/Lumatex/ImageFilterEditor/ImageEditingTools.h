// What the large map views use of the image editing tools: the overlays laid over a shown map (the crop overlay
// and the mask painting canvas, both edit views), the magnifying image view, the crop preview wells, the brush
// settings popover and the pointer reports. The mask canvas and the brush popover implement the bases here
// (MaskCanvasView, BrushPopover); the views that hold them see only these bases, so tests can give them stand-ins.
#pragma once

#include <QImage>
#include <QPointF>
#include <QWidget>

#include "Lumatex/Lumatex/ImageFilterEditor/CropImageView.h"
#include "Lumatex/Lumatex/ImageFilterEditor/CropView.h"
#include "Lumatex/Lumatex/ImageFilterEditor/EditGeometry.h"
#include "Lumatex/Lumatex/ImageFilterEditor/MagnifyImageView.h"
#include "SurfkitUI/PBRInspector/PathImageView.h"

namespace lumatex {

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
