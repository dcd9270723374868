/*
 * Checks the cache that files frozen copies of live materials as backups, each under a key of
 * parts joined by "@" and tied to the material it was copied from. A test asks for a backup with
 * configuration(), changes or frees the live material, then looks the backup up again by key, by
 * material or through contents(). Lookup by material goes by object, while removal by key goes by
 * leading key parts. The tests make their own cache, except the last, which uses the process-wide
 * one and must empty it of its entry afterwards.
 */
#include "SurfkitCore/PBRConfiguration/MaterialCache.h"

#include "FakeImageProvider.h"

#include <gtest/gtest.h>

using namespace surfkit;
using platform::scene::Color;
using platform::scene::Material;
using platform::scene::MaterialPtr;
using platform::scene::Value;
using surfkit::testing::FakeImageProvider;
using surfkit::testing::onePixel;

namespace {

MaterialPtr named(const char* name) {
    MaterialPtr m = Material::make();
    m->setName(std::string(name));
    return m;
}

const MaterialKeyPathReader kRead = [](const Material& m, const std::string& path) { return m.value(path); };

// The tests compare this list with exact vectors, so they also depend on the order of contents().
// The expected lists are both in filing order and in sorted order.
std::vector<std::string> keys(const MaterialCache& cache) {
    std::vector<std::string> out;
    for (const auto& b : cache.contents())
        out.push_back(b->key());
    return out;
}

} // namespace

TEST(MaterialCache, SameKeyAndMaterialGiveTheSameBackupCopiedOnce) {
    MaterialCache cache;
    const MaterialPtr live = named("Wood");
    live->setValue(0.7, "roughness.contents");
    const MaterialBackupPtr first = cache.configuration(live, "D@0@1", nullptr);
    // The live value moves from 0.7 to 0.2 between two requests for the same key. If the second
    // request copied again, the backup would read 0.2 and restoring from it would lose the
    // original value.
    live->setValue(0.2, "roughness.contents");
    const MaterialBackupPtr second = cache.configuration(live, "D@0@1", nullptr);
    EXPECT_EQ(first, second);
    EXPECT_EQ(first->backupMaterial()->roughness()->contents(), Value(0.7)) << "the copy is frozen at creation";
    EXPECT_EQ(first->material(), live);
    EXPECT_EQ(first->configuration(), std::vector<std::string>{});
    EXPECT_FALSE(first->backupMaterial()->name()) << "a backup material has no name";
    EXPECT_EQ(cache.materialConfiguration("D@0@1"), first);
    EXPECT_EQ(cache.materialConfiguration(live), first);
    EXPECT_EQ(cache.backupMaterial(live), first->backupMaterial());
    EXPECT_FALSE(cache.materialConfiguration("D@0@2"));
    // A second material that is also called "Wood" finds nothing: backups belong to the material
    // object, not to its name.
    EXPECT_FALSE(cache.materialConfiguration(named("Wood")));
}

TEST(MaterialCache, TwoLiveMaterialsUnderOneKeyKeepTheirOwnBackups) {
    // Two materials of one selection are applied under the same key; each must be restored with its own values.
    MaterialCache cache;
    const MaterialPtr wood = named("Wood"), metal = named("Metal");
    wood->setValue("wood.png", "diffuse.contents");
    metal->setValue("metal.png", "diffuse.contents");
    const MaterialBackupPtr woodBackup = cache.configuration(wood, "D@0@0", nullptr);
    const MaterialBackupPtr metalBackup = cache.configuration(metal, "D@0@0", nullptr);
    ASSERT_NE(woodBackup, metalBackup);
    EXPECT_EQ(metalBackup->backupMaterial()->diffuse()->contents(), Value("metal.png"));
    EXPECT_EQ(cache.materialConfiguration(metal), metalBackup);
    EXPECT_EQ(cache.materialConfiguration("D@0@0"), woodBackup) << "by key alone: the first made";
    // Asked again after the second material was filed under the key, the cache must still pick by
    // key and material together. Picking by key alone would pass here but hand Metal the values of
    // Wood.
    EXPECT_EQ(cache.configuration(wood, "D@0@0", nullptr), woodBackup);
}

TEST(MaterialCache, CopyingThroughTheProviderResolvesPaths) {
    FakeImageProvider provider;
    const auto image = onePixel(200);
    provider.images["found.png"] = image;
    MaterialCache cache;
    struct Case {
        Value contents;
        Value expected;
    } cases[] = {
        {"found.png", Value(image)},
        {"missing.png", "missing.png"}, // the provider gives none: the path stays
        {"broken.png", "broken.png"},   // the provider fails: the path stays
        {Color::sRGB(1, 0, 0), Color::sRGB(1, 0, 0)},
    };
    // Each case files under a new key, K@0 to K@3, and uses a new material, so no case can be
    // answered with the backup of an earlier one.
    int n = 0;
    for (const auto& c : cases) {
        const MaterialPtr live = Material::make();
        live->setValue(c.contents, "diffuse.contents");
        const auto backup = cache.configuration(live, "K@" + std::to_string(n++), &provider);
        EXPECT_EQ(backup->backupMaterial()->diffuse()->contents(), c.expected);
        EXPECT_EQ(live->diffuse()->contents(), c.contents) << "the live material is not changed";
    }
}

