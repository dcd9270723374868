// The application's thumbnail service: it answers off the main thread with the thumbnailer's picture, or with the
// thumbnailer's own line of failure, leaves no temporary file behind, and is what a library row's ImageFile of a
// document asks, so that the row's picture arrives with "ImagePreviewLoaded".
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <atomic>
#include <filesystem>
#include <mutex>
#include <thread>

#include "Lumatex/Lumatex/App/ProcessSetup.h"
#include "Lumatex/Lumatex/App/ThumbnailerService.h"
#include "Platform/Foundation/AtomicFile.h"
#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/Imaging/ImageConversions.h"
#include "SurfkitCore/PBRConfiguration/Configuration.h"
#include "SurfkitCore/PBRDocument/PBRDocument.h"
#include "SurfkitCore/PBRLibrary/ImageFile.h"
#include "SurfkitUI/Controls/tests/UiTestSupport.h"

using lumatex::ThumbnailerService;
using platform::imaging::BitmapPtr;

namespace {

namespace fs = std::filesystem;

// The build has to define LUMATEX_BINARY_DIR. The example document and the thumbnailer program are
// both taken from that tree, so both must be in place before the tests run.
const fs::path buildTree = LUMATEX_BINARY_DIR;
const fs::path example = buildTree / "share/lumatex/Examples/Example.pbr";
const fs::path thumbnailer = buildTree / "bin/lumatex-thumbnailer";

// One thread fills this while the test thread polls it. The tests read picture, error and thread
// without the lock, which holds because they first see arrived true under the mutex and the
// completion does not write again after that.
struct Answer {
    std::mutex mutex;
    bool arrived = false;
    BitmapPtr picture;
    std::optional<std::string> error;
    std::thread::id thread;
};

// A flat green picture, 8 x 8.
BitmapPtr green() {
    // Four bytes a pixel make 256 bytes, and the loop steps from pixel to pixel. The even colour
    // has a use: scaled to 64 or 96, the picture still has green 200 at its centre, so one pixel
    // can be compared exactly.
    std::vector<std::uint8_t> pixels(8 * 8 * 4);
    for (std::size_t i = 0; i < pixels.size(); i += 4)
        pixels[i] = 0, pixels[i + 1] = 200, pixels[i + 2] = 0, pixels[i + 3] = 255;
    return platform::imaging::Bitmap::make(8, 8, 4, platform::imaging::ComponentType::UInt8,
                                           platform::imaging::ColorModel::sRGB, std::move(pixels));
}

} // namespace

// initTestCase builds a package with a known green thumbnail; the tests then ask a service for
// pictures and poll the shared Answer, or go through an ImageFile, until a reply is there.
class ThumbnailerServiceTests : public QObject {
    Q_OBJECT
    QTemporaryDir root_;
    // Set in initTestCase and read by the tests after it.
    fs::path package_;

    // The completion holds its own shared_ptr to the Answer, so a reply that comes after a test
    // has given up still writes into live memory.
    std::shared_ptr<Answer> ask(ThumbnailerService& service, const fs::path& file, int size) {
        auto answer = std::make_shared<Answer>();
        service.generateThumbnail(file, size, [answer](BitmapPtr picture, std::optional<std::string> error) {
            std::lock_guard lock(answer->mutex);
            answer->picture = std::move(picture);
            answer->error = std::move(error);
            answer->thread = std::this_thread::get_id();
            // Set last and under the lock, so whoever sees it true also sees the other fields
            // filled.
            answer->arrived = true;
        });
        return answer;
    }
    static bool arrived(const std::shared_ptr<Answer>& answer) {
        std::lock_guard lock(answer->mutex);
        return answer->arrived;
    }

    // Adds 1 for each entry with the prefix, as a bool counts as 0 or 1. The iterator throws if
    // the folder does not exist, so initTestCase must have made it.
    std::size_t temporaryThumbnailFolders() const {
        std::size_t count = 0;
        const fs::path runtime = qEnvironmentVariable("XDG_RUNTIME_DIR").toStdString();
        for (const auto& item : fs::directory_iterator(runtime))
            count += item.path().filename().string().starts_with("lumatex-thumbnail-");
        return count;
    }

private slots:
    void initTestCase() {
        surfkit::ui::testing::isolateFolders(root_);
        // A runtime folder of this test's own, where only its requests make their temporary folders.
        const QString runtime = root_.filePath("runtime-own");
        QDir().mkpath(runtime);
        // Owner-only access, mode 0700, is what the XDG rules ask of a runtime folder.
        QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        qputenv("XDG_RUNTIME_DIR", runtime.toLocal8Bit());
        lumatex::setUpProcess();
        // A package whose first scene stores a green thumbnail.
        surfkit::Configuration configuration = surfkit::Configuration::readFile(example);
        // The name given here must match the picture file written at the end of this function.
        // value() throws if the example has no current material.
        configuration.setThumbnail("Green_thumbnail.png", configuration.currentMaterialName().value());
        package_ = fs::path(root_.path().toStdString()) / "Green.pbrp";
        fs::create_directories(package_);
        platform::foundation::writeFileAtomically(package_ / surfkit::PBRDocument::ConfigurationFileName,
                                                  configuration.encodedText(true));
        QVERIFY(platform::imaging::pngWrite(green(), package_ / "Green_thumbnail.png"));
    }

