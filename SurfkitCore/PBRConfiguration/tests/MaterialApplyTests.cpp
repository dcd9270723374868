/*
 * Drives a Configuration against a live scene material and checks what applying, resetting and
 * restoring leave behind. The fixture builds a document with one material, Floor, and a fresh live
 * material of the same name; tests pick a variant or scene, apply it, and compare single fields or
 * a whole liveState snapshot. Applying also stores a backup in the shared MaterialCache, and
 * restore and reset find it through the key built from the selection and the provider's
 * identifier. A restore therefore needs an earlier apply made under the same selection.
 */
#include "SurfkitCore/PBRConfiguration/Configuration.h"

#include <gtest/gtest.h>

#include "SurfkitCore/PBRConfiguration/MaterialApply.h"
#include "SurfkitCore/PBRConfiguration/MaterialCache.h"
#include "SurfkitCore/PBRConfiguration/tests/MaterialBridgeTestSupport.h"

namespace surfkit {
namespace {

using platform::scene::Color;
using platform::scene::Material;
using platform::scene::MaterialPtr;
using testing::liveState;

// setValue takes the value first and the key path second, the reverse of the map's pairs, so the
// arguments are swapped on purpose. Both are strings, and the compiler would not notice a mix-up.
MaterialVariant variantWith(const std::string& name, const std::map<std::string, std::string>& values) {
    MaterialVariant variant(name);
    for (const auto& [key, value] : values)
        variant.setValue(value, key);
    return variant;
}

// A document whose material "Floor" has two variants: A changes slots that are empty on a fresh material
// (specular), settings, and the occlusion intensity; B changes other key paths and shares only the diffuse.
class MaterialApplyTest : public ::testing::Test {
protected:
    // Runs before each test on a new fixture object, so the configuration and the material start
    // over every time; the shared cache does not.
    void SetUp() override {
        MaterialConfig floor("Floor");
        floor.addVariant(variantWith("A", {{"diffuse.contents", "#FF0000"},
                                           {"specular.contents", "#00FF00"},
                                           {"isDoubleSided", "1"},
                                           {"occlusion.intensity", "0.5"},
                                           {"blendMode", "1"},
                                           {"diffuse.contentsTransform", "0 0 2 2 0"}}));
        floor.addVariant(
            variantWith("B", {{"diffuse.contents", "#0000FF"}, {"roughness", "0.9"}, {"transparencyMode", "2"}}));
        // Variant A is the one in use when a test starts; selectVariant(1) switches to B.
        floor.setVariantIndex(0);
        // Emptied first so that Floor is the only record, whatever a new Configuration starts
        // with.
        configuration.materialConfig.clear();
        configuration.materials = {"Floor"};
        configuration.setMaterialConfig(floor, "Floor");
        configuration.syncMaterials = true;
        // The name is what ties the live material to its record: a material without one, or with a
        // name that has no record, is left alone.
        material->setName("Floor");
        // Makes the starting state differ from that of a fresh material, so a restore that merely
        // put back defaults would fail the comparison.
        material->roughness()->setIntensity(0.8); // a value of the live material's own
    }

    void selectVariant(Index index) { configuration.materialConfig.at("Floor").setVariantIndex(index); }

    // Built anew on each call, so it follows a test that changes the selected scene.
    std::string key() const { return configuration.selection.materialKey(provider.identifier()); }

