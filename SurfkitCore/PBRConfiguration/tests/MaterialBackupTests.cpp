/*
 * Checks the backup record of a live material and the copy routine that moves a material's state
 * into another. A MaterialBackup holds the live material, a copy of it, a key and a growing list
 * of key paths; its values are read from the copy along that list, and its description combines
 * the live name, the key and the list. copyMaterial carries over slots and settings, and can swap
 * image paths for bitmaps when given a provider.
 */
#include "SurfkitCore/PBRConfiguration/MaterialBackup.h"

#include "FakeImageProvider.h"

#include "Platform/Scene/Transaction.h"

#include <gtest/gtest.h>

using namespace surfkit;
using namespace platform::scene;
using surfkit::testing::FakeImageProvider;
using surfkit::testing::onePixel;

TEST(MaterialBackup, AddConfigurationAppendsOnlyNewPaths) {
    MaterialBackup backup(Material::make(), Material::make(), "K");
    backup.addConfiguration({"a", "b"});
    // "b" is already listed, so only "c" is appended and the order of first arrival is kept.
    backup.addConfiguration({"b", "c"});
    EXPECT_EQ(backup.configuration(), (std::vector<std::string>{"a", "b", "c"}));
    // New paths are compared with the list as it was before the call, not with each other, so a
    // path repeated within one call goes in twice.
    backup.addConfiguration({"d", "d"});
    EXPECT_EQ(backup.configuration(), (std::vector<std::string>{"a", "b", "c", "d", "d"}));
    // A backup without a list stays without one: adding paths does not start a new list.
    backup.setConfiguration(std::nullopt);
    backup.addConfiguration({"e"});
    EXPECT_FALSE(backup.configuration());
}

TEST(MaterialBackup, BackupConfigurationReadsRecordedPathsThatHaveValues) {
    const MaterialPtr copy = Material::make();
    // Only the copy gets this value. The live material stays fresh, so finding "wood.png" later
    // proves that the backup reads the copy.
    copy->setValue("wood.png", "diffuse.contents");
    MaterialBackup backup(Material::make(), copy, "K");
    // The backup does not know how to read a path itself; the caller hands in the reader.
    const MaterialKeyPathReader read = [](const Material& m, const std::string& path) { return m.value(path); };
    // The copy has contents already, but no path is recorded yet, so nothing is reported.
    EXPECT_TRUE(backup.backupConfiguration(read).empty());
    backup.addConfiguration({"diffuse.contents", "specular.contents", "normal.intensity"});
    const auto values = backup.backupConfiguration(read);
    EXPECT_EQ(values.size(), 2u);
    EXPECT_EQ(values.at("diffuse.contents"), Value("wood.png"));
    // Nobody set this intensity. A default still counts as a value, unlike an empty slot.
    EXPECT_EQ(values.at("normal.intensity"), Value(1.0));
    EXPECT_EQ(values.count("specular.contents"), 0u) << "an empty slot reads none and is left out";
}

TEST(MaterialBackup, DescriptionNamesTheLiveMaterial) {
    const MaterialPtr live = Material::make();
    MaterialBackup backup(live, Material::make(), "D@0@1");
    EXPECT_EQ(backup.description(), "Material -> D@0@1\n");
    // The name is looked up when the description is made, so a rename after the backup was created
    // shows up. Before it, the nameless material is written as "Material".
    live->setName("Brick");
    backup.addConfiguration({"lighting", "diffuse.contents"});
    EXPECT_EQ(backup.description(), "Brick -> D@0@1\n\tlighting\n\tdiffuse.contents\n");
    EXPECT_EQ(backup.debugDescription(), backup.description());
}

