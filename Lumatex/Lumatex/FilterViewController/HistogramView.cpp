#include "Lumatex/Lumatex/FilterViewController/HistogramView.h"

#include <QColorSpace>
#include <QPainter>
#include <algorithm>
#include <cmath>

#include "Lumatex/Lumatex/FilterViewController/BezierPath.h"

namespace lumatex {

namespace {
const QColor systemGray(142, 142, 147);
const QColor systemRed(255, 69, 58);
const QColor systemGreen(50, 215, 75);
const QColor systemBlue(10, 132, 255);

QColor withAlpha(QColor color, double alpha) {
    color.setAlphaF(float(alpha));
    return color;
}
} // namespace

HistogramView::HistogramView(QWidget* parent) : CurveView(parent) {}

HistogramView::Histogram HistogramView::histogram(const QImage& source) {
    Histogram result;
    if (source.isNull()) return result;
    QImage image = source;
    if (image.colorSpace().isValid() && image.colorSpace() != QColorSpace(QColorSpace::SRgb))
        image.convertToColorSpace(QColorSpace(QColorSpace::SRgb));
    if (image.format() == QImage::Format_Grayscale8) {
        // An 8-bit grey map (most maps) is its own red, green and blue: counted as it is, without a copy in RGBA
        // four times its size.
        Bins counts{};
        for (int y = 0; y < image.height(); ++y) {
            const uchar* row = image.constScanLine(y);
            for (int x = 0; x < image.width(); ++x)
                ++counts[row[x]];
        }
        result.red = result.green = result.blue = counts;
    } else {
        image = image.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
        for (int y = 0; y < image.height(); ++y) {
            const uchar* row = image.constScanLine(y);
            for (int x = 0; x < image.width(); ++x) {
                ++result.red[row[4 * x]];
                ++result.green[row[4 * x + 1]];
                ++result.blue[row[4 * x + 2]];
            }
        }
    }
    for (int i = 0; i < 256; ++i) {
        const std::uint64_t r = result.red[i], g = result.green[i], b = result.blue[i];
        const double sum = 0.2126 * double(r * r) + 0.7152 * double(g * g) + 0.0722 * double(b * b);
        result.gray[i] = static_cast<std::uint32_t>(std::sqrt(sum));
    }
    return result;
}

std::uint32_t HistogramView::normalisingMaximum(const Histogram& histogram) {
    std::uint32_t max = 0;
    for (int i = 1; i <= 253; ++i)
        max = std::max({max, histogram.red[i], histogram.green[i], histogram.blue[i]});
    return max;
}

QRectF HistogramView::drawingRect() const {
    return QRectF(rect()).adjusted(inset, inset, -inset, -inset);
}

std::vector<double> HistogramView::heights(const Bins& bins, std::uint32_t max) const {
    const QRectF r = drawingRect();
    const double m = max == 0 ? 1 : double(max);
    std::vector<double> result(bins.size());
    double previous = 0;
    for (std::size_t k = 0; k < bins.size(); ++k) {
        double height = double(bins[k]) / m * r.height() * scale_;
        if (height == 0 && previous > 0) height = previous;
        // The ends lie on the baseline, and nothing rises above the rectangle.
        if (k == 0 || k >= 255) height = 0;
        height = std::clamp(height, 0.0, std::max(0.0, r.height()));
        previous = height;
        result[k] = height;
    }
    return result;
}

QPainterPath HistogramView::path(const Bins& bins, std::uint32_t max) const {
    const QRectF r = drawingRect();
    const std::vector<double> h = heights(bins, max);
    std::vector<QPointF> points;
    points.reserve(h.size());
    for (std::size_t k = 0; k < h.size(); ++k)
        points.emplace_back(r.left() + double(k) / double(h.size()) * r.width(), r.bottom() - h[k]);
    QPainterPath result;
    result.moveTo(r.bottomLeft());
    QPainterPath curve;
    addCurve(curve, points, 3);
    result.connectPath(curve);
    result.lineTo(r.bottomRight());
    result.lineTo(r.bottomLeft());
    result.closeSubpath();
    return result;
}

void HistogramView::updateHistogram(bool force) {
    const auto shown = image_.lock();
    if (!shown) return;
    if (height() <= 20) return;
    if (force || !lastHistogram_) lastHistogram_ = histogram(*shown);
    const std::uint32_t max = normalisingMaximum(*lastHistogram_);
    redPath_ = path(lastHistogram_->red, max);
    greenPath_ = path(lastHistogram_->green, max);
    bluePath_ = path(lastHistogram_->blue, max);
    grayPath_ = path(lastHistogram_->gray, max);
}

void HistogramView::drawUnderlay(QPainter& painter, const QRect&) {
    if (needsRefresh_) {
        updateHistogram(true);
        // Stays set while the view is too low to compute: the next drawing at a usable height computes it.
        if (lastHistogram_ && image_.lock() && height() > 20) needsRefresh_ = false;
    }
    painter.save();
    painter.setPen(QPen(systemGray, defaultLineWidth_));
    painter.setBrush(withAlpha(systemGray, 0.5));
    painter.drawPath(grayPath_);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(withAlpha(systemRed, 0.75), defaultLineWidth_));
    painter.drawPath(redPath_);
    painter.setPen(QPen(withAlpha(systemGreen, 0.75), defaultLineWidth_));
    painter.drawPath(greenPath_);
    painter.setPen(QPen(withAlpha(systemBlue, 0.75), defaultLineWidth_));
    painter.drawPath(bluePath_);
    painter.restore();
    drawGrid(painter);
}

void HistogramView::resizeEvent(QResizeEvent* event) {
    CurveView::resizeEvent(event);
    updateHistogram(false);
}

} // namespace lumatex
