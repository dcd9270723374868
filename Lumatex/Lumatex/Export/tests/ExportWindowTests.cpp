// The program's real window on the example: the "glb" export command opens the export panel with its accessory,
// the file type and the name are chosen with keys, and confirming runs the export in the export service; the job
// ends with the file's size and the file passes the glTF validator. Screenshots of the panel and of the export
// list with a running and a finished job are kept in the build tree.
#include <QComboBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdlib>
#include <filesystem>

#include "Lumatex/Lumatex/App/DocumentController.h"
#include "Lumatex/Lumatex/App/DocumentWindow.h"
#include "Lumatex/Lumatex/App/MainMenu.h"
#include "Lumatex/Lumatex/App/tests/AppTestSupport.h"
#include "Lumatex/Lumatex/App/tests/ProgramFixture.h"
#include "Lumatex/Lumatex/Export/ExportInterface.h"
#include "Lumatex/Lumatex/Export/ExportPanel.h"
#include "Lumatex/Lumatex/Export/ExportViewController.h"
#include "Lumatex/Lumatex/FilterViewController/FilterViewController.h"
#include "Lumatex/Lumatex/SceneView/SceneViewController.h"
#include "Lumatex/Lumatex/TreeViewController/ProjectViewController.h"
#include "Lumatex/Lumatex/Workspace/WorkspaceController.h"
#include "Platform/Foundation/NotificationCenter.h"
#include "SurfkitCore/PBRDocument/ExportSaveFormat.h"
#include "SurfkitCore/PBRDocument/PBRProjectScene.h"
#include "SurfkitCore/PBRFilter/ImageFilter.h"
#include "SurfkitUI/Controls/NameIconProvider.h"
#include "SurfkitUI/Controls/tests/UiTestSupport.h"

using namespace lumatex;
using namespace lumatex::testing;
namespace fs = std::filesystem;

namespace {

// Screenshot names carry the scale they were taken at.
QString shot(const QString& name) {
    const QByteArray scale = qgetenv("QT_SCALE_FACTOR");
    return scale.isEmpty() || scale == "1" ? name : name + QStringLiteral("@") + QString::fromLatin1(scale) + "x";
}

bool passesGLTFValidator(const fs::path& file) {
    const std::string command =
        "node '" LUMATEX_SOURCE_DIR "/tests/gltf-validator/validate.js' '" + file.string() + "'";
    return std::system(command.c_str()) == 0;
}

} // namespace

