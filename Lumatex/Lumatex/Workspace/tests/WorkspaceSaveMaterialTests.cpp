// Saving the current material into a library folder: the accessory's setting, the request that only the document
// window's own workspace answers, the panel it opens, and the written package read back by the core's reader and as
// plain JSON.
#include <QCheckBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <fstream>
#include <nlohmann/json.hpp>

#include "Lumatex/Lumatex/TreeViewController/MaterialLibraryViewController.h"
#include "Lumatex/Lumatex/Workspace/SaveAccessoryViewController.h"
#include "Lumatex/Lumatex/Workspace/WorkspaceController.h"
#include "Lumatex/Lumatex/Workspace/tests/FakePanes.h"
#include "Platform/Foundation/MainQueue.h"
#include "Platform/Foundation/NotificationCenter.h"
#include "SurfkitUI/Controls/tests/UiTestSupport.h"

using namespace lumatex;
using namespace lumatex::testing;
namespace fs = std::filesystem;
using SettingKey = surfkit::PBRConfigurationSetting::SettingKey;
using Flags = std::map<QString, QString>;

// QFETCH and addColumn carry the flags in a QVariant, which needs this declaration. It has to
// stand outside every namespace, and it goes through the alias because the comma in
// std::map<QString, QString> would split the macro's argument.
Q_DECLARE_METATYPE(Flags)

namespace {

// A workspace in its own window for a document the test chooses, so that two of them can stand
// side by side. The controller owns the view; the window only hosts it.
struct Shown {
    surfkit::ui::ViewControllerPtr owner{new TestWorkspace};
    TestWorkspace* workspace = static_cast<TestWorkspace*>(owner.get());
    std::shared_ptr<Document> document;
    QWidget window;
    explicit Shown(std::shared_ptr<Document> shownDocument) : document(std::move(shownDocument)) {
        // Uses the member, since the parameter was moved from in the initializer list.
        workspace->setRepresentedObject(document);
        workspace->view()->setParent(&window);
        window.resize(900, 600);
        window.show();
    }
    ~Shown() {
        // Detached before the window goes, because a Qt parent deletes its children and the view
        // belongs to the controller.
        workspace->view()->setParent(nullptr);
        owner.reset();
    }
};

// Flattens the setting to text so that whole dictionaries can be compared. A key that is missing
// or one too many then fails a test just as a wrong value does.
Flags flagsOf(const surfkit::PBRConfigurationSetting& setting) {
    Flags flags;
    for (const auto& [key, property] : setting.settingDictionary)
        flags[QString::fromStdString(key)] = QString::fromStdString(property.stringValue);
    return flags;
}

// Builds what the accessory hands over: all three keys are present, with an unticked box stored as
// false and not left out.
surfkit::PBRConfigurationSetting panelSetting(bool camera, bool geometry, bool lock) {
    surfkit::PBRConfigurationSetting setting;
    setting.setProperty(surfkit::PBRProperty(camera), SettingKey::cameraTransform);
    setting.setProperty(surfkit::PBRProperty(geometry), SettingKey::selectedGeometry);
    setting.setProperty(surfkit::PBRProperty(lock), SettingKey::lockForEditing);
    return setting;
}

// The package as the core reads it.
surfkit::Configuration readBack(const fs::path& package) {
    // A fresh document reads the package, so nothing the writing document holds in memory can hide
    // a fault in the file.
    surfkit::PBRDocument reader;
    reader.readPBRConfiguration(package, surfkit::PBRDocument::PBRPackageDocumentType);
    return reader.configuration();
}

nlohmann::json configurationJSON(const fs::path& package) {
    std::ifstream in(package / "Configuration.json");
    // The parser throws on empty or broken input, so a missing file ends the test here and does
    // not yield an empty object.
    return nlohmann::json::parse(in);
}

} // namespace

class WorkspaceSaveMaterialTests : public QObject {
    Q_OBJECT
private slots:
    // Qt Test runs this before each test function and each data row, so the panes are installed
    // before any workspace is made.
    void init() { installPanes(); }

    void theSettingFollowsTheCheckboxes() {
        SaveAccessoryViewController accessory;
        // Before the first click the three keys are already there, all false.
        QCOMPARE(flagsOf(accessory.setting),
                 (Flags{{"cameraTransform", "false"}, {"lockForEditing", "false"}, {"selectedGeometry", "false"}}));
        accessory.saveCameraButton->click();
        accessory.lockButton->click();
        QCOMPARE(flagsOf(accessory.setting),
                 (Flags{{"cameraTransform", "true"}, {"lockForEditing", "true"}, {"selectedGeometry", "false"}}));
        // A second click unticks the box: the camera goes false, true, false, while the lock from
        // the step before keeps its value.
        accessory.saveCameraButton->click();
        accessory.saveGeometryButton->click();
        QCOMPARE(flagsOf(accessory.setting),
                 (Flags{{"cameraTransform", "false"}, {"lockForEditing", "true"}, {"selectedGeometry", "true"}}));
    }

