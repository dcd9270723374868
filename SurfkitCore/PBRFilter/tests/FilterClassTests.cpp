// The nine map filter classes as data: identity, switches, defaults, sliders and methods against their tables,
// and creation by class name.
#include <gtest/gtest.h>

#include <unordered_set>

#include "SurfkitCore/PBRConfiguration/Curve.h"
#include "SurfkitCore/PBRFilter/DisplacementFilter.h"
#include "SurfkitCore/PBRFilter/ImageFilterClassRegistry.h"
#include "SurfkitCore/PBRFilter/NormalFilter.h"
#include "SurfkitCore/PBRFilter/SettingsManager.h"
#include "SurfkitCore/PBRFilter/tests/FilterTestSupport.h"

namespace surfkit {
namespace {

using platform::scene::Material;
using Priority = ImageFilter::QueuePriority;
using Controls = std::vector<std::vector<std::string>>;
using PropertyGetter = const platform::scene::MaterialPropertyPtr& (Material::*)() const;

const Controls colourList = {{"Brightness", "Brightness", "-0.5", "0.5", "0.0"},
                             {"Saturation", "Saturation", "0.0", "2.0", "1.0"},
                             {"Hue", "Hue", "-1.0", "1.0", "0.0"}};
const Controls greyList = {{"Brightness", "Brightness", "-0.5", "0.5", "0.0"},
                           {"Gamma", "Gamma", "0.0", "1.0", "0.75"},
                           {"Blur", "Blur", "0.0", "1.0", "0.0"}};
const Controls normalList = {{"Level", "Level", "1.0", "10.0", "1.0"},
                             {"Blur", "Blur", "0.0", "1.0", "0.0"},
                             {"Displace", "Displace", "0.0", "1.0", "0.0"}};
const Controls coatNormalList = {{"Level", "Level", "1.0", "10.0", "1.0"}, {"Blur", "Blur", "0.0", "1.0", "0.0"}};
const Controls displacementList = {{"Height", "Loft", "0.0", "1.0", "0.0"},
                                   {"Contrast", "Contrast", "0.1", "2.5", "1.0"},
                                   {"Brightness", "Brightness", "-0.5", "0.5", "0.0"},
                                   {"Shadow", "Shadow", "0.0", "1.0", "0.0"},
                                   {"Highlight", "Highlight", "0.0", "1.0", "1.0"},
                                   {"Gamma", "Gamma", "0.0", "1.0", "0.75"}};

struct ClassRow {
    std::string className;
    FilterName identifier;
    std::string standardName;
    std::optional<std::string> alternateName;
    std::string mapName;
    MaterialKeys configKey;
    PropertyGetter property;
    bool useMask, useSource, canCrop;
    Priority priority;
    std::optional<std::string> sliderTitle;
    float minContrast, maxContrast, defaultContrast;
    const std::vector<ControlPoint>* curve;
    int useFilter;
    const Controls* controls;
};

const std::vector<ClassRow>& classTable() {
    static const std::vector<ClassRow> rows = {
        {"SurfkitCore.AlbedoFilter", FilterName::diffuse, "Diffuse", "Albedo", "diffuse", MaterialKeys::diffuse,
         &Material::diffuse, false, false, true, Priority::low, std::nullopt, 0.1f, 2.0f, 1.0f, &Curve::linearCurve(),
         1, &colourList},
        {"SurfkitCore.MetallicFilter", FilterName::metallic, "Metallic", "Invert", "metallic", MaterialKeys::metalness,
         &Material::metalness, true, true, false, Priority::low, std::nullopt, 0.1f, 7.0f, 1.0f, &Curve::linearCurve(),
         0, &greyList},
        {"SurfkitCore.CoatFilter", FilterName::coat, "Coat", "Invert", "coat", MaterialKeys::clearCoat,
         &Material::clearCoat, true, true, false, Priority::low, std::nullopt, 0.1f, 7.0f, 1.0f, &Curve::linearCurve(),
         0, &greyList},
        {"SurfkitCore.RoughnessFilter", FilterName::roughness, "Roughness", "Invert", "roughness",
         MaterialKeys::roughness, &Material::roughness, true, true, false, Priority::low, std::nullopt, 0.1f, 7.0f,
         1.0f, &Curve::roughnessCurve(), 1, &greyList},
        {"SurfkitCore.CoatRoughnessFilter", FilterName::coatRoughness, "Coat Roughness", "Invert", "coatRoughness",
         MaterialKeys::clearCoatRoughness, &Material::clearCoatRoughness, true, true, false, Priority::low,
         std::nullopt, 0.1f, 7.0f, 1.0f, &Curve::roughnessCurve(), 0, &greyList},
        {"SurfkitCore.AmbientOcclusionFilter", FilterName::occlusion, "Ambient Occlusion", "Invert", "ao",
         MaterialKeys::occlusion, &Material::ambientOcclusion, true, true, false, Priority::low, std::nullopt, 0.1f,
         2.5f, 1.0f, &Curve::ambientCurve(), 1, &greyList},
        {"SurfkitCore.NormalFilter", FilterName::normal, "Normal", "Invert", "normal", MaterialKeys::normal,
         &Material::normal, true, true, false, Priority::low, "Strength", 0.0f, 1.0f, 1.0f, &Curve::linearCurve(), 1,
         &normalList},
        {"SurfkitCore.CoatNormalFilter", FilterName::coatNormal, "Coat Normal", "Invert", "coatNormal",
         MaterialKeys::clearCoatNormal, &Material::clearCoatNormal, true, true, false, Priority::low, "Strength", 0.0f,
         1.0f, 0.1f, &Curve::linearCurve(), 0, &coatNormalList},
        {"SurfkitCore.DisplacementFilter", FilterName::displacement, "Displacement", "Invert", "disp",
         MaterialKeys::displacement, &Material::displacement, true, true, false, Priority::veryHigh, "Blur", 0.0f, 1.0f,
         0.24f, &Curve::linearCurve(), 0, &displacementList},
    };
    return rows;
}

Controls textsOf(const std::vector<ControlSetting>& controls) {
    Controls texts;
    for (const auto& c : controls)
        texts.push_back({c.identifier, c.label, c.minValue, c.maxValue, c.value});
    return texts;
}

TEST(FilterClasses, IdentityDefaultsAndSlidersMatchTheClassTable) {
    auto material = Material::make();
    for (const auto& row : classTable()) {
        SCOPED_TRACE(row.className);
        ImageFilterPtr filter = ImageFilterClassRegistry::make(row.className);
        ASSERT_NE(filter, nullptr);
        EXPECT_EQ(filter->className(), row.className);
        EXPECT_EQ(filter->identifier(), row.identifier);
        EXPECT_EQ(filter->standardFilterName(), row.standardName);
        EXPECT_EQ(filter->alternateFilterName(), row.alternateName);
        EXPECT_EQ(filter->mapName(), row.mapName);
        EXPECT_EQ(filter->materialConfigKey(), row.configKey);
        EXPECT_EQ(filter->propertyFor(material), (material.get()->*row.property)());
        EXPECT_EQ(filter->propertyFor(nullptr), nullptr);
        EXPECT_EQ(filter->useMask(), row.useMask);
        EXPECT_EQ(filter->useSource(), row.useSource);
        EXPECT_EQ(filter->canCrop(), row.canCrop);
        EXPECT_EQ(filter->queuePriority(), row.priority);
        EXPECT_EQ(filter->sliderTitle(), row.sliderTitle);

        FilterDefaults defaults = filter->filterDefaults();
        EXPECT_EQ(defaults.minContrast, row.minContrast);
        EXPECT_EQ(defaults.maxContrast, row.maxContrast);
        EXPECT_EQ(defaults.defaultConstrast, row.defaultContrast);
        EXPECT_TRUE(sameControlPoints(defaults.curve, *row.curve));
        EXPECT_EQ(defaults.useFilter, row.useFilter);
        ASSERT_TRUE(defaults.controls.has_value());
        EXPECT_EQ(textsOf(*defaults.controls), *row.controls);
        EXPECT_EQ(textsOf(filter->defaultControllers()), *row.controls);

        // A new filter starts from its class defaults, without sliders, with the shared contrast constants.
        EXPECT_EQ(filter->contrast(), row.defaultContrast);
        EXPECT_TRUE(sameControlPoints(filter->curvePoints(), *row.curve));
        EXPECT_EQ(filter->currentFilterMethod(), 1);
        EXPECT_TRUE(filter->controllers().empty());
        EXPECT_EQ(ImageFilter::minContrast, 0.1f);
        EXPECT_EQ(ImageFilter::maxContrast, 10.0f);
        EXPECT_EQ(ImageFilter::defaultContrast, 1.0f);

        // The default recipe is used exactly when the class says so, the zero recipe never.
        EXPECT_EQ(filter->defaultFilterSetting().useFilter, row.useFilter == 1);
        EXPECT_FALSE(filter->zeroFilterSetting().useFilter);
        EXPECT_EQ(filter->defaultFilterSetting().filterValues.contrastValue,
                  FilterValues(row.defaultContrast, {}).contrastValue);
    }
    EXPECT_EQ(ImageFilterClassRegistry::classNames().size(), classTable().size());
}

TEST(FilterClasses, FactoryDefaultResourceAgreesWithTheClasses) {
    const FilterSettingDictionary& factory = SettingsManager::shared().defaultFilterSettings();
    ASSERT_FALSE(factory.empty());
    for (const auto& row : classTable()) {
        SCOPED_TRACE(row.className);
        auto stored = factory.find(rawValue(row.identifier));
        ASSERT_NE(stored, factory.end());
        EXPECT_EQ(stored->second, ImageFilterClassRegistry::make(row.className)->defaultFilterSetting());
    }
}

TEST(FilterClasses, UnknownClassNamesMakeNoFilter) {
    for (const char* name :
         {"AlbedoFilter", "SurfkitCore.albedoFilter", "SurfkitCore.ImageFilter", "", "Other.NormalFilter"})
        EXPECT_EQ(ImageFilterClassRegistry::make(name), nullptr) << name;
}

TEST(FilterClasses, TheBaseClassHasItsOwnDefaults) {
    auto filter = ImageFilter::make();
    FilterDefaults defaults = filter->filterDefaults();
    EXPECT_EQ(defaults.minContrast, 1.0f);
    EXPECT_EQ(defaults.maxContrast, 10.0f);
    EXPECT_EQ(defaults.defaultConstrast, 1.0f);
    EXPECT_EQ(defaults.useFilter, 1);
    EXPECT_FALSE(defaults.controls.has_value());
    EXPECT_EQ(filter->identifier(), FilterName::undefined);
    EXPECT_EQ(filter->mapName(), "source");
    EXPECT_EQ(filter->defaultMaterialProperties(), std::nullopt);
}

TEST(FilterClasses, FiltersOfOneMapAreEqualAndCollapseInASet) {
    std::unordered_set<ImageFilterPtr, ImageFilterHash, ImageFilterEqual> set = {
        NormalFilter::make(), NormalFilter::make(), CoatNormalFilter::make(), DisplacementFilter::make()};
    EXPECT_EQ(set.size(), 3u);
    EXPECT_TRUE(*NormalFilter::make() == *NormalFilter::make());
    EXPECT_FALSE(*NormalFilter::make() == *CoatNormalFilter::make());
}

TEST(FilterClasses, SearchesFindTheFirstFilterInOrder) {
    auto normal = NormalFilter::make();
    auto displacement = DisplacementFilter::make();
    auto diffuse = ImageFilterClassRegistry::make("SurfkitCore.AlbedoFilter");
    std::vector<ImageFilterPtr> filters = {nullptr, normal, displacement, diffuse, NormalFilter::make()};
    EXPECT_EQ(ImageFilter::firstFilter(FilterName::normal, filters), normal);
    EXPECT_EQ(ImageFilter::firstFilter(FilterName::coat, filters), nullptr);
    EXPECT_EQ(ImageFilter::firstDiffuseFilter(filters), diffuse);
    EXPECT_EQ(ImageFilter::firstDiffuseFilter(std::vector<ImageFilterPtr>{normal}), nullptr);
}

TEST(FilterClasses, MethodsAndTheirDescriptions) {
    auto normal = NormalFilter::make();
    std::vector<FilterMethod> expected = {{"Default", "NormalMap"},
                                          {"Sobel 3x3", "NormalMapSobel3x3"},
                                          {"Bumpy", "BumpToNormalMap"},
                                          {"Bumpier", "Bump2ToNormalMap"}};
    EXPECT_EQ(normal->filterMethods(), expected);
    EXPECT_EQ(CoatNormalFilter::make()->filterMethods(), expected);
    for (auto [method, name] : std::vector<std::pair<int, std::string>>{
             {0, "NormalMap"}, {1, "NormalMap"}, {2, "NormalMapSobel3x3"}, {4, "Bump2ToNormalMap"}, {7, "NormalMap"}}) {
        normal->setCurrentFilterMethod(method);
        EXPECT_EQ(normal->normalMapFilterName(), name) << method;
    }

    auto displacement = DisplacementFilter::make();
    EXPECT_EQ(displacement->filterMethods()->size(), 2u);
    auto depth = platform::imaging::Image::fromBitmap(testing::photo(8, 8));
    displacement->setDepthImage(depth);
    ASSERT_EQ(displacement->filterMethods()->size(), 3u);
    EXPECT_EQ(displacement->filterMethods()->back(), (FilterMethod{"Depth Map", "DepthMap"}));
    EXPECT_EQ(displacement->defaultMaterialProperties(),
              (std::vector<DefaultMaterialSetting>{{"displacement.intensity", "0.1"}}));

    // Name, method and alternate chain, each after an en dash; a method outside the list adds nothing.
    displacement->setCurrentFilterMethod(2);
    displacement->setUseAlternateFilter(true);
    EXPECT_EQ(displacement->filterDescription(), "Displacement \u2013 Grayscale \u2013 Invert");
    depth.reset();
    displacement->setCurrentFilterMethod(3);
    EXPECT_EQ(displacement->filterDescription(), "Displacement \u2013 Invert");
    EXPECT_EQ(displacement->filterMethods()->size(), 2u); // the depth map was released by its owner
    displacement->setUseAlternateFilter(false);
    EXPECT_EQ(displacement->filterDescription(), "Displacement");
}

} // namespace
} // namespace surfkit
