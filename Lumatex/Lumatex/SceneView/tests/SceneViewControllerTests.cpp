// The 3D pane's controller on the document's built-in scene: showing scenes and nodes, the grid default, the state
// captured on the first show, geometry switches, and the view settings stored under undo with their resets.
#include <QAction>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSoundEffect>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <cmath>
#include <numbers>

#include "Lumatex/Lumatex/App/Document.h"
#include "Lumatex/Lumatex/App/ProcessSetup.h"
#include "Lumatex/Lumatex/SceneView/SceneViewController.h"
#include "Platform/Foundation/Localized.h"
#include "Platform/Foundation/UndoManager.h"
#include "Platform/Foundation/UserDefaults.h"
#include "SurfkitCore/PBRDocument/PBRSceneExtensions.h"
#include "SurfkitUI/Controls/MenuItem.h"
#include "SurfkitUI/Controls/Storyboard.h"
#include "SurfkitUI/Controls/tests/UiTestSupport.h"

using lumatex::SceneViewController;
using platform::foundation::UserDefaults;
using platform::scene::NodePtr;
using Key = surfkit::PBRConfigurationSetting::SettingKey;

namespace {

// Runs the pane's controller on the built-in scene of a new document. init hands the document to
// the pane, which makes the scene, and showBuiltIn then puts it into the view; the first show also
// captures the state that resets return to. The tests give commands by selector or direct call and
// read the results from the scene, the view, the user defaults, the undo manager and, through
// stored(), the document's configuration. User defaults and the string table outlive a single
// test, so init or the tests themselves clear what they set there.
struct RecordingDelegate : lumatex::SceneViewDelegate {
    // In the order of the calls, with null entries for calls without a node.
    std::vector<NodePtr> configured;
    // The diffuse colour of each configured node's material when the delegate was told ("" for none).
    std::vector<std::string> diffuseWhenTold;
    platform::imaging::BitmapPtr imageFor(const std::filesystem::path&, int) override { return nullptr; }
    // Node, geometry, material and colour may each be missing; an empty string then fills the
    // place, so both vectors keep the same length and an index means the same call in each.
    void didSelectNode(const NodePtr& node, const std::optional<HintDictionary>&) override {
        configured.push_back(node);
        const auto material = node && node->geometry() ? node->geometry()->firstMaterial() : nullptr;
        const platform::scene::Color* color = material ? material->diffuse()->contents().color() : nullptr;
        diffuseWhenTold.push_back(color ? color->toHexString() : std::string());
    }
    void materialsDidChange(const NodePtr&, const std::optional<HintDictionary>&) override {}
};

} // namespace

class SceneViewControllerTests : public QObject {
    Q_OBJECT
    std::shared_ptr<lumatex::Document> document_;
    // Declared after the document and so destroyed before it, the same order cleanup uses.
    std::unique_ptr<SceneViewController> pane_;

    // Gives nothing when there is no current setting or the key was never stored. That differs
    // from the text "false", which the pane writes when a setting is cleared, and several tests
    // depend on the difference.
    std::optional<std::string> stored(Key key) const {
        const auto setting = document_->configuration().currentSetting();
        const auto property = setting ? setting->property(key) : std::nullopt;
        return property ? std::optional(property->stringValue) : std::nullopt;
    }
    // The controller's own overload takes the node first and the scene second; the one of the pane
    // interface has them the other way round.
    void showBuiltIn(const NodePtr& node = nullptr) { pane_->showScene(node, pane_->materialScene(), false); }
    // Null when the scene has no node of that name.
    NodePtr node(const std::string& name) const { return pane_->materialScene()->nodeWithName(name); }
    // A copy of the box's geometry drawn with the given material, as a node of that name in the built-in scene.
    NodePtr addGeometry(const std::string& name, const platform::scene::MaterialPtr& material) const {
        auto added = node("Box")->copyNode();
        added->setName(name);
        // The material is replaced on a copy, so the box keeps its own.
        auto geometry = node("Box")->geometry()->copy();
        geometry->replaceMaterial(0, material);
        added->setGeometry(geometry);
        surfkit::currentRootNode(*pane_->materialScene())->addChildNode(added);
        return added;
    }

private slots:
    void initTestCase() { lumatex::setUpProcess(); }

    void init() {
        // Both keys are read when a scene is shown, so a value left by an earlier test would
        // change the grid or the tessellation level found here.
        for (const char* key : {SceneViewController::hideGridKey, SceneViewController::defaultTesselationKey})
            UserDefaults::standard().removeObject(key);
        document_ = std::make_shared<lumatex::Document>();
        pane_ = std::make_unique<SceneViewController>();
        // Called for its effect: the view is there before the document arrives.
        pane_->view();
        pane_->setRepresentedObject(document_);
        // When a check in init fails, Qt Test does not run the test function, so the tests can use
        // the scene and the box without asking again.
        QVERIFY(pane_->materialScene());
        QVERIFY(node("Box"));
    }
    void cleanup() {
        // The pane is let go while the document it works on is still alive.
        pane_.reset();
        document_.reset();
    }

    void theWorkspaceMakesThePaneFromItsStoryboardScene() {
        // The storyboard looks the controller up by name, so it has to be registered before it can
        // be instantiated.
        SceneViewController::registerScene();
        std::unique_ptr<QObject> made = surfkit::ui::Storyboard::instantiateController(
            QLatin1String(lumatex::DocumentWindowContent::storyboardName),
            QLatin1String(lumatex::SceneViewPane::storyboardScene));
        // A cast across the hierarchy, from QObject to the pane interface; it gives null if the
        // object made does not implement that interface.
        auto* pane = dynamic_cast<lumatex::SceneViewPane*>(made.get());
        QVERIFY(pane);
        QVERIFY(dynamic_cast<surfkit::ui::ViewController*>(made.get()));
        // Through the pane's interface: the scene is shown with the node, and the view answers for selection.
        auto* controller = static_cast<SceneViewController*>(pane);
        // A static cast is enough because registerScene of this very class supplied the object.
        controller->view();
        controller->setRepresentedObject(document_);
        // The interface's overload: scene first, then node.
        pane->showScene(controller->materialScene(), nullptr, false);
        QVERIFY(pane->sceneView());
        QCOMPARE(controller->sceneView()->scene(), platform::scene::ScenePtr(controller->materialScene()));
        // Set through the interface and read through the controller, which shows that both lead to
        // the same view.
        pane->sceneView()->setCanSelectNode(true);
        QVERIFY(controller->sceneView()->canSelectNode());
    }

