/*
 * Ties one image filter to its widgets: the check boxes, contrast slider, tone curve, control rows
 * and the well with the rendered map. An edit writes its value into the filter or the curve view,
 * then goes through reportChange(), which captures the setting, clears the old render and starts
 * the render queue. The worker hands the finished filter over through RenderLink to
 * filterDidFinish(), and updateImage() shows the map and tells the delegate. Drag steps that
 * arrive while a render is out are folded into one later render. Widgets and item state belong to
 * the main thread, so work from workers is posted there.
 */
#include "Lumatex/Lumatex/FilterViewController/ImageItem.h"

#include <QApplication>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QMenu>
#include <QPainter>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <mutex>

#include "Lumatex/Lumatex/ImageFilterEditor/MapImage.h"
#include "Lumatex/Lumatex/ImageFilterEditor/MaskCanvasView.h"
#include "Platform/Foundation/Logger.h"
#include "Platform/Foundation/MainQueue.h"
#include "Platform/Foundation/NumberText.h"
#include "Platform/Foundation/Text.h"
#include "SurfkitCore/PBRConfiguration/Curve.h"
#include "SurfkitCore/PBRFilter/ImageFilterQueue.h"
#include "SurfkitCore/PBRFilter/SettingsManager.h"
#include "SurfkitUI/PBRInspector/ImageDrop.h"

namespace lumatex {

using platform::foundation::MainQueue;
using surfkit::Curve;
using surfkit::FilterSet;
using surfkit::FilterSetting;
using surfkit::ImageFilterMask;
using surfkit::ImageFilterPtr;

// The hand-over of finished renders from the render queue's workers to the item. The worker waits until the main
// thread has run the hand-over, or until the item closed the link.
struct ImageItem::RenderLink {
    // Guards closed and also the ran flag of each hand-over in startRenders(), since the wait on
    // done tests both.
    std::mutex mutex;
    std::condition_variable done;
    bool closed = false;
    ImageItem* item = nullptr; // read on the main thread only, while not closed

    void close() {
        {
            // Changed under the lock, so a worker that has just tested the flag cannot miss the
            // wake-up. Notifying after the block lets the woken worker take the mutex at once.
            std::lock_guard lock(mutex);
            closed = true;
            item = nullptr;
        }
        done.notify_all();
    }
};

std::optional<FilterSet::ChangedHint> ImageItem::changedHint(int code) {
    // A code outside 0 to noHint - 1 means no hint, and reportChange() then leaves the change
    // dictionary empty.
    if (code < 0 || code >= noHint) return std::nullopt;
    return static_cast<FilterSet::ChangedHint>(code);
}

// The link is shared because a worker may still hold it after the item is gone; the raw item
// pointer in it is valid until close() clears it.
ImageItem::ImageItem(QObject* parent) : ViewController(parent), renderLink_(std::make_shared<RenderLink>()) {
    renderLink_->item = this;
}

ImageItem::~ImageItem() {
    // Without this a hand-over still queued for the main thread would reach a destroyed item,
    // through the pointer in the link.
    renderLink_->close();
}

void ImageItem::dropPendingRenders() {
    // Renders already under way keep the closed link and are discarded when they arrive; renders
    // started from here on get the new one. A closed link is not opened again.
    renderLink_->close();
    renderLink_ = std::make_shared<RenderLink>();
    renderLink_->item = this;
}

void ImageItem::prepareForDestruction() {
    // Observers go first, so that no notification reaches the item while the rest is taken apart.
    observers_.clear();
    removeKeyMonitor();
    valuePopover_.reset();
    // Closed and, unlike in dropPendingRenders(), not replaced: no later render is to be handed to
    // this item.
    renderLink_->close();
    if (imageWell_) imageWell_->setImage({});
    if (curveView_) {
        curveView_->setImage(nullptr);
        curveView_->setNeedsRefresh(true);
        curveView_->update();
    }
    if (filterMethodPopUpButton_) filterMethodPopUpButton_->setMenu(nullptr);
    filterSetting_.reset();
    // The filter is found through the represented object, so its mask and source are released
    // before the base class takes its turn.
    if (const auto filter = imageFilter()) {
        filter->setImageFilterMask(nullptr);
        filter->setImageFilterSource(nullptr);
    }
    ViewController::prepareForDestruction();
    currentChangeDict_.reset();
    delegate_ = nullptr;
}

namespace {

// Runs the work at once on the main thread, else there later while the item lives.
void onMain(ImageItem* item, std::function<void()> work) {
    if (MainQueue::isMain()) return work();
    QPointer<ImageItem> alive(item);
    MainQueue::async([alive, work = std::move(work)] {
        // The item may be destroyed between posting and running. The guarded pointer is null then,
        // and work, which may hold the raw item, is dropped.
        if (alive) work();
    });
}

// The item's own view: it draws the selection highlight and lays the control area out when it changes size.
class ItemBackground : public QWidget {
public:
    explicit ItemBackground(ImageItem* item) : item_(item) {}

protected:
    void paintEvent(QPaintEvent* event) override {
        QWidget::paintEvent(event);
        if (!item_->isHighlighted()) return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(item_->highlightColor(), 3));
        painter.setBrush(Qt::NoBrush);
        // The pen is 3 wide and centred on the outline, so the inset of half that keeps the stroke
        // inside: in a view 100 wide it runs at 1.5 and covers 0 to 3.
        painter.drawRoundedRect(QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5), 4, 4);
    }
    void resizeEvent(QResizeEvent* event) override {
        QWidget::resizeEvent(event);
        item_->viewDidLayout();
    }

private:
    ImageItem* item_;
};

} // namespace

// --- View ---------------------------------------------------------------------------------------------------------

