// The main menu in the application's real document window, driven by clicks: View > Hide Map Editor collapses the
// map collection, the item then offers to show it, and the next window opens with it collapsed; the Material menu's
// Roughness item unchecks the Roughness item's use box (a stand-in map collection with real check boxes: the map
// collection itself is not in the window yet); File > Import of "Box.OBJ" through the window-modal panel adds a
// project scene and its row in the project outline; File > Import Photo… and a photo dropped on the window open the
// photo import, while a drag of what is no photo (a named pipe, a folder) is refused.
#include <QAbstractItemView>
#include <QCheckBox>
#include <QCompleter>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QTemporaryDir>
#include <QTreeView>
#include <QVBoxLayout>

#include "Lumatex/Lumatex/App/Application.h"
#include "Lumatex/Lumatex/App/DocumentController.h"
#include "Lumatex/Lumatex/App/DocumentWindow.h"
#include "Lumatex/Lumatex/App/MainMenu.h"
#include "Lumatex/Lumatex/App/ProcessSetup.h"
#include "Lumatex/Lumatex/TreeViewController/ProjectViewController.h"
#include "Lumatex/Lumatex/Workspace/PhotoImporter.h"
#include "Lumatex/Lumatex/Workspace/SplitViewController.h"
#include "Lumatex/Lumatex/Workspace/tests/FakePanes.h"
#include "Platform/Foundation/UserDefaults.h"
#include "SurfkitUI/Controls/MenuItem.h"
#include "SurfkitUI/Controls/tests/UiTestSupport.h"

#include <sys/stat.h>

using namespace lumatex;
using namespace lumatex::testing;
using platform::foundation::UserDefaults;
namespace menuItem = surfkit::ui::menuItem;

namespace {

// A map collection whose items are nothing but their use boxes.
class CheckBoxMaps : public FakeMapCollection {
public:
    // Empty until loadView() has run. The boxes belong to the view they are laid out in, so these
    // pointers hold only as long as that view does.
    std::map<surfkit::FilterName, QCheckBox*> boxes;
    // A map without a box answers nullopt, which is not the same as false: an unchecked box
    // answers an optional holding false.
    std::optional<bool> useState(surfkit::FilterName map) const override {
        const auto found = boxes.find(map);
        return found == boxes.end() ? std::nullopt : std::optional(found->second->isChecked());
    }
    // The box is the only state there is, so a toggle here and a click on the box end the same
    // way, and useState() reads the result. A map without a box is ignored.
    void toggleUse(surfkit::FilterName map) override {
        if (const auto found = boxes.find(map); found != boxes.end()) found->second->toggle();
    }

protected:
    // Makes one box per entry of mapToggles, named after the map's raw value and checked at first,
    // so that a test can tell an item that unchecks its own box from one that touches another.
    QWidget* loadView() override {
        auto* view = new QWidget;
        view->setObjectName(QStringLiteral("fake.maps"));
        auto* layout = new QVBoxLayout(view);
        for (const MapToggle& toggle : mapToggles) {
            auto* box = new QCheckBox(QString::fromStdString(surfkit::rawValue(toggle.map)));
            box->setObjectName(QString::fromStdString(surfkit::rawValue(toggle.map)));
            box->setChecked(true);
            layout->addWidget(box);
            boxes[toggle.map] = box;
        }
        return view;
    }
};

// Compares the menu's whole title, so an "&" in it would have to be in the argument too. Null when
// no menu has the title or the menu does not show in time; callers check for it before they use
// the menu.
QMenu* openMenu(DocumentWindow* window, const QString& title) {
    QMenuBar* bar = window->menuBar();
    for (QAction* entry : bar->actions())
        if (entry->menu() && entry->menu()->title() == title) {
            // The rectangle is in the bar's own coordinates, which is what mouseClick() expects
            // for the bar.
            QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(entry).center());
            QMenu* menu = entry->menu();
            if (!QTest::qWaitForWindowExposed(menu)) return nullptr;
            return menu;
        }
    return nullptr;
}

// Goes by selector and not by title, because a title may change with the state, as "Hide Map
// Editor" and "Show Map Editor" do. Looks only at the menu's own items, not into submenus; null
// when there is none.
QAction* itemOf(QMenu* menu, const char* selector) {
    for (QAction* item : menu->actions())
        if (menuItem::selector(item) == QLatin1String(selector)) return item;
    return nullptr;
}

// The menu has to be open and the item one of its own, since the click is aimed at the middle of
// the item's rectangle in that menu.
void click(QMenu* menu, QAction* item) {
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(item).center());
}