    void theBuiltInSceneIsBuiltOnceAndShownByTheFirstShow() {
        const auto scene = pane_->materialScene();
        // Handing over the same document again must keep the scene object, or edits made to it
        // would be lost.
        pane_->setRepresentedObject(document_);
        QCOMPARE(pane_->materialScene(), scene);
        // Having a document is not enough; the view stays without a scene until showScene is
        // called.
        QVERIFY(!pane_->sceneView()->scene());
        showBuiltIn();
        QCOMPARE(pane_->sceneView()->scene(), platform::scene::ScenePtr(scene));
        QVERIFY(pane_->defaultSetting());
        QVERIFY(pane_->defaultTransform());
        QVERIFY(pane_->sceneView()->pointOfView());
        // Taken once: a turned root on a later show leaves the captured state alone.
        const double captured = pane_->defaultSetting()->worldRotation;
        // Turns the root by one radian, so a second capture would give a different rotation and be
        // noticed.
        surfkit::currentRootNode(*scene)->setTransform(lumatex::withYaw({}, 1.0));
        showBuiltIn();
        QCOMPARE(pane_->defaultSetting()->worldRotation, captured);
    }

    void selectionFollowsTheNodeArgument() {
        showBuiltIn();
        const NodePtr box = node("Box");
        showBuiltIn(box);
        QCOMPARE(pane_->selectedNode(), box);
        // The selection is held in two places, the pane and the scene, and they have to agree.
        QCOMPARE(pane_->materialScene()->selectedNode(), box);
        // The same node again: unchanged.
        showBuiltIn(box);
        QCOMPARE(pane_->selectedNode(), box);
        // A hidden node leaves the selection in place.
        auto hidden = platform::scene::Node::make(std::string("Hidden"));
        hidden->setHidden(true);
        showBuiltIn(hidden);
        // Neither taken as the new selection nor treated like a null node, which would clear it.
        QCOMPARE(pane_->selectedNode(), box);
        // No node clears both.
        showBuiltIn();
        QVERIFY(!pane_->selectedNode());
        QVERIFY(!pane_->materialScene()->selectedNode());
    }

    // The stored value only works in one direction: false shows the grid, while true or no value
    // leaves it as the scene had it. Hence true appears twice, once with the grid on before and
    // once with it off.
    void hideGrid_data() {
        QTest::addColumn<int>("stored"); // -1 none, 0 false, 1 true
        QTest::addColumn<bool>("visibleBefore");
        QTest::addColumn<bool>("visibleAfter");
        QTest::newRow("stored false shows it") << 0 << false << true;
        QTest::newRow("stored true leaves it shown") << 1 << true << true;
        QTest::newRow("stored true leaves it hidden") << 1 << false << false;
        QTest::newRow("absent leaves it hidden") << -1 << false << false;
    }
    void hideGrid() {
        QFETCH(int, stored);
        QFETCH(bool, visibleBefore);
        QFETCH(bool, visibleAfter);
        // For -1 nothing is written; the row relies on init having removed the key.
        if (stored >= 0) UserDefaults::standard().setBool(SceneViewController::hideGridKey, stored == 1);
        const auto scene = pane_->materialScene();
        // The scene is set up before the grid is chosen, so the choice is the last change before
        // the show.
        scene->setupDefaultScene();
        scene->setWantsGrid(visibleBefore);
        showBuiltIn();
        QCOMPARE(scene->gridIsVisible(), visibleAfter);
    }

    void findGeometryNodeInBothModes() {
        showBuiltIn();
        const auto scene = pane_->materialScene();
        const auto root = surfkit::currentRootNode(*scene);
        // Instant: only the named node stays visible; a name nobody bears hides every geometry.
        const NodePtr found = pane_->findGeometryNode("Box", false);
        QCOMPARE(found, node("Box"));
        QVERIFY(!found->isHidden());
        // The predicate accepts everything, and the condition then leaves out the found node,
        // cameras and the grid, which the switch of geometry does not hide.
        for (const auto& n : root->childNodes([](const platform::scene::Node&) { return true; }))
            if (n != found && !n->camera() && n->name() != surfkit::PBRScene::GridNodeName) QVERIFY(n->isHidden());
        QVERIFY(!pane_->findGeometryNode("Nobody", false));
        // The box found a moment ago is hidden as well: the instant mode hides first and does not
        // put the old geometry back.
        QVERIFY(found->isHidden());
        // Animated: a name nobody bears changes nothing.
        pane_->findGeometryNode("Box", false);
        QVERIFY(!pane_->findGeometryNode("Nobody", true));
        QVERIFY(!found->isHidden());
    }

