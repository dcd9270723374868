// Saving the example's material into a library folder in the program's real window: the request opens the save
// panel on the window, the user ticks the lock and types a name, and the package appears, read back by the core.
// Screenshots of the panel in the light and the dark palette (CTest runs it again at twice the scale).
#include <QCheckBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QTemporaryDir>
#include <filesystem>

#include "Lumatex/Lumatex/App/Document.h"
#include "Lumatex/Lumatex/App/DocumentController.h"
#include "Lumatex/Lumatex/App/DocumentWindow.h"
#include "Lumatex/Lumatex/App/tests/ProgramFixture.h"
#include "Lumatex/Lumatex/TreeViewController/MaterialLibraryViewController.h"
#include "Lumatex/Lumatex/Workspace/SaveAccessoryViewController.h"
#include "Lumatex/Lumatex/Workspace/WorkspaceController.h"
#include "Platform/Foundation/NotificationCenter.h"
#include "SurfkitUI/Controls/tests/UiTestSupport.h"

using namespace lumatex;
namespace fs = std::filesystem;

// One running program serves the class. The test posts the same notification as a save request,
// drives the panel with mouse and keys, and then checks the files on disk instead of the open
// document's state.
class SaveMaterialWindowTests : public QObject {
    Q_OBJECT
private slots:
    // Qt Test calls this once before the first test and cleanupTestCase once after the last.
    void initTestCase() {
        // The program as lumatex builds it.
        program_ = std::make_unique<testing::ProgramFixture>();
        application_ = &program_->application();
    }
    void cleanupTestCase() {
        // The pointer leads into the fixture, so it is cleared before the fixture goes and never
        // dangles.
        application_ = nullptr;
        program_.reset();
    }

    void theMaterialIsSavedThroughThePanel() {
        const fs::path example = fs::path(LUMATEX_BINARY_DIR) / "share/lumatex/Examples/Example.pbr";
        if (!fs::exists(example)) QSKIP("the build's example document is missing");
        auto [document, window, workspace] = program_->open(example, QSize(1100, 720));
        QVERIFY(window);
        const auto name = document->selectedConfigurationName();
        // The name is optional and is dereferenced below for the expected file name.
        QVERIFY(name);

        QTemporaryDir library;
        const fs::path folder = fs::path(library.path().toStdString()) / "Stone";
        fs::create_directories(folder);
        platform::foundation::UserInfo info;
        info[MaterialLibraryViewController::pathKey] = folder;
        info[MaterialLibraryViewController::nodeKey] =
            surfkit::MaterialLibraryNode("Stone", surfkit::MaterialLibraryNode::LibraryNodeType::category);
        info[MaterialLibraryViewController::windowKey] = static_cast<QWidget*>(window);
        info[MaterialLibraryViewController::documentWindowKey] = static_cast<QWidget*>(window);
        platform::foundation::NotificationCenter::defaultCenter().post(
            MaterialLibraryViewController::saveMaterialNotification, nullptr, std::move(info));

        QFileDialog* panel = nullptr;
        // The panel is a child of the window and can exist before it is shown, so it is looked up
        // on each try and its visibility is tested only once it is found.
        QTRY_VERIFY_WITH_TIMEOUT((panel = window->findChild<QFileDialog*>()) && panel->isVisible(), 20000);
        QVERIFY(QTest::qWaitForWindowExposed(panel));
        auto* accessory = panel->findChild<SaveAccessoryViewController*>();
        QVERIFY(accessory);
        QTRY_COMPARE(SavePanelAccessoryViewController::nameField(panel), QString::fromStdString(*name + ".pbrp"));
        // isVisibleTo asks whether the view itself is hidden within the accessory, whatever the
        // state of the windows around it.
        QTRY_VERIFY(!accessory->formatView->isVisibleTo(accessory));

        // The run at twice the scale gets its own file names, so it does not overwrite the
        // pictures of the normal run.
        const QString suffix = qgetenv("QT_SCALE_FACTOR") == "2" ? QStringLiteral("-x2") : QString();
        surfkit::ui::testing::saveScreenshot(panel, QStringLiteral("save-material-light") + suffix);
        const QPalette light = QApplication::palette();
        QApplication::setPalette(surfkit::ui::testing::darkPalette());
        // Gives the event loop time to repaint the panel in the new palette before the picture is
        // taken.
        QTest::qWait(50);
        surfkit::ui::testing::saveScreenshot(panel, QStringLiteral("save-material-dark") + suffix);
        // The palette belongs to the whole application, so it is put back before the test goes on.
        QApplication::setPalette(light);

        // A click without a position goes to the widget's centre, which can miss the part of a
        // wide check box that reacts. The 12 x 12 square sits at the left and, with no vertical
        // flag, at the top, so for a rect starting at 0, 0 the click lands at 5, 5.
        QTest::mouseClick(
            accessory->lockButton, Qt::LeftButton, {},
            QStyle::alignedRect(Qt::LeftToRight, Qt::AlignLeft, QSize(12, 12), accessory->lockButton->rect()).center());
        QVERIFY(accessory->lockButton->isChecked());
        // This is the object name of the name field in Qt's own file dialog; a native panel would
        // have no such child.
        auto* field = panel->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        QVERIFY(field);
        // The typed name has to replace the proposed one, not be added to it.
        field->selectAll();
        QTest::keyClicks(field, QStringLiteral("Slate"));
        QTest::keyClick(field, Qt::Key_Return);

        const fs::path written = folder / "Slate.pbrp";
        // Waits for a file inside the package, because the folder alone would not show that its
        // content was written. The name was typed without an extension, so saving has to add
        // .pbrp.
        QTRY_VERIFY_WITH_TIMEOUT(fs::exists(written / "Configuration.json"), 20000);
        // A separate document reads the package, so nothing held by the open one can hide a value
        // that was not written.
        surfkit::PBRDocument reader;
        reader.readPBRConfiguration(written, surfkit::PBRDocument::PBRPackageDocumentType);
        QCOMPARE(reader.configuration().materials, std::vector<std::string>{"Slate"});
        const auto& setting = reader.configuration().materialConfig.at("Slate").setting;
        QVERIFY(setting);
        // The ticked lock is stored as the text "true", not as a boolean.
        QCOMPARE(setting->settingDictionary.at("lockForEditing").stringValue, std::string("true"));
        QVERIFY(!setting->settingDictionary.count("cameraTransform"));
    }

private:
    std::unique_ptr<testing::ProgramFixture> program_;
    // Not owned: it points into program_ and is valid only between initTestCase and
    // cleanupTestCase.
    Application* application_ = nullptr;
};

SURFKIT_UI_TEST_MAIN(SaveMaterialWindowTests)
#include "SaveMaterialWindowTests.moc"
