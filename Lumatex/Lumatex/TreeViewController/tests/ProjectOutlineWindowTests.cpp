// The project outline in the program's real window, with the real 3D view beside it: the example document, with a
// small glTF scene added as a user scene, opens with its material scene selected and the workspace bound to the
// material; clicks on the outline's rows select a node of the user scene (in the document, the 3D view and the
// workspace), the material scene and a variant of its material; the Hidden export state marks the selected node,
// which the 3D view fades out and then leaves out, and Edit > Undo takes the mark back. The left pane's screenshot is
// kept in the build tree.
#include <QMenu>
#include <QScreen>
#include <QTemporaryDir>
#include <QToolButton>
#include <filesystem>
#include <fstream>
#include <span>

#include "Lumatex/Lumatex/App/DocumentController.h"
#include "Lumatex/Lumatex/App/DocumentWindow.h"
#include "Lumatex/Lumatex/App/tests/AppTestSupport.h"
#include "Lumatex/Lumatex/App/tests/ProgramFixture.h"
#include "Lumatex/Lumatex/SceneView/SceneView.h"
#include "Lumatex/Lumatex/SceneView/SceneViewController.h"
#include "Lumatex/Lumatex/TreeViewController/LeftViewController.h"
#include "Lumatex/Lumatex/TreeViewController/OutlineModel.h"
#include "Lumatex/Lumatex/TreeViewController/OutlineView.h"
#include "Lumatex/Lumatex/TreeViewController/ProjectViewController.h"
#include "Lumatex/Lumatex/Workspace/WorkspaceController.h"
#include "Platform/Foundation/Base64.h"
#include "Platform/Scene/Geometry.h"
#include "Platform/Scene/ImplicitAnimation.h"
#include "SurfkitCore/PBRLibrary/VariantNode.h"
#include "SurfkitUI/Controls/SegmentedControl.h"
#include "SurfkitUI/Controls/tests/UiTestSupport.h"

using namespace lumatex;
using namespace lumatex::testing;
namespace fs = std::filesystem;
using platform::scene::NodePtr;
using surfkit::PBRProjectScenePtr;

namespace {

// A glTF scene of two triangles facing the default camera (which looks along +x): "Chair" (material "Oak") and,
// further away behind it, "Lamp" (material "Steel").
void writeRoom(const fs::path& file) {
    const float positions[] = {0, -1, -1, 0, -1, 1, 0, 1.5, 0};
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(positions);
    const std::string data =
        platform::foundation::base64Encoded(std::span<const std::uint8_t>(bytes, sizeof(positions)));
    std::ofstream(file) << R"({"asset": {"version": "2.0"}, "scene": 0, "scenes": [{"nodes": [0, 1]}],
  "nodes": [{"name": "Chair", "mesh": 0}, {"name": "Lamp", "mesh": 1, "translation": [2, 0, 0]}],
  "meshes": [{"primitives": [{"attributes": {"POSITION": 0}, "material": 0}]},
             {"primitives": [{"attributes": {"POSITION": 0}, "material": 1}]}],
  "materials": [{"name": "Oak", "doubleSided": true}, {"name": "Steel", "doubleSided": true}],
  "buffers": [{"byteLength": 36, "uri": "data:application/octet-stream;base64,)"
                        << data << R"("}], "bufferViews": [{"buffer": 0, "byteLength": 36}],
  "accessors": [{"bufferView": 0, "componentType": 5126, "count": 3, "type": "VEC3",
                 "min": [0, -1, -1], "max": [0, 1.5, 1]}]})";
}

// The 3D view's colour at a share of its width and height: as a frame asked for now shows it once the view's frame
// thread has drawn it (in full unless something is being animated, which a view draws at its moving cost), or as
// the screen shows the last frame drawn.
QRgb drawnAt(SceneView* view, QPointF share) {
    view->repaint();
    const auto asked = view->requestedFrame();
    if (!QTest::qWaitFor(
            [&] {
                return view->shownFrame() >= asked && !view->isBakingEnvironment() &&
                       (view->shownQuality() == SceneView::FrameQuality::full ||
                        platform::scene::ImplicitAnimation::isAnimating());
            },
            30000))
        return 0;
    const QImage image = view->snapshot();
    return image.pixel(int(share.x() * (image.width() - 1)), int(share.y() * (image.height() - 1)));
}
QRgb shownAt(SceneView* view, QPointF share) {
    QWidget* window = view->window();
    const QPoint at =
        view->mapTo(window, QPoint(int(share.x() * (view->width() - 1)), int(share.y() * (view->height() - 1))));
    return window->screen()->grabWindow(window->winId(), at.x(), at.y(), 1, 1).toImage().pixel(0, 0);
}

