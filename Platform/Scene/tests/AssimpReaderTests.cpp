#include "Platform/Scene/Files/AssimpReader.h"
#include "Platform/Scene/Files/SceneFileError.h"
#include "Platform/Scene/Files/SceneLoadingOptions.h"
#include "Platform/Scene/Files/SceneSource.h"
#include "Platform/Scene/tests/SceneFileFixtures.h"

#include <algorithm>
#include <cmath>
#include <cstring>

using namespace platform::scene;
using namespace fixtures;

namespace {

// A unit cube "Crate" of two materials (wood on four sides, metal on top and bottom) and a triangle "Sign".
constexpr std::string_view kCrateOBJ = R"(mtllib crate.mtl
o Crate
v 0 0 0
v 1 0 0
v 1 1 0
v 0 1 0
v 0 0 1
v 1 0 1
v 1 1 1
v 0 1 1
vt 0 0
vt 1 0
vt 1 1
vt 0 1
usemtl Wood
f 1/1 2/2 6/3 5/4
f 2/1 3/2 7/3 6/4
f 3/1 4/2 8/3 7/4
f 4/1 1/2 5/3 8/4
usemtl Metal
f 5/1 6/2 7/3 8/4
f 4/1 3/2 2/3 1/4
o Sign
v 0 2 0
v 1 2 0
v 0 3 0
usemtl Metal
f 9 10 11
)";

constexpr std::string_view kCrateMTL = R"(newmtl Wood
Kd 0.6 0.4 0.2
Ns 98
map_Kd wood.png
newmtl Metal
Kd 0.8 0.8 0.8
Pm 1
Pr 0.3
)";

void writeCrate(const std::filesystem::path& folder, bool texturesFolder) {
    writeText(folder / "crate.obj", kCrateOBJ);
    writeText(folder / "crate.mtl", kCrateMTL);
    writeFile(texturesFolder ? folder / "textures" / "wood.png" : folder / "wood.png", tinyPNG());
}

// A record of a binary FBX file (version 7400): its name, its properties already encoded (type code and value),
// and the records nested in it.
struct FBXRecord {
    std::string name;
    std::vector<Bytes> properties;
    std::vector<FBXRecord> children;
};

void appendLittleEndian(Bytes& out, std::uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i)
        out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

Bytes fbxLong(std::int64_t value) {
    Bytes p{'L'};
    appendLittleEndian(p, static_cast<std::uint64_t>(value), 8);
    return p;
}
Bytes fbxInt(std::int32_t value) {
    Bytes p{'I'};
    appendLittleEndian(p, static_cast<std::uint32_t>(value), 4);
    return p;
}
Bytes fbxString(const std::string& text) {
    Bytes p{'S'};
    appendLittleEndian(p, text.size(), 4);
    p.insert(p.end(), text.begin(), text.end());
    return p;
}
// An uncompressed array of the type code's values, each given as its bytes.
Bytes fbxArray(char type, std::size_t count, const Bytes& values) {
    Bytes p{static_cast<std::uint8_t>(type)};
    appendLittleEndian(p, count, 4);
    appendLittleEndian(p, 0, 4);
    appendLittleEndian(p, values.size(), 4);
    p.insert(p.end(), values.begin(), values.end());
    return p;
}

void appendRecord(Bytes& out, const FBXRecord& record) {
    const std::size_t start = out.size();
    Bytes properties;
    for (const Bytes& property : record.properties)
        properties.insert(properties.end(), property.begin(), property.end());
    out.resize(start + 12); // end offset, property count and length: filled in below
    out.push_back(static_cast<std::uint8_t>(record.name.size()));
    out.insert(out.end(), record.name.begin(), record.name.end());
    out.insert(out.end(), properties.begin(), properties.end());
    for (const FBXRecord& child : record.children)
        appendRecord(out, child);
    if (!record.children.empty()) out.resize(out.size() + 13, 0); // the null record that closes the nested list
    Bytes header;
    appendLittleEndian(header, out.size(), 4);
    appendLittleEndian(header, record.properties.size(), 4);
    appendLittleEndian(header, properties.size(), 4);
    std::copy(header.begin(), header.end(), out.begin() + static_cast<std::ptrdiff_t>(start));
}

Bytes binaryFBX(const std::vector<FBXRecord>& records) {
    const std::string_view magic("Kaydara FBX Binary  \0\x1a\0", 23);
    Bytes out(magic.begin(), magic.end());
    appendLittleEndian(out, 7400, 4);
    for (const FBXRecord& record : records)
        appendRecord(out, record);
    out.resize(out.size() + 13, 0);
    return out;
}