class ExportWindowTests : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        // The program as lumatex builds it.
        program_ = std::make_unique<testing::ProgramFixture>();
        application_ = &program_->application();
    }
    void cleanupTestCase() {
        application_ = nullptr;
        program_.reset();
    }

    void aGlbExportTypedInThePanelRunsInTheService() {
        QTemporaryDir folder;
        const fs::path root = folder.path().toStdString();
        const Opened opened = openExample();
        QVERIFY(opened.exports);
        const auto& [document, window, workspace, exports] = opened;

        workspace->showExportPanel("glb");
        auto* panel = window->findChild<QFileDialog*>(QStringLiteral("ExportPanel"));
        QVERIFY(panel);
        QTRY_VERIFY(panel->isVisible());
        panel->resize(820, 560);
        auto* accessory = panel->findChild<ExportAccessoryViewController*>();
        QVERIFY(accessory && accessory->isVisible());
        panel->setDirectory(QString::fromStdString(root.string()));

        // The file type by keys: the third item, "GLTFBinary".
        QCOMPARE(accessory->selectedFileType(), std::optional(surfkit::PBRDocumentFileType::glTFEmbedded));
        accessory->fileTypePopup->setFocus();
        QTest::keyClick(accessory->fileTypePopup, Qt::Key_Down);
        QTest::keyClick(accessory->fileTypePopup, Qt::Key_Down);
        QCOMPARE(accessory->selectedFileType(), std::optional(surfkit::PBRDocumentFileType::glTFBinary));
        auto* name = panel->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        QVERIFY(name);
        QVERIFY(name->text().endsWith(QStringLiteral(".glb")));
        surfkit::ui::testing::saveScreenshot(panel, shot(QStringLiteral("export-panel")));
        const QPalette light = QApplication::palette();
        QApplication::setPalette(surfkit::ui::testing::darkPalette());
        QCoreApplication::processEvents();
        surfkit::ui::testing::saveScreenshot(panel, shot(QStringLiteral("export-panel-dark")));
        QApplication::setPalette(light);

        name->setFocus();
        name->selectAll();
        QTest::keyClicks(name, QStringLiteral("Shelf.glb"));
        QTest::keyClick(name, Qt::Key_Return);
        const fs::path destination = root / "Shelf.glb";
        QTRY_VERIFY_WITH_TIMEOUT(!exports->exportStateItems.empty(), 60000);
        QCOMPARE(exports->exportStateItems[0].url, destination);
        // Sent to the service: the job holds its connection.
        QVERIFY(!exports->exportStateItems[0].connection.expired());

        exports->showPopover(workspace->view());
        QVERIFY(exports->popover() && exports->popover()->isShown());
        QTRY_VERIFY_WITH_TIMEOUT(exports->exportStateItems[0].exportState == ExportState::finished, 120000);
        QCOMPARE(exports->exportStateItems[0].info, surfkit::sizeString(destination));
        QVERIFY(!exports->exportStateItems[0].info.empty());
        QVERIFY(passesGLTFValidator(destination));
        QTRY_VERIFY(!document->isLockedForExport());

        // A running job above the finished one, for the screenshot.
        ExportStateItem running;
        running.url = root / "Shelf.usdz";
        running.exportState = ExportState::started;
        running.progress = 0.4f;
        exports->insertExportItem(running);
        QCOMPARE(exports->view()->height(), 2 * 56 + 32);
        QTRY_VERIFY(exports->popover()->window()->height() >= 2 * 56 + 32);
        surfkit::ui::testing::saveScreenshot(exports->popover()->window(), shot(QStringLiteral("export-list")));
        QApplication::setPalette(surfkit::ui::testing::darkPalette());
        QCoreApplication::processEvents();
        surfkit::ui::testing::saveScreenshot(exports->popover()->window(), shot(QStringLiteral("export-list-dark")));
        QApplication::setPalette(light);
        exports->clearAction();
        QVERIFY(exports->exportStateItems.empty());

        // Export Maps: one file per map in use, named from the proposed name, each a finished job with its picture.
        auto* collection = dynamic_cast<FilterViewController*>(workspace->filterViewController());
        QVERIFY(collection);
        std::vector<ImageItem*> used;
        for (ImageItem* item : collection->imageItems())
            if (item && item->useButton()->isChecked()) used.push_back(item);
        QVERIFY(used.size() > 1);
        for (ImageItem* item : used)
            QTRY_VERIFY_WITH_TIMEOUT(!item->shownImage().isNull(), 20000);
        // The window's Export Maps… command, as the menu sends it.
        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window));
        QAction* exportMaps = application_->mainMenu().item(QStringLiteral("exportMaps:"));
        QVERIFY(exportMaps);
        exportMaps->trigger();
        auto* maps = window->findChild<ExportSavePanel*>(QStringLiteral("ExportMapsPanel"));
        QVERIFY(maps);
        QTRY_VERIFY(maps->isVisible());
        QCOMPARE(maps->message(), QStringLiteral("Export this and %1 other maps").arg(used.size() - 1));
        maps->setDirectory(QString::fromStdString(root.string()));
        maps->resize(820, 560);
        surfkit::ui::testing::saveScreenshot(maps, shot(QStringLiteral("maps-panel")));
        QApplication::setPalette(surfkit::ui::testing::darkPalette());
        QCoreApplication::processEvents();
        surfkit::ui::testing::saveScreenshot(maps, shot(QStringLiteral("maps-panel-dark")));
        QApplication::setPalette(light);
        auto* mapsName = maps->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        QVERIFY(mapsName);
        const std::string base = fs::path(document->exportFileName("png")).stem().string();
        QStringList proposals;
        for (ImageItem* item : used)
            proposals << QString::fromStdString(base + "_" + item->imageFilter()->mapName() + ".jpg");
        QVERIFY2(proposals.contains(mapsName->text()), qPrintable(mapsName->text()));
        mapsName->setFocus();
        QTest::keyClick(mapsName, Qt::Key_Return);
        QTRY_COMPARE(exports->exportStateItems.size(), used.size());
        const auto allEnded = [exports] {
            for (const auto& item : exports->exportStateItems)
                if (item.exportState != ExportState::finished) return false;
            return true;
        };
        QTRY_VERIFY_WITH_TIMEOUT(allEnded(), 20000);
        for (ImageItem* item : used) {
            const fs::path file = root / (base + "_" + item->imageFilter()->mapName() + ".jpg");
            const auto index = exports->indexOfExportItem(file);
            QVERIFY2(index, file.c_str());
            QVERIFY(!exports->exportStateItems[*index].icon.isNull());
            // Qt's own JPEG reader decodes it at the size the item shows.
            QCOMPARE(QImage(QString::fromStdString(file.string()), "JPEG").size(), item->shownImage().size());
        }
        exports->clearAction();

        // A map item's save-map request: the panel for that one map, without a message; cancelling adds no job.
        ImageItem* single = used.back();
        platform::foundation::NotificationCenter::defaultCenter().post(ImageItem::saveMapNotification, single);
        QTRY_VERIFY(window->findChild<ExportSavePanel*>(QStringLiteral("ExportMapsPanel")));
        auto* one = window->findChild<ExportSavePanel*>(QStringLiteral("ExportMapsPanel"));
        QTRY_VERIFY(one->isVisible());
        QCOMPARE(one->message(), QString());
        auto* oneName = one->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        QCOMPARE(oneName->text(), QString::fromStdString(base + "_" + single->imageFilter()->mapName() + ".jpg"));
        QTest::keyClick(oneName, Qt::Key_Escape);
        QTRY_VERIFY(!window->findChild<ExportSavePanel*>(QStringLiteral("ExportMapsPanel")));
        QVERIFY(exports->exportStateItems.empty());
        QVERIFY(closeAllDiscarding(application_->documentController()));
    }

    // An export to a folder that cannot be written ends once: one alert that names the folder, the row with the
    // same cause, and the folder is not remembered for the next panel, which lists folders by name only.
    void aFailedExportEndsOnceAndItsFolderIsNotRemembered() {
        QTemporaryDir folder;
        const fs::path root = folder.path().toStdString();
        const Opened opened = openExample();
        QVERIFY(opened.exports);
        const auto& [document, window, workspace, exports] = opened;
        // Every alert, as the user sees it, answered with OK.
        QStringList alerts;
        QTimer answer;
        connect(&answer, &QTimer::timeout, [&alerts] {
            for (QWidget* widget : QApplication::topLevelWidgets())
                if (auto* box = qobject_cast<QMessageBox*>(widget); box && box->isVisible()) {
                    alerts << box->text() + QStringLiteral(" | ") + box->informativeText();
                    box->accept();
                }
        });
        answer.start(50);
        const auto exportTo = [&](const QString& typed) -> ExportSavePanel* {
            workspace->showExportPanel("obj");
            auto* panel = window->findChild<ExportSavePanel*>(QStringLiteral("ExportPanel"));
            if (!panel) return nullptr;
            if (!QTest::qWaitForWindowExposed(panel)) return nullptr;
            auto* name = panel->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            if (!name) return nullptr;
            name->setFocus();
            name->selectAll();
            QTest::keyClicks(name, typed);
            QTest::keyClick(name, Qt::Key_Return);
            return panel;
        };

        QVERIFY(exportTo(QString::fromStdString((root / "Shelf.obj").string())));
        QTRY_VERIFY_WITH_TIMEOUT(!exports->exportStateItems.empty(), 60000);
        QTRY_VERIFY_WITH_TIMEOUT(exports->exportStateItems[0].exportState == ExportState::finished, 120000);
        QCOMPARE(surfkit::exportSaveFormats::exportFolder("obj"), std::optional(root));

        QVERIFY(exportTo(QStringLiteral("/proc/Shelf.obj")));
        QTRY_COMPARE_WITH_TIMEOUT(exports->exportStateItems[0].url, fs::path("/proc/Shelf.obj"), 60000);
        QTRY_VERIFY_WITH_TIMEOUT(exports->exportStateItems[0].exportState == ExportState::failed, 120000);
        QTRY_COMPARE(alerts.size(), 1);
        QTest::qWait(500); // nothing more follows
        QCOMPARE(alerts.size(), 1);
        QVERIFY2(alerts[0].startsWith(QStringLiteral("Export failed | ")), qPrintable(alerts[0]));
        QVERIFY2(alerts[0].contains(QStringLiteral("/proc/Shelf_textures")), qPrintable(alerts[0]));
        QVERIFY(
            QString::fromStdString(exports->exportStateItems[0].info).contains(QStringLiteral("/proc/Shelf_textures")));
        QTRY_VERIFY(!document->isLockedForExport());
        QCOMPARE(surfkit::exportSaveFormats::exportFolder("obj"), std::optional(root));

        // The next panel opens where the last export succeeded, with icons by name.
        workspace->showExportPanel("obj");
        auto* panel = window->findChild<ExportSavePanel*>(QStringLiteral("ExportPanel"));
        QVERIFY(panel);
        QTRY_VERIFY(panel->isVisible());
        QCOMPARE(panel->directory().absolutePath(), QString::fromStdString(root.string()));
        QVERIFY(dynamic_cast<const surfkit::ui::NameIconProvider*>(panel->iconProvider()));
        QTest::keyClick(panel->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")), Qt::Key_Escape);
        QTRY_VERIFY(!window->findChild<ExportSavePanel*>(QStringLiteral("ExportPanel")));
        exports->clearAction();
        QVERIFY(closeAllDiscarding(application_->documentController()));
    }

private:
    // A copy of the example in its window, shown, with its export node ready; exports is null when any step failed.
    struct Opened {
        std::shared_ptr<Document> document;
        DocumentWindow* window = nullptr;
        WorkspaceController* workspace = nullptr;
        ExportViewController* exports = nullptr;
    };
    Opened openExample() {
        Opened opened;
        const testing::ProgramFixture::Opened shown =
            program_->open(program_->copyOfTheExample(), QSize(1100, 760), false);
        if (!shown) return opened;
        opened.document = shown.document;
        opened.window = shown.window;
        opened.workspace = shown.workspace;
        const auto& document = opened.document;
        if (!QTest::qWaitFor([&] { return document->selectedProjectScene() && document->exportNode(); })) return opened;
        opened.exports = dynamic_cast<ExportViewController*>(opened.workspace->exportViewController());
        return opened;
    }

    std::unique_ptr<testing::ProgramFixture> program_;
    Application* application_ = nullptr;
};

SURFKIT_UI_TEST_MAIN(ExportWindowTests)
#include "ExportWindowTests.moc"