    Configuration configuration;
    testing::ScriptedImageProvider provider;
    MaterialPtr material = Material::make();
};

// Switching variants has to undo the first before writing the second. A sets occlusion intensity
// to 0.5 and B never mentions it, so after B it must read 1.0 again instead of keeping 0.5.
TEST_F(MaterialApplyTest, ApplyingAThenBThenRestoringGivesBackTheOriginalState) {
    // Taken before the first apply, which already changes the material.
    const auto original = liveState(*material);
    configuration.apply(material, &provider);
    EXPECT_EQ(*material->specular()->contents().color(), Color::fromHex("00FF00"));
    EXPECT_EQ(material->ambientOcclusion()->intensity(), 0.5);

    selectVariant(1);
    configuration.apply(material, &provider);
    EXPECT_EQ(*material->diffuse()->contents().color(), Color::fromHex("0000FF"));
    EXPECT_TRUE(material->specular()->contents().isNone()) << "A's colour in an empty slot must not stay";
    EXPECT_FALSE(material->isDoubleSided());
    EXPECT_EQ(material->ambientOcclusion()->intensity(), 1.0);
    EXPECT_TRUE(material->diffuse()->contentsTransform().isIdentity());
    EXPECT_EQ(material->blendMode(), platform::scene::BlendMode::alpha);
    // Stored numbers are read in single precision and then widened. 0.9 has no exact binary form,
    // so comparing with the double 0.9 would fail.
    EXPECT_EQ(*material->roughness()->contents().number(), static_cast<double>(0.9f));

    // The second apply must not have replaced the backup with A's state: what comes back is the
    // material as it was before A.
    configuration.restoreMaterialConfiguration(material, key(), &provider);
    EXPECT_EQ(liveState(*material), original);
}

TEST_F(MaterialApplyTest, ResetCopiesBackTheWholeSavedState) {
    const auto original = liveState(*material);
    configuration.apply(material, &provider);
    // Neither variant names shininess, so replaying only the recorded key paths would leave 7 in
    // place. Just a copy of the whole backup brings the old value back.
    material->setShininess(7); // not recorded by any apply
    configuration.resetMaterial(material, key(), &provider);
    EXPECT_EQ(liveState(*material), original);

    // Without a backup, a reset makes one from the material as it is and leaves it unchanged.
    const MaterialPtr other = Material::make();
    other->setFresnelExponent(3);
    const auto before = liveState(*other);
    // The key is one no other test here uses, because a backup already cached under it would be
    // copied over the material.
    configuration.resetMaterial(other, "RESET-ONLY", nullptr);
    EXPECT_EQ(liveState(*other), before);
    EXPECT_TRUE(MaterialCache::shared().materialConfiguration(other));
}

TEST_F(MaterialApplyTest, NothingHappensWithoutSyncNameOrRecord) {
    // Tries both ways of applying, with and without a backup, and then reading. The cache is asked
    // by material, so backups that other tests left for their own materials do not disturb the
    // check.
    const auto untouched = [&](Configuration& c, const MaterialPtr& m) {
        const auto before = liveState(*m);
        c.apply(m, &provider);
        c.applyMaterialProperties(m, &provider);
        EXPECT_EQ(liveState(*m), before);
        EXPECT_TRUE(c.readMaterialConfiguration(m).empty());
        EXPECT_FALSE(MaterialCache::shared().materialConfiguration(m)) << "no backup is made";
    };
    // A copy, so the fixture's own configuration stays synced for the nameless and no-record cases
    // further down.
    Configuration unsynced = configuration;
    unsynced.syncMaterials = false;
    untouched(unsynced, Material::make());
    {
        SCOPED_TRACE("unsynced");
        const MaterialPtr named = Material::make();
        named->setName("Floor");
        untouched(unsynced, named);
    }
    {
        SCOPED_TRACE("nameless");
        untouched(configuration, Material::make());
    }
    {
        SCOPED_TRACE("no record");
        const MaterialPtr stranger = Material::make();
        stranger->setName("Ceiling");
        untouched(configuration, stranger);
    }
    // There is nothing to compare here; the call only has to return without touching the null
    // pointer.
    configuration.apply(nullptr, &provider); // no material at all
}

// Once the document has scenes, records come from the selected scene alone. Index 4 in a list of
// one, and -1, must both find nothing, and must not fall back on the document's own Floor record,
// which is still there.
TEST_F(MaterialApplyTest, ASceneIndexOutsideTheListReachesNoRecord) {
    configuration.scenes = std::vector<SceneConfig>{SceneConfig("scene.dae")};
    configuration.selection.sceneIndex = 4;
    const auto before = liveState(*material);
    configuration.apply(material, &provider);
    EXPECT_EQ(liveState(*material), before);
    EXPECT_TRUE(configuration.readMaterialConfiguration(material).empty());
    configuration.selection.sceneIndex = -1;
    configuration.apply(material, &provider);
    EXPECT_EQ(liveState(*material), before);
    EXPECT_EQ(liveRecords::materialScope(configuration), nullptr);
}

TEST_F(MaterialApplyTest, TheSelectedSceneHoldsTheRecords) {
    SceneConfig scene("scene.dae");
    MaterialConfig floor("Floor");
    // Only the diffuse colour is set. Variant A of the document's record would also make the
    // material double sided, which is how the test tells the two records apart.
    floor.setValue("#123456", "diffuse.contents");
    scene.materialConfig.insert_or_assign("Floor", floor);
    scene.materials = {"Floor"};
    configuration.scenes = std::vector<SceneConfig>{scene};
    configuration.selection.sceneIndex = 0;

    configuration.apply(material, &provider);
    EXPECT_EQ(*material->diffuse()->contents().color(), Color::fromHex("123456"));
    EXPECT_FALSE(material->isDoubleSided()) << "the document's own record is not used";
    EXPECT_EQ(key(), "DOC@0@-");
    EXPECT_TRUE(MaterialCache::shared().materialConfiguration(key()));
}

// Nothing is applied first: the variant decides which key paths are read, while the values come
// from the live material.
TEST_F(MaterialApplyTest, ReadingFollowsTheSelectedVariant) {
    selectVariant(1);
    const LiveValues values = configuration.readMaterialConfiguration(material);
    std::vector<std::string> keys;
    for (const auto& [k, v] : values)
        keys.push_back(k);
    // B's own key paths, its contents markers read nothing.
    EXPECT_EQ(keys, (std::vector<std::string>{"diffuse.contents", "roughness", "transparencyMode"}));
}

// With no cache entry made, there is nothing to restore from afterwards.
TEST_F(MaterialApplyTest, ApplyingWithoutBackupChangesOnlyTheMaterial) {
    configuration.applyMaterialProperties(material, &provider);
    EXPECT_EQ(*material->diffuse()->contents().color(), Color::fromHex("FF0000"));
    EXPECT_FALSE(MaterialCache::shared().materialConfiguration(material));
}

TEST_F(MaterialApplyTest, TakingOverAnotherDocumentsCurrentMaterial) {
    Configuration source;
    MaterialConfig stone("Stone");
    stone.setValue("#654321", "diffuse.contents");
    FilterSetting normalRecipe;
    normalRecipe.useFilter = true;
    stone.setFilterSetting(normalRecipe, FilterName::normal);
    source.materialConfig.clear();
    source.materials = {"Stone"};
    source.setMaterialConfig(stone, "Stone");

    configuration.applyConfiguration(source, &provider, material);
    // The values come from the source's current material, Stone, but land under the target's
    // current name, Floor. The filter settings travel with them.
    const MaterialConfig& taken = configuration.materialConfig.at("Floor");
    EXPECT_EQ(taken.material.at("diffuse.contents"), "#654321");
    EXPECT_TRUE(configuration.currentFilterConfig().filterSetting.at("Normal").useFilter);
    EXPECT_EQ(*material->diffuse()->contents().color(), Color::fromHex("654321"));

    Configuration unsynced = configuration;
    unsynced.syncMaterials = false;
    const MaterialPtr other = Material::make();
    other->setName("Floor");
    unsynced.applyConfiguration(source, &provider, other);
    // White is the diffuse of a fresh material, so nothing was written to this one.
    EXPECT_EQ(*other->diffuse()->contents().color(), Color::white());
}

} // namespace
} // namespace surfkit
