// The library tab on a real watch of the library folder (under the test's own data home): documents written or
// removed on disk show within about a second with the selection kept or handed on, other folders' reports and other
// caches' previews change nothing, the first appearance scans once, and the preview panel opens only for a selected
// file and moves through the rows on released arrow keys.
#include <QKeyEvent>
#include <QLabel>
#include <QSignalSpy>
#include <thread>

#include "Lumatex/Lumatex/App/LibraryFolders.h"
#include "Lumatex/Lumatex/App/ProcessSetup.h"
#include "Lumatex/Lumatex/TreeViewController/LibraryViewController.h"
#include "Lumatex/Lumatex/TreeViewController/OutlineItemDelegate.h"
#include "Lumatex/Lumatex/TreeViewController/OutlineView.h"
#include "Lumatex/Lumatex/TreeViewController/tests/LibraryTestSupport.h"
#include "SurfkitCore/PBRLibrary/FolderMonitor.h"
#include "SurfkitCore/PBRLibrary/ImageCache.h"
#include "SurfkitCore/PBRLibrary/ImageFile.h"
#include "SurfkitUI/Controls/tests/UiTestSupport.h"

using namespace lumatex;
using namespace lumatex::testing;
namespace fs = std::filesystem;

namespace {

// Library: Stone/Floors/Slate.pbr, Wood/Ash.pbr, Wood/Oak.pbr, shown by the library tab in a window.
struct Fixture {
    // This path is the same in every test, because it comes from libraryFolderURL and not from a
    // temporary folder of the test's own. Whatever stands there is deleted when the fixture is
    // built and again when it goes.
    fs::path library = libraryFolderURL();
    std::unique_ptr<LibraryViewController> controller;
    // The controller's own view, taken as a plain pointer: it is not deleted here and must not be
    // used after the controller is reset.
    QWidget* window = nullptr;

    // The files are written before the controller exists, so that its first scan finds them all
    // and the rows are known without waiting for the watcher. That gives {0} Stone, {0, 0} Floors,
    // {0, 0, 0} Slate, {1} Wood, {1, 0} Ash and {1, 1} Oak, the paths that the tests below use.
    Fixture() {
        // Leftovers of an earlier run would add rows and shift the index paths.
        fs::remove_all(library);
        writeDocument(library / "Stone" / "Floors" / "Slate.pbr", "Slate");
        writeDocument(library / "Wood" / "Ash.pbr", "Ash");
        writeDocument(library / "Wood" / "Oak.pbr", "Oak");
        controller = std::make_unique<LibraryViewController>();
        window = controller->view();
        window->resize(320, 480);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        // The expansion tests need open folders to start from, and the arrow keys of the preview
        // test need Ash and Oak to be visible rows.
        controller->outline()->expandAll();
    }
    // The controller goes first, so that it is no longer there to react when its folder
    // disappears.
    ~Fixture() {
        controller.reset();
        fs::remove_all(library);
    }
    TreeController* tree() const { return controller->treeControllerObject(); }
    // The titles of all rows depth first, each parent before its children and without the root. It
    // reads the model and not the view, so rows in collapsed folders count too.
    QStringList titles() const {
        QStringList list;
        // A std::function held by name, because the lambda has to call itself for the children.
        std::function<void(const OutlineNode&)> walk = [&](const OutlineNode& node) {
            for (const auto& child : node.children()) {
                list << child->title;
                walk(*child);
            }
        };
        walk(*tree()->model()->root());
        return list;
    }
};

// Draws every document as a red square, on its own thread as the thumbnailer's service answers.
class RedThumbnails final : public surfkit::ThumbnailService {
public:
    // The request is noted on the calling thread before the worker starts. The worker captures the
    // size and the completion but not this, so the detached thread may outlast the service object.
    // The completion runs on the worker thread, not on the caller's.
    void generateThumbnail(const fs::path& url, int size, Completion completion) override {
        asked.push_back(url);
        std::thread([size, completion = std::move(completion)] {
            // The cast comes first so that the whole product is computed as size_t. A size of 16
            // gives 16 * 16 * 4 = 1024 bytes, all zero at first.
            std::vector<std::uint8_t> pixels(static_cast<std::size_t>(size) * size * 4, 0);
            // Each step of four bytes is one pixel: red and alpha are set to 255, green and blue
            // stay 0, which makes the opaque red that isRed compares with.
            for (std::size_t i = 0; i < pixels.size(); i += 4) {
                pixels[i] = 255;
                pixels[i + 3] = 255;
            }
            completion(platform::imaging::Bitmap::make(size, size, 4, platform::imaging::ComponentType::UInt8,
                                                       platform::imaging::ColorModel::sRGB, std::move(pixels)),
                       std::nullopt);
        }).detach();
    }
    // The files asked for in order of request, repeats included. The test looks Oak up here to
    // show that its picture came through this service.
    std::vector<fs::path> asked;
};

// Looks at pixel (8, 8), the middle of a 16 by 16 image, and wants exactly opaque red, so an
// ordinary file icon does not pass. An icon that yields no image counts as not red.
bool isRed(const QIcon& icon) {
    const QImage image = icon.pixmap(16, 16).toImage();
    return !image.isNull() && image.pixelColor(8, 8) == QColor(255, 0, 0);
}

} // namespace

