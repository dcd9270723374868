// The export list: the progress bar's series, the lookup by destination and temporary file, the callbacks' effect
// on rows and states, stop and reveal by state, the clean-up of temporary files; the service export against a
// scripted service (reply, failure, broken connection, stop, no service, unsaved document, unwritable snapshot, two
// documents at once), and the scene an in-process export copies.
#include <QSignalSpy>
#include <QTest>
#include <fstream>
#include <sys/socket.h>

#include "Lumatex/Lumatex/Export/ExportViewController.h"
#include "Platform/Foundation/MainQueue.h"
#include "Platform/IPC/ConnectionError.h"
#include "Platform/Scene/Files/SceneArchive.h"
#include "Platform/Scene/Geometry.h"
#include "SurfkitCore/PBRDocument/PBRDocument.h"
#include "SurfkitCore/PBRDocument/PBRSceneExtensions.h"

using namespace lumatex;
namespace fs = std::filesystem;
using platform::foundation::MainQueue;
using platform::ipc::Connection;
using platform::ipc::ConnectionError;
using platform::scene::Node;

namespace {

// Returns a folder that exists and is empty: leftovers under the same process id and name are
// deleted first. The tests do not delete it at their end; the next call with the same name does.
fs::path freshFolder(const std::string& name) {
    const fs::path folder = fs::temp_directory_path() / ("lumatex-export-tests-" + std::to_string(::getpid())) / name;
    fs::remove_all(folder);
    fs::create_directories(folder);
    return folder;
}

// Creates missing parent folders and replaces an existing file. The stream closes within the
// statement, so the size can be read from disk right after the call. The content is just the
// letter x, which also serves as an unreadable scene file below.
void writeFile(const fs::path& path, std::size_t size) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << std::string(size, 'x');
}

// The url is what callbacks later use to find the row. No temporary file is set, so removing such
// a row has nothing to delete unless the test adds one.
ExportStateItem job(const fs::path& url, ExportState state = ExportState::started) {
    ExportStateItem item;
    item.url = url;
    item.exportState = state;
    return item;
}

// A lock that counts.
struct CountingLock : ExportDocumentLock {
    // Two counters let a test tell "never locked" (0 and 0) from "locked and released" (1 and 1),
    // which a single balance would show as the same 0.
    int locks = 0;
    int unlocks = 0;
    void lockDocument() override { ++locks; }
    void unlockDocument() override { ++unlocks; }
};

// A saved document whose snapshot is a file in a folder of its own, or a throw.
class SnapshotDocument : public surfkit::PBRDocument {
public:
    // The path only makes the document count as saved. No test here writes that file, since the
    // snapshot below is made up and not copied from it.
    SnapshotDocument(const fs::path& file, fs::path snapshotFolder)
        : PBRDocument(file), snapshotFolder_(std::move(snapshotFolder)) {}
    bool failCopy = false;
    std::optional<fs::path> duplicateTempory() override {
        // Thrown before anything is written, so the failing case leaves no snapshot folder behind.
        if (failCopy) throw std::runtime_error("The disk is full.");
        const fs::path copy = snapshotFolder_ / "Wall.pbrp";
        writeFile(copy, 10);
        return copy;
    }

private:
    fs::path snapshotFolder_;
};

// Builds the document's built-in scene and selects it with its first geometry, as its window does: the document
// then has an export node. False when it could not.
bool selectBuiltInScene(surfkit::PBRDocument& document) {
    if (!document.defaultScene(surfkit::PBRScene::PreviewMode::liveView, {}) || document.projectScenes().empty())
        return false;
    const auto builtIn = document.projectScenes().front();
    document.setSelectedProjectScene(builtIn);
    builtIn->scene()->setSelectedNode(surfkit::firstVisibleNode(*builtIn->scene()));
    // Callers wrap the result in QVERIFY, which ends the test before a missing export node could
    // be passed on.
    return builtIn->isBuildInScene() && document.exportNode();
}

// A service that does what the test says: it records each request and hands the test its reply and error handler.
struct ScriptedService {
    // What one call of the connector received. The listener, reply and error handler are kept so
    // that the test can call them later, in the order and from the thread it chooses.
    struct Request {
        fs::path source;
        fs::path destination;
        std::string format;
        std::optional<surfkit::ExportUserInfo> options;
        std::shared_ptr<surfkit::ExportDelegate> listener;
        surfkit::ExportServiceClient::Reply reply;
        surfkit::ExportServiceClient::ErrorHandler error;
        // A strong reference, so the connection still exists after the window has let go of it and
        // a test can ask whether it was invalidated.
        std::shared_ptr<Connection> connection;
    };
    std::vector<Request> requests;
    bool available = true;

