// From a photo to a live material: a photo of light and dark vertical stripes, cropped, with every map switched
// on at its default recipe, written into the material of a one-box scene. Each map must have the working size
// and show the stripes the way its kind of map does.
#include <gtest/gtest.h>

#include <cstring>
#include <set>

#include "SurfkitCore/PBRConfiguration/MaterialBridge.h"
#include "SurfkitCore/PBRFilter/FilterSet.h"
#include "SurfkitCore/PBRFilter/ImageFilterClassRegistry.h"
#include "SurfkitCore/PBRFilter/tests/FakeDocument.h"

namespace surfkit {
namespace {

namespace img = platform::imaging;
namespace scn = platform::scene;

constexpr int photoSize = 128;
constexpr int stripe = 16;

// Stripes 16 pixels wide, light (0.8) where x / 16 is even, dark (0.2) where it is odd.
img::BitmapPtr stripedPhoto() {
    auto bitmap = img::Bitmap::allocate(photoSize, photoSize, 4, img::ComponentType::UInt8, img::ColorModel::sRGB);
    for (int y = 0; y < photoSize; ++y)
        for (int x = 0; x < photoSize; ++x) {
            std::uint8_t* px = bitmap->mutableData() + (std::size_t(y) * photoSize + x) * 4;
            const std::uint8_t level = (x / stripe) % 2 == 0 ? 204 : 51;
            px[0] = px[1] = px[2] = level;
            px[3] = 255;
        }
    return bitmap;
}

// The mean of a channel over the columns whose distance from the nearest stripe edge lies in [from, to), on the
// middle half of the rows; the working image starts on an edge, with a dark stripe.
double meanNearEdges(const img::Bitmap& map, int channel, int from, int to, bool lightStripes, bool darkStripes) {
    double sum = 0;
    int count = 0;
    for (int y = map.height() / 4; y < map.height() * 3 / 4; ++y)
        for (int x = stripe; x < map.width() - stripe; ++x) {
            const int offset = x % stripe;
            const int distance = std::min(offset, stripe - offset);
            const bool light = (x / stripe) % 2 == 1; // the crop starts on the second (dark) stripe
            if (distance < from || distance >= to || (light && !lightStripes) || (!light && !darkStripes)) continue;
            sum += map.valueAt(x, y, std::min(channel, map.channels() - 1));
            ++count;
        }
    return count ? sum / count : NAN;
}

TEST(FilterSetEndToEnd, EveryMapOfACroppedStripedPhotoReachesTheLiveMaterial) {
    auto document = testing::stoneDocument(stripedPhoto());
    MaterialConfig& stone = document->stored.materialConfig["Stone"];
    // The crop keeps the middle three quarters; its left edge falls on a stripe edge (x = 16).
    stone.setFilterImageCrop(
        std::vector<Vector2D>{{"0.125", "0.875"}, {"0.875", "0.875"}, {"0.875", "0.125"}, {"0.125", "0.125"}},
        std::nullopt);
    for (const auto& [name, className] : FilterSet::classDict()) {
        FilterSetting setting =
            ImageFilterClassRegistry::make(std::string("SurfkitCore.") + className)->defaultFilterSetting(name);
        setting.useFilter = true;
        stone.setFilterSetting(setting, name);
    }

    auto material = testing::namedMaterial("Stone");
    auto box = testing::boxNode({material}, "box");
    auto root = scn::Node::make("root");
    root->addChildNode(box);

    auto set = std::make_shared<FilterSet>(document, document, material);
    document->ownFilterSet = set;
    set->setCurrentMaterial(material, std::nullopt);
    ASSERT_TRUE(set->isCropped());
    ASSERT_TRUE(set->sourceImageSize());
    const int width = int(set->sourceImageSize()->width), height = int(set->sourceImageSize()->height);
    EXPECT_NEAR(width, 96, 1);
    EXPECT_NEAR(height, 96, 1);

    EXPECT_FALSE(set->configNode(box, std::nullopt, false));

    for (FilterName name : filterNames::allCases()) {
        if (name == FilterName::undefined) continue;
        SCOPED_TRACE(rawValue(name));
        auto property = liveMaterial::materialProperty(*material, rawValue(*filterNames::materialConfigKey(name)));
        ASSERT_TRUE(property);
        auto map = property->contents().bitmap();
        ASSERT_TRUE(map);
        EXPECT_EQ(map->width(), width);
        EXPECT_EQ(map->height(), height);
    }

    // The diffuse map keeps the stripes: light stripes stay lighter than dark ones.
    auto diffuse = material->diffuse()->contents().bitmap();
    EXPECT_GT(meanNearEdges(*diffuse, 0, 4, 9, true, false), meanNearEdges(*diffuse, 0, 4, 9, false, true) + 0.3);

    // The normal map tilts across the stripe edges (red, the x slope) and stays flat inside the stripes and along
    // them (green).
    auto normal = material->normal()->contents().bitmap();
    const double tiltAtEdges = std::fabs(meanNearEdges(*normal, 0, 0, 2, true, true) - 0.5);
    double edgeTilt = 0, innerTilt = 0;
    int edgeCount = 0, innerCount = 0;
    for (int y = height / 4; y < height * 3 / 4; ++y)
        for (int x = stripe; x < width - stripe; ++x) {
            const int offset = x % stripe, distance = std::min(offset, stripe - offset);
            const double tilt = std::fabs(normal->valueAt(x, y, 0) - 0.5);
            if (distance <= 1) {
                edgeTilt += tilt;
                ++edgeCount;
            } else if (distance >= 6) {
                innerTilt += tilt;
                ++innerCount;
            }
        }
    edgeTilt /= edgeCount;
    innerTilt /= innerCount;
    EXPECT_GT(edgeTilt, 0.03) << "mean red at the edges " << tiltAtEdges;
    EXPECT_GT(edgeTilt, 3 * innerTilt);
    EXPECT_NEAR(meanNearEdges(*normal, 1, 0, 8, true, true), 0.5, 0.05);

    // Every grey map tells the stripes apart, the way its kind of map reads a photo: lighter surfaces are smoother
    // (the roughness maps invert the grey on their standard chain), more metallic, less occluded and higher.
    for (FilterName name : {FilterName::roughness, FilterName::metallic, FilterName::occlusion,
                            FilterName::displacement, FilterName::coat, FilterName::coatRoughness}) {
        SCOPED_TRACE(rawValue(name));
        auto map = liveMaterial::materialProperty(*material, rawValue(*filterNames::materialConfigKey(name)))
                       ->contents()
                       .bitmap();
        const double light = meanNearEdges(*map, 0, 5, 9, true, false),
                     dark = meanNearEdges(*map, 0, 5, 9, false, true);
        EXPECT_GT(std::fabs(light - dark), 0.02) << "light " << light << " dark " << dark;
        const bool lowerWhenLighter = name == FilterName::roughness || name == FilterName::coatRoughness;
        EXPECT_GT(lowerWhenLighter ? dark - light : light - dark, 0.1) << "light " << light << " dark " << dark;
    }

    // The displacement map reached the normal map as its height, and the box is tessellated for it.
    EXPECT_TRUE(box->geometry()->tessellator());
}

// A smooth horizontal ramp from 0.1 to 0.9, 1200 pixels wide, at 8 or 16 bits per channel.
img::BitmapPtr rampPhoto(img::ComponentType type) {
    constexpr int width = 1200, height = 64;
    const bool deep = type == img::ComponentType::UInt16;
    auto ramp = img::Bitmap::allocate(width, height, 3, type, img::ColorModel::sRGB);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const double value = 0.1 + 0.8 * x / (width - 1);
            for (int c = 0; c < 3; ++c) {
                if (deep) {
                    const auto level = std::uint16_t(std::lround(value * 65535));
                    std::memcpy(ramp->mutableRow(y) + 2 * (3 * x + c), &level, 2);
                } else {
                    ramp->mutableRow(y)[3 * x + c] = std::uint8_t(std::lround(value * 255));
                }
            }
        }
    return ramp;
}

// A cropped photo of a smooth ramp through the displacement map: the live material's height map must hold more
// levels than 8 bits can, or tessellated displacement shows terraces. From an 8-bit photo the map's blur makes the
// levels between the photo's; from a 16-bit one, without blur, they come from the photo and must survive the
// working image. The normal map made from it is 16-bit too.
TEST(FilterSetEndToEnd, ASmoothRampReachesTheLiveDisplacementMapWithMoreThan256Levels) {
    struct Case {
        img::ComponentType photo;
        bool blur;
    };
    for (const Case& c : {Case{img::ComponentType::UInt8, true}, Case{img::ComponentType::UInt16, false}}) {
        SCOPED_TRACE(c.blur ? "8-bit photo, blurred" : "16-bit photo, not blurred");
        auto document = testing::stoneDocument(rampPhoto(c.photo));
        MaterialConfig& stone = document->stored.materialConfig["Stone"];
        stone.setFilterImageCrop(
            std::vector<Vector2D>{{"0.05", "0.9"}, {"0.95", "0.9"}, {"0.95", "0.1"}, {"0.05", "0.1"}}, std::nullopt);
        for (FilterName name : {FilterName::displacement, FilterName::normal}) {
            const std::string className = FilterSet::classDict().at(name);
            FilterSetting setting =
                ImageFilterClassRegistry::make("SurfkitCore." + className)->defaultFilterSetting(name);
            setting.useFilter = true;
            if (name == FilterName::displacement && !c.blur) setting.filterValues.contrastValue = "0"; // the blur
            stone.setFilterSetting(setting, name);
        }
        auto material = testing::namedMaterial("Stone");
        auto box = testing::boxNode({material}, "box");
        auto set = std::make_shared<FilterSet>(document, document, material);
        document->ownFilterSet = set;
        set->setCurrentMaterial(material, std::nullopt);
        ASSERT_TRUE(set->isCropped());
        EXPECT_FALSE(set->configNode(box, std::nullopt, false));

        auto displacement = material->displacement()->contents().bitmap();
        ASSERT_TRUE(displacement);
        EXPECT_EQ(displacement->componentType(), img::ComponentType::UInt16);
        std::set<float> levels;
        for (int x = 0; x < displacement->width(); ++x)
            levels.insert(displacement->valueAt(x, displacement->height() / 2, 0));
        EXPECT_GT(levels.size(), 256u);

        auto normal = material->normal()->contents().bitmap();
        ASSERT_TRUE(normal);
        EXPECT_EQ(normal->componentType(), img::ComponentType::UInt16);
    }
}

} // namespace
} // namespace surfkit