// Restores the working folder when it goes.
class WorkingFolder {
public:
    explicit WorkingFolder(const std::filesystem::path& folder) : before_(std::filesystem::current_path()) {
        std::filesystem::current_path(folder);
    }
    ~WorkingFolder() { std::filesystem::current_path(before_); }
    WorkingFolder(const WorkingFolder&) = delete;
    WorkingFolder& operator=(const WorkingFolder&) = delete;

private:
    std::filesystem::path before_;
};

struct Bounds {
    Vector3 min{1e9, 1e9, 1e9}, max{-1e9, -1e9, -1e9};
};
// The positions of every geometry below the node, in the root's coordinates.
void worldBounds(const NodePtr& node, Bounds& bounds) {
    if (const GeometryPtr g = node->geometry()) {
        const auto& source = *g->sources(GeometrySourceSemantic::vertex).at(0);
        const auto* floats = reinterpret_cast<const float*>(source.data()->data());
        for (std::int64_t v = 0; v < source.vectorCount(); ++v) {
            const Vector3 p =
                node->worldTransform().transformPoint({floats[3 * v], floats[3 * v + 1], floats[3 * v + 2]});
            bounds.min = {std::min(bounds.min.x, p.x), std::min(bounds.min.y, p.y), std::min(bounds.min.z, p.z)};
            bounds.max = {std::max(bounds.max.x, p.x), std::max(bounds.max.y, p.y), std::max(bounds.max.z, p.z)};
        }
    }
    for (const auto& child : node->childNodes())
        worldBounds(child, bounds);
}

} // namespace

TEST(AssimpReader, ReadsAnOBJWithItsMaterialLibrary) {
    TempFolder folder;
    writeCrate(folder.path, false);
    addFuzzSeed("obj_reader", "crate.obj", bytesOf(kCrateOBJ));
    const auto options = SceneLoadingOptions::forFile(folder.path / "crate.obj");
    EXPECT_TRUE(options.assetDirectories.empty());
    const ScenePtr scene = SceneSource::read(folder.path / "crate.obj", options);

    std::vector<std::string> names;
    for (const auto& node : scene->rootNode()->childNodes())
        names.push_back(node->name().value_or("-"));
    EXPECT_EQ(names, (std::vector<std::string>{"Crate", "Sign"}));
    const GeometryPtr crate = scene->nodeWithName("Crate")->geometry();
    ASSERT_TRUE(crate);
    // One element per material: the four wooden sides and the two metal faces, as triangles.
    ASSERT_EQ(crate->elements().size(), 2u);
    EXPECT_EQ(crate->elements()[0]->primitiveCount(), 8);
    EXPECT_EQ(crate->elements()[1]->primitiveCount(), 4);
    EXPECT_FALSE(crate->sources(GeometrySourceSemantic::normal).empty()) << "normals are made where the file has none";
    EXPECT_FALSE(crate->sources(GeometrySourceSemantic::tangent).empty());
    const auto materials = crate->materials();
    ASSERT_EQ(materials.size(), 2u);
    const Material& wood = *materials[0];
    EXPECT_EQ(wood.name(), "Wood");
    EXPECT_EQ(wood.lightingModelName(), LightingModel::physicallyBased);
    EXPECT_EQ(wood.diffuse()->contents(), Value(URL::fileURL(folder.path / "wood.png")));
    EXPECT_EQ(wood.diffuse()->wrapS(), WrapMode::repeat);
    EXPECT_NEAR(*wood.roughness()->contents().number(), std::sqrt(2.0 / 100), 1e-6) << "from the specular exponent";
    const Material& metal = *materials[1];
    EXPECT_EQ(metal.name(), "Metal");
    const Color* kd = metal.diffuse()->contents().color();
    ASSERT_TRUE(kd);
    EXPECT_NEAR(kd->components()[0], 0.8, 1e-6);
    EXPECT_NEAR(*metal.metalness()->contents().number(), 1, 1e-6);
    EXPECT_NEAR(*metal.roughness()->contents().number(), 0.3, 1e-6);
    EXPECT_EQ(scene->nodeWithName("Sign")->geometry()->firstMaterial(), materials[1])
        << "one material object per file material";
}

