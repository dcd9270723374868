// The heights the normal maps share: what makes two requests the same, and maps through one cache for every recipe
// and source, bit for bit the maps made without it.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "SurfkitCore/PBRFilter/NormalFilter.h"
#include "SurfkitCore/PBRFilter/NormalHeightCache.h"
#include "SurfkitCore/PBRFilter/tests/FilterTestSupport.h"

namespace surfkit {
namespace {

namespace img = platform::imaging;
using img::ImagePtr;

using testing::bytesOf;
using testing::paintedMask;

TEST(NormalHeightCache, AskedAgainOnlyForTheSameSourceMaskAndSettings) {
    const ImagePtr photo = img::Image::fromBitmap(testing::photo(24, 16));
    const ImagePtr otherPhoto = img::Image::fromBitmap(testing::photo(24, 16, 2));
    const ImagePtr mask = img::Image::fromBitmap(testing::greyBitmap(24, 16, [](int x, int) { return x / 24.0; }));
    const img::Rect rect{-2, -2, 28, 20};
    int made = 0;
    auto make = [&] {
        ++made;
        return photo->applyingFilter("CIPhotoEffectTonal")->clampedToExtent();
    };
    NormalHeightCache cache;
    NormalHeightCache::Key key;
    key.source = photo;
    key.curve = {{0, 0}, {1, 1}};
    key.blur = 1.5f;
    const ImagePtr first = cache.heights(key, rect, make);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->extent(), rect);
    EXPECT_EQ(cache.heights(key, rect, make), first);
    EXPECT_EQ(made, 1);

    struct Change {
        const char* what;
        std::function<void(NormalHeightCache::Key&)> apply;
    };
    const std::vector<Change> changes = {
        {"source", [&](auto& k) { k.source = otherPhoto; }},
        {"mask", [&](auto& k) { k.mask = mask, k.hasMask = true; }},
        {"inverted", [](auto& k) { k.inverted = true; }},
        {"curve", [](auto& k) { k.curve = {{0, 0.1}, {1, 1}}; }},
        {"blur", [](auto& k) { k.blur = 1.25f; }},
    };
    for (const Change& change : changes) {
        SCOPED_TRACE(change.what);
        NormalHeightCache::Key changed = key;
        change.apply(changed);
        const int before = made;
        const ImagePtr other = cache.heights(changed, rect, make);
        EXPECT_NE(other, first);
        EXPECT_EQ(made, before + 1);
        // Two entries are kept: the changed request and the first one are both served again.
        EXPECT_EQ(cache.heights(changed, rect, make), other);
        EXPECT_EQ(cache.heights(key, rect, make), first);
        EXPECT_EQ(made, before + 1);
    }
    const int before = made;
    EXPECT_NE(cache.heights(key, img::Rect{-1, -1, 26, 18}, make), first);
    EXPECT_EQ(made, before + 1);

    // A source that is gone matches nothing, not even a new image at the same address.
    NormalHeightCache::Key gone = key;
    gone.source = img::Image::fromBitmap(testing::photo(24, 16));
    EXPECT_FALSE(gone.matches(gone));
}

// The normal and coat normal maps of one set share a cache through a run of recipe and source changes (the mask in
// use or not, blur, curve, method, alternate chain, displacement layer); each map stays the one its twin without a
// cache makes. A match of requests that differ would show as a wrong map.
TEST(NormalHeightCache, MapsThroughTheCacheAreTheMapsWithout) {
    const ImagePtr photos[] = {img::Image::fromBitmap(testing::photo(40, 28, 3)),
                               img::Image::fromBitmap(testing::photo(40, 28, 5))};
    const std::vector<ControlPoint> bent = {
        {"inputPoint0", {0, 0.1}}, {"inputPoint1", {0.5, 0.6}}, {"inputPoint2", {1, 0.9}}};
    auto cache = std::make_shared<NormalHeightCache>();
    struct Recipe {
        int photo;
        const char* blur;
        bool curve, alternate, mask;
        std::int64_t method;
        const char* displace;
    };
    const Recipe recipes[] = {
        {0, "0", false, false, false, 1, "0"},   {0, "0", false, false, false, 1, "0"},
        {0, "0.6", false, false, false, 1, "0"}, {0, "0.6", true, false, false, 4, "0"},
        {0, "0.6", true, true, false, 2, "0"},   {0, "0.6", true, true, true, 3, "0"},
        {0, "0.6", true, true, true, 3, "0.5"},  {1, "0.6", true, true, true, 3, "0.5"},
        {1, "0.6", true, true, false, 3, "0"},   {1, "0", false, false, false, 1, "0"},
    };
    const ImageFilterMaskPtr masks[] = {paintedMask(40, 28, 0.3), paintedMask(40, 28, 0.3)};
    for (std::size_t i = 0; i < std::size(recipes); ++i) {
        const Recipe& r = recipes[i];
        for (bool coat : {false, true}) {
            SCOPED_TRACE("recipe " + std::to_string(i) + (coat ? " coat" : ""));
            auto make = [&](const NormalHeightCachePtr& heights) {
                std::shared_ptr<NormalFilter> filter =
                    coat ? std::shared_ptr<NormalFilter>(CoatNormalFilter::make(photos[r.photo]))
                         : NormalFilter::make(photos[r.photo]);
                filter->setHeightCache(heights);
                filter->setControls({{"Level", "Level", "", "", "3"},
                                     {"Blur", "Blur", "", "", r.blur},
                                     {"Displace", "Displace", "", "", r.displace}});
                if (r.curve) filter->setCurvePoints(bent);
                filter->setUseAlternateFilter(r.alternate);
                filter->setCurrentFilterMethod(r.method);
                if (r.mask) filter->setImageFilterMask(masks[coat ? 1 : 0]);
                return filter->filteredImage(0);
            };
            const img::BitmapPtr expected = make(nullptr), through = make(cache);
            ASSERT_TRUE(expected);
            ASSERT_TRUE(through);
            EXPECT_EQ(bytesOf(through), bytesOf(expected));
        }
    }
}

} // namespace
} // namespace surfkit
