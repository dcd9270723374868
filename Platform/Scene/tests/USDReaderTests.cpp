// The USD reader: the writers' fixture scene read back from ".usda", ".usdc" and ".usdz" to the same nodes,
// meshes, materials and textures; hand-written layers for transform ops, units and up axis, subsets and bindings,
// cameras and lights, references and variants inside a package; and damaged files that must fail clearly.
#include <gtest/gtest.h>

#include <cstring>
#include <lz4.h>

#include "Platform/Foundation/AtomicFile.h"
#include "Platform/Foundation/MemorySink.h"
#include "Platform/Foundation/tests/GuardedFIFO.h"
#include "Platform/Scene/Files/SceneFileError.h"
#include "Platform/Scene/Files/SceneSource.h"
#include "Platform/Scene/Files/USD/USDReader.h"
#include "Platform/Scene/Files/USD/USDWriter.h"
#include "Platform/Scene/Files/ZipWriter.h"
#include "Platform/Scene/tests/SceneWriteFixture.h"

namespace platform::scene {
namespace {

namespace fs = std::filesystem;
using fixtures::FileImageDelegate;
using fixtures::TempFolder;
using fixtures::WriterScene;

const fs::path fixtureFolder = fs::path(LUMATEX_SOURCE_DIR) / "Platform/Scene/tests/fixtures/usd";

std::vector<std::uint8_t> bytesOfText(std::string_view text) {
    return {text.begin(), text.end()};
}

// The bytes a texture reference stands for: the file, or the range of it that a ranged file URL names.
std::vector<std::uint8_t> referencedBytes(const Value& contents) {
    const URL* url = contents.url();
    if (!url) return {};
    const auto all = foundation::readFileBytes(url->path());
    std::optional<std::uint64_t> offset, size;
    for (const URL::QueryItem& item : url->queryItems()) {
        if (item.name == "offset") offset = std::stoull(item.value.value_or("0"));
        if (item.name == "size") size = std::stoull(item.value.value_or("0"));
    }
    if (!offset || !size) return all;
    if (*offset + *size > all.size()) return {};
    return {all.begin() + long(*offset), all.begin() + long(*offset + *size)};
}

std::uint32_t indexAt(const GeometryElement& element, std::size_t i) {
    const auto& data = *element.data();
    std::uint32_t v = 0;
    std::memcpy(&v, data.data() + i * std::size_t(element.bytesPerIndex()), std::size_t(element.bytesPerIndex()));
    return v;
}

std::vector<float> vectorAt(const GeometrySource& source, std::uint32_t index) {
    std::vector<float> out(std::size_t(source.componentsPerVector()));
    std::memcpy(out.data(),
                source.data()->data() + std::size_t(source.dataOffset()) + index * std::size_t(source.dataStride()),
                out.size() * sizeof(float));
    return out;
}

// Each element's corners: world position and texture coordinates, in index order.
struct Corner {
    Vector3 position;
    std::vector<float> uv;
};
std::vector<std::vector<Corner>> corners(const Node& node) {
    std::vector<std::vector<Corner>> out;
    const GeometryPtr geometry = node.geometry();
    const auto positions = geometry->sources(GeometrySourceSemantic::vertex).at(0);
    const auto uvs = geometry->sources(GeometrySourceSemantic::texcoord);
    const Transform world = node.worldTransform();
    for (const GeometryElementPtr& element : geometry->elements()) {
        std::vector<Corner>& list = out.emplace_back();
        for (std::int64_t i = 0; i < element->primitiveCount() * 3; ++i) {
            const std::uint32_t index = indexAt(*element, std::size_t(i));
            const auto p = vectorAt(*positions, index);
            list.push_back({world.transformPoint({p[0], p[1], p[2]}),
                            uvs.empty() ? std::vector<float>() : vectorAt(*uvs.at(0), index)});
        }
    }
    return out;
}

void expectNear(const Vector3& a, const Vector3& b, double tolerance = 1e-5) {
    EXPECT_NEAR(a.x, b.x, tolerance);
    EXPECT_NEAR(a.y, b.y, tolerance);
    EXPECT_NEAR(a.z, b.z, tolerance);
}

void expectNear(const Transform& a, const Transform& b) {
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(a.at(i / 4, i % 4), b.at(i / 4, i % 4), 1e-9) << "element " << i;
}

std::vector<std::string> materialNames(const Geometry& geometry) {
    std::vector<std::string> names;
    for (const MaterialPtr& m : geometry.materials())
        names.push_back(m ? m->name().value_or("") : "none");
    return names;
}

// The child that carries the node's mesh (the writers put a mesh in a prim of its own under the node's Xform).
NodePtr meshChild(const NodePtr& node) {
    for (const NodePtr& child : node->childNodes())
        if (child->geometry()) return child;
    return nullptr;
}

class USDRoundTrip : public ::testing::TestWithParam<const char*> {};

TEST_P(USDRoundTrip, TheWrittenFixtureReadsBackToTheSameScene) {
    TempFolder folder;
    WriterScene fixture(folder.path);
    FileImageDelegate delegate(folder.path / "textures");
    const fs::path url = folder.path / (std::string("Chair.") + GetParam());
    ASSERT_NO_FATAL_FAILURE(fixtures::writeFixture(fixture, url, url, delegate));

    const ScenePtr read = SceneSource::read(url);
    for (const NodePtr& original : {fixture.chair, fixture.seat, fixture.front, fixture.top}) {
        SCOPED_TRACE(*original->name());
        const NodePtr back = read->rootNode()->childNode(*original->name());
        ASSERT_TRUE(back);
        expectNear(back->worldTransform(), original->worldTransform());
    }
    for (const NodePtr& original : {fixture.chair, fixture.seat}) {
        SCOPED_TRACE(*original->name());
        const NodePtr back = meshChild(read->rootNode()->childNode(*original->name()));
        ASSERT_TRUE(back);
        EXPECT_EQ(materialNames(*back->geometry()), materialNames(*original->geometry()));
        const auto expected = corners(*original), got = corners(*back);
        ASSERT_EQ(got.size(), expected.size());
        for (std::size_t e = 0; e < got.size(); ++e) {
            ASSERT_EQ(got[e].size(), expected[e].size());
            for (std::size_t c = 0; c < got[e].size(); ++c) {
                expectNear(got[e][c].position, expected[e][c].position);
                ASSERT_EQ(got[e][c].uv.size(), 2u);
                EXPECT_NEAR(got[e][c].uv[0], expected[e][c].uv[0], 1e-6);
                EXPECT_NEAR(got[e][c].uv[1], expected[e][c].uv[1], 1e-6);
            }
        }
    }

    const auto materials = meshChild(read->rootNode()->childNode("Chair"))->geometry()->materials();
    const MaterialPtr& wood = materials.at(0);
    const MaterialPtr& metal = materials.at(1);
    EXPECT_EQ(referencedBytes(wood->diffuse()->contents()),
              foundation::readFileBytes(folder.path / WriterScene::woodFile));
    EXPECT_FALSE(referencedBytes(wood->normal()->contents()).empty()) << "the bitmap the delegate wrote";
    ASSERT_TRUE(wood->roughness()->contents().number());
    EXPECT_NEAR(*wood->roughness()->contents().number(), 0.25, 1e-6);
    ASSERT_TRUE(metal->diffuse()->contents().color());
    const auto rgb = metal->diffuse()->contents().color()->usingColorSpace(Color::ColorSpace::sRGB).components();
    EXPECT_NEAR(rgb[0], 0.5, 1e-4);
    EXPECT_NEAR(rgb[1], 0.25, 1e-4);
    EXPECT_NEAR(rgb[2], 1.0, 1e-4);
    EXPECT_EQ(metal->metalness()->contents().number(), 1.0);
}

INSTANTIATE_TEST_SUITE_P(EachForm, USDRoundTrip, ::testing::Values("usda", "usdc", "usdz"));

TEST(USDReader, TransformOpsApplyLastFirst) {
    const ScenePtr scene = USDReader::read(fixtureFolder / "transform_ops.usda");
    const struct {
        const char* node;
        Vector3 point, expected;
    } cases[] = {
        {"TranslateRotateScale", {1, 0, 0}, {1, 4, 3}},
        {"ScaleOfATranslation", {1, 0, 0}, {4, 0, 0}},
        {"RotateAboutAPivot", {2, 0, 0}, {11, 0, -1}},
        {"Orient", {1, 0, 0}, {0, 0, -1}},
        {"Matrix", {1, 0, 0}, {6, 6, 7}},
        {"RotateXYZ", {0, 1, 0}, {1, 0, 0}},
        {"RotateZYX", {0, 1, 0}, {0, 0, 1}},
        {"Unordered", {1, 0, 0}, {1, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.node);
        const NodePtr node = scene->rootNode()->childNode(c.node);
        ASSERT_TRUE(node);
        expectNear(node->transform().transformPoint(c.point), c.expected);
    }
}

TEST(USDReader, CentimetresWithZUpComeInMetresWithYUp) {
    const ScenePtr scene = USDReader::read(fixtureFolder / "centimetres_z_up.usda");
    const NodePtr cloth = scene->rootNode()->childNode("Cloth");
    ASSERT_TRUE(cloth);
    const auto got = corners(*cloth);
    ASSERT_EQ(got.size(), 1u);
    ASSERT_EQ(got[0].size(), 3u);
    expectNear(got[0][0].position, {0, 0, 0});
    expectNear(got[0][1].position, {1, 0, 0});
    expectNear(got[0][2].position, {0, 2, 0});

    const NodePtr lens = scene->rootNode()->childNode("Lens");
    ASSERT_TRUE(lens && lens->camera());
    expectNear(lens->worldTransform().transformPoint({0, 0, 0}), {0, 1, 5});
    EXPECT_NEAR(lens->camera()->focalLength, 35, 1e-9) << "tenths of a centimetre are millimetres";
    EXPECT_NEAR(lens->camera()->sensorHeight, 24, 1e-9);
    EXPECT_NEAR(lens->camera()->fieldOfView, 2 * std::atan(12.0 / 35.0) * 180 / 3.141592653589793, 1e-9);
    EXPECT_NEAR(lens->camera()->zNear, 0.1, 1e-9);
    EXPECT_NEAR(lens->camera()->zFar, 100, 1e-9);

    const NodePtr lamp = scene->rootNode()->childNode("Lamp");
    ASSERT_TRUE(lamp && lamp->light());
    EXPECT_EQ(lamp->light()->type, LightType::omni);
    EXPECT_NEAR(lamp->light()->intensity, 4000, 1e-9) << "2 at exposure 1, where 1 is our 1000";
    EXPECT_EQ(lamp->light()->color, Color::sRGB(1, 0, 0));
}

TEST(USDReader, SubsetsTakeTheirFacesAndTheMeshBindingTheRest) {
    const ScenePtr scene = USDReader::read(fixtureFolder / "subsets.usda");
    const NodePtr panel = scene->rootNode()->childNode("Panel");
    ASSERT_TRUE(panel && panel->geometry());
    EXPECT_EQ(materialNames(*panel->geometry()), (std::vector<std::string>{"Red", "Blue"}));
    const auto got = corners(*panel);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].size(), 9u) << "the quad as two triangles and the last triangle";
    EXPECT_EQ(got[1].size(), 3u);
    // Corners by face: the quad's first corner has st (0, 0), its second (1, 1), flipped to v down.
    ASSERT_EQ(got[0][1].uv.size(), 2u);
    EXPECT_EQ(got[0][0].uv, (std::vector<float>{0, 1}));
    EXPECT_EQ(got[0][1].uv, (std::vector<float>{1, 0}));
    expectNear(got[1][0].position, {1, 0, 0});
    expectNear(got[1][1].position, {2, 0, 0});
    expectNear(got[1][2].position, {1, 1, 0});
    EXPECT_EQ(scene->rootNode()->childNode("Looks"), nullptr) << "a scope of materials is no node";

