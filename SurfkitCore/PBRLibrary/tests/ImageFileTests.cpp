/*
 * Follows an ImageFile from creation through decoding to its preview, including requests that are
 * dropped and sources that fail. Previews of .pbr and .pbrp paths come from the installed
 * ThumbnailService, those of other files from the image decoder. The fixture installs a fake
 * service and collects the preview notices. A test asks for a preview, runs the main queue until a
 * state, image or call count shows, and then lets things settle before it checks that nothing more
 * happened. The service is shared by the whole process, so it is installed before each test and
 * removed after it.
 */
#include <atomic>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <sys/stat.h>
#include <thread>

#include <gtest/gtest.h>

#include "Platform/Foundation/AtomicFile.h"
#include "Platform/Foundation/MainQueue.h"
#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/Foundation/tests/GuardedFIFO.h"
#include "Platform/Imaging/ImageCodec.h"
#include "SurfkitCore/PBRLibrary/ImageFile.h"

using namespace surfkit;
using namespace std::chrono_literals;
using platform::foundation::MainQueue;
using platform::foundation::Notification;
using platform::foundation::NotificationCenter;
using platform::imaging::Bitmap;
using platform::imaging::BitmapPtr;
namespace fs = std::filesystem;

namespace {

// Gives an unencoded bitmap, which the tests either encode into file contents or hand over
// directly as a preview or thumbnail.
BitmapPtr grey(int width, int height, std::uint8_t value) {
    auto b = Bitmap::allocate(width, height, 1, platform::imaging::ComponentType::UInt8,
                              platform::imaging::ColorModel::grey);
    std::fill(b->mutableData(), b->mutableData() + b->byteCount(), value);
    return b;
}

// A thumbnail service that records its requests and answers as told: with an image, with a failure, or not yet.
class FakeThumbnails : public ThumbnailService {
public:
    // With later the completion is kept and not called, so the request stays open and the file
    // does not move on by itself.
    enum class Answer { image, failure, later };
    Answer answer = Answer::failure;
    // Guards urls and pending, since requests may come from worker threads while a test counts
    // them. The answer is not guarded, so set it before the first request.
    std::mutex mutex;
    std::vector<fs::path> urls;
    std::vector<Completion> pending;

    // The lock is given up before a completion is called. A failure can lead to a second request,
    // and if that came on the same thread, locking the held mutex again would be undefined
    // behaviour.
    void generateThumbnail(const fs::path& url, int size, Completion completion) override {
        {
            std::lock_guard lock(mutex);
            urls.push_back(url);
        }
        if (answer == Answer::image)
            completion(grey(size, size, 77), std::nullopt);
        else if (answer == Answer::failure)
            completion(nullptr, std::string("cannot"));
        else {
            std::lock_guard lock(mutex);
            pending.push_back(std::move(completion));
        }
    }
    std::size_t calls() {
        std::lock_guard lock(mutex);
        return urls.size();
    }
};

class ImageFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and the test name keep the folders of parallel runs and of different
        // tests apart.
        folder = fs::temp_directory_path() / ("lumatex-imagefile-" + std::to_string(::getpid()) + "-" +
                                              ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(folder);
        service = std::make_shared<FakeThumbnails>();
        ThumbnailService::setShared(service);
        // Listens to notices about any file, because the files are made only later, in the tests.
        // postedFor picks out those of one file.
        observer = NotificationCenter::defaultCenter().addObserver(
            ImageFile::ImagePreviewLoaded, nullptr, [this](const Notification& n) { posted.push_back(n); });
    }
    void TearDown() override {
        // Without this, later tests in the same process would still find this test's fake
        // installed.
        ThumbnailService::setShared(nullptr);
        fs::remove_all(folder);
    }
    fs::path write(const std::string& name, const std::vector<std::uint8_t>& bytes) {
        fs::path path = folder / name;
        platform::foundation::writeFileAtomically(path, bytes);
        return path;
    }
    // The notices about one file: work of earlier tests may still be delivering its own.
    std::vector<Notification> postedFor(const std::shared_ptr<ImageFile>& file) const {
        std::vector<Notification> mine;
        for (const auto& n : posted)
            if (n.object == file.get()) mine.push_back(n);
        return mine;
    }
    // Turns the main loop in short steps: some of the states waited for change on worker threads, which do not
    // wake the loop.
    static bool runUntil(const std::function<bool()>& predicate) {
        // The five seconds are a limit, not a delay: a predicate that already holds returns before
        // the queue is run.
        const auto deadline = std::chrono::steady_clock::now() + 5s;
        while (!predicate()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            MainQueue::runFor(2ms);
        }
        return true;
    }
    // Lets queued preview work finish and its main-queue blocks run.
    static void settle() { MainQueue::runFor(100ms); }