    void theFormatRowShowsOnlyForAChoiceAndTheNameFollowsIt() {
        QFileDialog panel;
        // Qt's own dialog has widgets the test can reach, which a native panel would not offer.
        panel.setOption(QFileDialog::DontUseNativeDialog);
        panel.setAcceptMode(QFileDialog::AcceptSave);
        SaveAccessoryViewController accessory;
        // The accessory changes the name through this pointer, so it is set before any choice of
        // format.
        accessory.savePanel = &panel;
        accessory.fileTypePolicy = SavePanelAccessoryViewController::AllowedFileTypePolicy::fileType;
        SavePanelAccessoryViewController::setNameField(&panel, QStringLiteral("Brick.pbrp"));

        accessory.allowedFileTypes = {surfkit::PBRDocumentFileType::pbrPackage};
        accessory.updateFormatPopup();
        // The accessory is never shown in this test, so isVisible() would be false in any case.
        // isVisibleTo() tells whether the row would appear once the accessory does.
        QVERIFY(!accessory.formatView->isVisibleTo(&accessory));
        QCOMPARE(accessory.formatPopupButton->count(), 1);

        accessory.allowedFileTypes = {surfkit::PBRDocumentFileType::pbrPackage, surfkit::PBRDocumentFileType::pbr};
        accessory.updateFormatPopupAsync();
        // The asynchronous form only queues the work: the pop-up still has its one old entry until
        // the queue is drained.
        QCOMPARE(accessory.formatPopupButton->count(), 1);
        platform::foundation::MainQueue::drain();
        QVERIFY(accessory.formatView->isVisibleTo(&accessory));
        QCOMPARE(accessory.formatPopupButton->count(), 2);
        // The entries follow the order of allowedFileTypes, so index 1 is pbr. The action is then
        // called directly, in place of a user's choice.
        accessory.formatPopupButton->setCurrentIndex(1);
        accessory.popupButtonAction();
        QCOMPARE(accessory.selectedFileType(), std::optional(surfkit::PBRDocumentFileType::pbr));
        // Only the extension changes, from Brick.pbrp to Brick.pbr; the name the user gave stays.
        QCOMPARE(SavePanelAccessoryViewController::nameField(&panel), QStringLiteral("Brick.pbr"));
    }

    // What the panel's flags become in the written package, from what the 3D view shows.
    void theSavedSettingIsCompletedFromTheView_data() {
        // The first three columns are the panel's flags, the next two say what the view can
        // supply, and the last is the whole dictionary expected in the package.
        QTest::addColumn<bool>("camera");
        QTest::addColumn<bool>("geometry");
        QTest::addColumn<bool>("lock");
        QTest::addColumn<bool>("hasCamera");
        QTest::addColumn<bool>("builtInScene");
        QTest::addColumn<Flags>("saved");
        // The sixteen numbers of the camera's transform: the identity with the translation (0,
        // 0.5, -3) in the last four, matching the camera given to the scene view in the test.
        const QString moved = QStringLiteral("1.0 0.0 0.0 0.0 0.0 1.0 0.0 0.0 0.0 0.0 1.0 0.0 0.0 0.5 -3.0 1.0");
        // Camera and geometry that were not asked for are left out, not saved as "false". The lock
        // is written either way.
        QTest::newRow("nothing asked") << false << false << false << true << true << Flags{{"lockForEditing", "false"}};
        QTest::newRow("camera and geometry")
            << true << true << true << true << true
            << Flags{{"cameraTransform", moved}, {"lockForEditing", "true"}, {"selectedGeometry", "Sphere"}};
        // Both are asked for here, but without a camera and a built-in scene there is no value to
        // write, so the keys are dropped.
        QTest::newRow("no camera, a user scene")
            << true << true << false << false << false << Flags{{"lockForEditing", "false"}};
    }
    void theSavedSettingIsCompletedFromTheView() {
        QFETCH(bool, camera);
        QFETCH(bool, geometry);
        QFETCH(bool, lock);
        QFETCH(bool, hasCamera);
        QFETCH(bool, builtInScene);
        QFETCH(Flags, saved);
        const auto sphere = platform::scene::Node::make(std::string("Sphere"));
        const auto projectScene = builtInScene ? makeBuiltInScene("Spheres", sphere) : makeUserScene("car.obj");
        Shown shown(makeDocument({projectScene}, "Brick"));
        shown.document->setSelectedProjectScene(projectScene);
        FakeSceneView* scene = lastMade<FakeSceneView>();
        QVERIFY(scene);
        if (hasCamera) scene->camera = platform::scene::Transform::translation(0, 0.5, -3);
        // Set in each row, so in the user scene's row a picked node exists and the geometry is
        // still not saved.
        scene->picked = sphere;

        QTemporaryDir folder;
        // The file's name differs from the document's material "Brick", which shows that the saved
        // material takes its name from the package.
        const fs::path url = fs::path(folder.path().toStdString()) / "Red Brick.pbrp";
        QVERIFY(shown.workspace->saveMaterial(url, panelSetting(camera, geometry, lock)));

        const surfkit::Configuration read = readBack(url);
        QCOMPARE(read.materials, std::vector<std::string>{"Red Brick"});
        QCOMPARE(flagsOf(*read.materialConfig.at("Red Brick").setting), saved);
        const nlohmann::json json = configurationJSON(url);
        QCOMPARE(QString::fromStdString(json.at("materials").at(0).get<std::string>()), QStringLiteral("Red Brick"));
        // The rename applies to the written copy only; the open document keeps its own material
        // name.
        QCOMPARE(shown.document->configuration().materials, std::vector<std::string>{"Brick"});
    }

