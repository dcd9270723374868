#include <gtest/gtest.h>

#include "Platform/Foundation/MainQueue.h"
#include "Platform/Scene/URL.h"
#include "SurfkitCore/PBRDocument/PBRDocument.h"
#include "SurfkitCore/PBRDocument/tests/DocumentTestSupport.h"
#include "SurfkitCore/PBRFilter/FilterSet.h"

using namespace surfkit;
using namespace surfkit::testing;
using platform::scene::URL;

namespace {

class DocumentImagesTest : public TemporaryFolderTest {
protected:
    void TearDown() override {
        platform::foundation::MainQueue::drain(); // previews of added files arrive on the main queue
        TemporaryFolderTest::TearDown();
    }

    // A 100-byte file whose byte i is i.
    fs::path hundredBytes() {
        Bytes bytes(100);
        for (int i = 0; i < 100; ++i)
            bytes[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i);
        fs::path file = folder_ / "buffer.bin";
        writeBytes(file, bytes);
        return file;
    }

    URL ranged(const fs::path& file, const std::string& query) {
        return URL(URL::fileURL(file).absoluteString() + "?" + query);
    }
};

Bytes range(int from, int to) {
    Bytes bytes;
    for (int i = from; i < to; ++i)
        bytes.push_back(static_cast<std::uint8_t>(i));
    return bytes;
}

} // namespace

TEST_F(DocumentImagesTest, RangedAddressesNameBytesOfTheFile) {
    const fs::path file = hundredBytes();
    struct Case {
        const char* query;
        Bytes expected;
    } cases[] = {
        {"offset=10&size=20", range(10, 30)},
        {"size=20&offset=10&offset=50", range(10, 30)}, // the first item of each name counts
        {"offset=+10&size=+5", range(10, 15)},
        {"offset=0&size=100", range(0, 100)},
        {"offset=100&size=0", {}},
        // Not a range: the whole file.
        {"offset=10", range(0, 100)},
        {"offset=10&size=abc", range(0, 100)},
        {"offset=&size=5", range(0, 100)},
        {"offset=10&size", range(0, 100)},
        {"offset=1.5&size=2", range(0, 100)},
        {"offset=+-1&size=2", range(0, 100)},
        {"offset= 1&size=2", range(0, 100)},
        {"", range(0, 100)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.query);
        auto document = std::make_shared<PBRDocument>();
        auto loaded = document->imageFile(ranged(file, c.query));
        ASSERT_TRUE(loaded);
        EXPECT_EQ(loaded->data(), c.expected);
        EXPECT_FALSE(document->permissionRequests());
        EXPECT_EQ(document->imageFile(ranged(file, c.query)), loaded); // read once, then cached
    }

    auto document = std::make_shared<PBRDocument>();
    auto part = document->imageFile(ranged(file, "offset=10&size=20"));
    auto whole = document->imageFile(URL::fileURL(file));
    EXPECT_NE(part, whole);
    EXPECT_EQ(whole->data()->size(), 100u);
    EXPECT_EQ(document->imageCache()->imageFiles()->size(), 2u);
    EXPECT_EQ(document->cachedImageFiles().size(), 2u);
}

// A range that does not lie inside the file is a failed read: a permission request and nothing cached.
TEST_F(DocumentImagesTest, ABadRangeIsAFailedRead) {
    const fs::path file = hundredBytes();
    for (const char* query : {"offset=-1&size=5", "offset=10&size=-5", "offset=95&size=10", "offset=101&size=0",
                              "offset=9223372036854775807&size=9223372036854775807",
                              "offset=99999999999999999999&size=1", "offset=0&size=18446744073709551615"}) {
        SCOPED_TRACE(query);
        auto document = std::make_shared<PBRDocument>();
        EXPECT_FALSE(document->imageFile(ranged(file, query)));
        ASSERT_TRUE(document->permissionRequests());
        ASSERT_EQ(document->permissionRequests()->size(), 1u);
        // The address as asked, with its range.
        EXPECT_EQ((*document->permissionRequests())[0].url.string(), ranged(file, query).absoluteString());
        EXPECT_TRUE((*document->permissionRequests())[0].error);
        EXPECT_TRUE(document->cachedImageFiles().empty());
        EXPECT_FALSE(document->imageFor(ranged(file, query))); // no placeholder for a ranged address
    }
}

// A path may name a device or a folder: it is a failed read, never read (from /dev/zero until memory runs out).
TEST_F(DocumentImagesTest, ADeviceOrFolderIsAFailedRead) {
    for (const fs::path& path : {fs::path("/dev/zero"), folder_}) {
        SCOPED_TRACE(path.string());
        auto document = std::make_shared<PBRDocument>();
        EXPECT_FALSE(document->imageFileForFilePath(path.string()));
        ASSERT_TRUE(document->permissionRequests());
        EXPECT_EQ((*document->permissionRequests())[0].url, path);
        EXPECT_FALSE(document->imageFile(ranged(path, "offset=0&size=8")));
    }
}