QWidget* ImageItem::loadView() {
    auto* root = new ItemBackground(this);
    root->setObjectName(QString::fromLatin1(identifier));
    auto* column = new QVBoxLayout(root);
    column->setContentsMargins(6, 4, 6, 4);
    column->setSpacing(3);
    // At least this wide; wider when the controls need it (a long map name, a large font), never narrower.
    column->addStrut(minimumWidth);

    auto* top = new QHBoxLayout;
    useButton_ = new QCheckBox(root);
    useButton_->setObjectName(QStringLiteral("useButton"));
    // A long map name widens the item rather than being cut.
    useButton_->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Fixed);
    useAlternateFilterButton_ = new QCheckBox(root);
    useAlternateFilterButton_->setObjectName(QStringLiteral("useAlternateFilterButton"));
    popUpButton_ = new QToolButton(root);
    popUpButton_->setObjectName(QStringLiteral("popUpButton"));
    popUpButton_->setText(QStringLiteral("\u2026"));
    popUpButton_->setPopupMode(QToolButton::InstantPopup);
    popUpButton_->setMenu(new QMenu(popUpButton_));
    // The menu is created once and brought up to date each time it is about to open, so it need
    // not follow every edit.
    connect(popUpButton_->menu(), &QMenu::aboutToShow, this, [this] { validateMenu(popUpButton_->menu()); });
    top->addWidget(useButton_);
    top->addStretch(1);
    top->addWidget(useAlternateFilterButton_);
    top->addWidget(popUpButton_);
    column->addLayout(top);

    middle_ = new QHBoxLayout;
    auto* middle = middle_;
    imageWell_ = new surfkit::ui::PathImageView(root);
    imageWell_->setObjectName(QStringLiteral("imageView"));
    imageWell_->setMinimumSize(96, minimumWellHeight);
    curveView_ = new HistogramView(root);
    curveView_->setObjectName(QStringLiteral("curveView"));
    curveView_->setMinimumSize(96, minimumWellHeight);
    middle->addWidget(imageWell_, 1);
    middle->addWidget(curveView_, 1);
    column->addLayout(middle, 1);

    controlArea_ = new QWidget(root);
    auto* controls = new QVBoxLayout(controlArea_);
    controls->setContentsMargins(0, 0, 0, 0);
    controls->setSpacing(2);
    // The contrast row sits in the control strip, under the rows it opens.
    controlView_ = new ItemControlView(controlArea_);
    controls->addWidget(controlView_);
    auto* contrastRow = new QHBoxLayout;
    sliderLabel_ = new QLabel(QStringLiteral("Contrast"), controlArea_);
    contrastSlider_ = new ControlSlider(Qt::Horizontal, controlArea_);
    contrastSlider_->setObjectName(QStringLiteral("contrastSlider"));
    contrastValueLabel_ = new QLabel(controlArea_);
    contrastValueLabel_->setMinimumWidth(28);
    contrastValueLabel_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    contrastRow->addWidget(sliderLabel_);
    contrastRow->addWidget(contrastSlider_, 1);
    contrastRow->addWidget(contrastValueLabel_);
    controlView_->baseLayout()->addLayout(contrastRow);
    // Measured after the contrast row has joined the layout; fixed any earlier, the height would
    // leave no room for it.
    controlView_->setFixedHeight(controlView_->sizeHint().height());
    filterMethodPopUpButton_ = new QToolButton(controlArea_);
    filterMethodPopUpButton_->setObjectName(QStringLiteral("filterMethodPopUpButton"));
    filterMethodPopUpButton_->setPopupMode(QToolButton::InstantPopup);
    filterMethodPopUpButton_->setToolButtonStyle(Qt::ToolButtonTextOnly);
    filterMethodPopUpButton_->hide();
    controls->addWidget(filterMethodPopUpButton_);

    // The method button is hidden at this point and takes no part in the size hint. viewDidLoad()
    // records this height as originalControlHeight_.
    controlArea_->setFixedHeight(controlArea_->sizeHint().height());
    column->addWidget(controlArea_);
    // What the map does not fill stays under the controls.
    column->addStretch(0);

    // The clicked signal comes from the user only. setChecked(), which the binding and
    // applyFilterSetting() call, does not emit it, so applying a setting does not come back here
    // as an edit.
    connect(useButton_, &QCheckBox::clicked, this, [this] { toggleUseAction(); });
    connect(useAlternateFilterButton_, &QCheckBox::clicked, this, [this] { toggleAlternateFilter(); });
    connect(contrastSlider_, &ControlSlider::doubleValueEdited, this,
            [this](double value) { contrastSliderAction(value); });
    return root;
}

