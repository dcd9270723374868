// The crop editor's side panel: the three crop previews of the filter being cropped, refreshed on every completed
// corner edit, the pixel size of the crop result for the editor's label, and an enlarged preview of any of them
// on a double click (a second double click on the same one closes it, one on another re-targets it). Pointer
// positions over the enlarged preview are turned into the preview's own and passed to the crop overlay. Main
// thread only.
#pragma once

#include <QPointer>
#include <memory>
#include <optional>

#include "Lumatex/Lumatex/ImageFilterEditor/CropImageView.h"
#include "Lumatex/Lumatex/ImageFilterEditor/ImagePreviewController.h"
#include "Platform/Foundation/NotificationCenter.h"
#include "SurfkitCore/PBRFilter/ImageFilter.h"
#include "SurfkitUI/Controls/ViewController.h"

namespace lumatex {

class CropPreviewController : public surfkit::ui::ViewController,
                              public ImagePreviewControllerDelegate,
                              public MovePointerDelegate,
                              public CropViewDelegate {
    Q_OBJECT
public:
    // The longer side the corrected result is rendered at; the seam and tile previews are made from it.
    static constexpr int previewMaxSize = 512;

    explicit CropPreviewController(QObject* parent = nullptr);
    ~CropPreviewController() override;

    CropImageView* cropView() const { return cropView_; }
    TileImageView* tileView() const { return tileView_; }
    AffineTransformImageView* affineTransformView() const { return affineTransformView_; }
    ImagePreviewController* imagePreviewController() const { return imagePreviewController_.get(); }
    CropImageView* previewImage() const { return previewImage_; }
    // Set before the view loads; the previews report to it (the crop overlay).
    MovePointerDelegate* movePointerDelegate() const { return movePointerDelegate_; }
    // Also given to the loaded previews, which report the pointer to it.
    void setMovePointerDelegate(MovePointerDelegate* delegate);

    // A map filter fills the previews; nothing empties them and closes the enlarged preview.
    void setRepresentedObject(surfkit::ui::RepresentedObject object) override;
    surfkit::ImageFilterPtr imageFilter() const;
    // The crop result's pixel size: the source's own at the default crop; none without source or result.
    std::optional<QSizeF> cropSize() const;

    void cropViewDidChange(CropView* sender) override;
    // From the enlarged preview's image view.
    void pointerMoved(QWidget* view, QPointF normalised) override;
    void pointerEntered(QWidget* view) override;
    void pointerExited(QWidget* view) override;
    // A double click on an image view.
    void willShowPreview(QWidget* clicked);

    // ImagePreviewControllerDelegate: the enlarged preview's popover closed.
    void clearPreviewImage() override { previewImage_ = nullptr; }
    void releaseImagePreviewController() override;

protected:
    QWidget* loadView() override;
    void viewDidLoad() override;

private:
    void refreshDerivedPreviews();
    void closeEnlargedPreview();

    QPointer<CropImageView> cropView_;
    QPointer<TileImageView> tileView_;
    QPointer<AffineTransformImageView> affineTransformView_;
    std::unique_ptr<ImagePreviewController> imagePreviewController_;
    QPointer<CropImageView> previewImage_;
    MovePointerDelegate* movePointerDelegate_ = nullptr;
    platform::foundation::ObserverToken doubleClickObserver_;
};

} // namespace lumatex
