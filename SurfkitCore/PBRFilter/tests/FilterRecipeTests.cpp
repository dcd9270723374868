// Recipes in and out of a filter, slider merging, and the values the chains read from sliders and image sizes.
#include <gtest/gtest.h>

#include "SurfkitCore/PBRConfiguration/Curve.h"
#include "SurfkitCore/PBRFilter/AlbedoFilter.h"
#include "SurfkitCore/PBRFilter/DisplacementFilter.h"
#include "SurfkitCore/PBRFilter/GreyMapFilter.h"
#include "SurfkitCore/PBRFilter/NormalFilter.h"
#include "SurfkitCore/PBRFilter/SettingsManager.h"
#include "SurfkitCore/PBRFilter/tests/FilterTestSupport.h"

namespace surfkit {
namespace {

namespace img = platform::imaging;

FilterSetting recipe(std::string contrast, std::vector<Vector2D> curve,
                     std::optional<std::vector<ControlSetting>> controls,
                     std::optional<FilterImageFile> mask = std::nullopt, std::int64_t method = 2) {
    FilterSetting setting(true, true, method, 1.0f, std::move(curve), controls, mask, std::nullopt, std::nullopt);
    setting.filterValues.contrastValue = std::move(contrast);
    setting.filterValues.controls = std::move(controls);
    return setting;
}

img::ImagePtr imageOfSize(int width, int height) {
    return img::Image::fromBitmap(testing::photo(width, height));
}

TEST(FilterRecipe, ApplyingARecipeFollowsItsRules) {
    auto filter = RoughnessFilter::make();
    filter->setControls({{"Gamma", "Gamma", "0", "1", "0.5"}});
    filter->setImageFilterMask(
        std::make_shared<ImageFilterMask>(FilterImageFile("m.png", true), img::ColorModel::grey));

    // Not a number (leading blank): contrast 1. Empty curve: the linear curve. Empty slider list: sliders stay.
    // No mask file: the mask object goes.
    filter->applySetting(recipe(" 2.5", {}, std::vector<ControlSetting>{}));
    EXPECT_EQ(filter->contrast(), 1.0f);
    EXPECT_TRUE(sameControlPoints(filter->curvePoints(), Curve::linearCurve()));
    ASSERT_EQ(filter->controllers().size(), 1u);
    EXPECT_EQ(filter->controllers()[0].value, "0.5");
    EXPECT_EQ(filter->imageFilterMask(), nullptr);
    EXPECT_TRUE(filter->useAlternateFilter());
    EXPECT_EQ(filter->currentFilterMethod(), 2);

    // A mask file that is named leaves the mask object alone; the curve and sliders are taken.
    auto mask = std::make_shared<ImageFilterMask>(FilterImageFile("m.png", true), img::ColorModel::grey);
    filter->setImageFilterMask(mask);
    filter->applySetting(recipe("2.5", {{"0.0", "0.1"}, {"1.0", "0.9"}},
                                std::vector<ControlSetting>{{"Blur", "Blur", "", "", "0.3"}},
                                FilterImageFile("m.png", true)));
    EXPECT_EQ(filter->contrast(), 2.5f);
    EXPECT_EQ(filter->curvePoints().size(), 2u);
    EXPECT_EQ(filter->imageFilterMask(), mask);
    EXPECT_TRUE(filter->control("Blur").has_value());
}

TEST(FilterRecipe, CurrentSettingReportsTheAlternateChainAsUsed) {
    auto filter = MetallicFilter::make();
    filter->setUseAlternateFilter(true);
    filter->setCurrentFilterMethod(3);
    filter->setContrast(2.5f);
    FilterSetting setting = filter->currentSetting();
    EXPECT_TRUE(setting.useFilter);
    EXPECT_TRUE(setting.useAlternateFilter);
    EXPECT_EQ(setting.filterMethod, 3);
    EXPECT_EQ(setting.filterValues.contrastValue, "2.5");
    EXPECT_FALSE(setting.filterValues.controls.has_value());
    EXPECT_FALSE(setting.filterValues.imageMask.has_value());
}

TEST(FilterRecipe, ZeroSettingForAMapTakesTheStoredDefaultButIsNeverUsed) {
    auto filter = RoughnessFilter::make();
    EXPECT_EQ(filter->zeroFilterSetting(FilterName::roughness), filter->zeroFilterSetting());
    EXPECT_EQ(filter->defaultFilterSetting(FilterName::roughness), filter->defaultFilterSetting());

    FilterSetting stored = recipe("3.5", {{"0.0", "0.2"}, {"1.0", "0.8"}},
                                  std::vector<ControlSetting>{{"Blur", "Blur", "0.0", "1.0", "0.4"}}, std::nullopt, 4);
    ImageFilter::setStoredDefaultLookup([&](FilterName name) -> std::optional<FilterSetting> {
        if (name == FilterName::roughness) return stored;
        return std::nullopt;
    });
    FilterSetting zero = filter->zeroFilterSetting(FilterName::roughness);
    EXPECT_FALSE(zero.useFilter);
    EXPECT_FALSE(zero.useAlternateFilter);
    EXPECT_EQ(zero.filterMethod, 4);
    EXPECT_EQ(zero.filterValues.contrastValue, "3.5");
    EXPECT_EQ(zero.filterValues.curve, stored.filterValues.curve);
    EXPECT_EQ(zero.filterValues.controls, stored.filterValues.controls);
    EXPECT_EQ(filter->defaultFilterSetting(FilterName::roughness), stored);

    stored.filterValues.contrastValue = "x";
    EXPECT_EQ(filter->zeroFilterSetting(FilterName::roughness).filterValues.contrastValue, "1.0");
    ImageFilter::setStoredDefaultLookup(nullptr);
}

TEST(FilterRecipe, StoredDefaultsComeFromTheSettingsStore) {
    SettingsManager& store = SettingsManager::shared();
    FilterSetting stored = recipe("3.5", {{"0.0", "0.1"}, {"1.0", "0.7"}}, std::nullopt, std::nullopt, 2);
    stored.useAlternateFilter = false;
    store.setDefaultFilterSetting(stored, FilterName::roughness);
    auto filter = RoughnessFilter::make();
    EXPECT_EQ(filter->defaultFilterSetting(FilterName::roughness), stored);
    const FilterSetting zero = filter->zeroFilterSetting(FilterName::roughness);
    EXPECT_FALSE(zero.useFilter);
    EXPECT_EQ(zero.filterMethod, 2);
    EXPECT_EQ(zero.filterValues.contrastValue, "3.5");
    // Another map has no stored default: the class's own.
    EXPECT_EQ(filter->defaultFilterSetting(FilterName::metallic), filter->defaultFilterSetting());
    store.removeDefaultFilterSetting(FilterName::roughness);
    EXPECT_EQ(filter->defaultFilterSetting(FilterName::roughness), filter->defaultFilterSetting());
}

TEST(FilterRecipe, FiltersStartOnTheScreen) {
    EXPECT_EQ(RoughnessFilter::make()->renderMode(), ImageFilter::RenderMode::screen);
    EXPECT_EQ(ImageFilter::make()->renderMode(), ImageFilter::RenderMode::screen);
}

TEST(FilterRecipe, SlidersMergeByIdentifierInTheClassOrder) {
    auto filter = MetallicFilter::make();
    // Unknown identifiers are dropped, also into a filter without sliders.
    filter->addController({"Hue", "Hue", "0", "1", "0.5"});
    EXPECT_TRUE(filter->controllers().empty());

    // Given in reverse, stored in the class's label order; the range comes from the class default.
    filter->setControls({{"Blur", "Blur", "", "", "0.2"},
                         {"Gamma", "Gamma", "", "", "0.6"},
                         {"Brightness", "Brightness", "", "", "0.1"},
                         {"Other", "Other", "", "", "1"}});
    std::vector<std::string> order;
    for (const auto& c : filter->controllers())
        order.push_back(c.identifier);
    EXPECT_EQ(order, (std::vector<std::string>{"Brightness", "Gamma", "Blur"}));
    EXPECT_EQ(filter->control("Gamma")->minValue, "0.0");
    EXPECT_EQ(filter->control("Gamma")->maxValue, "1.0");

    // Merging a known identifier keeps the current range and takes the new label and value.
    filter->addController({"Gamma", "Gamma!", "5", "9", "0.9"});
    EXPECT_EQ(filter->control("Gamma")->label, "Gamma!");
    EXPECT_EQ(filter->control("Gamma")->value, "0.9");
    EXPECT_EQ(filter->control("Gamma")->maxValue, "1.0");
    EXPECT_EQ(filter->controlSetting()->identifier, "Brightness");

    // Without sliders, the additional sliders are the defaults, and nothing is stored.
    auto fresh = MetallicFilter::make();
    EXPECT_EQ(fresh->additionalControllers()->size(), 3u);
    EXPECT_TRUE(fresh->controllers().empty());
    // With some, the missing defaults are appended and stored.
    fresh->addController({"Blur", "Blur", "", "", "0.5"});
    auto all = fresh->additionalControllers();
    ASSERT_EQ(all->size(), 3u);
    EXPECT_EQ((*all)[0].identifier, "Blur");
    EXPECT_EQ(fresh->controllers().size(), 3u);
}

TEST(FilterRecipe, SliderValuesAndTheirFallbacks) {
    auto filter = MetallicFilter::make(imageOfSize(4, 4));
    filter->setContrast(3.0f);
    EXPECT_EQ(filter->gammaValue(), 0.75f);
    EXPECT_EQ(filter->contrastValue(), 3.0f);
    EXPECT_EQ(filter->saturationValue(), 1.0f);
    EXPECT_EQ(filter->displacementBlurValue(), 5.0f);
    EXPECT_EQ(filter->displacementStrengthValue(), 20.0f);
    filter->setControls({{"Gamma", "Gamma", "", "", "0,5"}, {"Brightness", "Brightness", "", "", "junk"}});
    EXPECT_EQ(filter->gammaValue(), 0.5f);      // a decimal comma reads as a point
    EXPECT_EQ(filter->brightnessValue(), 0.0f); // unreadable: 0
}

TEST(FilterRecipe, BlurRadiiGrowWithTheWorkingImage) {
    auto photo = imageOfSize(1000, 1000);
    auto grey = RoughnessFilter::make(photo);
    EXPECT_EQ(grey->blurValue(), 0.0f);
    for (auto [blur, radius] : std::vector<std::pair<std::string, float>>{{"0.5", 3.09f}, {"5", 3.09f}, {"1", 6.18f}}) {
        grey->addController({"Blur", "Blur", "", "", blur});
        EXPECT_NEAR(grey->blurValue(), radius, 1e-5) << blur;
    }
    EXPECT_EQ(RoughnessFilter::make()->blurValue(), 0.0f); // no working image

    auto normal = NormalFilter::make(photo);
    EXPECT_NEAR(normal->contrastValue(), 6.18f, 1e-5);
    normal->setControls({{"Level", "Level", "", "", "2"}, {"Blur", "Blur", "", "", "0.5"}});
    EXPECT_NEAR(normal->contrastValue(), 12.36f, 1e-4);
    EXPECT_NEAR(normal->blurValue(), 3.09f, 1e-5);
    EXPECT_EQ(NormalFilter::make()->contrastValue(), 0.0f);

    auto displacement = DisplacementFilter::make(photo);
    displacement->setContrast(0.5f);
    EXPECT_NEAR(displacement->blurValue(), 6.18f, 1e-5);
    displacement->setContrast(2.0f);
    EXPECT_NEAR(displacement->blurValue(), 2.9664f, 1e-5);
    EXPECT_EQ(displacement->contrastValue(), 1.0f); // no "Contrast" slider: 1, whatever the contrast
    EXPECT_EQ(displacement->heightRadius(), 0.0f);
    for (auto [height, radius] : std::vector<std::pair<std::string, float>>{{"0.25", 5}, {"0.5", 10}, {"1", 100}}) {
        displacement->addController({"Height", "Loft", "", "", height});
        EXPECT_FLOAT_EQ(displacement->heightRadius(), radius) << height;
    }
}

TEST(FilterRecipe, HueSliderTurnsByUpToHalfATurn) {
    auto albedo = AlbedoFilter::make();
    EXPECT_EQ(albedo->hueValue(), 0.0f);
    albedo->addController({"Hue", "Hue", "", "", "1"});
    EXPECT_EQ(albedo->hueValue(), 3.1415925f);
    EXPECT_EQ(albedo->mapName(), "diffuse");
    albedo->setUseAlternateFilter(true);
    EXPECT_EQ(albedo->mapName(), "albedo");
}

} // namespace
} // namespace surfkit
