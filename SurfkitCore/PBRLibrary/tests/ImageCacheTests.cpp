/*
 * Exercises ImageCache as a store of ImageFile objects, found by exact path or by decoded image
 * and grouped under the cache's identifier. Adding bytes makes or updates a file and starts a
 * preview, which arrives later, so the tests run the main queue until it shows before they look at
 * it. The test that uses the shared cache clears it at its end, so that its file does not stay
 * behind for other tests.
 */
#include <chrono>
#include <filesystem>

#include <gtest/gtest.h>

#include "Platform/Foundation/AtomicFile.h"
#include "Platform/Foundation/MainQueue.h"
#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/Imaging/ImageCodec.h"
#include "SurfkitCore/PBRLibrary/ImageCache.h"

using namespace surfkit;
using namespace std::chrono_literals;
using platform::foundation::MainQueue;
using platform::imaging::Bitmap;
using platform::imaging::BitmapPtr;
namespace fs = std::filesystem;

namespace {

// Encodes a one-channel image filled with one value, so that the cache gets bytes it can really
// decode.
std::vector<std::uint8_t> png(int width, int height, std::uint8_t value) {
    auto b = Bitmap::allocate(width, height, 1, platform::imaging::ComponentType::UInt8,
                              platform::imaging::ColorModel::grey);
    std::fill(b->mutableData(), b->mutableData() + b->byteCount(), value);
    return platform::imaging::encodePNG(*b);
}

// Tries the predicate first, then runs the main queue for 2 ms between checks. The five-second
// limit turns a preview that never comes into a failed test instead of a hang.
bool runUntil(const std::function<bool()>& predicate) {
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (!predicate()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        MainQueue::runFor(2ms);
    }
    return true;
}

} // namespace

TEST(ImageCache, identifiersAndEmptyLookups) {
    ImageCache a, b;
    EXPECT_EQ(a.identifier().size(), 36u);
    // Upper-casing a copy must change nothing: digits and hyphens pass, lower-case letters do not.
    EXPECT_EQ(a.identifier(), [&] {
        auto s = a.identifier();
        for (auto& c : s)
            c = static_cast<char>(std::toupper(c));
        return s;
    }());
    EXPECT_NE(a.identifier(), b.identifier());
    // Nothing was ever added, so there is no collection at all. A cache that has been cleared
    // gives an empty collection instead, as clearForgetsTheFilesForGood shows.
    EXPECT_FALSE(a.imageFiles());
    EXPECT_EQ(a.imageFile(fs::path("/x.png")), nullptr);
    EXPECT_EQ(ImageCache("Doc").identifier(), "Doc");
    EXPECT_EQ(ImageCache::shared().identifier(), "Global");
}

TEST(ImageCache, addingTheSameBytesTwiceGivesTheSameFile) {
    ImageCache cache;
    // At 640 wide the image is larger than its preview, so the width of 160 shows the scaling. A
    // smaller image keeps its size, like the 48 wide one in the next test.
    const auto bytes = png(640, 320, 50);
    auto file = cache.addImage("/virtual/a.png", bytes);
    EXPECT_EQ(file->domain(), cache.identifier());
    ASSERT_TRUE(runUntil([&] { return file->previewImage() != nullptr; }));
    BitmapPtr preview = file->previewImage();
    EXPECT_EQ(preview->width(), 160); // the preview asked for on addition

    EXPECT_EQ(cache.addImage("/virtual/a.png", bytes), file);
    // A preview made anew would arrive through the main queue a little later, so the queue gets
    // time to deliver it before the pointers are compared.
    MainQueue::runFor(100ms);
    EXPECT_EQ(file->previewImage(), preview); // unchanged bytes: nothing is redone
    EXPECT_EQ(cache.imageFiles()->size(), 1u);
    EXPECT_EQ(cache.imageFile(fs::path("/virtual/a.png")), file);
    EXPECT_EQ(cache.imageFile(fs::path("/virtual/./a.png")), nullptr); // no normalisation
}

