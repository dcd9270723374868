/*
 * Runs the pane that shows a document's scene: it puts scenes into the view, moves the camera,
 * stores the view state in the document's configuration and has thumbnails drawn. The view must be
 * loaded before a scene can be shown, and the first scene shown is preceded by the document's
 * default scene, from which the default exposure, rotations and camera transform are recorded.
 * Camera resets work from those recorded values and do nothing until they exist. View state is
 * kept as text settings, written through one method that also registers the undo. Finished
 * thumbnails leave the pane as notifications, drawn at once for a save and on the view's frame
 * thread otherwise.
 */
#include "Lumatex/Lumatex/SceneView/SceneViewController.h"

#include <QSoundEffect>
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <QWidget>
#include <cmath>
#include <cstring>

#include "Lumatex/Lumatex/App/Document.h"
#include "Platform/Foundation/Bundle.h"
#include "Platform/Foundation/Localized.h"
#include "Platform/Foundation/MainQueue.h"
#include "Platform/Foundation/UndoManager.h"
#include "Platform/Foundation/UserDefaults.h"
#include "Platform/Scene/Transaction.h"
#include "SurfkitCore/PBRConfiguration/AngleConversions.h"
#include "SurfkitCore/PBRConfiguration/MaterialBridge.h"
#include "SurfkitCore/PBRDocument/PBRDocument.h"
#include "SurfkitCore/PBRDocument/PBRProjectScene.h"
#include "SurfkitCore/PBRDocument/PBRSceneExtensions.h"
#include "SurfkitCore/PBRFilter/ImageFilter.h"
#include "SurfkitCore/PBRFilter/ImageFilterQueue.h"
#include "SurfkitUI/Controls/Storyboard.h"