    void showGeometryMovesASameNameMaterialWithoutTheDelegate() {
        RecordingDelegate delegate;
        pane_->setDelegate(&delegate);
        showBuiltIn();
        const NodePtr box = node("Box");
        showBuiltIn(box);
        // Keeps the material object itself, because the check further down is about identity and
        // not about equal values.
        const auto edited = box->geometry()->firstMaterial();
        // A second geometry whose material bears the same name.
        const NodePtr other = addGeometry("Other", edited->copy());
        pane_->showGeometry("Other", true);
        QCOMPARE(pane_->selectedNode(), other);
        // The second geometry now draws with the very object edited on the box, so edits made so
        // far and later ones show there too.
        QCOMPARE(other->geometry()->firstMaterial(), edited);
        // Also covers the earlier show with the box: selecting through showScene does not call the
        // delegate either.
        QVERIFY(delegate.configured.empty());
        // The delegate is a local of this test while the pane lives on until cleanup, so the pane
        // must let go of it first.
        pane_->setDelegate(nullptr);
    }

    void showGeometryAppliesTheStoredSettingsOfAnotherMaterialBeforeTheDelegateHears() {
        RecordingDelegate delegate;
        pane_->setDelegate(&delegate);
        showBuiltIn();
        const NodePtr box = node("Box");
        showBuiltIn(box);
        // The document stores a colour for "Granite", the material of a second geometry added afterwards.
        document_->modifyConfiguration([](surfkit::Configuration& configuration) {
            configuration.syncMaterials = true; // as every document with a window has it
            configuration.materialConfig.insert_or_assign(
                "Granite", surfkit::MaterialConfig("Granite", "#1A2B3C", std::string("diffuse.contents")));
        });
        auto granite = box->geometry()->firstMaterial()->copy();
        // The new name keeps the box's material from being moved over, as happens between
        // materials of the same name.
        granite->setName(std::string("Granite"));
        const NodePtr other = addGeometry("Other", granite);
        pane_->showGeometry("Other", false);
        QCOMPARE(delegate.configured, std::vector<NodePtr>{other});
        // The colour was read inside the callback, so this proves the order: settings first, then
        // the delegate. It is stored with a leading # and comes back as hex digits alone.
        QCOMPARE(delegate.diffuseWhenTold, std::vector<std::string>{"1A2B3C"});
        pane_->setDelegate(nullptr);
    }

    void toggleHDRCameraStoresWhetherTheCameraWantedHDR() {
        UserDefaults::standard().removeObject(SceneViewController::hideHDRCameraKey);
        showBuiltIn();
        const NodePtr pov = pane_->sceneView()->pointOfView();
        QVERIFY(pov && pov->camera());
        // The starting state is not assumed. The loop expects the opposite of it after the first
        // toggle and the state itself after the second.
        const bool before = pane_->usesHDRCamera();
        for (const bool wanted : {!before, before}) {
            pane_->performCommand(QLatin1String(SceneViewController::toggleHDRCameraSelector), nullptr);
            QCOMPARE(pane_->usesHDRCamera(), wanted);
            // Tells a stored false from no value at all, which the boolean reading alone may not
            // do.
            QVERIFY(UserDefaults::standard().object(SceneViewController::hideHDRCameraKey));
            // The key says whether to hide the HDR camera, so it holds the opposite of what is
            // wanted: switching HDR on stores false.
            QCOMPARE(UserDefaults::standard().boolValue(SceneViewController::hideHDRCameraKey), !wanted);
        }
        UserDefaults::standard().removeObject(SceneViewController::hideHDRCameraKey);
    }

    void theCameraSettingsEditThePointOfViewAndDoneStoresTheFieldOfView() {
        showBuiltIn();
        const NodePtr pov = pane_->sceneView()->pointOfView();
        QVERIFY(pov && pov->camera());
        pane_->performCommand(QLatin1String(SceneViewController::showCameraControllerSelector), nullptr);
        auto* settings = pane_->cameraController();
        QVERIFY(settings && settings->popover() && settings->popover()->isShown());
        QCOMPARE(settings->pointOfView(), pov);
        // While the settings are open the view reports moves of its point of view; Done switches
        // that off again, as checked below.
        QVERIFY(pane_->sceneView()->promoteUpdates());
        // A point-of-view report from the view refills the position fields.
        QTRY_VERIFY(!settings->textField(lumatex::CameraViewController::x)->text().isEmpty());
        // The move alone is not what the test is about; the notification is posted by hand in
        // place of the view's own. Its object has to be the view's notification object, or an
        // observer bound to that object would not hear it.
        pov->setPosition({0.5, 0.25, 3});
        platform::foundation::NotificationCenter::defaultCenter().post(
            lumatex::SceneView::updatePointOfViewNotification, pane_->sceneView()->notificationObject());
        QTRY_COMPARE(settings->textField(lumatex::CameraViewController::y)->text(), QStringLiteral("0.25"));
        // A lens typed in reaches the camera; Done stores the field of view under undo and lets the settings go.
        QLineEdit* fov = settings->textField(lumatex::CameraViewController::fov);
        fov->setFocus();
        fov->selectAll();
        // Removes the selected text, so that "40" replaces the old value instead of being added to
        // it.
        QTest::keyClick(fov, Qt::Key_Backspace);
        QTest::keyClicks(fov, QStringLiteral("40"));
        QTest::keyClick(fov, Qt::Key_Return);
        // The lens has changed before Done is clicked; Done only adds the stored setting.
        QCOMPARE(pov->camera()->fieldOfView, 40.0);
        QTest::mouseClick(settings->doneButton(), Qt::LeftButton);
        // The number is written with a decimal, so 40 becomes "40.0", and the text is compared
        // exactly.
        QCOMPARE(stored(Key::fieldOfView), std::optional<std::string>("40.0"));
        QVERIFY(!pane_->cameraController());
        QVERIFY(!pane_->sceneView()->promoteUpdates());
        // Ends the group that collects the undo registrations, so the store stands as a finished
        // step before its name is read.
        document_->undoManager()->endAutomaticGroup();
        QCOMPARE(document_->undoManager()->undoActionName(), std::string("Set Field of View"));
    }