    // The returned function captures this, so it may be called only while the ScriptedService
    // lives.
    ExportViewController::Connector connector() {
        return [this](const fs::path& source, const fs::path& destination, const std::string& format,
                      const std::optional<surfkit::ExportUserInfo>& options,
                      std::shared_ptr<surfkit::ExportDelegate> listener, surfkit::ExportServiceClient::Reply reply,
                      surfkit::ExportServiceClient::ErrorHandler error) -> std::shared_ptr<Connection> {
            // Thrown before the request is recorded, so requests stays empty when the service is
            // not available.
            if (!available) throw ConnectionError(ConnectionError::Code::cannotStart, "no service");
            // A socket pair gives the connection a real descriptor without starting a process. The
            // far end is closed at once, so no message comes from there; the test itself brings
            // about the end through reply or error.
            int sockets[2];
            ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sockets);
            ::close(sockets[1]);
            // The descriptor passes into the FileDescriptor here, which is why only the other end
            // is closed by hand.
            auto connection = Connection::adopt(platform::foundation::FileDescriptor(sockets[0]));
            requests.push_back({source, destination, format, options, listener, reply, error, connection});
            return connection;
        };
    }
};

} // namespace

// Tests insert a row, start an export or call a callback, run the main queue and then read the
// row, the alerts and the lock counters. A failed QVERIFY or QCOMPARE returns from the test at
// once, so what must be undone in any case belongs in cleanup.
class ExportViewControllerTests : public QObject {
    Q_OBJECT

private:
    // A member and not a local of the test, so that cleanup can destroy the window at a fixed
    // point, before it drains the queue.
    std::unique_ptr<ExportViewController> window_;
    QStringList alerts_;
    fs::path folder_;

    // A window whose alerts are recorded and whose list counts as on screen.
    ExportViewController& window() {
        window_ = std::make_unique<ExportViewController>();
        // Message and description are joined with " | ", so one string comparison covers both
        // parts and the number of alerts. With a handler in place, alerts end up in the list and
        // can be compared.
        window_->alertHandler = [this](const std::string& m, const std::string& d) {
            alerts_ << QString::fromStdString(m + " | " + d);
        };
        window_->listVisibleOverride = true;
        window_->view();
        return *window_;
    }

private slots:
    // Runs before each data row too, not just once per test function. The rows of one function
    // share a folder name, so the folder must be emptied each time.
    void init() {
        alerts_.clear();
        folder_ = freshFolder(QTest::currentTestFunction());
    }
    void cleanup() {
        window_.reset();
        // Blocks that are still queued run now, with the window gone, and cannot reach the next
        // test.
        MainQueue::drain();
    }

    // The three lists of a row run in parallel: step i sets values[i] and expects shown[i] and
    // busy[i]. A value of -1 stands for busy.
    void progressBarSeries_data() {
        QTest::addColumn<QList<float>>("values");
        QTest::addColumn<QList<int>>("shown");
        QTest::addColumn<QList<bool>>("busy");
        QTest::newRow("busy, half, full")
            << QList<float>{-1, 0.5f, 1} << QList<int>{0, 50, 100} << QList<bool>{true, false, false};
        // After 0.5 the bar shows 50, then -1 makes it busy and resets it to 0. The 1 that follows
        // ends the busy state but leaves 0 shown, whereas in the first row a 1 that follows 0.5
        // gives 100.
        QTest::newRow("busy then done keeps 0")
            << QList<float>{0.5f, -1, 1} << QList<int>{50, 0, 0} << QList<bool>{false, true, false};
        QTest::newRow("quarter") << QList<float>{0.25f} << QList<int>{25} << QList<bool>{false};
    }
    void progressBarSeries() {
        QFETCH(QList<float>, values);
        QFETCH(QList<int>, shown);
        QFETCH(QList<bool>, busy);
        ExportProgressIndicator bar;
        for (int i = 0; i < values.size(); ++i) {
            bar.setProgressValue(values[i]);
            QCOMPARE(bar.isIndeterminate(), busy[i]);
            // A QProgressBar whose range is 0 to 0 draws the busy animation, so a maximum of 0
            // goes with the busy state. Its value is not compared then; shownValue is compared at
            // each step.
            QCOMPARE(bar.maximum() == 0, busy[i]);
            if (!busy[i]) QCOMPARE(bar.value(), shown[i]);
            QCOMPARE(bar.shownValue(), shown[i]);
        }
    }

