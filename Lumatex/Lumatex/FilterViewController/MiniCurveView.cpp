/*
 * Lets the base editor paint first, then opens a second painter on the widget to lay the grid on
 * top.
 */
#include "Lumatex/Lumatex/FilterViewController/MiniCurveView.h"

#include <QPainter>

namespace lumatex {

MiniCurveView::MiniCurveView(QWidget* parent) : CurveView(parent) {
    setRadius(1);
}

void MiniCurveView::paintEvent(QPaintEvent* event) {
    CurveView::paintEvent(event);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    drawGrid(painter);
}

} // namespace lumatex
