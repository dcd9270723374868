/*
 * Checks the defaults of a fresh Watermark and its comparison by value, where two absent texts
 * count as equal and a differing option does not.
 */
#include "SurfkitCore/PBRConfiguration/Watermark.h"

#include <gtest/gtest.h>

using surfkit::Watermark;

namespace {

TEST(Watermark, NewOptionsShowNothingAndKeepTheDefaultText) {
    Watermark options;
    EXPECT_FALSE(options.showWatermark);
    EXPECT_FALSE(options.useMaterialName);
    EXPECT_EQ(options.watermarkString, "created by Lumatex");

    Watermark custom{true, true, std::nullopt};
    EXPECT_NE(custom, options);
    EXPECT_EQ(custom, (Watermark{true, true, std::nullopt}));
}

} // namespace