TEST(CopyMaterial, CopiesEverySlotFieldAndSettingButNotTheName) {
    const MaterialPtr from = Material::make();
    from->setName("Source");
    const Transform shifted = Transform::translation(0.25, 0, 0);
    for (const Material::Slot slot : Material::allSlots()) {
        MaterialProperty& p = *from->property(slot);
        // Each slot gets a text of its own, for instance its slot name followed by ".png", so
        // contents copied into the wrong slot would be noticed.
        p.setContents(std::string(Material::slotName(slot)) + ".png");
        p.setWrapS(WrapMode::repeat);
        p.setWrapT(WrapMode::mirror);
        p.setIntensity(0.5);
        p.setMipFilter(FilterMode::nearest);
        p.setMinificationFilter(FilterMode::nearest);
        p.setMagnificationFilter(FilterMode::none);
        p.setMaxAnisotropy(8);
        p.setMappingChannel(1);
        p.setContentsTransform(shifted);
        p.setTextureComponents(ColorMask::red);
        // A value under a key that is not a built-in field. It must stay behind, as must
        // "customKey" on the material below.
        p.setValue(3.0, "customField");
    }
    from->setTransparencyMode(TransparencyMode::singleLayer);
    from->setShininess(0.3);
    from->setTransparency(0.4);
    from->setDoubleSided(true);
    from->setLitPerPixel(false);
    from->setFillMode(FillMode::lines);
    from->setCullMode(CullMode::front);
    from->setLocksAmbientWithDiffuse(false);
    from->setWritesToDepthBuffer(false);
    from->setReadsFromDepthBuffer(false);
    from->setColorBufferWriteMask(ColorMask::green);
    from->setFresnelExponent(2.5);
    from->setLightingModelName(LightingModel::physicallyBased);
    from->setBlendMode(BlendMode::replace);
    from->setValue("tag", "customKey");

    const MaterialPtr to = Material::make();
    // Without a provider the contents are taken over as they are, so the paths arrive as text.
    copyMaterial(*from, *to, nullptr);
    for (const Material::Slot slot : Material::allSlots()) {
        SCOPED_TRACE(Material::slotName(slot));
        const MaterialProperty& p = *to->property(slot);
        EXPECT_EQ(p.contents(), Value(std::string(Material::slotName(slot)) + ".png"));
        EXPECT_EQ(p.wrapS(), WrapMode::repeat);
        EXPECT_EQ(p.wrapT(), WrapMode::mirror);
        EXPECT_EQ(p.intensity(), 0.5);
        EXPECT_EQ(p.mipFilter(), FilterMode::nearest);
        EXPECT_EQ(p.minificationFilter(), FilterMode::nearest);
        EXPECT_EQ(p.magnificationFilter(), FilterMode::none);
        EXPECT_EQ(p.maxAnisotropy(), 8);
        EXPECT_EQ(p.mappingChannel(), 1);
        EXPECT_EQ(p.contentsTransform(), shifted);
        EXPECT_EQ(p.textureComponents(), ColorMask::red);
        EXPECT_TRUE(p.value("customField").isNone());
    }
    EXPECT_EQ(to->transparencyMode(), TransparencyMode::singleLayer);
    EXPECT_EQ(to->shininess(), 0.3);
    EXPECT_EQ(to->transparency(), 0.4);
    EXPECT_TRUE(to->isDoubleSided());
    EXPECT_FALSE(to->isLitPerPixel());
    EXPECT_EQ(to->fillMode(), FillMode::lines);
    EXPECT_EQ(to->cullMode(), CullMode::front);
    EXPECT_FALSE(to->locksAmbientWithDiffuse());
    EXPECT_FALSE(to->writesToDepthBuffer());
    EXPECT_FALSE(to->readsFromDepthBuffer());
    EXPECT_EQ(to->colorBufferWriteMask(), ColorMask::green);
    EXPECT_EQ(to->fresnelExponent(), 2.5);
    EXPECT_EQ(to->lightingModelName(), LightingModel::physicallyBased);
    EXPECT_EQ(to->blendMode(), BlendMode::replace) << "restoring must bring the blend mode back too";
    EXPECT_FALSE(to->name());
    EXPECT_TRUE(to->value("customKey").isNone());
    EXPECT_EQ(Transaction::depth(), 0) << "the copy's own transaction is closed";
}

// Covers three kinds of contents: a path the provider knows becomes its bitmap, a path it does not
// know stays text, and contents that were never set to a path pass through unchanged.
TEST(CopyMaterial, ProviderImagesReplaceResolvableContentsOnly) {
    FakeImageProvider provider;
    const auto image = onePixel(10);
    provider.images["a.png"] = image;
    const MaterialPtr from = Material::make();
    from->diffuse()->setContents("a.png");
    from->normal()->setContents("nowhere.png");
    const MaterialPtr to = Material::make();
    copyMaterial(*from, *to, &provider);
    EXPECT_EQ(to->diffuse()->contents().bitmap(), image);
    // A failed lookup must not empty the slot, or the path would be lost with the copy.
    EXPECT_EQ(to->normal()->contents(), Value("nowhere.png"));
    EXPECT_EQ(to->roughness()->contents(), from->roughness()->contents());
}
