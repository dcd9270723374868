/*
 * Pins down how stored configuration text and live material values are turned into each other.
 * Sync writes a stored text to a key path by a list of ordered rules, read takes the typed value
 * back, and apply writes such a typed value again, so the three are tested singly and as a round
 * trip. Further tests cover which key paths a whole configuration reads, and how slot contents are
 * classed, defaulted and viewed as image, text, URL, colour or number. Most cases start from a new
 * material, because the expected results lean on its defaults.
 */
#include "SurfkitCore/PBRConfiguration/MaterialBridge.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <unistd.h>

#include "Platform/Scene/Transform.h"
#include "SurfkitCore/PBRConfiguration/FilterName.h"
#include "SurfkitCore/PBRConfiguration/tests/MaterialBridgeTestSupport.h"

namespace surfkit {
namespace {

using platform::scene::BlendMode;
using platform::scene::Color;
using platform::scene::CullMode;
using platform::scene::LightingModel;
using platform::scene::Material;
using platform::scene::TransparencyMode;
using platform::scene::Value;
using platform::scene::WrapMode;
using testing::liveState;
using testing::storedText;

// One write to a fresh material. The text in `what` starts with the number of the rule that should
// handle the write and is shown when the check fails.
struct SyncCase {
    const char* what;
    std::string value;
    std::string keyPath;
    // Checks the material after the write; `before` is its state before it.
    std::function<void(const Material&, const std::map<std::string, Value>& before)> check;
};

// Compares every field of every slot and all listed settings, so a dropped value that ends up in
// some other place fails as well.
void unchanged(const Material& m, const std::map<std::string, Value>& before) {
    EXPECT_EQ(liveState(m), before);
}

// One or more cases for each of the sixteen write rules, in rule order.
TEST(MaterialBridgeSync, EachRuleOfTheStoredValueWriter) {
    // The order of the rules matters, since a value is handled by the first one that fits.
    // "#FF0000" for diffuse.intensity is taken as a colour by rule 4 and never reaches the
    // intensity rule 15. Bad values are mostly dropped: blend mode "5.0" is no integer and "99"
    // names no mode, so both leave the material alone. Flags are stricter about their text than
    // about failure: "true" for isDoubleSided is simply not "1" and writes false.
    const std::vector<SyncCase> cases = {
        {"1 contents marker", "floatValue", "roughness.contents.type", unchanged},
        {"2 five-number transform", "2 3 1 1 0", "diffuse.contentsTransform",
         [](const Material& m, auto&) {
             // The first two of the five numbers are the offset and end up in the matrix's
             // translation cells; the next two are the scale, as the occlusion case below shows
             // with 2 in m11.
             EXPECT_EQ(m.diffuse()->contentsTransform().m41, 2);
             EXPECT_EQ(m.diffuse()->contentsTransform().m42, 3);
         }},
        {"2 occlusion transform reaches the ambient-occlusion slot", "0 0 2 2 0", "occlusion.contentsTransform",
         [](const Material& m, auto&) { EXPECT_EQ(m.ambientOcclusion()->contentsTransform().m11, 2); }},
        {"2 a text that is no matrix is dropped", "not a matrix", "diffuse.contentsTransform", unchanged},
        {"3 anisotropy on", "1", "diffuse.maxAnisotropy",
         [](const Material& m, auto&) { EXPECT_EQ(m.diffuse()->maxAnisotropy(), std::numeric_limits<float>::max()); }},
        {"3 anisotropy other than 1", "16", "diffuse.maxAnisotropy",
         [](const Material& m, auto&) { EXPECT_EQ(m.diffuse()->maxAnisotropy(), 0); }},
        {"4 colour goes to the slot's contents whatever the field", "#FF0000", "diffuse.intensity",
         [](const Material& m, auto&) {
             EXPECT_EQ(*m.diffuse()->contents().color(), Color::fromHex("#FF0000"));
             // The intensity keeps its default of 1, although its key path was the one named.
             EXPECT_EQ(m.diffuse()->intensity(), 1);
         }},
        {"4 specular colour reaches the specular slot", "#00FF00", "specular.contents",
         [](const Material& m, auto&) { EXPECT_EQ(*m.specular()->contents().color(), Color::fromHex("00FF00")); }},
        {"4 colour for a key without slot is dropped", "#00FF00", "ambientOcclusion.contents", unchanged},
        {"5 lit per pixel", "0", "isLitPerPixel", [](const Material& m, auto&) { EXPECT_FALSE(m.isLitPerPixel()); }},
        {"6 double sided", "1", "isDoubleSided", [](const Material& m, auto&) { EXPECT_TRUE(m.isDoubleSided()); }},
        {"6 double sided only by 1", "true", "isDoubleSided",
         [](const Material& m, auto&) { EXPECT_FALSE(m.isDoubleSided()); }},
        {"7 cull front", "1", "cullMode", [](const Material& m, auto&) { EXPECT_EQ(m.cullMode(), CullMode::front); }},
        {"8 depth writes", "0", "writesToDepthBuffer",
         [](const Material& m, auto&) { EXPECT_FALSE(m.writesToDepthBuffer()); }},
        {"9 depth reads", "0", "readsFromDepthBuffer",
         [](const Material& m, auto&) { EXPECT_FALSE(m.readsFromDepthBuffer()); }},
        {"10 ambient lock", "0", "locksAmbientWithDiffuse",
         [](const Material& m, auto&) { EXPECT_FALSE(m.locksAmbientWithDiffuse()); }},
        {"11 blend mode", "5", "blendMode",
         [](const Material& m, auto&) { EXPECT_EQ(m.blendMode(), BlendMode::replace); }},
        {"11 blend mode that is no integer", "5.0", "blendMode", unchanged},
        {"11 blend mode outside the modes", "99", "blendMode", unchanged},
        {"12 colour mask", "6", "colorBufferWriteMask",
         [](const Material& m, auto&) { EXPECT_EQ(m.colorBufferWriteMask(), 6); }},
        {"12 empty colour mask", "", "colorBufferWriteMask", unchanged},
        {"13 lighting", "Blinn", "lighting",
         [](const Material& m, auto&) { EXPECT_EQ(m.lightingModelName(), LightingModel::blinn); }},
        {"13 older lighting text", "PBR", "lighting",
         [](const Material& m, auto&) { EXPECT_EQ(m.lightingModelName(), LightingModel::phong); }},
        {"14 metallic preset", "1.0", "metallic", unchanged},
        {"15 intensity", "0.5", "roughness.intensity",
         [](const Material& m, auto&) {
             EXPECT_EQ(m.roughness()->intensity(), 0.5);
             // 0.1 is the roughness contents of a fresh material; writing the intensity must not
             // touch it. The cast is there because that default is a single-precision number.
             EXPECT_EQ(*m.roughness()->contents().number(), static_cast<double>(0.1f));
         }},
        {"15 intensity that is no number", "strong", "roughness.intensity", unchanged},
        {"15 occlusion intensity reaches its slot", "0.25", "occlusion.intensity",
         [](const Material& m, auto&) { EXPECT_EQ(m.ambientOcclusion()->intensity(), 0.25); }},
        {"15 illumination intensity reaches its slot", "0.75", "illumination.intensity",
         [](const Material& m, auto&) { EXPECT_EQ(m.selfIllumination()->intensity(), 0.75); }},
        {"16 number contents", "0.5", "roughness.contents",
         [](const Material& m, auto&) { EXPECT_EQ(*m.roughness()->contents().number(), 0.5); }},
        {"16 bare property key", "0.3", "metalness",
         [](const Material& m, auto&) { EXPECT_EQ(*m.metalness()->contents().number(), static_cast<double>(0.3f)); }},
        {"16 path without a provider stays text", "maps/wood.png", "diffuse.contents",
         [](const Material& m, auto&) { EXPECT_EQ(*m.diffuse()->contents().text(), "maps/wood.png"); }},
        {"16 illumination contents", "0.4", "illumination.contents",
         [](const Material& m, auto&) {
             // 0.4 is not exact in binary, so the expected value takes the same way through single
             // precision. Values such as 0.5 and 0.25 are exact and need no cast.
             EXPECT_EQ(*m.selfIllumination()->contents().number(), static_cast<double>(0.4f));
         }},
        {"16 setting by key", "2", "transparencyMode",
         [](const Material& m, auto&) { EXPECT_EQ(m.transparencyMode(), TransparencyMode::singleLayer); }},
        {"16 slot field by key", "2", "occlusion.wrapS",
         [](const Material& m, auto&) { EXPECT_EQ(m.ambientOcclusion()->wrapS(), WrapMode::repeat); }},
        {"16 a number beyond single precision is infinity", "1e50", "roughness.contents",
         [](const Material& m, auto&) {
             // The text is read as a float, whose largest value is about 3.4e38. 1e50 lies beyond
             // that and becomes infinity, while 1e-50 in the next case is too small and becomes
             // zero.
             EXPECT_EQ(*m.roughness()->contents().number(), std::numeric_limits<double>::infinity());
         }},
        {"15 a tiny intensity is zero", "1e-50", "roughness.intensity",
         [](const Material& m, auto&) { EXPECT_EQ(m.roughness()->intensity(), 0); }},
        {"16 number with a blank is no number", " 0.5", "roughness.contents",
         [](const Material& m, auto&) { EXPECT_EQ(*m.roughness()->contents().text(), " 0.5"); }},
    };
    for (const SyncCase& c : cases) {
        SCOPED_TRACE(c.what);
        // A new material for each case keeps one write from showing up in the next check.
        Material material;
        const auto before = liveState(material);
        // With no provider, an image path cannot be looked up and is stored as text.
        liveMaterial::sync(material, c.value, c.keyPath, nullptr);
        c.check(material, before);
    }
}

// Goes through the ways a path lookup can end. Bytes that decode give a bitmap, and bytes that do
// not decode clear the slot. If reading throws, the full path is stored when the file exists and
// the original text when it does not. If there are no bytes at all, the original text stays.
TEST(MaterialBridgeSync, ImagePathsResolveThroughTheProvider) {
    // The process id keeps test processes that run at the same time out of each other's folder.
    const auto folder = std::filesystem::temp_directory_path() / ("lumatex-bridge-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    // The one file that really exists. Its content does not matter, because the provider refuses
    // to read it and only its presence is looked at.
    std::ofstream(folder / "present.png") << "x";

    testing::ScriptedImageProvider provider;
    provider.folder = folder;
    provider.data["good.png"] = testing::pngBytes(200);
    provider.data["junk.png"] = {1, 2, 3};
    // Both paths throw on reading; they differ only in whether a file is there.
    provider.unreadable = {"present.png", "absent.png"};

    // Returns the contents by value, since the material they belong to is gone when the lambda
    // ends.
    const auto contentsAfter = [&](const std::string& path) {
        Material material;
        liveMaterial::sync(material, path, "diffuse.contents", &provider);
        return material.diffuse()->contents();
    };
    const Value decoded = contentsAfter("good.png");
    // Must stop the test on failure, as the next line uses the bitmap.
    ASSERT_TRUE(decoded.bitmap());
    EXPECT_EQ(decoded.bitmap()->width(), 1);
    EXPECT_TRUE(contentsAfter("junk.png").isNone()) << "bytes that are no image clear the contents";
    // The result is the resolved path inside the folder, not the short name that was stored.
    EXPECT_EQ(*contentsAfter("present.png").text(), (folder / "present.png").string());
    EXPECT_EQ(*contentsAfter("absent.png").text(), "absent.png");
    EXPECT_EQ(*contentsAfter("unknown.png").text(), "unknown.png") << "no data keeps the stored text";

    // A path for a key with no slot is resolved too, and set by key.
    Material material;
    // The bridge itself knows this slot only as "occlusion", so the write falls through to the
    // material's own lookup by key, which does know "ambientOcclusion". A colour for the same key
    // path is dropped instead, as the rule table shows.
    liveMaterial::sync(material, "good.png", "ambientOcclusion.contents", &provider);
    EXPECT_TRUE(material.ambientOcclusion()->contents().bitmap());
    std::filesystem::remove_all(folder);
}

// One row of the round trip. The text read back may differ from the stored one without anything
// being lost: "1" for glass is kept as a number and reads as "1.0".
struct RoundTrip {
    std::string keyPath;
    std::string stored;
    std::string readBack; // what reading gives back, as stored text
};

// A stored text written to a fresh material and read back; then the read value written to another fresh material
// reads the same again.
TEST(MaterialBridgeReadApply, EveryKeyOfTheVocabularyRoundTrips) {
    // A transform reads back as the text of its matrix, so the expected text is computed from the
    // five numbers instead of being spelled out.
    const std::string turned = platform::scene::transformString(*platform::scene::transformMatrix("0.5 0 2 2 90"));
    const std::vector<RoundTrip> table = {
        {"lighting", "Physically Based", "Physically Based"},
        {"lighting", "Constant", "Constant"},
        {"diffuse.contents", "#336699", "#336699"},
        {"diffuse.contents", "textures/wood.png", "textures/wood.png"},
        {"diffuse", "0.5", "0.5"},
        {"diffuse.intensity", "0.5", "0.5"},
        {"diffuse.contentsTransform", "0.5 0 2 2 90", turned},
        {"diffuse.maxAnisotropy", "1", "1"},
        {"diffuse.wrapT", "4", "4"},
        {"diffuse.minificationFilter", "1", "1"},
        {"diffuse.magnificationFilter", "0", "0"},
        {"diffuse.mipFilter", "1", "1"},
        {"diffuse.mappingChannel", "1", "1"},
        {"diffuse.textureComponents", "8", "8"},
        {"normal.contents", "textures/normal.png", "textures/normal.png"},
        {"emission.contents", "#102030", "#102030"},
        {"illumination.contents", "#0A0B0C", "#0A0B0C"},
        {"illumination.intensity", "0.75", "0.75"},
        {"displacement.contents", "0.2", "0.2"},
        {"roughness", "0.25", "0.25"},
        {"roughness.contents", "0.7", "0.7"},
        {"metalness.contents", "1.0", "1.0"},
        {"metallic", "metallic", "<none>"},
        {"occlusion.contents", "#FFFFFF", "#FFFFFF"},
        {"occlusion.intensity", "0.5", "0.5"},
        {"occlusion.contentsTransform", "2 3 1 1 0",
         platform::scene::transformString(*platform::scene::transformMatrix("2 3 1 1 0"))},
        {"occlusion.wrapS", "2", "2"},
        {"intensity", "0.5", "0.5"},
        {"specular.contents", "#808080", "#808080"},
        {"reflective.contents", "textures/sky.hdr", "textures/sky.hdr"},
        {"transparent.contents", "0.9", "0.9"},
        {"multiply.contents", "#C0C0C0", "#C0C0C0"},
        {"ambient.contents", "#202020", "#202020"},
        {"clearCoat.contents", "0.8", "0.8"},
        {"clearCoatNormal.contents", "textures/coat.png", "textures/coat.png"},
        {"clearCoatRoughness.contents", "0.1", "0.1"},
        {"glass", "1", "1.0"},
        {"transparency", "0.5", "0.5"},
        {"isLitPerPixel", "0", "0"},
        {"isDoubleSided", "1", "1"},
        {"fillMode", "1", "1"},
        {"cullMode", "1", "1"},
        {"transparencyMode", "3", "3"},
        {"locksAmbientWithDiffuse", "0", "0"},
        {"writesToDepthBuffer", "0", "0"},
        {"colorBufferWriteMask", "7", "7"},
        {"readsFromDepthBuffer", "0", "0"},
        {"fresnelExponent", "2.5", "2.5"},
        {"blendMode", "1", "1"},
        {"metallicRoughnessOcclusion", "textures/orm.png", "textures/orm.png"},
        {"KHR_materials_clearcoat", "1", "1.0"},
        {"roughness.contents.type", "floatValue", "<none>"},
    };
    testing::ScriptedImageProvider provider; // knows no bytes: stored paths stay paths
    for (const RoundTrip& row : table) {
        SCOPED_TRACE(row.keyPath + " = " + row.stored);
        // Fresh for each row, so that a value read back can only come from this row's write or
        // from a default.
        Material written;
        liveMaterial::sync(written, row.stored, row.keyPath, &provider);
        const Value live = liveMaterial::read(written, row.keyPath);
        EXPECT_EQ(storedText(live, row.keyPath), row.readBack);

        Material restored;
        // Here the typed value goes in, not the stored text, and no provider is given, so paths
        // stay paths.
        liveMaterial::apply(restored, live, row.keyPath, nullptr);
        // Compared with the live value itself and not with its text, which would hide a change of
        // type. For rows without a value, applying none must leave the second material without one
        // too.
        EXPECT_EQ(liveMaterial::read(restored, row.keyPath), live);
    }
}

// Apply expects the types that read returns and does not parse text. A cull mode as text, a flag
// as a number and a transform as five numbers are therefore all passed over, although sync accepts
// comparable texts.
TEST(MaterialBridgeReadApply, ValuesOfAnotherKindAreIgnored) {
    Material material;
    const auto before = liveState(material);
    liveMaterial::apply(material, Value("front"), "cullMode", nullptr);
    liveMaterial::apply(material, Value(1.0), "isDoubleSided", nullptr);
    // "Blinn" is the stored spelling, while the live value is "blinn".
    liveMaterial::apply(material, Value("Blinn"), "lighting", nullptr); // a platform name is expected
    liveMaterial::apply(material, Value("0 0 1 1 0"), "diffuse.contentsTransform", nullptr);
    EXPECT_EQ(liveState(material), before);
}

TEST(MaterialBridgeReadApply, ContentsGoThroughTheProviderOnApply) {
    testing::FakeImageProvider provider;
    provider.images["wood.png"] = testing::onePixel(9);
    Material material;
    liveMaterial::apply(material, Value("wood.png"), "diffuse.contents", &provider);
    EXPECT_EQ(material.diffuse()->contents().bitmap(), provider.images["wood.png"]);
    // A bare slot name stands for the contents of that slot. A colour is no path, so the provider
    // has no part in it.
    liveMaterial::apply(material, Value(Color::black()), "normal", &provider);
    EXPECT_EQ(*material.normal()->contents().color(), Color::black());
}

// Sets just the two switches that decide whether a map is in use; everything else in the setting
// keeps its default.
FilterSetting recipe(bool useFilter, bool useAlternateFilter) {
    FilterSetting setting;
    setting.useFilter = useFilter;
    setting.useAlternateFilter = useAlternateFilter;
    return setting;
}

// The key paths to read come from two places: the filter settings, which name the maps in use, and
// the material's own stored keys. A map counts when either of its switches is on, and the diffuse
// map also counts when there is a source photo. Type markers are left out, so three maps and two
// stored keys make five values.
TEST(MaterialBridgeReadApply, AConfigurationReadsTheMapsInUseAndItsKeyPaths) {
    ConfigurationView view;
    view.filterConfig.emplace();
    // The photo alone brings in diffuse.contents, since both switches of the diffuse recipe are
    // off.
    view.filterConfig->imageFile = "photo.jpg";
    view.filterConfig->filterSetting = {
        {"Diffuse", recipe(false, false)},          // counts: the configuration has a source photo
        {"Metallic", recipe(true, false)},          // metalness.contents
        {"Ambient Occlusion", recipe(false, true)}, // ambientOcclusion.contents
        {"Roughness", recipe(false, false)},        // not in use
        {"default", recipe(true, true)},            // no map
        {"Bogus", recipe(true, true)},              // no map
    };
    view.material = {{"lighting", "Blinn"}, {"roughness.contents.type", "floatValue"}, {"occlusion.intensity", "0.5"}};

    Material material;
    // Differs from the stored "0.5", so the check below can tell that the value comes from the
    // live material and not from the configuration.
    material.ambientOcclusion()->setIntensity(0.3);
    const LiveValues values = liveMaterial::read(material, view);
    std::vector<std::string> keys;
    for (const auto& [key, value] : values)
        keys.push_back(key);
    // The expected keys are in alphabetical order, the order in which the values are iterated, and
    // not in the order of the settings above.
    EXPECT_EQ(keys, (std::vector<std::string>{"ambientOcclusion.contents", "diffuse.contents", "lighting",
                                              "metalness.contents", "occlusion.intensity"}));
    EXPECT_EQ(*values.at("occlusion.intensity").number(), 0.3);

    view.filterConfig->imageFile.reset();
    // Without the photo nothing speaks for the diffuse map any more, and its key path drops out.
    EXPECT_FALSE(liveMaterial::read(material, view).contains("diffuse.contents"));
    view.filterConfig.reset();
    // With no filter settings only the stored keys are left: lighting and occlusion.intensity. The
    // roughness marker still does not count.
    EXPECT_EQ(liveMaterial::read(material, view).size(), 2u);
}

TEST(MaterialBridgeContents, LiveContentsKindsAndDefaults) {
    Material material;
    EXPECT_TRUE(liveMaterial::isDefaultMaterialContents(material, MaterialKeys::roughness));
    EXPECT_TRUE(liveMaterial::isDefaultMaterialContents(material, MaterialKeys::metalness));
    EXPECT_TRUE(liveMaterial::isDefaultMaterialContents(material, MaterialKeys::diffuse));
    // A fresh specular slot is empty, and empty does not count as default contents here.
    EXPECT_FALSE(liveMaterial::isDefaultMaterialContents(material, MaterialKeys::specular));
    EXPECT_FALSE(liveMaterial::isDefaultMaterialContents(material, MaterialKeys::reflective));
    EXPECT_EQ(liveMaterial::materialContentType(material, "roughness"), MaterialPropertyType::floatValue);
    // An empty slot has no contents to judge by, so the type follows from the key: a number for
    // roughness, an image for reflective.
    EXPECT_EQ(liveMaterial::materialContentType(material, "reflective"), MaterialPropertyType::image);
    EXPECT_EQ(liveMaterial::materialContentType(material, "diffuse"), MaterialPropertyType::color);

    material.metalness()->setContents(Color::black());
    // Black in the metalness slot is read as the number 0, so it also passes as the default. Other
    // colours are not converted: grey 0.1 below stays a colour.
    EXPECT_EQ(liveMaterial::materialContents(material, MaterialKeys::metalness), Value(0.0));
    EXPECT_TRUE(liveMaterial::isDefaultMaterialContents(material, MaterialKeys::metalness));
    material.metalness()->setContents(Color::grey(0.1));
    EXPECT_EQ(*liveMaterial::materialContents(material, MaterialKeys::metalness).color(), Color::grey(0.1));
    // The type is still a number although the contents are a colour, so callers cannot rely on it
    // to tell how the value is held.
    EXPECT_EQ(liveMaterial::materialContentType(material, "metalness"), MaterialPropertyType::floatValue);
    EXPECT_FALSE(liveMaterial::isDefaultMaterialContents(material, MaterialKeys::metalness));

    material.roughness()->setContents(0.2);
    EXPECT_FALSE(liveMaterial::isDefaultMaterialContents(material, MaterialKeys::roughness));
    // Clearing the slot does not change its type, because roughness falls back on a number.
    material.roughness()->setContents(Value());
    EXPECT_EQ(liveMaterial::materialContentType(material, "roughness"), MaterialPropertyType::floatValue);
    material.selfIllumination()->setContents("glow.png");
    // The configuration's illumination key stands for the self-illumination slot of the live
    // material.
    EXPECT_EQ(liveMaterial::materialContents(material, MaterialKeys::illumination), Value("glow.png"));
    EXPECT_EQ(liveMaterial::materialContentType(material, MaterialKeys::illumination), MaterialPropertyType::image);
    material.specular()->setContents(Color::white());
    EXPECT_EQ(liveMaterial::materialContents(material, "specular"), Value(Color::white()));
    // For lighting the result is the name of the live model, here that of a fresh material, and
    // not the stored spelling "Blinn".
    EXPECT_EQ(liveMaterial::materialContents(material, MaterialKeys::lighting), Value("blinn"));
}

TEST(MaterialBridgeContents, LightingModelsAndPaths) {
    EXPECT_EQ(liveMaterial::lightingModel("Physically Based"), LightingModel::physicallyBased);
    EXPECT_EQ(liveMaterial::lightingModel("Lambert"), LightingModel::lambert);
    // Names must match exactly, including case. Unknown ones do not fail but fall back on Phong,
    // just as "PBR" does in the rule table.
    EXPECT_EQ(liveMaterial::lightingModel("physically based"), LightingModel::phong);
    Material material;
    material.setLightingModelName(LightingModel::shadowOnly);
    // This model has no counterpart among the stored lighting modes, so the result is empty
    // instead of a nearest match.
    EXPECT_FALSE(liveMaterial::materialLightingMode(material));

    EXPECT_EQ(liveMaterial::remappedPath("illumination.contents"), "selfIllumination.contents");
    // Only the contents path is renamed. Other illumination paths come back unchanged, and the
    // writer finds the slot for them in its own way.
    EXPECT_EQ(liveMaterial::remappedPath("illumination.intensity"), "illumination.intensity");
    EXPECT_EQ(liveMaterial::defaultValue("occlusion.intensity"), "1");
    // Contents have no default text; only some key paths, such as the occlusion intensity, do.
    EXPECT_FALSE(liveMaterial::defaultValue("diffuse.contents"));
    EXPECT_EQ(liveMaterial::materialProperty(material, "occlusion.wrapS"), material.ambientOcclusion());
    EXPECT_EQ(liveMaterial::materialProperty(material, "specular"), material.specular());
    // The lookup goes one way: "occlusion" leads to the ambient-occlusion slot, but the slot's own
    // name is not a key the bridge knows.
    EXPECT_FALSE(liveMaterial::materialProperty(material, "ambientOcclusion.contents"));
}

TEST(MaterialBridgeContents, PropertyContentViews) {
    using platform::scene::MaterialProperty;
    using platform::scene::URL;
    const auto bitmap = testing::onePixel(3);
    // Asks whether contents refer to an image, not whether one is loaded. Text and URLs count,
    // even though imageContentsFor returns nothing for them because it opens no files.
    EXPECT_FALSE(liveProperty::hasImageContentsFor(Value()));
    EXPECT_FALSE(liveProperty::hasImageContentsFor(Value(Color::white())));
    EXPECT_FALSE(liveProperty::hasImageContentsFor(Value(0.5)));
    EXPECT_TRUE(liveProperty::hasImageContentsFor(Value("wood.png")));
    EXPECT_TRUE(liveProperty::hasImageContentsFor(Value(URL("file:///wood.png"))));

    EXPECT_FALSE(liveProperty::imageContentsFor(Value("wood.png")));
    EXPECT_FALSE(liveProperty::imageContentsFor(Value(URL("file:///wood.png"))));
    EXPECT_EQ(liveProperty::imageContentsFor(Value(bitmap)), bitmap);
    // Encoded bytes are decoded on demand, unlike paths. Bytes that are no image give an empty
    // result and do not throw.
    const auto decoded = liveProperty::imageContentsFor(Value(testing::pngBytes()));
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->height(), 1);
    EXPECT_FALSE(liveProperty::imageContentsFor(Value(platform::scene::Bytes{0, 1, 2})));

    // The blank matters: the text has to become a URL whose path gives the blank back unchanged,
    // without escapes.
    MaterialProperty text(Value("/maps/a b.png"));
    EXPECT_EQ(liveProperty::stringContents(text), "/maps/a b.png");
    EXPECT_EQ(liveProperty::urlContents(text)->path(), "/maps/a b.png");
    EXPECT_FALSE(liveProperty::colorContents(text));
    MaterialProperty number(Value(0.25));
    // 0.25 is exact in both precisions, so narrowing the stored double to float loses nothing. A
    // number is not turned into text or a URL, and those views stay empty.
    EXPECT_EQ(liveProperty::floatContents(number), 0.25f);
    EXPECT_FALSE(liveProperty::stringContents(number));
    EXPECT_FALSE(liveProperty::urlContents(number));
}

} // namespace
} // namespace surfkit
