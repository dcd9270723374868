// The scene material browser and the variant editor in the application's real document window, on the example
// document with a glTF scene of three nodes: Chair and Table share Oak, Lamp has Brass. A material clicked in the
// browser becomes the workspace's materials (which the workspace hands to the inspector); a node clicked there is
// selected in the project outline and shown by the 3D view; "Edit Variants…" on the node row's pop-up opens the
// editor beside it, a variant added and renamed there is listed by the pop-up after Done, and Edit > Undo takes it
// away. Screenshots of the left pane with the open editor, in the light and the dark palette (and, run with
// QT_SCALE_FACTOR=2, at twice the size).
#include <QAction>
#include <QComboBox>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QToolButton>
#include <filesystem>
#include <fstream>

#include "Lumatex/Lumatex/App/DocumentController.h"
#include "Lumatex/Lumatex/App/DocumentWindow.h"
#include "Lumatex/Lumatex/App/MainMenu.h"
#include "Lumatex/Lumatex/App/tests/AppTestSupport.h"
#include "Lumatex/Lumatex/App/tests/ProgramFixture.h"
#include "Lumatex/Lumatex/SceneView/SceneViewController.h"
#include "Lumatex/Lumatex/TreeViewController/EditVariantViewController.h"
#include "Lumatex/Lumatex/TreeViewController/MaterialListViewController.h"
#include "Lumatex/Lumatex/TreeViewController/OutlineView.h"
#include "Lumatex/Lumatex/TreeViewController/ProjectViewController.h"
#include "Lumatex/Lumatex/TreeViewController/TwoColumnBrowser.h"
#include "Lumatex/Lumatex/Workspace/SplitViewController.h"
#include "Lumatex/Lumatex/Workspace/WorkspaceController.h"
#include "Platform/Foundation/MainQueue.h"
#include "Platform/Scene/Geometry.h"
#include "SurfkitCore/PBRLibrary/SceneNode.h"
#include "SurfkitUI/Controls/MenuItem.h"
#include "SurfkitUI/Controls/tests/UiTestSupport.h"

using namespace lumatex;
using namespace lumatex::testing;
namespace fs = std::filesystem;

namespace {

// One triangle, drawn with Oak by Chair and Table and with Brass by Lamp.
constexpr const char* kRoom = R"({
  "asset": {"version": "2.0"},
  "scene": 0,
  "scenes": [{"nodes": [0, 1, 2]}],
  "nodes": [{"name": "Chair", "mesh": 0}, {"name": "Table", "mesh": 0, "translation": [1.5, 0, 0]},
            {"name": "Lamp", "mesh": 1, "translation": [-1.5, 0, 0]}],
  "meshes": [{"primitives": [{"attributes": {"POSITION": 0}, "material": 0}]},
             {"primitives": [{"attributes": {"POSITION": 0}, "material": 1}]}],
  "materials": [{"name": "Oak"}, {"name": "Brass"}],
  "buffers": [{"byteLength": 36, "uri": "data:application/octet-stream;base64,AAAAAAAAAAAAAAAAAACAPwAAAAAAAAAAAAAAAAAAgD8AAAAA"}],
  "bufferViews": [{"buffer": 0, "byteLength": 36}],
  "accessors": [{"bufferView": 0, "componentType": 5126, "count": 3, "type": "VEC3",
                 "min": [0, 0, 0], "max": [1, 1, 0]}]
})";

QString suffix() {
    const QString scale = qEnvironmentVariable("QT_SCALE_FACTOR");
    return scale.isEmpty() || scale == QLatin1String("1") ? QString() : QStringLiteral("-x") + scale;
}

// The visible popover window, or null.
QWidget* shownPopover() {
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->isVisible() && widget->objectName() == QLatin1String("surfkit.popover")) return widget;
    return nullptr;
}

void click(QListView* list, int row) {
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(list->model()->index(row, 0)).center());
}

QStringList itemsOf(const QComboBox* popup) {
    QStringList items;
    for (int i = 0; i < popup->count(); ++i)
        items << popup->itemText(i);
    return items;
}

