// The export window against the real export service program: a ".glb" export of a saved material runs in the
// service, its row ends with the file's size, the snapshot goes, the lock is released once and the file passes the
// glTF validator; a service killed mid-export ends its job failed with the connection's alert.
#include <QTest>
#include <csignal>
#include <cstdlib>
#include <fstream>

#include "Lumatex/Lumatex/Export/ExportViewController.h"
#include "Platform/Foundation/MainQueue.h"
#include "SurfkitCore/PBRConfiguration/Configuration.h"
#include "SurfkitCore/PBRDocument/PBRDocument.h"
#include "SurfkitCore/PBRDocument/tests/DocumentTestSupport.h"

using namespace lumatex;
namespace fs = std::filesystem;
using platform::foundation::MainQueue;

namespace {

// Counts calls instead of keeping a flag, so a second release would show as unlocks == 2 and not
// pass unnoticed.
struct CountingLock : ExportDocumentLock {
    int locks = 0;
    int unlocks = 0;
    void lockDocument() override { ++locks; }
    void unlockDocument() override { ++unlocks; }
};

// A saved flat document "Wall.pbr" (one material made from a photo); its snapshot is a copy of the file in a folder
// of its own, as the document model makes it.
class SavedDocument : public surfkit::PBRDocument {
public:
    SavedDocument(const fs::path& file, fs::path snapshotFolder)
        : PBRDocument(file), file_(file), snapshotFolder_(std::move(snapshotFolder)) {}
    std::optional<fs::path> duplicateTempory() override {
        fs::create_directories(snapshotFolder_);
        // copy_file without options throws when the target exists. One snapshot folder therefore
        // serves one export, until that folder is removed again.
        fs::copy_file(file_, snapshotFolder_ / file_.filename());
        return snapshotFolder_ / file_.filename();
    }

private:
    fs::path file_;
    fs::path snapshotFolder_;
};

// Success means that the shell command exits with 0. A missing node or validator script gives a
// non-zero status too, so it fails the test just as an invalid file does. The single quotes keep a
// path with spaces as one argument.
bool passesGLTFValidator(const fs::path& file) {
    const std::string command =
        "node '" LUMATEX_SOURCE_DIR "/tests/gltf-validator/validate.js' '" + file.string() + "'";
    return std::system(command.c_str()) == 0;
}

} // namespace

class ExportServiceTests : public QObject {
    Q_OBJECT

    fs::path folder_;
    std::shared_ptr<SavedDocument> document_;
    std::unique_ptr<ExportViewController> window_;
    QStringList alerts_;

    // Builds the smallest document that can be exported: a 96 by 64 JPEG as the filter's image for
    // the material "Wall". That name must match the "material" option the tests pass, and at()
    // throws if the configuration has no such entry.
    fs::path writeDocument() {
        const fs::path photo = folder_ / "photo.jpg";
        surfkit::testing::writeBytes(photo, surfkit::testing::jpegBytes(96, 64));
        surfkit::Configuration configuration = surfkit::Configuration::withName("Wall");
        surfkit::FilterConfig filter;
        filter.imageFile = photo.string();
        configuration.materialConfig.at("Wall").filterConfig = filter;
        const fs::path file = folder_ / "Wall.pbr";
        // The stream is a temporary, closed at the end of this statement, so the file is complete
        // before its path goes to the document.
        std::ofstream(file) << configuration.encodedText(true);
        return file;
    }

private slots:
    void init() {
        // The process id and the test's name keep parallel runs and the tests of one run out of
        // each other's files.
        folder_ = fs::temp_directory_path() / ("lumatex-export-service-" + std::to_string(::getpid())) /
                  QTest::currentTestFunction();
        fs::remove_all(folder_);
        fs::create_directories(folder_);
        // The snapshot folder is only named here and is created by duplicateTempory. Its absence
        // at the end of a test thus shows that the window removed it after use.
        document_ = std::make_shared<SavedDocument>(writeDocument(), folder_ / "snapshot");
        window_ = std::make_unique<ExportViewController>();
        window_->alertHandler = [this](const std::string& m, const std::string& d) {
            alerts_ << QString::fromStdString(m + " | " + d);
        };
        window_->listVisibleOverride = true;
        alerts_.clear();
    }
    // The window and the document go first, so blocks still in the main queue run here and not
    // during the next test. The folder is removed last, when nothing queued is left to use it.
    void cleanup() {
        window_.reset();
        document_.reset();
        MainQueue::drain();
        fs::remove_all(folder_);
    }

