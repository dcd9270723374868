// The 3D view in the program's real window on the example document, "Box" selected by the outline: the wheel
// dollies out, a drag orbits the camera, a Ctrl drag shows the rotation overlay and hides it on release, a right
// click opens the scene menu, whose "Save Camera Position" stores the view and Edit > Undo takes the stored texts
// back, and an image file dropped on the view becomes the material's photo. The window's screenshot in the dark
// palette, the box on its grid (switched on through the scene menu), is kept in the build tree. A camera kept with
// View > Save Camera comes back when the document, saved in place or as a package, is closed and opened again.
#include <QFrame>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QTemporaryDir>
#include <QUrl>
#include <QWheelEvent>
#include <filesystem>

#include "Lumatex/Lumatex/App/DocumentController.h"
#include "Lumatex/Lumatex/App/DocumentWindow.h"
#include "Lumatex/Lumatex/App/tests/AppTestSupport.h"
#include "Lumatex/Lumatex/App/tests/ProgramFixture.h"
#include "Lumatex/Lumatex/SceneView/SceneViewController.h"
#include "Lumatex/Lumatex/TreeViewController/ProjectViewController.h"
#include "Lumatex/Lumatex/Workspace/WorkspaceController.h"
#include "Platform/Scene/Transform.h"
#include "SurfkitUI/Controls/MenuItem.h"
#include "SurfkitUI/Controls/tests/UiTestSupport.h"

using namespace lumatex;
using namespace lumatex::testing;
namespace fs = std::filesystem;
using Key = surfkit::PBRConfigurationSetting::SettingKey;

namespace {

void send(QWidget* widget, QEvent::Type type, QPointF position, Qt::MouseButton button, Qt::MouseButtons buttons,
          Qt::KeyboardModifiers modifiers) {
    QMouseEvent event(type, position, widget->mapToGlobal(position), button, buttons, modifiers);
    QApplication::sendEvent(widget, &event);
}

// Chooses the item of that title in the open menu by a click.
bool chooseItem(QMenu* menu, const QString& title) {
    for (QAction* item : menu->actions())
        if (surfkit::ui::menuItem::title(item) == title && item->isEnabled()) {
            QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(item).center());
            return true;
        }
    return false;
}

} // namespace

class SceneViewWindowTests : public QObject {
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