void ImageItem::viewDidLoad() {
    curveView_->setDelegate(this);
    controlView_->setDelegate(this);
    useAlternateFilterButton_->hide();
    originalControlHeight_ = heightConstraint();
    // The well shows progress until setRepresentedObject() binds a filter and stops it.
    imageWell_->startProgress();
    auto& center = platform::foundation::NotificationCenter::defaultCenter();
    observers_.push_back(center.addObserver(FilterControlViewController::valueChangedNotification, nullptr,
                                            [this](const platform::foundation::Notification& note) {
                                                // Rows of other items post this too. The address is
                                                // only compared with this item's own rows in
                                                // filterControlValueChanged(), not followed before
                                                // it matches.
                                                const void* row = note.object;
                                                MainQueue::isMain() ? filterControlValueChanged(row) : void();
                                            }));
    observers_.push_back(center.addObserver(
        ControlSlider::doubleClickNotification, nullptr,
        [this](const platform::foundation::Notification& note) { controlSliderDoubleClick(note.object); }));
    observers_.push_back(center.addObserver(
        surfkit::SettingsManager::NotificationNames::defaultSettingChanged, nullptr,
        [this](const platform::foundation::Notification& note) {
            // The key is copied out, because the work may run later on the main thread, when the
            // notification that owns it is gone.
            const auto* key = note.value<std::string>(surfkit::SettingsManager::NotificationNames::mapKey);
            const std::optional<std::string> mapKey = key ? std::optional(*key) : std::nullopt;
            onMain(this, [this, mapKey] { defaultSettingChanged(mapKey); });
        }));
    observers_.push_back(center.addObserver(
        surfkit::ui::imageDroppedNotification, nullptr, [this](const platform::foundation::Notification& note) {
            const auto* url = note.value<std::filesystem::path>(surfkit::ui::imageDroppedURLKey);
            if (!url || !MainQueue::isMain()) return;
            imageDropped(note.object, *url);
        }));
    observers_.push_back(
        center.addObserver(CanvasChangedNotification, nullptr, [this](const platform::foundation::Notification& note) {
            // The canvas posts itself, as the base class, on the main thread.
            if (MainQueue::isMain()) canvasChanged(static_cast<CanvasView*>(const_cast<void*>(note.object)));
        }));
    observers_.push_back(center.addObserver(
        surfkit::SettingsManager::NotificationNames::settingsSaved, nullptr,
        [this](const platform::foundation::Notification&) { onMain(this, [this] { updateItemMenu(); }); }));
    // A double click on the well shows or hides the preview of a selected item.
    observers_.push_back(center.addObserver(
        surfkit::ui::imageDoubleClickNotification, nullptr, [this](const platform::foundation::Notification& note) {
            // The sender is compared with this item's own well, so a double click on another
            // item's well does nothing here.
            if (!MainQueue::isMain() || !imageWell_ || note.object != static_cast<QWidget*>(imageWell_.data())) return;
            if (delegate_) delegate_->performItemCommand(this, "willShowPreview:");
        }));
    // Space and Escape of the key monitor (and the curve giving up the keyboard) show and hide the preview.
    for (const char* name : {showPreviewNotification, hidePreviewNotification})
        observers_.push_back(
            center.addObserver(name, nullptr, [this, name](const platform::foundation::Notification& note) {
                if (!MainQueue::isMain() || !curveView_ || note.object != static_cast<QWidget*>(curveView_.data()))
                    return;
                // The notification's name with a colon added is the command the delegate receives.
                if (delegate_) delegate_->performItemCommand(this, std::string(name) + ":");
            }));
}

void ImageItem::beginOrEndPreviewEditing(bool begin) {
    if (delegate_) delegate_->performItemCommand(this, begin ? "Edit.on" : "Edit.off");
}

double ImageItem::heightConstraint() const {
    // Reads the actual height of the control area, and 0 before the view exists.
    return controlArea_ ? controlArea_->height() : 0;
}

void ImageItem::setHeightConstraint(double height) {
    if (controlArea_) controlArea_->setFixedHeight(int(height));
}

// --- Binding ------------------------------------------------------------------------------------------------------

ImageFilterPtr ImageItem::imageFilter() const {
    // A value of another type yields a null pointer, so callers see either a filter or null. The
    // returned shared pointer keeps the filter alive while they work with it.
    const auto* filter = representedObject().value<ImageFilterPtr>();
    return filter ? *filter : nullptr;
}

void ImageItem::setRepresentedObject(surfkit::ui::RepresentedObject object) {
    const auto* candidate = object.value<ImageFilterPtr>();
    // Accepted are an empty object, which unbinds the item, and a filter pointer that is not null.
    if (!object.isEmpty() && !(candidate && *candidate)) {
        // Something else: logged, and the item keeps what it shows.
        const std::string description = object.document() ? std::string("a document") : std::string("a value");
        platform::foundation::logInfo(
            "Model", QString::fromLatin1(unknownObjectMessage).arg(QString::fromStdString(description)).toStdString());
        return;
    }
    ViewController::setRepresentedObject(std::move(object));
    // Called for its effect: the widgets used from here on must exist even if the item was never
    // shown.
    view();
    const ImageFilterPtr filter = imageFilter();
    // Unbinding also lets go of the delegate, so a later binding needs the delegate set again.
    if (!filter) {
        removeKeyMonitor();
        selectedRow_ = nullptr;
        selectedSlider_ = nullptr;
        filterSetting_.reset();
        filterMethodPopUpButton_->setMenu(nullptr);
        delegate_ = nullptr;
        curveView_->setCurvePoints({});
        curveView_->update();
        return;
    }
    imageWell_->stopProgress();
    useButton_->setText(QCoreApplication::translate("ImageItem", filter->standardFilterName().c_str()));
    userInterfaceIdentifier_ = surfkit::rawValue(filter->identifier());
    if (const auto alternate = filter->alternateFilterName()) {
        useAlternateFilterButton_->setText(QString::fromStdString(*alternate));
        useAlternateFilterButton_->show();
    } else {
        useAlternateFilterButton_->hide();
    }
    // The stored default for this kind of map decides over the filter's own defaults; without one,
    // any useFilter value above 0 checks the box.
    const auto stored = surfkit::SettingsManager::shared().defaultFilterSetting(filter->identifier());
    const bool use = stored ? stored->useFilter : filter->filterDefaults().useFilter > 0;
    useButton_->setChecked(use);
    // The strip shows for a map in use only (an item bound before may show it still, or have hidden it).
    showControlView(use, false);
    if (const auto title = filter->sliderTitle()) sliderLabel_->setText(QString::fromStdString(*title));
    // Binding the same filter again keeps its control rows; only a different one starts with fresh
    // rows.
    if (filter != boundFilter_.lock()) controlView_->resetRows();
    boundFilter_ = filter;
    rebuildFilterMethodPopUp();
    const surfkit::FilterDefaults defaults = filter->filterDefaults();
    // The range comes before the value, so that the value is set against this map's limits and not
    // those of the map bound before.
    contrastSlider_->setDoubleRange(defaults.minContrast, defaults.maxContrast);
    const auto storedContrast =
        stored ? platform::foundation::parseFloat(stored->filterValues.contrastValue) : std::nullopt;
    // Stored text that is absent or does not parse falls back to the filter's own contrast.
    contrastSlider_->setDoubleValue(storedContrast ? *storedContrast : filter->contrast());
    curveView_->setCurvePoints(filter->curvePoints());
    curveView_->update();
    useButton_->show();
    popUpButton_->show();
    updateItemMenu();
    installKeyMonitor();
}