    void aFailedWriteIsReportedAndLeavesTheDocumentAlone() {
        Shown shown(makeDocument({}, "Brick"));
        QTemporaryDir folder;
        // An ordinary file stands where a folder is needed, so creating the package below it fails
        // whatever the user's permissions are.
        const fs::path blocker = fs::path(folder.path().toStdString()) / "not a folder";
        // The temporary stream is closed at the end of the statement, so the file is on disk
        // before the save is tried.
        std::ofstream(blocker) << "x";
        QVERIFY(!shown.workspace->saveMaterial(blocker / "Red Brick.pbrp", panelSetting(false, false, false)));
        QCOMPARE(shown.document->configuration().materials, std::vector<std::string>{"Brick"});
    }

    void onlyTheDocumentWindowsWorkspaceOpensThePanel() {
        // Both workspaces are alive and can hear the same notification. Only the document window
        // named in the request tells them apart.
        Shown mine(makeDocument({}, "Brick"));
        Shown other(makeDocument({}, "Stone"));
        QWidget library;
        library.resize(400, 300);
        library.show();
        QTemporaryDir folder;
        // Posts the request as the library window would, with a null sender. When complete is
        // false the node is left out, which makes the request unusable.
        const auto post = [&](QWidget* documentWindow, bool complete) {
            platform::foundation::UserInfo info;
            info[MaterialLibraryViewController::pathKey] = fs::path(folder.path().toStdString());
            if (complete)
                info[MaterialLibraryViewController::nodeKey] =
                    surfkit::MaterialLibraryNode("Wood", surfkit::MaterialLibraryNode::LibraryNodeType::category);
            info[MaterialLibraryViewController::windowKey] = &library;
            info[MaterialLibraryViewController::documentWindowKey] = documentWindow;
            platform::foundation::NotificationCenter::defaultCenter().post(
                MaterialLibraryViewController::saveMaterialNotification, nullptr, std::move(info));
        };
        // An incomplete request, and a document without a material, open nothing.
        post(&mine.window, false);
        mine.document->modifyConfiguration([](surfkit::Configuration& configuration) {
            configuration.materials.clear();
            configuration.materialConfig.clear();
        });
        QVERIFY(!mine.document->selectedConfigurationName());
        post(&mine.window, true);
        // One drain covers both refused requests, so a panel that either of them had queued would
        // be found here.
        platform::foundation::MainQueue::drain();
        QVERIFY(!library.findChild<QFileDialog*>());

        mine.document->setConfiguration(surfkit::Configuration::withName("Brick"));
        post(&mine.window, true);
        platform::foundation::MainQueue::drain();
        QVERIFY(library.findChild<QFileDialog*>());
        // Exactly one panel: the workspace of "Stone" heard the request as well and opened none.
        // The proposed name, Brick.pbrp, confirms which document answered.
        QCOMPARE(library.findChildren<QFileDialog*>().size(), 1);
        auto* panel = library.findChild<QFileDialog*>();
        QCOMPARE(SavePanelAccessoryViewController::nameField(panel), QStringLiteral("Brick.pbrp"));
        QCOMPARE(panel->directory().absolutePath(), QDir(folder.path()).absolutePath());
        auto* accessory = panel->findChild<SaveAccessoryViewController*>();
        QVERIFY(accessory);
        QVERIFY(!accessory->formatView->isVisibleTo(accessory));

        accessory->lockButton->click();
        SavePanelAccessoryViewController::setNameField(panel, QStringLiteral("Old Brick.pbrp"));
        panel->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setFocus();
        // Return makes a dialog press its default button, so this accepts the panel as a user
        // would.
        QTest::keyClick(panel, Qt::Key_Return);
        const fs::path written = fs::path(folder.path().toStdString()) / "Old Brick.pbrp";
        // Tried repeatedly while events run, because the package need not exist yet when the key
        // press returns.
        QTRY_VERIFY(fs::exists(written / "Configuration.json"));
        // The material is named after the file typed into the panel, and only the ticked lock is
        // stored, as the two other boxes were left off.
        QCOMPARE(flagsOf(*readBack(written).materialConfig.at("Old Brick").setting),
                 (Flags{{"lockForEditing", "true"}}));
    }
};

QTEST_MAIN(WorkspaceSaveMaterialTests)
#include "WorkspaceSaveMaterialTests.moc"