    void lookupByDestinationAndTemporaryFile() {
        auto& w = window();
        QVERIFY(!w.indexOfExportItem("/a/Wall.glb"));
        auto sharing = job("/a/Share");
        sharing.tempURL = "/tmp/x/Wall.usdz";
        w.insertExportItem(sharing);
        w.insertExportItem(job("/a/Wall.glb"));
        // New rows go in at the front: Wall, inserted second, has index 0 and the shared job has
        // moved to 1. The shared job is found by its temporary file although its url is a
        // different path.
        QCOMPARE(w.indexOfExportItem("/a/Wall.glb"), std::optional<std::size_t>(0));
        QCOMPARE(w.indexOfExportItem("/tmp/x/Wall.usdz"), std::optional<std::size_t>(1));
        // The lookup distinguishes upper and lower case.
        QVERIFY(!w.indexOfExportItem("/a/wall.glb"));
        // Each row adds 56 to a fixed 32: two rows give 144, an empty list 32.
        QCOMPARE(w.popoverContentHeight(), 2 * 56 + 32);
        w.removeAllExportItems();
        QCOMPARE(w.popoverContentHeight(), 32);
    }

    // One table of callback to row and state.
    void callbacks() {
        auto& w = window();
        const fs::path file = folder_ / "Wall.glb";
        // The spies count notifications over the whole test, so the expected numbers below add up
        // from one job to the next.
        QSignalSpy started(&w, &ExportViewController::exportDidStart);
        QSignalSpy stopped(&w, &ExportViewController::exportDidStop);
        struct Finished : ExportViewControllerDelegate {
            std::vector<fs::path> urls;
            void exportDidFinish(const fs::path& url) override { urls.push_back(url); }
        } delegate;
        w.delegate = &delegate;
        w.insertExportItem(job(file));

        w.beginExport(file);
        QCOMPARE(started.count(), 1);
        // While the job runs the row shows the file's name without its extension.
        QCOMPARE(w.cellView(0)->infoTextField->text(), QStringLiteral("Wall"));
        QVERIFY(w.cellView(0)->actionButton->isEnabled());

        w.progress(file, 0.5f);
        QCOMPARE(w.exportStateItems[0].progress, 0.5f);
        QCOMPARE(w.cellView(0)->progressView->value(), 50);
        // While the list is off screen progress changes nothing.
        w.listVisibleOverride = false;
        w.progress(file, 0.75f);
        QCOMPARE(w.exportStateItems[0].progress, 0.5f);
        QCOMPARE(w.cellView(0)->progressView->value(), 50);

        // The file must exist before the finish is reported, because the row's text is made from
        // its size on disk.
        writeFile(file, 2048);
        w.exportDidFinished(file);
        QCOMPARE(w.exportStateItems[0].exportState, ExportState::finished);
        QCOMPARE(w.exportStateItems[0].info, surfkit::sizeString(file));
        QVERIFY(!w.exportStateItems[0].info.empty());
        QCOMPARE(w.cellView(0)->infoTextField->text(), QString::fromStdString(surfkit::sizeString(file)));
        QVERIFY(w.cellView(0)->progressView->isHidden());
        QCOMPARE(stopped.count(), 1);
        QCOMPARE(delegate.urls, std::vector<fs::path>{file});
        QVERIFY(alerts_.isEmpty());

        // The job has ended: a later failure or finish of it changes nothing and shows nothing.
        w.exportDidFailed(file, "Cannot create image.");
        w.exportDidFinished(file);
        QCOMPARE(w.exportStateItems[0].exportState, ExportState::finished);
        QCOMPARE(stopped.count(), 1);
        QCOMPARE(delegate.urls.size(), std::size_t(1));
        QVERIFY(alerts_.isEmpty());

        // A failure ends a job once, with one alert that gives the description and the reason.
        const fs::path failing = folder_ / "Failing.obj";
        // The new job becomes row 0 and the finished one moves to row 1, so the checks that follow
        // look at index 0.
        w.insertExportItem(job(failing));
        w.beginExport(failing);
        w.exportDidFailed(failing, "The file \"/x/Failing_textures\" could not be written.", "Permission denied");
        // The first failure decides. This second one and the finish after it must change neither
        // the text nor the state, nor add an alert.
        w.exportDidFailed(failing, "Cannot create image.", "A problem happend while processing the image.");
        w.exportDidFinished(failing);
        QCOMPARE(w.exportStateItems[0].exportState, ExportState::failed);
        QCOMPARE(w.exportStateItems[0].info, "The file \"/x/Failing_textures\" could not be written.");
        QCOMPARE(
            alerts_,
            QStringList{"Export failed | The file \"/x/Failing_textures\" could not be written.\nPermission denied"});
        // One stop for the finished job and one for the failed job; the repeated calls added none.
        QCOMPARE(stopped.count(), 2);
        alerts_.clear();
        w.removeExportItem(failing);

        // A failure without a job still alerts; no state, no stop notification.
        w.exportDidFailed(folder_ / "Other.glb", "Cannot write.");
        QCOMPARE(alerts_, QStringList{"Export failed | Cannot write."});
        QCOMPARE(stopped.count(), 2);

        // Cleared mid-run: later callbacks find nothing.
        const fs::path running = folder_ / "Running.obj";
        w.insertExportItem(job(running));
        w.beginExport(running);
        // Clearing also drops the job that is still running. Its finish then finds no row, so
        // neither the stop count nor the delegate's list grows.
        w.clearAction();
        QVERIFY(w.exportStateItems.empty());
        w.exportDidFinished(running);
        QCOMPARE(stopped.count(), 2);
        QCOMPARE(delegate.urls.size(), std::size_t(1));
    }