void ImageItem::rebuildFilterMethodPopUp() {
    const auto filter = imageFilter();
    const auto methods = filter ? filter->filterMethods() : std::nullopt;
    // A single method leaves nothing to choose, so the button appears from two methods on.
    if (!methods || methods->size() < 2) {
        filterMethodPopUpButton_->setMenu(nullptr);
        filterMethodPopUpButton_->hide();
        return;
    }
    auto* menu = new QMenu(filterMethodPopUpButton_);
    for (std::size_t i = 0; i < methods->size(); ++i) {
        QAction* action = menu->addAction(QString::fromStdString((*methods)[i].displayName));
        // Method tags count from 1: the first entry of methods has tag 1, and currentFilterMethod_
        // holds such a tag, not an index.
        action->setData(int(i + 1));
        action->setCheckable(true);
        action->setChecked(std::int64_t(i + 1) == currentFilterMethod_);
        connect(action, &QAction::triggered, this, [this, tag = std::int64_t(i + 1)] {
            // The tag is stored before the menu is rebuilt, which reads it for the check mark, and
            // before reportChange() captures it. The filter gets it before the render starts.
            currentFilterMethod_ = tag;
            if (const auto f = imageFilter()) f->setCurrentFilterMethod(tag);
            rebuildFilterMethodPopUp();
            reportChange(filterSelected, {}, {}, true);
        });
        if (std::int64_t(i + 1) == currentFilterMethod_) filterMethodPopUpButton_->setText(action->text());
    }
    QMenu* old = filterMethodPopUpButton_->menu();
    filterMethodPopUpButton_->setMenu(menu);
    // Deleted later, because this can run inside the triggered signal of one of the old menu's own
    // actions, which must outlive the call.
    if (old) old->deleteLater();
    filterMethodPopUpButton_->show();
}

// --- Filter settings ----------------------------------------------------------------------------------------------

FilterSetting ImageItem::filterSetting() const {
    const auto filter = imageFilter();
    const auto controls = filter ? filter->controllers() : std::vector<surfkit::ControlSetting>{};
    const auto mask = filter ? filter->imageFilterMask() : nullptr;
    const auto source = filter ? filter->imageFilterSource() : nullptr;
    // The use flags and the curve are read from the widgets, the contrast, controls, mask and
    // source from the filter. An edit therefore has to reach its side before the setting is
    // captured, or the old value is stored.
    return FilterSetting(
        useButton_ && useButton_->isChecked(), useAlternateFilterButton_ && useAlternateFilterButton_->isChecked(),
        currentFilterMethod_, filter ? filter->contrast() : 1.0f,
        Curve::curvePointVector(curveView_ ? curveView_->curvePoints() : std::vector<surfkit::ControlPoint>{}),
        controls.empty() ? std::nullopt : std::optional(controls),
        mask ? std::optional(mask->imageMask()) : std::nullopt,
        source ? std::optional(source->imageMask()) : std::nullopt, std::nullopt);
}

void ImageItem::setFilterSetting(const std::optional<FilterSetting>& setting) {
    // An equal setting is not applied again. Only the method menu is checked, since the filter may
    // offer a different number of methods than the menu lists.
    if (setting == filterSetting_) {
        const auto filter = imageFilter();
        const auto methods = filter ? filter->filterMethods() : std::nullopt;
        const QMenu* menu = filterMethodPopUpButton_ ? filterMethodPopUpButton_->menu() : nullptr;
        const bool same =
            (!menu && !methods) || (menu && methods && std::size_t(menu->actions().size()) == methods->size());
        if (!same) rebuildFilterMethodPopUp();
        return;
    }
    filterSetting_ = setting;
    if (setting) applyFilterSetting(*setting);
}

void ImageItem::applyFilterSetting(const FilterSetting& s) {
    const auto filter = imageFilter();
    // Set before the rebuild, which marks the entry with this tag and puts its name on the button.
    currentFilterMethod_ = s.filterMethod;
    rebuildFilterMethodPopUp();
    useButton_->setChecked(s.useFilter);
    // Undo, Reset, paste and a stored setting all come here: the strip follows the use flag they bring.
    showControlView(s.useFilter, true);
    useAlternateFilterButton_->setChecked(s.useAlternateFilter);
    // An empty curve stands for the straight line.
    std::vector<surfkit::ControlPoint> points =
        s.filterValues.curve.empty() ? Curve::linearCurve() : Curve::curvePoints(s.filterValues.curve);
    if (filter) {
        const auto contrast = platform::foundation::parseFloat(s.filterValues.contrastValue);
        // Contrast is stored as text; text that does not parse counts as 1.
        filter->setContrast(contrast ? *contrast : 1.0f);
        filter->setUseAlternateFilter(s.useAlternateFilter);
        filter->setCurrentFilterMethod(currentFilterMethod_);
        filter->setCurvePoints(points);
        // Absent or empty controls leave the filter's controls as they are, unlike an absent mask
        // or source, which is removed.
        if (s.filterValues.controls && !s.filterValues.controls->empty()) filter->setControls(*s.filterValues.controls);
        const auto provider = delegate_ ? delegate_->imageProvider() : nullptr;
        if (const auto& record = s.filterValues.imageMask) {
            const auto mask = filter->imageFilterMask();
            // A mask with an equal record is kept as the same object, and with it any painting
            // canvasChanged() has put into it. A record not in use leaves the present mask alone.
            if (record->use && (!mask || !(mask->imageMask() == *record)))
                filter->setImageFilterMask(std::make_shared<ImageFilterMask>(*record, provider, filter->crop(),
                                                                             platform::imaging::ColorModel::grey));
        } else {
            filter->setImageFilterMask(nullptr);
        }
        if (const auto& record = s.filterValues.imageSource) {
            const auto source = filter->imageFilterSource();
            // As with the mask, an equal record keeps the loaded source; here the record's use
            // flag is not asked.
            if (!source || !(source->imageMask() == *record))
                filter->setImageFilterSource(std::make_shared<ImageFilterMask>(*record, provider, filter->crop(),
                                                                               platform::imaging::ColorModel::grey));
        } else {
            filter->setImageFilterSource(nullptr);
        }
    }
    // Moved only now, after the filter has been given the points.
    curveView_->setCurvePoints(std::move(points));
    curveView_->update();
}

