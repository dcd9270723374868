/*
 * Checks the helpers that resize, tile, crop, convert and encode bitmaps and images. The tests
 * build their input from a formula or a few literal values, call a helper and compare sizes, pixel
 * formats or exact bytes. Images use a y-up frame and may lie away from the origin, while bitmaps
 * have whole-pixel sizes, so much of what is tested is how fractions are cut between the two. Only
 * the encoding test touches the disk, in a folder of its own.
 */
#include "ImagingTestSupport.h"

#include "Platform/Foundation/UserDefaults.h"
#include "Platform/Imaging/Filter.h"
#include "Platform/Imaging/ImageCodec.h"
#include "Platform/Imaging/ImageConversions.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

using namespace platform::imaging;
using namespace platform::imaging::testing;

namespace {

// The longer side is brought down to the limit and the other follows in proportion, unrounded:
// 1000 by 3 at limit 100 gives 100 by 0.3. A size already within the limit and a negative limit
// both leave the size alone, while a limit of exactly 0 yields no size.
TEST(ImageConversions, FittedSizes) {
    struct {
        Size in;
        int limit;
        std::optional<Size> out;
    } cases[] = {
        {{4000, 3000}, 1024, Size{1024, 768}},  {{3000, 4000}, 1024, Size{768, 1024}},
        {{2048, 2048}, 1024, Size{1024, 1024}}, {{1000, 3}, 100, Size{100, 0.3}},
        {{500, 400}, 1024, Size{500, 400}},     {{500, 400}, -5, Size{500, 400}},
        {{500, 400}, 0, std::nullopt},
    };
    for (const auto& c : cases) {
        auto out = fittedSize(c.in, c.limit);
        // Stops the test on a mismatch, so c.out is known to hold a value once out does.
        ASSERT_EQ(out.has_value(), c.out.has_value());
        if (out) {
            EXPECT_DOUBLE_EQ(out->width, c.out->width);
            EXPECT_DOUBLE_EQ(out->height, c.out->height);
        }
    }
}

TEST(ImageConversions, DownScalingBitmaps) {
    auto photo = generated(40, 30, 3, [](int x, int y, int c) { return noise(x, y, c); });
    // These compare pointers, so the source itself must come back, not an equal copy, when the
    // limit is 0 or the bitmap already fits.
    EXPECT_EQ(downScaleTo(photo, 0), photo);
    EXPECT_EQ(downScaleTo(photo, 40), photo);
    BitmapPtr small = downScaleTo(photo, 10);
    ASSERT_TRUE(small);
    EXPECT_EQ(small->width(), 10);
    EXPECT_EQ(small->height(), 7); // 7.5 truncated
    EXPECT_EQ(small->componentType(), ComponentType::Float32);
    // A target without a whole pixel of height cannot be drawn: the source comes back.
    auto thin = generated(1000, 3, 1, [](int, int, int) { return 0.5f; });
    EXPECT_EQ(downScaleTo(thin, 100), thin);
    // Images: the same image without a change, else the fitted size at the origin.
    ImagePtr image = imageOf(photo);
    EXPECT_EQ(downScaleTo(image, 0), image);
    EXPECT_EQ(downScaleTo(image, 20)->extent(), (Rect{0, 0, 20, 15}));
    // An image away from the origin keeps its whole size.
    ImagePtr shifted = image->transformed(AffineTransform::translation(10, 6));
    // Scaling 40 by 30 to 20 by 15 halves the position too, so the origin moves from (10, 6) to
    // (5, 3).
    EXPECT_EQ(resized(shifted, Size{20, 15})->extent(), (Rect{5, 3, 20, 15}));
}

TEST(ImageConversions, TilePreviewsKeepTheImagesOwnFrame) {
    // The previews of an image away from the origin are those of the same image at the origin, moved with it.
    ImagePtr atOrigin = imageOf(generated(8, 6, 1, [](int x, int y, int) { return noise(x, y); }));
    ImagePtr shifted = atOrigin->transformed(AffineTransform::translation(5, 7));
    struct Case {
        const char* what;
        ImagePtr (*preview)(const ImagePtr&);
    } cases[] = {
        {"one tile", [](const ImagePtr& i) { return tileImage(i, 1); }},
        {"three tiles", [](const ImagePtr& i) { return tileImage(i, 3); }},
        {"seam", [](const ImagePtr& i) { return affineTransformImage(i); }},
    };
    for (const auto& c : cases) {
        ImagePtr expected = c.preview(atOrigin), got = c.preview(shifted);
        ASSERT_TRUE(expected && got) << c.what;
        EXPECT_EQ(expected->extent(), (Rect{0, 0, 8, 6})) << c.what;
        EXPECT_EQ(got->extent(), (Rect{5, 7, 8, 6})) << c.what;
        EXPECT_EQ(bytesOf(renderRGBA(got).bitmap), bytesOf(renderRGBA(expected).bitmap)) << c.what;
    }
    // One tile is the image itself; the seam preview moves the middle column to the left edge.
    EXPECT_EQ(bytesOf(renderRGBA(tileImage(shifted, 1)).bitmap), bytesOf(renderRGBA(shifted).bitmap));
    Pixels seam = renderRGBA(affineTransformImage(shifted));
    // Pixel (0, 0) is counted from the corner of the rendered area, not from the image's origin at
    // (5, 7). The preview shifts by half the size in both directions: 8 / 2 = 4 and 6 / 2 = 3.
    EXPECT_FLOAT_EQ(seam.at(0, 0), noise(4, 3));
}

TEST(ImageConversions, ResizingToRGBA8) {
    auto grey = generated(8, 4, 1, [](int, int, int) { return 0.5f; });
    // The size is truncated to 4 by 2 and the single grey channel is spread into opaque RGBA; 0.5
    // * 255 = 127.5 is stored as 128.
    BitmapPtr out = resizedRGBA8(grey, Size{4.9, 2.2});
    ASSERT_TRUE(out);
    EXPECT_EQ(out->width(), 4);
    EXPECT_EQ(out->height(), 2);
    EXPECT_EQ(out->channels(), 4);
    EXPECT_EQ(out->componentType(), ComponentType::UInt8);
    EXPECT_EQ(bytesOf(out)[0], 128);
    EXPECT_EQ(bytesOf(out)[3], 255);
    EXPECT_EQ(resizedRGBA8(grey, Size{0.5, 3}), nullptr);
}

TEST(ImageConversions, GreyCanvasChannelDataAndAlpha) {
    BitmapPtr canvas = grayscaleCanvas(Size{10.7, 2.2}, 0.5);
    ASSERT_TRUE(canvas);
    EXPECT_EQ(canvas->width(), 10);
    EXPECT_EQ(canvas->height(), 2);
    EXPECT_EQ(canvas->data()[0], 128);

    auto data = channelData(canvas);
    // Rows are padded with zeros to 16 bytes: 10 pixels take 16, so two rows take 32.
    ASSERT_EQ(data.size(), 32u);
    for (int row = 0; row < 2; ++row)
        for (int x = 0; x < 16; ++x)
            EXPECT_EQ(data[std::size_t(row * 16 + x)], x < 10 ? 128 : 0);

    auto rgba = Bitmap::make(2, 1, 4, ComponentType::UInt8, ColorModel::sRGB, {255, 255, 255, 255, 255, 0, 0, 64});
    auto grey = channelData(rgba);
    ASSERT_EQ(grey.size(), 16u);
    EXPECT_EQ(grey[0], 255);
    EXPECT_EQ(grey[1], 14); // red's luma, a quarter opaque over black: 0.2126 * 0.251 * 255

    BitmapPtr alpha = alphaOnly(rgba);
    ASSERT_TRUE(alpha);
    EXPECT_EQ(bytesOf(alpha), (std::vector<std::uint8_t>{255, 64}));
    EXPECT_EQ(alphaOnly(canvas), nullptr);
    EXPECT_FALSE(canvas->hasAlpha());
}

TEST(ImageConversions, CropAndProjectTrimTheirEdges) {
    ImagePtr photo = imageOf(generated(50, 40, 3, [](int x, int y, int c) { return noise(x, y, c); }));
    // Corners are fractions of the image in the order top left, top right, bottom right, bottom
    // left, with y up: (0.1, 0.9) of 50 by 40 is the point (5, 36) passed to the filter below.
    std::vector<Point> crop = {{0.1, 0.9}, {0.9, 0.95}, {0.85, 0.1}, {0.15, 0.05}};
    EXPECT_EQ(croppedBy(photo, {}), nullptr);
    EXPECT_EQ(croppedBy(photo, {{0, 0}, {1, 1}, {1, 0}}), nullptr);
    ImagePtr corrected = croppedBy(photo, crop);
    ASSERT_TRUE(corrected);
    ImagePtr plain = photo->applyingFilter("CIPerspectiveCorrection", {{"inputTopLeft", Vector(5, 36)},
                                                                       {"inputTopRight", Vector(45, 38)},
                                                                       {"inputBottomRight", Vector(42.5, 4)},
                                                                       {"inputBottomLeft", Vector(7.5, 2)}});
    Rect p = plain->extent(), c = corrected->extent();
    // The crop loses one pixel of width and height but keeps its origin, whereas the projection
    // below is trimmed by one pixel on each side, hence + 1 and - 2.
    EXPECT_EQ(c, (Rect{p.x, p.y, p.width - 1, p.height - 1}));

    ImagePtr projected = project(corrected, Rect{0, 0, 50, 40}, crop);
    ASSERT_TRUE(projected);
    Rect t = corrected
                 ->applyingFilter("CIPerspectiveTransform", {{"inputTopLeft", Vector(5, 36)},
                                                             {"inputTopRight", Vector(45, 38)},
                                                             {"inputBottomRight", Vector(42.5, 4)},
                                                             {"inputBottomLeft", Vector(7.5, 2)}})
                 ->extent();
    EXPECT_EQ(projected->extent(), (Rect{t.x + 1, t.y + 1, t.width - 2, t.height - 2}));
}

// Quality is a percentage divided by 100; 0 and below select 0.84 instead, and values over 100 are
// not capped.
TEST(ImageConversions, JpegQualityFactor) {
    struct {
        double quality, factor;
    } cases[] = {{0, 0.84}, {-5, 0.84}, {90, 0.9}, {150, 1.5}};
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(jpegCompressionFactor(c.quality), c.factor) << c.quality;
}

TEST(ImageConversions, EncodingAndWriting) {
    namespace fs = std::filesystem;
    // The process id keeps test runs that overlap from sharing a folder.
    fs::path folder = fs::temp_directory_path() / ("lumatex-conversions-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    auto photo = Bitmap::make(2, 1, 3, ComponentType::UInt8, ColorModel::sRGB, {255, 0, 0, 0, 0, 255});
    platform::foundation::UserDefaults defaults(folder / "defaults.json");
    defaults.setDouble(jpgQualityDefaultsKey, 95);
    auto jpeg = jpegData(photo, defaults);
    ASSERT_TRUE(jpeg);
    // JPEG is lossy, so only the format is checked; PNG must decode to the very same bytes.
    EXPECT_EQ(detectImageFormat(*jpeg), ImageFormat::jpeg);
    auto png = pngData(photo);
    ASSERT_TRUE(png);
    EXPECT_EQ(bytesOf(decodeImage(*png)), bytesOf(photo));
    EXPECT_TRUE(tiffData(photo));
    EXPECT_FALSE(pngData(nullptr));
    EXPECT_FALSE(pngData(Bitmap::make(0, 0, 1, ComponentType::UInt8, ColorModel::grey, {})));

    EXPECT_TRUE(pngWrite(photo, folder / "a.png"));
    EXPECT_TRUE(fs::exists(folder / "a.png"));
    // Writing does not create the missing parent folder and reports failure.
    EXPECT_FALSE(pngWrite(photo, folder / "missing" / "a.png"));
    EXPECT_FALSE(jpegWrite(nullptr, folder / "b.jpg"));
    EXPECT_FALSE(fs::exists(folder / "b.jpg"));
    fs::remove_all(folder);
}

// The requested colour model picks the channel count and component type: the same image comes out
// as 8-bit for sRGB and grey but 16-bit for linearGrey.
TEST(ImageConversions, MakeBitmapFollowsTheColourModel) {
    ImagePtr image = imageOf(generated(3, 2, 3, [](int x, int y, int c) { return noise(x, y, c); }));
    struct {
        ColorModel model;
        int channels;
        ComponentType type;
    } cases[] = {
        {ColorModel::sRGB, 4, ComponentType::UInt8},
        {ColorModel::grey, 2, ComponentType::UInt8},
        {ColorModel::linearGrey, 2, ComponentType::UInt16},
    };
    for (const auto& c : cases) {
        BitmapPtr b = makeBitmap(image, c.model);
        ASSERT_TRUE(b);
        EXPECT_EQ(b->channels(), c.channels);
        EXPECT_EQ(b->componentType(), c.type);
        EXPECT_EQ(b->colorModel(), c.model);
        EXPECT_EQ(b->width(), 3);
    }
    // A clamped image is infinite, so there is no size to allocate.
    EXPECT_EQ(makeBitmap(image->clampedToExtent()), nullptr);
}

} // namespace