// Whether every channel of the colour lies between those of the two others, and the one in which they differ most
// at least a fifth of the way from each.
bool between(QRgb colour, QRgb from, QRgb to) {
    const int channels[3][3] = {{qRed(colour), qRed(from), qRed(to)},
                                {qGreen(colour), qGreen(from), qGreen(to)},
                                {qBlue(colour), qBlue(from), qBlue(to)}};
    int widest = 0;
    for (int c = 0; c < 3; ++c) {
        const auto [value, a, b] = channels[c];
        if (value < std::min(a, b) - 3 || value > std::max(a, b) + 3) return false;
        if (std::abs(a - b) > std::abs(channels[widest][1] - channels[widest][2])) widest = c;
    }
    const auto [value, a, b] = channels[widest];
    const int margin = std::abs(a - b) / 5;
    return std::abs(value - a) >= margin && std::abs(value - b) >= margin;
}

// Clicks the row in the outline, as a user would.
bool clickRow(ProjectViewController* outline, OutlineNode* row) {
    if (!row) return false;
    const QModelIndex index = outline->treeControllerObject()->model()->indexOf(row);
    if (!index.isValid()) return false;
    outline->outline()->scrollTo(index);
    const QRect rect = outline->outline()->visualRect(index);
    if (rect.isEmpty()) return false;
    // Left of the title's middle: the variant pop-up of a node row sits at the right.
    QTest::mouseClick(outline->outline()->viewport(), Qt::LeftButton, {}, QPoint(rect.left() + 30, rect.center().y()));
    return true;
}

} // namespace

class ProjectOutlineWindowTests : public QObject {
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

