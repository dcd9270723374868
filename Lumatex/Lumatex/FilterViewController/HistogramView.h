// The map item's tone-curve editor with the histogram of the item's map under the curve: a filled grey luminance
// curve and red, green and blue outlines, scaled to the view. The histogram is computed once per new image (in the
// first drawing after needsRefresh was set) and cached; layout and resizing only rebuild the four paths. The image
// is held weakly: when the item lets go of it, the last curves stay. Main thread only.
//
// Heights: the drawing rectangle is the bounds inset by 10; a bin's height is its count over the largest count of
// bins 1 to 253 of the colour channels, times the rectangle's height. An empty bin after a filled one keeps the
// previous height, starting from the baseline; bin 0 and bin 255 lie on the baseline; no height rises above the
// rectangle (a black map, all in bin 0, draws nothing rather than a wall far above the view).
#pragma once

#include <QImage>
#include <array>
#include <cstdint>
#include <memory>
#include <optional>

#include "Lumatex/Lumatex/FilterViewController/CurveView.h"

namespace lumatex {

class HistogramView : public CurveView {
    Q_OBJECT
public:
    using Bins = std::array<std::uint32_t, 256>;
    struct Histogram {
        Bins red{}, green{}, blue{}, gray{};
    };
    // The drawing rectangle's inset from the bounds.
    static constexpr double inset = 10;

    explicit HistogramView(QWidget* parent = nullptr);

    // Counts the 8-bit RGBA channels of the image (converted to sRGB first) and derives the grey bins from the
    // counts with the BT.709 weights: sqrt(0.2126 r^2 + 0.7152 g^2 + 0.0722 b^2), truncated.
    static Histogram histogram(const QImage& image);
    // Recomputes the histogram when forced or when none is cached, then rebuilds the paths; nothing without an image
    // or while the view is 20 points high or less.
    void updateHistogram(bool force);
    // The heights, above the baseline of the drawing rectangle, of the bins' points (see the header comment).
    std::vector<double> heights(const Bins& bins, std::uint32_t max) const;
    // The closed path of one channel: along the baseline, up through the bins' points as a smooth curve, back down.
    QPainterPath path(const Bins& bins, std::uint32_t max) const;
    // The largest count among bins 1 to 253 of red, green and blue.
    static std::uint32_t normalisingMaximum(const Histogram& histogram);
    QRectF drawingRect() const;

    std::shared_ptr<const QImage> image() const { return image_.lock(); }
    void setImage(const std::shared_ptr<const QImage>& image) { image_ = image; }
    bool needsRefresh() const { return needsRefresh_; }
    void setNeedsRefresh(bool refresh) { needsRefresh_ = refresh; }
    const std::optional<Histogram>& lastHistogram() const { return lastHistogram_; }
    const QPainterPath& grayPath() const { return grayPath_; }
    const QPainterPath& redPath() const { return redPath_; }

protected:
    void drawUnderlay(QPainter& painter, const QRect& dirty) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    double scale_ = 1.0;
    bool needsRefresh_ = false;
    std::weak_ptr<const QImage> image_;
    QPainterPath redPath_, greenPath_, bluePath_, grayPath_;
    std::optional<Histogram> lastHistogram_;
};

} // namespace lumatex