    void storesAndTheirUndo() {
        // The groups are ended by hand between the stores. Two stores in one open group would be
        // undone together, and the test could not tell whether the second had registered anything.
        auto* undo = document_->undoManager();
        // Absent under a key never stored: nothing, no undo.
        pane_->storeConfigurationSetting(std::nullopt, Key::backgroundImage, "Clear Background Image");
        QVERIFY(!stored(Key::backgroundImage));
        QVERIFY(!undo->canUndo());
        // The same text twice: one undo.
        pane_->storeConfigurationSetting("/a.png", Key::backgroundImage, "Set Background Image");
        undo->endAutomaticGroup();
        pane_->storeConfigurationSetting("/a.png", Key::backgroundImage, "Set Background Image");
        undo->endAutomaticGroup();
        QCOMPARE(stored(Key::backgroundImage), std::optional<std::string>("/a.png"));
        // A single undo must use up everything: the second store of the same path may not have
        // left a step of its own.
        undo->undo();
        // Undoing the first store does not remove the key; the configuration then holds "false",
        // the text for a cleared setting.
        QCOMPARE(stored(Key::backgroundImage), std::optional<std::string>("false"));
        QVERIFY(!undo->canUndo());
        undo->redo();
        QCOMPARE(stored(Key::backgroundImage), std::optional<std::string>("/a.png"));
        // Absent over "false" stores "false" again, with an undo.
        pane_->storeConfigurationSetting(std::nullopt, Key::backgroundImage, "Clear Background Image");
        undo->endAutomaticGroup();
        pane_->storeConfigurationSetting(std::nullopt, Key::backgroundImage, "Clear Background Image");
        QCOMPARE(stored(Key::backgroundImage), std::optional<std::string>("false"));
        QCOMPARE(undo->undoActionName(), std::string("Clear Background Image"));
    }

    void saveCameraIsOneUndoStep() {
        showBuiltIn();
        // The second show selects the box, which gives saveCamera a geometry name to store.
        showBuiltIn(node("Box"));
        auto* undo = document_->undoManager();
        pane_->saveCamera();
        QCOMPARE(stored(Key::selectedGeometry), std::optional<std::string>("Box"));
        // A saved transform is a text of several values separated by spaces, so a space tells it
        // from the "false" of a cleared setting.
        QVERIFY(stored(Key::cameraTransform) && stored(Key::cameraTransform)->find(' ') != std::string::npos);
        QVERIFY(stored(Key::worldRotation));
        QCOMPARE(undo->undoActionName(), std::string("Save Camera Position"));
        // Noted before the undo, to show at the end that undoing takes back the stored values but
        // does not move the camera.
        const auto camera = pane_->sceneView()->pointOfView()->transform();
        undo->undo();
        // The undo names come through the string table.
        platform::foundation::StringTable::load(
            {{"Save Camera Position", "Kameraposition sichern"}, {"Lock for editing", "Zum Bearbeiten sperren"}});
        pane_->saveCamera();
        QCOMPARE(undo->undoActionName(), std::string("Kameraposition sichern"));
        undo->undo();
        pane_->toggleLock();
        undo->endAutomaticGroup();
        QCOMPARE(undo->undoActionName(), std::string("Zum Bearbeiten sperren"));
        undo->undo();
        // The table serves the whole process, so it is cleared before the remaining checks, where
        // a failure would end the test early.
        platform::foundation::StringTable::clear();
        // saveCamera wrote three keys. One undo for each save returns all three to "false" and
        // leaves nothing to undo, so each save was a single step.
        QCOMPARE(stored(Key::selectedGeometry), std::optional<std::string>("false"));
        QCOMPARE(stored(Key::cameraTransform), std::optional<std::string>("false"));
        QCOMPARE(stored(Key::worldRotation), std::optional<std::string>("false"));
        QVERIFY(!undo->canUndo());
        QVERIFY(pane_->sceneView()->pointOfView()->transform() == camera); // the camera does not move
    }