// Searches depth first through column 0 and wants the whole text to match. The default parent is
// the invisible root, so a call without one covers the model from the top; a row without children
// ends the descent.
bool outlineHasRow(QAbstractItemModel* model, const QString& text, const QModelIndex& parent = {}) {
    for (int row = 0; row < model->rowCount(parent); ++row) {
        const QModelIndex index = model->index(row, 0, parent);
        if (index.data().toString() == text || outlineHasRow(model, text, index)) return true;
    }
    return false;
}

// Waits for the crop editor of the window's running photo import and cancels it; false when none opened.
bool cancelPhotoImport(WorkspaceController& workspace) {
    // A photo file is decoded off the main thread first.
    if (!QTest::qWaitFor([&] { return workspace.photoImporter().importViewController(); })) return false;
    // Not null here: the wait above ended only because there was a controller.
    ImportPhotoViewController* import = workspace.photoImporter().importViewController();
    FilterPreviewViewController* container = import->filterPreviewController();
    // The editor window and its controller may come later than the import itself, so both are
    // waited for. A null container can never satisfy the condition and ends in false after the
    // timeout.
    if (!QTest::qWaitFor([&] { return container && container->editorWindow() && container->editController(); }))
        return false;
    container->editController()->cancelButton()->click();
    // Waits until the import is gone, so that the next one starts with none running and a later
    // check for a controller cannot find this one.
    return QTest::qWaitFor([&] { return !workspace.photoImporter().importViewController(); });
}

// Sends a drag entering the view at its centre and, when accepted, the drop; answers whether the view took it.
bool dropOn(QWidget* view, const QMimeData& data, bool& entered) {
    const QPoint centre = view->rect().center();
    QDragEnterEvent enter(centre, Qt::CopyAction, &data, Qt::LeftButton, {});
    // Cleared first, so that an accepted event afterwards means that a handler took it.
    enter.setAccepted(false);
    QApplication::sendEvent(view, &enter);
    // Set on either outcome, because a false result alone does not tell a drag refused on entering
    // from a drop refused later.
    entered = enter.isAccepted();
    // A refused drag gets no drop, just as in a real drag.
    if (!entered) return false;
    QDropEvent drop(QPointF(centre), Qt::CopyAction, &data, Qt::LeftButton, {});
    drop.setAccepted(false);
    QApplication::sendEvent(view, &drop);
    return drop.isAccepted();
}

// Null when the document or its window could not be made, or when the window does not become
// active in time. The wait matters beyond this call, as later tests find their window through
// QApplication::activeWindow().
DocumentWindow* showWindow(Application& application) {
    auto document = application.documentController().newDocument();
    if (!document || document->windowControllers().empty()) return nullptr;
    DocumentWindow* window = document->windowControllers().front();
    window->activateWindow();
    if (!QTest::qWaitForWindowActive(window)) return nullptr;
    return window;
}

} // namespace

