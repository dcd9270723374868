// A photo brought into a document window, shown in the floating "Import Photo" window for a four-corner perspective
// crop. The controller holds the photo and the diffuse map filter made from it, owns the window and is the owner of
// the filter preview shown in it; crop editing starts a quarter second after the photo arrives. Apply hands the photo
// and the applied corners to the importer; Apply and Cancel both tell the importer that this import is over (it lets
// go of the controller on a later turn, never inside the call). Main thread only.
#pragma once

#include <memory>
#include <optional>

#include "Lumatex/Lumatex/ImageFilterEditor/FilterPreview.h"
#include "Platform/Imaging/Bitmap.h"
#include "SurfkitCore/PBRConfiguration/Crop.h"

namespace lumatex {

class ImportPhotoViewController;

// The receiver of a cropped photo (the workspace).
class ImportViewControllerDelegate {
public:
    virtual ~ImportViewControllerDelegate() = default;
    virtual void importViewControllerWillAcceptImage(ImportPhotoViewController* sender,
                                                     const platform::imaging::BitmapPtr& photo,
                                                     const std::optional<surfkit::Crop>& crop) = 0;
    // The import is over (applied or cancelled): the importer drops the controller on a later turn.
    virtual void importViewControllerDidFinish(ImportPhotoViewController* sender) = 0;
};

class ImportPhotoViewController : public FilterPreviewViewController, public FilterPreviewViewDelegate {
    Q_OBJECT
public:
    static constexpr const char* importWindowSizeKey = "ImportWindowSize";
    static constexpr const char* windowTitle = "Import Photo";
    static constexpr int cropDelayMilliseconds = 250;

    explicit ImportPhotoViewController(QObject* parent = nullptr);
    ~ImportPhotoViewController() override;

    // Shows the photo in the import window and starts cropping shortly after; a missing photo opens nothing.
    void setSourceImage(const platform::imaging::BitmapPtr& photo, ImportViewControllerDelegate* importer);
    const platform::imaging::BitmapPtr& sourceImage() const { return source_; }
    ImportViewControllerDelegate* importer() const { return importer_; }

    QSizeF initialWindowSize() const;
    PreviewWindowController* detachedWindowController() const { return windowController_.get(); }
    // The import window, built on first use.
    FloatingPanel* detachedWindow();
    // The filter preview inside the import window.
    FilterPreviewViewController* filterPreviewController() const { return filterPreviewController_; }
    void attachToDetachedWindow(FilterPreviewViewController* container, bool forced);
    void startCropping(FilterPreviewViewController* container);
    void handleEdit(QObject* sender, bool begin, bool cancelled);

    // The import window's container reports here; the edit actions start, apply or cancel the crop.
    void processAction(QObject* sender, const ChangeDictionary& changeDict) override;
    void previewAction() override {}

    // FilterPreviewViewDelegate: the photo's filter and the view that shows the photo.
    surfkit::ImageFilterPtr imageFilter() const override { return FilterPreviewViewController::imageFilter(); }
    QWidget* imageView() const override;
    void plusControlAction(QObject* sender) override { (void)sender; }
    void minusControlAction(QObject* sender) override { (void)sender; }

private:
    platform::imaging::BitmapPtr source_;
    ImportViewControllerDelegate* importer_ = nullptr;
    surfkit::ui::ViewControllerPtr filterPreviewHolder_;
    FilterPreviewViewController* filterPreviewController_ = nullptr;
    // Declared after the container, so the window goes first and gives the container's view back.
    std::unique_ptr<PreviewWindowController> windowController_;
};

} // namespace lumatex