FilterSetting ImageItem::defaultFilterSetting() const {
    const auto filter = imageFilter();
    const auto name = filter ? filter->identifier() : surfkit::FilterName::undefined;
    if (auto stored = surfkit::SettingsManager::shared().defaultFilterSetting(name)) return *stored;
    const auto defaults = filter ? filter->defaultControllers() : std::vector<surfkit::ControlSetting>{};
    // Without a stored default the result mixes two origins: flags, method and curve as they are
    // now, contrast and controls from the filter's defaults. It carries no mask and no source.
    return FilterSetting(
        useButton_ && useButton_->isChecked(), useAlternateFilterButton_ && useAlternateFilterButton_->isChecked(),
        currentFilterMethod_, filter ? filter->filterDefaults().defaultConstrast : 1.0f,
        Curve::curvePointVector(curveView_->curvePoints()), defaults.empty() ? std::nullopt : std::optional(defaults),
        std::nullopt, std::nullopt, std::nullopt);
}

const FilterSetting& ImageItem::zeroFilterSetting() {
    // Built on the first call and kept, so the curve in it is the one shown at that time and does
    // not follow later edits.
    if (!zeroFilterSetting_) {
        const auto filter = imageFilter();
        const auto defaults = filter ? filter->defaultControllers() : std::vector<surfkit::ControlSetting>{};
        zeroFilterSetting_ = FilterSetting(false, false, 1, filter ? filter->filterDefaults().defaultConstrast : 1.0f,
                                           Curve::curvePointVector(curveView_->curvePoints()),
                                           defaults.empty() ? std::nullopt : std::optional(defaults), std::nullopt,
                                           std::nullopt, std::nullopt);
    }
    return *zeroFilterSetting_;
}

void ImageItem::captureFilterSetting() {
    // Reads the present state and applies it back. If nothing differs from the last setting,
    // setFilterSetting() stops early.
    setFilterSetting(filterSetting());
}

// --- The edit road ------------------------------------------------------------------------------------------------

void ImageItem::reportChange(int hint, const std::optional<std::string>& action,
                             const std::optional<FilterSetting>& setting, bool apply) {
    // Each edit ends here. With apply and a setting, that setting is written to the filter and
    // widgets; with apply alone, the present state is captured; without apply, the change is only
    // recorded and rendered.
    const auto filter = imageFilter();
    std::optional<ChangeDictionary> changeDict;
    if (const auto changed = changedHint(hint))
        changeDict =
            FilterSet::filterHint(*changed, filter ? filter->identifier() : surfkit::FilterName::undefined, action);
    if (apply && setting) {
        applyFilterSetting(*setting);
    } else if (apply) {
        captureFilterSetting();
        // The first edit of a map may need material properties that the material lacks. They are
        // applied only when this item is among the delegate's items and a target material exists.
        const auto properties = filter ? filter->defaultMaterialProperties() : std::nullopt;
        if (delegate_ && properties && !properties->empty()) {
            const auto items = delegate_->imageItems();
            const bool mine = std::find(items.begin(), items.end(), this) != items.end();
            const auto material = delegate_->targetMaterial();
            if (mine && material) {
                const auto configuration = delegate_->configuration();
                bool missing = !configuration;
                // One missing entry is enough to apply them all, so the loop stops at the first.
                // No configuration at all counts as missing.
                for (const auto& entry : *properties) {
                    if (missing) break;
                    missing = !configuration->materialConfigForKey(entry.keyPath, material);
                }
                if (missing) delegate_->applyDefaultMaterialProperties(*properties);
            }
        }
    }
    // Takes the drag number and sets it back to 0, so a later edit that is not a drag is not
    // mistaken for one.
    reportDrag_ = std::exchange(nextDrag_, 0);
    currentChangeDict_ = changeDict;
    // The delegate is not told here. The flag and the dictionary wait until updateImage() runs,
    // usually with the finished render.
    needsUpdateSetting_ = true;
    // If a drag goes to 1.1, 1.2 and 1.3 while the render of 1.1 is out, the last two steps only
    // set renderWanted_. When the first render is back, one more render runs, with 1.3.
    if (reportDrag_ != 0 && isRenderInFlight()) {
        // The render out now reports this step too; the map renders the newest value when it is back.
        renderWanted_ = true;
        showContrast();
        return;
    }
    renderWanted_ = false;
    // Clears the old result and puts the new render in the queue, so it has to come before
    // startRenders().
    updateFromFilter(true);
    renderOut_ = filter != nullptr;
    renderClock_.start();
    startRenders();
}

bool ImageItem::isRenderInFlight() const {
    // Out until the item has shown it: a render done on its worker still waits for the hand-over. One dropped
    // unseen (its filter cleared by someone else) never comes back: after a while it counts as gone, and the next
    // step renders again.
    constexpr qint64 patience = 2000;
    // At 1999 ms the render still counts as out, at 2000 ms it does not.
    return renderOut_ && imageFilter() && renderClock_.isValid() && renderClock_.elapsed() < patience;
}

void ImageItem::showContrast() {
    const auto filter = imageFilter();
    const float contrast = filter ? filter->contrast() : 1.0f;
    contrastSlider_->setDoubleValue(contrast);
    contrastValueLabel_->setText(QString::fromStdString(platform::foundation::localizedStringValueDotMin1(contrast)));
}