// The tests share one library folder, which each Fixture fills and empties, so two fixtures must
// not live at the same time. The thumbnail service, its image cache and the external opener
// outlive a fixture; the tests that change them put them back at their end.
class LibraryViewControllerTests : public QObject {
    Q_OBJECT
private slots:
    // The watcher reports through the main queue, which the application's event loop runs.
    void initTestCase() { setUpProcess(); }

    // Hiding and showing the window gives the view a second appearance. A second scan would need a
    // new parse operation, so an unchanged pointer shows that the first one still stands.
    void theFirstAppearanceScansOnce() {
        Fixture fixture;
        QCOMPARE(fixture.titles(), (QStringList{"Stone", "Floors", "Slate", "Wood", "Ash", "Oak"}));
        const ParseMaterialLibraryOperation* first = fixture.controller->parseOperation();
        QVERIFY(first);
        QVERIFY(fixture.tree()->selectionIndexPaths().empty());
        fixture.window->hide();
        fixture.window->show();
        QCOMPARE(fixture.controller->parseOperation(), first);
    }

    // The selection is kept as a path and not as a document. {1, 1} is Oak at first; Birch then
    // sorts in between Ash and Oak, so the same path names Birch afterwards.
    void aDocumentWrittenOnDiskAppearsWithTheSelectionKept() {
        Fixture fixture;
        fixture.tree()->setSelectionIndexPaths({{1, 1}});
        writeDocument(fixture.library / "Wood" / "Birch.pbr", "Birch");
        // The wait runs the event loop, through which the watcher's report arrives; a plain sleep
        // would never see the new row.
        QVERIFY(QTest::qWaitFor([&] { return fixture.titles().contains(QStringLiteral("Birch")); }, 2500));
        QCOMPARE(fixture.titles(), (QStringList{"Stone", "Floors", "Slate", "Wood", "Ash", "Birch", "Oak"}));
        QCOMPARE(fixture.tree()->selectionIndexPaths(), (std::vector<IndexPath>{{1, 1}}));
        // The folders that were open stay open; the closed one stays closed.
        OutlineModel* model = fixture.tree()->model();
        // The model object stays the same across scans, but an index does not survive a model
        // reset, so indexes are asked for anew from their paths before each use.
        QVERIFY(fixture.controller->outline()->isExpanded(model->indexAt({1})));
        QVERIFY(fixture.controller->outline()->isExpanded(model->indexAt({0})));
        fixture.controller->outline()->collapse(model->indexAt({0}));
        // This second change forces another scan while Stone is closed and Wood is open, so both
        // states have to come through it.
        fs::remove(fixture.library / "Wood" / "Birch.pbr");
        QVERIFY(QTest::qWaitFor([&] { return !fixture.titles().contains(QStringLiteral("Birch")); }, 2500));
        QVERIFY(!fixture.controller->outline()->isExpanded(model->indexAt({0})));
        QVERIFY(fixture.controller->outline()->isExpanded(model->indexAt({1})));
    }

