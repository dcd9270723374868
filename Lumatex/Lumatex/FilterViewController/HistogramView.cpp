/*
 * Counts how often each 8-bit level occurs in the red, green and blue of a map and draws the
 * counts as four curves behind the tone curve. Data runs one way: histogram() turns the image into
 * bins, normalisingMaximum() and heights() turn the bins into heights inside the drawing
 * rectangle, path() joins these into closed outlines, and drawUnderlay() paints them before the
 * grid. updateHistogram() drives the chain and keeps the bins in lastHistogram_, so a resize
 * repeats only the steps after counting. After setImage() alone a resize still uses the old bins;
 * needsRefresh_ has to be set with the new image.
 */
#include "Lumatex/Lumatex/FilterViewController/HistogramView.h"

#include <QColorSpace>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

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
// The 8-bit red, green and blue Qt's conversion to premultiplied RGBA gives each level of an opaque 16-bit pixel of
// the format (RGBA64 or grey 16), read from Qt once.
struct Levels16 {
    std::vector<std::uint8_t> red, green, blue;
};
Levels16 levelsOf16(QImage::Format format) {
    // One row holds each of the 65536 levels at the x of the same number, so a single conversion
    // yields the whole table: entry v is what level v becomes.
    QImage levels(65536, 1, format);
    auto* row = reinterpret_cast<quint16*>(levels.scanLine(0));
    for (int v = 0; v < 65536; ++v) {
        if (format == QImage::Format_Grayscale16) {
            row[v] = quint16(v);
        } else {
            row[4 * v] = row[4 * v + 1] = row[4 * v + 2] = quint16(v);
            // Full alpha, because premultiplying with less would darken the levels. The tables
            // therefore hold for opaque pixels only, and countWithoutCopy() gives up on others.
            row[4 * v + 3] = 65535;
        }
    }
    const QImage converted = levels.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
    const uchar* out = converted.constScanLine(0);
    Levels16 result{std::vector<std::uint8_t>(65536), std::vector<std::uint8_t>(65536),
                    std::vector<std::uint8_t>(65536)};
    for (int v = 0; v < 65536; ++v) {
        result.red[std::size_t(v)] = out[4 * v];
        result.green[std::size_t(v)] = out[4 * v + 1];
        result.blue[std::size_t(v)] = out[4 * v + 2];
    }
    return result;
}

// Counts the image's levels into result without converting it; false (result partly filled) for another format or
// a pixel not opaque.
bool countWithoutCopy(const QImage& image, HistogramView::Histogram& result) {
    const int width = image.width(), height = image.height();
    switch (image.format()) {
    case QImage::Format_Grayscale8: {
        HistogramView::Bins counts{};
        for (int y = 0; y < height; ++y) {
            const uchar* row = image.constScanLine(y);
            for (int x = 0; x < width; ++x)
                ++counts[row[x]];
        }
        // Grey has the same value in all three channels, so one count per pixel serves red, green
        // and blue.
        result.red = result.green = result.blue = counts;
        return true;
    }
    case QImage::Format_RGBA8888:
        for (int y = 0; y < height; ++y) {
            const uchar* row = image.constScanLine(y);
            for (int x = 0; x < width; ++x, row += 4) {
                // Below full alpha the premultiplied colour differs from the stored one, so the
                // first such pixel ends the direct count.
                if (row[3] != 255) return false;
                ++result.red[row[0]];
                ++result.green[row[1]];
                ++result.blue[row[2]];
            }
        }
        return true;
    case QImage::Format_Grayscale16: {
        // Built at first use and kept; the initialisation of a static local runs once even when
        // several threads arrive here together.
        static const Levels16 levels = levelsOf16(QImage::Format_Grayscale16);
        for (int y = 0; y < height; ++y) {
            const auto* row = reinterpret_cast<const quint16*>(image.constScanLine(y));
            for (int x = 0; x < width; ++x) {
                ++result.red[levels.red[row[x]]];
                ++result.green[levels.green[row[x]]];
                ++result.blue[levels.blue[row[x]]];
            }
        }
        return true;
    }
    case QImage::Format_RGBA64: {
        static const Levels16 levels = levelsOf16(QImage::Format_RGBA64);
        for (int y = 0; y < height; ++y) {
            const auto* row = reinterpret_cast<const quint16*>(image.constScanLine(y));
            for (int x = 0; x < width; ++x, row += 4) {
                if (row[3] != 65535) return false;
                ++result.red[levels.red[row[0]]];
                ++result.green[levels.green[row[1]]];
                ++result.blue[levels.blue[row[2]]];
            }
        }
        return true;
    }
    default:
        return false;
    }
}

} // namespace