void ImageItem::startRenders() {
    // Captured by value: after dropPendingRenders() this render still refers to the link it
    // started with, which is closed by then.
    std::shared_ptr<RenderLink> link = renderLink_;
    surfkit::ImageFilter::filterOperationQueue().start([link](const ImageFilterPtr& finished) {
        // On the main thread the result is taken directly. Waiting there would hang, since the
        // main thread itself has to run the posted block.
        if (MainQueue::isMain()) {
            if (!link->closed && link->item) link->item->filterDidFinish(finished);
            return;
        }
        // On the heap and shared, because close() can release the worker before the block has run;
        // the block then still writes to it.
        auto ran = std::make_shared<bool>(false);
        MainQueue::async([link, finished, ran] {
            ImageItem* item = nullptr;
            {
                // The lock covers only reading the pointer. filterDidFinish() runs without it, as
                // it may lead to close(), which takes the same mutex and would block for good.
                std::lock_guard lock(link->mutex);
                if (!link->closed) item = link->item;
            }
            if (item) item->filterDidFinish(finished);
            {
                // Set also when the item was gone, so that the worker is released either way.
                std::lock_guard lock(link->mutex);
                *ran = true;
            }
            link->done.notify_all();
        });
        std::unique_lock lock(link->mutex);
        // The condition is tested again after each wake-up, so a spurious one does no harm, and a
        // link closed before the wait began returns at once.
        link->done.wait(lock, [&] { return *ran || link->closed; });
    });
}

void ImageItem::filterDidFinish(const ImageFilterPtr& filter) {
    // The queue serves other filters too, and the item may have been bound to another one since
    // the render started.
    if (!filter || filter != imageFilter()) return;
    // A render whose result a newer edit has cleared already: that edit's own render reports when it is done, and
    // showing now would render the map again here, on the main thread.
    if (filter->filteredImageSize().width <= 0) return;
    updateImage(this);
}

void ImageItem::updateImage(ImageItem* forItem) {
    const auto filter = imageFilter();
    if (forItem != this || !filter) return;
    // Only a finished render is shown: an uncached map would otherwise be rendered here, on the main thread.
    const bool finished = filter->filteredImageSize().width > 0;
    if (finished) {
        // Clearing renderOut_ after showing lets the next drag step start a render of its own.
        showImage(filter->filteredImage(0));
        renderOut_ = false;
    }
    // The delegate is told once per reported change, also when no finished render is at hand. The
    // flag stops a repeated call from writing the same change again.
    if (needsUpdateSetting_) {
        if (delegate_) delegate_->updateItem(this, currentChangeDict_);
        needsUpdateSetting_ = false;
    }
    if (!finished || !renderWanted_) return;
    // A drag moved on while this render was out: its newest value renders next, once the pane has written this one
    // into the material.
    renderWanted_ = false;
    QPointer<ImageItem> alive(this);
    MainQueue::async([alive] {
        // Another edit may have started its own render before this turn came; that one already
        // uses the newest values.
        if (!alive || alive->isRenderInFlight()) return;
        alive->updateFromFilter(true);
        // Set again, because the hand-over just done has cleared it: the delegate must hear of
        // this second render as well. The dictionary is still that of the last drag step.
        alive->needsUpdateSetting_ = true;
        alive->renderOut_ = alive->imageFilter() != nullptr;
        alive->renderClock_.start();
        alive->startRenders();
    });
}

void ImageItem::updateFromFilter(bool refilter) {
    view();
    const auto filter = imageFilter();
    showContrast();
    if (filter)
        for (FilterControlViewController* row : controlView_->controllerItems()) {
            // Rows show copies of the filter's controls. Each row gets the matching control back
            // from the filter, and a row without a match keeps what it has.
            const auto control = row->controlSetting();
            if (!control) continue;
            if (const auto match = filter->controllerMatching(*control)) {
                row->setRepresentedObject(*match);
                // Only rows placed inside another widget have their controls refreshed.
                if (row->view()->parentWidget()) row->updateControls();
            }
        }
    // The curve view has the last word on the curve: points set on the filter alone would be
    // overwritten here.
    if (filter) filter->setCurvePoints(curveView_->curvePoints());
    const int size = renderSize();
    if (filter) {
        // Without a cached result filteredImage() below has to render again instead of returning
        // the old map.
        if (refilter) filter->clearImage();
        // Also without refilter, a map that is not cached is rendered on the queue, never here: the main thread
        // does not wait for renders.
        filter->setRunInBackground(true);
        if (const auto image = filter->filteredImage(size)) showImage(image);
        filter->setRunInBackground(false);
        // With refilter the callers start the queue themselves, after they have set renderOut_ and
        // the clock.
        if (!refilter && filter->hasPendingOperation()) startRenders();
    }
    // Ends what materialWillChange() began. It comes before updateEnabledState(), which keeps the
    // controls off while the flag is set.
    isUpdating_ = false;
    imageWell_->stopProgress();
    updateEnabledState();
    viewDidLayout();
}

int ImageItem::renderSize() const {
    const auto filter = imageFilter();
    // A map that is not in use is rendered at its own fixed size instead of the filter's maximum.
    if (useButton_ && !useButton_->isChecked()) return unusedRenderSize;
    return filter ? filter->imageMaxSize() : 0;
}

void ImageItem::materialWillChange() {
    // Locks the controls and shows progress until the next updateFromFilter() lifts both.
    isUpdating_ = true;
    if (imageWell_) imageWell_->startProgress();
    updateEnabledState();
}

void ImageItem::updateControlsEnabled() {
    // May be called from another thread: the widgets are then touched in a later turn of the main
    // thread, if the item still exists.
    if (platform::foundation::MainQueue::isMain()) return updateEnabledState();
    QPointer<ImageItem> item(this);
    platform::foundation::MainQueue::async([item] {
        if (item) item->updateEnabledState();
    });
}

