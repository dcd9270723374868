// The library tab on a first start under X: an empty data home gets the program's library, the tab lists it, and
// Ctrl+C on a material then Ctrl+V on another category write the material there, whose row then appears through
// the folder watcher. Screenshots of the tab in the light and the dark palette (and at twice the size, see
// CMakeLists.txt) go to the build tree's screenshot folder; without an icon theme, sub-categories show the program's
// own folder icon.
#include <QClipboard>
#include <QMimeData>

#include "Lumatex/Lumatex/App/LibraryFolders.h"
#include "Lumatex/Lumatex/App/MaterialLibraryInstaller.h"
#include "Lumatex/Lumatex/App/ProcessSetup.h"
#include "Lumatex/Lumatex/TreeViewController/LeftViewController.h"
#include "Lumatex/Lumatex/TreeViewController/LibraryViewController.h"
#include "Lumatex/Lumatex/TreeViewController/OutlineItemDelegate.h"
#include "Lumatex/Lumatex/TreeViewController/OutlineView.h"
#include "Platform/Foundation/Bundle.h"
#include "SurfkitUI/Controls/SegmentedControl.h"
#include "SurfkitUI/Controls/tests/UiTestSupport.h"

using namespace lumatex;
namespace fs = std::filesystem;

namespace {

QString suffix() {
    const QString scale = qEnvironmentVariable("QT_SCALE_FACTOR");
    return scale.isEmpty() || scale == QLatin1String("1") ? QString() : QStringLiteral("-x") + scale;
}

// The left pane with its library tab shown, in a window of its own.
struct Pane {
    surfkit::ui::ViewControllerPtr owner{new LeftViewController};
    LeftViewController* left = static_cast<LeftViewController*>(owner.get());
    QWidget* pane = left->view();
    LibraryViewController* library = dynamic_cast<LibraryViewController*>(left->libraryViewController());
    Pane() {
        pane->resize(300, 560);
        pane->show();
        QVERIFY(QTest::qWaitForWindowExposed(pane));
        // Without a window manager the X server may hand the focus over late: asked again until it does.
        QVERIFY(QTest::qWaitFor(
            [this] {
                pane->activateWindow();
                return pane->isActiveWindow();
            },
            10000));
        left->tabSelector()->setSelectedSegment(1);
        left->selectTabViewItem(left->tabSelector());
        QVERIFY(left->isLibraryTabSelected());
        QVERIFY(library);
        library->outline()->expandAll();
        library->outline()->setFocus();
    }
    TreeController* tree() const { return library->treeControllerObject(); }
    // The path of the row of that file, below the library folder.
    std::optional<IndexPath> rowOf(const fs::path& relative) const {
        return indexPathOfLibraryURL(*tree()->model(), libraryFolderURL() / relative);
    }
};

} // namespace

class LibraryFirstStartTests : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        setUpProcess();
        registerLibraryBrowser();
    }

    void aFirstStartListsTheCopiedLibraryAndCopiesAndPastesMaterials() {
        QVERIFY(!fs::exists(applicationSupportFolderURL()));
        MaterialLibraryInstaller installer;
        installer.installMaterialLibraryIfNeeded();
        installer.installModelsFolderIfNeeded();
        QVERIFY(fs::is_directory(libraryFolderURL()));

        Pane pane;
        QStringList top;
        for (const auto& row : pane.tree()->contents())
            top << row->title;
        QCOMPARE(top, (QStringList{"Fabric", "Metal", "Stone", "Wood"}));
        const std::optional<IndexPath> oak = pane.rowOf("Wood/Planks/Oak Planks.pbrp");
        QVERIFY(oak);
        QCOMPARE(pane.tree()->nodeAt(*oak)->type, OutlineNodeType::material);

        // Ctrl+C on the material, Ctrl+V on the floors of the stone category.
        QStringList alerts;
        MaterialLibraryViewController::setAlertPresenter(
            [&](const std::string& message, std::exception_ptr) { alerts << QString::fromStdString(message); });
        pane.tree()->setSelectionIndexPaths({*oak});
        QTRY_VERIFY(pane.library->outline()->hasFocus());
        QTest::keyClick(pane.library->outline(), Qt::Key_C, Qt::ControlModifier);
        QTRY_VERIFY(QApplication::clipboard()->mimeData()->hasFormat(
            QString::fromLatin1(surfkit::Pasteboard::fileContentsType)));
        const std::optional<IndexPath> floors = pane.rowOf("Stone/Floors");
        QVERIFY(floors);
        pane.tree()->setSelectionIndexPaths({*floors});
        QTRY_VERIFY(pane.library->outline()->hasFocus());
        QTest::keyClick(pane.library->outline(), Qt::Key_V, Qt::ControlModifier);
        QTRY_VERIFY2(fs::is_regular_file(libraryFolderURL() / "Stone/Floors/Oak Planks.pbrp/Configuration.json"),
                     qPrintable(alerts.join(QLatin1Char(','))));
        MaterialLibraryViewController::setAlertPresenter(nullptr);
        QVERIFY(QTest::qWaitFor([&] { return pane.rowOf("Stone/Floors/Oak Planks.pbrp").has_value(); }, 3000));
        QCOMPARE(pane.tree()->selectionIndexPaths(), std::vector<IndexPath>{*floors});
        // The pasted package is the copied one.
        QVERIFY(fs::is_regular_file(libraryFolderURL() / "Stone/Floors/Oak Planks.pbrp/Oak Planks.jpg"));
    }

    // On a desktop without an icon theme a sub-category row shows the program's own folder icon.
    void subCategoriesShowAFolderWithoutAnIconTheme() {
        const QString theme = QIcon::themeName();
        const QStringList searchPaths = QIcon::themeSearchPaths();
        QIcon::setThemeSearchPaths({});
        QIcon::setThemeName(QStringLiteral("none"));
        Pane pane;
        const auto row = pane.rowOf("Stone/Walls");
        QVERIFY(row);
        const OutlineNode* walls = pane.tree()->nodeAt(*row);
        QCOMPARE(walls->type, OutlineNodeType::subCategory);
        const auto folder = platform::foundation::Bundle::forPackage("Lumatex")->urlForResource("Folder", "svg");
        QVERIFY(folder);
        const QImage ours = QIcon(QString::fromStdString(folder->string())).pixmap(32).toImage();
        QVERIFY(!ours.isNull());
        QCOMPARE(outlineIcon(*walls).pixmap(32).toImage(), ours);
        QIcon::setThemeSearchPaths(searchPaths);
        QIcon::setThemeName(theme);
    }

    void screenshots_data() {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }
    void screenshots() {
        QFETCH(bool, dark);
        const QPalette original = QApplication::palette();
        if (dark) QApplication::setPalette(surfkit::ui::testing::darkPalette());
        Pane pane;
        if (auto row = pane.rowOf("Stone/Walls/Red Bricks.pbrp")) pane.tree()->setSelectionIndexPaths({*row});
        pane.library->updateButtons();
        QTest::qWait(50);
        const QString file = surfkit::ui::testing::saveScreenshot(
            pane.pane, QStringLiteral("library-tab-%1%2").arg(dark ? "dark" : "light", suffix()));
        QVERIFY(QFile::exists(file));
        QApplication::setPalette(original);
    }
};

SURFKIT_UI_TEST_MAIN(LibraryFirstStartTests)
#include "LibraryFirstStartTests.moc"