HistogramView::HistogramView(QWidget* parent) : CurveView(parent) {}

HistogramView::Histogram HistogramView::histogram(const QImage& source) {
    Histogram result;
    if (source.isNull()) return result;
    // Shares its pixels with source until it is changed; the colour conversion detaches it, so the
    // caller's image stays as it was.
    QImage image = source;
    if (image.colorSpace().isValid() && image.colorSpace() != QColorSpace(QColorSpace::SRgb))
        image.convertToColorSpace(QColorSpace(QColorSpace::SRgb));
    // The maps come as 8-bit grey, 8-bit RGBA, 16-bit grey and 16-bit RGBA at full size: counted from their own
    // pixels (the levels through Qt's own conversion of each 16-bit level), without a copy in 8-bit RGBA. An image
    // with a pixel not opaque, or of another format, is converted as a whole.
    if (!countWithoutCopy(image, result)) {
        // Starts again from zero, or the pixels counted before the first translucent one would
        // count twice.
        result = Histogram{};
        image = image.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
        const int width = image.width(), height = image.height();
        for (int y = 0; y < height; ++y) {
            const uchar* row = image.constScanLine(y);
            for (int x = 0; x < width; ++x) {
                ++result.red[row[4 * x]];
                ++result.green[row[4 * x + 1]];
                ++result.blue[row[4 * x + 2]];
            }
        }
    }
    for (int i = 0; i < 256; ++i) {
        // Squared in 64 bits: a bin of 70000 pixels squares to 4900000000, which no longer fits 32
        // bits. With r = 100 and g = b = 0 the sum is 2126, its root 46.1 and the grey bin 46.
        const std::uint64_t r = result.red[i], g = result.green[i], b = result.blue[i];
        const double sum = 0.2126 * double(r * r) + 0.7152 * double(g * g) + 0.0722 * double(b * b);
        result.gray[i] = static_cast<std::uint32_t>(std::sqrt(sum));
    }
    return result;
}

// Bins 0, 254 and 255 are left out, so large areas of black or white do not flatten the rest of
// the curve. An image with only those levels gives 0.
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
    // A maximum of 0 would divide by zero; with 1 any bin still filled is cut to the rectangle
    // below.
    const double m = max == 0 ? 1 : double(max);
    std::vector<double> result(bins.size());
    double previous = 0;
    for (std::size_t k = 0; k < bins.size(); ++k) {
        // In a rectangle 100 high with a maximum of 200, a bin of 50 stands 25 high, and an empty
        // bin after it gets 25 too. Bin 254 is not part of the maximum: a count of 300 there gives
        // 150 and is cut to 100.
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
    // Bin k lies at k/256 of the width, so the last point falls just short of the right edge; the
    // line to the bottom right corner covers the rest.
    std::vector<QPointF> points;
    points.reserve(h.size());
    for (std::size_t k = 0; k < h.size(); ++k)
        points.emplace_back(r.left() + double(k) / double(h.size()) * r.width(), r.bottom() - h[k]);
    QPainterPath result;
    result.moveTo(r.bottomLeft());
    // Built apart and joined with connectPath(), which adds a line to its first point. A moveTo()
    // in the middle of result would start a second subpath and split the filled shape.
    QPainterPath curve;
    addCurve(curve, points, 3);
    result.connectPath(curve);
    result.lineTo(r.bottomRight());
    result.lineTo(r.bottomLeft());
    result.closeSubpath();
    return result;
}

void HistogramView::updateHistogram(bool force) {
    // The lock keeps the image alive while it is counted. Without an image the paths stay as they
    // are, and at a height of 20 or less the two insets of 10 leave nothing to draw in.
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
    // The filled grey curve goes first, so that it does not cover the coloured outlines.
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
    // The size changes only the heights, so the cached bins are used again.
    updateHistogram(false);
}

} // namespace lumatex