// The tests share one application and run in the order they are declared. The first opens a window
// and leaves it active with the map editor shown; the others take the active window and fail at
// their first check without it.
class WorkspaceMenuWindowTests : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        setUpProcess();
        WorkspaceController::registerScene();
        installPanes();
        // Comes after installPanes() so that the check boxes are what the map collection scene
        // makes; the Roughness test casts the pane to this class.
        installFake<CheckBoxMaps>(MapCollectionPane::storyboardScene);
        registerProjectOutline();
        FakeSceneView::buildsDefaultScene() = true;
        // The setting outlives a window, and may outlive a run. A leftover true would open the
        // first window collapsed and fail the first test before it clicked anything.
        UserDefaults::standard().removeObject(WorkspaceController::hideBottomSplitItemKey);
        application_ = std::make_unique<Application>();
    }
    // The documents are closed while the application still exists, since it is the application
    // that holds their controller. The answer passed to the callback is of no use here.
    void cleanupTestCase() {
        application_->documentController().closeAllDocuments([](bool) {});
        application_.reset();
    }

    void hidingTheMapEditorCollapsesItAndTheNextWindowOpensSo() {
        DocumentWindow* window = showWindow(*application_);
        QVERIFY(window);
        auto* workspace = dynamic_cast<WorkspaceController*>(window->contentViewController());
        QVERIFY(workspace);
        // The starting point has to be certain, or the first click would show the map editor
        // instead of hiding it.
        QVERIFY(!workspace->bottomSplitViewItem()->isCollapsed());

        QMenu* view = openMenu(window, QStringLiteral("View"));
        QVERIFY(view);
        QAction* toggle = itemOf(view, "toggleBottomSplitViewItem:");
        QVERIFY(toggle);
        QCOMPARE(menuItem::title(toggle), QStringLiteral("Hide Map Editor"));
        QVERIFY(toggle->isEnabled());
        click(view, toggle);
        // Retried, as the pane need not be hidden by the time the click returns. The setting is
        // checked after that, when the command has run its course.
        QTRY_VERIFY(workspace->bottomSplitViewItem()->viewController()->view()->isHidden());
        QVERIFY(UserDefaults::standard().boolValue(WorkspaceController::hideBottomSplitItemKey));

        // The menu is opened again before the title is read, so the check sees what a user would
        // see. The QAction is the same one as before; only its title differs.
        view = openMenu(window, QStringLiteral("View"));
        QVERIFY(view);
        QCOMPARE(menuItem::title(toggle), QStringLiteral("Show Map Editor"));
        surfkit::ui::testing::saveScreenshot(view, QStringLiteral("workspace-view-menu"));
        // An open popup takes the mouse and keys, so it is closed before another window is brought
        // up.
        view->close();

        // This window is new and nobody has clicked in it: it can only be collapsed because of the
        // stored setting.
        DocumentWindow* second = showWindow(*application_);
        QVERIFY(second);
        auto* secondWorkspace = dynamic_cast<WorkspaceController*>(second->contentViewController());
        QVERIFY(secondWorkspace->bottomSplitViewItem()->isCollapsed());
        // Closed and waited for, so that the first window can become the active one again and stay
        // so for the later tests.
        second->close();
        QTRY_VERIFY(!second->isVisible());

        // Shown again for the tests that follow.
        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window));
        view = openMenu(window, QStringLiteral("View"));
        QVERIFY(view);
        click(view, toggle);
        QTRY_VERIFY(!workspace->bottomSplitViewItem()->viewController()->view()->isHidden());
        // Both halves are undone, the pane and the setting. With the setting left true, a window
        // opened later would start collapsed.
        QVERIFY(!UserDefaults::standard().boolValue(WorkspaceController::hideBottomSplitItemKey));
    }

    void theRoughnessItemUnchecksItsUseBox() {
        DocumentWindow* window = qobject_cast<DocumentWindow*>(QApplication::activeWindow());
        QVERIFY(window);
        auto* workspace = dynamic_cast<WorkspaceController*>(window->contentViewController());
        auto* maps = dynamic_cast<CheckBoxMaps*>(workspace->filterViewController());
        QVERIFY(maps);
        // at() throws for a map without a box, which would be the case if the pane's view had not
        // been loaded.
        QCheckBox* roughness = maps->boxes.at(surfkit::FilterName::roughness);
        QVERIFY(roughness->isChecked());
        QMenu* material = openMenu(window, QStringLiteral("Material"));
        QVERIFY(material);
        QAction* item = itemOf(material, "toggleRoughness:");
        QVERIFY(item && item->isEnabled());
        // The item's check mark has to agree with the box before the click, so that the change
        // after it means something.
        QVERIFY(item->isChecked());
        click(material, item);
        QTRY_VERIFY(!roughness->isChecked());
        // Metallic stays checked, which shows that the item reached its own map and not the whole
        // collection.
        QVERIFY(maps->boxes.at(surfkit::FilterName::metallic)->isChecked());
        // Opened a second time to read the check marks as they stand after the click: Roughness
        // off, Metallic still on.
        material = openMenu(window, QStringLiteral("Material"));
        QVERIFY(material);
        QVERIFY(!item->isChecked());
        QVERIFY(itemOf(material, "toggleMetallic:")->isChecked());
        surfkit::ui::testing::saveScreenshot(material, QStringLiteral("workspace-material-menu"));
        material->close();
    }

    void importingBoxOBJAddsAProjectSceneAndItsRow() {
        DocumentWindow* window = qobject_cast<DocumentWindow*>(QApplication::activeWindow());
        QVERIFY(window);
        auto* workspace = dynamic_cast<WorkspaceController*>(window->contentViewController());
        auto document = window->document();
        // Counted beforehand, so the test does not depend on how many scenes a new document starts
        // with.
        const std::size_t before = document->projectScenes().size();
        QMenu* file = openMenu(window, QStringLiteral("File"));
        QVERIFY(file);
        QAction* import = itemOf(file, "importAction:");
        QVERIFY(import && import->isEnabled());
        click(file, import);
        QFileDialog* panel = nullptr;
        // The assignment sits inside the retried condition: each round looks the panel up again
        // until it exists and is visible.
        QTRY_VERIFY((panel = window->findChild<QFileDialog*>(QStringLiteral("importPanel"))) && panel->isVisible());
        QCOMPARE(panel->windowModality(), Qt::WindowModal);
        // A native panel has no Qt child widgets, and the name field looked up below would not be
        // found.
        QVERIFY(panel->testOption(QFileDialog::DontUseNativeDialog));
        const QString box = QStringLiteral(LUMATEX_SOURCE_DIR "/Lumatex/Lumatex/Workspace/tests/fixtures/Box.OBJ");
        // With the folder set, the bare name typed below is enough to point to the file.
        panel->setDirectory(QFileInfo(box).absolutePath());
        auto* name = panel->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        QVERIFY(name);
        name->setFocus(Qt::OtherFocusReason);
        QTest::keyClicks(name, QStringLiteral("Box.OBJ"));
        // The name's completion list would take the Return.
        QTest::qWait(100);
        // While the list is open it gets the keys, so Escape closes it and the Return below
        // reaches the name field, which accepts the panel.
        if (QCompleter* completion = name->completer(); completion && completion->popup()->isVisible())
            QTest::keyClick(completion->popup(), Qt::Key_Escape);
        surfkit::ui::testing::saveScreenshot(panel, QStringLiteral("workspace-import-panel"));
        QTest::keyClick(name, Qt::Key_Return);
        QTRY_COMPARE(document->projectScenes().size(), before + 1);
        // The new scene is the last one, and its label is the file's name without the extension:
        // "Box.OBJ" gives "Box".
        QCOMPARE(document->projectScenes().back()->label(), std::string("Box"));
        QVERIFY(document->projectScenes().back()->isUserScene());
        auto* outline = qobject_cast<QTreeView*>(workspace->nodeViewController()->outlineView());
        QVERIFY(outline);
        // The row may follow the document's change a little later, hence the retry; it is looked
        // for at every depth of the outline.
        QTRY_VERIFY(outlineHasRow(outline->model(), QStringLiteral("Box")));
        surfkit::ui::testing::saveScreenshot(window, QStringLiteral("workspace-after-import"));
    }

    void aPhotoArrivesThroughTheMenuOrADrop() {
        DocumentWindow* window = qobject_cast<DocumentWindow*>(QApplication::activeWindow());
        QVERIFY(window);
        auto* workspace = dynamic_cast<WorkspaceController*>(window->contentViewController());
        QVERIFY(workspace);
        // Removed with all it holds when the test returns, so it has to stay in scope until the
        // imports that read from it are over.
        QTemporaryDir folder;
        const QString photo = folder.filePath(QStringLiteral("floor.png"));
        QImage checks(64, 48, QImage::Format_RGB32);
        checks.fill(qRgb(180, 120, 60));
        QVERIFY(checks.save(photo));

        QMenu* file = openMenu(window, QStringLiteral("File"));
        QVERIFY(file);
        QAction* item = itemOf(file, "importPhoto:");
        QVERIFY(item && item->isEnabled());
        QCOMPARE(item->text(), QString::fromUtf8(importPhotoCommandTitle));
        click(file, item);
        QFileDialog* panel = nullptr;
        QTRY_VERIFY((panel = window->findChild<QFileDialog*>()) && panel->isVisible());
        QCOMPARE(panel->windowTitle(), QStringLiteral("Import Photo"));
        QVERIFY(panel->testOption(QFileDialog::DontUseNativeDialog));
        panel->selectFile(photo);
        // accept() is protected in QFileDialog, so it is called by name through the meta-object.
        QMetaObject::invokeMethod(panel, "accept");
        // Cancelling does more than tidy up: it proves that the crop editor opened, and it leaves
        // no import running before the drop.
        QVERIFY(cancelPhotoImport(*workspace));

        // A drop on the window itself.
        QMimeData dropped;
        dropped.setUrls({QUrl::fromLocalFile(photo)});
        bool entered = false;
        QVERIFY(dropOn(workspace->view(), dropped, entered));
        QTRY_VERIFY(workspace->photoImporter().importViewController());
        QVERIFY(cancelPhotoImport(*workspace));

        // A named pipe would block its reader for good, and a folder is no photo: neither is taken.
        const QString pipe = folder.filePath(QStringLiteral("pipe.png"));
        // The name ends in ".png" on purpose, so that the extension alone cannot decide. mkfifo()
        // returns 0 when the pipe was made.
        QCOMPARE(::mkfifo(pipe.toLocal8Bit().constData(), 0600), 0);
        for (const QString& path : {pipe, folder.path()}) {
            QMimeData refused;
            refused.setUrls({QUrl::fromLocalFile(path)});
            // Refused already on entering, so no drop is ever sent; photoFromMimeData() has to
            // give the same answer for the same data.
            QVERIFY(!dropOn(workspace->view(), refused, entered));
            QVERIFY(!entered);
            QVERIFY(!photoFromMimeData(&refused));
        }
        // Neither refusal may have started an import behind the scenes.
        QVERIFY(!workspace->photoImporter().importViewController());
    }

private:
    // Made in initTestCase() once the panes are registered, shared by all the tests and let go in
    // cleanupTestCase() after the documents are closed.
    std::unique_ptr<Application> application_;
};

SURFKIT_UI_TEST_MAIN(WorkspaceMenuWindowTests)
#include "WorkspaceMenuWindowTests.moc"
