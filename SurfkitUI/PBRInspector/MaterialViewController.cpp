/*
 * Builds the material inspector as a vertical stack: the node materials, default and lighting
 * panes on top, one row per property of the lighting model, and the settings pane last. The
 * represented object is the list of materials, and without one the stack gives way to a "No
 * Selection" label. A selection made in the node materials pane is passed on to the other panes
 * and rows, which then refresh. The lighting pop-up decides which rows exist, so the lighting pane
 * has to refresh before the rows are updated. The controller also gathers the image files on
 * offer, from the configuration and from folders, and caches the folder lists until the document
 * moves to another folder.
 */
#include "SurfkitUI/PBRInspector/MaterialViewController.h"

#include <QComboBox>
#include <QLabel>
#include <QLayout>
#include <algorithm>
#include <system_error>

#include "Platform/Foundation/Localized.h"
#include "Platform/Foundation/MainQueue.h"
#include "Platform/Foundation/Text.h"
#include "Platform/Foundation/UndoManager.h"
#include "SurfkitCore/PBRConfiguration/FilterName.h"
#include "SurfkitCore/PBRConfiguration/MaterialBridge.h"
#include "SurfkitCore/PBRDocument/PBRDocument.h"
#include "SurfkitUI/Controls/Storyboard.h"
#include "SurfkitUI/PBRInspector/DefaultController.h"
#include "SurfkitUI/PBRInspector/MaterialPropertyViewController.h"
#include "SurfkitUI/PBRInspector/MenuItemViewController.h"
#include "SurfkitUI/PBRInspector/NodeMaterialsViewController.h"
#include "SurfkitUI/PBRInspector/PropertiesViewController.h"
#include "SurfkitUI/PBRInspector/SettingsController.h"

