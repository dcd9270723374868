// Writing a filter set's maps into live materials: which maps an edit hint renders, the height image handed from
// the displacement map to the normal map, export items, switched-off maps and tessellation.
#include <gtest/gtest.h>

#include <set>

#include "Platform/Foundation/UserDefaults.h"
#include "SurfkitCore/PBRConfiguration/MaterialBridge.h"
#include "SurfkitCore/PBRConfiguration/MaterialCache.h"
#include "SurfkitCore/PBRFilter/DisplacementFilter.h"
#include "SurfkitCore/PBRFilter/FilterSet.h"
#include "SurfkitCore/PBRFilter/GreyMapFilter.h"
#include "SurfkitCore/PBRFilter/ImageFilterClassRegistry.h"
#include "SurfkitCore/PBRFilter/NormalFilter.h"
#include "SurfkitCore/PBRFilter/Tessellation.h"
#include "SurfkitCore/PBRFilter/tests/FakeDocument.h"

namespace surfkit {
namespace {

namespace scn = platform::scene;
using testing::namedMaterial;
using testing::photo;
using testing::stoneDocument;

struct Loaded {
    std::shared_ptr<testing::FakeDocument> document;
    std::shared_ptr<FilterSet> set;
    scn::MaterialPtr material;
};

// Every map of "Stone" switched on with its default recipe.
void switchAllOn(testing::FakeDocument& document) {
    for (const auto& [name, className] : FilterSet::classDict()) {
        auto filter = ImageFilterClassRegistry::make(std::string("SurfkitCore.") + className);
        FilterSetting setting = filter->defaultFilterSetting(name);
        setting.useFilter = true;
        document.stored.materialConfig["Stone"].setFilterSetting(setting, name);
    }
}

Loaded loaded(const platform::imaging::BitmapPtr& stonePhoto = photo(48, 48), bool allOn = false) {
    Loaded result;
    result.document = stoneDocument(stonePhoto);
    if (allOn) switchAllOn(*result.document);
    result.material = namedMaterial("Stone");
    result.set = std::make_shared<FilterSet>(result.document, result.document, result.material);
    result.set->setCurrentMaterial(result.material, std::nullopt);
    return result;
}

const scn::Value untouched("untouched");

// Which map properties of the material no longer hold the mark every one got before.
std::set<FilterName> changedMaps(const scn::Material& material) {
    std::set<FilterName> changed;
    for (FilterName name : filterNames::allCases()) {
        auto key = filterNames::materialConfigKey(name);
        if (!key) continue;
        if (liveMaterial::materialProperty(material, rawValue(*key))->contents() != untouched) changed.insert(name);
    }
    return changed;
}

void markAll(const scn::Material& material) {
    for (FilterName name : filterNames::allCases())
        if (auto key = filterNames::materialConfigKey(name))
            liveMaterial::materialProperty(material, rawValue(*key))->setContents(untouched);
}

TEST(FilterSetMaterials, HintLimitsTheMapsRendered) {
    const std::set<FilterName> all{FilterName::diffuse,  FilterName::normal,     FilterName::roughness,
                                   FilterName::metallic, FilterName::occlusion,  FilterName::displacement,
                                   FilterName::coat,     FilterName::coatNormal, FilterName::coatRoughness};
    struct Row {
        const char* name;
        std::optional<FilterSet::TextDictionary> hint;
        bool reset;
        std::set<FilterName> expect;
    };
    const std::vector<Row> rows{
        {"curve edit of roughness",
         FilterSet::filterHint(FilterSet::ChangedHint::curveEdited, FilterName::roughness),
         false,
         {FilterName::roughness}},
        {"crop edit of the normal map",
         FilterSet::filterHint(FilterSet::ChangedHint::cropEdited, FilterName::normal),
         false,
         {FilterName::displacement, FilterName::normal}},
        {"mask edit of displacement",
         FilterSet::filterHint(FilterSet::ChangedHint::maskEdited, FilterName::displacement),
         false,
         {FilterName::displacement}},
        {"no map name", FilterSet::TextDictionary{{"Hint", "controlEdited"}, {"Filter", "Nonsense"}}, false, all},
        {"no filter entry", FilterSet::hint(FilterSet::ChangedHint::sourceChanged), false, all},
        {"no hint", std::nullopt, false, all},
        {"the undefined map", FilterSet::TextDictionary{{"Filter", "default"}}, false, {}},
        {"needs a reset", FilterSet::filterHint(FilterSet::ChangedHint::curveEdited, FilterName::roughness), true, all},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Loaded fixture = loaded(photo(48, 48), true);
        if (row.reset) fixture.set->reset();
        markAll(*fixture.material);
        std::optional<FilterSet::HintDictionary> hint;
        if (row.hint) hint = FilterSet::hintDictionary(*row.hint);
        EXPECT_FALSE(fixture.set->configMaterial(fixture.material, hint, false, std::nullopt));
        EXPECT_EQ(changedMaps(*fixture.material), row.expect);
        EXPECT_EQ(fixture.set->needsReset(), row.reset);
    }
}

TEST(FilterSetMaterials, RenderedMapsAreValuesThatOnlyApplyingWrites) {
    Loaded fixture = loaded(photo(48, 48), true);
    fixture.document->stored.materialConfig["Stone"].setFilterSetting(MetallicFilter::make()->zeroFilterSetting(),
                                                                      FilterName::metallic); // switched off
    markAll(*fixture.material);
    const auto maps = fixture.set->renderMaps(fixture.material, FilterName::normal);
    EXPECT_TRUE(changedMaps(*fixture.material).empty()); // nothing written yet
    ASSERT_EQ(maps.size(), 2u);
    EXPECT_EQ(maps[0].map, FilterName::displacement); // first, so that its height reaches the normal map
    EXPECT_EQ(maps[1].map, FilterName::normal);
    EXPECT_EQ(maps[1].key, MaterialKeys::normal);
    EXPECT_TRUE(maps[1].filtered);
    EXPECT_EQ(maps[1].mapName, "normal");
    ASSERT_TRUE(maps[1].contents.bitmap());

    FilterSet::applyMaps(fixture.material, maps);
    EXPECT_EQ(changedMaps(*fixture.material), (std::set<FilterName>{FilterName::displacement, FilterName::normal}));
    EXPECT_EQ(fixture.material->normal()->contents().bitmap(), maps[1].contents.bitmap());

    // A map switched off is not filtered; its contents are what the property shows instead (here, with nothing
    // stored and no backup, what it holds).
    const auto metallic = fixture.set->renderMaps(fixture.material, FilterName::metallic);
    ASSERT_EQ(metallic.size(), 1u);
    EXPECT_FALSE(metallic[0].filtered);
    EXPECT_EQ(metallic[0].contents, untouched);
}

TEST(FilterSetMaterials, NormalMapTakesTheDisplacementOutputOfTheSamePass) {
    Loaded fixture = loaded();
    auto normal = std::dynamic_pointer_cast<NormalFilter>(fixture.set->filterNamed(FilterName::normal));
    auto displacement = fixture.set->filterNamed(FilterName::displacement);
    ASSERT_TRUE(normal && displacement);
    normal->setRunInBackground(true);
    fixture.set->configMaterial(
        fixture.material,
        FilterSet::hintDictionary(FilterSet::filterHint(FilterSet::ChangedHint::curveEdited, FilterName::normal)),
        false, std::nullopt);
    auto height = displacement->filteredCIImage(0);
    ASSERT_TRUE(height);
    EXPECT_EQ(normal->displacementImage(), height);
    EXPECT_TRUE(normal->runInBackground()); // restored after the synchronous render
    EXPECT_TRUE(fixture.material->normal()->contents().bitmap());
}

TEST(FilterSetMaterials, ExportItems) {
    auto node = testing::boxNode({});
    const FilterSet::HintDictionary hint{{FilterSet::NodeKey, node}};

    {
        SCOPED_TRACE("USD with an alpha photo: transparency first, then the maps that are on");
        Loaded fixture = loaded();
        auto items = fixture.set->configMaterial(fixture.material, hint, true, PBRDocumentFileType::usdz);
        ASSERT_TRUE(items);
        ASSERT_FALSE(items->empty());
        EXPECT_EQ(items->front().mapName, "transparent");
        EXPECT_TRUE(fixture.material->transparent()->contents().bitmap());
        std::set<std::string> keys;
        for (const auto& item : *items) {
            keys.insert(item.key);
            EXPECT_EQ(item.node, node);
            EXPECT_EQ(item.materialName, "Stone");
            EXPECT_FALSE(item.exportName);
            EXPECT_EQ(item.contents, item.property->contents());
        }
        EXPECT_TRUE(keys.count("diffuse") && keys.count("normal") && keys.count("roughness"));
        const auto diffuseItems =
            std::count_if(items->begin(), items->end(), [](const ExportItem& item) { return item.key == "diffuse"; });
        EXPECT_EQ(diffuseItems, 1);
    }
    {
        SCOPED_TRACE("glTF: no transparency");
        Loaded fixture = loaded();
        fixture.material->transparent()->setContents(untouched);
        auto items = fixture.set->configMaterial(fixture.material, hint, true, PBRDocumentFileType::glTFEmbedded);
        ASSERT_TRUE(items);
        for (const auto& item : *items)
            EXPECT_NE(item.mapName, "transparent");
        EXPECT_EQ(fixture.material->transparent()->contents(), untouched);
    }
    {
        SCOPED_TRACE("no filters: only the material's diffuse contents");
        Loaded fixture = loaded();
        fixture.set->setFilters(FilterSet::Filters{});
        fixture.material->diffuse()->setContents(scn::Color::grey(0.25));
        auto items = fixture.set->configMaterial(fixture.material, hint, true, std::nullopt);
        ASSERT_TRUE(items);
        ASSERT_EQ(items->size(), 1u);
        EXPECT_EQ(items->front().key, "diffuse");
        EXPECT_EQ(items->front().mapName, "diffuse");
        EXPECT_EQ(items->front().contents, scn::Value(scn::Color::grey(0.25)));
    }
    {
        SCOPED_TRACE("no source photo: nothing at all");
        Loaded fixture = loaded();
        fixture.set->resetAll();
        markAll(*fixture.material);
        EXPECT_FALSE(fixture.set->configMaterial(fixture.material, hint, true, PBRDocumentFileType::usdz));
        EXPECT_TRUE(changedMaps(*fixture.material).empty());
    }
}

TEST(FilterSetMaterials, SwitchedOffMapPrefersTheBackupOverTheLiveContentsButNotOverAStoredValue) {
    const auto backupRoughness = scn::Value(0.3);
    struct Row {
        const char* name;
        bool backup, storedValue;
        bool expectBackup;
    };
    const Row rows[] = {
        {"backup, nothing stored", true, false, true},
        {"backup and a stored value", true, true, false},
        {"neither", false, false, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Loaded fixture = loaded();
        MaterialConfig& record = fixture.document->stored.materialConfig["Stone"];
        if (row.storedValue) {
            MaterialConfig withValue("Stone", "0.7", MaterialKeys::roughness);
            withValue.filterConfig = record.filterConfig;
            record = withValue;
        }
        FilterSetting off =
            fixture.set->filterNamed(FilterName::roughness)->defaultFilterSetting(FilterName::roughness);
        off.useFilter = false;
        record.setFilterSetting(off, FilterName::roughness);
        if (row.backup) {
            fixture.material->roughness()->setContents(backupRoughness);
            MaterialCache::shared().configuration(fixture.material, "switched-off-test", nullptr);
        }
        fixture.material->roughness()->setContents(untouched);
        const scn::Value configured =
            fixture.document->stored.contents(MaterialKeys::roughness, fixture.material, fixture.document.get());
        fixture.set->configMaterial(fixture.material, std::nullopt, false, std::nullopt);
        MaterialCache::shared().remove(fixture.material);
        EXPECT_EQ(fixture.material->roughness()->contents(), row.expectBackup ? backupRoughness : configured);
        EXPECT_NE(configured, backupRoughness);
    }
}

TEST(FilterSetMaterials, MaskOutOfUseStaysWhileTheMapIsOn) {
    for (bool mapOn : {true, false}) {
        SCOPED_TRACE(mapOn ? "map on" : "map off");
        Loaded fixture = loaded();
        auto roughness = fixture.set->filterNamed(FilterName::roughness);
        auto painted =
            std::make_shared<ImageFilterMask>(photo(8, 8), std::nullopt, platform::imaging::ColorModel::grey);
        roughness->setImageFilterMask(painted);
        FilterSetting setting = roughness->defaultFilterSetting(FilterName::roughness);
        setting.useFilter = mapOn;
        setting.filterValues.imageMask = FilterImageFile(painted->imageMask().filename, false);
        fixture.document->stored.materialConfig["Stone"].setFilterSetting(setting, FilterName::roughness);
        fixture.set->configMaterial(fixture.material, std::nullopt, false, std::nullopt);
        EXPECT_EQ(roughness->imageFilterMask(), mapOn ? painted : nullptr);
    }
}

TEST(FilterSetMaterials, TessellatorConfiguration) {
    auto& defaults = platform::foundation::UserDefaults::standard();
    struct Row {
        const char* name;
        bool adaptive;
        double length;
        bool useDefault;
        std::optional<double> userDefault;
        double expectLength;
    };
    const Row rows[] = {
        {"given length", true, 0.1, false, std::nullopt, 0.1},
        {"user default", true, 0, true, 0.02, double(0.02f)},
        {"user default unset", true, 0, true, std::nullopt, 0.0025},
        {"user default zero", true, 0, true, 0.0, 0.0025},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        if (row.userDefault)
            defaults.setDouble(defaultTessellationKey, *row.userDefault);
        else
            defaults.removeObject(defaultTessellationKey);
        scn::GeometryTessellator tessellator;
        tessellator.isScreenSpace = true;
        configure(tessellator, row.adaptive, row.length, row.useDefault);
        EXPECT_TRUE(tessellator.isAdaptive);
        EXPECT_FALSE(tessellator.isScreenSpace);
        EXPECT_DOUBLE_EQ(tessellator.maximumEdgeLength, row.expectLength);
    }
    defaults.removeObject(defaultTessellationKey);
    scn::GeometryTessellator fixed;
    fixed.isAdaptive = true;
    configure(fixed, false, 0.5, false);
    EXPECT_FALSE(fixed.isAdaptive);
    EXPECT_EQ(fixed.edgeTessellationFactor, 15);
    EXPECT_EQ(fixed.insideTessellationFactor, 15);
    EXPECT_EQ(fixed.maximumEdgeLength, scn::GeometryTessellator{}.maximumEdgeLength);
}

TEST(FilterSetMaterials, NodeWithADisplacementImageIsTessellatedOnlyOnScreen) {
    auto& defaults = platform::foundation::UserDefaults::standard();
    struct Row {
        const char* name;
        bool getItems, disable;
        bool expectTessellator;
    };
    const Row rows[] = {
        {"on screen", false, false, true},
        {"tessellation switched off", false, true, false},
        {"export", true, false, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        defaults.setBool(disableTessellationKey, row.disable);
        Loaded fixture = loaded();
        fixture.set->setFilters(FilterSet::Filters{}); // leaves the displacement contents alone
        fixture.material->displacement()->setContents(photo(4, 4));
        auto node = testing::boxNode({fixture.material});
        node->geometry()->setTessellator(scn::GeometryTessellator{});
        auto items = fixture.set->configNode(node, std::nullopt, row.getItems);
        EXPECT_EQ(items.has_value(), row.getItems);
        EXPECT_EQ(node->geometry()->tessellator().has_value(), row.expectTessellator);
        if (row.expectTessellator) {
            EXPECT_TRUE(node->geometry()->tessellator()->isAdaptive);
        }
        if (items) {
            for (const auto& item : *items)
                EXPECT_EQ(item.node, node);
        }
    }
    defaults.removeObject(disableTessellationKey);

    Loaded fixture = loaded();
    auto empty = scn::Node::make();
    auto none = fixture.set->configNode(empty, std::nullopt, true);
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->empty());
    EXPECT_FALSE(fixture.set->configNode(empty, std::nullopt, false));
}

} // namespace
} // namespace surfkit