    void answersOffTheMainThreadWithThePicture() {
        ThumbnailerService service(thumbnailer);
        const auto answer = ask(service, package_, 64);
        // The macro keeps events running while it polls, and the long limit leaves room for a
        // separate program to start and draw.
        QTRY_VERIFY_WITH_TIMEOUT(arrived(answer), 30000);
        QVERIFY2(!answer->error, answer->error ? answer->error->c_str() : "");
        QVERIFY(answer->picture);
        QCOMPARE(answer->picture->width(), 64);
        QCOMPARE(answer->picture->height(), 64);
        // Pixel 32 of row 32. With four channels that is byte 128 of the row, and centre[1], its
        // green, is byte 129.
        const std::uint8_t* centre = answer->picture->row(32) + 32 * answer->picture->channels();
        QCOMPARE(int(centre[1]), 200);
        QVERIFY(answer->thread != std::this_thread::get_id());
        // Counted as soon as the answer is there, so the folder must be gone before the completion
        // runs.
        QCOMPARE(temporaryThumbnailFolders(), std::size_t(0));
    }

    void failuresCarryTheThumbnailersLine() {
        const fs::path corrupt = fs::path(root_.path().toStdString()) / "corrupt.pbr";
        platform::foundation::writeFileAtomically(corrupt, std::string_view("{ not json"));
        ThumbnailerService service(thumbnailer);
        const auto broken = ask(service, corrupt, 64);
        QTRY_VERIFY_WITH_TIMEOUT(arrived(broken), 30000);
        QVERIFY(!broken->picture);
        QVERIFY(broken->error && broken->error->starts_with("lumatex-thumbnailer: "));
        QCOMPARE(temporaryThumbnailFolders(), std::size_t(0));
        // A size the thumbnailer refuses is refused at once; a missing program fails too.
        const auto tooBig = ask(service, package_, 4096);
        // Checked without waiting: the completion must have run before generateThumbnail returned.
        QVERIFY(arrived(tooBig));
        QVERIFY(tooBig->error && !tooBig->picture);
        ThumbnailerService missing(buildTree / "bin/no-such-thumbnailer");
        const auto none = ask(missing, package_, 64);
        QTRY_VERIFY_WITH_TIMEOUT(arrived(none), 30000);
        QVERIFY(none->error && !none->picture);
    }

    // A library row's file of a document gets the thumbnailer's picture, announced on the main thread.
    void aDocumentsImageFileReceivesThePicture() {
        QVERIFY(surfkit::ThumbnailService::shared());
        // The file's request goes to the shared service, so this one has to be set before
        // requestPreviewImage is called.
        surfkit::ThumbnailService::setShared(std::make_shared<ThumbnailerService>(thumbnailer));
        const auto file = surfkit::ImageFile::make(package_, std::nullopt);
        // The observer captures loaded by reference. It is declared before token and so outlives
        // it.
        std::atomic<int> loaded{0};
        auto token = platform::foundation::NotificationCenter::defaultCenter().addObserver(
            surfkit::ImageFile::ImagePreviewLoaded, file.get(),
            [&](const platform::foundation::Notification&) { ++loaded; });
        file->requestPreviewImage(96);
        QTRY_VERIFY_WITH_TIMEOUT(file->previewImage() != nullptr, 30000);
        // By the time the picture can be seen, its notification must have been delivered, and just
        // once.
        QCOMPARE(loaded.load(), 1);
        QCOMPARE(file->previewImage()->width(), 96);
        QCOMPARE(int(file->previewImage()->row(48)[48 * file->previewImage()->channels() + 1]), 200);
        // Leaves no shared service behind, so a test placed after this one has to set its own.
        surfkit::ThumbnailService::setShared(nullptr);
    }
};

SURFKIT_UI_TEST_MAIN(ThumbnailerServiceTests)
#include "ThumbnailerServiceTests.moc"