    // Callbacks from another thread arrive on the main thread, in order.
    void callbacksFromAnotherThread() {
        auto& w = window();
        const fs::path file = folder_ / "Wall.obj";
        w.insertExportItem(job(file));
        // The window's own callbacks were called directly in the test above. The listener is the
        // object to hand to other threads: it passes the calls on through the main queue.
        auto listener = w.listener();
        std::thread([&] {
            listener->beginExport(file);
            listener->progress(file, 0.25f);
            // An error without a reason: the alert then holds the description alone, with no
            // second line.
            listener->exportDidFailed(file, {"Domain", 3, "Broken.", std::nullopt});
        }).join();
        // The thread has ended, but its calls are only queued. The row is unchanged until the main
        // queue runs, which shows that the listener does not touch the window from the other
        // thread.
        QCOMPARE(w.exportStateItems[0].exportState, ExportState::started);
        QVERIFY(MainQueue::runUntil([&] { return w.exportStateItems[0].isFinal(); }, std::chrono::seconds(5)));
        QCOMPARE(w.exportStateItems[0].exportState, ExportState::failed);
        QCOMPARE(w.exportStateItems[0].info, std::string("Broken."));
        QCOMPARE(alerts_, QStringList{"Export failed | Broken."});
    }

    // Only files under our temporary folder are deleted, and their folder only when the job made it.
    void removingAJobDeletesOnlyItsOwnTemporaryFiles_data() {
        QTest::addColumn<bool>("insideRoot");
        QTest::addColumn<bool>("folderOwned");
        QTest::addColumn<bool>("fileGone");
        QTest::addColumn<bool>("folderGone");
        // The columns are inputs first, then results. Ownership of the folder matters only inside
        // the root: the third row owns its folder, yet nothing is deleted because the file lies
        // outside.
        QTest::newRow("own folder") << true << true << true << true;
        QTest::newRow("shared folder") << true << false << true << false;
        QTest::newRow("outside") << false << true << false << false;
    }
    void removingAJobDeletesOnlyItsOwnTemporaryFiles() {
        QFETCH(bool, insideRoot);
        QFETCH(bool, folderOwned);
        QFETCH(bool, fileGone);
        QFETCH(bool, folderGone);
        auto& w = window();
        // For the outside case the root becomes a sibling of the job's folder, so the temporary
        // file is no longer beneath it.
        w.temporaryRoot = insideRoot ? folder_ : folder_ / "elsewhere";
        const fs::path temp = folder_ / "job" / "Wall.usdz";
        writeFile(temp, 5);
        // A second file in the folder separates the two deletions: it goes with an owned folder,
        // while a shared folder stays and only the job's own file is deleted.
        writeFile(folder_ / "job" / "other", 5);
        auto item = job(folder_ / "Wall.usdz", ExportState::finished);
        item.tempURL = temp;
        item.tempFolderOwned = folderOwned;
        w.insertExportItem(item);
        // Inserting a job with the same destination replaces the old row, and that removal
        // triggers the clean-up. The list therefore still has one row.
        w.insertExportItem(job(folder_ / "Wall.usdz"));
        QCOMPARE(w.exportStateItems.size(), std::size_t(1));
        QCOMPARE(!fs::exists(temp), fileGone);
        QCOMPARE(!fs::exists(folder_ / "job"), folderGone);
    }