    // With the HDR background off the stored background image shows where the scene is clear; the two toggles
    // hide and show it and switch its fit (storing the gravity), and clearing it disables them.
    void theBackgroundImageShowsBehindTheClearSceneWithItsToggles() {
        // Lives for the whole test, because the pane reads the file again when the stored image
        // comes back.
        QTemporaryDir folder;
        QWidget* view = pane_->view();
        view->resize(400, 300);
        view->show();
        // The checks below read drawn pixels, so the widget has to be on screen first.
        QVERIFY(QTest::qWaitForWindowExposed(view));
        showBuiltIn(node("Box"));
        QTRY_VERIFY(pane_->sceneView()->hasRenderer());
        const QSize size = pane_->sceneView()->size();
        const QString file = folder.filePath(QStringLiteral("Backdrop.png"));
        // A tenth of the view in both directions keeps its proportions, so the image reaches the
        // corners when fitted as well as when filling.
        QImage backdrop(size / 10, QImage::Format_RGB32);
        backdrop.fill(Qt::red);
        QVERIFY(backdrop.save(file));

        QAction image, aspect;
        surfkit::ui::menuItem::setSelector(&image, QLatin1String(SceneViewController::toggleImageSelector));
        surfkit::ui::menuItem::setSelector(&aspect, QLatin1String(SceneViewController::toggleAspectSelector));
        // No image is stored yet, so both toggles have to be disabled.
        QVERIFY(!pane_->validateMenuItem(&image));
        QVERIFY(!pane_->validateMenuItem(&aspect));
        auto cornerIsRed = [&] {
            // The frame the change asks for comes from the frame thread, and the sky with its bake.
            lumatex::SelectionSceneView* shownView = pane_->sceneView();
            // repaint draws at once, so the frame number read next already belongs to a frame
            // asked for after the change.
            shownView->repaint();
            const auto asked = shownView->requestedFrame();
            // Frames are numbered upward, so a shown number at or above the one asked for means
            // the change is in the picture. The wait ends after 20 seconds and the check then
            // answers false.
            if (!QTest::qWaitFor([&] { return shownView->shownFrame() >= asked && !shownView->isBakingEnvironment(); },
                                 20000))
                return false;
            // In the frame buffer and in a grab of the widget alike.
            const QImage frame = pane_->sceneView()->snapshot();
            const QImage grabbed = pane_->sceneView()->grab().toImage();
            // A point close to the corner, away from the box in the middle, where nothing but the
            // background can show.
            return frame.pixelColor(2, 2) == QColor(Qt::red) && grabbed.pixelColor(2, 2) == QColor(Qt::red);
        };

        // Toggles only when the HDR background is on, so that the test starts with it off whatever
        // the pane's initial state.
        if (pane_->showHDRBackground()) pane_->toggleBackground();
        pane_->setBackgroundImage(std::filesystem::path(file.toStdString()));
        QCOMPARE(stored(Key::backgroundImage), std::optional(file.toStdString()));
        QCOMPARE(document_->undoManager()->undoActionName(), std::string("Set Background Image"));
        // Polled, because the image may arrive after setBackgroundImage has returned.
        QTRY_VERIFY(pane_->sceneView()->backgroundView().isImageVisible());
        QVERIFY(cornerIsRed());
        QVERIFY(pane_->validateMenuItem(&image));
        // Validation is what gives the action its current title, so it has to run before each
        // reading of the title.
        QCOMPARE(surfkit::ui::menuItem::title(&image), QStringLiteral("Hide Background Image"));
        QVERIFY(pane_->validateMenuItem(&aspect));
        QCOMPARE(surfkit::ui::menuItem::title(&aspect), QStringLiteral("Fill Background Image"));
        surfkit::ui::testing::saveScreenshot(view, QStringLiteral("scene-view-background-image"));

        pane_->performCommand(QLatin1String(SceneViewController::toggleImageSelector), &image);
        QVERIFY(!cornerIsRed());
        pane_->validateMenuItem(&image);
        QCOMPARE(surfkit::ui::menuItem::title(&image), QStringLiteral("Show Background Image"));
        pane_->performCommand(QLatin1String(SceneViewController::toggleImageSelector), &image);
        QVERIFY(cornerIsRed());

        // Ends the image's undo group, so that the change of fit gets a step and a name of its
        // own.
        document_->undoManager()->endAutomaticGroup();
        pane_->performCommand(QLatin1String(SceneViewController::toggleAspectSelector), &aspect);
        // The stored text is the gravity's name as BackgroundView spells it, not a boolean.
        QCOMPARE(stored(Key::imageAspect), std::optional<std::string>("resizeAspectFill"));
        QCOMPARE(document_->undoManager()->undoActionName(), std::string("Set Background Image Aspect"));
        pane_->validateMenuItem(&aspect);
        QCOMPARE(surfkit::ui::menuItem::title(&aspect), QStringLiteral("Fit Background Image"));
        pane_->performCommand(QLatin1String(SceneViewController::toggleAspectSelector), &aspect);
        QCOMPARE(stored(Key::imageAspect), std::optional<std::string>("resizeAspect"));

        // The HDR background hides it; switched off again, the stored image comes back.
        pane_->toggleBackground();
        QVERIFY(!cornerIsRed());
        // Empties the view by hand, so the image that returns below can only have been loaded
        // again from the stored path.
        pane_->sceneView()->backgroundView().setBackgroundImage(QImage());
        pane_->toggleBackground();
        QTRY_VERIFY(pane_->sceneView()->backgroundView().isImageVisible());
        QVERIFY(cornerIsRed());

        document_->undoManager()->endAutomaticGroup();
        // No path means clearing: "false" is stored, the view loses its image and the toggles are
        // disabled again.
        pane_->setBackgroundImage(std::nullopt);
        QCOMPARE(stored(Key::backgroundImage), std::optional<std::string>("false"));
        QCOMPARE(document_->undoManager()->undoActionName(), std::string("Clear Background Image"));
        QVERIFY(!pane_->sceneView()->backgroundView().isImageVisible());
        QVERIFY(!pane_->validateMenuItem(&image));
        QVERIFY(!cornerIsRed());
        // Switches the HDR background on again, which has been off since the middle of the test.
        pane_->toggleBackground();
        view->hide();
    }

    // The sound depends on two things: the grid or an image background makes it wanted, and a
    // stored false overrides both. The key's name reads the other way round, since a stored true
    // leaves the sound on.
    void theShutterClicksWithTheGridOrAnImageBackgroundUnlessSilenced_data() {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<bool>("grid");
        QTest::addColumn<bool>("imageBackground");
        QTest::addColumn<bool>("plays");
        QTest::newRow("nothing stored, the grid on") << "" << true << false << true;
        QTest::newRow("nothing stored, an image behind") << "" << false << true << true;
        QTest::newRow("nothing stored, neither") << "" << false << false << false;
        QTest::newRow("stored true still plays") << "true" << true << false << true;
        QTest::newRow("stored false silences") << "false" << true << true << false;
    }
    void theShutterClicksWithTheGridOrAnImageBackgroundUnlessSilenced() {
        QFETCH(QString, stored);
        QFETCH(bool, grid);
        QFETCH(bool, imageBackground);
        QFETCH(bool, plays);
        // An empty text stands for no stored value; the key is then removed, as storing false
        // would mean silence.
        if (stored.isEmpty())
            UserDefaults::standard().removeObject(SceneViewController::noShutterSoundKey);
        else
            UserDefaults::standard().setBool(SceneViewController::noShutterSoundKey, stored == QLatin1String("true"));
        showBuiltIn(node("Box"));
        const auto scene = pane_->materialScene();
        // Grid and background are set after the show, which could otherwise change the grid
        // according to the defaults.
        scene->setWantsGrid(grid);
        // The bitmap of 2 x 2 pixels with four bytes each takes 16 bytes. The other case still has
        // contents, a fully clear colour, so it is the kind of contents that counts and not
        // whether there are some.
        scene->background()->setContents(
            imageBackground ? platform::scene::Value(platform::imaging::Bitmap::make(
                                  2, 2, 4, platform::imaging::ComponentType::UInt8, platform::imaging::ColorModel::sRGB,
                                  std::vector<std::uint8_t>(16, 200)))
                            : platform::scene::Value(platform::foundation::Color::grey(0, 0)));
        QCOMPARE(pane_->shutterSoundWanted(), plays);
        pane_->saveCamera();
        // The pane is new for every row, so the count starts at zero and one save adds at most
        // one.
        QCOMPARE(pane_->shutterSoundsPlayed(), plays ? 1 : 0);
        UserDefaults::standard().removeObject(SceneViewController::noShutterSoundKey);
    }