    void theViewOfTheExampleOrbitsStoresItsCameraUnderUndoAndTakesADroppedPhoto() {
        QTemporaryDir folder;
        const fs::path root = folder.path().toStdString();
        const fs::path example = program_->copyOfTheExample();
        auto [document, window, workspace] = program_->open(example, QSize(1100, 760));
        QVERIFY(window && workspace);
        auto* pane = dynamic_cast<SceneViewController*>(workspace->sceneViewController());
        QVERIFY(pane);
        SelectionSceneView* view = pane->sceneView();
        QVERIFY(view);

        // The outline selects the material scene on opening: its "Box" is shown and is the edited node.
        const auto materialScene = document->projectScenes().front();
        const auto box = materialScene->scene()->nodeWithName("Box");
        QVERIFY(box);
        QTRY_COMPARE(pane->selectedNode(), box);
        QCOMPARE(view->pbrScene(), materialScene->scene());
        QTRY_VERIFY(view->hasRenderer());
        QTRY_VERIFY(view->isVisible() && view->width() > 200 && view->height() > 150);
        const QPointF centre(view->width() / 2.0, view->height() / 2.0);
        // The wheel dollies out, far enough to see the whole box.
        const auto pov = view->pointOfView();
        QVERIFY(pov);
        const double near = view->cameraController().distance(pov->position());
        for (int step = 0; step < 8; ++step) {
            QWheelEvent wheel(centre, view->mapToGlobal(centre), QPoint(), QPoint(0, -120), Qt::NoButton,
                              Qt::NoModifier, Qt::NoScrollPhase, false);
            QApplication::sendEvent(view, &wheel);
        }
        QVERIFY(view->cameraController().distance(pov->position()) > 2 * near);

        // A drag orbits at the same distance.
        const auto before = pov->transform();
        const double distance = view->cameraController().distance(pov->position());
        QTest::mousePress(view, Qt::LeftButton, {}, centre.toPoint());
        QTest::mouseMove(view, (centre + QPointF(40, 10)).toPoint());
        QTest::mouseMove(view, (centre + QPointF(80, 20)).toPoint());
        QTest::mouseRelease(view, Qt::LeftButton, {}, (centre + QPointF(80, 20)).toPoint());
        QVERIFY(!(pov->transform() == before));
        QVERIFY(std::abs(view->cameraController().distance(pov->position()) - distance) < 1e-6);

        // A Ctrl drag shows the rotation overlay while it lasts.
        send(view, QEvent::MouseButtonPress, centre, Qt::LeftButton, Qt::LeftButton, Qt::ControlModifier);
        send(view, QEvent::MouseMove, centre + QPointF(-60, 0), Qt::NoButton, Qt::LeftButton, Qt::ControlModifier);
        QVERIFY(view->infoView() && view->infoView()->isVisible());
        QVERIFY(view->textLabel()->text().startsWith(QStringLiteral("Rotation: ")));
        send(view, QEvent::MouseButtonRelease, centre + QPointF(-60, 0), Qt::LeftButton, Qt::NoButton,
             Qt::ControlModifier);
        QVERIFY(!view->infoView() || view->infoView()->isHidden());

        // The scene menu's "Show Grid" puts the box on its grid; the window in the dark palette shows it.
        // (The menu is made again on the main queue after every shown scene.)
        QTRY_VERIFY(view->contextMenu());
        QTest::mouseClick(view, Qt::RightButton, {}, (centre + QPointF(0, 150)).toPoint());
        QTRY_VERIFY(qobject_cast<QMenu*>(QApplication::activePopupWidget()));
        QVERIFY(chooseItem(qobject_cast<QMenu*>(QApplication::activePopupWidget()), QStringLiteral("Show Grid")));
        QTRY_VERIFY(materialScene->scene()->wantsGrid());
        QTRY_VERIFY(!QApplication::activePopupWidget());
        const QPalette palette = QApplication::palette();
        QApplication::setPalette(surfkit::ui::testing::darkPalette());
        // The frame of the still camera, drawn in full and lit by the baked sky.
        view->repaint();
        const auto asked = view->requestedFrame();
        QTRY_VERIFY_WITH_TIMEOUT(view->shownFrame() >= asked && !view->isBakingEnvironment() &&
                                     view->shownQuality() == SceneView::FrameQuality::full,
                                 30000);
        const QImage frame = view->snapshot();
        QVERIFY(frame.pixelColor(frame.width() / 2, frame.height() / 2) != frame.pixelColor(2, 2));
        surfkit::ui::testing::saveScreenshot(window, QStringLiteral("scene-view-window-dark"));
        QApplication::setPalette(palette);

        // A right click opens the scene menu; "Save Camera Position" stores the view, Edit > Undo takes it back.
        auto stored = [&](Key key) -> std::optional<std::string> {
            const auto setting = document->configuration().currentSetting();
            if (!setting) return std::nullopt;
            const auto property = setting->property(key);
            if (!property || property->stringValue == "false") return std::nullopt;
            return property->stringValue;
        };
        QVERIFY(!stored(Key::cameraTransform));
        QTest::mouseClick(view, Qt::RightButton, {}, centre.toPoint());
        QTRY_VERIFY(qobject_cast<QMenu*>(QApplication::activePopupWidget()));
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        QCOMPARE(menu, pane->sceneMenu());
        QVERIFY(chooseItem(menu, QStringLiteral("Save Camera Position")));
        QTRY_VERIFY(stored(Key::cameraTransform).has_value());
        QCOMPARE(stored(Key::cameraTransform), std::optional(platform::scene::transformString(pov->transform())));
        QCOMPARE(stored(Key::selectedGeometry), std::optional<std::string>("Box"));
        QTRY_VERIFY(!QApplication::activePopupWidget());
        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window));
        QMenu* edit = openMenu(window, QStringLiteral("Edit"));
        QVERIFY(edit);
        QVERIFY(chooseItem(edit, QStringLiteral("Undo Save Camera Position")));
        QTRY_VERIFY(!stored(Key::cameraTransform));
        QVERIFY(!stored(Key::selectedGeometry));
        QVERIFY(!stored(Key::worldRotation));

        // A dropped image file becomes the photo.
        const fs::path photo = root / "Stones.png";
        QImage stones(64, 48, QImage::Format_RGB32);
        stones.fill(QColor(120, 110, 100));
        QVERIFY(stones.save(QString::fromStdString(photo.string())));
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(QString::fromStdString(photo.string()))});
        const QPoint where = centre.toPoint();
        QDragEnterEvent enter(where, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(view, &enter);
        QVERIFY(enter.isAccepted());
        QDropEvent drop(where, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(view, &drop);
        QTRY_COMPARE(document->imageURL(), std::optional(photo));

        QVERIFY(closeAllDiscarding(application_->documentController()));
    }

    // View > Save Camera on an orbited view, then Save (or Save As a package), close and reopen: the reopened window
    // looks from there.
    void aSavedCameraComesBackWithTheReopenedDocument_data() {
        QTest::addColumn<QString>("savedAs");
        QTest::newRow("saved in place") << QString();
        QTest::newRow("saved as a package") << QStringLiteral("Saved.pbrp");
    }
    void aSavedCameraComesBackWithTheReopenedDocument() {
        QTemporaryDir folder;
        const fs::path example = program_->copyOfTheExample();
        DocumentController& documents = application_->documentController();
        auto open = [&](const fs::path& file, SelectionSceneView*& view) -> std::shared_ptr<Document> {
            std::shared_ptr<Document> document = documents.openDocument(file);
            if (!document) return nullptr;
            DocumentWindow* window = document->windowControllers().front();
            window->resize(1100, 760);
            if (!QTest::qWaitForWindowExposed(window)) return nullptr;
            window->activateWindow();
            if (!QTest::qWaitForWindowActive(window)) return nullptr;
            auto* workspace = dynamic_cast<WorkspaceController*>(window->contentViewController());
            auto* pane = workspace ? dynamic_cast<SceneViewController*>(workspace->sceneViewController()) : nullptr;
            view = pane ? pane->sceneView() : nullptr;
            const auto box = document->projectScenes().front()->scene()->nodeWithName("Box");
            if (!view || !QTest::qWaitFor([&] { return pane->selectedNode() == box && view->hasRenderer(); }, 20000))
                return nullptr;
            return document;
        };
        SelectionSceneView* view = nullptr;
        std::shared_ptr<Document> document = open(example, view);
        QVERIFY(document);
        DocumentWindow* window = document->windowControllers().front();
        // The opening camera move ends before the drag.
        QTest::qWait(1000);
        const QPoint centre = view->rect().center();
        QTest::mousePress(view, Qt::LeftButton, {}, centre);
        for (int step = 1; step <= 4; ++step)
            QTest::mouseMove(view, centre + QPoint(30 * step, 12 * step));
        QTest::mouseRelease(view, Qt::LeftButton, {}, centre + QPoint(120, 48));
        const auto orbited = view->pointOfView()->transform();
        const auto opening = [&] {
            std::optional<platform::scene::Transform> shown;
            if (const auto pov = view->pointOfView()) shown = pov->transform();
            return shown;
        };

        QMenu* menu = openMenu(window, QStringLiteral("View"));
        QVERIFY(menu);
        QVERIFY(chooseItem(menu, QStringLiteral("Save Camera")));
        const std::string stored = platform::scene::transformString(orbited);
        auto storedIn = [](const Document& shown) -> std::optional<std::string> {
            const auto setting = shown.configuration().currentSetting();
            const auto property = setting ? setting->property(Key::cameraTransform) : std::nullopt;
            return property ? std::optional(property->stringValue) : std::nullopt;
        };
        QTRY_COMPARE(storedIn(*document), std::optional(stored));
        QFETCH(QString, savedAs);
        fs::path saved = example;
        if (savedAs.isEmpty()) {
            QTest::keyClick(window, Qt::Key_S, Qt::ControlModifier);
        } else {
            saved = example.parent_path() / savedAs.toStdString();
            answerFileDialogLater(QStringLiteral("SavePanel"), QString::fromStdString(saved.string()));
            QTest::keyClick(window, Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier);
        }
        QTRY_VERIFY_WITH_TIMEOUT(document->fileURL() == saved && !document->isDocumentEdited(), 20000);
        QVERIFY(closeAllDiscarding(documents));
        document.reset();
        QTRY_VERIFY(documents.documents().empty());

        document = open(saved, view);
        QVERIFY(document);
        QCOMPARE(storedIn(*document), std::optional(stored));
        // The stored camera is where the reopened view ends up (it may move there).
        const auto near = [&](const std::optional<platform::scene::Transform>& shown) {
            if (!shown) return false;
            for (int row = 0; row < 4; ++row)
                for (int column = 0; column < 4; ++column)
                    if (std::abs(shown->at(row, column) - orbited.at(row, column)) > 1e-4) return false;
            return true;
        };
        QTRY_VERIFY_WITH_TIMEOUT(near(opening()), 20000);
        // And it stays there once the window has settled.
        QTest::qWait(1500);
        QVERIFY(near(opening()));
        QVERIFY(closeAllDiscarding(documents));
    }

private:
    std::unique_ptr<testing::ProgramFixture> program_;
    Application* application_ = nullptr;
};

SURFKIT_UI_TEST_MAIN(SceneViewWindowTests)
#include "SceneViewWindowTests.moc"