    void stopAndRevealByState() {
        auto& w = window();
        ScriptedService service;
        w.connector = service.connector();
        auto lock = std::make_shared<CountingLock>();
        auto document = std::make_shared<SnapshotDocument>(folder_ / "Wall.pbr", folder_ / "snap");
        const fs::path file = folder_ / "Wall.glb";
        w.insertExportItem(job(file));
        QVERIFY(
            w.exportWithService(document, nullptr, file, surfkit::PBRDocumentFileType::glTFBinary, std::nullopt, lock));
        QCOMPARE(service.requests.size(), std::size_t(1));
        // Inserted at the front, so the service job moves from row 0 to row 1. The button calls
        // below depend on this order.
        w.insertExportItem(job(folder_ / "InProcess.obj"));
        // The in-process job's button does nothing; the service job's stops it.
        w.buttonAction(0);
        QCOMPARE(w.exportStateItems[0].exportState, ExportState::started);
        w.buttonAction(1);
        QCOMPARE(w.exportStateItems[1].exportState, ExportState::stopped);
        QVERIFY(!service.requests[0].connection->isValid());
        // The scripted service does not report the broken connection by itself, so the test does.
        // Coming after a stop, this error must release the lock and remove the snapshot but leave
        // the row stopped, without an alert.
        service.requests[0].error(ConnectionError(ConnectionError::Code::invalidated, "invalidated"));
        QVERIFY(MainQueue::runUntil([&] { return lock->unlocks == 1; }, std::chrono::seconds(5)));
        MainQueue::drain();
        QCOMPARE(w.exportStateItems[1].info, std::string("Stopped"));
        QVERIFY(alerts_.isEmpty());
        QVERIFY(!fs::exists(folder_ / "snap"));
        QVERIFY(!w.cellView(1)->actionButton->isEnabled());
        // The list has two rows, so -1 and 5 are both out of range and must be ignored.
        w.buttonAction(-1);
        w.buttonAction(5);
    }

    // The scripted service: the request sent, then how each end cleans up.
    void serviceExport_data() {
        QTest::addColumn<QString>("end");
        QTest::addColumn<int>("state");
        QTest::addColumn<QStringList>("alerts");
        QTest::newRow("success") << "finish" << int(ExportState::finished) << QStringList{};
        QTest::newRow("failure callback")
            << "fail" << int(ExportState::failed) << QStringList{"Export failed | No geometry."};
        QTest::newRow("broken connection")
            << "break" << int(ExportState::failed)
            << QStringList{"Connection to export service failed | The connection was interrupted."};
    }
    void serviceExport() {
        QFETCH(QString, end);
        QFETCH(int, state);
        QFETCH(QStringList, alerts);
        auto& w = window();
        ScriptedService service;
        w.connector = service.connector();
        auto lock = std::make_shared<CountingLock>();
        auto document = std::make_shared<SnapshotDocument>(folder_ / "Wall.pbr", folder_ / "snap");
        const fs::path file = folder_ / "Wall.glb";
        w.insertExportItem(job(file));
        const surfkit::ExportUserInfo options{{"imageFormat", std::string("jpg")}, {"imageQuality", 75.0}};
        QVERIFY(w.exportWithService(document, nullptr, file, surfkit::PBRDocumentFileType::glTFBinary, options, lock));
        QCOMPARE(lock->locks, 1);
        // The lock is held from the start of the request until its end, so at this point it has
        // been taken but not yet released.
        QCOMPARE(lock->unlocks, 0);
        // The reference stays valid because no further request is added to the vector in this
        // test.
        auto& request = service.requests.at(0);
        QCOMPARE(request.source, folder_ / "snap" / "Wall.pbrp");
        QCOMPARE(request.format, std::string("GLTFBinary"));
        QVERIFY(request.options == options);
        // The snapshot must still be there while the request is open, since the service reads from
        // it.
        QVERIFY(fs::exists(request.source));

        // The service's calls are made from a second thread and reach the window only when the
        // main queue runs below. Success and failure are reported through the listener and then
        // closed by a reply; the broken connection sends an error and no reply.
        std::thread([&] {
            request.listener->beginExport(file);
            if (end == "finish") {
                // Written before the finish is reported, so that a size can be read for the row.
                writeFile(file, 4000);
                request.listener->exportDidFinished(file);
            } else if (end == "fail") {
                request.listener->exportDidFailed(file, {"Export", 1, "No geometry.", std::nullopt});
            }
            if (end == "break")
                request.error(ConnectionError(ConnectionError::Code::interrupted, "The connection was interrupted."));
            else
                request.reply();
        }).join();
        // The wait accepts any release, then the drain lets a late second one arrive before the
        // count is compared with exactly one.
        QVERIFY(MainQueue::runUntil([&] { return lock->unlocks > 0; }, std::chrono::seconds(5)));
        MainQueue::drain();
        QCOMPARE(lock->unlocks, 1);
        QCOMPARE(int(w.exportStateItems[0].exportState), state);
        QVERIFY(!fs::exists(folder_ / "snap"));
        QCOMPARE(alerts_, alerts);
        if (end == "break") QCOMPARE(w.exportStateItems[0].info, std::string("The connection was interrupted."));
    }