void ImageItem::updateEnabledState() {
    // All three must hold: a bound filter, no material change under way, and an item that
    // isEditable() allows to be edited.
    const bool enabled = imageFilter() && !isUpdating_ && isEditable();
    for (QWidget* control : std::initializer_list<QWidget*>{useButton_, useAlternateFilterButton_, contrastSlider_,
                                                            curveView_, filterMethodPopUpButton_, popUpButton_})
        if (control) control->setEnabled(enabled);
    controlView_->setControlsEnabled(enabled);
}

void ImageItem::showImage(const platform::imaging::BitmapPtr& image) {
    view();
    QImage shown = mapImage(image);
    imageWell_->setImage(shown);
    // The item has to own this image, because the curve view holds it weakly. The copy shares its
    // pixels with the one in the well.
    shownImage_ = shown.isNull() ? nullptr : std::make_shared<const QImage>(shown);
    curveView_->setImage(shownImage_);
    // Goes with every new image, or the curve view would draw the bins of the previous map.
    curveView_->setNeedsRefresh(true);
    curveView_->update();
    // The preview showing this map takes the new render from the well, also into a running mask edit.
    if (isSelected_ && previewController_) previewController_->reloadImage();
    emit imageShown();
}

QImage ImageItem::shownImage() const {
    return shownImage_ ? *shownImage_ : QImage();
}

bool ImageItem::isEditable() const {
    // While a mask is edited in the preview, or while the configuration is locked, the item takes
    // no edits. Without a delegate there is no lock to ask about.
    if (previewController_ && previewController_->editView()) return false;
    if (delegate_)
        if (const auto configuration = delegate_->configuration(); configuration && configuration->isLocked())
            return false;
    return true;
}

void ImageItem::contrastSliderAction(double value) {
    // Cut to hundredths; the small allowance keeps 1 + 0.1 (1.0999... in binary) at 1.1.
    const double hundredths = std::trunc(value * 100.0 + 1e-6);
    selectForEditing();
    selectSlider(contrastSlider_, nullptr);
    // The filter has to hold the new contrast before reportChange(), because filterSetting() reads
    // it from there and not from the slider.
    if (const auto filter = imageFilter()) filter->setContrast(static_cast<float>(hundredths / 100.0));
    // Set directly before the report, which uses it up: it tells the steps of one drag from a
    // single edit.
    nextDrag_ = contrastSlider_->dragIdentifier();
    reportChange(controlEdited, {}, {}, true);
}

void ImageItem::filterControlValueChanged(const void* row) {
    // Looks the sender up among the item's own rows; for a row of another item the loop ends
    // without effect.
    for (FilterControlViewController* mine :
         controlView_ ? controlView_->controllerItems() : std::vector<FilterControlViewController*>{})
        if (mine == row) {
            selectSlider(mine->slider(), mine);
            if (const auto filter = imageFilter(); filter && mine->controlSetting())
                filter->setControlSetting(mine->controlSetting());
            nextDrag_ = mine->slider() ? mine->slider()->dragIdentifier() : 0;
            reportChange(controlEdited, {}, {}, true);
            return;
        }
}

void ImageItem::imageDropped(const void* object, const std::filesystem::path& url) {
    const auto filter = imageFilter();
    // Only on this item's own well, and only for a map that takes a custom source.
    if (!filter || !filter->useSource() || object != static_cast<const QWidget*>(imageWell_.data())) return;
    auto source = std::make_shared<ImageFilterMask>(surfkit::FilterImageFile(url.string(), true),
                                                    platform::imaging::ColorModel::sRGB);
    // Read before reset() and set again afterwards, so that the mask is still in place with the
    // new source.
    const auto mask = filter->imageFilterMask();
    filter->reset();
    filter->setImageFilterSource(source);
    if (mask) filter->setImageFilterMask(mask);
    const bool background = filter->runInBackground();
    // filteredImage() is called only to put the render in the queue, so its result is not used.
    // The earlier background setting is restored afterwards.
    filter->setRunInBackground(true);
    filter->filteredImage(0);
    filter->setRunInBackground(background);
    // This change does not go through reportChange(), so the flag and dictionary are set by hand.
    // Both have to be in place before startRenders(), as the hand-over reads them.
    needsUpdateSetting_ = true;
    currentChangeDict_ = FilterSet::filterHint(FilterSet::ChangedHint::sourceChanged, filter->identifier());
    startRenders();
}

void ImageItem::canvasChanged(CanvasView* canvas) {
    const auto filter = imageFilter();
    const surfkit::ImageFilterPtr painted = canvas ? canvas->representedObject() : nullptr;
    // A canvas may belong to another map. It is taken only if this filter uses a mask and the
    // painted filter's mask matches.
    if (!filter || !filter->useMask() || !painted) return;
    const auto mask = filter->imageFilterMask();
    const auto paintedMask = painted->imageFilterMask();
    // Absent on both sides counts as the same mask; otherwise the file records decide.
    if (bool(mask) != bool(paintedMask) || (mask && mask->imageMask() != paintedMask->imageMask())) return;
    // Null for a canvas of another kind; there is then neither an image nor a restored mask, and
    // the change is ignored.
    auto* maskCanvas = dynamic_cast<MaskCanvasView*>(canvas);
    // A cancelled edit has put the mask back already: the map renders from it, and the canvas is not written in.
    const bool restored = maskCanvas && maskCanvas->isRestoringBackup();
    const platform::imaging::BitmapPtr image = maskCanvas && !restored ? maskCanvas->canvasImage() : nullptr;
    if (!image && !restored) return;
    filter->clearImage();
    // After painting, the mask takes the canvas image in place of its old one and is marked as
    // edited. After a cancelled edit, or without a mask, only the map is rendered again.
    if (mask && image) {
        mask->clearImage();
        mask->setCGImage(image);
        mask->setEdited(true);
    }
    const bool background = filter->runInBackground();
    filter->setRunInBackground(true);
    filter->filteredImage(0);
    filter->setRunInBackground(background);
    needsUpdateSetting_ = true;
    currentChangeDict_ = FilterSet::filterHint(FilterSet::ChangedHint::maskEdited, filter->identifier());
    startRenders();
}