TEST(MaterialCache, FreedMaterialsLeaveBackupsFoundByKeyOnly) {
    MaterialCache cache;
    MaterialPtr live = named("Gone");
    const MaterialBackupPtr backup = cache.configuration(live, "D@1@0", nullptr);
    backup->addConfiguration({"diffuse.contents"});
    // Drops the only owner of the material. The backup does not keep its material alive, so
    // material() turns empty while the frozen copy stays reachable by key.
    live.reset();
    EXPECT_FALSE(backup->material());
    EXPECT_FALSE(cache.materialConfiguration(named("Gone")));
    EXPECT_EQ(cache.materialConfiguration("D@1@0"), backup);
    // With the material gone the description starts with the word "Material" in place of its name,
    // followed by the key and one tabbed line for each key path added.
    EXPECT_EQ(backup->description(), "Material -> D@1@0\n\tdiffuse.contents\n");

    // A new live material under that key gets its own backup, which takes the orphan's place.
    const MaterialPtr again = named("Again");
    const MaterialBackupPtr fresh = cache.configuration(again, "D@1@0", nullptr);
    EXPECT_NE(fresh, backup);
    // The test still holds the old backup, so it lives on, but the cache no longer lists it: one
    // entry remains, not two.
    EXPECT_EQ(cache.contents().size(), 1u);
    EXPECT_EQ(fresh->description(), "Again -> D@1@0\n");
}

TEST(MaterialCache, RemovingByMaterialAndByKeyPrefix) {
    MaterialCache cache;
    const MaterialPtr shared = named("Shared"), other = named("Other");
    cache.configuration(shared, "X@1@0", nullptr);
    cache.configuration(shared, "X@2@1", nullptr);
    cache.configuration(other, "X@10@3", nullptr);
    // Removes both entries of the material, X@1@0 and X@2@1, whatever their keys, and leaves the
    // one that belongs to the other material.
    cache.remove(shared);
    EXPECT_EQ(keys(cache), std::vector<std::string>{"X@10@3"});
    cache.remove(other);
    EXPECT_TRUE(cache.contents().empty());

    std::vector<MaterialPtr> keep; // backups only find live materials, so keep them alive
    for (const char* key : {"X@1@0", "X@1@5", "X@10@3", "X@2@1", "X@1", "Y@1@0"}) {
        keep.push_back(Material::make());
        cache.configuration(keep.back(), key, nullptr);
    }
    cache.removeMaterials("-@-");
    EXPECT_EQ(cache.contents().size(), 6u) << "a key of placeholders only removes nothing";
    // The placeholder falls away and "X@1" is left, which removes X@1@0, X@1@5 and X@1 itself.
    // X@10@3 stays although its text also starts with "X@1", because parts are matched whole.
    cache.removeMaterials("X@1@-");
    EXPECT_EQ(keys(cache), (std::vector<std::string>{"X@10@3", "X@2@1", "Y@1@0"}));
    cache.removeBackups({cache.materialConfiguration("Y@1@0")});
    EXPECT_EQ(keys(cache), (std::vector<std::string>{"X@10@3", "X@2@1"}));
    cache.removeMaterials("X");
    EXPECT_TRUE(cache.contents().empty());
}

// Parts that are just "-" are dropped wherever they stand and the rest is joined again, so "D@-@3"
// becomes "D@3". A key of placeholders alone becomes empty, the case in which removeMaterials
// removes nothing.
TEST(MaterialCache, KeyWithoutPlaceholders) {
    EXPECT_EQ(MaterialCache::keyWithoutPlaceholders("D@2@-"), "D@2");
    EXPECT_EQ(MaterialCache::keyWithoutPlaceholders("-@-"), "");
    EXPECT_EQ(MaterialCache::keyWithoutPlaceholders("D@-@3"), "D@3");
    EXPECT_EQ(MaterialCache::keyWithoutPlaceholders("D"), "D");
    EXPECT_EQ(MaterialCache::keyWithoutPlaceholders("D@-x"), "D@-x") << "whole components only";
}

TEST(MaterialCache, TheSharedCacheKeepsWhatIsFiledInIt) {
    // Every caller of the process reaches the same backups: one filed through one use is found by the next.
    const MaterialPtr live = named("Shared");
    const MaterialBackupPtr filed = MaterialCache::shared().configuration(live, "Shared@7@7", nullptr);
    EXPECT_EQ(MaterialCache::shared().materialConfiguration("Shared@7@7"), filed);
    EXPECT_EQ(MaterialCache::shared().configuration(live, "Shared@7@7", nullptr), filed);
    // The shared cache outlives this test, so its entry is taken out again; otherwise later tests
    // in the same process would find it.
    MaterialCache::shared().removeBackups({filed});
    EXPECT_FALSE(MaterialCache::shared().materialConfiguration("Shared@7@7"));
}
