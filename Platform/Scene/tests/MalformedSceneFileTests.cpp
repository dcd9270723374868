/*
 * Feeds broken scene files to the readers and checks that each is refused with a SceneFileError of
 * the right code, reason and path, without allocating memory for sizes the file merely claims.
 * Small builders start from a valid quad, triangle archive or FBX record and spoil one thing, and
 * cases() gathers the results in a table. The first test writes each entry to a temporary folder
 * and reads it through readAny; the last reuses the table as fuzz seeds and proves that the
 * unspoiled quad reads. FIFOs and devices are covered by a test of their own.
 */
#include "Platform/Foundation/AtomicFile.h"
#include "Platform/Foundation/Base64.h"
#include "Platform/Foundation/tests/GuardedFIFO.h"
#include "Platform/Scene/Files/GLTFReader.h"
#include "Platform/Scene/Files/SceneArchive.h"
#include "Platform/Scene/Files/SceneFileError.h"
#include "Platform/Scene/Files/SceneSource.h"
#include "Platform/Scene/tests/SceneFileFixtures.h"

#include <functional>
#include <limits>

using namespace platform::scene;
using namespace fixtures;
using Code = SceneFileError::Code;

namespace {

// A valid asset to break: one quad, indexed, in one buffer.
GLTFAsset quadAsset() {
    GLTFAsset asset;
    // Twelve floats make four corners of 12 bytes each, 48 in all. This is accessor 0 on buffer
    // view 0, and the cases address it by those numbers, so it has to be added before the indices.
    const int positions = asset.addFloats({0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0}, "VEC3", 3);
    // Becomes accessor 1 on buffer view 1: six 16-bit indices, two triangles. 5123 is glTF's code
    // for unsigned 16-bit integers and has to agree with the packed type.
    const int indices =
        asset.addAccessor(asset.addView(packed(std::vector<std::uint16_t>{0, 1, 2, 0, 2, 3})), 5123, 6, "SCALAR");
    asset.json["meshes"] =
        Json::array({{{"primitives", {{{"attributes", {{"POSITION", positions}}}, {"indices", indices}}}}}});
    asset.json["nodes"] = Json::array({{{"name", "Quad"}, {"mesh", 0}}});
    asset.json["scenes"] = Json::array({{{"nodes", {0}}}});
    return asset;
}

// Overwrites four bytes in place, lowest byte first, as GLB stores its numbers. The caller must
// make sure that `at + 3` lies inside the buffer; nothing is grown here.
void setWord(Bytes& bytes, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i)
        bytes[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> (8 * i));
}

// The change runs on the asset before the text is made, so it sees the JSON without what text()
// does for the URI. The default URI names the quad.bin that the test writes beside the case file;
// without it a case would fail over the missing buffer instead of its own fault. Other URIs are
// the fault themselves: "sub/%2e%2e/%2E%2E/quad.bin" decodes to "sub/../../quad.bin", one level
// above the folder.
std::string gltfWith(const std::function<void(GLTFAsset&)>& change,
                     const std::optional<std::string>& uri = "quad.bin") {
    GLTFAsset asset = quadAsset();
    change(asset);
    return asset.text(uri);
}

// The change works on finished bytes, so nothing recomputes the lengths afterwards. Cases rely on
// the GLB layout: version at byte 4, JSON chunk length at 12, JSON data from 20, and the BIN
// chunk's length word right after that data. They read the JSON length from its two low bytes,
// which is enough only while the quad's JSON stays under 64 KiB. The BIN length 0xFFFFFF00 is a
// multiple of 4, so it is refused for its size and not its alignment.
Bytes glbWith(const std::function<void(Bytes&)>& change) {
    Bytes glb = quadAsset().glb();
    change(glb);
    return glb;
}