TEST(ImageCache, reAddingChangedBytesServesTheNewImage) {
    ImageCache cache;
    auto file = cache.addImage("/virtual/b.png", png(64, 32, 10));
    // The decoded image and the preview are both in place before the bytes change, so a leftover
    // of either would be noticed.
    ASSERT_EQ(file->cgImage()->width(), 64);
    ASSERT_TRUE(runUntil([&] { return file->previewImage() != nullptr; }));

    // The file object stays the same, so those who hold it see the new image. The decoded image is
    // checked at once; the preview is waited for by width, since the old one, 64 wide, may still
    // be there.
    EXPECT_EQ(cache.addImage("/virtual/b.png", png(48, 24, 200)), file);
    ASSERT_TRUE(file->cgImage());
    EXPECT_EQ(file->cgImage()->width(), 48);
    ASSERT_TRUE(runUntil([&] { return file->previewImage() && file->previewImage()->width() == 48; }));
    EXPECT_FLOAT_EQ(file->previewImage()->valueAt(0, 0, 0), 200.0f / 255.0f);
}

TEST(ImageCache, imageForURLMakesTheFileAndLaterServesItsPreview) {
    const fs::path folder = fs::temp_directory_path() / ("lumatex-imagecache-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    const fs::path path = folder / "c.png";
    platform::foundation::writeFileAtomically(path, png(100, 50, 1));

    std::optional<std::string> domain;
    auto token = platform::foundation::NotificationCenter::defaultCenter().addObserver(
        ImageFile::ImagePreviewLoaded, nullptr, [&](const platform::foundation::Notification& n) {
            // The observer is registered for no particular object and may hear of other files, so
            // the path picks out the right notice.
            if (*n.value<fs::path>("url") == path) domain = *n.value<std::optional<std::string>>("domain");
        });
    ImageCache& cache = ImageCache::shared();
    // The first call has nothing to return, but it leaves a file in the cache and a preview of
    // size 64 on its way. That preview is what the later call gets, even though it asks for 1000.
    EXPECT_EQ(cache.image(path, 64), nullptr);
    ASSERT_TRUE(cache.imageFile(path));
    ASSERT_TRUE(runUntil([&] { return domain.has_value(); }));
    EXPECT_EQ(domain, "Global");
    BitmapPtr preview = cache.image(path, 1000); // whatever its size
    ASSERT_TRUE(preview);
    EXPECT_EQ(preview->width(), 64);
    cache.clear();
    fs::remove_all(folder);
}

TEST(ImageCache, lookupByDecodedImage) {
    ImageCache cache;
    // Equal bytes under two paths give two bitmaps, each held by its own file. The lookup compares
    // identity, so a fresh decode of the same bytes matches neither.
    auto first = cache.addImage("/virtual/1.png", png(4, 4, 1));
    auto second = cache.addImage("/virtual/2.png", png(4, 4, 1));
    cache.addImage("/virtual/3.png", {1, 2, 3}); // undecodable: passed over
    BitmapPtr image = second->cgImage();
    EXPECT_EQ(cache.imageFile(image), second); // the very image, not an equal one
    EXPECT_EQ(cache.imageFile(first->cgImage()), first);
    EXPECT_EQ(cache.imageFile(platform::imaging::decodeImage(png(4, 4, 1))), nullptr);
}

TEST(ImageCache, clearForgetsTheFilesForGood) {
    // Held by pointer so that the cache can be destroyed before another of the same name is made.
    auto cache = std::make_unique<ImageCache>("cleared");
    cache->addImage("/virtual/old.png", png(4, 4, 1));
    cache->clear();
    EXPECT_EQ(cache->imageFile(fs::path("/virtual/old.png")), nullptr);
    EXPECT_TRUE(cache->imageFiles()->empty());

    // A later addition does not bring the cleared file back.
    cache->addImage("/virtual/new.png", png(4, 4, 1));
    EXPECT_EQ(cache->imageFiles()->size(), 1u);
    EXPECT_EQ(cache->imageFile(fs::path("/virtual/old.png")), nullptr);

    // Releasing a cache empties its entry; another cache of that name starts empty.
    cache.reset();
    ImageCache again("cleared");
    // There is a collection here, unlike in a cache whose name was never used: the entry for
    // "cleared" outlives its first cache, but its files do not.
    ASSERT_TRUE(again.imageFiles());
    EXPECT_TRUE(again.imageFiles()->empty());
}
