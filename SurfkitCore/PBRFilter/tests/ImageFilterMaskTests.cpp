// Masks and replacement images: naming, where the file is looked for, the crop mode, re-projection and saving.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>

#include "Platform/Foundation/FileWrapper.h"
#include "Platform/Imaging/ImageCodec.h"
#include "Platform/Imaging/ImageConversions.h"
#include "Platform/Imaging/tests/IndependentPNGReaders.h"
#include "SurfkitCore/PBRFilter/ImageFilterMask.h"
#include "SurfkitCore/PBRFilter/tests/FilterTestSupport.h"

namespace surfkit {
namespace {

namespace img = platform::imaging;
namespace fnd = platform::foundation;

// A document: flat or a package, saved or not.
class Document : public PBRImageProvider {
public:
    std::shared_ptr<fnd::FileWrapper> wrapper;
    std::optional<std::filesystem::path> location;

    std::string identifier() const override { return "DOC"; }
    std::optional<Watermark> watermark() const override { return std::nullopt; }
    std::shared_ptr<fnd::FileWrapper> documentWrapper() const override { return wrapper; }
    std::optional<std::filesystem::path> documentURL() const override { return location; }
    std::filesystem::path imageURL(const std::string& path) const override { return "/package/" + path; }
    std::optional<std::vector<std::uint8_t>> imageData(const std::string&) override { return std::nullopt; }
    img::BitmapPtr imageForFilePath(const std::string&) override { return nullptr; }
    img::BitmapPtr imageFor(const platform::scene::URL&) override { return nullptr; }
};

img::BitmapPtr ramp() {
    return testing::greyBitmap(16, 12, [](int x, int y) { return (x + y) / 26.0; });
}

void writeFile(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream file(path, std::ios::binary);
    file.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

Crop skewedCrop() {
    return Crop({{"inputTopLeft", {0.1, 0.9}},
                 {"inputTopRight", {0.8, 1.0}},
                 {"inputBottomRight", {0.9, 0.0}},
                 {"inputBottomLeft", {0.0, 0.2}}});
}

TEST(ImageFilterMask, APaintedMaskGetsAFreshNameAndIsInUse) {
    ImageFilterMask mask(ramp(), std::nullopt, img::ColorModel::grey);
    FilterImageFile record = mask.imageMask();
    EXPECT_TRUE(std::regex_match(record.filename,
                                 std::regex("[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\.png")))
        << record.filename;
    EXPECT_TRUE(record.use);
    EXPECT_FALSE(record.mode.has_value());
    EXPECT_FALSE(mask.useCrop());
    EXPECT_NE(ImageFilterMask(ramp(), std::nullopt, img::ColorModel::grey).imageMask().filename, record.filename);
}

TEST(ImageFilterMask, FileIsFoundThroughASavedPackageElseInTheMasksFolder) {
    auto document = std::make_shared<Document>();
    ImageFilterMask mask(FilterImageFile("m.png", true), document, std::nullopt, img::ColorModel::grey);
    EXPECT_EQ(mask.url(), ImageFilterMask::maskPath() / "m.png"); // flat document
    document->wrapper = fnd::FileWrapper::directoryWithFileWrappers();
    EXPECT_EQ(mask.url(), ImageFilterMask::maskPath() / "m.png"); // package, not saved yet
    document->location = "/docs/a.pbr";
    EXPECT_EQ(mask.url(), "/package/m.png");
    EXPECT_EQ(ImageFilterMask::maskPath().filename(), "Masks");
    EXPECT_EQ(ImageFilterMask::maskPath().parent_path(), ImageFilterMask::supportPath());
}

TEST(ImageFilterMask, LoadsFromThePackageFirstAndTakesItsAnswer) {
    std::filesystem::create_directories(ImageFilterMask::maskPath());
    writeFile(ImageFilterMask::maskPath() / "loaded.png", img::encodePNG(*ramp()));
    // From the Masks folder, redrawn as 8-bit grey.
    ImageFilterMask flat(FilterImageFile("loaded.png", true), img::ColorModel::grey);
    auto bitmap = flat.cgImage();
    ASSERT_NE(bitmap, nullptr);
    EXPECT_EQ(bitmap->channels(), 1);
    EXPECT_LT(testing::maxDifference(bitmap, ramp()), 1.0 / 255);
    EXPECT_EQ(flat.cgImage(), bitmap); // cached

    // A package member of that name wins, and bytes that do not decode give nothing, not the folder's file.
    auto document = std::make_shared<Document>();
    document->wrapper = fnd::FileWrapper::directoryWithFileWrappers();
    document->wrapper->addRegularFile({1, 2, 3}, "loaded.png");
    ImageFilterMask packaged(FilterImageFile("loaded.png", true), document, std::nullopt, img::ColorModel::grey);
    EXPECT_EQ(packaged.cgImage(), nullptr);

    EXPECT_EQ(ImageFilterMask(FilterImageFile("missing.png", true), img::ColorModel::grey).cgImage(), nullptr);
}

TEST(ImageFilterMask, OnlyPlainNamesInsideTheDocumentOrTheMasksFolderAreRead) {
    // A readable image outside the Masks folder, reachable by a relative and by an absolute name.
    const std::filesystem::path masks = ImageFilterMask::maskPath();
    std::filesystem::create_directories(masks);
    const std::filesystem::path outside = masks.parent_path() / "outside-mask.png";
    const auto png = img::encodePNG(*ramp());
    writeFile(outside, png);
    writeFile(masks / "plain.png", png);
    for (const std::string& name :
         {std::string("../outside-mask.png"), outside.string(), std::string("."), std::string("sub/../plain.png")}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(ImageFilterMask(FilterImageFile(name, true), img::ColorModel::grey).cgImage(), nullptr);
        // Neither through a package document.
        auto document = std::make_shared<Document>();
        document->wrapper = fnd::FileWrapper::directoryWithFileWrappers();
        document->location = masks.parent_path() / "doc.pbrp";
        EXPECT_EQ(ImageFilterMask(FilterImageFile(name, true), document, std::nullopt, img::ColorModel::grey).cgImage(),
                  nullptr);
    }
    EXPECT_NE(ImageFilterMask(FilterImageFile("plain.png", true), img::ColorModel::grey).cgImage(), nullptr);
    std::filesystem::remove(outside);
    std::filesystem::remove(masks / "plain.png");
}

TEST(ImageFilterMask, AFileNotInUseGivesNothing) {
    ImageFilterMask mask(ramp(), std::nullopt, img::ColorModel::grey);
    auto record = mask.imageMask();
    record.use = false;
    mask.setImageMask(record);
    EXPECT_EQ(mask.cgImage(), nullptr);
    EXPECT_EQ(mask.ciImage(), nullptr);
    EXPECT_EQ(mask.fileWrapper(), nullptr);
}

TEST(ImageFilterMask, CropModeCorrectsThePerspectiveOnlyForCropWithACrop) {
    auto bitmap = ramp();
    auto stored = img::Image::fromBitmap(bitmap);
    auto corrected = img::croppedBy(stored, enginePoints(skewedCrop()));
    struct Case {
        std::optional<std::string> mode;
        bool withCrop;
        bool expectCorrected;
    };
    for (const Case& c : std::vector<Case>{
             {"crop", true, true}, {"crop", false, false}, {"other", true, false}, {std::nullopt, true, false}}) {
        SCOPED_TRACE(c.mode.value_or("none") + (c.withCrop ? " with crop" : ""));
        ImageFilterMask mask(bitmap, c.withCrop ? std::optional<Crop>(skewedCrop()) : std::nullopt,
                             img::ColorModel::grey);
        auto record = mask.imageMask();
        record.mode = c.mode;
        mask.setImageMask(record);
        EXPECT_EQ(mask.useCrop(), c.mode.has_value());
        EXPECT_LT(testing::maxDifference(mask.ciImage(), c.expectCorrected ? corrected : stored), 1e-6);
    }

    // Switching the crop mode on forgets the built form.
    ImageFilterMask mask(bitmap, skewedCrop(), img::ColorModel::grey);
    EXPECT_EQ(mask.ciImage()->extent(), stored->extent());
    mask.setUseCrop(true);
    EXPECT_EQ(mask.imageMask().mode, "crop");
    EXPECT_EQ(mask.ciImage()->extent(), corrected->extent());
}

TEST(ImageFilterMask, FileWrapperIsJpegOnlyForALowerCaseJpgName) {
    for (auto [name, jpeg] : std::vector<std::pair<std::string, bool>>{
             {"folder/sub/mask.jpg", true}, {"mask.JPG", false}, {"mask.jpeg", false}, {"mask.png", false}}) {
        SCOPED_TRACE(name);
        ImageFilterMask mask(FilterImageFile(name, true), img::ColorModel::grey);
        mask.setCGImage(ramp());
        auto wrapper = mask.fileWrapper();
        ASSERT_NE(wrapper, nullptr);
        EXPECT_EQ(img::detectImageFormat(*wrapper->regularFileContents()),
                  jpeg ? img::ImageFormat::jpeg : img::ImageFormat::png);
        EXPECT_EQ(wrapper->filename(), name);
        EXPECT_EQ(wrapper->preferredFilename(), std::filesystem::path(name).filename().string());
    }
}

// An unchanged mask is saved as it was: loaded from the package it gives back the member's bytes (a JPEG is not
// encoded again with another loss), and one encoding serves every save until the bitmap changes.
TEST(ImageFilterMask, AnUnchangedMaskIsSavedAsItWas) {
    auto document = std::make_shared<Document>();
    document->wrapper = fnd::FileWrapper::directoryWithFileWrappers();
    const auto jpeg = img::encodeJPEG(*ramp(), 0.5);
    document->wrapper->addRegularFile(jpeg, "saved.jpg");
    ImageFilterMask loaded(FilterImageFile("saved.jpg", true), document, std::nullopt, img::ColorModel::grey);
    ASSERT_NE(loaded.cgImage(), nullptr);
    auto first = loaded.fileWrapper();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(*first->regularFileContents(), jpeg);
    EXPECT_NE(loaded.fileWrapper(), first); // a new wrapper each time, with the same bytes
    EXPECT_EQ(*loaded.fileWrapper()->regularFileContents(), jpeg);

    loaded.setCGImage(testing::greyBitmap(16, 12, [](int x, int) { return x / 16.0; }));
    EXPECT_NE(*loaded.fileWrapper()->regularFileContents(), jpeg);
    auto record = loaded.imageMask();
    record.filename = "renamed.png";
    loaded.setImageMask(record);
    EXPECT_EQ(img::detectImageFormat(*loaded.fileWrapper()->regularFileContents()), img::ImageFormat::png);
    EXPECT_TRUE(img::testing::independentReadersAcceptPNG(*loaded.fileWrapper()->regularFileContents()));
}

TEST(ImageFilterMask, RecropFromNoCropToTheDefaultRedrawsTheBitmap) {
    ImageFilterMask mask(ramp(), std::nullopt, img::ColorModel::grey);
    auto before = mask.cgImage();
    mask.recrop(skewedCrop(), std::nullopt, {16, 12}); // no new crop: nothing happens
    EXPECT_FALSE(mask.isEdited());
    EXPECT_EQ(mask.cgImage(), before);

    mask.recrop(std::nullopt, Crop(Crop::defaultCrop()), {16, 12});
    EXPECT_TRUE(mask.isEdited());
    EXPECT_NE(mask.cgImage(), before);
    EXPECT_LT(testing::maxDifference(img::Image::fromBitmap(mask.cgImage()), img::Image::fromBitmap(before)),
              1.0 / 255);

    // Through an old crop back into the photo and out through the default crop: the photo's size.
    ImageFilterMask cropped(ramp(), std::nullopt, img::ColorModel::grey);
    cropped.recrop(skewedCrop(), Crop(Crop::defaultCrop()), {40, 30});
    EXPECT_EQ(cropped.cgImage()->width(), 40);
    EXPECT_EQ(cropped.cgImage()->height(), 30);
}

TEST(ImageFilterMask, RecropOntoTheDefaultCropKeepsMarksInPlace) {
    // A dark mark on a neutral mask of the photo's size, carried back through the default crop and out again.
    const auto marked = testing::greyBitmap(40, 30, [](int x, int y) { return x == 10 && y == 10 ? 0.0 : 0.5; });
    ImageFilterMask mask(marked, std::nullopt, img::ColorModel::grey);
    mask.recrop(Crop(Crop::defaultCrop()), Crop(Crop::defaultCrop()), {40, 30});
    const auto moved = mask.cgImage();
    ASSERT_EQ(moved->width(), 40);
    ASSERT_EQ(moved->height(), 30);
    int darkest = 0;
    for (int i = 1; i < 40 * 30; ++i)
        if (moved->valueAt(i % 40, i / 40, 0) < moved->valueAt(darkest % 40, darkest / 40, 0)) darkest = i;
    EXPECT_EQ(darkest % 40, 10);
    EXPECT_EQ(darkest / 40, 10);
    EXPECT_LT(moved->valueAt(10, 10, 0), 0.1f);
    EXPECT_NEAR(moved->valueAt(20, 20, 0), 0.5f, 1.0f / 255);
}

TEST(ImageFilterMask, UseImageReplacesTheBitmapButNotABuiltForm) {
    ImageFilterMask mask(ramp(), std::nullopt, img::ColorModel::grey);
    auto built = mask.ciImage();
    auto before = mask.cgImage();
    mask.useImage(img::Image::fromBitmap(testing::greyBitmap(16, 12, [](int, int) { return 0.2; })));
    EXPECT_NE(mask.cgImage(), before);
    EXPECT_EQ(mask.ciImage(), built);
    mask.setCrop(std::nullopt);
    EXPECT_NE(mask.ciImage(), built);
}

TEST(ImageFilterMask, BlendPaintsAnImageIntoTheMask) {
    ImageFilterMask mask(testing::greyBitmap(16, 12, [](int, int) { return 0.5; }), std::nullopt,
                         img::ColorModel::grey);
    auto before = mask.cgImage();
    mask.blend(img::Image::fromBitmap(testing::greyBitmap(32, 24, [](int x, int) { return x < 16 ? 0.1 : 0.9; })));
    EXPECT_EQ(mask.cgImage(), before); // nothing built yet: nothing happens
    ASSERT_NE(mask.ciImage(), nullptr);
    mask.blend(img::Image::fromBitmap(testing::greyBitmap(32, 24, [](int x, int) { return x < 16 ? 0.1 : 0.9; })));
    auto blended = mask.cgImage();
    ASSERT_NE(blended, before);
    EXPECT_EQ(blended->width(), 16);
    // A neutral mask over the image leaves the image: dark on the left, light on the right.
    EXPECT_LT(blended->valueAt(2, 6, 0), 0.2f);
    EXPECT_GT(blended->valueAt(13, 6, 0), 0.8f);
}

} // namespace
} // namespace surfkit