namespace lumatex {

using platform::foundation::UserDefaults;
using platform::scene::Node;
using platform::scene::Transform;

namespace {

// True just when the key has been stored and holds false. A key that was never stored gives false
// here, as does a stored true, so callers can tell an explicit choice from a missing one.
bool storedFlagIsFalse(const char* key) {
    const auto& defaults = UserDefaults::standard();
    return defaults.object(key).has_value() && !defaults.boolValue(key);
}

} // namespace

// Turns the stored text into degrees, or nothing when there is no usable value, in which case
// applySceneSetting goes back to the default lens.
std::optional<double> storedFieldOfView(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    const float value = surfkit::PBRProperty::withString(*text).floatValue();
    // Written as a negated comparison so that NaN is refused along with zero and negative numbers,
    // since every ordered comparison with NaN is false. Infinity passes that test and needs the
    // second one.
    if (!(value > 0) || !std::isfinite(value)) return std::nullopt;
    return double(value);
}

SceneViewController::SceneViewController(QObject* parent) : PBRDocumentViewController(parent) {}

// Ties the storyboard and scene names to a factory that builds a new pane each time it is called;
// nothing is created at registration.
void SceneViewController::registerScene() {
    surfkit::ui::Storyboard::registerScene(QLatin1String(DocumentWindowContent::storyboardName),
                                           QLatin1String(SceneViewPane::storyboardScene),
                                           [] { return std::make_unique<SceneViewController>(); });
}

// The observers go first because their closures hold a bare pointer to this pane. The settings go
// next, as they have this pane as their delegate.
SceneViewController::~SceneViewController() {
    pointOfViewObserver_.remove();
    willSaveObserver_.remove();
    cameraController_.reset();
    // The undo closures call back into this pane.
    if (auto* manager = undoManager()) manager->removeAllActions(this);
    delegate_ = nullptr;
    // Takes the scene out of the view. There is no view to clear when the pane was never loaded,
    // because loadView is what sets sceneView_.
    if (sceneView_) sceneView_->setScene(platform::scene::ScenePtr());
}

// The returned widget has no parent, so the caller takes it over. The scene view is its child and
// is deleted with it by Qt.
QWidget* SceneViewController::loadView() {
    auto* pane = new QWidget;
    pane->setObjectName(QStringLiteral("sceneViewPane"));
    auto* layout = new QVBoxLayout(pane);
    layout->setContentsMargins(0, 0, 0, 0);
    sceneView_ = new SelectionSceneView(pane);
    sceneView_->setObjectName(QStringLiteral("sceneView"));
    // The window shows at once; its lighting follows when baked.
    sceneView_->setBakesEnvironmentInBackground(true);
    layout->addWidget(sceneView_);
    return pane;
}

void SceneViewController::viewDidLoad() {
    PBRDocumentViewController::viewDidLoad();
    // The preference is stored as a wish to hide the background, so it is negated here.
    showHDRBackground_ = !UserDefaults::standard().boolValue(hideHDRKey);
    configureCameraController();
    // No sender is named, so changes from other scene views arrive too; updatedPointOfView sorts
    // them out.
    pointOfViewObserver_ = platform::foundation::NotificationCenter::defaultCenter().addObserver(
        SceneView::updatePointOfViewNotification, nullptr,
        [this](const platform::foundation::Notification& n) { updatedPointOfView(n); });
    // With single shot set, each start begins the wait anew, so a burst of map changes ends in one
    // timeout after the last of them.
    thumbnailTimer_ = new QTimer(this);
    thumbnailTimer_->setSingleShot(true);
    thumbnailTimer_->setInterval(thumbnailSettleMilliseconds);
    connect(thumbnailTimer_, &QTimer::timeout, this, [this] {
        // The maps are still rendering: the picture waits for their end.
        const auto& renders = surfkit::ImageFilter::filterOperationQueue();
        // Starting the timer again polls once more after another full interval, and the waiting
        // flag stays set meanwhile.
        if (renders.isBusy()) return thumbnailTimer_->start();
        remakeWaitingThumbnail(false);
    });
    willSaveObserver_ = platform::foundation::NotificationCenter::defaultCenter().addObserver(
        surfkit::PBRDocument::DocumentWillSaveNotification, nullptr,
        [this](const platform::foundation::Notification& notification) {
            // The observer hears the saves of other documents as well and must act just for its
            // own.
            const auto documentObject = document();
            if (!documentObject || notification.object != documentObject.get()) return;
            // Saves run on the main thread; a picture can be made only there.
            if (QThread::currentThread() != thread()) return;
            remakeWaitingThumbnail(true);
        });
}

// Notes that the picture is out of date and restarts the settling time. Before viewDidLoad has
// made the timer, a change is ignored.
void SceneViewController::materialMapsDidChange() {
    if (!thumbnailTimer_) return;
    thumbnailWaiting_ = true;
    thumbnailTimer_->start();
}

// Reached from the settling timer and from the notice that a save is coming. Whichever comes first
// uses up the request, so the other finds nothing waiting.
void SceneViewController::remakeWaitingThumbnail(bool saving) {
    if (!thumbnailWaiting_) return;
    // Cleared before the checks below, so a request made while no project scene is selected is
    // dropped and not kept for later.
    thumbnailWaiting_ = false;
    if (thumbnailTimer_) thumbnailTimer_->stop();
    const auto documentObject = document();
    const auto projectScene = documentObject ? documentObject->selectedProjectScene() : nullptr;
    if (!projectScene) return;
    if (saving && sceneView_) {
        // The save about to run writes the picture: it is drawn now, not on the frame thread after the save. The
        // save clears the document's changes anyway.
        postThumbnail(sceneView_->image(QSize(thumbnailSize, thumbnailSize)), true, documentObject, projectScene);
        return;
    }
    // The new picture counts as a change if the document is edited already or has no thumbnail
    // yet. Redrawing the thumbnail of an unedited document therefore does not mark it as changed.
    updateThumbnail(documentObject->isDocumentEdited() || !documentObject->currentThumbnail());
}

// Keeps the numbers in the open camera settings in step with the view while its camera moves.
void SceneViewController::updatedPointOfView(const platform::foundation::Notification& notification) {
    if (!sceneView_ || notification.object != sceneView_->notificationObject()) return;
    if (cameraController_) cameraController_->refreshNodeFields();
}

void SceneViewController::setRepresentedObject(surfkit::ui::RepresentedObject object) {
    // The object is moved into the base class, so from here it has to be read back through
    // representedObject().
    PBRDocumentViewController::setRepresentedObject(std::move(object));
    auto documentObject = representedObject().documentAs<Document>();
    // Called for its effect and not its result: the scene view has to exist before the test below,
    // or the default scene would not be fetched.
    view();
    // The default scene is fetched for a pane that has none and shows nothing. Once there is one,
    // a later object leaves it and the image resolver as they are. The scene waits in
    // materialScene_ until showScene puts it into the view.
    if (!documentObject || !sceneView_ || sceneView_->scene() || materialScene_) return;
    materialScene_ = documentObject->defaultScene(surfkit::PBRSceneDefaults::PreviewMode::liveView, std::nullopt);
    if (materialScene_) {
        // The view keeps the resolver, so it holds the document weakly; a strong pointer would
        // keep the document alive for as long as the view.
        std::weak_ptr<surfkit::PBRDocument> weak = documentObject;
        sceneView_->setImageResolver([weak](const platform::scene::Value& contents) -> platform::imaging::BitmapPtr {
            auto document = weak.lock();
            if (!document) return nullptr;
            // Contents may name an image by path or by URL. Contents of another kind, or a
            // document that is gone, resolve to no image.
            if (const auto* path = contents.get<std::string>()) return document->imageForFilePath(*path);
            if (const auto* url = contents.get<platform::scene::URL>()) return document->imageFor(*url);
            return nullptr;
        });
    }
}

platform::scene::ScenePtr SceneViewController::shownScene() const {
    return sceneView_ ? sceneView_->scene() : nullptr;
}

surfkit::PBRScenePtr SceneViewController::shownPBRScene() const {
    return sceneView_ ? sceneView_->pbrScene() : nullptr;
}

std::optional<surfkit::PBRConfigurationSetting> SceneViewController::currentSetting() const {
    const auto documentObject = document();
    if (!documentObject) return std::nullopt;
    return documentObject->configuration().currentSetting();
}

// Gives nothing when the document, its current setting or the property is missing. A setting that
// was cleared comes back as the text false, because that is what storeConfigurationSetting writes
// for no value.
std::optional<std::string> SceneViewController::settingText(SettingKey key) const {
    const auto setting = currentSetting();
    if (!setting) return std::nullopt;
    const auto property = setting->property(key);
    if (!property) return std::nullopt;
    return property->stringValue;
}

SceneViewController::NodePtr SceneViewController::firstVisible() const {
    const auto scene = shownScene();
    return scene ? surfkit::firstVisibleNode(*scene) : nullptr;
}

// The selection is held both here and in the shown scene, and this method sets the two together.
// Without such a scene just the pane's own selection changes.
void SceneViewController::setSelected(const NodePtr& node) {
    selectedNode_ = node;
    if (const auto scene = shownPBRScene()) scene->setSelectedNode(node);
}

// --- Showing scenes --------------------------------------------------------------------------------------------

void SceneViewController::showScene(const NodePtr& node, const surfkit::PBRScenePtr& scene, bool animated) {
    if (!sceneView_ || !scene) return;
    const auto documentObject = document();
    // First showing: the default scene enters the view before the requested one so that its
    // defaults can be recorded. The order matters, since restoreStoredSetting reads the shown
    // scene, and the default transform is taken after the camera has been chosen and its lens set.
    if (!sceneView_->scene() && materialScene_) {
        sceneView_->setScene(materialScene_);
        restoreStoredSetting();
        updateHDRBackground();
        sceneView_->setPointOfView(surfkit::defaultCameraNode(*scene));
        applySceneSetting(nullptr);
        if (const auto pov = sceneView_->pointOfView()) defaultTransForm_ = pov->transform();
    }
    NodePtr target = node;
    const bool builtIn = documentObject && documentObject->configuration().isDefaultScene();
    // A scene that is already in the view is not set up again. For the built-in scene the stored
    // geometry and camera settings are still applied afresh; a project scene keeps what it has.
    if (sceneView_->scene() == scene) {
        if (builtIn) {
            target = selectStoredGeometry(scene, target);
            applySceneSetting(target);
        }
    } else {
        // The camera settings edit the shown scene's point of view: they close, without a report.
        if (cameraController_) cameraController_->closeWithoutReport();
        scene->setupDefaultScene();
        sceneView_->setScene(scene);
        updateHDRBackground();
        // In a project scene there is no single target: the camera then turns about the origin,
        // and an animated move works on the root node.
        target = builtIn ? selectStoredGeometry(scene, target) : nullptr;
        applySceneSetting(target);
    }
    // An animated move may request the missing thumbnail when it ends, in finishCameraReset.
    // Without a move it has to be requested here.
    if (animated) {
        moveToStoredCamera(target, scene, 0.75);
    } else if (documentObject && documentObject->selectedProjectScene() && !documentObject->currentThumbnail()) {
        // Put off to the next turn of the event loop, after this method has finished with the
        // selection. With the pane as context, Qt drops the call if the pane is deleted first.
        QTimer::singleShot(0, this, [this] { updateThumbnail(true); });
    }
    if (storedFlagIsFalse(hideGridKey)) scene->setWantsGrid(true);
    // The selection follows the node the caller asked for, not the target found in the settings. A
    // hidden node leaves the selection as it was, and no node clears it.
    if (node) {
        if (node != selectedNode() && !node->isHidden()) setSelected(node);
    } else {
        setSelected(nullptr);
    }
    refreshSceneMenuAsync();
    updateToolbarAsync();
    sceneView_->update();
}

SceneViewController::NodePtr SceneViewController::selectStoredGeometry(const surfkit::PBRScenePtr& scene,
                                                                       NodePtr target) const {
    // Looks up which node the camera should aim at and selects nothing itself. With Sphere stored
    // and Cube current, it returns the scene's Sphere. The given target comes back when no name is
    // stored, when the current node bears that name already or when the scene has no such node.
    const auto name = settingText(SettingKey::selectedGeometry);
    const NodePtr current = selectedNode() ? selectedNode() : firstVisible();
    if (!name || (current && current->name() == name)) return target;
    if (const NodePtr found = scene->nodeWithName(*name)) return found;
    return target;
}

// Moves the camera to the stored transform if there is one, first making sure that the node it
// goes to can be seen.
void SceneViewController::moveToStoredCamera(const NodePtr& node, const surfkit::PBRScenePtr& scene, double duration) {
    std::optional<Transform> transform;
    // A matrix is written as several numbers with spaces between them, so text without a space is
    // refused. That covers the word false, which stands for a cleared camera.
    if (const auto text = settingText(SettingKey::cameraTransform))
        if (const auto read = platform::scene::transformMatrix(*text); read && text->find(' ') != std::string::npos)
            transform = read;
    const auto documentObject = document();
    // Handing over the default transform differs from handing over none: resetCamera then takes
    // the rotation from the saved or stored value, where with none it goes back to the default
    // world rotation.
    if (!transform && documentObject && documentObject->configuration().isDefaultScene()) transform = defaultTransForm_;
    NodePtr subject = node;
    if (node) {
        // The search goes by name, so a nameless node cannot be brought into view this way. The
        // unanimated form is used so that the node is visible before the camera is adjusted.
        if ((node->isHidden() || node->opacity() != 1) && node->name()) findGeometryNode(*node->name(), false);
    } else {
        subject = scene->rootNode();
    }
    // Comes before the reset, so that a stored transform has the last word on where the point of
    // view stands.
    surfkit::adjustCamera(*scene, subject);
    resetCamera(transform, duration);
}

// Applies the shown scene's camera, the point it turns about and the stored lens. It reads the
// scene from the view, so the scene must be set there first.
void SceneViewController::applySceneSetting(const NodePtr& node) {
    const auto scene = shownScene();
    if (!sceneView_ || !scene) return;
    if (const NodePtr camera = surfkit::defaultCameraNode(*scene); camera && camera->camera())
        sceneView_->setPointOfView(camera);
    // Without a node the camera turns about the origin.
    sceneView_->cameraController().target = node ? node->position() : platform::scene::Vector3{};
    const NodePtr pov = sceneView_->pointOfView();
    const auto camera = pov ? pov->camera() : nullptr;
    if (!camera) return;
    const auto fieldOfView = storedFieldOfView(settingText(SettingKey::fieldOfView));
    platform::scene::TransactionLock lock;
    if (fieldOfView) {
        camera->fieldOfView = *fieldOfView;
        // Keeps the focal length in agreement with the angle: half the sensor height divided by
        // the tangent of half the angle. A sensor height of 24 and an angle of 90 degrees give 24
        // / (2 * 1) = 12.
        camera->focalLength = camera->sensorHeight / (2 * std::tan(surfkit::degreesToRadians(*fieldOfView) / 2));
    } else {
        // With no stored angle both lens values are set back, so that a lens applied earlier does
        // not stay on this camera.
        camera->sensorHeight = defaultSensorHeight;
        surfkit::setFocalLength(*camera, defaultFocalLength);
    }
}

// For the built-in scene the stored geometry comes first, then the one with the default name, then
// the first visible node. A project scene goes straight to the first visible node. The result can
// be null.
SceneViewController::NodePtr SceneViewController::defaultGeometryNode() const {
    const auto scene = shownScene();
    if (!scene) return nullptr;
    const auto documentObject = document();
    if (documentObject && documentObject->configuration().isDefaultScene()) {
        const NodePtr root = surfkit::currentRootNode(*scene);
        const auto& setting = documentObject->configuration().setting;
        if (setting)
            if (const auto property = setting->property(SettingKey::selectedGeometry))
                if (NodePtr found = root->childNode(property->stringValue, true)) return found;
        if (NodePtr box = root->childNode(defaultGeometryName, true)) return box;
    }
    return surfkit::firstVisibleNode(*scene);
}

platform::scene::MaterialPtr SceneViewController::currentMaterial() const {
    const NodePtr node = selectedNode() ? selectedNode() : firstVisible();
    const auto geometry = node ? node->geometry() : nullptr;
    return geometry ? geometry->firstMaterial() : nullptr;
}

// Brings the named node into view and puts others away, leaving cameras and the grid alone. Names
// need not be unique: the last match is the one returned.
SceneViewController::NodePtr SceneViewController::findGeometryNode(const std::string& name, bool animated) {
    const auto scene = shownPBRScene();
    if (!scene) return nullptr;
    const NodePtr root = surfkit::currentRootNode(*scene);
    // The predicate accepts every node, which gives a flat list of all descendants.
    const auto descendants = root->childNodes([](const Node&) { return true; });
    NodePtr result;
    if (animated) {
        std::vector<NodePtr> others;
        for (const auto& node : descendants) {
            if (node->name() == name)
                result = node;
            else if (!node->camera() && node->name() != surfkit::PBRScene::GridNodeName && !node->isHidden())
                others.push_back(node);
        }
        // Nothing has been touched yet, so an unknown name leaves the scene as it was in the
        // animated case.
        if (!result) return nullptr;
        const NodePtr shown = result;
        if (!others.empty()) {
            // The fade out and the fade in follow each other at 0.125 seconds apiece, which adds
            // up to the 0.25 seconds of the plain fade in below. The second closure runs later and
            // so holds its nodes by value.
            const NodePtr hidden = others.back();
            surfkit::animate(
                0.125, [&] { hidden->setOpacity(0); },
                [hidden, shown] {
                    // Hidden after the fade has ended; doing it sooner would cut the fade short.
                    surfkit::animate(0, [&] { hidden->setHidden(true); });
                    surfkit::animate(0.125, [&] {
                        shown->setHidden(false);
                        shown->setOpacity(1);
                    });
                });
        } else {
            surfkit::animate(0.25, [&] {
                shown->setHidden(false);
                shown->setOpacity(1);
            });
        }
        // Returns while the fade may still be running, so callers cannot count on the node being
        // visible yet.
        return result;
    }
    // The result is set inside the closure and read right after it, so animate has to run the
    // closure before it returns.
    surfkit::animate(0, [&] {
        for (const auto& node : descendants) {
            if (node->name() == name) {
                node->setHidden(false);
                node->setOpacity(1);
                result = node;
            } else if (!node->camera() && node->name() != surfkit::PBRScene::GridNodeName) {
                node->setHidden(true);
            }
        }
    });
    return result;
}

void SceneViewController::showGeometry(const std::string& name, bool show) {
    const auto scene = shownPBRScene();
    if (!scene) return;
    const auto documentObject = document();
    const NodePtr root = surfkit::currentRootNode(*scene);
    // Outside the built-in scene the geometry is not swapped; the found node is just announced.
    // The sender is passed as the SceneViewPane base, so listeners have to compare with that
    // pointer.
    if (!documentObject || !documentObject->configuration().isDefaultScene()) {
        if (NodePtr found = root->childNode(name, true))
            platform::foundation::NotificationCenter::defaultCenter().post(
                nodeSelectionChangedNotification, static_cast<const SceneViewPane*>(this),
                {{"Scene", surfkit::PBRScenePtr(scene)}, {"Node", found}});
        return;
    }
    // The material in use is picked up before findGeometryNode changes what is visible, as
    // firstVisible could give another node afterwards.
    platform::scene::MaterialPtr previous;
    if (const NodePtr selected = selectedNode(); selected && selected->geometry()) {
        const auto materials = selected->geometry()->materials();
        if (!materials.empty()) previous = materials.front();
    } else if (const NodePtr first = firstVisible(); first && first->geometry()) {
        previous = first->geometry()->firstMaterial();
    }
    NodePtr target = findGeometryNode(name, true);
    if (!target) {
        // For an unknown name an existing selection stays. With nothing selected, the first
        // visible node or else the first geometry is used, and it is unhidden at once.
        if (selectedNode()) return;
        target = firstVisible() ? firstVisible() : surfkit::firstGeometryNode(*scene);
        if (!target) return;
        surfkit::animate(0, [&] { target->setHidden(false); });
    }
    const auto geometry = target->geometry();
    const auto material = geometry ? geometry->firstMaterial() : nullptr;
    if (!material) return;
    // The same material name means the same material on another shape. The instance in use is
    // carried over to the new geometry, so both share one object, and the delegate is not told
    // because the material stays the same.
    if (previous && material->name() == previous->name()) {
        setSelected(target);
        const auto materials = geometry->materials();
        if (previous->name())
            for (std::size_t i = 0; i < materials.size(); ++i)
                if (materials[i]->name() == previous->name()) geometry->replaceMaterial(i, previous);
        scene->configTesselation(surfkit::needTessellation(*target), target);
        return;
    }
    // Another material: it takes what the document stores for it before anyone is told of it.
    documentObject->configuration().apply(material, documentObject.get());
    if (delegate_) delegate_->didSelectNode(target, std::nullopt);
    if (show)
        showScene(target, scene, true);
    else
        setSelected(target);
}

// --- Stored view state -----------------------------------------------------------------------------------------

void SceneViewController::storeConfigurationSetting(const std::optional<std::string>& value, SettingKey key,
                                                    const std::optional<std::string>& actionName) {
    // The value before the change serves both to detect a change and to undo it.
    const std::optional<std::string> old = settingText(key);
    // An unchanged value, or no value where none was stored, adds neither an undo step nor a
    // change to the document. With 45 stored, passing 45 stops here, while passing nothing goes
    // on.
    if (old ? value == old : !value) return;
    if (actionName) {
        if (auto* manager = undoManager()) {
            // The undo calls this same method with the old value, which registers the opposite
            // step in turn; that is how redo comes about.
            manager->registerUndo(this,
                                  [this, old, key, actionName] { storeConfigurationSetting(old, key, actionName); });
            manager->setActionName(platform::foundation::localized(*actionName));
        }
    }
    const auto documentObject = document();
    if (!documentObject) return;
    documentObject->modifyConfiguration([&](surfkit::Configuration& configuration) {
        // A setting is not removed here: no value is written as the text false, and readers have
        // to expect that.
        configuration.setSetting(surfkit::PBRProperty::withString(value.value_or("false")), key);
    });
    // Undoing or redoing the lock changes it as much as the toggle does: the map pane follows it either way.
    auto* manager = undoManager();
    // Limited to undo and redo because toggleLock posts this notification itself; without the
    // limit a toggle would be announced twice.
    if (key == SettingKey::lockForEditing && manager && (manager->isUndoing() || manager->isRedoing()))
        platform::foundation::NotificationCenter::defaultCenter().post(documentLockChangedNotification,
                                                                       documentObject.get());
}

std::optional<platform::scene::Transform> SceneViewController::cameraTransform() const {
    const NodePtr pov = sceneView_ ? sceneView_->pointOfView() : nullptr;
    if (!pov) return std::nullopt;
    return pov->transform();
}

// Stores the selected geometry, the camera and the world rotation in one undo group, so that a
// single undo takes back all three.
void SceneViewController::saveCamera() {
    auto* manager = undoManager();
    if (manager) manager->beginUndoGrouping();
    if (const NodePtr selected = selectedNode())
        storeConfigurationSetting(selected->name(), SettingKey::selectedGeometry, "Save selected Geometry");
    const NodePtr pov = sceneView_ ? sceneView_->pointOfView() : nullptr;
    storeConfigurationSetting(pov ? std::optional(platform::scene::transformString(pov->transform())) : std::nullopt,
                              SettingKey::cameraTransform, "Save Camera Position");
    // The rotation is stored as yaw in radians, just as resetCamera reads it, whereas the recorded
    // defaults are in degrees. A quarter turn is stored as about 1.5708, not 90.
    std::optional<std::string> rotation;
    if (const auto scene = shownScene())
        rotation = surfkit::PBRProperty(float(yawOf(surfkit::currentRootNode(*scene)->transform()))).stringValue;
    storeConfigurationSetting(rotation, SettingKey::worldRotation, "Save World Rotaion");
    if (manager) {
        manager->endUndoGrouping();
        // Set last, so the group bears this name and not that of the last setting stored in it.
        manager->setActionName(platform::foundation::localized("Save Camera Position"));
    }
    if (sceneView_) {
        // A reset prefers the view's saved rotation to the stored one. If it were kept, the next
        // reset would turn back to the rotation from before this save.
        sceneView_->setSavedNodeRotation(std::nullopt);
        sceneView_->setSavedLightingTransform(std::nullopt);
    }
    updateThumbnail(true);
    if (shutterSoundWanted()) playShutterSound();
}

bool SceneViewController::shutterSoundWanted() const {
    // A stored false silences the sound; a missing value or a stored true leaves it to the scene,
    // which must have its grid on or an image as background.
    if (storedFlagIsFalse(noShutterSoundKey)) return false;
    const auto scene = shownScene();
    if (!scene) return false;
    if (const auto pbr = shownPBRScene(); pbr && pbr->wantsGrid()) return true;
    return surfkit::liveProperty::hasImageContentsFor(scene->background()->contents());
}

std::optional<std::filesystem::path> SceneViewController::shutterSoundFile() {
    const auto bundle = platform::foundation::Bundle::forPackage("Lumatex");
    return bundle ? bundle->urlForResource("photoShutter", "wav") : std::nullopt;
}

void SceneViewController::playShutterSound() {
    const auto file = shutterSoundFile();
    if (!file) return;
    // Made on first use and then kept: playing goes on after this method returns, so the effect
    // must outlive the call.
    if (!shutterSound_) {
        shutterSound_ = std::make_unique<QSoundEffect>();
        shutterSound_->setSource(QUrl::fromLocalFile(QString::fromStdString(file->string())));
    }
    shutterSound_->play();
    ++shutterSoundsPlayed_;
}

void SceneViewController::toggleLock() {
    // Anything but the text true counts as unlocked, including no setting at all, so the first
    // toggle locks.
    const bool locked = settingText(SettingKey::lockForEditing) == std::optional<std::string>("true");
    storeConfigurationSetting(locked ? "false" : "true", SettingKey::lockForEditing, "Lock for editing");
    // Posted after the setting is stored, so that listeners read the new state.
    platform::foundation::NotificationCenter::defaultCenter().post(documentLockChangedNotification, document().get());
}

// Goes back to the stored camera, or else to the transform the last reset used. If there is
// neither, resetCamera falls back to the defaults.
void SceneViewController::resetScene() {
    std::optional<Transform> transform;
    if (const auto text = settingText(SettingKey::cameraTransform))
        if (text->find(' ') != std::string::npos) transform = platform::scene::transformMatrix(*text);
    resetCamera(transform ? transform : initialTransForm_, 0.75);
}

void SceneViewController::resetSceneToDefault() {
    resetCamera(std::nullopt, 0.75);
}

// Animates lighting, exposure, camera and world rotation together. Without a transform it returns
// to the recorded defaults. It needs the values from restoreStoredSetting and does nothing before
// they are recorded.
void SceneViewController::resetCamera(const std::optional<Transform>& transform, double duration) {
    const auto scene = shownScene();
    if (!defaultSetting_ || !scene || !sceneView_) return;
    const NodePtr root = surfkit::currentRootNode(*scene);
    const DefaultSetting defaults = *defaultSetting_;
    const NodePtr pov = sceneView_->pointOfView();
    // Commits the changes made so far, so that they do not become part of the animation that
    // follows.
    platform::scene::Transaction::flush();
    surfkit::animate(
        duration,
        [&] {
            scene->lightingEnvironment()->setIntensity(defaults.lightingIntensity);
            if (pov && pov->camera()) pov->camera()->exposureOffset = defaults.exposureOffset;
            if (!transform) {
                // Without a recorded default transform just the lighting and exposure are reset;
                // camera and rotation stay.
                if (defaultTransForm_) {
                    if (pov) pov->setTransform(*defaultTransForm_);
                    root->setTransform(withYaw(root->transform(), surfkit::degreesToRadians(defaults.worldRotation)));
                    // Remembered as the place to which resetScene returns when no camera is
                    // stored.
                    initialTransForm_ = defaultTransForm_;
                }
            } else {
                if (pov) pov->setTransform(*transform);
                // The rotation saved in the view wins over the stored setting, and both are in
                // radians. If neither exists the root keeps its present yaw.
                std::optional<double> yaw;
                if (const auto saved = sceneView_->savedNodeRotation())
                    yaw = (*saved)[1];
                else if (const auto text = settingText(SettingKey::worldRotation))
                    yaw = surfkit::PBRProperty::withString(*text).floatValue();
                if (yaw) root->setTransform(withYaw(root->transform(), *yaw));
                initialTransForm_ = transform;
            }
        },
        [this, exposure = defaults.exposureOffset] { finishCameraReset(exposure); });
    sceneView_->update();
}

// Runs once the camera has arrived. The animation changed the exposure of the camera; here the
// view's own value is brought into line with it.
void SceneViewController::finishCameraReset(double exposureOffset) {
    if (!sceneView_) return;
    sceneView_->setSavedNodeRotation(std::nullopt);
    sceneView_->setSavedLightingTransform(std::nullopt);
    sceneView_->setExposureOffset(exposureOffset);
    if (const NodePtr pov = sceneView_->pointOfView()) {
        platform::scene::TransactionLock lock;
        // Roll is removed after the move, as the transform that was applied may contain some.
        CameraController::clearRoll(*pov);
    }
    platform::scene::Transaction::setAnimationDuration(0);
    const auto documentObject = document();
    const auto projectScene = documentObject ? documentObject->selectedProjectScene() : nullptr;
    if (projectScene && !projectScene->thumbnail()) {
        // A document that has no file yet is not marked as changed merely because it receives its
        // first picture.
        const bool changed = documentObject->fileURL().has_value();
        QTimer::singleShot(0, this, [this, changed] { updateThumbnail(changed); });
    }
}

// Compares the present state with the recorded defaults. It is false before they are recorded and
// true when there is no scene to compare.
bool SceneViewController::canResetToDefault() const {
    if (!defaultSetting_) return false;
    const auto scene = shownScene();
    if (!scene || !sceneView_) return true;
    const DefaultSetting& d = *defaultSetting_;
    if (scene->lightingEnvironment()->intensity() != d.lightingIntensity) return true;
    if (sceneView_->exposureOffset() != d.exposureOffset) return true;
    if (const NodePtr node = selectedNode() ? selectedNode() : firstVisible())
        if (surfkit::radiansToDegrees(yawOf(node->transform())) != d.rotation) return true;
    // Both sides come from the same conversion of a yaw to degrees, so a rotation nobody has
    // touched compares equal without a tolerance.
    return surfkit::radiansToDegrees(yawOf(surfkit::currentRootNode(*scene)->transform())) != d.worldRotation;
}

// Records the defaults once, from whatever scene is in the view, which is why showScene calls it
// while the default scene is there. Later calls return at once, so the defaults cannot be
// overwritten by the user's changes.
void SceneViewController::restoreStoredSetting() {
    if (defaultSetting_ || !sceneView_) return;
    const auto scene = shownScene();
    const NodePtr node = defaultGeometryNode();
    if (!scene || !node) return;
    defaultSetting_ =
        DefaultSetting{sceneView_->exposureOffset(), 1, surfkit::radiansToDegrees(yawOf(node->transform())),
                       surfkit::radiansToDegrees(yawOf(surfkit::currentRootNode(*scene)->transform()))};
    auto& defaults = UserDefaults::standard();
    if (defaults.object(defaultTesselationKey)) {
        // Narrowed to float because the values compared below are float: 0.005 as a double differs
        // from 0.005f, but once narrowed the two are equal and give index 1. An unknown value also
        // gives index 1.
        const float stored = float(defaults.doubleValue(defaultTesselationKey));
        defaultTesselation_ = stored == 0.0025f ? 0 : stored == 0.005f ? 1 : stored == 0.01f ? 2 : 1;
    }
    // Written back even if nothing was stored, so from here on the preference holds the factor
    // that belongs to the index in use.
    defaults.setDouble(defaultTesselationKey,
                       surfkit::PBRScene::rawValue(surfkit::PBRScene::TessellationFactor(defaultTesselation_)));
    if (const auto geometry = node->geometry())
        if (const auto material = geometry->firstMaterial()) {
            platform::scene::TransactionLock lock;
            material->setLightingModelName(platform::scene::LightingModel::physicallyBased);
            material->setDoubleSided(true);
        }
}

// The changed flag travels with the picture to tell listeners whether it counts as an edit. The
// document and project scene are held from the start, so a picture finished late still goes to the
// scene it was requested for.
void SceneViewController::updateThumbnail(bool changed) {
    const auto documentObject = document();
    const auto projectScene = documentObject ? documentObject->selectedProjectScene() : nullptr;
    if (!projectScene || !sceneView_) return;
    // Drawn on the view's frame thread: the window answers meanwhile. A document saved while it is drawn stays
    // saved: the picture is of what was saved, and no change of its own.
    auto saved = std::make_shared<bool>(false);
    // Shared with the closure below, which keeps the observer while the picture is pending.
    auto watch = std::make_shared<platform::foundation::ObserverToken>(
        platform::foundation::NotificationCenter::defaultCenter().addObserver(
            surfkit::PBRDocument::DocumentSavedNotification, documentObject.get(),
            [saved](const platform::foundation::Notification&) { *saved = true; }));
    std::weak_ptr<char> alive = lifetime_;
    sceneView_->imageLater(QSize(thumbnailSize, thumbnailSize),
                           [this, alive, changed, saved, watch, documentObject, projectScene](const QImage& picture) {
                               // The pane may be gone by the time the picture is ready, so this is
                               // tested before anything of the pane is used.
                               if (alive.expired()) return;
                               postThumbnail(picture, changed && !*saved, documentObject, projectScene);
                           });
}

// Converts the picture to a bitmap and announces it; both the immediate and the delayed drawing
// end here. An empty picture is not announced, which leaves the present thumbnail alone.
void SceneViewController::postThumbnail(const QImage& picture, bool changed,
                                        const std::shared_ptr<surfkit::PBRDocument>& documentObject,
                                        const surfkit::PBRProjectScenePtr& projectScene) {
    // This format fixes the byte order as red, green, blue, alpha on every platform, which matches
    // the four components declared below.
    const QImage image = picture.convertToFormat(QImage::Format_RGBA8888);
    if (image.isNull()) return;
    std::vector<std::uint8_t> pixels(std::size_t(image.width()) * image.height() * 4);
    // Copied row by row through the image's own row pointers into a buffer without gaps. At a
    // width of 100, row 3 starts at byte 3 * 100 * 4 = 1200. The casts keep the products from
    // being computed in int.
    for (int y = 0; y < image.height(); ++y)
        std::memcpy(pixels.data() + std::size_t(y) * image.width() * 4, image.constScanLine(y),
                    std::size_t(image.width()) * 4);
    const platform::imaging::BitmapPtr thumbnail =
        platform::imaging::Bitmap::make(image.width(), image.height(), 4, platform::imaging::ComponentType::UInt8,
                                        platform::imaging::ColorModel::sRGB, std::move(pixels));
    platform::foundation::NotificationCenter::defaultCenter().post(
        thumbnailChangedNotification, documentObject.get(),
        {{"ProjectScene", projectScene}, {"Thumbnail", thumbnail}, {"Changed", changed}});
}

// Reuses settings that still exist, and hands them the present camera and its transform on every
// showing, so they start from where the view is now.
void SceneViewController::showCameraController() {
    if (!sceneView_) return;
    if (!cameraController_) {
        cameraController_ = std::make_unique<CameraViewController>();
        cameraController_->view();
    }
    const NodePtr pov = sceneView_->pointOfView();
    cameraController_->setDelegate(this);
    cameraController_->setPointOfView(pov);
    cameraController_->setInitialTransform(pov ? std::optional(pov->transform()) : std::nullopt);
    cameraController_->show(sceneView_);
    sceneView_->setPromoteUpdates(true);
}

// Takes over the entered field of view and then gives up the settings. A report from any
// controller other than the current one is ignored.
void SceneViewController::cameraControllerDidChange(CameraViewController* controller) {
    if (!controller || controller != cameraController_.get()) return;
    // Text that is not a number reads as 0 and so is treated as no field of view; 45 is stored as
    // entered.
    const float fieldOfView = controller->textField(CameraViewController::fov)->text().trimmed().toFloat();
    // Only a positive field of view is stored; anything else leaves the default lens.
    const std::optional<std::string> text = fieldOfView > 0 && std::isfinite(fieldOfView)
                                                ? std::optional(surfkit::PBRProperty(fieldOfView).stringValue)
                                                : std::nullopt;
    storeConfigurationSetting(text, SettingKey::fieldOfView, "Set Field of View");
    // Called from the settings' Done button: they go once that click has been handled.
    cameraController_.release()->deleteLater();
    // The pane no longer holds any settings at this point, so the next showCameraController builds
    // new ones.
    if (sceneView_) sceneView_->setPromoteUpdates(false);
}

void SceneViewController::configureCameraController() {
    if (!sceneView_) return;
    sceneView_->setAllowsCameraControl(true);
    // The limits are in degrees. The upper one stops just short of 90, where the line of sight
    // would coincide with the vertical axis.
    sceneView_->cameraController().minimumVerticalAngle = -45;
    sceneView_->cameraController().maximumVerticalAngle = 89;
}

} // namespace lumatex
