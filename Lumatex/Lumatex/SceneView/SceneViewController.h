// The controller of the window's 3D pane: shows one scene of the document at a time in its SelectionSceneView,
// keeps which geometry node's material is the one edited, switches geometries of the built-in scene, and keeps
// the view settings the user stores (camera position, world rotation, chosen geometry, field of view, lock) in the
// document's current view setting under undo.
//
// Life: the workspace makes it, gives it the document (represented object; the built-in scene is built once
// then), makes itself the delegate, and calls showScene() whenever the shown scene, node or variant changes.
// Main thread.
#pragma once

#include <QMenu>
#include <QPointer>
#include <array>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "Lumatex/Lumatex/SceneView/CameraViewController.h"
#include "Lumatex/Lumatex/SceneView/SceneView.h"
#include "Lumatex/Lumatex/Workspace/SceneViewDelegate.h"
#include "Lumatex/Lumatex/Workspace/SceneViewPane.h"
#include "Platform/Foundation/NotificationCenter.h"
#include "SurfkitCore/PBRConfiguration/PBRConfigurationSetting.h"
#include "SurfkitCore/PBRDocument/PBRProjectScene.h"
#include "SurfkitCore/PBRDocument/PBRScene.h"
#include "SurfkitUI/PBRInspector/PBRDocumentViewController.h"

class QSoundEffect;
class QTimer;

