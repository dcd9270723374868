// The grey base the displacement map keeps across slider moves: when it is kept, what drops it, and maps through a
// run of slider moves and source changes bit for bit the maps of fresh filters.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "SurfkitCore/PBRFilter/BaseImageCache.h"
#include "SurfkitCore/PBRFilter/DisplacementFilter.h"
#include "SurfkitCore/PBRFilter/tests/FilterTestSupport.h"

namespace surfkit {
namespace {

namespace img = platform::imaging;
using img::ImagePtr;

using testing::bytesOf;
using testing::paintedMask;

TEST(BaseImageCache, KeptOnceTheSlidersMoveOverTheSameBaseAndDroppedWithIt) {
    const ImagePtr photo = img::Image::fromBitmap(testing::photo(24, 16));
    const ImagePtr otherPhoto = img::Image::fromBitmap(testing::photo(24, 16, 2));
    const ImagePtr mask = img::Image::fromBitmap(testing::greyBitmap(24, 16, [](int x, int) { return x / 24.0; }));
    const Crop crop({{"inputTopLeft", {0.1, 0.9}},
                     {"inputTopRight", {0.9, 0.9}},
                     {"inputBottomRight", {0.9, 0.1}},
                     {"inputBottomLeft", {0.1, 0.1}}});
    int made = 0;
    auto make = [&] {
        ++made;
        return photo->applyingFilter("CIPhotoEffectTonal");
    };
    BaseImageCache cache;
    BaseImageCache::Key key;
    key.source = photo;
    key.method = 1;
    const std::vector<float> sliders = {0.75f}, moved = {0.7f};

    // A first render, and renders again with the same sliders, make the base anew and keep nothing.
    for (int i = 0; i < 3; ++i) {
        const ImagePtr base = cache.base(key, sliders, make);
        ASSERT_TRUE(base);
        EXPECT_EQ(base->extent(), photo->extent());
    }
    EXPECT_EQ(made, 3);
    EXPECT_FALSE(cache.holdsBase());
    // A slider move keeps it; every later build reads that one, whatever the sliders.
    const ImagePtr kept = cache.base(key, moved, make);
    EXPECT_TRUE(cache.holdsBase());
    EXPECT_EQ(kept->extent(), photo->extent());
    EXPECT_EQ(cache.base(key, sliders, make), kept);
    EXPECT_EQ(cache.base(key, moved, make), kept);
    EXPECT_EQ(made, 4);

    struct Change {
        const char* what;
        std::function<void(BaseImageCache::Key&)> apply;
    };
    const std::vector<Change> changes = {
        {"source", [&](auto& k) { k.source = otherPhoto; }},
        {"mask", [&](auto& k) { k.mask = mask, k.hasMask = true; }},
        {"depth", [&](auto& k) { k.depth = mask, k.hasDepth = true; }},
        {"crop", [&](auto& k) { k.crop = crop; }},
        {"method", [](auto& k) { k.method = 2; }},
    };
    for (const Change& change : changes) {
        SCOPED_TRACE(change.what);
        BaseImageCache::Key changed = key;
        change.apply(changed);
        const int before = made;
        EXPECT_NE(cache.base(changed, moved, make), kept);
        EXPECT_FALSE(cache.holdsBase());
        EXPECT_EQ(made, before + 1);
        // Back to the first key: a new base, kept only after the next move.
        EXPECT_FALSE(cache.base(key, moved, make) == kept);
        EXPECT_FALSE(cache.holdsBase());
        ASSERT_TRUE(cache.base(key, sliders, make));
        EXPECT_TRUE(cache.holdsBase());
        EXPECT_EQ(made, before + 3);
    }
    cache.clear();
    EXPECT_FALSE(cache.holdsBase());

    // A source that is gone matches nothing, not even a new image at the same address.
    BaseImageCache::Key gone = key;
    gone.source = img::Image::fromBitmap(testing::photo(24, 16));
    EXPECT_FALSE(gone.matches(gone));
}

// One displacement filter through a run of slider moves and source changes, each map rendered after clearing the
// filter's images as a slider move does; each is the map a fresh filter of the same recipe makes, bit for bit, and
// the base is kept exactly after a slider move over an unchanged base.
TEST(BaseImageCache, DisplacementMapsThroughSliderMovesAreTheMapsOfFreshFilters) {
    const ImagePtr photos[] = {img::Image::fromBitmap(testing::photo(40, 28, 3)),
                               img::Image::fromBitmap(testing::photo(40, 28, 5))};
    const ImagePtr depth = img::Image::fromBitmap(
        testing::greyBitmap(40, 28, [](int x, int y) { return 0.15 + 0.7 * double(x * x + y) / (39.0 * 39 + 27); }));
    const ImageFilterMaskPtr mask = paintedMask(40, 28);
    const std::vector<ControlPoint> bent = {
        {"inputPoint0", {0, 0.1}}, {"inputPoint1", {0.5, 0.6}}, {"inputPoint2", {1, 0.9}}};
    struct Recipe {
        int photo;
        const char *gamma, *highlight, *height;
        bool curve, alternate, mask;
        std::int64_t method;
        bool kept;
    };
    const Recipe recipes[] = {
        {0, "0.75", "1", "0", false, false, false, 1, false}, // first render
        {0, "0.75", "1", "0", false, false, false, 1, false}, // the same recipe again
        {0, "0.7", "1", "0", false, false, false, 1, true},   // a slider move
        {0, "0.75", "0.6", "0.3", true, false, false, 1, true}, {0, "0.75", "0.6", "0.3", true, true, false, 1, true},
        {0, "0.75", "0.6", "0.3", true, true, true, 1, false}, // the mask in use
        {0, "0.6", "0.6", "0.3", true, true, true, 1, true},    {0, "0.6", "0.6", "0.3", true, true, true, 3, false},
        {0, "0.5", "0.6", "0.3", true, false, true, 3, true},   {1, "0.5", "0.6", "0.3", true, false, true, 3, false},
        {1, "0.5", "0.6", "0.3", true, false, false, 2, false}, {1, "0.75", "1", "0", false, false, false, 2, true},
    };
    auto apply = [&](const std::shared_ptr<DisplacementFilter>& filter, const Recipe& r) {
        filter->setControls({{"Height", "Loft", "", "", r.height},
                             {"Highlight", "Highlight", "", "", r.highlight},
                             {"Gamma", "Gamma", "", "", r.gamma}});
        filter->setCurvePoints(r.curve ? bent : std::vector<ControlPoint>{});
        filter->setUseAlternateFilter(r.alternate);
        filter->setCurrentFilterMethod(r.method);
        filter->setImageFilterMask(r.mask ? mask : nullptr);
        filter->setDepthImage(depth);
    };
    auto moving = DisplacementFilter::make(photos[0]);
    int photo = 0;
    for (std::size_t i = 0; i < std::size(recipes); ++i) {
        const Recipe& r = recipes[i];
        SCOPED_TRACE("recipe " + std::to_string(i));
        if (r.photo != photo) moving->setInputImage(photos[photo = r.photo]);
        apply(moving, r);
        moving->clearImage();
        const img::BitmapPtr through = moving->filteredImage(0);
        EXPECT_EQ(moving->holdsBase(), r.kept);
        auto fresh = DisplacementFilter::make(photos[r.photo]);
        apply(fresh, r);
        const img::BitmapPtr expected = fresh->filteredImage(0);
        ASSERT_TRUE(expected);
        ASSERT_TRUE(through);
        EXPECT_EQ(bytesOf(through), bytesOf(expected));
    }
    moving->reset();
    EXPECT_FALSE(moving->holdsBase());
}

} // namespace
} // namespace surfkit