    // The sound is generated at build time into the application's package, as a file the sound player reads.
    void theShutterSoundIsAWaveTheSoundPlayerReads() {
        const auto file = SceneViewController::shutterSoundFile();
        QVERIFY(file);
        QSoundEffect effect;
        effect.setSource(QUrl::fromLocalFile(QString::fromStdString(file->string())));
        // The file loads in the background. Waiting for either outcome lets a broken file fail at
        // once in the next line instead of running into the timeout.
        QTRY_VERIFY(effect.status() == QSoundEffect::Ready || effect.status() == QSoundEffect::Error);
        QCOMPARE(effect.status(), QSoundEffect::Ready);
    }

    void lockToggles() {
        int posted = 0;
        // Bound to this document, so a change of lock in another one would not count. The token is
        // held until the test ends, as the observer writes to the local counter.
        auto token = platform::foundation::NotificationCenter::defaultCenter().addObserver(
            SceneViewController::documentLockChangedNotification, document_.get(),
            [&](const platform::foundation::Notification&) { ++posted; });
        pane_->toggleLock();
        // Each toggle gets its own group, so the undo below takes back only the second one.
        document_->undoManager()->endAutomaticGroup();
        QCOMPARE(stored(Key::lockForEditing), std::optional<std::string>("true"));
        pane_->toggleLock();
        document_->undoManager()->endAutomaticGroup();
        QCOMPARE(stored(Key::lockForEditing), std::optional<std::string>("false"));
        QCOMPARE(posted, 2);
        // Undo and redo of the lock tell the map pane too.
        document_->undoManager()->undo();
        // The second toggle stored "false", so undoing it returns to the "true" of the first.
        QCOMPARE(stored(Key::lockForEditing), std::optional<std::string>("true"));
        QCOMPARE(posted, 3);
        document_->undoManager()->redo();
        QCOMPARE(posted, 4);
    }

    void resetToDefaultTurnsTheRootBack_data() {
        QTest::addColumn<double>("degrees");
        QTest::newRow("unrotated") << 0.0;
        QTest::newRow("a quarter turn") << 90.0;
    }
    void resetToDefaultTurnsTheRootBack() {
        QFETCH(double, degrees);
        const auto root = surfkit::currentRootNode(*pane_->materialScene());
        // Turned before the first show, so this angle is the one captured as the default; the
        // reset has to return to it and not simply to zero.
        root->setTransform(lumatex::withYaw({}, degrees * std::numbers::pi / 180));
        showBuiltIn();
        // The state is the captured one, so there is nothing to reset yet.
        QVERIFY(!pane_->canResetToDefault());
        // 0.7 radians is about 40 degrees, away from both starting angles, so the reset has a real
        // turn to make in each row.
        root->setTransform(lumatex::withYaw({}, 0.7));
        pane_->sceneView()->setExposureOffset(3);
        QVERIFY(pane_->canResetToDefault());
        pane_->resetSceneToDefault();
        // Polled, since the root need not be back when the call returns. The angle is converted to
        // degrees to match the column.
        QTRY_VERIFY(std::abs(lumatex::yawOf(root->transform()) * 180 / std::numbers::pi - degrees) < 1e-6);
        QTRY_COMPARE(pane_->sceneView()->exposureOffset(), pane_->defaultSetting()->exposureOffset);
    }

    // The setting holds an edge length and the level follows from it: 0.0025 gives 0, 0.005 gives
    // 1 and 0.01 gives 2. A length that belongs to no level, such as 0.02, falls back to level 1,
    // and 0.005 replaces it in the defaults.
    void defaultTesselation_data() {
        QTest::addColumn<double>("stored");
        QTest::addColumn<int>("level");
        QTest::addColumn<double>("written");
        QTest::newRow("0.01 is low") << 0.01 << 2 << 0.01;
        QTest::newRow("0.02 is normal, written back") << 0.02 << 1 << 0.005;
        QTest::newRow("0.0025 is smooth") << 0.0025 << 0 << 0.0025;
    }
    void defaultTesselation() {
        QFETCH(double, stored);
        QFETCH(int, level);
        QFETCH(double, written);
        // Written before the first show, which is when the level is taken from it.
        UserDefaults::standard().setDouble(SceneViewController::defaultTesselationKey, stored);
        showBuiltIn();
        QCOMPARE(pane_->defaultTesselation(), level);
        QCOMPARE(UserDefaults::standard().doubleValue(SceneViewController::defaultTesselationKey), written);
    }

