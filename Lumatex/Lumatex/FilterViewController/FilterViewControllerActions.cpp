// The map items' commands on their custom source, mask and saved settings, the mask files, and the preview that
// shows a map large in a popover beside its item and hosts its crop or mask editor.
#include <QAbstractButton>
#include <QApplication>
#include <QTimer>
#include <cmath>

#include "Lumatex/Lumatex/FilterViewController/FilterViewController.h"
#include "Lumatex/Lumatex/FilterViewController/SaveSettingsViewController.h"
#include "Lumatex/Lumatex/ImageFilterEditor/EditorViewController.h"
#include "Lumatex/Lumatex/ImageFilterEditor/FloatingPanel.h"
#include "Lumatex/Lumatex/ImageFilterEditor/MagnifyViewController.h"
#include "Lumatex/Lumatex/ImageFilterEditor/MaskCanvasView.h"
#include "Platform/Foundation/AtomicFile.h"
#include "Platform/Foundation/FileWrapper.h"
#include "Platform/Foundation/Logger.h"
#include "Platform/Foundation/MainQueue.h"
#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/Foundation/UserDefaults.h"
#include "Platform/Imaging/ImageConversions.h"
#include "SurfkitCore/PBRDocument/ExporterError.h"
#include "SurfkitCore/PBRFilter/DisplacementFilter.h"
#include "SurfkitCore/PBRFilter/SettingsManager.h"
#include "SurfkitUI/Controls/FileRevealer.h"