    // Paths are read before and after the removal. Without Oak, Wood holds just Ash at {1, 0}.
    // Without Slate, Floors stays as an empty folder at {0, 0}. Without Ash, Oak moves up to {1,
    // 0}, so there the path stays and the document behind it changes.
    void aRemovedSelectedEntryHandsTheSelectionOn_data() {
        QTest::addColumn<IndexPath>("selected");
        QTest::addColumn<QString>("removed");
        QTest::addColumn<IndexPath>("after");
        QTest::newRow("the last entry: its previous sibling") << IndexPath{1, 1} << "Wood/Oak.pbr" << IndexPath{1, 0};
        QTest::newRow("an only entry: its folder") << IndexPath{0, 0, 0} << "Stone/Floors/Slate.pbr" << IndexPath{0, 0};
        QTest::newRow("a first entry: the next one takes its place")
            << IndexPath{1, 0} << "Wood/Ash.pbr" << IndexPath{1, 0};
    }
    void aRemovedSelectedEntryHandsTheSelectionOn() {
        QFETCH(IndexPath, selected);
        QFETCH(QString, removed);
        QFETCH(IndexPath, after);
        Fixture fixture;
        fixture.tree()->setSelectionIndexPaths({selected});
        // Six rows become five, since one file goes and its folder stays. Waiting for that count
        // makes sure that the new scan is in the model before the selection is compared.
        const int rows = fixture.titles().size();
        fs::remove(fixture.library / removed.toStdString());
        QVERIFY(QTest::qWaitFor([&] { return fixture.titles().size() == rows - 1; }, 2500));
        QCOMPARE(fixture.tree()->selectionIndexPaths(), std::vector<IndexPath>{after});
    }

    void otherFoldersAndOtherCachesChangeNothing() {
        Fixture fixture;
        auto& center = platform::foundation::NotificationCenter::defaultCenter();
        // A scan reaches the rows through a model reset, so counting resets shows whether a
        // notification led to one.
        QSignalSpy scans(fixture.tree()->model(), &QAbstractItemModel::modelReset);
        // The event names a folder inside the library, so in the first post the store's path is
        // the one thing that does not fit.
        const surfkit::MonitorEvent event{(fixture.library / "Wood").string(), 0x100};
        const surfkit::MonitorStore other("/somewhere/else");
        center.post(surfkit::FolderMonitor::FolderChangedNotification, &other,
                    {{surfkit::FolderMonitor::eventKey, event}});
        // A store made here, not the controller's own, yet with the library's path: a report is
        // matched by the path and not by the object's identity. The first post with it carries no
        // event and must change nothing.
        const surfkit::MonitorStore library(fixture.library.string());
        center.post(surfkit::FolderMonitor::FolderChangedNotification, &library, {});
        QCOMPARE(scans.count(), 0);
        center.post(surfkit::FolderMonitor::FolderChangedNotification, &library,
                    {{surfkit::FolderMonitor::eventKey, event}});
        // Checked straight after the post without running the event loop, so the reset has to
        // happen within the post itself.
        QVERIFY(scans.count() >= 1);

        // A preview of the shared cache redraws its row, one of another cache none.
        QSignalSpy redrawn(fixture.tree()->model(), &QAbstractItemModel::dataChanged);
        using Key = surfkit::ImageFile::NotificationKey;
        const fs::path oak = fixture.library / "Wood" / "Oak.pbr";
        center.post(surfkit::ImageFile::ImagePreviewLoaded, nullptr,
                    {{surfkit::ImageFile::rawValue(Key::url), oak},
                     {surfkit::ImageFile::rawValue(Key::domain), std::optional<std::string>("a-document")}});
        // The redraw is put off until after the current event, so a wrong one would show up during
        // this wait and not at once.
        QTest::qWait(50);
        QCOMPARE(redrawn.count(), 0);
        center.post(surfkit::ImageFile::ImagePreviewLoaded, nullptr,
                    {{surfkit::ImageFile::rawValue(Key::url), oak},
                     {surfkit::ImageFile::rawValue(Key::domain),
                      std::optional<std::string>(surfkit::ImageCache::GobalCacheName)}});
        QCOMPARE(redrawn.count(), 0); // after the current event
        QTRY_COMPARE(redrawn.count(), 1);
    }