    fs::path folder;
    std::shared_ptr<FakeThumbnails> service;
    std::vector<Notification> posted;
    // Members are destroyed in reverse order, so the token goes before posted, which its callback
    // writes to.
    platform::foundation::ObserverToken observer;
};

} // namespace

TEST_F(ImageFileTest, creationReadsTypeSizeAndDateAndDecodesLazily) {
    // A file can be made for a path where nothing exists. Asking it for an image then gives null
    // and leaves the state at unloaded: the state follows the preview, not the decoding.
    auto missing = ImageFile::make(folder / "none.png", std::nullopt);
    EXPECT_FALSE(missing->fileType());
    EXPECT_EQ(missing->fileSize(), 0u);
    EXPECT_FALSE(missing->dateLastUpdated());
    EXPECT_EQ(missing->cgImage(), nullptr);
    EXPECT_EQ(missing->state(), ImageFile::LoadingState::unloaded);

    const auto png = platform::imaging::encodePNG(*grey(30, 20, 9));
    auto file = ImageFile::make(write("a.png", png), std::string("Doc"));
    EXPECT_EQ(file->fileType(), "image/png");
    EXPECT_EQ(file->fileSize(), png.size());
    EXPECT_TRUE(file->dateLastUpdated());
    EXPECT_EQ(file->domain(), "Doc");
    BitmapPtr image = file->cgImage();
    ASSERT_TRUE(image);
    EXPECT_EQ(image->width(), 30);
    EXPECT_EQ(file->cgImage(), image); // held, not decoded again
    EXPECT_EQ(ImageFile::make(folder, std::nullopt)->fileType(), "inode/directory");
    // Nor is a pipe or a device a folder.
    const fs::path pipe = folder / "pipe";
    // Nothing writes to this pipe, so opening it for a plain blocking read would hang the test.
    // The type has to come from the kind of the file, not from its contents.
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    EXPECT_EQ(ImageFile::make(pipe, std::nullopt)->fileType(), "inode/fifo");
    EXPECT_EQ(ImageFile::make("/dev/null", std::nullopt)->fileType(), "inode/chardevice");
    EXPECT_EQ(file->description(), "{ImageFile: " + (folder / "a.png").string() + "}");
}

TEST_F(ImageFileTest, bytesTakePrecedenceOverTheFile) {
    auto file = ImageFile::make(write("b.png", platform::imaging::encodePNG(*grey(8, 8, 1))), std::nullopt);
    // The path holds a valid 8 by 8 image, so a null result can only mean that the bytes set here
    // were the ones tried.
    file->setData(std::vector<std::uint8_t>{'n', 'o', 't', ' ', 'a', 'n', ' ', 'i', 'm', 'a', 'g', 'e'});
    EXPECT_EQ(file->cgImage(), nullptr); // no fall back to the valid file

    // Other bytes replace what was decoded from the old ones.
    file->setData(platform::imaging::encodePNG(*grey(5, 4, 1)));
    ASSERT_TRUE(file->cgImage());
    EXPECT_EQ(file->cgImage()->width(), 5);
    // The 5 wide image has been decoded and held by now, so a width of 7 shows that new bytes
    // discard it.
    file->setData(platform::imaging::encodePNG(*grey(7, 4, 1)));
    EXPECT_EQ(file->cgImage()->width(), 7);
}