// The left pane and the popover beside it, each drawn by itself where it lies on the screen (so that no other
// window can come between).
QString saveLeftPaneWithPopover(QWidget* pane, QWidget* popover, const QString& name) {
    const QRect paneRect(pane->mapToGlobal(QPoint(0, 0)), pane->size());
    const QRect area = paneRect.united(popover->geometry());
    const qreal ratio = pane->devicePixelRatioF();
    QPixmap shot(area.size() * ratio);
    shot.setDevicePixelRatio(ratio);
    shot.fill(Qt::black);
    QPainter painter(&shot);
    painter.drawPixmap(paneRect.topLeft() - area.topLeft(), pane->grab());
    painter.drawPixmap(popover->geometry().topLeft() - area.topLeft(), popover->grab());
    painter.end();
    QString folder = qEnvironmentVariable("LUMATEX_SCREENSHOTS");
    if (folder.isEmpty()) folder = QDir::tempPath() + QStringLiteral("/lumatex-screenshots");
    QDir().mkpath(folder);
    const QString file = folder + QLatin1Char('/') + name + QStringLiteral(".png");
    shot.save(file);
    return file;
}

} // namespace

class SceneMaterialWindowTests : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        // The program as lumatex builds it.
        program_ = std::make_unique<testing::ProgramFixture>();
        application_ = &program_->application();
    }
    void cleanup() { closeAllDiscarding(application_->documentController()); }
    void cleanupTestCase() {
        application_ = nullptr;
        program_.reset();
    }

    void browserAndVariantEditorInTheWindow_data() {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }
    void browserAndVariantEditorInTheWindow() {
        QFETCH(bool, dark);
        const QPalette original = QApplication::palette();
        if (dark) QApplication::setPalette(surfkit::ui::testing::darkPalette());
        QTemporaryDir folder;
        const fs::path root = folder.path().toStdString();
        const fs::path example = fs::path(LUMATEX_BINARY_DIR) / "share/lumatex/Examples/Example.pbr";
        QVERIFY(fs::exists(example));
        fs::copy_file(example, root / "Example.pbr");
        const fs::path room = root / "room.gltf";
        std::ofstream(room) << kRoom;

        // As large as the screen lets it be (at twice the scale the screen has half the room).
        auto [document, window, workspace] = program_->open(root / "Example.pbr", QSize(1280, 800));
        QVERIFY(window && workspace);
        auto* list = dynamic_cast<MaterialListViewController*>(workspace->materialListViewController());
        auto* outline = dynamic_cast<ProjectViewController*>(workspace->nodeViewController());
        auto* sceneView = dynamic_cast<SceneViewController*>(workspace->sceneViewController());
        QVERIFY(list && outline && sceneView);

        // The glTF scene joins the document, and the outline's selection of it loads and shows it.
        document->addProject(room, true);
        surfkit::PBRProjectScenePtr scene;
        // Waited for turn by turn, so that the steps below start in the first turn that has it, as they do on a
        // busy machine.
        QVERIFY(platform::foundation::MainQueue::runUntil(
            [&] {
                for (const auto& each : document->projectScenes())
                    if (each->isUserScene()) scene = each;
                return scene != nullptr;
            },
            std::chrono::seconds(20)));
        // The outline gets the scene's rows a turn after the document has the scene; the selection is made as soon
        // as they are there (with the outline's own work for the new rows still to come), and must hold.
        QTRY_VERIFY_WITH_TIMEOUT(scene->isLoaded() && outline->rowForProjectScene(scene), 20000);
        outline->selectProjectScene(scene);
        // Loading the glTF scene and building its material tree takes seconds on a busy machine.
        QTRY_VERIFY_WITH_TIMEOUT(document->selectedProjectScene() == scene && scene->materialTree(), 20000);
        TwoColumnBrowser* browser = list->browser();
        QTRY_COMPARE_WITH_TIMEOUT(browser->texts(0), (QStringList{"Brass", "Oak"}), 20000);

        // A material clicked in the browser becomes the workspace's materials.
        click(browser->listView(0), 1);
        QCOMPARE(browser->texts(1), (QStringList{"Chair", "Table"}));
        const platform::scene::NodePtr table = scene->scene()->nodeWithName("Table");
        QVERIFY(table && table->geometry());
        QTRY_VERIFY(workspace->materials().has_value());
        QCOMPARE(workspace->materials()->size(), std::size_t(1));
        QCOMPARE(workspace->materials()->front()->name(), std::optional<std::string>("Oak"));

        // A node clicked there is selected in the outline and shown by the 3D view.
        click(browser->listView(1), 1);
        QTRY_COMPARE(sceneView->selectedNode(), table);
        const auto selectedSceneNode = [&]() -> std::shared_ptr<surfkit::SceneNode> {
            const auto selected = outline->treeController()->selectedObjects();
            if (selected.empty()) return nullptr;
            const auto* node = std::any_cast<std::shared_ptr<surfkit::SceneNode>>(&selected.front());
            return node ? *node : nullptr;
        };
        QTRY_VERIFY(selectedSceneNode() && selectedSceneNode()->node() == table);

        // Oak gets a first variant, so Table's row has its pop-up.
        document->addVariant();
        QComboBox* popup = nullptr;
        QTRY_VERIFY((popup = [&]() -> QComboBox* {
            for (auto* each : outline->outline()->findChildren<QComboBox*>(QStringLiteral("variantPopup")))
                if (each->isVisible()) return each;
            return nullptr;
        }()));
        const QStringList before = itemsOf(popup);

        // "Edit Variants…" from the pop-up opens the editor beside it.
        // (End picks the pop-up's last item, "Edit Variants…", as the keyboard does.)
        QCOMPARE(popup->itemData(popup->count() - 1).toInt(), ProjectViewController::editTag);
        popup->setFocus();
        QTest::keyClick(popup, Qt::Key_End);
        QWidget* popover = nullptr;
        QTRY_VERIFY((popover = shownPopover()));
        QVERIFY(popover->geometry().left() >= popup->mapToGlobal(QPoint(popup->width(), 0)).x());
        // A click into it makes it the active window, as the window manager would.
        popover->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(popover));
        auto* variants = popover->findChild<QListView*>(QStringLiteral("variantTable"));
        QVERIFY(variants);
        const int rowsBefore = variants->model()->rowCount();
        QTest::mouseClick(popover->findChild<QToolButton*>(QStringLiteral("plusButton")), Qt::LeftButton);
        QCOMPARE(variants->model()->rowCount(), rowsBefore + 1);
        QTest::keyClick(variants, Qt::Key_F2);
        QLineEdit* field = nullptr;
        QTRY_VERIFY((field = variants->findChild<QLineEdit*>(QStringLiteral("variantNameField"))));
        field->selectAll();
        QTest::keyClicks(field, QStringLiteral("Walnut"));
        QTest::keyClick(field, Qt::Key_Return);
        QTRY_COMPARE(variants->model()->index(rowsBefore, 0).data().toString(), QStringLiteral("Walnut"));

        QWidget* pane = workspace->leftSplitViewItem()->viewController()->view();
        QTest::qWait(100);
        const QString file = saveLeftPaneWithPopover(
            pane, popover, QStringLiteral("scene-material-browser-%1%2").arg(dark ? "dark" : "light", suffix()));
        QVERIFY(QFile::exists(file));

        QPushButton* done = nullptr;
        for (auto* button : popover->findChildren<QPushButton*>())
            if (button->text() == QLatin1String("Done")) done = button;
        QVERIFY(done);
        QTest::mouseClick(done, Qt::LeftButton);
        QTRY_VERIFY(!shownPopover());
        QTRY_VERIFY(itemsOf(popup).contains(QStringLiteral("Walnut")));

        // Edit > Undo takes it away.
        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window));
        QMenu* edit = openMenu(window, QStringLiteral("Edit"));
        QVERIFY(edit);
        QAction* undo = application_->mainMenu().item(QStringLiteral("undo:"));
        QVERIFY(undo && edit->actions().contains(undo));
        QTRY_VERIFY(undo->isEnabled());
        QCOMPARE(surfkit::ui::menuItem::title(undo), QStringLiteral("Undo Set Variants"));
        QTest::mouseClick(edit, Qt::LeftButton, {}, edit->actionGeometry(undo).center());
        QTRY_VERIFY(!itemsOf(popup).contains(QStringLiteral("Walnut")));
        QCOMPARE(itemsOf(popup), before);

        QVERIFY(closeAllDiscarding(application_->documentController()));
        QApplication::setPalette(original);
    }

private:
    std::unique_ptr<testing::ProgramFixture> program_;
    Application* application_ = nullptr;
};

SURFKIT_UI_TEST_MAIN(SceneMaterialWindowTests)
#include "SceneMaterialWindowTests.moc"
