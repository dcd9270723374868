// The map item's menu: building it, validating its entries each time it opens, and its commands.
#include <QAction>
#include <QApplication>
#include <QIcon>
#include <QMenu>
#include <algorithm>

#include "Lumatex/Lumatex/FilterViewController/FileLauncher.h"
#include "Lumatex/Lumatex/FilterViewController/ImageItem.h"
#include "Platform/Foundation/DesktopApplications.h"
#include "Platform/Foundation/DesktopLauncher.h"
#include "Platform/Foundation/Logger.h"
#include "Platform/Foundation/MainQueue.h"
#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/Foundation/NumberText.h"
#include "SurfkitCore/PBRConfiguration/Crop.h"
#include "SurfkitCore/PBRConfiguration/Curve.h"
#include "SurfkitCore/PBRDocument/PBRDocument.h"
#include "SurfkitCore/PBRFilter/DisplacementFilter.h"
#include "SurfkitCore/PBRFilter/ImageFilterMask.h"
#include "SurfkitCore/PBRFilter/SettingsManager.h"
#include "SurfkitUI/Controls/Alert.h"
#include "SurfkitUI/Controls/FileRevealer.h"

namespace lumatex {

namespace fs = std::filesystem;
using surfkit::ControlPoint;
using surfkit::Curve;
using surfkit::SettingsManager;

namespace {

// Null stands for the desktop launcher. The pointer is borrowed and nothing here deletes it, so a
// launcher that was set must stay alive until another one, or null, replaces it.
FileLauncher* sharedLauncher = nullptr;

// Uses the error_code overload, so a path that cannot be examined counts as missing instead of
// throwing. An empty path counts as missing too.
bool fileExists(const fs::path& path) {
    std::error_code error;
    return !path.empty() && fs::exists(path, error);
}

// Keeps the selector in the object name and the tag in the data, the two places validateMenuItem
// reads them back from. The triggered signal is left to the caller to connect.
QAction* addEntry(QMenu* menu, const QString& title, const char* selector, int tag) {
    QAction* action = menu->addAction(title);
    action->setObjectName(QString::fromLatin1(selector));
    action->setData(tag);
    return action;
}

// Holds an index into Curve::curveDict(), not the points themselves. customProperty holds a
// setting's name instead, which is looked up afresh at each validation.
const char* presetProperty = "presetCurve";
const char* customProperty = "customSetting";

} // namespace

namespace {

// Without a launcher of its own the program starts the entry's application as the desktop does: its program and
// arguments, never a shell.
class DesktopFileLauncher final : public FileLauncher {
public:
    bool openFile(const std::filesystem::path& file, const std::filesystem::path& desktopFile) override {
        try {
            // A failed launch arrives as an exception. It is logged and turned into false here, so
            // it does not travel out through the Qt slot that asked for the launch.
            platform::foundation::DesktopLauncher::launch(desktopFile, {file});
            return true;
        } catch (const std::exception& error) {
            platform::foundation::logWarning("Map item", std::string("cannot open the file: ") + error.what());
            return false;
        }
    }
};

} // namespace

// Does not answer null: while no launcher is set, the desktop one stands in, built on the first
// call and kept until the program ends.
FileLauncher* FileLauncher::shared() {
    static DesktopFileLauncher desktop;
    return sharedLauncher ? sharedLauncher : &desktop;
}

// Passing null brings the desktop launcher back.
void FileLauncher::setShared(FileLauncher* launcher) {
    sharedLauncher = launcher;
}

QMenu* ImageItem::itemMenu() const {
    return popUpButton_ ? popUpButton_->menu() : nullptr;
}

// Rebuilds the whole menu, because the filter decides which submenus exist and the saved settings
// decide which entries they hold. It has to run again when either changes, since validation only
// adjusts entries that are already there.
void ImageItem::updateItemMenu() {
    QMenu* menu = itemMenu();
    if (!menu) return;
    menu->clear();
    // clear() does not delete the submenus, which remain children of the menu, so without this
    // loop each rebuild would leave another set behind. deleteLater keeps them until control is
    // back in the event loop, which matters when one of their own entries led to the rebuild.
    for (QObject* child : menu->children())
        if (auto* sub = qobject_cast<QMenu*>(child)) sub->deleteLater();
    const auto filter = imageFilter();

    // Makes a slot that reads delegate_ when the entry is triggered, not when the menu is built.
    // The selector is kept as a bare pointer, so it must be a string literal or live as long as
    // the connection.
    const auto command = [this](const char* selector) {
        return [this, selector] {
            if (delegate_) delegate_->performItemCommand(this, selector);
        };
    };
    connect(addEntry(menu, QStringLiteral("Preview"), "previewAction:", -1), &QAction::triggered, this,
            command("previewAction:"));

    auto* settings = new QMenu(QStringLiteral("Filter Setting"), menu);
    const auto& presets = Curve::curveDict();
    for (std::size_t i = 0; i < presets.size(); ++i) {
        QAction* preset = addEntry(settings, QString::fromStdString(presets[i].first), "curveSelectAction:", 0);
        preset->setCheckable(true);
        // The index serves the check mark in validateMenuItem, while the click uses its own copy
        // of the points captured below.
        preset->setProperty(presetProperty, int(i));
        connect(preset, &QAction::triggered, this, [this, points = presets[i].second] { curveSelectAction(points); });
    }
    settings->addSeparator();
    connect(addEntry(settings, QStringLiteral("Edit Settings\u2026"), "editSettingsAction:", editSettingsTag),
            &QAction::triggered, this, command("editSettingsAction:"));
    connect(addEntry(settings, QStringLiteral("Save Settings\u2026"), "saveSettingsAction:", saveSettingsTag),
            &QAction::triggered, this, [this] { saveSettingsAction(); });
    // A click applies the values copied into the entry here, whereas its check mark asks the
    // settings manager again. The menu must therefore be rebuilt after the saved settings change.
    const auto custom = SettingsManager::shared().setting().filters;
    if (!custom.empty()) {
        settings->addSeparator();
        // The map is ordered by name already.
        for (const auto& [name, values] : custom) {
            QAction* entry = addEntry(settings, QString::fromStdString(name), "customFilterValuesSelectAction:", 0);
            entry->setCheckable(true);
            entry->setProperty(customProperty, QString::fromStdString(name));
            connect(entry, &QAction::triggered, this,
                    [this, values = values] { customFilterValuesSelectAction(values); });
        }
    }
    QAction* settingsEntry = menu->addMenu(settings);
    settingsEntry->setData(0);

    if (filter && filter->useSource()) {
        auto* source = new QMenu(QStringLiteral("Custom Source"), menu);
        for (const auto& [title, selector] :
             {std::pair{"Use Custom Source", "useSourceAction:"}, std::pair{"Use Crop", "useSourceCropAction:"}}) {
            QAction* entry = addEntry(source, QString::fromUtf8(title), selector, 0);
            entry->setCheckable(true);
            connect(entry, &QAction::triggered, this, command(selector));
        }
        // Left unconnected on purpose: validateMenuItem hangs a submenu of applications on this
        // entry, and the entries in there do the opening. The mask's counterpart below works the
        // same way.
        addEntry(source, QStringLiteral("Open Source with"), "openSourceWith:", 0);
        connect(addEntry(source, QStringLiteral("Show Source in File Manager"), "showSourceInFinderAction:", 0),
                &QAction::triggered, this, command("showSourceInFinderAction:"));
        // Removal stays with the item instead of going to the delegate as the neighbouring
        // commands do, because the question and the deletion of the file are handled here.
        connect(addEntry(source, QStringLiteral("Remove Source\u2026"), "removeSourceAction:", 0), &QAction::triggered,
                this, [this] { removeSourceAction(); });
        menu->addMenu(source)->setData(0);
    }
    if (filter && filter->useMask()) {
        auto* mask = new QMenu(QStringLiteral("Mask"), menu);
        QAction* use = addEntry(mask, QStringLiteral("Use Mask"), "useMaskAction:", 0);
        use->setCheckable(true);
        connect(use, &QAction::triggered, this, command("useMaskAction:"));
        connect(addEntry(mask, QStringLiteral("Copy Depth Map to Mask"), "copyDepthMapAction:", 0), &QAction::triggered,
                this, command("copyDepthMapAction:"));
        connect(addEntry(mask, QStringLiteral("Edit Mask\u2026"), "editMaskAction:", 0), &QAction::triggered, this,
                command("editMaskAction:"));
        addEntry(mask, QStringLiteral("Open Mask with"), "openMaskWith:", 0);
        connect(addEntry(mask, QStringLiteral("Show Mask in File Manager"), "showMaskInFinderAction:", 0),
                &QAction::triggered, this, command("showMaskInFinderAction:"));
        connect(addEntry(mask, QStringLiteral("Remove Mask\u2026"), "removeMaskAction:", 0), &QAction::triggered, this,
                [this] { removeMaskAction(); });
        menu->addMenu(mask)->setData(0);
    }
    connect(addEntry(menu, QStringLiteral("Save Map\u2026"), "saveMapAction:", saveMapTag), &QAction::triggered, this,
            [this] { saveMapAction(); });
    connect(addEntry(menu, QStringLiteral("Reset"), "resetAction:", -1), &QAction::triggered, this,
            [this] { resetAction(); });
    // Runs last, when all submenus exist. Replaced submenus still waiting for deletion are
    // children too and get connected as well; those connections end with them.
    for (QObject* child : menu->children())
        if (auto* sub = qobject_cast<QMenu*>(child))
            connect(sub, &QMenu::aboutToShow, this, [this, sub] { validateMenu(sub); });
}

// Covers only the entries directly in the given menu. A submenu is validated when it is about to
// show itself.
void ImageItem::validateMenu(QMenu* menu) {
    if (!menu) return;
    for (QAction* action : menu->actions())
        if (!action->isSeparator()) action->setEnabled(validateMenuItem(action));
}

bool ImageItem::curveMatchesPreset() const {
    const auto& points = curveView_->curvePoints();
    for (const auto& [name, preset] : Curve::curveDict())
        if (preset == points) return true;
    return false;
}

// Compares curves only and ignores contrast and controls. If several settings share the curve, the
// first in name order wins.
std::optional<std::string> ImageItem::customSettingMatchingCurve() const {
    const auto& points = curveView_->curvePoints();
    for (const auto& [name, values] : SettingsManager::shared().setting().filters)
        if (Curve::curvePoints(values.curve) == points) return name;
    return std::nullopt;
}

// The result is the entry's enabled state, but the call also changes things: check marks, titles,
// the application submenu and selectedCustomSettingName_. The check mark is cleared first, so a
// branch only has to set it where it applies.
bool ImageItem::validateMenuItem(QAction* item) {
    const auto filter = imageFilter();
    const std::string selector = item->objectName().toStdString();
    const int tag = item->data().toInt();
    const auto& points = curveView_->curvePoints();
    if (item->isCheckable()) item->setChecked(false);
    if (const QVariant preset = item->property(presetProperty); preset.isValid()) {
        const auto& presets = Curve::curveDict();
        const int index = preset.toInt();
        // The range check guards the lookup, as the index was stored when the menu was built.
        if (index >= 0 && std::size_t(index) < presets.size() && presets[std::size_t(index)].second == points)
            item->setChecked(true);
    } else if (const QVariant custom = item->property(customProperty); custom.isValid()) {
        const auto values = SettingsManager::shared().filterValues(custom.toString().toStdString());
        // A setting without controls is ticked on its curve alone, even if the contrast differs.
        // With controls, all filter values must be equal as well. A name no longer stored leaves
        // the entry unticked.
        item->setChecked(values && Curve::curvePoints(values->curve) == points &&
                         (!values->controls || filterSetting().filterValues == *values));
    }
    const surfkit::FilterSetting composed = filterSetting();
    const auto source = filter ? filter->imageFilterSource() : nullptr;
    const auto mask = filter ? filter->imageFilterMask() : nullptr;
    if (tag == saveSettingsTag) {
        // The title is put back first, because an earlier opening may have left "Reset to
        // Defaults" on the same action.
        item->setText(QStringLiteral("Save Settings\u2026"));
        // Anything that differs from the default can be saved. If it equals the default, a stored
        // default for this filter turns the entry into a reset; without one, it is enabled only if
        // the curve matches neither a preset nor a saved setting.
        if (!(composed == defaultFilterSetting())) return true;
        if (filter && SettingsManager::shared().defaultFilterSetting(filter->identifier())) {
            item->setText(QStringLiteral("Reset to Defaults"));
            return true;
        }
        if (curveMatchesPreset()) return false;
        return !customSettingMatchingCurve();
    }
    if (tag == editSettingsTag) {
        // Records the matching name as a side effect, so the member is only as current as the last
        // validation of this entry, and is emptied when no saved setting has the curve.
        selectedCustomSettingName_ = customSettingMatchingCurve();
        return selectedCustomSettingName_.has_value();
    }
    if (selector == "useSourceAction:") {
        if (!composed.filterValues.imageSource) return false;
        item->setChecked(composed.filterValues.imageSource->use);
        return true;
    }
    if (selector == "useSourceCropAction:") {
        const auto& record = composed.filterValues.imageSource;
        const auto crop = filter ? filter->crop() : std::nullopt;
        // The crop can be switched only while the custom source is in use and the crop points
        // differ from the default crop. The check mark then follows whether the record has a mode.
        if (!record || !record->use || !crop || crop->cropPoints == surfkit::Crop::defaultCrop()) return false;
        item->setChecked(record->mode.has_value());
        return true;
    }
    if (selector == "removeSourceAction:") {
        if (!source) return false;
        // The dots announce a question: removeSourceAction asks only if the file exists and
        // otherwise removes at once. The mask entry follows the same rule.
        item->setText(fileExists(source->url()) ? QStringLiteral("Remove Source...") : QStringLiteral("Remove Source"));
        return true;
    }
    if (selector == "showSourceInFinderAction:") return source && fileExists(source->url());
    if (selector == "useMaskAction:") {
        if (!composed.filterValues.imageMask) return false;
        item->setChecked(composed.filterValues.imageMask->use);
        return true;
    }
    if (selector == "copyDepthMapAction:") {
        // The cast gives null for a missing filter as well as for one of another kind, so both
        // disable the entry.
        const auto* displacement = dynamic_cast<const surfkit::DisplacementFilter*>(filter.get());
        return displacement && displacement->depthImage();
    }
    if (selector == "editMaskAction:") return composed.filterValues.imageMask && composed.filterValues.imageMask->use;
    if (selector == "openMaskWith:" || selector == "openSourceWith:") {
        const auto file = selector == "openMaskWith:" ? mask : source;
        // The submenu is filled anew at each validation, and the entry is enabled only if that
        // produced one.
        fillOpenWithMenu(item, file);
        return item->menu() != nullptr;
    }
    if (selector == "removeMaskAction:") {
        if (!mask) return false;
        item->setText(fileExists(mask->url()) ? QStringLiteral("Remove Mask...") : QStringLiteral("Remove Mask"));
        return true;
    }
    if (selector == "showMaskInFinderAction:") return mask && fileExists(mask->url());
    return true;
}

void ImageItem::fillOpenWithMenu(QAction* entry, const surfkit::ImageFilterMaskPtr& file) {
    // Detached before the early returns below, so an entry whose file has vanished does not keep a
    // list of applications from an earlier opening.
    if (QMenu* old = entry->menu()) {
        entry->setMenu(nullptr);
        old->deleteLater();
    }
    if (!file || !fileExists(file->url())) return;
    const auto model = platform::foundation::DesktopApplications().openWithMenu(file->url(), true);
    if (!model || model->items.empty()) return;
    // Parented to the item's menu, so that the next updateItemMenu removes it along with the other
    // submenus.
    auto* submenu = new QMenu(itemMenu());
    for (const auto& application : model->items) {
        if (application.isSeparator) {
            submenu->addSeparator();
            continue;
        }
        QAction* open = submenu->addAction(QString::fromStdString(application.title));
        if (application.iconName) open->setIcon(QIcon::fromTheme(QString::fromStdString(*application.iconName)));
        // Mask and source share one type, so the selector is chosen by identity: a file that is
        // the filter's current mask gets the mask selector, any other the source selector.
        open->setObjectName(file == (imageFilter() ? imageFilter()->imageFilterMask() : nullptr)
                                ? QStringLiteral("openMaskWithTarget:")
                                : QStringLiteral("openSourceWithTarget:"));
        // The entry holds on to the file it was made for, so a click opens that one even if the
        // filter has been given another since.
        connect(open, &QAction::triggered, this,
                [this, file, desktop = application.representedObject] { openWith(file, desktop); });
    }
    entry->setMenu(submenu);
}

// The launcher's answer is dropped; the desktop launcher has already logged a failure by then.
void ImageItem::openWith(const surfkit::ImageFilterMaskPtr& file, const fs::path& desktopFile) {
    if (!file || desktopFile.empty()) return;
    if (FileLauncher* launcher = FileLauncher::shared()) launcher->openFile(file->url(), desktopFile);
}

// --- Commands ------------------------------------------------------------------------------------------------------

void ImageItem::curveSelectAction(const std::vector<ControlPoint>& points) {
    // The view has to take the points too, because the menu's check marks compare against the
    // view's curve and not the filter's.
    curveView_->setCurvePoints(points);
    curveView_->update();
    if (const auto filter = imageFilter()) filter->setCurvePoints(points);
    reportChange(filterChanged, {}, {}, false);
}

void ImageItem::customFilterValuesSelectAction(const surfkit::FilterValues& values) {
    const auto filter = imageFilter();
    // Contrast is stored as text. Only a number above zero is applied, so "0", "-1" or unreadable
    // text leaves the filter's contrast as it was.
    const auto contrast = platform::foundation::parseFloat(values.contrastValue);
    if (contrast && *contrast > 0 && filter) filter->setContrast(*contrast);
    // An empty set of controls is treated like an absent one and does not overwrite the filter's
    // own.
    if (values.controls && !values.controls->empty() && filter) filter->setControls(*values.controls);
    curveView_->setCurvePoints(Curve::curvePoints(values.curve));
    curveView_->update();
    reportChange(filterChanged, {}, {}, true);
}

void ImageItem::resetAction() {
    // Hands the complete default setting to reportChange and touches neither the view nor the
    // filter directly.
    reportChange(filterChanged, {}, defaultFilterSetting(), true);
}

void ImageItem::saveMapAction() {
    // Writes nothing itself: observers of the notification do the saving and recognise the map by
    // the sender.
    platform::foundation::NotificationCenter::defaultCenter().post(saveMapNotification, this);
}

void ImageItem::saveSettingsAction() {
    // The collection removes an equal default or opens the settings popover.
    if (delegate_ && delegate_->performItemCommand(this, "saveSettingsAction:")) return;
    // Reached without a delegate or when it did not run the command. This path can only remove a
    // stored default, under the same conditions that make validateMenuItem title the entry "Reset
    // to Defaults"; it does not save anything.
    const auto filter = imageFilter();
    if (filter && SettingsManager::shared().defaultFilterSetting(filter->identifier()) &&
        filterSetting() == defaultFilterSetting())
        SettingsManager::shared().removeDefaultFilterSetting(filter->identifier());
}

std::function<void(const QString&, const QString&, const QStringList&, std::function<void(int)>)>&
ImageItem::alertPresenter() {
    // One presenter serves all items. It is returned by reference, so assigning to the result
    // replaces how questions are asked everywhere. A replacement must report its answer in the
    // alert's numbering, starting at firstButtonReturn.
    static std::function<void(const QString&, const QString&, const QStringList&, std::function<void(int)>)> presenter =
        [](const QString& message, const QString& detail, const QStringList& buttons,
           std::function<void(int)> completion) {
            surfkit::ui::Alert alert;
            alert.messageText = message;
            alert.informativeText = detail;
            alert.buttons = buttons;
            alert.beginSheet(QApplication::activeWindow(), std::move(completion));
        };
    return presenter;
}

void ImageItem::removeSourceAction() {
    const auto filter = imageFilter();
    const auto source = filter ? filter->imageFilterSource() : nullptr;
    if (!source) return;
    // With no file on disk there is nothing to ask about, so this goes on as if the first button,
    // "Remove", had been pressed.
    if (!fileExists(source->url())) return removeSourceAlertDidEnd(surfkit::ui::Alert::firstButtonReturn, source);
    // The item may be gone by the time the answer comes; the guarded pointer then turns the answer
    // into nothing. The source is captured too, so the answer concerns the file that was asked
    // about.
    QPointer<ImageItem> alive(this);
    // The order of the buttons is fixed by removeSourceAlertDidEnd: "Remove" is firstButtonReturn,
    // showing the file is one more, and whatever else comes back counts as cancel.
    alertPresenter()(
        QStringLiteral("Remove Custom Source"),
        QStringLiteral("Do you really want to remove this custom source file?\n%1")
            .arg(QString::fromStdString(source->url().string())),
        {QStringLiteral("Remove"), QStringLiteral("Show Custom Source in File Manager"), QStringLiteral("Cancel")},
        [alive, source](int response) {
            if (alive) alive->removeSourceAlertDidEnd(response, source);
        });
}

void ImageItem::removeMaskAction() {
    const auto filter = imageFilter();
    const auto mask = filter ? filter->imageFilterMask() : nullptr;
    if (!mask) return;
    // Same shortcut as for the source: a missing file is removed from the filter without a
    // question.
    if (!fileExists(mask->url())) return removeMaskAlertDidEnd(surfkit::ui::Alert::firstButtonReturn, mask);
    QPointer<ImageItem> alive(this);
    alertPresenter()(QStringLiteral("Remove Mask"),
                     QStringLiteral("Do you really want to remove this mask file?\n%1")
                         .arg(QString::fromStdString(mask->url().string())),
                     {QStringLiteral("Remove"), QStringLiteral("Show Mask in File Manager"), QStringLiteral("Cancel")},
                     [alive, mask](int response) {
                         if (alive) alive->removeMaskAlertDidEnd(response, mask);
                     });
}

namespace {

// The document of the item, when it is one that names its files on disk itself (the flat form).
bool isFlatDocument(const ImageItemDelegate* delegate) {
    // A missing delegate, or a document of another class, counts as not flat, so in doubt the file
    // on disk is kept.
    const auto document = delegate ? std::dynamic_pointer_cast<surfkit::PBRDocument>(delegate->document()) : nullptr;
    return document && document->fileType() == surfkit::PBRDocument::PBRDocumentType;
}

bool isRegularFile(const fs::path& path) {
    std::error_code error;
    // symlink_status looks at the link and not its target, so a symbolic link is not a regular
    // file here. Neither is a folder or a missing path.
    return fs::is_regular_file(fs::symlink_status(path, error));
}

} // namespace

// Deletes exactly the path given and answers whether a file was removed. Links and folders are
// refused.
bool ImageItem::deleteSourceFile(const fs::path& shownPath) {
    if (!isRegularFile(shownPath)) return false;
    std::error_code error;
    return fs::remove(shownPath, error);
}

// Deletes a mask only if it lies below the mask folder, at whatever depth. It refuses when that
// folder is unset or either path cannot be resolved.
bool ImageItem::deleteMaskFile(const fs::path& file) {
    const fs::path masks = surfkit::ImageFilterMask::maskPath();
    if (masks.empty() || !isRegularFile(file)) return false;
    std::error_code error;
    // Both paths are resolved before the comparison, so links or ".." among the parent folders
    // cannot make an outside file look like an inside one.
    const fs::path real = fs::canonical(file, error);
    if (error) return false;
    const fs::path folder = fs::canonical(masks, error);
    if (error) return false;
    // Inside the folder itself, not in a folder that only starts like it.
    const auto [end, rest] = std::mismatch(folder.begin(), folder.end(), real.begin(), real.end());
    // Compares whole path components. For the folder /a/masks, /a/masks/x.png uses up the folder's
    // components and leaves x.png, so it passes; /a/masks2/x.png stops at masks2 and is refused.
    // The folder itself leaves nothing over and is refused too.
    if (end != folder.end() || rest == real.end()) return false;
    return fs::remove(real, error);
}

// Takes the alert's answer, or the direct call from removeSourceAction when the file is missing.
// Showing the file and cancelling both leave the document unchanged.
void ImageItem::removeSourceAlertDidEnd(int response, const surfkit::ImageFilterMaskPtr& source) {
    const auto filter = imageFilter();
    if (!source) return;
    if (response == surfkit::ui::Alert::firstButtonReturn + 1) {
        surfkit::ui::FileRevealer::reveal(QString::fromStdString(source->url().string()));
        return;
    }
    if (response != surfkit::ui::Alert::firstButtonReturn) return;
    // Only a flat document's file, at the path the alert showed; a package document only lets go of it.
    if (isFlatDocument(delegate_)) deleteSourceFile(source->url());
    // Cleared only if the filter still has the source that was asked about; one chosen while the
    // alert was open stays. Whether the file could be deleted makes no difference here.
    if (filter && filter->imageFilterSource() == source) filter->setImageFilterSource(nullptr);
    reportChange(sourceChanged, {}, {}, true);
}

void ImageItem::removeMaskAlertDidEnd(int response, const surfkit::ImageFilterMaskPtr& mask) {
    const auto filter = imageFilter();
    if (!mask) return;
    if (response == surfkit::ui::Alert::firstButtonReturn + 1) {
        surfkit::ui::FileRevealer::reveal(QString::fromStdString(mask->url().string()));
        return;
    }
    if (response != surfkit::ui::Alert::firstButtonReturn) return;
    // Unlike a source, a mask outside the mask folder stays on disk, though the filter lets go of
    // it all the same.
    if (isFlatDocument(delegate_)) deleteMaskFile(mask->url());
    if (filter && filter->imageFilterMask() == mask) filter->setImageFilterMask(nullptr);
    reportChange(maskEdited, std::string("Edit.off"), {}, true);
    QPointer<ImageItem> alive(this);
    // Queued, so the save request comes after this call has returned and the change has been
    // reported. The item may be destroyed in between, hence the guarded pointer.
    platform::foundation::MainQueue::async([alive] {
        if (alive) alive->saveDocumentRequested();
    });
}

} // namespace lumatex