// Tries both ends of the table, 0 and 3, and the first number past it: 4 must give no state, not
// an enum value cast from it.
TEST(ImageFileStates, rawValues) {
    EXPECT_EQ(ImageFile::loadingStateFromRawValue(3), ImageFile::LoadingState::retry);
    EXPECT_EQ(ImageFile::loadingStateFromRawValue(0), ImageFile::LoadingState::unloaded);
    EXPECT_FALSE(ImageFile::loadingStateFromRawValue(4));
    EXPECT_STREQ(ImageFile::rawValue(ImageFile::NotificationKey::domain), "domain");
}

TEST_F(ImageFileTest, imageFilePreviewArrivesOnTheMainThreadWithItsNotification) {
    // The file holds a JPEG in spite of its name. The match on the document extension is
    // case-sensitive, so it goes to the decoder, which scales 640 down to 160.
    auto file =
        ImageFile::make(write("photo.PBR", platform::imaging::encodeJPEG(*grey(640, 320, 128), 0.9)), std::nullopt);
    int told = 0;
    auto token = file->observePreviewImage([&](const ImageFile&) { ++told; });
    file->requestPreviewImage(160);
    ASSERT_TRUE(runUntil([&] { return file->previewImage() != nullptr; }));
    EXPECT_EQ(file->previewImage()->width(), 160);
    EXPECT_EQ(file->state(), ImageFile::LoadingState::finished);
    EXPECT_EQ(service->calls(), 0u); // upper-case "PBR" is no document of ours
    auto notices = postedFor(file);
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(*notices[0].value<fs::path>("url"), folder / "photo.PBR");
    // There are two layers here: the notice does carry a domain entry, and that entry is itself
    // empty because the file was made without a domain.
    ASSERT_TRUE(notices[0].value<std::optional<std::string>>("domain"));
    EXPECT_FALSE(*notices[0].value<std::optional<std::string>>("domain"));
    EXPECT_EQ(told, 1);

    // Unloading clears the preview, tells observers and posts nothing.
    file->setState(ImageFile::LoadingState::unloaded);
    EXPECT_EQ(file->previewImage(), nullptr);
    EXPECT_EQ(told, 2);
    // Setting a null preview posts nothing either, so the one notice from the arrival remains the
    // only one.
    file->setPreviewImage(nullptr);
    EXPECT_EQ(postedFor(file).size(), 1u);
}

TEST_F(ImageFileTest, requestsAreDroppedUnlessLargerThanWhatIsThereOrComing) {
    service->answer = FakeThumbnails::Answer::later; // every request reaches the service and stays open
    auto file = ImageFile::make(folder / "m.pbr", std::nullopt);
    // Checks for exactly n calls so far: it waits until n have arrived, then settles so that one
    // too many would have time to show up.
    auto expectCalls = [&](std::size_t n) {
        EXPECT_TRUE(runUntil([&] { return service->calls() >= n; }));
        settle();
        EXPECT_EQ(service->calls(), n);
    };
    file->requestPreviewImage(160); // unloaded: goes ahead, the file is now processing
    expectCalls(1);
    file->requestPreviewImage(160); // processing without a preview: 160 and below are dropped
    expectCalls(1);
    file->requestPreviewImage(161);
    expectCalls(2);

    // The limit is now set by the preview and rises from 160 to 200, so 200 is dropped and 256
    // goes through.
    file->setPreviewImage(grey(200, 100, 1)); // a preview 200 wide
    file->requestPreviewImage(200);
    expectCalls(2);
    file->requestPreviewImage(256);
    expectCalls(3);

    // The preview has to go first, or its 200 would still be the limit.
    file->setPreviewImage(nullptr);
    file->setState(ImageFile::LoadingState::finished); // finished without a preview: the same rule
    file->requestPreviewImage(160);
    expectCalls(3);
    // Sizes 161 and 256 were asked for earlier, yet 161 goes through again. Without a preview the
    // limit is a fixed 160, not the largest size requested so far.
    file->requestPreviewImage(161);
    expectCalls(4);
}