namespace lumatex {

namespace fs = std::filesystem;
namespace img = platform::imaging;
using platform::foundation::MainQueue;
using platform::foundation::NotificationCenter;
using platform::foundation::UserDefaults;
using surfkit::FilterSet;

namespace {

// Commands reach an item's methods by selector name through performItemCommand, and a changed
// source or mask is then reported back through the item. A map can be shown large in two hosts: a
// popover belonging to this controller, and a floating window whose single preview is lent to one
// controller at a time. Each host has a delegate that remembers its item, and previewFor tells
// which host holds a given item. An edit runs in that host, and following the selection does not
// swap its map meanwhile. When an edit ends uncancelled, a painted mask is written and stays
// marked edited if the write throws.
void reveal(const surfkit::ImageFilterMaskPtr& file) {
    if (file) surfkit::ui::FileRevealer::reveal(QString::fromStdString(file->url().string()));
}

// Flips the use flag of the file's record.
void flipUse(surfkit::ImageFilterMask& file) {
    // The record is copied, changed and handed back whole, so the flip goes through setImageMask
    // and the other fields keep their values.
    surfkit::FilterImageFile record = file.imageMask();
    record.use = !record.use;
    file.setImageMask(record);
}

// A controller without a configuration counts as unlocked.
bool documentIsLocked(const FilterViewController& maps) {
    const auto configuration = maps.configuration();
    return configuration && configuration->isLocked();
}

} // namespace

// --- Commands ------------------------------------------------------------------------------------------------------

bool FilterViewController::performItemCommand(ImageItem* item, const std::string& selector) {
    // An item of another controller gets the same answer as an unknown selector: false, with
    // nothing done.
    if (!item || !isOwnItem(item)) return false;
    // Built once, on the first call. The names are matched exactly, colon included:
    // "previewAction:" has one, "followSelection" has none.
    static const std::map<std::string, void (FilterViewController::*)(ImageItem*)> commands = {
        {"useSourceAction:", &FilterViewController::useSourceAction},
        {"useSourceCropAction:", &FilterViewController::useSourceCropAction},
        {"showSourceInFinderAction:", &FilterViewController::showSourceInFinderAction},
        {"useMaskAction:", &FilterViewController::useMaskAction},
        {"showMaskInFinderAction:", &FilterViewController::showMaskInFinderAction},
        {"copyDepthMapAction:", &FilterViewController::copyDepthMapAction},
        {"editMaskAction:", &FilterViewController::editMaskAction},
        {"editSettingsAction:", &FilterViewController::editSettingsAction},
        {"saveSettingsAction:", &FilterViewController::saveSettingsAction},
        {"previewAction:", &FilterViewController::showPreview},
        {"plusControlAction:", &FilterViewController::plusControlAction},
        {"minusControlAction:", &FilterViewController::minusControlAction},
        {"showPreviewNotification:", &FilterViewController::showPreviewRequested},
        {"hidePreviewNotification:", &FilterViewController::hidePreviewRequested},
        {"willShowPreview:", &FilterViewController::willShowPreview},
        {"followSelection", &FilterViewController::followSelection},
        {"showPreviewWindow:", &FilterViewController::showPreviewWindow},
    };
    // These three carry two flags, so they do not fit the table of methods that take just an item.
    // "Edit.on" gives begin true and cancelled false, "Edit.off" gives false and false,
    // "Edit.cancel" gives false and true.
    if (selector == "Edit.on" || selector == "Edit.off" || selector == "Edit.cancel") {
        edit(item, selector == "Edit.on", selector == "Edit.cancel");
        return true;
    }
    const auto found = commands.find(selector);
    if (found == commands.end()) return false;
    (this->*found->second)(item);
    // True means that the selector was known, not that it had an effect: many commands return
    // early when the item lacks what they need.
    return true;
}

// Without a source nothing changes and nothing is reported.
void FilterViewController::useSourceAction(ImageItem* item) {
    const auto filter = item->imageFilter();
    const auto source = filter ? filter->imageFilterSource() : nullptr;
    if (!source) return;
    flipUse(*source);
    item->reportChange(ImageItem::sourceChanged, {}, {}, true);
}

void FilterViewController::useSourceCropAction(ImageItem* item) {
    const auto filter = item->imageFilter();
    const auto source = filter ? filter->imageFilterSource() : nullptr;
    // The crop can be switched only while the source is in use. With the use flag off, the crop
    // flag keeps its value and no change is reported.
    if (!source || !source->imageMask().use) return;
    source->setUseCrop(!source->useCrop());
    item->reportChange(ImageItem::sourceChanged, {}, {}, true);
}

void FilterViewController::showSourceInFinderAction(ImageItem* item) {
    const auto filter = item->imageFilter();
    if (filter) reveal(filter->imageFilterSource());
}

// The mask's counterpart of useSourceAction, reported as a mask edit so that the two changes can
// be told apart.
void FilterViewController::useMaskAction(ImageItem* item) {
    const auto filter = item->imageFilter();
    const auto mask = filter ? filter->imageFilterMask() : nullptr;
    if (!mask) return;
    flipUse(*mask);
    item->reportChange(ImageItem::maskEdited, {}, {}, true);
}

void FilterViewController::showMaskInFinderAction(ImageItem* item) {
    const auto filter = item->imageFilter();
    if (filter) reveal(filter->imageFilterMask());
}

// Fills the item's mask from the depth of a displacement filter. An existing mask takes the
// filter's rendered output if its current method is the depth map one, and otherwise has the depth
// blended in. Without a mask, a new grey one is made from the depth at the source bitmap's size.
void FilterViewController::copyDepthMapAction(ImageItem* item) {
    const auto filter = item->imageFilter();
    // A missing filter gives null here just as a filter of another type does, so the one test
    // below covers both.
    auto* displacement = dynamic_cast<surfkit::DisplacementFilter*>(filter.get());
    if (!displacement) return;
    const img::ImagePtr depth = displacement->depthImage();
    const img::BitmapPtr source = filter->sourceImage();
    if (!depth || !source) return;
    surfkit::ImageFilterMaskPtr mask = filter->imageFilterMask();
    if (mask) {
        img::ImagePtr rendered;
        if (filter->currentFilterMethod() == surfkit::DisplacementFilter::depthMapMethod)
            rendered = filter->filteredCIImage(0);
        // Empty for any other method, and also when the depth map method has no rendered image to
        // give; both cases go on to the blend.
        if (rendered) {
            mask->useImage(rendered);
        } else {
            // The blend works on the mask's engine form: make it when no render has yet.
            mask->ciImage();
            mask->blend(depth);
        }
    } else {
        // The extent is divided by below, so an empty one has to end here.
        const img::Rect extent = depth->extent();
        if (extent.width <= 0 || extent.height <= 0) return;
        // Each axis has its own factor, so the mask fits the source even when the shapes differ: a
        // 512 by 512 depth for a 2048 by 1024 source is scaled by 4 across and 2 down.
        img::ImagePtr scaled = depth->transformed(
            img::AffineTransform::scale(source->width() / extent.width, source->height() / extent.height));
        if (!scaled) return;
        // If the crop yields no image, the scaled depth is used uncropped.
        if (const auto crop = filter->crop())
            if (img::ImagePtr corrected = img::croppedBy(scaled, surfkit::enginePoints(*crop))) scaled = corrected;
        const img::BitmapPtr bitmap = img::makeBitmap(scaled);
        if (!bitmap) return;
        mask = std::make_shared<surfkit::ImageFilterMask>(bitmap, filter->crop(), img::ColorModel::grey);
        // The document is handed over as a weak pointer, so this argument does not keep it alive.
        mask->setImageProvider(std::weak_ptr<surfkit::PBRImageProvider>(document()));
        filter->setImageFilterMask(mask);
    }
    // Both branches end here. The mask is switched on, not flipped, so one the user had turned off
    // comes into use too.
    surfkit::FilterImageFile record = mask->imageMask();
    record.use = true;
    mask->setImageMask(record);
    // New pixels that no file holds yet: written when the document saves.
    mask->setEdited(true);
    // Reported last, so that whoever handles the change finds the mask already in use and marked
    // edited.
    item->reportChange(ImageItem::maskEdited, std::string("Edit.off"), {}, true);
}

// Opens the preview first, because an edit needs a host that shows the item, and starts the edit
// after a delay.
void FilterViewController::editMaskAction(ImageItem* item) {
    selectItem(item);
    showPreview(item);
    // With an edit already running in the popover, showing it was enough; no second start is
    // queued.
    if (FilterPreviewViewController* preview = previewController(); preview && preview->editView()) return;
    if (documentIsLocked(*this)) return;
    // The controller or the item may be destroyed before the timer fires; these pointers then turn
    // null and the call does nothing.
    QPointer<FilterViewController> alive(this);
    QPointer<ImageItem> held(item);
    QTimer::singleShot(editMaskDelay, this, [alive, held] {
        // Asked when the timer fires rather than before, since the popover may have closed,
        // another edit begun or the document been locked during the delay.
        if (!alive || !held || !alive->canEditMask(held) || !alive->previewController()) return;
        alive->edit(held, true, false);
    });
}

FilterViewController::SettingsPopoverPresenter& FilterViewController::settingsPopoverPresenter() {
    // The settings popover above the item's control strip; tests put their own in its place.
    static SettingsPopoverPresenter presenter = [](const SettingsPopoverRequest& request) {
        // Reads just the item and the name. Edit mode still shows in them, because
        // editSettingsAction passes a name and saveSettingsAction passes none.
        if (request.item) SaveSettingsViewController::present(request.item, request.settingName);
    };
    // A reference to the one presenter of the process: assigning to it replaces the popover for
    // every controller.
    return presenter;
}

namespace {

// Gathers what a presenter may need. An item without a control view gets an empty anchor
// rectangle, and an empty presenter shows nothing.
void presentSettingsPopover(ImageItem* item, bool editMode, std::optional<std::string> name) {
    FilterViewController::SettingsPopoverRequest request;
    request.item = item;
    request.filter = item->imageFilter();
    request.editMode = editMode;
    request.settingName = std::move(name);
    request.anchorView = item->controlView();
    request.anchorRect = item->controlView() ? item->controlView()->rect() : QRect();
    if (const auto& presenter = FilterViewController::settingsPopoverPresenter()) presenter(request);
}

// The preview, popover or window, shows the item: its image, through the delegate, and the item knows its preview.
void showItemInPreview(FilterPreviewViewController* preview, FilterPreviewViewDelegate* delegate, ImageItem* item) {
    // The delegate has to be in place before the reload, which asks it for the item.
    preview->setDelegate(delegate);
    preview->reloadImage();
    if (ImageFilterViewController* child = preview->currentViewController()) child->setBackingImage(item->shownImage());
    if (auto* magnify = preview->defaultController() ? dynamic_cast<MagnifyImageView*>(preview->imageView()) : nullptr)
        magnify->setImage(item->shownImage());
    // This link has to be cleared when the preview leaves the item. showPreview,
    // closePreviewPopover, attachWindowPreview and detachWindowPreview each do that for the item
    // they leave.
    item->setPreviewController(preview);
}

} // namespace

// Opens the popover on the selected custom setting; with none selected there is nothing to edit.
void FilterViewController::editSettingsAction(ImageItem* item) {
    const auto& name = item->selectedCustomSettingName();
    if (!name) return;
    presentSettingsPopover(item, true, name);
}

// Normally opens the popover for a new name. The exception is a saved default that has become
// redundant: if the item is at its built-in defaults and the saved default equals them as well,
// the saved one is removed and no popover opens. If the item differs from the defaults in a single
// value, the popover opens as usual.
void FilterViewController::saveSettingsAction(ImageItem* item) {
    const auto filter = item->imageFilter();
    auto& settings = surfkit::SettingsManager::shared();
    if (filter) {
        if (const auto saved = settings.defaultFilterSetting(filter->identifier())) {
            const surfkit::FilterSetting defaults = item->defaultFilterSetting();
            if (item->filterSetting() == defaults && *saved == defaults) {
                settings.removeDefaultFilterSetting(filter->identifier());
                return;
            }
        }
    }
    presentSettingsPopover(item, false, std::nullopt);
}

// --- Mask files ----------------------------------------------------------------------------------------------------

void FilterViewController::createMaskFolder() {
    // create_directory makes one level at a time, so the order of the two counts wherever the
    // second lies inside the first.
    for (const fs::path& folder : {surfkit::ImageFilterMask::supportPath(), surfkit::ImageFilterMask::maskPath()}) {
        if (folder.empty()) throw surfkit::ExporterError::fileError(folder.string(), "no folder for masks");
        std::error_code error;
        // symlink_status does not follow links, so a link standing in for the folder counts as
        // present and is left alone.
        if (fs::exists(fs::symlink_status(folder, error))) continue;
        // False without an error means that the folder appeared between the test and this call,
        // which is as good as having made it.
        if (!fs::create_directory(folder, error) && error)
            throw surfkit::ExporterError::fileError(folder.string(), error.message());
    }
}

// Puts the mask's encoded bytes into the document if it accepts them, or else into the file at the
// mask's own URL. The edited mark is cleared only after one of the two succeeded; a failure is
// thrown before that point, so the mark stays as it was.
void FilterViewController::writeMask(surfkit::ImageFilterMask& mask,
                                     const std::shared_ptr<surfkit::PBRDocument>& document) {
    // A mask without a bitmap has nothing to write. That is no error, and no folder is made for
    // it.
    if (!mask.cgImage()) return;
    createMaskFolder();
    if (!document) return;
    const std::string name = mask.imageMask().filename;
    // Only a plain member name: a crafted record cannot lead the write out of the document or the mask folder.
    if (!platform::foundation::FileWrapper::isValidMemberName(name))
        throw surfkit::ExporterError::fileError(name, "not a valid mask file name");
    // The bytes as the document's own save encodes them: the format the name says.
    const auto wrapper = mask.fileWrapper();
    if (!wrapper || !wrapper->regularFileContents())
        throw surfkit::ExporterError::fileError(name, "the mask cannot be encoded");
    // True means that the document took the wrapper under this name, so no separate file is
    // written.
    if (document->replace(wrapper, name)) {
        mask.setEdited(false);
        return;
    }
    const fs::path url = mask.url();
    // The check above covered the name alone. Comparing it with the last part of the path makes it
    // hold for the file actually written.
    if (url.filename() != fs::path(name)) throw surfkit::ExporterError::fileError(url.string());
    try {
        // Written atomically, so a write that breaks off does not leave half a mask in place of
        // the earlier file.
        platform::foundation::writeFileAtomically(url, *wrapper->regularFileContents());
    } catch (const std::exception& error) {
        // Wrapped again so that the error carries the path and has the same type as the others
        // thrown here.
        throw surfkit::ExporterError::fileError(url.string(), error.what());
    }
    mask.setEdited(false);
}

// The way to write a mask without an exception coming out: the result is a bool, and the edited
// mark follows it.
bool FilterViewController::writeMaskReporting(surfkit::ImageFilterMask& mask) {
    const auto shown = std::dynamic_pointer_cast<surfkit::PBRDocument>(document());
    try {
        maskWriter()(mask, shown);
        // Set here too, so that the mark is cleared whichever writer maskWriter() returns.
        mask.setEdited(false);
        return true;
    } catch (...) {
        // The painting stays marked edited, so the next save tries again; the user learns of it now.
        mask.setEdited(true);
        const std::exception_ptr error = std::current_exception();
        platform::foundation::logWarning("Map collection", "a mask could not be written");
        // The handler is empty because nothing has to follow the message. Without a document the
        // log line is the only report.
        if (shown) shown->handleMessage("Save Mask", error, [](const std::string&, std::exception_ptr) {});
        return false;
    }
}

void FilterViewController::writeEditedMasks() {
    const auto shown = std::dynamic_pointer_cast<surfkit::PBRDocument>(document());
    if (!shown || shown->isPackageForm()) return;
    // One mask that fails does not stop the others, since writeMaskReporting catches the error.
    // Its result can be dropped because the failed mask remains marked edited.
    for (ImageItem* item : imageItems()) {
        const auto filter = item ? item->imageFilter() : nullptr;
        const auto mask = filter ? filter->imageFilterMask() : nullptr;
        if (mask && mask->isEdited()) writeMaskReporting(*mask);
    }
}

// For a document in package form no file is deleted and the answer is false. A null document does
// not block the deletion.
bool FilterViewController::removeMaskFile(const surfkit::ImageFilterMask& mask, const surfkit::PBRDocument* document) {
    if (document && document->isPackageForm()) return false;
    return ImageItem::deleteMaskFile(mask.url());
}

// --- The preview ---------------------------------------------------------------------------------------------------

// The preview's owner for the item it shows: the item's filter and image, its zoom and edit reports.
class FilterViewController::PreviewDelegate : public FilterPreviewViewDelegate {
public:
    explicit PreviewDelegate(FilterViewController* owner) : owner_(owner) {}
    void setItem(ImageItem* item) { item_ = item; }
    ImageItem* item() const { return item_; }