    const MaterialPtr red = panel->geometry()->materials()[0];
    EXPECT_EQ(red->diffuse()->contents(), Value(Color::sRGB(1, 0, 0)));
    EXPECT_EQ(red->roughness()->contents(), Value(0.5));
    EXPECT_DOUBLE_EQ(red->transparency(), 0.75);
    const MaterialPtr blue = panel->geometry()->materials()[1];
    EXPECT_EQ(blue->diffuse()->contents(), Value(URL::fileURL(fixtureFolder / "textures/blue.png")));
    EXPECT_EQ(blue->diffuse()->wrapS(), WrapMode::mirror);
    EXPECT_EQ(blue->diffuse()->wrapT(), WrapMode::clamp);
}

// The package fixture's members: the root layer first, the chair layer and a texture.
std::vector<std::uint8_t> packageBytes() {
    foundation::MemorySink sink;
    detail::ZipWriter zip(sink);
    zip.add("scene.usda", foundation::readFileBytes(fixtureFolder / "package/scene.usda"));
    zip.add("parts/chair.usda", foundation::readFileBytes(fixtureFolder / "package/parts/chair.usda"));
    zip.add("textures/wood.png", fixtures::tinyPNG(90));
    zip.finish();
    return sink.bytes();
}

TEST(USDReader, APackageReferencesItsOwnMembersAndNothingOutside) {
    TempFolder folder;
    const fs::path url = folder.path / "inside" / "set.usdz";
    fixtures::writeFile(url, packageBytes());
    fixtures::writeText(folder.path / "outside.usda", "#usda 1.0\ndef Xform \"Secret\" { def Xform \"Leak\" {} }\n");

    const ScenePtr scene = SceneSource::read(url);
    const NodePtr chair = scene->rootNode()->childNode("Chair");
    ASSERT_TRUE(chair);
    // In centimetres, as USD assumes where a layer says nothing.
    expectNear(chair->worldTransform().transformPoint({0, 0, 0}), {0, 0, 0.5});
    const NodePtr seat = chair->childNode("Seat");
    ASSERT_TRUE(seat && seat->geometry());
    expectNear(seat->worldTransform().transformPoint({100, 0, 0}), {1, 0, 0.5});
    const MaterialPtr wood = seat->geometry()->firstMaterial();
    EXPECT_EQ(wood->name(), "Wood") << "the binding moved with the referenced prim";
    EXPECT_EQ(referencedBytes(wood->diffuse()->contents()), fixtures::tinyPNG(90));

    const NodePtr outside = scene->rootNode()->childNode("Outside");
    ASSERT_TRUE(outside);
    EXPECT_TRUE(outside->childNodes().empty());
    EXPECT_FALSE(scene->rootNode()->childNode("Leak"));
    EXPECT_TRUE(scene->rootNode()->childNode("Oak"));
    EXPECT_FALSE(scene->rootNode()->childNode("Pine"));
}

TEST(USDReader, ALooseLayerReferencesFilesInItsFolderOnly) {
    TempFolder folder;
    fixtures::writeText(folder.path / "scene/parts/leg.usda",
                        "#usda 1.0\n(defaultPrim = \"Leg\")\ndef Xform \"Leg\" { def Xform \"Foot\" {} }\n");
    fixtures::writeText(folder.path / "secret.usda", "#usda 1.0\ndef Xform \"Secret\" { def Xform \"Leak\" {} }\n");
    fs::create_directories(folder.path / "scene");
    fs::create_symlink(folder.path / "secret.usda", folder.path / "scene/link.usda");
    fixtures::writeText(folder.path / "scene/table.usda", R"(#usda 1.0
def Xform "Table" {
    def "Leg" (references = @parts/leg.usda@) {}
    def "Up" (references = @../secret.usda@</Secret>) {}
    def "Absolute" (references = @)" + (folder.path / "secret.usda").string() +
                                                              R"(@</Secret>) {}
    def "Linked" (references = @link.usda@</Secret>) {}
    def "Internal" (references = </Table/Leg>) {}
}
)");
    const ScenePtr scene = USDReader::read(folder.path / "scene/table.usda");
    EXPECT_TRUE(scene->rootNode()->childNode("Leg")->childNode("Foot"));
    EXPECT_TRUE(scene->rootNode()->childNode("Internal")->childNode("Foot")) << "a reference inside the layer";
    EXPECT_FALSE(scene->rootNode()->childNode("Leak"));
}

// A reference to a FIFO inside the folder is refused, not waited on. (A link to a device leads out of the folder,
// which is read past.)
TEST(USDReader, AReferenceToAFileThatIsNoRegularFileFails) {
    TempFolder folder;
    platform::foundation::testing::GuardedFIFO fifo(folder.path / "pipe.usda");
    fixtures::writeText(folder.path / "scene.usda", "#usda 1.0\ndef Xform \"A\" (references = @pipe.usda@) {}\n");
    try {
        USDReader::read(folder.path / "scene.usda");
        ADD_FAILURE() << "read";
    } catch (const SceneFileError& e) {
        EXPECT_EQ(e.codeValue(), SceneFileError::Code::unreadable);
        EXPECT_EQ(e.failureReason(), foundation::FileDescriptor::notARegularFileReason);
    }
    EXPECT_FALSE(fifo.wasNeeded()) << "the reader waited on the FIFO";
}

// A crate with one section replaced by other bytes (placed after the others, the table of contents rewritten).
std::vector<std::uint8_t> withSection(std::vector<std::uint8_t> crate, const std::string& name,
                                      const std::vector<std::uint8_t>& section) {
    std::uint64_t toc;
    std::memcpy(&toc, crate.data() + 16, 8);
    std::uint64_t count;
    std::memcpy(&count, crate.data() + toc, 8);
    std::vector<std::uint8_t> entries(crate.begin() + long(toc) + 8, crate.begin() + long(toc + 8 + count * 32));
    crate.resize(toc);
    const std::uint64_t start = crate.size();
    crate.insert(crate.end(), section.begin(), section.end());
    for (std::uint64_t i = 0; i < count; ++i) {
        if (std::string(reinterpret_cast<const char*>(entries.data() + i * 32)) != name) continue;
        const std::uint64_t size = section.size();
        std::memcpy(entries.data() + i * 32 + 16, &start, 8);
        std::memcpy(entries.data() + i * 32 + 24, &size, 8);
    }
    const std::uint64_t newToc = crate.size();
    crate.insert(crate.end(), reinterpret_cast<const std::uint8_t*>(&count),
                 reinterpret_cast<const std::uint8_t*>(&count) + 8);
    crate.insert(crate.end(), entries.begin(), entries.end());
    std::memcpy(crate.data() + 16, &newToc, 8);
    return crate;
}

void append64(std::vector<std::uint8_t>& out, std::uint64_t v) {
    out.insert(out.end(), reinterpret_cast<const std::uint8_t*>(&v), reinterpret_cast<const std::uint8_t*>(&v) + 8);
}

// A TOKENS section of the tokens, claiming size as their text's length.
std::vector<std::uint8_t> tokensSection(const std::vector<std::string>& tokens, std::uint64_t claimedSize = 0) {
    std::string text;
    for (const std::string& t : tokens)
        text += t + '\0';
    std::vector<std::uint8_t> compressed(1 + std::size_t(LZ4_compressBound(int(text.size()))));
    compressed.resize(1 + std::size_t(LZ4_compress_default(text.data(), reinterpret_cast<char*>(compressed.data() + 1),
                                                           int(text.size()), int(compressed.size() - 1))));
    std::vector<std::uint8_t> out;
    append64(out, tokens.size());
    append64(out, claimedSize ? claimedSize : text.size());
    append64(out, compressed.size());
    out.insert(out.end(), compressed.begin(), compressed.end());
    return out;
}

// An LZ4 block of the crate (a leading 0: one block) holding bytes.
std::vector<std::uint8_t> lz4Block(const std::string& bytes) {
    std::vector<std::uint8_t> compressed(1 + std::size_t(LZ4_compressBound(int(bytes.size()))));
    compressed.resize(1 + std::size_t(LZ4_compress_default(bytes.data(), reinterpret_cast<char*>(compressed.data() + 1),
                                                           int(bytes.size()), int(compressed.size() - 1))));
    return compressed;
}

// A TOKENS section of count empty tokens: count bytes of text, which LZ4 packs into a few hundred times less.
std::vector<std::uint8_t> emptyTokensSection(std::uint64_t count) {
    const std::vector<std::uint8_t> compressed = lz4Block(std::string(std::size_t(count), '\0'));
    std::vector<std::uint8_t> out;
    append64(out, count);
    append64(out, count);
    append64(out, compressed.size());
    out.insert(out.end(), compressed.begin(), compressed.end());
    return out;
}

// A PATHS section claiming count paths, its three integer lists all zeros (the common difference 0 throughout).
std::vector<std::uint8_t> zeroPathsSection(std::uint64_t count) {
    const std::vector<std::uint8_t> list = lz4Block(std::string(std::size_t(4 + (count * 2 + 7) / 8), '\0'));
    std::vector<std::uint8_t> out;
    append64(out, count);
    append64(out, count);
    for (int i = 0; i < 3; ++i) {
        append64(out, list.size());
        out.insert(out.end(), list.begin(), list.end());
    }
    return out;
}

TEST(USDReader, DamagedFilesFailClearly) {
    TempFolder folder;
    WriterScene fixture(folder.path);
    const std::vector<std::uint8_t> crate = USDWriter::encode(*fixture.chair, folder.path / "c.usdc", nullptr);
    ASSERT_NO_THROW(USDReader::readData(crate, {}));
    std::uint64_t toc;
    std::memcpy(&toc, crate.data() + 16, 8);

    std::vector<std::uint8_t> badOffset = crate;
    const std::uint64_t pastTheEnd = crate.size() + 100;
    std::memcpy(badOffset.data() + toc + 8 + 16, &pastTheEnd, 8);
    std::vector<std::uint8_t> badVersion = crate;
    badVersion[9] = 11;
    std::vector<std::uint8_t> damagedLZ4 = withSection(crate, "TOKENS", tokensSection({"a", "b"}));
    damagedLZ4[damagedLZ4.size() - toc] ^= 0xFF;

    const struct {
        const char* name;
        std::vector<std::uint8_t> bytes;
        SceneFileError::Code code;
        const char* reason;
        bool claimsHugeData = false;
    } cases[] = {
        {"truncated crate",
         {crate.begin(), crate.begin() + long(crate.size() / 2)},
         SceneFileError::Code::malformed,
         "outside the file"},
        {"a section past the end", badOffset, SceneFileError::Code::malformed, "outside the file"},
        {"a later crate version", badVersion, SceneFileError::Code::unsupportedVersion, "0.11.0"},
        {"a token index past the table", withSection(crate, "TOKENS", tokensSection({"primChildren", "specifier"})),
         SceneFileError::Code::malformed, "past the token table"},
        {"an LZ4 block claiming far more than it holds",
         withSection(crate, "TOKENS", tokensSection({"a", "b"}, std::uint64_t(1) << 40)),
         SceneFileError::Code::malformed, "more than LZ4 can hold"},
        {"an LZ4 block claiming a little more than it holds",
         withSection(crate, "TOKENS", tokensSection({"a", "b"}, 40)), SceneFileError::Code::malformed, "shorter"},
        // Each token and each path costs its string beside its text: 60 million empty tokens are 60 MB of text in
        // a 240 KB file, and 2 GB of strings; four million paths are 48 MB of integers, and 128 MB of strings.
        {"sixty million empty tokens", withSection(crate, "TOKENS", emptyTokensSection(60'000'000)),
         SceneFileError::Code::malformed, "far more data", true},
        {"four million paths", withSection(crate, "PATHS", zeroPathsSection(4'000'000)),
         SceneFileError::Code::malformed, "far more data", true},
        {"references that copy copies, like a billion laughs",
         foundation::readFileBytes(fs::path(LUMATEX_SOURCE_DIR) / "Platform/Scene/tests/fixtures/hostile/laughs.usda"),
         SceneFileError::Code::malformed, "more than a million prims", true},
        {"text that is no layer", bytesOfText("#usda 1.0\ndef Xform \"A\" {\n"), SceneFileError::Code::malformed,
         "end of the text"},
        {"prims nested past the limit",
         bytesOfText("#usda 1.0\n" +
                     [] {
                         std::string nested;
                         for (int i = 0; i < 300; ++i)
                             nested += "def \"P\" {";
                         return nested + std::string(300, '}');
                     }()),
         SceneFileError::Code::malformed, "deeper than"},
        {"a package member that is compressed", {'P', 'K', 3, 4, 0, 0}, SceneFileError::Code::malformed, "zip"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            USDReader::readData(c.bytes, folder.path / "damaged.usd");
            ADD_FAILURE() << "read";
        } catch (const SceneFileError& e) {
            EXPECT_EQ(e.codeValue(), c.code);
            EXPECT_NE(e.failureReason().find(c.reason), std::string::npos) << e.failureReason();
        }
        if (c.claimsHugeData) {
            const double grown = fixtures::peakMemoryGrowthMB([&] { USDReader::readData(c.bytes, {}); });
            EXPECT_GE(grown, 0) << "the reader crashed";
            EXPECT_LT(grown, 64) << "megabytes taken for what the file cannot back";
        }
    }
}

TEST(USDReader, ACycleOfReferencesIsAnError) {
    TempFolder folder;
    fixtures::writeText(folder.path / "a.usda", "#usda 1.0\ndef Xform \"A\" (references = @b.usda@) {}\n");
    fixtures::writeText(folder.path / "b.usda", "#usda 1.0\ndef Xform \"B\" (references = @a.usda@) {}\n");
    fixtures::writeText(folder.path / "self.usda", "#usda 1.0\ndef Xform \"S\" (references = </S>) {}\n");
    for (const char* name : {"a.usda", "self.usda"}) {
        SCOPED_TRACE(name);
        try {
            USDReader::read(folder.path / name);
            ADD_FAILURE() << "read";
        } catch (const SceneFileError& e) {
            EXPECT_NE(e.failureReason().find("cycle"), std::string::npos) << e.failureReason();
        }
    }
}

TEST(USDReader, WhatAPreviewDoesNotNeedIsReadPast) {
    const ScenePtr scene = USDReader::readData(bytesOfText(R"(#usda 1.0
(
    metersPerUnit = 1
    doc = """A layer with
documentation"""
)
def Xform "Root" (kind = "component") {
    float3 xformOp:translate.timeSamples = { 0: (1, 2, 3), 10: (4, 5, 6) }
    uniform token[] xformOpOrder = ["xformOp:translate"]
    def Skeleton "Bones" {}
    def PointInstancer "Many" {}
    over "NotDefined" {}
    class "Template" {}
    def Xform "Inactive" (active = false) {}
    def Xform "Kept" ( customData = { dictionary nested = { int x = 1 } } ) {
        custom double userValue = 1.5 ( doc = "a value of the user's" )
        rel proxyPrim
    }
}
)"),
                                               {});
    const NodePtr root = scene->rootNode()->childNode("Root");
    ASSERT_TRUE(root);
    EXPECT_TRUE(root->transform().isIdentity()) << "an animated op without a default value";
    std::vector<std::string> names;
    for (const NodePtr& child : root->childNodes())
        names.push_back(child->name().value_or(""));
    EXPECT_EQ(names, std::vector<std::string>{"Kept"});
}

} // namespace
} // namespace platform::scene
