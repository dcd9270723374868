/*
 * Draws the recent colours as a grid and turns a pointer position into one of them. Painting and
 * choosing both take their rectangles from trackingRects(), and a rectangle's place in that list
 * is also its index in the shared ColorManager, so the order must stay the same for all three.
 */
#include "SurfkitUI/PBRInspector/MenuItemRecentColorView.h"

#include <QMouseEvent>
#include <QPainter>
#include <cmath>

#include "SurfkitCore/PBRConfiguration/ColorManager.h"
#include "SurfkitUI/Controls/QtColor.h"

namespace surfkit::ui {

MenuItemRecentColorView::MenuItemRecentColorView(QWidget* parent) : TrackingAreaView(parent) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // The rectangles depend on the view's size, so it is set before the tracking areas are
    // updated.
    resize(sizeHint());
    updateViewTrackingAreas();
}

// At 264 x 44 the pitch is 22 and the rows start at 5 and 27; the last column spans 247 to 258.
std::vector<QRectF> MenuItemRecentColorView::trackingRects() const {
    const double pitch = std::floor(width() / static_cast<double>(columns));
    const double rows[] = {5.0, std::floor(height() * 0.5) + 5.0};
    std::vector<QRectF> rects;
    for (double y : rows)
        for (int i = 0; i < columns; ++i)
            rects.emplace_back(5 + i * pitch, y, swatchSide, swatchSide);
    return rects;
}

QVariant MenuItemRecentColorView::menuItemValue(const QMouseEvent* event) const {
    const auto rects = trackingRects();
    for (std::size_t i = 0; i < rects.size(); ++i)
        if (rects[i].contains(event->position()))
            return QVariant::fromValue(toQColor(ColorManager::shared().color(static_cast<Index>(i))));
    return TrackingAreaView::menuItemValue(event);
}

void MenuItemRecentColorView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const auto rects = trackingRects();
    for (std::size_t i = 0; i < rects.size(); ++i) {
        const QRectF& r = rects[i];
        QPen outline(Qt::black);
        outline.setWidthF(0.6);
        painter.setPen(outline);
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(r.translated(-0.5, -0.5));
        painter.fillRect(QRectF(r.x(), r.y(), r.width() - 1, r.height() - 1),
                         toQColor(ColorManager::shared().color(static_cast<Index>(i))));
        if (static_cast<int>(i) == whichTrackID() && trackingEntered()) {
            QPen ring(palette().color(QPalette::Highlight));
            ring.setWidthF(3);
            ring.setJoinStyle(Qt::RoundJoin);
            painter.setPen(ring);
            // With its 3-wide pen the ring reaches 4 beyond the swatch's left and top edges, which
            // fits the margin of 5.
            painter.drawRect(QRectF(r.x() - 2.5, r.y() - 2.5, r.width() + 4, r.height() + 4));
        }
    }
}

} // namespace surfkit::ui