TEST(AssimpReader, AnOBJFindsItsTexturesInTheTexturesFolderBesideIt) {
    TempFolder folder;
    writeCrate(folder.path, true);
    const auto options = SceneLoadingOptions::forFile(folder.path / "crate.obj");
    ASSERT_EQ(options.assetDirectories, std::vector<std::filesystem::path>{folder.path / "textures"});
    const ScenePtr scene = SceneSource::read(folder.path / "crate.obj", options);
    EXPECT_EQ(scene->nodeWithName("Crate")->geometry()->firstMaterial()->diffuse()->contents(),
              Value(URL::fileURL(folder.path / "textures" / "wood.png")));
    // Without the option the texture keeps the reference the file gives, beside the file.
    const ScenePtr plain = SceneSource::read(folder.path / "crate.obj");
    EXPECT_EQ(plain->nodeWithName("Crate")->geometry()->firstMaterial()->diffuse()->contents(),
              Value(URL::fileURL(folder.path / "wood.png")));
}

TEST(AssimpReader, AnOBJOpenedByARelativePathFindsItsTexturesByAbsolutePaths) {
    TempFolder folder;
    writeCrate(folder.path, true);
    const WorkingFolder inside(folder.path);
    const auto options = SceneLoadingOptions::forFile("crate.obj");
    ASSERT_EQ(options.assetDirectories, std::vector<std::filesystem::path>{folder.path / "textures"});
    const ScenePtr scene = SceneSource::read("crate.obj", options);
    EXPECT_EQ(scene->nodeWithName("Crate")->geometry()->firstMaterial()->diffuse()->contents(),
              Value(URL::fileURL(folder.path / "textures" / "wood.png")));
}

TEST(AssimpReader, TheTexturesFolderOptionNeedsAFolderAndTheExactExtension) {
    TempFolder folder;
    writeText(folder.path / "textures", "not a folder");
    EXPECT_TRUE(SceneLoadingOptions::forFile(folder.path / "a.obj").assetDirectories.empty());
    std::filesystem::remove(folder.path / "textures");
    std::filesystem::create_directories(folder.path / "textures");
    EXPECT_EQ(SceneLoadingOptions::forFile(folder.path / "a.obj").assetDirectories.size(), 1u);
    EXPECT_TRUE(SceneLoadingOptions::forFile(folder.path / "a.OBJ").assetDirectories.empty());
    EXPECT_TRUE(SceneLoadingOptions::forFile(folder.path / "a.dae").assetDirectories.empty());
}

TEST(AssimpReader, ACOLLADAFileInCentimetresWithZUpComesOutInMetresWithYUp) {
    // A box 100 cm wide (x), 50 cm deep (y) and 200 cm tall (z, the file's up axis), standing on the ground.
    const std::string dae = R"(<?xml version="1.0" encoding="utf-8"?>
<COLLADA xmlns="http://www.collada.org/2005/11/COLLADASchema" version="1.4.1">
  <asset><unit name="centimeter" meter="0.01"/><up_axis>Z_UP</up_axis></asset>
  <library_geometries><geometry id="box-mesh" name="box-mesh"><mesh>
    <source id="p"><float_array id="pa" count="24">0 0 0 100 0 0 100 50 0 0 50 0 0 0 200 100 0 200 100 50 200 0 50 200</float_array>
      <technique_common><accessor source="#pa" count="8" stride="3"><param name="X" type="float"/><param name="Y" type="float"/><param name="Z" type="float"/></accessor></technique_common></source>
    <vertices id="v"><input semantic="POSITION" source="#p"/></vertices>
    <triangles count="12"><input semantic="VERTEX" source="#v" offset="0"/>
      <p>0 2 1 0 3 2 4 5 6 4 6 7 0 1 5 0 5 4 1 2 6 1 6 5 2 3 7 2 7 6 3 0 4 3 4 7</p></triangles>
  </mesh></geometry></library_geometries>
  <library_visual_scenes><visual_scene id="scene"><node id="box-node" name="Box"><translate>10 0 0</translate><instance_geometry url="#box-mesh"/></node></visual_scene></library_visual_scenes>
  <scene><instance_visual_scene url="#scene"/></scene>
</COLLADA>
)";
    TempFolder folder;
    writeText(folder.path / "box.dae", dae);
    const ScenePtr scene = SceneSource::read(folder.path / "box.dae");
    ASSERT_EQ(scene->rootNode()->childNodes().size(), 1u);
    const NodePtr box = scene->rootNode()->childNodes()[0];
    EXPECT_EQ(box->name(), "Box") << "COLLADA nodes keep their names, not their ids";
    Bounds bounds;
    worldBounds(scene->rootNode(), bounds);
    // Metres, and the file's z is now y (its y now points along -z); the 10 cm move along x comes along.
    EXPECT_NEAR(bounds.min.x, 0.1, 1e-6);
    EXPECT_NEAR(bounds.max.x, 1.1, 1e-6);
    EXPECT_NEAR(bounds.min.y, 0, 1e-6);
    EXPECT_NEAR(bounds.max.y, 2, 1e-6);
    EXPECT_NEAR(bounds.min.z, -0.5, 1e-6);
    EXPECT_NEAR(bounds.max.z, 0, 1e-6);
    EXPECT_EQ(box->geometry()->elements().at(0)->primitiveCount(), 12);
}