    // A USDZ export reports its completion twice (the scene writer's, then the package's): the job still ends once,
    // with one hand-over and one stop.
    void aUSDZExportInProcessEndsItsJobOnce() {
        auto& w = window();
        struct Finished : ExportViewControllerDelegate {
            std::vector<fs::path> urls;
            void exportDidFinish(const fs::path& url) override { urls.push_back(url); }
        } delegate;
        w.delegate = &delegate;
        QSignalSpy stopped(&w, &ExportViewController::exportDidStop);
        auto document = std::make_shared<surfkit::PBRDocument>();
        QVERIFY(selectBuiltInScene(*document));
        // The in-process export works on a copied scene, made here in the same way as the window's
        // own export path takes it: first the scene, then its root.
        const auto made = ExportViewController::makeExportScene(document->exportNode(), nullptr);
        QVERIFY(made);
        const fs::path file = folder_ / "Wall.usdz";
        w.insertExportItem(job(file));
        w.exportInProcess(document, file, made->first, made->second, surfkit::PBRDocumentFileType::usdz, std::nullopt);
        QVERIFY(MainQueue::runUntil([&] { return w.exportStateItems[0].isFinal(); }, std::chrono::seconds(60)));
        // The condition is never true, so this runs the queue for the full 300 milliseconds. A
        // second completion arriving after the job became final would show up in the counts below.
        MainQueue::runUntil([] { return false; }, std::chrono::milliseconds(300)); // what else would arrive
        QCOMPARE(w.exportStateItems[0].exportState, ExportState::finished);
        QCOMPARE(delegate.urls, std::vector<fs::path>{file});
        QCOMPARE(stopped.count(), 1);
        QVERIFY(alerts_.isEmpty());
        // The delegate is a local object, while the window lives until cleanup, so the pointer is
        // taken back before the delegate goes.
        w.delegate = nullptr;
    }

    // From the built-in scene the service gets a package of the current material, and the document is not locked.
    void aBuiltInSceneSendsItsMaterialPackageAndLocksNothing() {
        auto& w = window();
        ScriptedService service;
        w.connector = service.connector();
        auto lock = std::make_shared<CountingLock>();
        auto document = std::make_shared<SnapshotDocument>(folder_ / "Wall.pbr", folder_ / "snap");
        QVERIFY(selectBuiltInScene(*document));
        const auto builtIn = document->selectedProjectScene();
        const fs::path file = folder_ / "Wall.obj";
        w.insertExportItem(job(file));
        // Passing the built-in scene is what selects the material package. With nullptr, as in the
        // other service tests, the document itself is locked and snapshotted.
        QVERIFY(w.exportWithService(document, builtIn, file, surfkit::PBRDocumentFileType::obj, std::nullopt, lock));
        QCOMPARE(lock->locks, 0);
        QCOMPARE(service.requests.size(), std::size_t(1));
        const auto& request = service.requests[0];
        QCOMPARE(request.source.filename(), fs::path("ExportMaterial.pbrp"));
        // The package is a folder, not a single file, with the configuration inside it.
        QVERIFY(fs::is_regular_file(request.source / "Configuration.json"));
        QVERIFY(!fs::exists(folder_ / "snap")); // no copy of the whole document
        request.reply();
        // The temporary package is deleted only after the reply, since the service may read it
        // until then.
        QVERIFY(MainQueue::runUntil([&] { return !fs::exists(request.source); }, std::chrono::seconds(5)));
        // No lock was taken, so none may be released: an unlock here would end a lock that someone
        // else holds.
        QCOMPARE(lock->unlocks, 0);
    }

    // The three cases in which the caller exports in process, and what each leaves behind.
    void fallbacks_data() {
        // The column "locks" serves for both counters, as each lock taken must be given back. With
        // no service the document is locked before the connection fails, hence 1; an unsaved
        // document is turned down before any lock, hence 0.
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("locks");
        QTest::addColumn<QStringList>("alerts");
        QTest::newRow("no service") << "none" << 1 << QStringList{};
        QTest::newRow("unsaved document") << "unsaved" << 0 << QStringList{};
        QTest::newRow("unwritable snapshot")
            << "throw" << 1 << QStringList{"Export service failed | The disk is full."};
    }
    void fallbacks() {
        QFETCH(QString, kind);
        QFETCH(int, locks);
        QFETCH(QStringList, alerts);
        auto& w = window();
        ScriptedService service;
        // Only the "none" case makes the connector throw. The other two must give up before they
        // call it, which the empty request list confirms.
        service.available = kind != "none";
        w.connector = service.connector();
        auto lock = std::make_shared<CountingLock>();
        std::shared_ptr<surfkit::PBRDocument> document;
        if (kind == "unsaved") {
            document = std::make_shared<surfkit::PBRDocument>();
        } else {
            auto snapshot = std::make_shared<SnapshotDocument>(folder_ / "Wall.pbr", folder_ / "snap");
            snapshot->failCopy = kind == "throw";
            document = snapshot;
        }
        // False tells the caller to export in process. By then the lock has to be released and the
        // snapshot gone, or the fallback would start with leftovers.
        QVERIFY(!w.exportWithService(document, nullptr, folder_ / "Wall.obj", surfkit::PBRDocumentFileType::obj,
                                     std::nullopt, lock));
        QCOMPARE(lock->locks, locks);
        QCOMPARE(lock->unlocks, locks);
        QVERIFY(service.requests.empty());
        QVERIFY(!fs::exists(folder_ / "snap"));
        QCOMPARE(alerts_, alerts);
    }

