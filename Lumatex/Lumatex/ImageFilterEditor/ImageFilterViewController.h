// The base of the controllers that show one map large (the filter preview's children and the crop and mask
// editor): the map filter as represented object, the image shown (the backing image: the rendered map, or the
// photo while cropping) and whether the filter's painted mask is shown instead. Subclasses show the current state
// in updateImage(). Main thread only.
#pragma once

#include <QImage>
#include <QPointer>
#include <QSizeF>
#include <optional>

#include "Lumatex/Lumatex/ImageFilterEditor/ImageFilterView.h"
#include "SurfkitUI/Controls/ViewController.h"

namespace lumatex {

// An image with the size, in points, it is shown at.
struct SizedImage {
    QImage image;
    QSizeF size;
};

class ImageFilterViewController : public surfkit::ui::ViewController, public ImageFilterView {
    Q_OBJECT
public:
    using ViewController::ViewController;
    ~ImageFilterViewController() override;

    // The represented object when it is a map filter.
    surfkit::ImageFilterPtr imageFilter() const override;
    QWidget* imageView() const override { return nullptr; }

    // The widget that holds the shown image; the filter preview lifts it into the editor.
    QWidget* contentView() const { return contentView_.data(); }
    void setContentView(QWidget* view) { contentView_ = view; }

    const QImage& backingImage() const { return backingImage_; }
    // Stores the image and refreshes at once (also for the same image).
    void setBackingImage(QImage image);

    bool showMask() const { return showMask_; }
    void setShowMask(bool showMask) { showMask_ = showMask; }

    // The filter's painted mask, shown at the backing image's pixel size (the view's size without one), whatever
    // the mask bitmap's own resolution; none without filter, mask or mask bitmap.
    virtual std::optional<SizedImage> maskImage() const;

    // Shows the current state; the base shows nothing.
    virtual void updateImage() {}
    // One updateImage() on the next turn of the main queue.
    void scheduleImageUpdate();

private:
    QPointer<QWidget> contentView_;
    QImage backingImage_;
    bool showMask_ = false;
};

} // namespace lumatex
