/*
 * Checks that pictures and their depth maps come out upright and on one scale. One test sends a
 * six-pixel bitmap through orientations 0 to 9, and one feeds single samples to the disparity
 * conversion. The last joins both on a HEIF file built in memory: depths written into a bitmap's
 * alpha channel become the file's depth map, then photo and map are read from the same bytes and
 * compared corner by corner.
 */
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "CodecFixtures.h"
#include "Platform/Imaging/DepthData.h"
#include "Platform/Imaging/ExifOrientation.h"
#include "Platform/Imaging/ImageCodec.h"

using namespace platform::imaging;
using namespace codec_fixtures;

TEST(CodecOrientation, eachOrientationMovesEveryPixel) {
    // Stored 3 x 2:   1 2 3
    //                 4 5 6
    auto stored = Bitmap::allocate(3, 2, 1, ComponentType::Float32, ColorModel::linearGrey);
    // Each value names the place its pixel came from. Writing six floats in one run relies on rows
    // without padding.
    for (int i = 0; i < 6; ++i)
        reinterpret_cast<float*>(stored->mutableData())[i] = static_cast<float>(i + 1);
    struct Expected {
        int orientation, width;
        std::vector<float> upright;
    };
    // Orientation 6 gives rows 4 1, 5 2, 6 3: the stored picture turned a quarter clockwise. 0 and
    // 9 lie outside EXIF's 1 to 8 and leave the pixels as stored.
    const Expected table[] = {
        {1, 3, {1, 2, 3, 4, 5, 6}}, {2, 3, {3, 2, 1, 6, 5, 4}}, {3, 3, {6, 5, 4, 3, 2, 1}}, {4, 3, {4, 5, 6, 1, 2, 3}},
        {5, 2, {1, 4, 2, 5, 3, 6}}, {6, 2, {4, 1, 5, 2, 6, 3}}, {7, 2, {6, 3, 5, 2, 4, 1}}, {8, 2, {3, 6, 2, 5, 1, 4}},
        {0, 3, {1, 2, 3, 4, 5, 6}}, {9, 3, {1, 2, 3, 4, 5, 6}},
    };
    for (const Expected& e : table) {
        SCOPED_TRACE(e.orientation);
        BitmapPtr upright = applyExifOrientation(stored, e.orientation);
        ASSERT_EQ(upright->width(), e.width);
        ASSERT_EQ(upright->height(), 6 / e.width);
        std::vector<float> values(reinterpret_cast<const float*>(upright->data()),
                                  reinterpret_cast<const float*>(upright->data()) + 6);
        EXPECT_EQ(values, e.upright);
    }
}

TEST(CodecDepth, samplesBecomeDisparity) {
    using Kind = DepthRepresentation::Kind;
    struct Case {
        DepthRepresentation r;
        float sample, disparity;
    };
    const float inf = std::numeric_limits<float>::infinity();
    // After the kind come nearest and farthest z, then the disparity range. Disparities 2 to 4 map
    // 0.5 to 2 + 0.5 * 2 = 3; z from 1 to 5 maps 0.25 to z = 2, so 1 / z = 0.5.
    const Case table[] = {
        {{Kind::uniformDisparity, {}, {}, {}, {}}, 0.25f, 0.25f},
        {{Kind::uniformDisparity, {}, {}, 2.0, 4.0}, 0.5f, 3.0f},
        {{Kind::nonuniformDisparity, {}, {}, {}, {}}, 0.75f, 0.75f},
        {{Kind::uniformZ, 1.0, 5.0, {}, {}}, 0.25f, 0.5f},       // z = 2
        {{Kind::uniformZ, 0.0, 5.0, {}, {}}, 0.0f, inf},         // z = 0
        {{Kind::uniformZ, {}, {}, {}, {}}, 0.25f, 0.75f},        // no range: the order is kept, nearer is larger
        {{Kind::uniformInverseZ, 0.5, 2.0, {}, {}}, 0.0f, 0.5f}, // 1/zFar
        {{Kind::uniformInverseZ, 0.5, 2.0, {}, {}}, 1.0f, 2.0f}, // 1/zNear
        {{Kind::uniformInverseZ, {}, {}, {}, {}}, 0.4f, 0.4f},
    };
    for (const Case& c : table)
        EXPECT_FLOAT_EQ(disparityFromSample(c.sample, c.r), c.disparity);
}

// The depth map must lie as the photo does after decoding, whichever way the photo is stored. Each stored quadrant
// has its own colour and its own depth, so the colour at a corner of the decoded photo names the depth expected
// at the same corner of the map.
TEST(CodecDepth, heifDepthIsReadAsDisparityAndTurnedLikeThePhoto) {
    if (!heif_have_encoder_for_format(heif_compression_HEVC)) GTEST_SKIP() << "libheif has no HEVC encoder here";
    auto stored = quadrants(64, 32, 4);
    const std::uint8_t depthOf[4] = {40, 100, 160, 220}; // red, green, blue, white quadrants
    // Pixel (40, 20) takes entry 2 + 1 = 3, so its alpha is 220. The colours below use the same
    // order.
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 64; ++x)
            stored->mutableRow(y)[4 * x + 3] = depthOf[(y < 16 ? 0 : 2) + (x < 32 ? 0 : 1)];
    const RGB colours[4] = {kRed, kGreen, kBlue, kWhite};

    for (int orientation = 1; orientation <= 8; ++orientation) {
        SCOPED_TRACE(orientation);
        const Bytes bytes = alphaAsDepth(heic(*stored, orientation));
        ASSERT_FALSE(bytes.empty());
        EXPECT_TRUE(readImageProperties(bytes).hasDepthImage);
        BitmapPtr photo = decodeImage(bytes);
        auto depth = readDisparityImage(bytes);
        ASSERT_TRUE(depth);
        EXPECT_EQ(depth->channels(), 1);
        EXPECT_EQ(depth->componentType(), ComponentType::Float32);
        ASSERT_EQ(depth->width(), photo->width());
        ASSERT_EQ(depth->height(), photo->height());
        const int w = photo->width(), h = photo->height();
        for (auto [x, y] : {std::pair{3, 3}, {w - 4, 3}, {3, h - 4}, {w - 4, h - 4}}) {
            int quadrant = 0;
            while (quadrant < 4 && !near(*photo, x, y, colours[quadrant]))
                ++quadrant;
            // Stops here if no colour matched, since quadrant 4 would index past the end of
            // depthOf.
            ASSERT_LT(quadrant, 4) << "no quadrant colour at " << x << "," << y;
            // Depths lie 60 apart, so a tolerance of 8 absorbs coding loss without mistaking one
            // quadrant for another.
            EXPECT_NEAR(depth->valueAt(x, y, 0) * 255.0f, depthOf[quadrant], 8.0f) << x << "," << y;
        }
    }
}