    // Two documents at once: each export releases the lock of its own document, once.
    void twoDocumentsAtOnce() {
        auto& w = window();
        ScriptedService service;
        w.connector = service.connector();
        auto lockA = std::make_shared<CountingLock>();
        auto lockB = std::make_shared<CountingLock>();
        auto a = std::make_shared<SnapshotDocument>(folder_ / "A.pbr", folder_ / "snapA");
        auto b = std::make_shared<SnapshotDocument>(folder_ / "B.pbr", folder_ / "snapB");
        w.insertExportItem(job(folder_ / "A.glb"));
        w.insertExportItem(job(folder_ / "B.glb"));
        QVERIFY(
            w.exportWithService(a, nullptr, folder_ / "A.glb", surfkit::PBRDocumentFileType::glTFBinary, {}, lockA));
        QVERIFY(
            w.exportWithService(b, nullptr, folder_ / "B.glb", surfkit::PBRDocumentFileType::glTFBinary, {}, lockB));
        // Requests are in the order of the calls, so index 1 is document B. It ends first although
        // it was started last, which would expose a lock or snapshot kept for just one export at a
        // time.
        service.requests[1].reply();
        service.requests[1].reply(); // a second end changes nothing
        MainQueue::drain();
        QCOMPARE(lockA->unlocks, 0);
        QCOMPARE(lockB->unlocks, 1);
        // A is still running, so the end of B must not have removed its snapshot.
        QVERIFY(fs::exists(folder_ / "snapA"));
        // A ends through an error instead of a reply, and still only its own lock is released: B
        // stays at 1.
        service.requests[0].error(ConnectionError(ConnectionError::Code::interrupted, "gone"));
        MainQueue::drain();
        QCOMPARE(lockA->unlocks, 1);
        QCOMPARE(lockB->unlocks, 1);
        QVERIFY(!fs::exists(folder_ / "snapA"));
    }

    // Neither the service nor a scene to export in process: the job fails instead of running on, saying why.
    void nothingToExportFailsTheJob_data() {
        QTest::addColumn<bool>("withNode");
        QTest::addColumn<QString>("reason");
        QTest::newRow("no export node") << false << QString(ExportViewController::noExportNodeReason);
        QTest::newRow("every node left out") << true << QString(ExportViewController::nothingToExportReason);
    }
    void nothingToExportFailsTheJob() {
        QFETCH(bool, withNode);
        QFETCH(QString, reason);
        auto& w = window();
        ScriptedService service;
        // With the service out of the way, startExport has to fall back to the in-process export,
        // where both cases fail for lack of something to export.
        service.available = false;
        w.connector = service.connector();
        const fs::path file = folder_ / "Wall.glb";
        w.insertExportItem(job(file));
        auto document = std::make_shared<surfkit::PBRDocument>();
        surfkit::NodeConfig rules;
        if (withNode) {
            QVERIFY(selectBuiltInScene(*document));
            // Collects each name in the export node's hierarchy as one to ignore; returning true
            // keeps the walk going. The rules then leave out what the built-in scene offers, so
            // the node exists but the export scene would be empty.
            document->exportNode()->enumerateHierarchy([&](const platform::scene::NodePtr& node) {
                if (node->name()) rules.ignoreNodes.push_back(*node->name());
                return true;
            });
        }
        // No lock is passed, and the rules go in as a pointer that may be null; here they are
        // empty unless the case has a node.
        w.startExport(document, nullptr, file, surfkit::PBRDocumentFileType::glTFBinary, std::nullopt, nullptr, &rules);
        MainQueue::drain();
        QCOMPARE(w.exportStateItems[0].exportState, ExportState::failed);
        // The row and the alert give the same reason, so the user can still read it in the list
        // after the alert is closed.
        QCOMPARE(w.exportStateItems[0].info, reason.toStdString());
        QCOMPARE(alerts_, QStringList{"Export failed | " + reason});
    }