    surfkit::ImageFilterPtr imageFilter() const override { return item_ ? item_->imageFilter() : nullptr; }
    QWidget* imageView() const override { return item_ ? item_->imageView() : nullptr; }
    void processAction(QObject*, const ChangeDictionary& changeDict) override {
        const auto found = changeDict.find(FilterSet::ActionKey);
        if (!item_ || found == changeDict.end()) return;
        const std::string& action = found->second;
        // Only the three edit actions are passed on; anything else the preview reports is ignored
        // here.
        if (action == "Edit.on" || action == "Edit.off" || action == "Edit.cancel")
            owner_->performItemCommand(item_, action);
    }
    void previewAction() override {
        if (item_) owner_->showPreview(item_);
    }
    void plusControlAction(QObject*) override {
        if (item_) owner_->plusControlAction(item_);
    }
    void minusControlAction(QObject*) override {
        if (item_) owner_->minusControlAction(item_);
    }

private:
    FilterViewController* owner_;
    // Turns null by itself when the item is destroyed, which is why each callback tests it before
    // use.
    QPointer<ImageItem> item_;
};

// The stored width, raised to the minimum if needed, with the height taken from the image's
// aspect. If 600 is stored and is not below the minimum, a 2000 by 1000 image gives 600 by 300.
// The height is not held to the minimum itself.
QSizeF FilterViewController::previewContentSize(double storedWidth, QSizeF imageSize) {
    // An image of unknown size is treated as a square, which also keeps the division below from
    // dividing by zero.
    if (imageSize.width() <= 0 || imageSize.height() <= 0) imageSize = QSizeF(previewMinimum, previewMinimum);
    const double width = std::max(storedWidth, double(previewMinimum));
    return {width, std::round(width * imageSize.height() / imageSize.width())};
}

// The popover and the window store their widths under separate keys, so resizing one does not
// affect how the other opens.
QSizeF FilterViewController::previewContentSize(const ImageItem* item, bool forWindow) const {
    const double stored = UserDefaults::standard().doubleValue(forWindow ? previewWindowSizeKey : popoverSizeKey);
    const auto filter = item ? item->imageFilter() : nullptr;
    const img::Size size = filter ? filter->filteredImageSize() : img::Size{};
    return previewContentSize(stored, QSizeF(size.width, size.height));
}

// Moves the image's shorter side by one step, holds it within the limits and derives the longer
// side from the aspect. No value means that there is nothing to do. With a step of 50 and limits
// that allow it, plus takes a 1000 by 2000 image shown at 400 by 800 to 450 by 900.
std::optional<QSizeF> FilterViewController::zoomedSize(QSizeF current, QSizeF imageSize, bool plus) {
    if (imageSize.width() <= 0 || imageSize.height() <= 0) return std::nullopt;
    // The limit is tested on the height whichever side is stepped; updateZoomButtons compares the
    // same side.
    if (plus ? current.height() >= previewMaximum : current.height() <= previewMinimum) return std::nullopt;
    const double step = plus ? previewStep : -previewStep;
    const auto limited = [](double value) { return std::clamp(value, double(previewMinimum), double(previewMaximum)); };
    if (imageSize.width() < imageSize.height()) {
        const double width = limited(current.width() + step);
        return QSizeF(width, std::round(width * imageSize.height() / imageSize.width()));
    }
    // Wide and square images step the height: 600 by 300 for a 2000 by 1000 image becomes 700 by
    // 350 with a step of 50.
    const double height = limited(current.height() + step);
    return QSizeF(std::round(height * imageSize.width() / imageSize.height()), height);
}

// Null means that no popover exists. The floating window's preview is not counted here; previewFor
// looks at both.
FilterPreviewViewController* FilterViewController::previewController() const {
    if (!previewPopover_) return nullptr;
    return qobject_cast<FilterPreviewViewController*>(previewPopover_->contentViewController());
}

// Shows the item in the floating window if that is visible, and otherwise in the popover. The
// popover is made at the first show and then reused, keeping its zoomed size when it moves to
// another item.
void FilterViewController::showPreview(ImageItem* item) {
    if (!item || !isOwnItem(item)) return;
    if (selectedImageItem() != item) selectItem(item);
    // While the floating window is up it shows the map; no popover then.
    if (const auto& shared = previewWindowController(); shared && shared->window()->isVisible()) {
        shared->showWindow();
        updatePreviewWindow(item);
        return;
    }
    auto* well = qobject_cast<surfkit::ui::PathImageView*>(item->imageView());
    // The popover hangs from the image well and shows the item's image, so without either there is
    // nothing to open.
    if (!well || item->shownImage().isNull()) return;
    if (!previewDelegate_) previewDelegate_ = std::make_shared<PreviewDelegate>(this);
    const QSizeF size = previewContentSize(item, false);
    // Remembered now because previewPopover_ is filled below, while the larger preview is
    // requested only for a new popover.
    const bool made = !previewPopover_;
    if (made) {
        auto owner = surfkit::ui::ViewControllerPtr(new FilterPreviewViewController);
        // A borrowed pointer: the popover receives the ownership below, and closePreviewPopover
        // clears this pointer along with it.
        sharedPreview_ = static_cast<FilterPreviewViewController*>(owner.get());
        previewPopover_ = std::make_unique<FilterPopover>();
        // Closed by the commands, by Escape and Space, and by a click or the focus elsewhere, but not into the
        // curves, the collection or the 3D view.
        previewPopover_->setBehavior(surfkit::ui::Popover::Behavior::applicationDefined);
        previewPopover_->setShouldClose([this] { return popoverShouldClose(); });
        // Queued, so that the popover is not destroyed inside its own call; only the popover that asked closes.
        const QPointer<FilterPopover> asking(previewPopover_.get());
        connect(
            asking, &FilterPopover::closeRequested, this,
            [this, asking] {
                // The call is queued, so by now that popover may be gone or another may have taken
                // its place; neither case may close the current one.
                if (asking && asking == previewPopover_.get()) closePreviewPopover();
            },
            Qt::QueuedConnection);
        // Closed some other way (the window system): forgotten, so that the next show makes it again.
        connect(
            asking, &FilterPopover::closed, this,
            [this, asking] {
                // If the popover has been shown again before this queued call runs, it is kept.
                if (asking && asking == previewPopover_.get() && !asking->isShown()) closePreviewPopover();
            },
            Qt::QueuedConnection);
        previewPopover_->setContentViewController(std::move(owner));
        sharedPreview_->view();
        sharedPreview_->setPreferredContentSize(size);
    }
    // The item shown before must not go on pointing to a preview that now shows another map.
    if (previewItem_ && previewItem_ != item) previewItem_->setPreviewController(nullptr);
    previewItem_ = item;
    previewDelegate_->setItem(item);
    FilterPreviewViewController* preview = sharedPreview_;
    preview->setPresentingAsPopover(true);
    showItemInPreview(preview, previewDelegate_.get(), item);
    // Under the image, the well's frame grown by 23 points, hanging below it.
    QRect anchor = well->geometry();
    anchor.setHeight(anchor.height() + 23);
    // geometry() is measured in the well's parent, so the popover is placed against the parent.
    // Only a well without a parent stands in for it.
    previewPopover_->show(anchor, well->parentWidget() ? well->parentWidget() : well, surfkit::ui::Popover::Edge::maxY);
    if (made) requestLargerPreview(size);
    updateZoomButtons(item);
}

// At the minimum width or below, no larger image is requested.
void FilterViewController::requestLargerPreview(QSizeF contentSize) {
    if (contentSize.width() > previewMinimum) requestPreview(contentSize);
}

// Takes the popover down together with the preview it owns. It does not look for a running edit,
// so the commands test editView() before they call it.
void FilterViewController::closePreviewPopover() {
    if (!previewPopover_) return;
    if (previewItem_) previewItem_->setPreviewController(nullptr);
    previewItem_ = nullptr;
    // The item is unhooked before the close, so a callback made while the popover closes finds no
    // item to act on.
    if (previewDelegate_) previewDelegate_->setItem(nullptr);
    previewPopover_->close();
    previewPopover_.reset();
    sharedPreview_ = nullptr;
}

// Moves a popover that is already open and never opens one. During an edit it stays with its item.
void FilterViewController::movePopoverToItem(ImageItem* item) {
    if (!item || !previewController() || previewController()->editView() || item == previewItem_) return;
    showPreview(item);
}

namespace {

// The size the map is shown at: the preview's content size (its image view also carries the bars).
QSizeF currentPreviewSize(FilterPreviewViewController* preview) {
    return preview ? preview->preferredContentSize() : QSizeF();
}

} // namespace

void FilterViewController::plusControlAction(ImageItem* item) {
    zoomPreview(item, true);
}

void FilterViewController::minusControlAction(ImageItem* item) {
    zoomPreview(item, false);
}

// Zooms the popover only, and only for the item it shows; the floating window is sized by
// dragging.
void FilterViewController::zoomPreview(ImageItem* item, bool plus) {
    FilterPreviewViewController* preview = previewController();
    const auto filter = item ? item->imageFilter() : nullptr;
    if (!preview || !filter || item != previewItem_ || item->shownImage().isNull()) return;
    const img::Size imageSize = filter->filteredImageSize();
    // Until the filter reports a size, the shown image supplies the aspect.
    const QSizeF image =
        imageSize.width > 0 ? QSizeF(imageSize.width, imageSize.height) : QSizeF(item->shownImage().size());
    const auto next = zoomedSize(currentPreviewSize(preview), image, plus);
    if (!next) return;
    // A zoom made while editing is temporary. It is not stored, so the end of the edit returns to
    // the earlier width.
    if (!preview->editView()) UserDefaults::standard().setDouble(popoverSizeKey, next->width());
    preview->setPreferredContentSize(preview->contentSizeKeepingAspect(*next));
    if (QWidget* window = previewPopover_->window()) window->adjustSize();
    updateZoomButtons(item);
}

void FilterViewController::updateZoomButtons(ImageItem* item) {
    FilterPreviewViewController* preview = previewController();
    if (!preview || !previewPopover_->isShown() || item != previewItem_) return;
    preview->updateZoomButtons();
    const double height = currentPreviewSize(preview).height();
    if (auto* child = preview->currentChild()) {
        if (QToolButton* editButton = child->editButton())
            editButton->setEnabled(!preview->editView() && !documentIsLocked(*this));
        // The same height limits as in zoomedSize, so a button goes grey when its next step would
        // be refused.
        if (QToolButton* plus = child->plusButton()) plus->setEnabled(height < previewMaximum);
        if (QToolButton* minus = child->minusButton()) minus->setEnabled(height > previewMinimum);
    }
}

// Speaks for the popover alone: without one the answer is false, even if the floating window shows
// the item. The filter must take a mask or allow a crop.
bool FilterViewController::canEditMask(const ImageItem* item) const {
    FilterPreviewViewController* preview = previewController();
    const auto filter = item ? item->imageFilter() : nullptr;
    return preview && !preview->editView() && !documentIsLocked(*this) && filter &&
           (filter->useMask() || filter->canCrop());
}

// Starts or ends the edit of the item's mask or crop in the host that shows it. The end runs in a
// fixed order: pending strokes are taken over, the mask is written and reported, the crop is
// reported, and only then is the editor removed and the host resized. Cancelling goes straight to
// the removal.
void FilterViewController::edit(ImageItem* item, bool begin, bool cancelled) {
    FilterPreviewViewController* preview = previewFor(item);
    if (!item || !preview) return;
    const bool inPopover = preview == previewController();
    // The popover takes the preview's new size; in the floating window the editor has a window of its own.
    const auto fitHost = [&] {
        if (!inPopover) return;
        if (QWidget* window = previewPopover_->window()) window->adjustSize();
    };
    const auto filter = item->imageFilter();
    if (!filter || !(filter->useMask() || filter->canCrop())) return;
    auto& center = NotificationCenter::defaultCenter();
    if (begin) {
        // A second start is ignored; otherwise the bitmap remembered for the comparison at the end
        // would be replaced in the middle of an edit.
        if (preview->editView()) return;
        // A control that commits its value on losing the focus does so before the editor comes up.
        if (QWidget* focused = QApplication::focusWidget()) focused->clearFocus();
        preview->beginEditing();
        // The bitmap the mask starts with (the editor may just have made the mask): painting replaces it.
        const auto mask = filter->imageFilterMask();
        maskAtEditStart_ = {item, mask ? mask->cgImage() : nullptr};
        fitHost();
        center.post("editStartNotification", item);
        item->updateFromFilter(false);
        return;
    }
    // Ending when no edit runs does nothing, so no end notification goes out without an editor
    // having been open.
    if (!preview->editView()) return;
    // The last strokes may still wait for the canvas's timer: the mask takes them before it is written.
    if (auto* canvas = qobject_cast<MaskCanvasView*>(preview->editView()); canvas && !cancelled)
        canvas->postPendingChange();
    // Painted: marked edited, or, when a save wrote the painting while the edit ran, a bitmap other than the one
    // the edit began with.
    const auto painted = [&](const surfkit::ImageFilterMask& mask) {
        return mask.isEdited() || (maskAtEditStart_.first == item && mask.cgImage() != maskAtEditStart_.second);
    };
    if (!cancelled && filter->useMask())
        if (const auto mask = filter->imageFilterMask(); mask && painted(*mask)) {
            // The mask gets the document as its provider before it is written, if it has none yet.
            if (!mask->imageProvider()) mask->setImageProvider(std::weak_ptr<surfkit::PBRImageProvider>(document()));
            writeMaskReporting(*mask);
            // The write's result is not needed here: after a failure the painting is still in the
            // mask, so the setting is captured and the map updated either way.
            item->captureFilterSetting();
            updateItem(item,
                       FilterSet::filterHint(FilterSet::ChangedHint::maskEdited, filter->identifier(), "Edit.off"));
        }
    // Reported at every uncancelled end, with no test for a change. A filter that has both a mask
    // and a crop reports the mask first.
    if (!cancelled && filter->canCrop())
        updateItem(item, FilterSet::filterHint(FilterSet::ChangedHint::cropEdited, filter->identifier()));
    maskAtEditStart_ = {};
    preview->endEditing();
    // Back to the stored width, which also undoes any zoom made during the edit.
    const QSizeF size = previewContentSize(item, !inPopover);
    preview->setPreferredContentSize(size);
    fitHost();
    if (inPopover) requestLargerPreview(size);
    center.post("editEndNotification", item);
    item->updateFromFilter(false);
}

// Works as a toggle: an open popover closes, whichever item asked, and otherwise the item's
// preview opens. A running edit is left alone.
void FilterViewController::showPreviewRequested(ImageItem* item) {
    if (FilterPreviewViewController* preview = previewController()) {
        if (preview->editView()) return;
        closePreviewPopover();
        return;
    }
    showPreview(item);
}

// The same toggle, but for a selected item only. takeSliderDoubleClick() comes first in the test,
// so it is called for unselected items as well, and a true answer leaves the preview as it is.
void FilterViewController::willShowPreview(ImageItem* item) {
    if (item->takeSliderDoubleClick() || !item->isSelected()) return;
    if (FilterPreviewViewController* preview = previewController()) {
        if (!preview->editView()) closePreviewPopover();
        return;
    }
    showPreview(item);
}

void FilterViewController::hidePreviewRequested(ImageItem* item) {
    FilterPreviewViewController* preview = previewController();
    if (!preview || item != previewItem_) return;
    if (preview->editView()) {
        // During an edit, a request to hide cancels the edit if the preview allows it, and the
        // popover stays. Another request is then needed to close it.
        if (EditorViewController* editor = preview->editController();
            editor && preview->editorViewControllerShouldCancel(editor))
            preview->editorViewControllerDidCancel(editor);
        return;
    }
    closePreviewPopover();
}

bool FilterViewController::popoverShouldClose() const {
    FilterPreviewViewController* preview = previewController();
    // An edit holds the popover open wherever the focus is. Without an edit and with no focus
    // widget, it may close.
    if (preview && preview->editView()) return false;
    // A click gives the focus to the control under it, which may sit inside one of them (a slider or a button of a
    // map item in the collection): the focus widget and its ancestors count.
    for (QWidget* focused = QApplication::focusWidget(); focused; focused = focused->parentWidget()) {
        // By class name: the 3D view lives in a library above this one.
        if (qobject_cast<CurveView*>(focused) || qobject_cast<ItemCollectionView*>(focused) ||
            focused->inherits("lumatex::SceneView"))
            return false;
        // The walk ends at the focus widget's own window, so a parent in another window does not
        // count.
        if (focused->isWindow()) break;
    }
    return true;
}

// --- The floating window ------------------------------------------------------------------------------------------

namespace {

// The window's preview belongs to the process, as the window does; the pane showing its map in it is its owner.
struct WindowPreview {
    // Owns the preview. The pointer below refers to the same object by its real type and turns
    // null when it is destroyed.
    surfkit::ui::ViewControllerPtr holder;
    QPointer<FilterPreviewViewController> preview;
    // Null while no controller shows a map in the window.
    QPointer<FilterViewController> owner;
};

// Made on first use and kept until the process ends.
WindowPreview& windowPreview() {
    static WindowPreview shared;
    return shared;
}

QString titleOf(const ImageItem* item) {
    const auto filter = item ? item->imageFilter() : nullptr;
    return filter ? QString::fromStdString(filter->filterDescription()) : QStringLiteral("Filter");
}

// Answers for the window: no closing while its preview edits (the painting would be lost and the items would stay
// locked), and after a resize the preview's aspect, whose width is kept for the next window.
class PreviewWindowDelegate : public FloatingPanelDelegate {
public:
    bool windowShouldClose(QWidget* window) override {
        WindowPreview& shared = windowPreview();
        if (shared.preview && !shared.preview->windowShouldClose(window)) return false;
        // Reached only when closing is allowed. The owner and its item are unhooked here, before
        // the window goes.
        FilterViewController::forgetWindowPreview();
        return true;
    }
    QSize windowDidResize(QWidget* window, QSize size) override {
        FilterPreviewViewController* preview = windowPreview().preview;
        if (!preview) return size;
        const QSize constrained = preview->constrainedWindowSize(window, false, QSizeF(size)).toSize();
        // A width of zero is not stored, so it cannot replace a usable one.
        if (constrained.width() > 0)
            UserDefaults::standard().setDouble(FilterViewController::previewWindowSizeKey, constrained.width());
        return constrained;
    }
};

PreviewWindowDelegate& previewWindowDelegate() {
    static PreviewWindowDelegate delegate;
    return delegate;
}

} // namespace

FilterPreviewViewController* FilterViewController::windowPreviewController() {
    return previewWindowController() ? windowPreview().preview.data() : nullptr;
}

// The window is looked at first. Its preview counts only if this controller is the owner, since
// another pane may be showing its own item there.
FilterPreviewViewController* FilterViewController::previewFor(const ImageItem* item) const {
    if (!item) return nullptr;
    if (FilterPreviewViewController* window = windowPreviewController();
        window && windowPreview().owner == this && windowDelegate_ && windowDelegate_->item() == item)
        return window;
    return item == previewItem_ ? previewController() : nullptr;
}

// The menu's form of the command, for the item previewItem() gives; a null item is refused by the
// method it calls.
void FilterViewController::showPreviewWindow(QAction*) {
    showPreviewWindow(previewItem());
}

void FilterViewController::showPreviewWindow(ImageItem* item) {
    if (!item || !isOwnItem(item)) return;
    // The popover gives way to the window, but not in the middle of an edit: then the window is
    // not opened at all.
    if (previewPopover_) {
        FilterPreviewViewController* popover = previewController();
        if (!popover || popover->editView()) return;
        closePreviewPopover();
    }
    // A reference to the slot itself, so that the assignment below fills it for the whole process.
    auto& shared = previewWindowController();
    WindowPreview& state = windowPreview();
    if (!shared) {
        // A new window: a new preview for it, at the stored width and the map's aspect.
        shared = std::make_shared<PreviewWindowController>();
        shared->window()->setDelegate(&previewWindowDelegate());
        // The old owner has to let go before the next line destroys the preview that its item may
        // still point to.
        if (state.owner) state.owner->detachWindowPreview();
        state.holder.reset(new FilterPreviewViewController);
        state.preview = static_cast<FilterPreviewViewController*>(state.holder.get());
        state.preview->view();
        const QSizeF size = previewContentSize(item, true);
        state.preview->setPreferredContentSize(size);
        // The window gets a plain pointer; the ownership stays with the holder.
        shared->setContentViewController(state.preview);
        shared->window()->resize(size.toSize());
    }
    // Attached before the window is shown, so that it comes up with the item's map and title. A
    // window that already exists just changes its map.
    attachWindowPreview(item);
    shared->showWindow();
}

void FilterViewController::attachWindowPreview(ImageItem* item) {
    WindowPreview& state = windowPreview();
    const auto& shared = previewWindowController();
    if (!shared || !state.preview || !item) return;
    // The other controller must detach while it is still recorded as the owner, because
    // detachWindowPreview does nothing for anyone else.
    if (state.owner && state.owner != this) state.owner->detachWindowPreview();
    if (!windowDelegate_) windowDelegate_ = std::make_shared<PreviewDelegate>(this);
    ImageItem* before = windowDelegate_->item();
    // The earlier item may have been given another preview since; its link is cleared only if it
    // still points to this one.
    if (before && before != item && before->previewController() == state.preview) before->setPreviewController(nullptr);
    state.owner = this;
    windowDelegate_->setItem(item);
    FilterPreviewViewController* preview = state.preview;
    preview->setPresentingAsPopover(false);
    preview->updateZoomButtons();
    showItemInPreview(preview, windowDelegate_.get(), item);
    shared->window()->setWindowTitle(titleOf(item));
}

// Works only for the current owner, so a late call from a former one cannot unhook the controller
// that has taken over.
void FilterViewController::detachWindowPreview() {
    WindowPreview& state = windowPreview();
    if (state.owner != this) return;
    if (windowDelegate_) {
        if (ImageItem* item = windowDelegate_->item(); item && item->previewController() == state.preview)
            item->setPreviewController(nullptr);
        windowDelegate_->setItem(nullptr);
    }
    if (state.preview) state.preview->setDelegate(nullptr);
    state.owner = nullptr;
}

// Refreshes a window that is already up, for a selected item only; it never opens one.
void FilterViewController::updatePreviewWindow(ImageItem* item) {
    const auto& shared = previewWindowController();
    if (!item || !item->isSelected() || !shared || !shared->window()->isVisible()) return;
    // An edit running in the window keeps its map.
    if (FilterPreviewViewController* preview = windowPreviewController(); preview && preview->editView()) return;
    attachWindowPreview(item);
}

// Both hosts are told, and one that is not up ignores the call.
void FilterViewController::followSelection(ImageItem* item) {
    movePopoverToItem(item);
    updatePreviewWindow(item);
}

// The shared window goes over to the selected map of the controller that became main.
void FilterViewController::didBecomeMain() {
    if (ImageItem* item = selectedImageItem()) updatePreviewWindow(item);
}

void FilterViewController::forgetWindowPreview() {
    WindowPreview& state = windowPreview();
    // Comes before the pointer is cleared, since detaching compares the item's preview with it and
    // takes the delegate off it.
    if (state.owner) state.owner->detachWindowPreview();
    // Its view leaves the window with it.
    state.preview = nullptr;
    state.holder.reset();
}

void FilterViewController::closeSharedPreviews() {
    forgetWindowPreview();
    if (const auto& shared = previewWindowController()) {
        // With the delegate gone, no one is asked whether the window may close, so a running edit
        // cannot hold it open here.
        shared->window()->setDelegate(nullptr);
        shared->window()->closePanel();
    }
}

} // namespace lumatex