namespace lumatex {

class SceneViewController : public surfkit::ui::PBRDocumentViewController,
                            public SceneViewPane,
                            public CameraViewControllerDelegate {
    Q_OBJECT
public:
    using NodePtr = platform::scene::NodePtr;
    using SettingKey = surfkit::PBRConfigurationSetting::SettingKey;

    static constexpr const char* nodeSelectionChangedNotification = "NodeSelectionChangedNotification";
    static constexpr const char* thumbnailChangedNotification = "thumbnailChangedNotification";
    static constexpr const char* documentLockChangedNotification = "documentLockChangedNotification";
    static constexpr const char* hideGridKey = "HideGrid";
    static constexpr const char* hideHDRKey = "HideHDR";
    static constexpr const char* defaultTesselationKey = "DefaultTesselation";
    // Only a stored false silences the shutter sound of "Save Camera Position".
    static constexpr const char* noShutterSoundKey = "NoShutterSound";
    static constexpr const char* defaultGeometryName = "Box";
    // The lens a camera gets while no field of view is stored.
    static constexpr double defaultSensorHeight = 24;
    static constexpr double defaultFocalLength = 28;

    struct DefaultSetting {
        double exposureOffset = 0;
        double lightingIntensity = 1;
        double rotation = 0;      // degrees
        double worldRotation = 0; // degrees
    };

    explicit SceneViewController(QObject* parent = nullptr);
    ~SceneViewController() override;

    void setRepresentedObject(surfkit::ui::RepresentedObject object) override;

    SelectionSceneView* sceneView() const override { return sceneView_; }
    SceneViewDelegate* delegate() const { return delegate_; }
    void setDelegate(SceneViewDelegate* delegate) override { delegate_ = delegate; }
    // Registers the pane under the storyboard scene the workspace makes it from.
    static void registerScene();
    const surfkit::PBRScenePtr& materialScene() const { return materialScene_; }
    NodePtr selectedNode() const override { return selectedNode_.lock(); }
    NodePtr currentNode() const override { return selectedNode() ? selectedNode() : firstVisible(); }
    int defaultTesselation() const { return defaultTesselation_; }
    bool showHDRBackground() const { return showHDRBackground_; }
    const std::optional<DefaultSetting>& defaultSetting() const { return defaultSetting_; }
    const std::optional<platform::scene::Transform>& defaultTransform() const { return defaultTransForm_; }

    // The shown scene and its content root; none without a scene.
    platform::scene::ScenePtr shownScene() const;
    surfkit::PBRScenePtr shownPBRScene() const;

    void showScene(const NodePtr& node, const surfkit::PBRScenePtr& scene, bool animated);
    void showScene(const surfkit::PBRScenePtr& scene, const NodePtr& node, bool applyViewSetting) override {
        showScene(node, scene, applyViewSetting);
    }
    void applySceneSetting(const NodePtr& node);
    NodePtr defaultGeometryNode() const;
    platform::scene::MaterialPtr currentMaterial() const override;
    NodePtr findGeometryNode(const std::string& name, bool animated);
    void showGeometry(const std::string& name, bool showScene);

    // --- Stored view state --------------------------------------------------------------------------------------
    void storeConfigurationSetting(const std::optional<std::string>& value, SettingKey key,
                                   const std::optional<std::string>& actionName);
    void saveCamera();
    // Whether saving the camera clicks the shutter: unless "NoShutterSound" is stored false, when the shown scene
    // has its grid on or an image as its background.
    bool shutterSoundWanted() const;
    // The application package's shutter sound; none when it is missing.
    static std::optional<std::filesystem::path> shutterSoundFile();
    // Plays the shutter sound (silence without an audio device or without the file).
    void playShutterSound();
    // How many times the shutter sound was started.
    int shutterSoundsPlayed() const { return shutterSoundsPlayed_; }
    void toggleLock();
    void resetScene();
    void resetSceneToDefault();
    void resetCamera(const std::optional<platform::scene::Transform>& transform, double duration) override;
    std::optional<platform::scene::Transform> initialTransform() const override { return initialTransForm_; }
    std::optional<platform::scene::Transform> cameraTransform() const override;
    // The main menu's view of the pane (SceneViewMenuState.cpp).
    MenuState menuState() const override;
    bool canResetToDefault() const;
    void restoreStoredSetting();
    void configureCameraController();
    // "Camera Setting...": presents the camera settings under the view, with the view's point-of-view reports on.
    void showCameraController();
    // Done in the camera settings: stores their field of view ("Set Field of View") and lets them go.
    void cameraControllerDidChange(CameraViewController* controller) override;
    CameraViewController* cameraController() const { return cameraController_.get(); }
    // Renders the view at 144 x 144 pixels without the live view's aids, on the view's frame thread, and then posts
    // it as the selected project scene's thumbnail ("thumbnailChangedNotification"); nothing without a selected
    // project scene.
    void updateThumbnail(bool changed);
    static constexpr int thumbnailSize = 144;
    // The thumbnail follows the material: once the maps written into it have stopped rendering (no render has run
    // for thumbnailSettleMilliseconds), or at the latest when the document is about to be saved, the picture is
    // made again. It is a change of the document when the document is edited (an import, a map edited) or had no
    // picture for the shown material; a document that opens with one stays unchanged.
    void materialMapsDidChange() override;
    static constexpr int thumbnailSettleMilliseconds = 250;
    // Makes the waiting picture now, when there is one; saving: on the way into a save.
    void remakeWaitingThumbnail(bool saving);

    // --- Menus and toggles (SceneViewMenus.cpp) ------------------------------------------------------------------
    static constexpr const char* sceneMenuActionSelector = "sceneMenuAction:";
    static constexpr const char* toggleTesselationSelector = "toggleTesselation:";
    static constexpr const char* smoothnessSelector = "smoothness:";
    static constexpr const char* toggleHDRCameraSelector = "toggleHDRCamera:";
    static constexpr const char* toggleBackgroundSelector = "toggleBackground:";
    static constexpr const char* toggleGridSelector = "toggleGrid:";
    static constexpr const char* toggleImageSelector = "toggleImage:";
    static constexpr const char* toggleAspectSelector = "toggleAspect:";
    static constexpr const char* togglePlayModeSelector = "togglePlayMode:";
    static constexpr const char* resetSceneSelector = "resetScene:";
    static constexpr const char* resetSceneToDefaultSelector = "resetSceneToDefault:";
    static constexpr const char* saveCameraSelector = "saveCamera:";
    static constexpr const char* showCameraControllerSelector = "showCameraController:";
    static constexpr const char* toggleLockSelector = "toggleLock:";
    static constexpr const char* disableTesselationKey = "DisableTesselation";
    static constexpr const char* hideHDRCameraKey = "HideHDRCamera";
    // Up to this many geometries are listed at the head of the scene menu; more go into a submenu.
    static constexpr int inlineGeometryLimit = 20;

    QMenu* geometryMenu();
    void buildGeometryMenu();
    void populateGeometryMenu(QMenu* target) override;
    void buildSceneMenu(QMenu* target);
    void refreshSceneMenuAsync();
    // The scene view's context menu now (rebuilt by every refresh).
    QMenu* sceneMenu() const { return sceneMenu_.get(); }
    void setTessellation(int level);
    void applyTessellation(bool on);
    bool usesHDRCamera() const;
    void updateHDRBackground();
    void updateHDRCamera();
    void toggleTesselation();
    void toggleHDRCamera();
    void toggleBackground();
    void toggleGrid();
    void togglePlayMode();
    // The background image behind the scene (shown while the HDR background is off): a file's image stored by path
    // under "backgroundImage" ("Set Background Image"), none clears it ("Clear Background Image").
    void setBackgroundImage(const std::optional<std::filesystem::path>& url);
    // Shows or hides the background image; nothing is stored.
    void toggleImage();
    // Fits or fills the view with the background image, storing the new gravity under "imageAspect".
    void toggleAspect();
    // On the main queue: the toolbar of the pane's window refreshes its items, when it shows.
    void updateToolbarAsync();

    bool respondsToCommand(const QString& selector) const override;
    void performCommand(const QString& selector, QAction* sender) override;
    bool validateMenuItem(QAction* item) override;

protected:
    QWidget* loadView() override;
    void viewDidLoad() override;

private:
    // The image of the file at the path; a null image for a path that is no file (the stored "false") or no image.
    static QImage loadBackgroundImage(const std::string& path);
    // The background view takes the image of the path (none clears it at once) once it is decoded.
    void showBackgroundImage(const std::optional<std::string>& path);
    std::optional<surfkit::PBRConfigurationSetting> currentSetting() const;
    std::optional<std::string> settingText(SettingKey key) const;
    NodePtr firstVisible() const;
    NodePtr selectStoredGeometry(const surfkit::PBRScenePtr& scene, NodePtr target) const;
    void moveToStoredCamera(const NodePtr& node, const surfkit::PBRScenePtr& scene, double duration);
    void setSelected(const NodePtr& node);
    void finishCameraReset(double exposureOffset);
    void updatedPointOfView(const platform::foundation::Notification& notification);
    void postThumbnail(const QImage& picture, bool changed, const std::shared_ptr<surfkit::PBRDocument>& documentObject,
                       const surfkit::PBRProjectScenePtr& projectScene);

    QPointer<SelectionSceneView> sceneView_;
    SceneViewDelegate* delegate_ = nullptr;
    std::weak_ptr<platform::scene::Node> selectedNode_;
    surfkit::PBRScenePtr materialScene_;
    int defaultTesselation_ = 1;
    bool showHDRBackground_ = true;
    std::optional<DefaultSetting> defaultSetting_;
    std::optional<platform::scene::Transform> defaultTransForm_;
    std::optional<platform::scene::Transform> initialTransForm_;
    platform::foundation::ObserverToken pointOfViewObserver_;
    platform::foundation::ObserverToken willSaveObserver_;
    QPointer<QTimer> thumbnailTimer_;
    bool thumbnailWaiting_ = false;
    std::unique_ptr<CameraViewController> cameraController_;
    std::unique_ptr<QMenu> geometryMenu_;
    std::unique_ptr<QMenu> sceneMenu_;
    int backgroundRequest_ = 0;
    std::unique_ptr<QSoundEffect> shutterSound_;
    int shutterSoundsPlayed_ = 0;
    std::shared_ptr<char> lifetime_ = std::make_shared<char>();
};

// A stored "fieldOfView" as the camera takes it: a positive number, else none (the default lens then).
std::optional<double> storedFieldOfView(const std::optional<std::string>& text);

} // namespace lumatex