// --- The curve's edits --------------------------------------------------------------------------------------------

void ImageItem::insertCurvePoint(const surfkit::ControlPoint& point, int at) {
    const auto& points = curveView_->curvePoints();
    // Insertion starts from a curve of exactly 3 points and goes between two of them: index 1 or
    // 2. Anything else is ignored.
    if (points.size() != 3 || (at != 1 && at != 2)) return;
    curveView_->setCurvePoints(Curve::insert(point, points, at));
    curveView_->update();
    // The points are read from the view again, so that the filter gets the curve as the view now
    // holds it.
    if (const auto filter = imageFilter()) filter->setCurvePoints(curveView_->curvePoints());
    reportChange(curveEdited, {}, {}, true);
}

void ImageItem::removeCurvePoint(const surfkit::ControlPoint& point, int at) {
    const auto& points = curveView_->curvePoints();
    // Removal takes curves of 4 or 5 points and index 1 or 3 only; other requests change nothing
    // and report nothing.
    if ((points.size() != 4 && points.size() != 5) || (at != 1 && at != 3)) return;
    curveView_->setCurvePoints(Curve::remove(point, points, at));
    curveView_->update();
    if (const auto filter = imageFilter()) filter->setCurvePoints(curveView_->curvePoints());
    reportChange(curveEdited, {}, {}, true);
}

void ImageItem::curvePointsChanged(const std::vector<surfkit::ControlPoint>& points) {
    // The points are not set on the curve view here, but reportChange() reads the curve from it,
    // so the view must hold them already.
    if (const auto filter = imageFilter()) filter->setCurvePoints(points);
    reportChange(curveEdited, {}, {}, true);
}

void ImageItem::showSetValuePopover(ControlSlider* slider, QWidget* anchor, const std::string& text) {
    QWidget* root = view();
    // An entry still open is closed first. That gives the focus back, so the widget remembered
    // next is the one in the item's window and not the old entry's field.
    closeSetValuePopover();
    valueEntryFocus_ = QApplication::focusWidget();
    auto owner = surfkit::ui::ViewControllerPtr(new SetValueViewController);
    // The popover takes ownership of the controller further down; this plain pointer is valid only
    // while the popover exists.
    valueEntry_ = static_cast<SetValueViewController*>(owner.get());
    valueEntry_->setRepresentedObject(QPointer<ControlSlider>(slider));
    valueEntry_->setDelegate(this);
    valueEntry_->setSettingValue(text);
    valuePopover_ = std::make_unique<surfkit::ui::Popover>();
    valuePopover_->setBehavior(surfkit::ui::Popover::Behavior::applicationDefined);
    valuePopover_->setContentViewController(std::move(owner));
    connect(valueEntry_, &SetValueViewController::dismissed, this, [this] {
        // Closed on the next turn: the dismissal may come from inside the field's own key handling.
        QPointer<ImageItem> alive(this);
        platform::foundation::MainQueue::async([alive] {
            if (alive) alive->closeSetValuePopover();
        });
    });
    // Across the control area, at the height of the value field, on its right.
    QRect anchorRect(QPoint(0, 0), root->size());
    if (controlView_ && controlView_->isAncestorOf(anchor ? anchor : controlView_.data())) {
        const QPoint area = controlView_->mapTo(root, QPoint(0, 0));
        const QPoint field = anchor->mapTo(root, QPoint(0, 0));
        // Takes its width from the control strip and its height from the field: with the strip at
        // x 6 and 200 wide, and a field at y 150 and 20 high, the popover opens from x 206 beside
        // that row.
        anchorRect = QRect(area.x(), field.y(), controlView_->width(), anchor->height());
    } else if (anchor && root->isAncestorOf(anchor)) {
        anchorRect = QRect(anchor->mapTo(root, QPoint(0, 0)), anchor->size());
    }
    valuePopover_->show(anchorRect, root, surfkit::ui::Popover::Edge::maxX);
    valueEntry_->viewDidAppear();
}

void ImageItem::closeSetValuePopover() {
    if (!valuePopover_) return;
    // Kept for the comparison with the active window below; after the popover is gone the pointer
    // is only compared, not used.
    QWidget* window = valuePopover_->window();
    // Cleared before the popover goes, which takes the controller with it.
    valueEntry_ = nullptr;
    valuePopover_->close();
    valuePopover_.reset();
    // The keyboard goes back to the item's window, to the widget that had it before the entry opened, unless
    // another window took it meanwhile.
    QWidget* active = QApplication::activeWindow();
    // isViewLoaded() is asked so that closing an entry does not build a view just to give it the
    // focus.
    if ((!active || active == window || (isViewLoaded() && active == view()->window())) && isViewLoaded()) {
        view()->window()->activateWindow();
        if (valueEntryFocus_) valueEntryFocus_->setFocus(Qt::PopupFocusReason);
    }
    valueEntryFocus_ = nullptr;
}

void ImageItem::setValueViewControllerDidSave(SetValueViewController* controller) {
    if (!controller || !controller->valueTextField()) return;
    const std::string text = controller->valueTextField()->text().toStdString();
    // An empty field leaves the slider as it is instead of being read as a number.
    if (text.empty()) return;
    const float value = platform::foundation::floatValue(text);
    ControlSlider* slider = controller->slider();
    // The value goes to the selected slider, so it is dropped if the selection has moved away from
    // the one this entry was opened for.
    if (!slider || slider != currentSlider()) return;
    setSelectedSliderValue(value);
}

} // namespace lumatex