namespace surfkit::ui {

using platform::foundation::MainQueue;
using platform::foundation::Notification;
using platform::foundation::NotificationCenter;

namespace {

// Asks for the scene first because registration runs again with each inspector whose view loads; a
// scene already registered under the name is kept.
template <class Pane> void registerPane() {
    const QString storyboard = QString::fromLatin1(inspectorStoryboard);
    const QString scene = QString::fromLatin1(Pane::storyboardScene);
    if (!Storyboard::hasScene(storyboard, scene))
        Storyboard::registerScene(storyboard, scene, [] { return std::make_unique<Pane>(); });
}

// The caller receives a raw pointer that it has to hand to an owner, here by inserting the pane.
// The result is never null, since qFatal() ends the program when the scene is missing or of
// another type.
template <class Pane> Pane* instantiatePane(const char* identifier) {
    std::unique_ptr<Pane> pane =
        Storyboard::instantiate<Pane>(QString::fromLatin1(inspectorStoryboard), QString::fromLatin1(identifier));
    if (!pane) qFatal("the storyboard Inspector has no scene %s", identifier);
    return pane.release();
}

// Looks at the last extension only and ignores case: "Wood.JPG" becomes ".jpg" and passes,
// "wood.png.txt" gives ".txt" and does not. The characters go through unsigned char because
// std::tolower is undefined for negative values.
bool isOfferedImage(const std::filesystem::path& url) {
    std::string extension = url.extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension == ".jpg" || extension == ".jpeg" || extension == ".png";
}

// Compares the paths as written and does not touch the disk, so two spellings of the same file
// count as two files. Null entries are skipped.
bool listsURL(const MaterialViewController::ImageFiles& files, const std::filesystem::path& url) {
    return std::any_of(files.begin(), files.end(), [&](const auto& file) { return file && file->url() == url; });
}

// A null material and a material without a name both give none, and therefore compare equal in
// update().
std::optional<std::string> nameOf(const platform::scene::MaterialPtr& material) {
    return material ? material->name() : std::nullopt;
}

} // namespace

// Has to run before a pane is instantiated, because instantiatePane() ends the program for an
// unregistered scene.
void registerMaterialInspectorScenes() {
    registerInspectorScenes();
    registerPane<NodeMaterialsViewController>();
    registerPane<DefaultController>();
    registerPane<PropertiesViewController>();
    registerPane<SettingsController>();
    registerPane<MaterialPropertyViewController>();
}

MaterialViewController::MaterialViewController(QObject* parent) : ScrollingStackViewController(parent) {}

void MaterialViewController::registerScene() {
    Storyboard::registerScene(QString::fromLatin1(storyboardName), QString::fromLatin1(storyboardScene),
                              [] { return std::make_unique<MaterialViewController>(); });
}

MaterialViewController::~MaterialViewController() {
    // Covers a controller destroyed without prepareForDestruction(); after an earlier teardown the
    // call returns at once.
    teardown();
}

QWidget* MaterialViewController::loadView() {
    QWidget* root = ScrollingStackViewController::loadView();
    root->setObjectName(QLatin1String(storyboardScene));
    naLabel_ = new QLabel(QObject::tr("No Selection"), root);
    naLabel_->setObjectName(QStringLiteral("naLabel"));
    naLabel_->setAlignment(Qt::AlignCenter);
    naLabel_->setEnabled(false);
    // The label sits in the same layout as the stack, and refresh() shows one and hides the other.
    root->layout()->addWidget(naLabel_);
    root->setMinimumWidth(280);
    return root;
}

void MaterialViewController::insertStackPane(PropertyViewController* pane, int index) {
    insertPane(pane, index);
}

void MaterialViewController::viewDidLoad() {
    ScrollingStackViewController::viewDidLoad();
    registerMaterialInspectorScenes();
    // Appends at the current end of the stack, so the order of the calls below is the order on
    // screen. updatePropertyRows() relies on exactly three panes standing above the rows.
    const auto add = [this](MaterialChildController* pane) {
        pane->setDelegate(this);
        insertStackPane(pane, static_cast<int>(arrangedSubviews().size()));
    };
    nodeMaterialsController_ =
        instantiatePane<NodeMaterialsViewController>(NodeMaterialsViewController::storyboardScene);
    add(nodeMaterialsController_);
    defaultController_ = instantiatePane<DefaultController>(DefaultController::storyboardScene);
    add(defaultController_);
    propertiesViewController_ = instantiatePane<PropertiesViewController>(PropertiesViewController::storyboardScene);
    add(propertiesViewController_);
    settingsController_ = instantiatePane<SettingsController>(SettingsController::storyboardScene);
    add(settingsController_);

    // The observers are registered without a sender, so each handler compares the notification's
    // object with its own document or node pane. The callbacks hold a bare this, which is why
    // teardown() drops the tokens before the controller goes.
    NotificationCenter& center = NotificationCenter::defaultCenter();
    observers_.push_back(center.addObserver(NodeMaterialsSelection::selectionChangedNotification, nullptr,
                                            [this](const Notification& n) { materialSelectionDidChanged(n); }));
    observers_.push_back(center.addObserver(FileURLDidSetNotification, nullptr,
                                            [this](const Notification& n) { fileURLDidChanged(n); }));
    observers_.push_back(center.addObserver(PBRDocument::MaterialNameChangedNotification, nullptr,
                                            [this](const Notification& n) { materialNameChanged(n); }));
    // Materials given before the view was made show now.
    refresh();
}

QLabel* MaterialViewController::naLabel() {
    // Asking for the view makes loadView() run if it has not yet, and that is where the label is
    // created.
    view();
    return naLabel_;
}

// None means that the represented object is no material list. An empty list is still a list, and
// refresh() shows the stack for it.
std::optional<MaterialViewController::MaterialList> MaterialViewController::materials() const {
    if (const MaterialList* list = representedObject().value<MaterialList>()) return *list;
    return std::nullopt;
}

std::shared_ptr<PBRDocument> MaterialViewController::document() const {
    return std::dynamic_pointer_cast<PBRDocument>(windowDocument());
}

// Collected afresh from the child controllers, so there is no second list to keep in step. The
// result is a copy, which lets callers remove panes while they walk through it.
std::vector<MaterialPropertyViewController*> MaterialViewController::propertyRows() const {
    std::vector<MaterialPropertyViewController*> rows;
    for (ViewController* child : childViewControllers())
        if (auto* row = qobject_cast<MaterialPropertyViewController*>(child)) rows.push_back(row);
    return rows;
}

// --- The panes ---------------------------------------------------------------------------------------------------

void MaterialViewController::setRepresentedObject(RepresentedObject object) {
    // Read before the base class replaces the object, as the comparison below needs the old list.
    const std::optional<MaterialList> previous = materials();
    ScrollingStackViewController::setRepresentedObject(std::move(object));
    // After teardown the object is still stored, but panes and rows are left alone.
    if (tornDown_) return;
    // The same materials again (a map of the node changed): the table keeps the rows the user selected highlighted,
    // so the panes go on working on them. Other materials start from no selection, in the table too, so that the
    // panes' fallback to the first material is what the table shows.
    std::optional<MaterialList> kept;
    if (nodeMaterialsController_) {
        if (previous && previous == materials())
            kept = nodeMaterialsController_->selectedMaterials();
        else
            nodeMaterialsController_->clearSelection();
    }
    for (MaterialChildController* pane : {static_cast<MaterialChildController*>(propertiesViewController_.data()),
                                          static_cast<MaterialChildController*>(nodeMaterialsController_.data()),
                                          static_cast<MaterialChildController*>(defaultController_.data()),
                                          static_cast<MaterialChildController*>(settingsController_.data())})
        if (pane) pane->setSelectedMaterials(kept);
    // Rows and panes get their selection before refresh(), so they redraw for the new selection
    // and not for the old one.
    for (MaterialPropertyViewController* row : propertyRows())
        row->setSelectedMaterials(kept);
    refresh();
}

void MaterialViewController::refresh() {
    // Before the view exists there is nothing to update; viewDidLoad() calls this again at its
    // end.
    if (!isViewLoaded()) return;
    if (!materials()) {
        stackView()->hide();
        naLabel_->show();
        return;
    }
    if (stackView()->isHidden()) {
        stackView()->show();
        naLabel_->hide();
    }
    if (nodeMaterialsController_) nodeMaterialsController_->refresh();
    if (defaultController_) defaultController_->refresh();
    // Must come before updatePropertyRows(), which reads the lighting model from the text of this
    // pane's pop-up.
    if (propertiesViewController_) propertiesViewController_->refresh();
    updatePropertyRows();
    if (settingsController_) settingsController_->refresh();
}

// With an unchanged lighting model the rows are only relabelled and reloaded. Otherwise they are
// matched to the new property list by position: existing rows take over new properties, surplus
// ones are removed and missing ones created. Going from 5 rows to 7 properties reuses 5 and adds
// 2; going from 5 to 3 removes the last 2.
void MaterialViewController::updatePropertyRows() {
    std::optional<MaterialLightingMode> mode;
    // A pop-up text that names no known model counts as constant. The mode stays empty only when
    // the lighting pane is gone.
    if (propertiesViewController_)
        mode = fromRawValue<MaterialLightingMode>(
                   propertiesViewController_->lightingPopUpButton()->currentText().toStdString())
                   .value_or(MaterialLightingMode::constant);
    const auto scheduleReload = [](MaterialPropertyViewController* row) {
        // The reload runs later on the main queue, and the row may have been removed by then,
        // hence the guarded pointer.
        MainQueue::async([row = QPointer<MaterialPropertyViewController>(row)] {
            if (row) row->reloadControls();
        });
    };
    const auto relabel = [](MaterialPropertyViewController* row) {
        if (const std::optional<MaterialProperty> property = row->materialProperty())
            row->label()->setText(QString::fromStdString(property->label));
    };
    // currentLightingMode_ starts out empty, so the first call with a lighting pane goes past this
    // branch and builds the rows.
    if (!propertiesViewController_ || (currentLightingMode_ && currentLightingMode_ == mode)) {
        for (MaterialPropertyViewController* row : propertyRows()) {
            relabel(row);
            scheduleReload(row);
        }
        return;
    }
    const std::vector<MaterialProperty> list = propertiesViewController_->rows();
    currentLightingMode_ = mode;
    std::size_t reused = 0;
    for (MaterialPropertyViewController* row : propertyRows()) {
        if (reused < list.size()) {
            row->setRepresentedObject(list[reused]);
            relabel(row);
            scheduleReload(row);
            ++reused;
            continue;
        }
        // The surplus row leaves the stack and goes.
        removePane(row);
    }
    for (std::size_t index = reused; index < list.size(); ++index) {
        auto* row = instantiatePane<MaterialPropertyViewController>(MaterialPropertyViewController::storyboardScene);
        row->setRepresentedObject(list[index]);
        // The 3 stands for the node materials, default and lighting panes above the rows. With 5
        // rows reused, the next one goes in at 3 + 5 = 8, ahead of the settings pane, which is
        // pushed down and stays last.
        insertStackPane(row, 3 + static_cast<int>(index));
        row->refresh();
    }
}

// Picks the smallest refresh that covers a change to the given materials. If they are not the
// selected ones, everything is set again; if the hint names a filter with a configuration key,
// only the rows of that key refresh; in the remaining cases the whole inspector does.
void MaterialViewController::update(const std::optional<MaterialList>& given,
                                    const std::optional<FilterSet::HintDictionary>& hint) {
    const std::optional<MaterialList> selected =
        nodeMaterialsController_ ? nodeMaterialsController_->selectedMaterials() : std::nullopt;
    bool concernsSelection = selected && given && selected->size() == given->size();
    if (concernsSelection)
        for (const platform::scene::MaterialPtr& material : *given) {
            // Materials are matched by name and not by identity, so another object of the same
            // name counts as the selected one.
            const std::optional<std::string> name = nameOf(material);
            if (std::none_of(selected->begin(), selected->end(),
                             [&](const platform::scene::MaterialPtr& each) { return nameOf(each) == name; })) {
                concernsSelection = false;
                break;
            }
        }
    if (!concernsSelection) {
        const std::optional<MaterialList> shown = materials();
        // Setting the same list again is deliberate: setRepresentedObject() recognises it, keeps
        // the table's selection, hands it to the panes and rows and refreshes them.
        setRepresentedObject(shown ? RepresentedObject(*shown) : RepresentedObject());
        return;
    }
    if (!hint) {
        refresh();
        return;
    }
    // The key is found only if the hint has a filter entry, the entry holds a std::string and that
    // string is a known filter name. The pointer form of any_cast gives null for another type
    // instead of throwing, so a failed step simply leads to the full refresh.
    std::optional<MaterialKeys> key;
    if (auto entry = hint->find(FilterSet::FilterKey); entry != hint->end())
        if (const std::string* filter = std::any_cast<std::string>(&entry->second))
            if (const std::optional<FilterName> map = fromRawValue<FilterName>(*filter))
                key = filterNames::materialConfigKey(*map);
    if (!key) {
        refresh();
        return;
    }
    bool matched = false;
    for (MaterialPropertyViewController* row : propertyRows()) {
        const std::optional<MaterialProperty> property = row->materialProperty();
        if (!property || property->key != rawValue(*key)) continue;
        row->refresh();
        matched = true;
    }
    // The current lighting model may have no row for this key, in which case the whole inspector
    // refreshes.
    if (!matched) refresh();
}

// --- Lighting ----------------------------------------------------------------------------------------------------

void MaterialViewController::lightingAction(const QString& title) {
    applyLightingMode(title);
}

// Stores the lighting model for the single selected material and registers the way back. Nothing
// happens with no selection, with several materials, or when the material's live lighting model is
// not a known one.
void MaterialViewController::applyLightingMode(const QString& named) {
    if (!propertiesViewController_) return;
    const std::optional<MaterialList> selected = propertiesViewController_->selectedMaterials();
    if (!selected || selected->size() != 1 || !selected->front()) return;
    const platform::scene::MaterialPtr material = selected->front();
    const std::optional<MaterialLightingMode> mode = liveMaterial::materialLightingMode(*material);
    if (!mode) return;
    // Taken from the live material before the new name is stored, since the undo action needs the
    // old one.
    const QString oldName = QString::fromStdString(rawValue(*mode));
    // Choosing the current model again leaves no undo action behind.
    if (named == oldName) return;
    const std::shared_ptr<PBRDocument> shown = document();
    if (platform::foundation::UndoManager* manager = shown ? shown->undoManager() : nullptr) {
        QPointer<MaterialViewController> self = this;
        // Undoing calls this method with the old name, and that call registers its own inverse in
        // turn. The controller is the action's target, so teardown() can remove the actions by it;
        // the guarded pointer covers a controller that is already gone.
        manager->registerUndo(this, [self, oldName] {
            if (!self) return;
            self->applyLightingMode(oldName);
            if (PropertiesViewController* lighting = self->propertiesViewController_) {
                QComboBox* popup = lighting->lightingPopUpButton();
                // findText() gives -1 for a name the pop-up does not list, and the pop-up then
                // keeps its item.
                if (const int index = popup->findText(oldName); index >= 0) popup->setCurrentIndex(index);
            }
            // The rows follow the pop-up, which only now shows the old model.
            self->updatePropertyRows();
        });
        manager->setActionName(platform::foundation::localized(setShadingModeActionName));
    }
    if (shown) shown->addMaterialConfig(named.toStdString(), rawValue(MaterialKeys::lighting), {material});
    // The rows are chosen by the pop-up's text and not by the name passed in, so the pop-up has to
    // show the new model already.
    updatePropertyRows();
}

void MaterialViewController::collapsibleViewDidExpand(CollapsibleView* section, bool expanded) {
    // Only the lighting pane's own section governs the rows; other sections folding or unfolding
    // leave them as they are.
    if (!propertiesViewController_ || !section || section != propertiesViewController_->collapsibleView()) return;
    const Animation& animation = animate();
    for (MaterialPropertyViewController* row : propertyRows()) {
        // Guarded because an animation may apply the change after the row's view has been deleted.
        QPointer<QWidget> rowView = row->view();
        auto change = [rowView, expanded] {
            if (rowView) rowView->setVisible(expanded);
        };
        // Without an animation function the change is applied directly. The empty second argument
        // means that no completion is wanted.
        if (animation)
            animation(change, {});
        else
            change();
    }
}

// --- Image files -------------------------------------------------------------------------------------------------

void MaterialViewController::addConfigurationImageFile(const std::filesystem::path& url) {
    const std::shared_ptr<PBRDocument> shown = document();
    // The resolved path identifies the entry and is checked for duplicates, while the bytes below
    // are requested with the path as given. Without a document the path is used unchanged and no
    // bytes are attached.
    const std::filesystem::path resolved = shown ? shown->imageURL(url.string()) : url;
    if (listsURL(configurationImageFiles_, resolved)) return;
    std::shared_ptr<ImageFile> file = ImageFile::make(resolved, std::nullopt);
    if (shown) {
        std::optional<std::vector<std::uint8_t>> data = shown->imageData(url.string());
        // Bytes the document cannot give make no entry.
        if (!data) return;
        file->setData(std::move(data));
    }
    // Requested after setData(), so that the bytes are in place when the preview is made.
    file->requestPreviewImage(previewSize);
    configurationImageFiles_.push_back(std::move(file));
}

MaterialViewController::ImageFiles MaterialViewController::imageFiles() const {
    // Configuration files come first and keep the order in which they were added; the folder's
    // files follow, sorted by name.
    ImageFiles files = configurationImageFiles_;
    const ImageFiles folder = folderImageFiles(std::nullopt);
    files.insert(files.end(), folder.begin(), folder.end());
    return files;
}

MaterialViewController::ImageFiles
MaterialViewController::folderImageFiles(const std::optional<std::string>& subfolder) const {
    // Lists the images of the document's folder, or of the given subfolder, together with those in
    // the folders of its scene files. Each subfolder has its own cache entry, and the document's
    // folder uses ownFolderKey. The method is const although it fills the cache and cachedURL_.
    const std::shared_ptr<PBRDocument> shown = document();
    const std::optional<std::filesystem::path> fileURL = shown ? shown->fileURL() : std::nullopt;
    // An unsaved document has no folder. The empty result is not cached, so the next call after
    // saving scans.
    if (!fileURL) return {};
    const std::string key = subfolder.value_or(ownFolderKey);
    // A cached list is returned without looking at the disk, so images added to the folder later
    // show up only once the cache has been reset.
    if (imageFileCache_)
        if (auto cached = imageFileCache_->find(key); cached != imageFileCache_->end()) return cached->second;
    std::filesystem::path folder = fileURL->parent_path();
    if (subfolder) folder /= *subfolder;
    // Remembers which folder the cache belongs to; fileURLDidChanged() compares against it.
    cachedURL_ = *fileURL;

    ImageFiles result;
    const auto scan = [&](const std::filesystem::path& where) {
        std::error_code error;
        // The error_code form makes a missing or unreadable folder contribute nothing instead of
        // throwing.
        std::filesystem::directory_iterator entries(where, error);
        if (error) return;
        for (const auto& entry : entries) {
            const std::filesystem::path& url = entry.path();
            // Checking the result so far keeps an image from appearing twice when a scene file's
            // folder is the one already scanned or is shared by several scenes.
            if (!isOfferedImage(url) || listsURL(configurationImageFiles_, url) || listsURL(result, url)) continue;
            std::shared_ptr<ImageFile> file = ImageFile::make(url, std::nullopt);
            file->requestPreviewImage(previewSize);
            result.push_back(std::move(file));
        }
    };
    scan(folder);
    if (const auto& scenes = shown->configuration().scenes)
        for (const SceneConfig& scene : *scenes)
            scan(std::filesystem::path(scene.sceneFile).parent_path());
    // Sorted once after all scans, so files from different folders are mixed by name and not
    // grouped by folder.
    sortImageFilesByName(result);
    if (!imageFileCache_) imageFileCache_.emplace();
    (*imageFileCache_)[key] = result;
    return result;
}

// Names are normalized so that an accented letter compares equal whether stored as one character
// or as letter plus accent. Case counts: "Z.png" comes before "a.png", as Z is 0x5A and a is 0x61.
// Null entries sort first as empty names, and files with equal names keep their previous order.
void MaterialViewController::sortImageFilesByName(ImageFiles& files) {
    // UTF-8 bytes order as their Unicode scalar values do, so composed names compare by scalar value.
    const auto nameOfFile = [](const std::shared_ptr<ImageFile>& file) {
        return file ? platform::foundation::normalizedNFC(file->url().filename().string()) : std::string();
    };
    std::stable_sort(files.begin(), files.end(),
                     [&](const auto& a, const auto& b) { return nameOfFile(a) < nameOfFile(b); });
}

// --- Notifications -----------------------------------------------------------------------------------------------

void MaterialViewController::scheduleRefresh() {
    // Queued so that the refresh runs after the current notification has been dealt with, and
    // dropped if the controller is gone by then. Each call queues a refresh of its own.
    MainQueue::async([self = QPointer<MaterialViewController>(this)] {
        if (self) self->refresh();
    });
}

void MaterialViewController::materialNameChanged(const Notification& notification) {
    const std::shared_ptr<PBRDocument> shown = document();
    // Other documents post the same notification, so only the one of this window is accepted.
    if (!shown || notification.object != static_cast<const void*>(shown.get())) return;
    const auto* material = notification.value<platform::scene::MaterialPtr>(PBRDocument::MaterialKey);
    const std::optional<MaterialList> list = materials();
    // A renamed material matters only if it is in the list shown here.
    if (!material || !list || std::find(list->begin(), list->end(), *material) == list->end()) return;
    scheduleRefresh();
}

void MaterialViewController::fileURLDidChanged(const Notification& notification) {
    const std::shared_ptr<PBRDocument> shown = document();
    if (!shown || notification.object != static_cast<const void*>(shown.get())) return;
    const std::optional<std::filesystem::path> fileURL = shown->fileURL();
    if (!fileURL) return;
    // Saving under a new name in the same folder keeps the cached lists, as the folder's images
    // are the same. Without a cachedURL_ no folder has been scanned yet, and the method goes on.
    if (cachedURL_ && cachedURL_->parent_path() == fileURL->parent_path()) return;
    imageFileCache_.reset();
    // Called for its effect and not its result: it refills the cache, sets cachedURL_ and requests
    // the previews before the refresh runs.
    folderImageFiles(std::nullopt);
    scheduleRefresh();
}

void MaterialViewController::materialSelectionDidChanged(const Notification& notification) {
    // The cast to the base type matters: within an object with several base classes the
    // NodeMaterialsSelection part can have another address than the object itself, and the
    // comparison is by address.
    if (!nodeMaterialsController_ ||
        notification.object != static_cast<const NodeMaterialsSelection*>(nodeMaterialsController_.data()))
        return;
    const std::optional<MaterialList> selected = nodeMaterialsController_->selectedMaterials();
    if (!selected) return;
    // The selection is captured by value, so the panes receive the one this notification was about
    // even if the table changes before the block runs.
    MainQueue::async([self = QPointer<MaterialViewController>(this), selected] {
        if (!self) return;
        for (ViewController* child : self->childViewControllers()) {
            auto* pane = qobject_cast<MaterialChildController*>(child);
            // The node materials pane is where the selection comes from, so it is not set or
            // refreshed again. The property rows are MaterialChildControllers too and are reached
            // by this loop.
            if (!pane || pane == self->nodeMaterialsController_) continue;
            pane->setSelectedMaterials(selected);
            pane->refresh();
        }
    });
}

// --- Teardown ----------------------------------------------------------------------------------------------------

void MaterialViewController::teardown() {
    if (tornDown_) return;
    // Set before anything is taken apart, so that a second call, or a setRepresentedObject()
    // arriving meanwhile, stops early.
    tornDown_ = true;
    // Goes first so that no notification reaches the controller while its rows are being removed.
    observers_.clear();
    // The undo actions registered in applyLightingMode() have this controller as their target and
    // are removed from the document, which may outlive the inspector.
    if (const std::shared_ptr<PBRDocument> shown = isViewLoaded() ? document() : nullptr)
        if (platform::foundation::UndoManager* manager = shown->undoManager()) manager->removeAllActions(this);
    // The rows leave the stack while it is still there; once the window has deleted the view they go with their
    // parent.
    if (isViewLoaded() && view())
        for (MaterialPropertyViewController* row : propertyRows())
            removePane(row);
    imageFileCache_.reset();
}

void MaterialViewController::prepareForDestruction() {
    // Runs before the base class, because removing the rows needs the stack to be there still.
    teardown();
    ScrollingStackViewController::prepareForDestruction();
}

} // namespace surfkit::ui