    void theSceneMenuListsUpToTwentyGeometriesInline_data() {
        QTest::addColumn<int>("count");
        QTest::newRow("20 inline") << 20;
        QTest::newRow("21 in a submenu") << 21;
    }
    void theSceneMenuListsUpToTwentyGeometriesInline() {
        QFETCH(int, count);
        const auto box = node("Box");
        // A scene of its own, because the geometries of the built-in one would upset the count.
        auto scene = surfkit::PBRScene::make(surfkit::PBRSceneDefaults::PreviewMode::liveView);
        const auto root = surfkit::currentRootNode(*scene);
        for (int i = 0; i < count; ++i) {
            // The nodes share the box's geometry and differ only in name, so the menu lists nodes
            // and not distinct geometries.
            auto n = platform::scene::Node::make(box->geometry(), "G" + std::to_string(i));
            root->addChildNode(n);
        }
        // Never listed: the grid, an unnamed node, a geometry without a material.
        root->addChildNode(platform::scene::Node::make(box->geometry(), std::string(surfkit::PBRScene::GridNodeName)));
        root->addChildNode(platform::scene::Node::make(box->geometry()));
        auto bare = box->geometry()->copy();
        // Taken from a copy, so the box and the nodes sharing its geometry keep their material.
        bare->setMaterials({});
        root->addChildNode(platform::scene::Node::make(bare, std::string("Bare")));
        showBuiltIn();
        pane_->showScene(nullptr, scene, false);
        QMenu menu;
        pane_->buildSceneMenu(&menu);
        const auto items = menu.actions();
        // With 20 the names fill entries 0 to 19 in the order they were added, the separator is
        // entry 20 and Details entry 21. With 21 they move into one submenu at entry 0, and
        // Details follows directly as entry 1.
        if (count <= 20) {
            for (int i = 0; i < count; ++i)
                QCOMPARE(surfkit::ui::menuItem::title(items[i]), QStringLiteral("G%1").arg(i));
            QVERIFY(items[count]->isSeparator());
            QCOMPARE(surfkit::ui::menuItem::title(items[count + 1]), QStringLiteral("Details"));
        } else {
            QCOMPARE(surfkit::ui::menuItem::title(items[0]), QStringLiteral("Geometry"));
            QVERIFY(items[0]->menu());
            // An exact count also proves that the three nodes added last were left out.
            QCOMPARE(items[0]->menu()->actions().size(), count);
            QCOMPARE(surfkit::ui::menuItem::title(items[1]), QStringLiteral("Details"));
        }
        QCOMPARE(surfkit::ui::menuItem::title(items.back()), QStringLiteral("Lock for editing"));
    }

    void validation() {
        showBuiltIn();
        showBuiltIn(node("Box"));
        QMenu menu;
        pane_->buildSceneMenu(&menu);
        // Searches the top level only and by the current title, which validation can change; null
        // when no entry bears it.
        auto find = [&](const QString& title) -> QAction* {
            for (QAction* a : menu.actions())
                if (surfkit::ui::menuItem::title(a) == title) return a;
            return nullptr;
        };
        QAction* box = find(QStringLiteral("Box"));
        QVERIFY(box);
        QVERIFY(pane_->validateMenuItem(box));
        QVERIFY(box->isChecked());
        // Looked up before validation, which renames it to "Hide Grid" once the grid is on; the
        // old title would find nothing afterwards.
        QAction* grid = find(QStringLiteral("Show Grid"));
        pane_->materialScene()->setWantsGrid(true);
        pane_->validateMenuItem(grid);
        QCOMPARE(surfkit::ui::menuItem::title(grid), QStringLiteral("Hide Grid"));
        QVERIFY(!pane_->validateMenuItem(find(QStringLiteral("Reset Camera")))); // nothing changed yet
        UserDefaults::standard().setBool(SceneViewController::disableTesselationKey, true);
        QMenu* details = find(QStringLiteral("Details"))->menu();
        QVERIFY(details);
        // The smoothness entries share one selector, so this finds them without depending on their
        // titles. With tessellation disabled none of them may be chosen.
        for (QAction* a : details->actions())
            if (surfkit::ui::menuItem::selector(a) == QLatin1String(SceneViewController::smoothnessSelector))
                QVERIFY(!pane_->validateMenuItem(a));
        UserDefaults::standard().removeObject(SceneViewController::disableTesselationKey);
    }

    void tessellationLevels() {
        auto& defaults = UserDefaults::standard();
        // Without any visible node, a level is neither taken nor stored.
        auto empty = surfkit::PBRScene::make(surfkit::PBRSceneDefaults::PreviewMode::liveView);
        showBuiltIn();
        pane_->showScene(nullptr, empty, false);
        // Removed after the shows, which can write this key themselves, so a value found below
        // could only come from setTessellation.
        defaults.removeObject(SceneViewController::defaultTesselationKey);
        pane_->setTessellation(2);
        // Still level 1, the normal one, and not the 2 asked for.
        QCOMPARE(pane_->defaultTesselation(), 1);
        QVERIFY(!defaults.object(SceneViewController::defaultTesselationKey));
        // Switched off: the level and its edge length are stored, the geometry is left alone.
        showBuiltIn(node("Box"));
        defaults.setBool(SceneViewController::disableTesselationKey, true);
        // Noted before the call: the level is remembered for later, but the box's tessellator has
        // to stay the same while tessellation is disabled.
        const auto before = node("Box")->geometry()->tessellator();
        pane_->setTessellation(2);
        QCOMPARE(pane_->defaultTesselation(), 2);
        // Level 2 is stored as its edge length, 0.01, and not as the number of the level.
        QCOMPARE(defaults.doubleValue(SceneViewController::defaultTesselationKey), 0.01);
        QVERIFY(node("Box")->geometry()->tessellator() == before);
        defaults.removeObject(SceneViewController::disableTesselationKey);
    }