TEST(AssimpReader, MeshesOnTheFileRootGoIntoANodeNamedAfterTheFile) {
    TempFolder folder;
    writeText(folder.path / "wedge.stl", "solid wedge\nfacet normal 0 0 1\nouter loop\nvertex 0 0 0\nvertex 1 0 0\n"
                                         "vertex 0 1 0\nendloop\nendfacet\nendsolid wedge\n");
    writeText(folder.path / "points.ply",
              "ply\nformat ascii 1.0\nelement vertex 3\nproperty float x\nproperty float y\n"
              "property float z\nelement face 1\nproperty list uchar int vertex_indices\n"
              "end_header\n0 0 0\n1 0 0\n0 1 0\n3 0 1 2\n");
    for (const char* file : {"wedge.stl", "points.ply"}) {
        SCOPED_TRACE(file);
        const ScenePtr scene = SceneSource::read(folder.path / file);
        ASSERT_EQ(scene->rootNode()->childNodes().size(), 1u);
        const NodePtr node = scene->rootNode()->childNodes()[0];
        EXPECT_EQ(node->name(), std::filesystem::path(file).stem().string());
        ASSERT_TRUE(node->geometry());
        EXPECT_EQ(node->geometry()->elements().at(0)->primitiveCount(), 1);
    }
}

TEST(AssimpReader, AMaterialLibraryOutsideTheFolderIsNotRead) {
    TempFolder folder;
    writeText(folder.path / "outside.mtl", "newmtl Secret\nKd 1 0 0\n");
    const std::string obj = "mtllib ../outside.mtl\no A\nv 0 0 0\nv 1 0 0\nv 0 1 0\nusemtl Secret\nf 1 2 3\n";
    writeText(folder.path / "scene" / "a.obj", obj);
    addFuzzSeed("obj_reader", "outside-library.obj", bytesOf(obj));
    const ScenePtr scene = SceneSource::read(folder.path / "scene" / "a.obj");
    const MaterialPtr material = scene->nodeWithName("A")->geometry()->firstMaterial();
    ASSERT_TRUE(material);
    EXPECT_FALSE(material->diffuse()->contents().color() &&
                 material->diffuse()->contents().color()->components()[1] == 0 &&
                 material->diffuse()->contents().color()->components()[0] == 1)
        << "the red of the library outside the folder must not arrive";
}

TEST(AssimpReader, NamesInLatin1BecomeUTF8) {
    TempFolder folder;
    const std::string obj = "o Caf\xe9\nv 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0 0\nvn 0 0 1\nf 1/1/1 2/1/1 3/1/1\nl 1 2\np 3\n";
    writeText(folder.path / "cafe.obj", obj);
    addFuzzSeed("obj_reader", "latin1.obj", bytesOf(obj));
    const ScenePtr scene = SceneSource::read(folder.path / "cafe.obj");
    EXPECT_TRUE(scene->nodeWithName("Caf\xc3\xa9"));
    EXPECT_TRUE(scene->nodeWithName("Caf\xc3\xa9")->geometry());
}

