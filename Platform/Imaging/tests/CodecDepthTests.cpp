#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "Platform/Imaging/DepthData.h"
#include "Platform/Imaging/ExifOrientation.h"

using namespace platform::imaging;

TEST(CodecOrientation, eachOrientationMovesEveryPixel) {
    // Stored 3 x 2:   1 2 3
    //                 4 5 6
    auto stored = Bitmap::allocate(3, 2, 1, ComponentType::Float32, ColorModel::linearGrey);
    for (int i = 0; i < 6; ++i) reinterpret_cast<float*>(stored->mutableData())[i] = static_cast<float>(i + 1);
    struct Expected {
        int orientation, width;
        std::vector<float> upright;
    };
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
    const Case table[] = {
        {{Kind::uniformDisparity, {}, {}, {}, {}}, 0.25f, 0.25f},
        {{Kind::uniformDisparity, {}, {}, 2.0, 4.0}, 0.5f, 3.0f},
        {{Kind::nonuniformDisparity, {}, {}, {}, {}}, 0.75f, 0.75f},
        {{Kind::uniformZ, 1.0, 5.0, {}, {}}, 0.25f, 0.5f},  // z = 2
        {{Kind::uniformZ, 0.0, 5.0, {}, {}}, 0.0f, inf},    // z = 0
        {{Kind::uniformZ, {}, {}, {}, {}}, 0.25f, 0.75f},   // no range: the order is kept, nearer is larger
        {{Kind::uniformInverseZ, 0.5, 2.0, {}, {}}, 0.0f, 0.5f}, // 1/zFar
        {{Kind::uniformInverseZ, 0.5, 2.0, {}, {}}, 1.0f, 2.0f}, // 1/zNear
        {{Kind::uniformInverseZ, {}, {}, {}, {}}, 0.4f, 0.4f},
    };
    for (const Case& c : table) EXPECT_FLOAT_EQ(disparityFromSample(c.sample, c.r), c.disparity);
}
