// One painting tool of the mask canvas: its settings, the tip of the stroke in progress (made anew at every press,
// so settings changed between strokes take effect), the stamps of a press and of each drag along the canvas, and
// where the previous stroke ended, so that a shift-press continues it with a straight line. Points are view points
// with the origin at the bottom left, as the Canvas takes them. Main thread only.
#pragma once

#include <QImage>
#include <QPointF>
#include <QRectF>

#include "Lumatex/Lumatex/ImageFilterEditor/BrushSettings.h"
#include "Lumatex/Lumatex/ImageFilterEditor/ImageEditingTools.h"

namespace lumatex {

class Canvas;

class MaskBrush : public Brush {
public:
    explicit MaskBrush(BrushData data) : brushData(std::move(data)) {}

    BrushData brushData;

    // Makes the tip and paints the first stamp (or, with shift and a saved end, the line from that end); answers
    // the rectangle to repaint (the zero rectangle when nothing was painted).
    QRectF beginStroke(QPointF point, bool continueLast, Canvas& canvas);
    // Paints from the last point to the point.
    QRectF continueStroke(QPointF point, Canvas& canvas);
    // Drops the tip and keeps the point as the end of the stroke.
    void endStroke(QPointF point);

    // The cursor of the brush in a square of that side (view points): the tip scaled into it (not for the eraser)
    // under a black and a white ring.
    QImage cursorImage(double side, double devicePixelRatio = 1) const;

    const QImage& mask() const { return mask_; }
    QPointF lastPoint() const { return lastPoint_; }
    QPointF lastSavedPoint() const { return lastSavedPoint_; }
    float leftOverDistance() const { return leftOverDistance_; }

    // Brushes of the same type are equal.
    bool operator==(const MaskBrush& other) const { return brushData == other.brushData; }

private:
    QImage mask_;
    QPointF lastPoint_;
    QPointF lastSavedPoint_; // (0, 0): no previous stroke
    float leftOverDistance_ = 0;
};

} // namespace lumatex
