/*
 * Turns an imported photo into a filter and runs a crop on it in a floating window. setSourceImage
 * stores the photo, makes the filter the represented object and then asks detachedWindow for the
 * window, whose preview container has this controller as its delegate. After the delay
 * startCropping puts that container into editing, and its edit actions come back through
 * processAction to handleEdit, which reports to the importer. The filter has to be in place before
 * the window is built, since the window's first size is taken from it.
 */
#include "Lumatex/Lumatex/ImageFilterEditor/ImportPhotoViewController.h"

#include <QApplication>
#include <QTimer>

#include "Lumatex/Lumatex/ImageFilterEditor/MagnifyViewController.h"
#include "Lumatex/Lumatex/ImageFilterEditor/MapImage.h"
#include "Platform/Foundation/UserDefaults.h"
#include "Platform/Imaging/Image.h"
#include "SurfkitCore/PBRFilter/FilterSet.h"

namespace lumatex {

using platform::foundation::UserDefaults;
using surfkit::FilterSet;

ImportPhotoViewController::ImportPhotoViewController(QObject* parent) : FilterPreviewViewController(parent) {}

// The container is the window's delegate and itself points back to this controller. So the back
// pointer is cleared first, then the window goes, and last the container it refers to.
ImportPhotoViewController::~ImportPhotoViewController() {
    if (filterPreviewController_) filterPreviewController_->setDelegate(nullptr);
    windowController_.reset();
    filterPreviewHolder_.reset();
    filterPreviewController_ = nullptr;
}

QWidget* ImportPhotoViewController::imageView() const {
    MagnifyViewController* child = defaultController();
    return child ? child->imageView() : nullptr;
}

// A photo that is missing or yields no image returns before anything is changed, so an import
// already under way keeps its photo and its importer.
void ImportPhotoViewController::setSourceImage(const platform::imaging::BitmapPtr& photo,
                                               ImportViewControllerDelegate* importer) {
    const platform::imaging::ImagePtr image = photo ? platform::imaging::Image::fromBitmap(photo) : nullptr;
    if (!image) return;
    source_ = photo;
    view();
    defaultController()->setBackingImage(mapImage(photo));
    const surfkit::ImageFilterPtr filter = FilterSet::AlbedoFilterWith(image);
    if (filter) {
        filter->setSourceImage(photo);
        // The result is dropped here; initialWindowSize later asks this same filter for its
        // filtered size.
        filter->filteredImage(0);
    }
    setRepresentedObject(filter ? surfkit::ui::RepresentedObject(filter) : surfkit::ui::RepresentedObject());
    importer_ = importer;
    if (!detachedWindow()) return;
    filterPreviewController_->setPresentingAsPopover(false);
    filterPreviewController_->updateZoomButtons();
    QPointer<FilterPreviewViewController> container = filterPreviewController_;
    // The timer is bound to this controller and dies with it, while the guarded pointer covers a
    // container deleted during the wait.
    QTimer::singleShot(cropDelayMilliseconds, this, [this, container] {
        if (container) startCropping(container);
    });
}

QSizeF ImportPhotoViewController::initialWindowSize() const {
    const auto filter = imageFilter();
    std::optional<QSizeF> size;
    if (filter) {
        const auto filtered = filter->filteredImageSize();
        size = QSizeF(filtered.width, filtered.height);
    }
    return lumatex::initialWindowSize(UserDefaults::standard().doubleValue(importWindowSizeKey), size);
}

// Later calls return at the first line, so the container is sized, attached and shown once per
// controller; a second photo reuses the window as it stands.
FloatingPanel* ImportPhotoViewController::detachedWindow() {
    if (windowController_) return windowController_->window();
    windowController_ = std::make_unique<PreviewWindowController>();
    if (!filterPreviewController_) {
        filterPreviewController_ = new FilterPreviewViewController;
        filterPreviewHolder_.reset(filterPreviewController_);
    }
    filterPreviewController_->view();
    filterPreviewController_->setDelegate(this);
    filterPreviewController_->reloadImage();
    const QSizeF size = initialWindowSize();
    filterPreviewController_->setPreferredContentSize(size);
    windowController_->setContentViewController(filterPreviewController_);
    // Forced, because the window is not visible until showWindow below and the container would
    // otherwise be marked as a popover.
    attachToDetachedWindow(filterPreviewController_, true);
    FloatingPanel* window = windowController_->window();
    // The container answers for the window: no closing while the crop runs, the image's aspect after a resize.
    window->setDelegate(filterPreviewController_);
    window->resize(size.toSize());
    window->setWindowTitle(QString::fromLatin1(windowTitle));
    windowController_->showWindow();
    return window;
}

// A hidden window counts as shown only when forced: hidden and unforced presents as a popover,
// hidden and forced does not. With no window at all, forcing makes no difference.
void ImportPhotoViewController::attachToDetachedWindow(FilterPreviewViewController* container, bool forced) {
    if (!container) return;
    const bool windowShown =
        windowController_ && windowController_->window() && (windowController_->window()->isVisible() || forced);
    container->setPresentingAsPopover(!windowShown);
    container->updateZoomButtons();
    container->setDelegate(this);
    container->reloadImage();
}

// The filter is looked up when the call comes, not when the timer was set, so one that has gone or
// cannot crop by then starts nothing.
void ImportPhotoViewController::startCropping(FilterPreviewViewController* container) {
    const auto filter = imageFilter();
    if (!container || !filter || !filter->canCrop()) return;
    if (QWidget* focused = QApplication::focusWidget()) focused->clearFocus();
    container->beginEditing();
}

void ImportPhotoViewController::processAction(QObject* sender, const ChangeDictionary& changeDict) {
    const auto found = changeDict.find(FilterSet::ActionKey);
    if (found == changeDict.end()) return;
    const std::string& action = found->second;
    if (action == std::string(EditImageFilterViewController::editPrefix) + "on")
        handleEdit(sender, true, false);
    else if (action == "Edit.off")
        handleEdit(sender, false, false);
    else if (action == "Edit.cancel")
        handleEdit(sender, false, true);
}

void ImportPhotoViewController::handleEdit(QObject* sender, bool begin, bool cancelled) {
    auto* container = dynamic_cast<FilterPreviewViewController*>(sender);
    const auto filter = imageFilter();
    if (!container || !filter || !filter->canCrop()) return;
    if (begin) {
        if (QWidget* focused = QApplication::focusWidget()) focused->clearFocus();
        container->beginEditing();
        return;
    }
    // The photo goes out uncropped, with the corners beside it. This call has to precede the
    // finish below, after which the importer may arrange to drop this controller.
    if (!cancelled && importer_ && source_)
        importer_->importViewControllerWillAcceptImage(this, source_, filter->crop());
    // Editing is ended only after this call, so the controller and its container must outlive it.
    if (importer_) importer_->importViewControllerDidFinish(this);
    container->endEditing();
}

} // namespace lumatex