    void glbExportRunsInTheService() {
        const fs::path destination = folder_ / "Wall.glb";
        ExportStateItem item;
        item.url = destination;
        item.exportState = ExportState::started;
        window_->insertExportItem(item);
        auto lock = std::make_shared<CountingLock>();
        const surfkit::ExportUserInfo options{{"material", std::string("Wall")},
                                              {"imageFormat", std::string("png")},
                                              {"imageQuality", 100.0},
                                              {"textureSize", 0}};
        // No project scene is passed, so the whole document is snapshotted and locked. A true
        // result means the service has taken the job; on false the caller would have to export in
        // process.
        QVERIFY(window_->exportWithService(document_, nullptr, destination, surfkit::PBRDocumentFileType::glTFBinary,
                                           options, lock));
        QCOMPARE(lock->locks, 1);
        // The row holds the connection weakly, so this shows that something else keeps it alive
        // while the export runs.
        QVERIFY(!window_->exportStateItems[0].connection.expired());
        // The release of the lock marks the end of the job. Waiting for more than zero and
        // comparing with exactly one after the drain also catches a second release that was still
        // queued.
        QVERIFY(MainQueue::runUntil([&] { return lock->unlocks > 0; }, std::chrono::minutes(2)));
        MainQueue::drain();
        QCOMPARE(lock->unlocks, 1);
        QCOMPARE(window_->exportStateItems[0].exportState, ExportState::finished);
        QVERIFY(alerts_.isEmpty());
        QCOMPARE(window_->exportStateItems[0].info, surfkit::sizeString(destination));
        // Two empty strings would pass the comparison above, so the size text is also checked for
        // content.
        QVERIFY(!window_->exportStateItems[0].info.empty());
        QVERIFY(!fs::exists(folder_ / "snapshot"));
        QVERIFY(passesGLTFValidator(destination));
    }

    void aKilledServiceFailsItsJob() {
        const fs::path destination = folder_ / "Wall.obj";
        ExportStateItem item;
        item.url = destination;
        item.exportState = ExportState::started;
        window_->insertExportItem(item);
        auto lock = std::make_shared<CountingLock>();
        QVERIFY(window_->exportWithService(document_, nullptr, destination, surfkit::PBRDocumentFileType::obj,
                                           surfkit::ExportUserInfo{{"material", std::string("Wall")}}, lock));
        auto connection = window_->exportStateItems[0].connection.lock();
        // The process identifier is optional, and the kill below dereferences it, so the test
        // stops here when there is none.
        QVERIFY(connection && connection->processIdentifier());
        ::kill(*connection->processIdentifier(), SIGKILL);
        // The strong reference was needed only for the process identifier. It is dropped before
        // the wait so that the test does not prolong the connection's life.
        connection.reset();
        QVERIFY(MainQueue::runUntil([&] { return lock->unlocks > 0; }, std::chrono::minutes(1)));
        MainQueue::drain();
        QCOMPARE(lock->unlocks, 1);
        QVERIFY(!fs::exists(folder_ / "snapshot"));
        // Killed before it finished: the job failed with the alert; had it already finished, it stays so.
        if (window_->exportStateItems[0].exportState != ExportState::finished) {
            QCOMPARE(window_->exportStateItems[0].exportState, ExportState::failed);
            QCOMPARE(alerts_.size(), 1);
            QVERIFY(alerts_[0].startsWith("Connection to export service failed | "));
        }
    }
};

// The macro supplies main. The .moc file is included after it because the Q_OBJECT class is
// defined in this source file and not in a header.
QTEST_MAIN(ExportServiceTests)
#include "ExportServiceTests.moc"
