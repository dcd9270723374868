// One image shown enlarged in a popover beside the view it was opened from, with two buttons that zoom the popover
// out and in by 128 points between 512 and 1024 points of width. The width is kept under "ImagePreviewPopoverSize"
// for the next opening. Setting the represented object to an image shows it; setting it to nothing clears the
// image and closes the popover. When the popover closes, the owner (the delegate) forgets the previewed view and
// lets go of this controller. Main thread only.
#pragma once

#include <QImage>
#include <QPointer>
#include <QSize>
#include <QToolButton>
#include <memory>
#include <optional>

#include "Lumatex/Lumatex/ImageFilterEditor/ImageEditingTools.h"
#include "Lumatex/Lumatex/ImageFilterEditor/ZoomControl.h"
#include "SurfkitUI/Controls/Popover.h"
#include "SurfkitUI/Controls/ViewController.h"

namespace lumatex {

// The owner of the popover. Both calls come while the popover is closing: releasing the controller must not delete
// it at once (deleteLater, or drop it on the next turn).
class ImagePreviewControllerDelegate {
public:
    virtual ~ImagePreviewControllerDelegate() = default;
    virtual void clearPreviewImage() = 0;
    virtual void releaseImagePreviewController() = 0;
};

class ImagePreviewController : public surfkit::ui::ViewController, public ZoomControl {
    Q_OBJECT
public:
    static constexpr const char* popoverSizeKey = "ImagePreviewPopoverSize";
    static constexpr int minimumWidth = 512;
    static constexpr int maximumWidth = 1024;
    static constexpr int zoomStep = 128;

    explicit ImagePreviewController(QObject* parent = nullptr);
    ~ImagePreviewController() override;

    void setRepresentedObject(surfkit::ui::RepresentedObject object) override;

    MagnifyImageView* imageView() const { return imageView_; }
    QToolButton* minusButton() const { return minusButton_; }
    QToolButton* plusButton() const { return plusButton_; }

    ImagePreviewControllerDelegate* delegate() const { return delegate_; }
    void setDelegate(ImagePreviewControllerDelegate* delegate) { delegate_ = delegate; }
    MovePointerDelegate* movePointerDelegate() const { return movePointerDelegate_; }
    void setMovePointerDelegate(MovePointerDelegate* delegate) { movePointerDelegate_ = delegate; }
    std::optional<CropPreviewMethod> previewMethod() const { return previewMethod_; }
    void setPreviewMethod(std::optional<CropPreviewMethod> method) { previewMethod_ = method; }

    // The popover, made on first use (its content size applied each time); myPopover() is null until then and
    // again once it has closed.
    surfkit::ui::Popover* popover();
    surfkit::ui::Popover* myPopover() const { return myPopover_.get(); }
    // The popover's content size, as last set.
    QSize contentSize() const { return contentSize_; }

    // Opens the popover to the right of the view; nothing while the image view holds no image.
    void showPopover(QWidget* relativeTo);
    void updateContentSize(surfkit::ui::Popover* popover);
    void updateZoomControls(ZoomControl* control);
    void zoomIn(ZoomControl* control);
    void zoomOut(ZoomControl* control);

    void plusButtonAction() { zoomIn(this); }
    void minusButtonAction() { zoomOut(this); }
    void plusControlAction(QObject* sender) override { zoomIn(dynamic_cast<ZoomControl*>(sender)); }
    void minusControlAction(QObject* sender) override { zoomOut(dynamic_cast<ZoomControl*>(sender)); }
    QAbstractButton* plusControl() const override { return plusButton_; }
    QAbstractButton* minusControl() const override { return minusButton_; }

    // False while the focus of the view's window is in a crop overlay or a crop image view: the popover stays then.
    bool popoverShouldClose() const;

protected:
    QWidget* loadView() override;

private:
    void zoom(int step, ZoomControl* control);
    void setContentSize(QSize size);
    void popoverDidClose();
    QSize imageSize() const;

    QPointer<MagnifyImageView> imageView_;
    QPointer<QToolButton> minusButton_, plusButton_;
    ImagePreviewControllerDelegate* delegate_ = nullptr;
    MovePointerDelegate* movePointerDelegate_ = nullptr;
    std::optional<CropPreviewMethod> previewMethod_;
    std::unique_ptr<surfkit::ui::Popover> myPopover_;
    QPointer<QWidget> host_;
    QSize contentSize_;
};

// A plain view that reports the pointer to its delegate, normalised to its size with (0, 0) at the bottom left.
class MovePointView : public QWidget {
    Q_OBJECT
public:
    explicit MovePointView(QWidget* parent = nullptr);
    MovePointerDelegate* movePointerDelegate() const { return movePointerDelegate_; }
    void setMovePointerDelegate(MovePointerDelegate* delegate) { movePointerDelegate_ = delegate; }
    // The point reported for a position in the view.
    QPointF normalised(QPointF position) const;

protected:
    void mouseMoveEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    MovePointerDelegate* movePointerDelegate_ = nullptr;
};

} // namespace lumatex