TEST(AssimpReader, AnFBXFileFollowsItsUnitAndAxisSettings) {
    // Centimetres (unit scale factor 1) with z up and the front along -y, as 3-D packages with z up write them.
    const std::string fbx = R"(; FBX 7.4.0 project file
FBXHeaderExtension:  {
	FBXHeaderVersion: 1003
	FBXVersion: 7400
}
GlobalSettings:  {
	Version: 1000
	Properties70:  {
		P: "UpAxis", "int", "Integer", "", 2
		P: "UpAxisSign", "int", "Integer", "", 1
		P: "FrontAxis", "int", "Integer", "", 1
		P: "FrontAxisSign", "int", "Integer", "", -1
		P: "CoordAxis", "int", "Integer", "", 0
		P: "CoordAxisSign", "int", "Integer", "", 1
		P: "UnitScaleFactor", "double", "Number", "", 1
	}
}
Objects:  {
	Geometry: 1000001, "Geometry::", "Mesh" {
		Vertices: *9 {
			a: 100,0,0,0,50,0,0,0,200
		}
		PolygonVertexIndex: *3 {
			a: 0,1,-3
		}
	}
	Model: 1000003, "Model::Wedge", "Mesh" {
		Version: 232
	}
}
Connections:  {
	C: "OO", 1000003, 0
	C: "OO", 1000001, 1000003
}
)";
    TempFolder folder;
    writeText(folder.path / "wedge.fbx", fbx);
    const ScenePtr scene = SceneSource::read(folder.path / "wedge.fbx");
    const NodePtr wedge = scene->nodeWithName("Wedge");
    ASSERT_TRUE(wedge);
    const auto& source = *wedge->geometry()->sources(GeometrySourceSemantic::vertex).at(0);
    const auto* floats = reinterpret_cast<const float*>(source.data()->data());
    std::vector<Vector3> corners;
    for (std::int64_t v = 0; v < source.vectorCount(); ++v) {
        const Vector3 p = wedge->worldTransform().transformPoint({floats[3 * v], floats[3 * v + 1], floats[3 * v + 2]});
        corners.push_back({std::round(p.x * 1e6) / 1e6, std::round(p.y * 1e6) / 1e6, std::round(p.z * 1e6) / 1e6});
    }
    // 100 cm along x stays x; 200 cm up (z) becomes 2 m along y; 50 cm along y (the back) becomes -0.5 m along z.
    std::sort(corners.begin(), corners.end(),
              [](const Vector3& a, const Vector3& b) { return a.x + 2 * a.y < b.x + 2 * b.y; });
    ASSERT_EQ(corners.size(), 3u);
    EXPECT_EQ(corners[0], (Vector3{0, 0, -0.5}));
    EXPECT_EQ(corners[1], (Vector3{1, 0, 0}));
    EXPECT_EQ(corners[2], (Vector3{0, 2, 0}));
}

TEST(AssimpReader, ABinaryFBXFileWithByteArraysReads) {
    // The wedge of the text file above, in the binary form, with a geometry record holding an array of bytes (type
    // "c"), which exporters write for flags.
    Bytes vertices, corners;
    for (const double v : {100.0, 0.0, 0.0, 0.0, 50.0, 0.0, 0.0, 0.0, 200.0}) {
        std::uint64_t bits;
        std::memcpy(&bits, &v, 8);
        appendLittleEndian(vertices, bits, 8);
    }
    for (const std::int32_t i : {0, 1, -3})
        appendLittleEndian(corners, static_cast<std::uint32_t>(i), 4);
    using namespace std::string_literals;
    const Bytes fbx = binaryFBX({
        {"FBXHeaderExtension", {}, {{"FBXHeaderVersion", {fbxInt(1003)}, {}}, {"FBXVersion", {fbxInt(7400)}, {}}}},
        {"Objects",
         {},
         {{"Geometry",
           {fbxLong(1000001), fbxString("\0\x01Geometry"s), fbxString("Mesh")},
           {{"Vertices", {fbxArray('d', 9, vertices)}, {}},
            {"PolygonVertexIndex", {fbxArray('i', 3, corners)}, {}},
            {"EdgeFlags", {fbxArray('c', 3, Bytes{1, 0, 1})}, {}}}},
          {"Model",
           {fbxLong(1000003), fbxString("Wedge\0\x01Model"s), fbxString("Mesh")},
           {{"Version", {fbxInt(232)}, {}}}}}},
        {"Connections",
         {},
         {{"C", {fbxString("OO"), fbxLong(1000003), fbxLong(0)}, {}},
          {"C", {fbxString("OO"), fbxLong(1000001), fbxLong(1000003)}, {}}}},
    });
    TempFolder folder;
    writeFile(folder.path / "wedge.fbx", fbx);
    const ScenePtr scene = SceneSource::read(folder.path / "wedge.fbx");
    const NodePtr wedge = scene->nodeWithName("Wedge");
    ASSERT_TRUE(wedge);
    ASSERT_TRUE(wedge->geometry());
    EXPECT_EQ(wedge->geometry()->sources(GeometrySourceSemantic::vertex).at(0)->vectorCount(), 3);
}

TEST(AssimpReader, AFileThatCrashesAssimpIsAnErrorLikeAnyOther) {
    // Assimp 5.2's OBJ reader dies on this file (found by fuzzing); the helper process takes the blow.
    TempFolder folder;
    writeText(folder.path / "crash.obj", "a     \nmtllib v ");
    try {
        SceneSource::read(folder.path / "crash.obj");
        FAIL() << "read without error";
    } catch (const SceneFileError& e) {
        EXPECT_EQ(e.codeValue(), SceneFileError::Code::malformed);
        EXPECT_NE(e.failureReason().find("stopped on the file"), std::string::npos) << e.failureReason();
    }
    // The next file reads as usual.
    writeCrate(folder.path, false);
    EXPECT_TRUE(SceneSource::read(folder.path / "crate.obj")->nodeWithName("Crate"));
}
