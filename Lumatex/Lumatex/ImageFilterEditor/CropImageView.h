// The three crop previews beside the crop editor: the photo corrected to the crop corners (CropImageView), that
// result shifted by half its size and tiled so that its edges meet in the middle (AffineTransformImageView), and
// the result tiled three by three (TileImageView). Each renders synchronously when its source or corners change,
// draws its image filling one axis of the view, and reports the pointer over its image, normalised back to the
// uncorrected image, to its move-pointer delegate. Main thread only.
#pragma once

#include <optional>
#include <vector>

#include "Lumatex/Lumatex/ImageFilterEditor/CropView.h"
#include "Lumatex/Lumatex/ImageFilterEditor/EditGeometry.h"
#include "Platform/Imaging/Image.h"
#include "SurfkitCore/PBRConfiguration/ControlPoint.h"
#include "SurfkitUI/PBRInspector/PathImageView.h"

namespace lumatex {

class CropImageView : public surfkit::ui::PathImageView, public CropViewDelegate, public MovePointerDelegate {
    Q_OBJECT
public:
    explicit CropImageView(QWidget* parent = nullptr);

    virtual CropPreviewMethod previewMethod() const { return CropPreviewMethod::crop; }
    MovePointerDelegate* movePointerDelegate() const { return movePointerDelegate_; }
    void setMovePointerDelegate(MovePointerDelegate* delegate) { movePointerDelegate_ = delegate; }
    const std::vector<surfkit::ControlPoint>& curvePoints() const { return curvePoints_; }
    // Only stores; the caller renders with updateResultImage().
    void setCurvePoints(std::vector<surfkit::ControlPoint> points) { curvePoints_ = std::move(points); }
    const platform::imaging::BitmapPtr& sourceImage() const { return sourceImage_; }
    // A new source renders at once; none clears the shown image.
    void setSourceImage(platform::imaging::BitmapPtr source);
    // The corrected image as shown: at most resultMaxSize() pixels on its longer side.
    const platform::imaging::BitmapPtr& resultImage() const { return resultImage_; }
    // The pixel size of the corrected image at the source's resolution, shown or not; none before a result.
    std::optional<QSizeF> resultSize() const { return resultSize_; }
    // The longer side the result is rendered at (0, the default: the full size). A preview a few hundred points wide
    // needs no more, and a corner move then renders only what is shown. Applies from the next result.
    int resultMaxSize() const { return resultMaxSize_; }
    void setResultMaxSize(int maxSize) { resultMaxSize_ = maxSize; }
    // The source as an image recipe, made once per source.
    platform::imaging::ImagePtr ciImage();
    // How many perspective corrections were built (the default crop builds none).
    int corrections() const { return corrections_; }

    virtual void updateResultImage();
    // The shown image's rectangle, y-up.
    QRectF previewRect() const;
    // A position of the view (y-up) normalised to the uncorrected image.
    QPointF normalizedVectorFor(QPointF yUpPoint) const;

    void cropViewDidChange(CropView* sender) override;
    void pointerMoved(QWidget* view, QPointF normalised) override;
    void pointerEntered(QWidget* view) override;
    void pointerExited(QWidget* view) override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    // Shows a rendered recipe, or nothing when it does not render.
    void showRendered(const platform::imaging::ImagePtr& image);

private:
    MovePointerDelegate* movePointerDelegate_ = nullptr;
    std::vector<surfkit::ControlPoint> curvePoints_;
    platform::imaging::BitmapPtr sourceImage_;
    platform::imaging::BitmapPtr resultImage_;
    std::optional<QSizeF> resultSize_;
    int resultMaxSize_ = 0;
    platform::imaging::ImagePtr ciImage_;
    int corrections_ = 0;
};

class AffineTransformImageView : public CropImageView {
    Q_OBJECT
public:
    using CropImageView::CropImageView;
    CropPreviewMethod previewMethod() const override { return CropPreviewMethod::affineTransform; }
    void updateResultImage() override;
};

class TileImageView : public CropImageView {
    Q_OBJECT
public:
    using CropImageView::CropImageView;
    CropPreviewMethod previewMethod() const override { return CropPreviewMethod::tile; }
    void updateResultImage() override;
};

} // namespace lumatex