    void exportSceneCopies() {
        // Childless: the node itself.
        auto single = Node::make(std::string("Plane"));
        auto made = ExportViewController::makeExportScene(single, nullptr);
        QVERIFY(made);
        // The root gets the name "root" because the application's scene file leaves it unnamed.
        QCOMPARE(made->second->name(), std::optional<std::string>("root"));
        QCOMPARE(made->second->childNodes().size(), std::size_t(1));
        QCOMPARE(made->second->childNodes()[0]->name(), std::optional<std::string>("Plane"));
        // The export scene holds a copy, so changes made for the export do not reach the
        // document's node.
        QVERIFY(made->second->childNodes()[0] != single);

        // With children: the children, without excluded names; nothing left gives none.
        auto parent = Node::make(std::string("Model"));
        parent->addChildNode(Node::make(std::string("Chair")));
        parent->addChildNode(Node::make(std::string("Floor")));
        surfkit::NodeConfig rules;
        rules.ignoreNodes = {"Floor"};
        made = ExportViewController::makeExportScene(parent, &rules);
        QVERIFY(made);
        // Two children less the ignored "Floor" leave one. The parent "Model" is not carried over
        // itself, only its children are.
        QCOMPARE(made->second->childNodes().size(), std::size_t(1));
        QCOMPARE(made->second->childNodes()[0]->name(), std::optional<std::string>("Chair"));
        rules.ignoreNodes = {"Floor", "Chair"};
        // With both children ignored there is no scene at all, not an empty one. This is what lets
        // the caller fail the job with a reason.
        QVERIFY(!ExportViewController::makeExportScene(parent, &rules));
    }

    void theExportSceneComesFromItsFile() {
        auto plane = Node::make(std::string("Plane"));
        // The application's own file is an empty scene with an unnamed root.
        const auto file = ExportViewController::exportSceneFile();
        QVERIFY(file && fs::exists(*file));
        QCOMPARE(platform::scene::SceneArchive::read(*file)->rootNode()->childNodes().size(), std::size_t(0));
        // No file, or one that cannot be read: no scene.
        QVERIFY(!ExportViewController::makeExportScene(plane, nullptr, std::nullopt));
        // Twelve letters x are not a scene archive. The file exists but cannot be read, which must
        // have the same result as having no file.
        writeFile(folder_ / "Broken.scn", 12);
        QVERIFY(!ExportViewController::makeExportScene(plane, nullptr, folder_ / "Broken.scn"));
        // A root the file names keeps its name.
        auto named = platform::scene::Scene::make();
        named->rootNode()->setName(std::string("Stage"));
        // Written to disk first, because makeExportScene takes a path and reads the scene from
        // there.
        platform::scene::SceneArchive::write(*named, folder_ / "Named.scn");
        const auto made = ExportViewController::makeExportScene(plane, nullptr, folder_ / "Named.scn");
        QVERIFY(made);
        QCOMPARE(made->second->name(), std::optional<std::string>("Stage"));
        // The plane is added beneath the root that came from the file.
        QCOMPARE(made->second->childNodes().size(), std::size_t(1));
    }

    void exportSceneScale_data() {
        QTest::addColumn<double>("half");
        QTest::addColumn<double>("scale");
        // The limit is inclusive: a radius of exactly 5 keeps the scale 1, and just above it, at
        // 5.01, the scene is shrunk to a hundredth.
        QTest::newRow("radius 5") << 5.0 << 1.0;
        QTest::newRow("above 5") << 5.01 << 0.01;
    }
    void exportSceneScale() {
        QFETCH(double, half);
        QFETCH(double, scale);
        // A line from -half to +half along x: its bounding radius is half.
        using namespace platform::scene;
        // Converting to float does not blur the two cases: 5 is exact as a float, and 5.01 stays
        // above 5.
        const float h = static_cast<float>(half);
        // Nine floats, three per vertex: (-h, 0, 0), (h, 0, 0) and the origin. The triangle is
        // flat, so its extent is the line alone and the centre lies at the origin.
        auto geometry = Geometry::make(
            {GeometrySource::fromFloats({-h, 0, 0, h, 0, 0, 0, 0, 0}, 3, GeometrySourceSemantic::vertex)},
            {GeometryElement::triangles({0, 1, 2})});
        auto made = ExportViewController::makeExportScene(Node::make(geometry, std::string("Line")), nullptr);
        QVERIFY(made);
        // The scale sits on the root node, so it applies to whatever is placed beneath it.
        // Checking z as well as x shows that it is not limited to the axis along which the line
        // runs.
        QCOMPARE(made->second->scale().x, scale);
        QCOMPARE(made->second->scale().z, scale);
    }
};

QTEST_MAIN(ExportViewControllerTests)
#include "ExportViewControllerTests.moc"