TEST_F(ImageFileTest, documentThumbnailsComeFromTheService) {
    service->answer = FakeThumbnails::Answer::image;
    // No such file is written to the folder: the extension alone sends the request to the service,
    // and the image is whatever the service answers.
    auto file = ImageFile::make(folder / "m.pbr", std::string("Global"));
    file->requestPreviewImage(128);
    ASSERT_TRUE(runUntil([&] { return file->previewImage() != nullptr; }));
    EXPECT_EQ(file->previewImage()->width(), 128);
    EXPECT_EQ(file->state(), ImageFile::LoadingState::finished);
    auto notices = postedFor(file);
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(*notices[0].value<std::optional<std::string>>("domain"), "Global");
}

TEST_F(ImageFileTest, aFailingThumbnailIsTriedTwiceThenTheDecoderIsAsked) {
    fs::create_directories(folder / "Doc.pbrp");
    // With a trailing separator, std::filesystem sees an empty filename and no extension, so the
    // separator must come off before .pbrp can be recognised.
    auto file = ImageFile::make(folder / "Doc.pbrp/", std::nullopt);
    file->requestPreviewImage(160);
    // The file ends as finished although it has no preview and posts no notice. An undecodable
    // photo, by contrast, stays at processing.
    ASSERT_TRUE(runUntil([&] { return file->state() == ImageFile::LoadingState::finished; }));
    settle();
    ASSERT_EQ(service->calls(), 2u);
    EXPECT_EQ(service->urls[0], folder / "Doc.pbrp"); // no trailing separator
    EXPECT_EQ(service->urls[1], folder / "Doc.pbrp");
    EXPECT_EQ(file->previewImage(), nullptr);
    EXPECT_TRUE(postedFor(file).empty());
    settle();
    EXPECT_EQ(service->calls(), 2u); // and it does not ask again by itself

    // Without any service installed, a document file fails the same way.
    ThumbnailService::setShared(nullptr);
    auto other = ImageFile::make(folder / "x.pbr", std::nullopt);
    // Having no service counts as a failed answer, not as one still to come; otherwise the file
    // would never reach finished.
    other->requestPreviewImage(160);
    EXPECT_TRUE(runUntil([&] { return other->state() == ImageFile::LoadingState::finished; }));
}

// A FIFO or a device named as a photo gives no image and no preview, at once: it is never waited on (nor, for a
// device like /dev/zero, read for ever).
TEST_F(ImageFileTest, aFileThatIsNoRegularFileGivesNoImage) {
    platform::foundation::testing::GuardedFIFO fifo(folder / "pipe.jpg");
    // The link gives the device a photo's name. Only the kind of the link's target tells that this
    // is no regular file.
    fs::create_symlink("/dev/null", folder / "device.jpg");
    for (const fs::path& path : {fifo.path(), folder / "device.jpg"}) {
        SCOPED_TRACE(path.string());
        auto file = ImageFile::make(path, std::nullopt);
        EXPECT_EQ(file->cgImage(), nullptr);
        file->requestPreviewImage(160);
        // Here processing is the state to wait for, as no image arrives to move the file on to
        // finished. Settling afterwards gives a wrongly made preview the time to appear.
        ASSERT_TRUE(runUntil([&] { return file->state() == ImageFile::LoadingState::processing; }));
        settle();
        EXPECT_EQ(file->previewImage(), nullptr);
    }
    EXPECT_FALSE(fifo.wasNeeded()) << "a read waited on the FIFO";
}

TEST_F(ImageFileTest, anUndecodableFileStaysProcessingWithoutNotice) {
    auto file = ImageFile::make(write("bad.png", {1, 2, 3}), std::nullopt);
    file->requestPreviewImage(160);
    ASSERT_TRUE(runUntil([&] { return file->state() == ImageFile::LoadingState::processing; }));
    // Having seen processing once proves little, since a good file passes through it too. The
    // checks after this pause show that the file stays there.
    settle();
    EXPECT_EQ(file->state(), ImageFile::LoadingState::processing);
    EXPECT_EQ(file->previewImage(), nullptr);
    EXPECT_TRUE(postedFor(file).empty());
}
