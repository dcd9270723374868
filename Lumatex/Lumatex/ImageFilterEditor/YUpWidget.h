// A widget whose editing arithmetic runs y-up (origin at the bottom left), as the corner and loupe rules are
// written; it flips once where events come in and where it paints.
#pragma once

#include <QRectF>
#include <QWidget>

namespace lumatex {

class YUpWidget : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;
    QPointF toYUp(QPointF qtPoint) const { return {qtPoint.x(), height() - qtPoint.y()}; }
    QPointF toQt(QPointF yUpPoint) const { return {yUpPoint.x(), height() - yUpPoint.y()}; }
    QRectF toQt(const QRectF& yUpRect) const {
        return {yUpRect.x(), height() - yUpRect.y() - yUpRect.height(), yUpRect.width(), yUpRect.height()};
    }
    QRectF toYUp(const QRectF& qtRect) const { return toQt(qtRect); } // the flip is its own inverse
};

// A rectangle of a widget's parent given y-up, as a Qt geometry for a child of that height.
inline QRect qtGeometry(const QRectF& yUpRect, double parentHeight) {
    return QRectF(yUpRect.x(), parentHeight - yUpRect.y() - yUpRect.height(), yUpRect.width(), yUpRect.height())
        .toRect();
}

} // namespace lumatex