    void clicksOnTheRowsSelectAndTheHiddenStateIsUndone() {
        QTemporaryDir folder;
        const fs::path root = folder.path().toStdString();
        const fs::path example = program_->copyOfTheExample();
        const fs::path room = root / "Room.gltf";
        writeRoom(room);

        auto [document, window, workspace] = program_->open(example);
        QVERIFY(window && workspace);
        auto* outline = dynamic_cast<ProjectViewController*>(workspace->nodeViewController());
        auto* sceneView = dynamic_cast<SceneViewController*>(workspace->sceneViewController());
        QVERIFY(outline && sceneView);

        // The material scene is selected on opening, and the workspace holds its node's materials.
        const PBRProjectScenePtr materialScene = document->projectScenes().front();
        QVERIFY(materialScene->isBuildInScene());
        QTRY_COMPARE(document->selectedProjectScene(), materialScene);
        QTRY_VERIFY(workspace->materials().has_value());
        const NodePtr box = materialScene->scene()->selectedNode();
        QVERIFY(box && box->geometry());
        QCOMPARE(*workspace->materials(), box->geometry()->materials());
        QCOMPARE(sceneView->selectedNode(), box);
        OutlineNode* materialRow = outline->rowForProjectScene(materialScene);
        QVERIFY(materialRow);
        QCOMPARE(outline->treeControllerObject()->selectedNodes(), std::vector<OutlineNode*>{materialRow});

        // The user scene, read at once; its rows come with it.
        document->addProject(room, true);
        PBRProjectScenePtr roomScene;
        QTRY_VERIFY((roomScene = document->userScenes().empty() ? nullptr : document->userScenes().front()) &&
                    roomScene->isLoaded() && outline->rowForProjectScene(roomScene) &&
                    outline->rowForProjectScene(roomScene)->childCount() == 2);
        const NodePtr chair = roomScene->scene()->nodeWithName("Chair");
        QVERIFY(chair && chair->geometry());
        OutlineNode* chairRow = outline->rowForSceneNode(chair, outline->rowForProjectScene(roomScene));
        QVERIFY(chairRow);

        // The first click on a node of the user scene keeps that node selected everywhere.
        QVERIFY(clickRow(outline, chairRow));
        QTRY_COMPARE(document->selectedProjectScene(), roomScene);
        QTRY_COMPARE(roomScene->scene()->selectedNode(), chair);
        QTRY_COMPARE(sceneView->selectedNode(), chair);
        QTRY_VERIFY(workspace->materials() && *workspace->materials() == chair->geometry()->materials());
        QCOMPARE(sceneView->sceneView()->pbrScene(), roomScene->scene());
        QCOMPARE(document->currentMaterial(), std::string("Oak"));
        // Nothing comes back to undo the click.
        QTest::qWait(100);
        QCOMPARE(roomScene->scene()->selectedNode(), chair);
        QCOMPARE(outline->treeControllerObject()->selectedNodes(), std::vector<OutlineNode*>{chairRow});

        // Hidden marks the node for export; Edit > Undo takes the mark back.
        auto hidden = [&] {
            const auto states = document->nodeStates(chair);
            if (!states) return false;
            for (const auto& state : *states)
                if (state.type == surfkit::PBRNodeState::ChangeType::isHidden)
                    return state.isOn(surfkit::PBRNodeState::ChangeType::isHidden);
            return false;
        };
        QVERIFY(!hidden());
        QVERIFY(outline->stateControl()->segmentButton(ProjectViewController::hiddenSegment)->isEnabled());
        // The 3D view fades the node out over a quarter of a second, on a clock the test moves by hand, and then
        // draws what is behind it.
        SceneView* view = sceneView->sceneView();
        const QPointF chairOverSky(0.48, 0.09);
        auto undoByMenu = [&] {
            QMenu* edit = openMenu(window, QStringLiteral("Edit"));
            QAction* undo = nullptr;
            for (QAction* item : edit ? edit->actions() : QList<QAction*>())
                if (item->text().startsWith(QStringLiteral("Undo"))) undo = item;
            if (!undo || !undo->isEnabled()) return false;
            QTest::mouseClick(edit, Qt::LeftButton, {}, edit->actionGeometry(undo).center());
            return true;
        };
        // A first fade out and back in, on the real clock: the first frames of a fading node are slow on a software
        // GL (its programs are made), and the completion that hides the node at the end of the fade below keeps the
        // real clock, which must not pass before the frame half way through is drawn.
        drawnAt(view, chairOverSky);
        QTest::mouseClick(outline->stateControl()->segmentButton(ProjectViewController::hiddenSegment), Qt::LeftButton);
        QTRY_VERIFY(chair->isHidden());
        drawnAt(view, chairOverSky);
        QVERIFY(undoByMenu());
        QTRY_VERIFY(!hidden());
        QTRY_VERIFY(!platform::scene::ImplicitAnimation::isAnimating());
        auto now = platform::scene::ImplicitAnimation::Clock::now();
        platform::scene::ImplicitAnimation::setClock([&] { return now; });
        struct RealClock {
            ~RealClock() { platform::scene::ImplicitAnimation::setClock(nullptr); }
        } realClockAfterwards;
        const QRgb before = drawnAt(view, chairOverSky);
        QTest::mouseClick(outline->stateControl()->segmentButton(ProjectViewController::hiddenSegment), Qt::LeftButton);
        QVERIFY(hidden());
        QVERIFY(chairRow->isHidden());
        now += std::chrono::milliseconds(125);
        const QRgb during = drawnAt(view, chairOverSky);
        QTest::qWait(50); // frames go on while it fades
        now += std::chrono::milliseconds(200);
        QTRY_VERIFY(chair->isHidden());
        // The still view's full frame follows the cheaper ones drawn while it faded.
        QTRY_VERIFY_WITH_TIMEOUT(!platform::scene::ImplicitAnimation::isAnimating() &&
                                     view->shownQuality() == SceneView::FrameQuality::full,
                                 30000);
        QTest::qWait(100);
        // What the screen shows once the fade is over, then a frame drawn afresh: the same, the sky (within a level
        // of rounding: on a loaded machine the screen may still hold a frame of the cheaper kind drawn as it ended).
        const QRgb shown = shownAt(view, chairOverSky);
        const QRgb after = drawnAt(view, chairOverSky);
        QVERIFY2(std::abs(qRed(shown) - qRed(after)) <= 2 && std::abs(qGreen(shown) - qGreen(after)) <= 2 &&
                     std::abs(qBlue(shown) - qBlue(after)) <= 2,
                 qPrintable(QStringLiteral("the screen shows %1, a new frame %2")
                                .arg(shown, 8, 16, QLatin1Char('0'))
                                .arg(after, 8, 16, QLatin1Char('0'))));
        QVERIFY2(qAlpha(before) == 255 && qAlpha(during) == 255 && qAlpha(after) == 255, "the view covers its frame");
        QVERIFY2(std::abs(qBlue(before) - qBlue(after)) > 40, "the chair stands in front of the sky");
        QVERIFY2(between(during, before, after), "half way through, the chair lets the sky through");
        surfkit::ui::testing::saveScreenshot(workspace->leftViewController()->view(),
                                             QStringLiteral("project-outline-window"));
        QVERIFY(undoByMenu());
        QTRY_VERIFY(!hidden());
        QTRY_VERIFY(!chairRow->isHidden());
        QCOMPARE(roomScene->scene()->selectedNode(), chair);

        // The material scene's row, then a variant of its material.
        QVERIFY(clickRow(outline, outline->rowForProjectScene(materialScene)));
        QTRY_COMPARE(document->selectedProjectScene(), materialScene);
        QTRY_COMPARE(sceneView->sceneView()->pbrScene(), materialScene->scene());
        QTRY_VERIFY(workspace->materials() && *workspace->materials() == box->geometry()->materials());
        document->addVariant();
        materialRow = outline->rowForProjectScene(materialScene);
        QTRY_VERIFY(materialRow->childCount() == 1);
        QTRY_VERIFY(document->currentVariant().has_value());
        const std::string variant = *document->currentVariant();
        QVERIFY(clickRow(outline, materialRow));
        QTRY_COMPARE(document->currentVariant(), std::nullopt);
        OutlineNode* variantRow = materialRow->children().front().get();
        QVERIFY(variantRow->objectAs<surfkit::VariantNode>());
        QVERIFY(clickRow(outline, variantRow));
        QTRY_COMPARE(document->currentVariant(), std::optional(variant));
        QCOMPARE(document->selectedProjectScene(), materialScene);
        QCOMPARE(outline->treeControllerObject()->selectedNodes(), std::vector<OutlineNode*>{variantRow});

        QVERIFY(closeAllDiscarding(application_->documentController()));
    }

private:
    std::unique_ptr<testing::ProgramFixture> program_;
    Application* application_ = nullptr;
};

SURFKIT_UI_TEST_MAIN(ProjectOutlineWindowTests)
#include "ProjectOutlineWindowTests.moc"