    void thumbnailsOfTheSelectedProjectScene() {
        showBuiltIn(node("Box"));
        int posted = 0;
        platform::imaging::BitmapPtr thumbnail;
        bool changed = false;
        auto token = platform::foundation::NotificationCenter::defaultCenter().addObserver(
            SceneViewController::thumbnailChangedNotification, document_.get(),
            [&](const platform::foundation::Notification& n) {
                ++posted;
                // Both entries are looked up by name and type and are skipped when missing, so the
                // variables then keep their initial values.
                if (auto t = n.value<platform::imaging::BitmapPtr>("Thumbnail")) thumbnail = *t;
                if (auto c = n.value<bool>("Changed")) changed = *c;
            });
        pane_->updateThumbnail(true);
        // A thumbnail belongs to a project scene, so without a selected one the request ends with
        // no notification.
        QCOMPARE(posted, 0); // no project scene selected
        if (document_->projectScenes().empty()) QSKIP("the document has no project scene");
        document_->setSelectedProjectScene(document_->projectScenes().front());
        pane_->view()->resize(300, 200);
        pane_->view()->show();
        QVERIFY(QTest::qWaitForWindowExposed(pane_->view()));
        // The argument comes back as the notification's Changed value, which is checked at the
        // end.
        pane_->updateThumbnail(false);
        // Drawn on the view's frame thread, posted when it is in.
        QTRY_COMPARE_WITH_TIMEOUT(posted, 1, 30000);
        QVERIFY(thumbnail);
        QCOMPARE(thumbnail->width(), SceneViewController::thumbnailSize);
        QCOMPARE(thumbnail->height(), SceneViewController::thumbnailSize);
        // Without the view's aids: clear around the box (no sky, no grid), the box itself opaque.
        QCOMPARE(thumbnail->valueAt(1, 1, 3), 0.0f);
        const int middle = SceneViewController::thumbnailSize / 2;
        QCOMPARE(thumbnail->valueAt(middle, middle, 3), 1.0f);
        QVERIFY(!changed);
        // Drops the selection again before cleanup lets the pane and the document go.
        document_->setSelectedProjectScene(nullptr);
    }

    // The picture follows the maps: made again once their renders stop, as a change only of an edited document or
    // one without a picture, and at the latest when the document is saved.
    void theThumbnailFollowsTheMapsOnceTheyStopOrOnASave() {
        if (document_->projectScenes().empty()) QSKIP("the document has no project scene");
        showBuiltIn(node("Box"));
        const auto scene = document_->projectScenes().front();
        document_->setSelectedProjectScene(scene);
        pane_->view()->resize(300, 200);
        pane_->view()->show();
        QVERIFY(QTest::qWaitForWindowExposed(pane_->view()));
        // One entry for each notification, so the vector shows how many pictures were made as well
        // as which of them counted as a change.
        std::vector<bool> changes;
        auto token = platform::foundation::NotificationCenter::defaultCenter().addObserver(
            SceneViewController::thumbnailChangedNotification, document_.get(),
            [&](const platform::foundation::Notification& n) {
                const auto* changed = n.value<bool>("Changed");
                changes.push_back(changed && *changed);
                // What the workspace does with it.
                if (auto* picture = n.value<platform::imaging::BitmapPtr>("Thumbnail"))
                    document_->updateThumbnail(*picture, scene, false);
            });
        // Two calls in a row must give one picture. Each call puts it off until the maps have been
        // quiet for the settle time, and the exact comparison below allows a single entry.
        pane_->materialMapsDidChange();
        pane_->materialMapsDidChange();
        QVERIFY2(changes.empty(), "waits for the renders to stop");
        QTRY_COMPARE(changes, std::vector<bool>{true}); // the first picture of the scene
        pane_->materialMapsDidChange();
        QTRY_COMPARE(changes, (std::vector<bool>{true, false})); // unedited, with a picture: no change
        // Neither the new picture nor storing it may mark the document as edited, or just looking
        // at a scene would ask for a save.
        QVERIFY(!document_->isDocumentEdited());

        // Leaves a picture pending, so that the save comes before the settle time is over.
        pane_->materialMapsDidChange();
        QTemporaryDir folder;
        document_->save(folder.filePath(QStringLiteral("Saved.pbr")).toStdString(),
                        surfkit::PBRDocument::PBRDocumentType, platform::foundation::Document::SaveOperation::saveAs);
        // Checked without waiting: the save itself makes the pending picture, so the saved file
        // does not get the older one.
        QCOMPARE(changes.size(), std::size_t(3)); // made on the way into the save
        // Three settle times are enough for a leftover timer to fire; the count staying at 3 shows
        // that the save used up the pending request.
        QTest::qWait(3 * SceneViewController::thumbnailSettleMilliseconds);
        QCOMPARE(changes.size(), std::size_t(3));
        document_->setSelectedProjectScene(nullptr);
    }

    void storedFieldsOfView() {
        QCOMPARE(lumatex::storedFieldOfView(std::nullopt), std::optional<double>());
        // "false" is the text of a cleared setting. Like zero and negative numbers it counts as no
        // field of view.
        QCOMPARE(lumatex::storedFieldOfView("false"), std::optional<double>());
        QCOMPARE(lumatex::storedFieldOfView("0"), std::optional<double>());
        QCOMPARE(lumatex::storedFieldOfView("-5"), std::optional<double>());
        QCOMPARE(lumatex::storedFieldOfView("40"), std::optional<double>(40));
        // "false" stored: the default lens, never a field of view of 0.
        pane_->storeConfigurationSetting(std::nullopt, Key::fieldOfView, std::nullopt);
        // Without an action name, and before the first show, so that the show has to cope with the
        // stored "false".
        pane_->storeConfigurationSetting("false", Key::fieldOfView, std::nullopt);
        showBuiltIn();
        const auto camera = pane_->sceneView()->pointOfView()->camera();
        // A sensor of 24 and a focal length of 28, the same default lens that Reset in the camera
        // settings brings back.
        QCOMPARE(camera->sensorHeight, 24.0);
        QCOMPARE(camera->focalLength, 28.0);
        QVERIFY(camera->fieldOfView > 0);
    }
};

SURFKIT_UI_TEST_MAIN(SceneViewControllerTests)
#include "SceneViewControllerTests.moc"