TEST_F(DocumentImagesTest, AMissingFileIsRequestedAgainAndNeverCached) {
    auto document = std::make_shared<PBRDocument>();
    const fs::path missing = folder_ / "missing.png";
    EXPECT_FALSE(document->imageFileForFilePath(missing.string()));
    ASSERT_TRUE(document->permissionRequests());
    EXPECT_EQ((*document->permissionRequests())[0].url, missing);
    EXPECT_NE(errorDescription((*document->permissionRequests())[0].error), "");
    EXPECT_TRUE(document->cachedImageFiles().empty());
    EXPECT_FALSE(document->cachedImageFileForFilePath(missing.string()));

    document->clearPermissionRequests();
    writeBytes(missing, pngBytes(3)); // read from disk again: now it is there
    EXPECT_FALSE(document->imageFileForFilePath((folder_ / "still-missing.png").string()));
    EXPECT_TRUE(document->permissionRequests());
    auto found = document->imageFileForFilePath(missing.string());
    ASSERT_TRUE(found);
    EXPECT_EQ(document->cachedImageFileForFilePath(missing.string()), found);
    EXPECT_EQ(document->imageForFilePath(missing.string())->width(), 3);
    EXPECT_EQ(document->cachedImageFile(found->cgImage()), found);

    document->clearPermissionRequests();
    EXPECT_FALSE(document->imageFile(URL("https://example.org/photos/a.png"))); // only local files are read
    EXPECT_TRUE(document->permissionRequests());

    writeBytes(folder_ / "noise.png", bytesOf("not an image"));
    auto noise = document->imageFileForFilePath((folder_ / "noise.png").string());
    ASSERT_TRUE(noise); // cached all the same; decoding fails later
    EXPECT_FALSE(noise->cgImage());
}

TEST_F(DocumentImagesTest, WithoutACacheNothingIsListedOrFound) {
    auto document = std::make_shared<PBRDocument>();
    writeBytes(folder_ / "a.png", pngBytes(1));
    EXPECT_TRUE(document->cachedImageFiles().empty());
    EXPECT_FALSE(document->cachedImageFileForFilePath((folder_ / "a.png").string()));
    EXPECT_FALSE(document->cachedImageFile(nullptr));
    EXPECT_EQ(document->imageCache(), nullptr);
}

TEST_F(DocumentImagesTest, CachedFilesAreListedByName) {
    fs::create_directories(folder_ / "x");
    for (const char* name : {"b.png", "A.png", "a.png", "x/a.png"})
        writeBytes(folder_ / name, pngBytes(1));
    auto document = std::make_shared<PBRDocument>();
    for (const char* name : {"b.png", "A.png", "x/a.png", "a.png"})
        ASSERT_TRUE(document->imageFileForFilePath((folder_ / name).string()));
    ASSERT_TRUE(document->imageFile(ranged(folder_ / "b.png", "offset=0&size=1")));
    std::vector<fs::path> listed;
    for (const auto& file : document->cachedImageFiles())
        listed.push_back(file->url());
    EXPECT_EQ(listed,
              (std::vector<fs::path>{folder_ / "A.png", folder_ / "x/a.png", folder_ / "a.png", folder_ / "b.png",
                                     URL::fileURL(folder_ / "b.png").absoluteString() + "?offset=0&size=1"}));
}

TEST_F(DocumentImagesTest, ThePlaceholderStandsInOnlyForAPlainAddress) {
    auto document = std::make_shared<PBRDocument>();
    const fs::path missing = folder_ / "missing.png";
    auto placeholder = document->imageFor(URL::fileURL(missing));
    ASSERT_TRUE(placeholder);
    auto expected = placeholderImage();
    ASSERT_TRUE(expected);
    EXPECT_EQ(placeholder->width(), expected->width());
    EXPECT_EQ(placeholder->height(), expected->height());
    EXPECT_FALSE(document->imageForFilePath(missing.string()));
    EXPECT_FALSE(document->imageData(missing.string()));

    writeBytes(folder_ / "four.png", pngBytes(4));
    EXPECT_EQ(document->imageFor(URL::fileURL(folder_ / "four.png"))->width(), 4);
}

TEST_F(DocumentImagesTest, PackageMembersAreDecodedWithoutACacheEntry) {
    auto document = std::make_shared<PBRDocument>();
    document->setFileType(PBRDocument::PBRPackageDocumentType);
    document->setFileURL(folder_ / "Doc.pbrp");
    const Bytes photo = pngBytes(5);
    document->setDocWrapper(package({{"Image.jpg", photo}}));
    auto image = document->imageForFilePath("./Image.jpg");
    ASSERT_TRUE(image);
    EXPECT_EQ(image->width(), 5);
    EXPECT_EQ(document->imageData("./Image.jpg"), photo);
    EXPECT_TRUE(document->cachedImageFiles().empty());
    EXPECT_FALSE(document->permissionRequests());

    // A cached file for the resolved path is asked first.
    fs::create_directories(folder_ / "Doc.pbrp");
    writeBytes(folder_ / "Doc.pbrp" / "b.png", pngBytes(7));
    document->docWrapper()->addRegularFile(pngBytes(6), "b.png");
    ASSERT_TRUE(document->imageFileForFilePath("b.png"));
    EXPECT_EQ(document->imageForFilePath("b.png")->width(), 7);
}