void appendWord(Bytes& bytes, std::uint32_t value) {
    for (int i = 0; i < 4; ++i)
        bytes.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// A binary FBX file (version 7400) with one record holding one property.
Bytes fbxWithProperty(const Bytes& property) {
    // The length is given explicitly because the signature contains zero bytes; built from the
    // literal alone, the view would stop at the first of them.
    const std::string_view magic("Kaydara FBX Binary  \0\x1a\0", 23);
    Bytes out;
    for (const char c : magic)
        out.push_back(static_cast<std::uint8_t>(c));
    appendWord(out, 7400);
    const std::string name = "Vertices";
    // 23 signature bytes and the 4 of the version put the record at offset 27.
    const auto start = static_cast<std::uint32_t>(out.size());
    // The end of the record counted from the start of the file: 13 header bytes (three words and
    // the name length), then name and property. A property of 21 bytes gives 27 + 13 + 8 + 21 =
    // 69. It has to be right, or the reader would stop here and not reach the array's claim.
    appendWord(out, start + 13 + static_cast<std::uint32_t>(name.size() + property.size()));
    appendWord(out, 1);
    appendWord(out, static_cast<std::uint32_t>(property.size()));
    out.push_back(static_cast<std::uint8_t>(name.size()));
    for (const char c : name)
        out.push_back(static_cast<std::uint8_t>(c));
    for (const std::uint8_t b : property)
        out.push_back(b);
    // An empty record, as long as a record header, closes the list of top-level records.
    for (int i = 0; i < 13; ++i)
        out.push_back(0);
    return out;
}
// An array property whose element count and stored size are chosen separately, so that they can
// contradict each other. Type 'd' has 8 bytes an element: a length of 100000000 claims 800000000
// bytes while 8 are stored. Encoding 1 marks deflate data, which can expand about a thousandfold,
// so 16 stored bytes cannot back 400000000 doubles either.
Bytes fbxArray(char type, std::uint32_t length, std::uint32_t encoding, std::uint32_t stored) {
    Bytes p{static_cast<std::uint8_t>(type)};
    appendWord(p, length);
    appendWord(p, encoding);
    appendWord(p, stored);
    p.resize(p.size() + stored, 0);
    return p;
}

// Encodes a scene of one triangle and replaces the first occurrence of `from`. The searched text
// has to match the encoder's output to the space and line break, so a change in its formatting
// shows up here. The triangle has 3 vectors and 1 primitive, which is why the cases look for those
// counts.
std::string archiveWith(const std::string& from, const std::string& to) {
    ScenePtr scene = Scene::make();
    scene->rootNode()->addChildNode(Node::make(
        Geometry::make({GeometrySource::fromFloats({0, 0, 0, 1, 0, 0, 0, 1, 0}, 3, GeometrySourceSemantic::vertex)},
                       {GeometryElement::triangles({0, 1, 2})}),
        std::string("T")));
    std::string text = SceneArchive::encode(*scene);
    const auto at = text.find(from);
    // Does not stop the function, which returns a value and so cannot use ASSERT. The archive then
    // goes back unchanged, and the missing text is reported besides.
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

// A hostile file kept in the tree.
Bytes hostileFixture(const char* name) {
    // Built from the source directory set at compile time, so the test may run from any working
    // directory.
    return platform::foundation::readFileBytes(std::filesystem::path(LUMATEX_SOURCE_DIR) /
                                               "Platform/Scene/tests/fixtures/hostile" / name);
}

// One row of the table: the file to write and the error it must raise. The extension of `fileName`
// picks the reader and the fuzz target. `claimsHugeData` adds a second, measured read and keeps
// the row out of the fuzz seeds.
struct MalformedCase {
    const char* what;
    const char* fileName;
    // Called only when a test reaches the row, so a failed expectation inside a builder is
    // reported under that row's trace in the first test.
    std::function<Bytes()> bytes;
    Code code;
    const char* reason; // a piece of the failure reason
    bool claimsHugeData = false;
};

// Built once and kept for the whole run, so references to rows stay valid and a row's distance
// from the start can serve as its number.
const std::vector<MalformedCase>& cases() {
    static const std::vector<MalformedCase> all = {
        {"truncated GLB", "t.glb",
         [] {
             Bytes b = quadAsset().glb();
             // The header is still whole and still states the full length, which the remaining
             // half no longer reaches.
             b.resize(b.size() / 2);
             return b;
         },
         Code::malformed, "truncated"},
        {"GLB too short for its header", "t.glb", [] { return bytesOf("glTF"); }, Code::malformed, "too short"},
        {"JSON chunk longer than the file", "t.glb", [] { return glbWith([](Bytes& b) { setWord(b, 12, 1u << 30); }); },
         Code::malformed, "past the end"},
        {"chunk length not a multiple of 4", "t.glb",
         [] { return glbWith([](Bytes& b) { setWord(b, 12, b[12] + 256u * b[13] - 1); }); }, Code::malformed,
         "not a multiple of 4"},
        {"BIN chunk longer than the file", "t.glb",
         [] { return glbWith([](Bytes& b) { setWord(b, 20 + (b[12] + 256u * b[13]), 0xFFFFFF00u); }); },
         Code::malformed, "past the end"},
        {"GLB of container version 1", "t.glb", [] { return glbWith([](Bytes& b) { setWord(b, 4, 1); }); },
         Code::unsupportedVersion, "version 1"},
        {"accessor past its buffer view", "t.gltf",
         [] { return bytesOf(gltfWith([](GLTFAsset& a) { a.json["accessors"][0]["count"] = 5; })); }, Code::malformed,
         "needs 60 bytes of buffer view 0"},
        {"buffer view past its buffer", "t.gltf",
         [] { return bytesOf(gltfWith([](GLTFAsset& a) { a.json["bufferViews"][0]["byteLength"] = 4096; })); },
         Code::malformed, "which holds"},
        {"index out of range", "t.gltf",
         [] {
             GLTFAsset a = quadAsset();
             // The quad has vertices 0 to 3, so 9 points at none. The count of six stays, so the
             // new data fits the old view exactly.
             const Bytes bad = packed(std::vector<std::uint16_t>{0, 1, 9, 0, 2, 3});
             std::copy(bad.begin(), bad.end(),
                       a.bin.begin() + a.json["bufferViews"][1]["byteOffset"].get<std::ptrdiff_t>());
             // The spoiled buffer travels inside the file as a data URI, because the quad.bin in
             // the folder holds the good indices. The encoding must come after the copy.
             return bytesOf(
                 a.text("data:application/octet-stream;base64," + platform::foundation::base64Encoded(a.bin)));
         },
         Code::malformed, "index 9"},
        {"a billion vertices claimed on a small buffer", "t.gltf",
         [] { return bytesOf(gltfWith([](GLTFAsset& a) { a.json["accessors"][0]["count"] = 1000000000; })); },
         Code::malformed, "needs 12000000000 bytes", true},
        {"a billion vertices claimed without buffer view", "t.gltf",
         [] {
             return bytesOf(gltfWith([](GLTFAsset& a) {
                 // glTF lets an accessor without a buffer view stand for zeros, so no view size
                 // limits the count. At 12 bytes a vertex the claim is 12000000000 bytes.
                 a.json["accessors"][0].erase("bufferView");
                 a.json["accessors"][0]["count"] = 1000000000;
             }));
         },
         Code::malformed, "more than the file's data can back", true},
        {"buffer URI with ..", "t.gltf", [] { return bytesOf(gltfWith([](GLTFAsset&) {}, "../quad.bin")); },
         Code::outsideFolder, "../quad.bin"},
        {"percent-encoded ..", "t.gltf",
         [] { return bytesOf(gltfWith([](GLTFAsset&) {}, "sub/%2e%2e/%2E%2E/quad.bin")); }, Code::outsideFolder,
         "not a file inside"},
        {"absolute buffer path", "t.gltf", [] { return bytesOf(gltfWith([](GLTFAsset&) {}, "/etc/passwd")); },
         Code::outsideFolder, "/etc/passwd"},
        {"network buffer address", "t.gltf",
         [] { return bytesOf(gltfWith([](GLTFAsset&) {}, "https://example.com/quad.bin")); }, Code::outsideFolder,
         "example.com"},
        {"image URI with ..", "t.gltf",
         [] {
             // No material uses this image and the buffer is in order, so the path has to be
             // refused when the image list itself is read.
             return bytesOf(gltfWith([](GLTFAsset& a) { a.json["images"] = Json::array({{{"uri", "../x.png"}}}); }));
         },
         Code::outsideFolder, "image 0"},
        {"data URI of a kind glTF does not define", "t.gltf",
         [] { return bytesOf(gltfWith([](GLTFAsset&) {}, "data:text/html;base64,AAAA")); }, Code::malformed,
         "does not define"},
        {"two buffers naming one file", "t.gltf",
         [] {
             GLTFAsset a = quadAsset();
             Json json = Json::parse(a.text("quad.bin"));
             // The entry is copied from the finished text, so that the copy carries the same URI
             // as the original.
             json["buffers"].push_back(json["buffers"][0]);
             return bytesOf(json.dump());
         },
         Code::malformed, "another buffer names too"},
        {"GLB buffers without URI beyond the first", "t.glb",
         [] {
             // In a GLB only the first buffer may leave out its URI and mean the BIN chunk. The
             // sizes added here are ones the chunk could satisfy, so the missing URI is what
             // counts.
             GLTFAsset a = quadAsset();
             for (int i = 0; i < 3; ++i)
                 a.json["buffers"].push_back({{"byteLength", a.bin.size()}});
             Bytes glb = a.glb();
             return glb;
         },
         Code::malformed, "only the first buffer"},
        {"node that is its own ancestor", "t.gltf",
         [] { return bytesOf(gltfWith([](GLTFAsset& a) { a.json["nodes"][0]["children"] = {0}; })); }, Code::malformed,
         "more than once"},
        {"JSON nested too deeply", "t.gltf",
         [] {
             // The brackets balance, so the text is well-formed JSON and only its depth can be
             // refused. A parser that recursed for each level would use stack in step with the
             // 5000.
             std::string text =
                 R"({"asset":{"version":"2.0","extras":)" + std::string(5000, '[') + std::string(5000, ']') + "}}";
             return bytesOf(text);
         },
         Code::malformed, "nests deeper"},
        {"required extension the reader lacks", "t.gltf",
         [] {
             return bytesOf(
                 gltfWith([](GLTFAsset& a) { a.json["extensionsRequired"] = {"KHR_draco_mesh_compression"}; }));
         },
         Code::unsupportedFormat, "KHR_draco_mesh_compression"},
        {"glTF 1.0", "t.gltf",
         [] { return bytesOf(gltfWith([](GLTFAsset& a) { a.json["asset"]["version"] = "1.0"; })); },
         Code::unsupportedFormat, "version 1.0"},
        {"buffer file missing", "t.gltf", [] { return bytesOf(gltfWith([](GLTFAsset&) {}, "missing.bin")); },
         Code::unreadable, "missing.bin"},
        {"not JSON", "t.gltf", [] { return bytesOf("{\"asset\": "); }, Code::malformed, "not valid"},
        {"PLY claiming a billion vertices", "t.ply",
         [] {
             // Three vertices follow where the header claims a billion.
             return bytesOf("ply\nformat ascii 1.0\nelement vertex 1000000000\nproperty float x\nproperty float "
                            "y\nproperty float z\n"
                            "end_header\n0 0 0\n1 0 0\n0 1 0\n");
         },
         Code::malformed, "claims 1000000000", true},
        {"binary PLY claiming more than it holds", "t.ply",
         [] {
             Bytes b =
                 bytesOf("ply\nformat binary_little_endian 1.0\nelement vertex 2\nproperty float x\nproperty float y\n"
                         "property float z\nend_header\n");
             // Two vertices of three floats need 24 bytes; these 12 are enough for one.
             b.insert(b.end(), 12, 0);
             return b;
         },
         Code::malformed, "claims 2 instances"},
        {"FBX array claiming more than it stores", "t.fbx",
         [] { return fbxWithProperty(fbxArray('d', 100000000, 0, 8)); }, Code::malformed, "claims 800000000 bytes",
         true},
        {"FBX compressed array beyond any deflate ratio", "t.fbx",
         [] { return fbxWithProperty(fbxArray('d', 400000000, 1, 16)); }, Code::malformed, "claims", true},
        {"FBX byte array claiming more than it stores", "t.fbx",
         [] { return fbxWithProperty(fbxArray('c', 100000000, 0, 8)); }, Code::malformed, "claims 100000000 bytes",
         true},
        {"glTF positions that are not finite", "t.gltf",
         [] {
             GLTFAsset a = quadAsset();
             // Twelve infinities take the same 48 bytes as the real positions. Offsets and counts
             // stay correct, so only a look at the values themselves can find the fault.
             const Bytes infinite = packed(std::vector<float>(12, std::numeric_limits<float>::infinity()));
             std::copy(infinite.begin(), infinite.end(),
                       a.bin.begin() + a.json["bufferViews"][0]["byteOffset"].get<std::ptrdiff_t>());
             return bytesOf(
                 a.text("data:application/octet-stream;base64," + platform::foundation::base64Encoded(a.bin)));
         },
         Code::malformed, "POSITION of primitive 0 of mesh 0 holds a number that is not finite"},
        {"USD points that are not finite", "t.usda",
         [] {
             // Counts and indices agree with the three points, so the `inf` is the only thing to
             // object to.
             return bytesOf("#usda 1.0\ndef Mesh \"Wedge\"\n{\n    point3f[] points = [(0, 0, 0), (inf, 0, 0), (0, "
                            "1, 0)]\n    int[] faceVertexCounts = [3]\n    int[] faceVertexIndices = [0, 1, 2]\n}\n");
         },
         Code::malformed, "the points of /Wedge are not all finite"},
        {"FBX text array claiming more than the file", "t.fbx",
         [] {
             // The number after the asterisk is the claimed element count; three values follow.
             return bytesOf("; FBX 7.4.0 project file\nObjects:  {\n Geometry: 1, \"g\", \"Mesh\" {\n  Vertices: "
                            "*900000000 {\n a: 0,0,0\n }\n }\n}\n");
         },
         Code::malformed, "more than the rest", true},
        {"empty OBJ", "t.obj", [] { return Bytes(); }, Code::malformed, "empty"},
        {"scene archive of an unknown version", "t.scn",
         [] { return bytesOf(archiveWith("\"version\": 1", "\"version\": 7")); }, Code::unsupportedVersion,
         "version 7"},
        {"scene archive source claiming more vectors", "t.scn",
         [] { return bytesOf(archiveWith("\"vectorCount\": 3", "\"vectorCount\": 1000000000")); }, Code::malformed,
         "claims 1000000000 vectors"},
        {"scene archive element claiming more", "t.scn",
         [] { return bytesOf(archiveWith("\"primitiveCount\": 1", "\"primitiveCount\": 2")); }, Code::malformed,
         "claims 2 primitives"},
        {"scene archive with a dangling index", "t.scn",
         [] { return bytesOf(archiveWith("\"geometry\": 0", "\"geometry\": 3")); }, Code::malformed, "entry 3 of 1"},
        {"scene archive with bad base64", "t.scn",
         [] { return bytesOf(archiveWith("\"data\": [\n  \"", "\"data\": [\n  \"*")); }, Code::malformed,
         "not valid base64"},
        {"JSON that is no scene archive", "t.scn", [] { return bytesOf(R"({"version": 1})"); }, Code::malformed,
         "not a Lumatex scene archive"},
        {"scene archive bitmap whose byte count wraps to none", "t.scn",
         [] { return hostileFixture("wrapping_bitmap.scn"); }, Code::malformed, "does not match the size"},
    };
    return all;
}

// glTF files go straight to their own reader, the others through SceneSource. The comparison is
// case-sensitive, so the test names keep their extensions in lower case.
ScenePtr readAny(const std::filesystem::path& path) {
    const std::string extension = path.extension().string();
    if (extension == ".gltf" || extension == ".glb") return GLTFReader::read(path);
    return SceneSource::read(path);
}

} // namespace

TEST(MalformedSceneFiles, GiveClearErrorsAndBoundedMemory) {
    TempFolder folder;
    // Written for its quad.bin, which the cases with the default URI refer to.
    quadAsset().writeGLTF(folder.path / "quad.gltf", "quad.bin");
    for (const MalformedCase& c : cases()) {
        SCOPED_TRACE(c.what);
        const std::filesystem::path file = folder.path / c.fileName;
        const Bytes bytes = c.bytes();
        // Rows share names such as t.gltf, so each write replaces the file of an earlier row.
        writeFile(file, bytes);
        try {
            readAny(file);
            ADD_FAILURE() << "read without error";
        } catch (const SceneFileError& e) {
            EXPECT_EQ(e.codeValue(), c.code) << e.failureReason();
            EXPECT_NE(e.failureReason().find(c.reason), std::string::npos) << e.failureReason();
            // The error has to name the scene file itself, even when the fault lies in a buffer or
            // image it refers to.
            EXPECT_EQ(e.file(), file);
        } catch (const std::exception& e) {
            ADD_FAILURE() << "not a scene file error: " << e.what();
        }
        if (c.claimsHugeData) {
            // Reads the file again, this time for its peak memory; a negative result stands for a
            // crash. The smallest claim among these rows is the FBX byte array's 100000000 bytes,
            // so a reader that allocated what it was told would pass the limit of 64.
            const double grown = peakMemoryGrowthMB([&] { readAny(file); });
            EXPECT_GE(grown, 0) << "the reader crashed";
            EXPECT_LT(grown, 64) << "megabytes allocated for a claim the file cannot back";
        }
    }
}

// A scene named by a FIFO is refused at once, whatever its reader; so is a device.
TEST(MalformedSceneFiles, AFileThatIsNoRegularFileIsRefused) {
    TempFolder folder;
    for (const char* name : {"t.gltf", "t.glb", "t.obj", "t.dae", "t.usda", "t.usdz", "t.scn"}) {
        SCOPED_TRACE(name);
        platform::foundation::testing::GuardedFIFO fifo(folder.path / name);
        // The prefix goes in front so that the extension survives and readAny picks the same
        // reader as for the FIFO.
        const std::filesystem::path device = folder.path / (std::string("device-") + name);
        // /dev/null reads as an empty file, so without a check of the file's type the complaint
        // would be about its contents.
        std::filesystem::create_symlink("/dev/null", device);
        for (const auto& file : {fifo.path(), device}) {
            try {
                readAny(file);
                ADD_FAILURE() << "read " << file;
            } catch (const SceneFileError& e) {
                EXPECT_EQ(e.codeValue(), Code::unreadable) << e.failureReason();
                EXPECT_EQ(e.failureReason(), platform::foundation::FileDescriptor::notARegularFileReason);
            }
        }
        // Opening a FIFO for reading normally blocks until a writer appears, so the type has to be
        // found out without such a wait.
        EXPECT_FALSE(fifo.wasNeeded()) << "the reader waited on the FIFO";
    }
    // A glTF buffer file that is a FIFO is there, only not readable: it is said so.
    platform::foundation::testing::GuardedFIFO buffer(folder.path / "pipe.bin");
    // The glTF text itself is valid and a regular file, which leaves the buffer as the only thing
    // to refuse.
    writeText(folder.path / "piped.gltf", quadAsset().text("pipe.bin"));
    try {
        GLTFReader::read(folder.path / "piped.gltf");
        ADD_FAILURE() << "read a buffer from a FIFO";
    } catch (const SceneFileError& e) {
        EXPECT_EQ(e.codeValue(), Code::unreadable);
        // A missing buffer file gives the same code, so the reason is what tells the two apart. It
        // is searched for, not compared whole, as the message may say more around it.
        EXPECT_NE(e.failureReason().find(platform::foundation::FileDescriptor::notARegularFileReason),
                  std::string::npos)
            << e.failureReason();
    }
    EXPECT_FALSE(buffer.wasNeeded()) << "the reader waited on the FIFO";
}

// Reads the untouched quad in both containers. If this fails, the malformed glTF and GLB rows
// prove little, as their files might be refused for a fault of the quad itself.
TEST(MalformedSceneFiles, TheValidFixturesReadAndSeedTheFuzzers) {
    TempFolder folder;
    const GLTFAsset asset = quadAsset();
    asset.writeGLTF(folder.path / "quad.gltf", "quad.bin");
    EXPECT_TRUE(GLTFReader::read(folder.path / "quad.gltf")->nodeWithName("Quad")->geometry());
    writeFile(folder.path / "quad.glb", asset.glb());
    EXPECT_TRUE(GLTFReader::read(folder.path / "quad.glb")->nodeWithName("Quad")->geometry());
    addFuzzSeed("gltf_reader", "quad.gltf", bytesOf(asset.text("data:application/octet-stream;base64,")));
    addFuzzSeed("glb_reader", "quad.glb", asset.glb());
    for (const MalformedCase& c : cases()) {
        const std::string extension = std::filesystem::path(c.fileName).extension().string();
        // PLY, FBX and USD rows get an empty target and so leave no seed.
        const std::string target = extension == ".gltf"  ? "gltf_reader"
                                   : extension == ".glb" ? "glb_reader"
                                   : extension == ".obj" ? "obj_reader"
                                   : extension == ".scn" ? "scene_archive"
                                                         : "";
        // The seed's number is the row's position in the table, starting with malformed-0; a row
        // inserted in the middle renames the seeds after it.
        if (!target.empty() && !c.claimsHugeData)
            addFuzzSeed(target, std::string("malformed-") + std::to_string(&c - cases().data()), c.bytes());
    }
}