    // A material row shows the thumbnailer's picture once it has arrived, the file's icon until then.
    void aMaterialRowShowsItsPictureOnceItArrives() {
        const auto service = std::make_shared<RedThumbnails>();
        // Kept to be set again at the end, because the shared service belongs to the whole
        // process.
        const auto previous = surfkit::ThumbnailService::shared();
        surfkit::ThumbnailService::setShared(service);
        // Oak has the same path in every fixture, so a picture cached by an earlier test could
        // otherwise answer in place of this service.
        surfkit::ImageCache::shared().clear();
        {
            // The fixture has a block of its own so that its controller is gone before the cache
            // is cleared and the earlier service returns.
            Fixture fixture;
            OutlineNode* oak = fixture.tree()->nodeAt({1, 1});
            QVERIFY(oak && oak->title == QStringLiteral("Oak"));
            QVERIFY(!isRed(outlineIcon(*oak)));
            // The row is looked up again on each try, as a scan in between may replace the nodes
            // and leave the pointer above dangling.
            QTRY_VERIFY(isRed(outlineIcon(*fixture.tree()->nodeAt({1, 1}))));
            QVERIFY(std::find(service->asked.begin(), service->asked.end(), fixture.library / "Wood" / "Oak.pbr") !=
                    service->asked.end());
        }
        // Removes the red squares, which later tests would otherwise get for the same paths.
        surfkit::ImageCache::shared().clear();
        surfkit::ThumbnailService::setShared(previous);
    }

    void thePreviewPanel() {
        Fixture fixture;
        // Nothing is selected yet, so there is no file to show and no panel is made.
        fixture.controller->showPreviewWindow();
        QVERIFY(!fixture.controller->previewPanel());

        fixture.tree()->setSelectionIndexPaths({{1, 0}});
        fixture.controller->previewItem();
        LibraryPreviewPanel* panel = fixture.controller->previewPanel();
        QVERIFY(panel);
        QVERIFY(QTest::qWaitForWindowExposed(panel));
        QCOMPARE(panel->nameLabel()->text(), QStringLiteral("Ash"));
        QVERIFY(panel->imageLabel()->pixmap().isNull() == false);

        // Presses move nothing; a released Down selects the next row and shows its file.
        QTest::keyPress(panel, Qt::Key_Down);
        QCOMPARE(fixture.tree()->selectionIndexPaths(), (std::vector<IndexPath>{{1, 0}}));
        QTest::keyRelease(panel, Qt::Key_Down);
        QCOMPARE(fixture.tree()->selectionIndexPaths(), (std::vector<IndexPath>{{1, 1}}));
        QCOMPARE(panel->nameLabel()->text(), QStringLiteral("Oak"));
        // Down on the last row and Up on the first change nothing.
        QKeyEvent down(QEvent::KeyRelease, Qt::Key_Down, Qt::NoModifier);
        // False tells that the released key had no row to move to. {1, 1} is the last row here,
        // and {0} below is the first.
        QVERIFY(!fixture.controller->handlePanelKey(&down));
        QCOMPARE(fixture.tree()->selectionIndexPaths(), (std::vector<IndexPath>{{1, 1}}));
        fixture.tree()->setSelectionIndexPaths({{0}});
        QKeyEvent up(QEvent::KeyRelease, Qt::Key_Up, Qt::NoModifier);
        QVERIFY(!fixture.controller->handlePanelKey(&up));
        QCOMPARE(fixture.tree()->selectionIndexPaths(), (std::vector<IndexPath>{{0}}));
        // The same key once more, this time through the panel's own event handling and not by a
        // direct call.
        QTest::keyRelease(panel, Qt::Key_Up);
        QCOMPARE(fixture.tree()->selectionIndexPaths(), (std::vector<IndexPath>{{0}}));
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
        // A press is reported as handled although the selection moves on the release.
        QVERIFY(fixture.controller->handlePanelKey(&press));
    }

    void openingAnEntry() {
        Fixture fixture;
        std::vector<fs::path> opened;
        // The opener is replaced by one that records, so that no outside program starts. It is
        // static and the lambda refers to the local list, so it has to be reset before this test
        // returns.
        LibraryViewController::setExternalOpener([&](const fs::path& file) { opened.push_back(file); });
        fixture.controller->openItem();
        QVERIFY(opened.empty());
        // {0} is Stone, a folder: opening works for categories as well as for documents and passes
        // the folder's path on.
        fixture.tree()->setSelectionIndexPaths({{0}});
        fixture.controller->openItem();
        QCOMPARE(opened, std::vector<fs::path>{fixture.library / "Stone"});
        LibraryViewController::setExternalOpener(nullptr);
    }
};

SURFKIT_UI_TEST_MAIN(LibraryViewControllerTests)
#include "LibraryViewControllerTests.moc"
