// The map chains on small synthetic photos: equalities the chains promise, the switches that must change nothing,
// the working image, and the caches of the render entry points.
#include <gtest/gtest.h>

#include "Platform/Imaging/ImageConversions.h"
#include "SurfkitCore/PBRConfiguration/Curve.h"
#include "SurfkitCore/PBRFilter/AlbedoFilter.h"
#include "SurfkitCore/PBRFilter/DisplacementFilter.h"
#include "SurfkitCore/PBRFilter/GreyMapFilter.h"
#include "SurfkitCore/PBRFilter/ImageFilterClassRegistry.h"
#include "SurfkitCore/PBRFilter/NormalFilter.h"
#include "SurfkitCore/PBRFilter/tests/FilterTestSupport.h"

namespace surfkit {
namespace {

namespace img = platform::imaging;
using testing::maxDifference;

constexpr double same = 1e-6;

struct Photo {
    img::BitmapPtr bitmap = testing::photo(48, 32);
    img::ImagePtr image = img::Image::fromBitmap(bitmap);
};

ImageFilterMaskPtr paintedMask(int width, int height, bool use) {
    auto mask = std::make_shared<ImageFilterMask>(
        testing::greyBitmap(width, height, [&](int x, int) { return double(x) / width; }), std::nullopt,
        img::ColorModel::grey);
    auto record = mask->imageMask();
    record.use = use;
    mask->setImageMask(record);
    return mask;
}

TEST(MapChains, RoughnessStandardEqualsMetallicAlternate) {
    Photo photo;
    auto roughness = RoughnessFilter::make(photo.image);
    auto metallic = MetallicFilter::make(photo.image);
    for (const auto& filter : std::vector<ImageFilterPtr>{roughness, metallic}) {
        filter->setControls({{"Gamma", "Gamma", "", "", "0.6"}, {"Blur", "Blur", "", "", "0.4"}});
        filter->setCurvePoints(Curve::sCurve());
        filter->setContrast(1.7f);
        filter->setImageFilterMask(paintedMask(48, 32, true));
    }
    metallic->setUseAlternateFilter(true);
    ASSERT_NE(roughness->filterImage(), nullptr);
    EXPECT_LT(maxDifference(roughness->filterImage(), metallic->filterImage()), same);
    // And the two forms really differ.
    metallic->setUseAlternateFilter(false);
    EXPECT_GT(maxDifference(roughness->filterImage(), metallic->filterImage()), 0.05);
}

TEST(MapChains, AlbedoWithNeutralSlidersIsTheIdentity) {
    Photo photo;
    auto albedo = AlbedoFilter::make(photo.image);
    albedo->setControls(albedo->defaultControllers());
    EXPECT_LT(maxDifference(albedo->filterImage(), photo.image), 1e-5);
    albedo->addController({"Hue", "Hue", "", "", "0.5"});
    EXPECT_GT(maxDifference(albedo->filterImage(), photo.image), 0.05);
    // The alternate chain evens the lighting out: it is not the photo.
    albedo->setControls(albedo->defaultControllers());
    albedo->setUseAlternateFilter(true);
    EXPECT_GT(maxDifference(albedo->filterImage(), photo.image), 0.01);
}

TEST(MapChains, GreyMapsWithAMaskThatIsNotInUseIgnoreIt) {
    Photo photo;
    for (const ImageFilterPtr& filter :
         std::vector<ImageFilterPtr>{RoughnessFilter::make(photo.image), AmbientOcclusionFilter::make(photo.image),
                                     NormalFilter::make(photo.image), DisplacementFilter::make(photo.image)}) {
        SCOPED_TRACE(filter->className());
        auto plain = ImageFilterClassRegistry::make(filter->className(), photo.image);
        filter->setImageFilterMask(paintedMask(48, 32, false));
        EXPECT_LT(maxDifference(filter->filterImage(), plain->filterImage()), same);
        filter->setImageFilterMask(paintedMask(48, 32, true));
        filter->clearImage();
        // Normal maps of so small a photo have a gentle slope scale, so their changes are small but real.
        EXPECT_GT(maxDifference(filter->filterImage(), plain->filterImage()), 1e-3);
    }
}

TEST(MapChains, TheDiffuseMapTakesNoPaintedMask) {
    Photo photo;
    auto albedo = AlbedoFilter::make(photo.image);
    auto plain = AlbedoFilter::make(photo.image);
    albedo->setImageFilterMask(paintedMask(48, 32, true));
    EXPECT_LT(maxDifference(albedo->filterImage(), plain->filterImage()), same);
}

TEST(MapChains, NormalWithDisplaceZeroIgnoresAHeldDisplacementMap) {
    Photo photo;
    auto held = img::Image::fromBitmap(testing::greyBitmap(48, 32, [](int x, int y) { return (x * y % 7) / 7.0; }));
    auto plain = NormalFilter::make(photo.image);
    plain->setControls(plain->defaultControllers());
    auto normal = NormalFilter::make(photo.image);
    normal->setControls(normal->defaultControllers());
    normal->setDisplacementImage(held);
    ASSERT_TRUE(normal->useDisplacement());
    EXPECT_LT(maxDifference(normal->filterImage(), plain->filterImage()), same);

    // A negative value uses the layer with its magnitude.
    normal->addController({"Displace", "Displace", "", "", "-0.5"});
    auto positive = NormalFilter::make(photo.image);
    positive->setControls(positive->defaultControllers());
    positive->addController({"Displace", "Displace", "", "", "0.5"});
    positive->setDisplacementImage(held);
    EXPECT_GT(maxDifference(normal->filterImage(), plain->filterImage()), 1e-3);
    EXPECT_LT(maxDifference(normal->filterImage(), positive->filterImage()), same);

    // Without a held map the filter's own inverted grey image is the layer.
    auto own = NormalFilter::make(photo.image);
    own->setControls(own->defaultControllers());
    own->addController({"Displace", "Displace", "", "", "0.3"});
    EXPECT_FALSE(own->useDisplacement());
    EXPECT_LT(maxDifference(own->displacementImage(), own->invertedTonalBaseImage(5)), same);
    EXPECT_GT(maxDifference(own->filterImage(), plain->filterImage()), 1e-3);

    // The map is a tangent-space normal map over the photo's extent.
    auto bitmap = plain->filteredImage(0);
    ASSERT_NE(bitmap, nullptr);
    EXPECT_EQ(bitmap->width(), 48);
    EXPECT_EQ(bitmap->channels(), 4);
}

TEST(MapChains, DisplacementMapSetterResetsOnlyOnChangeOfTheMapMade) {
    Photo photo;
    auto map = img::Image::fromBitmap(testing::photo(48, 32, 3));
    // Without the layer in the chain (no slider, or "Displace" at 0) the map arriving changes nothing rendered.
    for (const bool withSliders : {false, true}) {
        auto unlayered = NormalFilter::make(photo.image);
        if (withSliders) unlayered->setControls(unlayered->defaultControllers());
        const auto rendered = unlayered->filteredImage(0);
        ASSERT_NE(rendered, nullptr);
        EXPECT_FALSE(unlayered->setDisplacementImage(map));
        EXPECT_EQ(unlayered->filteredImage(0), rendered) << withSliders;
        EXPECT_TRUE(unlayered->useDisplacement());
        EXPECT_EQ(unlayered->displacementImage(), map);
    }

    auto normal = NormalFilter::make(photo.image);
    normal->setControls(normal->defaultControllers());
    normal->addController({"Displace", "Displace", "", "", "0.5"});
    ASSERT_NE(normal->filteredImage(0), nullptr);
    EXPECT_TRUE(normal->setDisplacementImage(map));
    EXPECT_EQ(normal->filteredImageSize().width, 0); // reset
    ASSERT_NE(normal->filteredImage(0), nullptr);
    EXPECT_FALSE(normal->setDisplacementImage(map));
    EXPECT_EQ(normal->filteredImageSize().width, 48); // the same image: no reset
    EXPECT_EQ(normal->displacementImage(), map);
    EXPECT_TRUE(normal->setDisplacementImage(nullptr));
    EXPECT_EQ(normal->filteredImageSize().width, 0);
    EXPECT_FALSE(normal->useDisplacement());

    // The reference is weak: a released map leaves the filter with its own height image.
    normal->setDisplacementImage(map);
    map.reset();
    EXPECT_NE(normal->displacementImage(), nullptr);

    auto coat = CoatNormalFilter::make(photo.image);
    auto other = img::Image::fromBitmap(testing::photo(48, 32, 5));
    coat->setDisplacementImage(other);
    EXPECT_EQ(coat->displacementImage(), nullptr);
    EXPECT_FALSE(coat->useDisplacement());
}

TEST(MapChains, DisplacementMethodsWithAndWithoutDepth) {
    Photo photo;
    auto depth = img::Image::fromBitmap(testing::greyBitmap(12, 8, [](int x, int y) { return (x + 2 * y) / 30.0; }));
    auto method = [&](std::int64_t m, bool withDepth) {
        auto filter = DisplacementFilter::make(photo.image);
        filter->setControls(filter->defaultControllers());
        filter->setCurrentFilterMethod(m);
        if (withDepth) filter->setDepthImage(depth);
        return filter->tonalBaseImage();
    };
    // Without a depth map, the depth method is the grey one; methods 0 and below are soft light, above 3 grey.
    EXPECT_LT(maxDifference(method(3, false), method(2, false)), same);
    EXPECT_LT(maxDifference(method(0, false), method(1, false)), same);
    EXPECT_LT(maxDifference(method(5, true), method(2, false)), same);
    EXPECT_GT(maxDifference(method(1, false), method(2, false)), 0.01);

    // With one, the depth map scaled to the photo replaces the grey image.
    auto fromDepth = method(3, true);
    ASSERT_NE(fromDepth, nullptr);
    EXPECT_EQ(fromDepth->extent(), photo.image->extent());
    auto scaledDepth = depth->transformed(img::AffineTransform::scale(4, 4));
    EXPECT_LT(maxDifference(fromDepth, scaledDepth), same);

    // The whole chain renders a grey map of the photo's size.
    auto filter = DisplacementFilter::make(photo.image);
    filter->setControls(filter->defaultControllers());
    filter->addController({"Height", "Loft", "", "", "0.3"});
    auto bitmap = filter->filteredImage(0);
    ASSERT_NE(bitmap, nullptr);
    EXPECT_EQ(bitmap->width(), 48);
    EXPECT_EQ(bitmap->height(), 32);
}

TEST(MapChains, DisplacementMaskLargerThanThePhotoIsScaledDown) {
    Photo photo;
    auto small = DisplacementFilter::make(photo.image);
    small->setCurrentFilterMethod(2);
    small->setImageFilterMask(paintedMask(24, 16, true));
    EXPECT_EQ(small->tonalBaseImage()->extent(), photo.image->extent()); // blended at its own size, over the photo

    auto large = DisplacementFilter::make(photo.image);
    large->setCurrentFilterMethod(2);
    large->setImageFilterMask(paintedMask(96, 64, true));
    EXPECT_EQ(large->tonalBaseImage()->extent(), photo.image->extent());
}

TEST(MapChains, WorkingImageTakesTheReplacementImageScaledToTheMaskOrInput) {
    Photo photo;
    auto source = std::make_shared<ImageFilterMask>(testing::photo(24, 16, 7), std::nullopt, img::ColorModel::sRGB);
    auto filter = RoughnessFilter::make(photo.image);
    filter->setImageFilterSource(source);
    EXPECT_EQ(filter->ciImage()->extent(), photo.image->extent());

    filter->setImageFilterMask(paintedMask(12, 10, true));
    filter->clearImage();
    EXPECT_EQ(filter->ciImage()->extent(), (img::Rect{0, 0, 12, 10}));

    auto unused = source->imageMask();
    unused.use = false;
    source->setImageMask(unused);
    filter->clearImage();
    EXPECT_EQ(filter->ciImage(), photo.image);
}

TEST(MapChains, GreyMapsComeOutAsOneGreyChannelHoldingWhatRGBWould) {
    Photo photo;
    for (const ImageFilterPtr& filter : std::vector<ImageFilterPtr>{
             RoughnessFilter::make(photo.image), MetallicFilter::make(photo.image),
             AmbientOcclusionFilter::make(photo.image), DisplacementFilter::make(photo.image)}) {
        SCOPED_TRACE(filter->className());
        filter->setControls(filter->defaultControllers());
        auto map = filter->filteredImage(0);
        ASSERT_NE(map, nullptr);
        EXPECT_EQ(map->channels(), 1);
        EXPECT_EQ(map->colorModel(), img::ColorModel::grey);
        // At the map's own depth: 16 bits for the displacement map, 8 for the others.
        const bool deep = map->componentType() == img::ComponentType::UInt16;
        auto rgb =
            img::Context().render(filter->filteredCIImage(0), deep ? img::PixelFormat::RGBA16 : img::PixelFormat::RGBA8,
                                  img::ColorModel::sRGB);
        ASSERT_NE(rgb, nullptr);
        double worst = 0;
        for (int y = 0; y < map->height(); ++y)
            for (int x = 0; x < map->width(); ++x)
                for (int c = 0; c < 3; ++c)
                    worst = std::max(worst, double(std::fabs(map->valueAt(x, y, 0) - rgb->valueAt(x, y, c))));
        EXPECT_EQ(worst, 0.0);
    }
}

TEST(MapChains, RenderEntryPointsAndTheirCaches) {
    Photo photo;
    auto filter = AmbientOcclusionFilter::make(photo.image);
    // Without cached output, the bitmap comes from the full-size working image.
    auto bitmap = filter->filteredImage(16);
    ASSERT_NE(bitmap, nullptr);
    EXPECT_EQ(filter->imageMaxSize(), 0);
    EXPECT_EQ(bitmap->width(), 48);
    EXPECT_EQ(bitmap->channels(), 1); // grey maps come out as grey bitmaps
    EXPECT_EQ(filter->filteredImage(16), bitmap);
    EXPECT_EQ(filter->filteredImageSize().height, 32);

    // With cached output the size is kept for the next working image.
    filter->clearImage();
    ASSERT_NE(filter->filteredCIImage(16), nullptr);
    EXPECT_EQ(filter->imageMaxSize(), 16);
    EXPECT_EQ(filter->filteredCIImage(16)->extent().width, 16);
    ASSERT_NE(filter->filteredImage(256), nullptr);
    EXPECT_EQ(filter->imageMaxSize(), 256);
    EXPECT_EQ(filter->filteredImage(256)->width(), 16);

    // Without an input image nothing renders; a new input image resets the filter.
    auto none = AmbientOcclusionFilter::make();
    EXPECT_EQ(none->filteredImage(0), nullptr);
    filter->setInputImage(photo.image);
    EXPECT_EQ(filter->filteredImageSize().width, 0);
}

} // namespace
} // namespace surfkit
