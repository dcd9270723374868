/*
 * Paints six procedural pictures, wraps each in a material package filed under a folder tree read
 * from the default library, and separately writes one cube as a glTF and an OBJ scene. For the
 * library, control runs from the tree to the folders, then for each material from its pattern
 * function through a JPEG on disk to a document that names that JPEG. The patterns are pure
 * functions of the pixel position with fixed seeds, so their results depend on no state or call
 * order. The models share only the cube's arrays, and the two entry points can run in either
 * order.
 */
#include "Resources/Generator/Library/LibraryContents.h"

#include <cmath>
#include <cstdint>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "Platform/Foundation/AtomicFile.h"
#include "Platform/Foundation/MainQueue.h"
#include "Platform/Imaging/ImageCodec.h"
#include "SurfkitCore/PBRDocument/PBRDocument.h"
#include "SurfkitCore/PBRLibrary/MaterialLibraryTree.h"

namespace lumatex::resources {

namespace fs = std::filesystem;

namespace {

// Side of the square pictures in pixels. The patterns' sizes are chosen against it: planks of 64
// give 8 rows and tiles of 128 give 4 x 4, while brick courses of 48 leave the last one cut short
// at 32.
constexpr int pictureSize = 512;

struct Colour {
    float r, g, b;
};

// A repeatable noise in [0, 1) from integer coordinates.
float hash(int x, int y, int seed) {
    // Unsigned arithmetic wraps by definition, so negative coordinates and large products are fine
    // and give the same value on every machine.
    std::uint32_t h = static_cast<std::uint32_t>(x) * 374761393u + static_cast<std::uint32_t>(y) * 668265263u +
                      static_cast<std::uint32_t>(seed) * 2246822519u;
    h = (h ^ (h >> 13)) * 1274126177u;
    // Only 24 bits are kept because a float holds them exactly: the largest result is 16777215 /
    // 16777216, which cannot round up to 1.
    return static_cast<float>((h ^ (h >> 16)) & 0xffffffu) / static_cast<float>(0x1000000);
}

// Smooth value noise at a scale of cells pixels.
float noise(float x, float y, float cells, int seed) {
    const float u = x / cells, v = y / cells;
    // Floor rather than a plain cast, so that cells left of or above zero keep their full width
    // and the fractions stay in [0, 1).
    const int i = static_cast<int>(std::floor(u)), j = static_cast<int>(std::floor(v));
    const float fu = u - static_cast<float>(i), fv = v - static_cast<float>(j);
    // The weights have zero slope at both ends, which hides the cell borders. At x = 60 with cells
    // = 40, u is 1.5, so i = 1, fu = 0.5 and su = 0.5: halfway between lattice columns 1 and 2.
    const float su = fu * fu * (3 - 2 * fu), sv = fv * fv * (3 - 2 * fv);
    const float a = hash(i, j, seed), b = hash(i + 1, j, seed), c = hash(i, j + 1, seed), d = hash(i + 1, j + 1, seed);
    return (a * (1 - su) + b * su) * (1 - sv) + (c * (1 - su) + d * su) * sv;
}

// t is not clamped: 0 gives a, 1 gives b, and values outside run past them. The patterns keep it
// in range by giving their noise weights that add up to 1.
Colour mix(Colour a, Colour b, float t) {
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

Colour operator*(Colour colour, float factor) {
    return {colour.r * factor, colour.g * factor, colour.b * factor};
}

using Pattern = std::function<Colour(float x, float y)>;

// Calls the pattern once per pixel with whole-number coordinates from 0 to 511 and returns the
// encoded JPEG bytes.
std::vector<std::uint8_t> picture(const Pattern& pattern) {
    auto image = platform::imaging::Bitmap::allocate(
        pictureSize, pictureSize, 3, platform::imaging::ComponentType::UInt8, platform::imaging::ColorModel::sRGB);
    // Clamps before rounding, so a pattern that overshoots saturates instead of wrapping round in
    // the byte: 1.2 gives 255, and 0.45 gives 115.
    auto byteOf = [](float value) {
        return static_cast<std::uint8_t>(std::lround(std::fmin(1.0f, std::fmax(0.0f, value)) * 255.0f));
    };
    for (int y = 0; y < pictureSize; ++y) {
        std::uint8_t* row = image->mutableRow(y);
        for (int x = 0; x < pictureSize; ++x) {
            const Colour colour = pattern(static_cast<float>(x), static_cast<float>(y));
            row[3 * x] = byteOf(colour.r);
            row[3 * x + 1] = byteOf(colour.g);
            row[3 * x + 2] = byteOf(colour.b);
        }
    }
    return platform::imaging::encodeJPEG(*image, 0.9);
}

Colour planks(float x, float y) {
    const int plank = static_cast<int>(y / 64);
    // Scaling the coordinates stretches the grain along the plank: a noise cell covers 32 pixels
    // in x but only 2 in y. The plank's index as seed gives each plank its own grain, while the
    // second term runs on across them.
    const float grain = noise(x * 0.25f, y * 4, 8, plank) * 0.6f + noise(x, y, 40, 7) * 0.4f;
    // Darkens the first two rows of each plank and one two-pixel joint across it. The joint moves
    // by 137 pixels per plank so that neighbours do not line up: plank 0 has it at x = 0 and 1,
    // plank 1 at x = 375 and 376.
    const float seam =
        std::fmod(y, 64.0f) < 2 || std::fmod(x + static_cast<float>(plank) * 137, 512.0f) < 2 ? 0.45f : 1;
    return mix({0.45f, 0.28f, 0.15f}, {0.72f, 0.52f, 0.32f}, grain * (0.8f + 0.2f * hash(plank, 0, 3))) * seam;
}

Colour bark(float x, float y) {
    // Cells of 8 pixels across and 80 down make upright ridges; where this noise is low, the
    // colour is darkened into a crack.
    const float ridges = noise(x * 3, y * 0.3f, 24, 11);
    const float cracks = ridges < 0.35f ? 0.4f : 1;
    return mix({0.18f, 0.13f, 0.09f}, {0.42f, 0.34f, 0.26f}, noise(x, y, 12, 5)) * cracks;
}

Colour slate(float x, float y) {
    const bool grout = std::fmod(x, 128.0f) < 4 || std::fmod(y, 128.0f) < 4;
    if (grout) return {0.55f, 0.55f, 0.52f};
    // Numbers the tiles row by row, four to a row: (200, 300) lies in tile 1 + 4 * 2 = 9. The
    // number seeds both the mottling and the shade, so each tile differs as a whole from its
    // neighbours.
    const int tile = static_cast<int>(x / 128) + 4 * static_cast<int>(y / 128);
    const float shade = 0.75f + 0.25f * hash(tile, 1, 9);
    return mix({0.22f, 0.24f, 0.27f}, {0.38f, 0.40f, 0.44f}, noise(x, y, 16, tile)) * shade;
}

Colour bricks(float x, float y) {
    const int course = static_cast<int>(y / 48);
    // Odd courses shift by half a brick. The joints and the brick number below must both use the
    // shifted x, or a brick would change colour in its middle.
    const float shifted = x + (course % 2 ? 64.0f : 0.0f);
    if (std::fmod(y, 48.0f) < 5 || std::fmod(shifted, 128.0f) < 5) return {0.70f, 0.68f, 0.62f};
    // Shifted x stays below 576, so a course holds at most columns 0 to 4 and the factor 8 keeps
    // numbers unique: (500, 60) is in course 1, shifted to 564, which gives brick 4 + 8 = 12.
    const int brick = static_cast<int>(shifted / 128) + 8 * course;
    return mix({0.50f, 0.20f, 0.14f}, {0.68f, 0.32f, 0.22f}, noise(x, y, 10, brick) * 0.7f + 0.3f * hash(brick, 2, 4));
}

Colour rust(float x, float y) {
    // Large patches with finer noise on top to fray their outlines. The threshold below decides
    // how much of the steel is covered: raising it leaves less rust.
    const float patches = noise(x, y, 90, 21) * 0.6f + noise(x, y, 20, 22) * 0.4f;
    const Colour steel = mix({0.45f, 0.46f, 0.48f}, {0.62f, 0.63f, 0.65f}, noise(x * 4, y * 0.2f, 6, 23));
    return patches > 0.52f ? mix({0.45f, 0.22f, 0.10f}, {0.62f, 0.34f, 0.16f}, noise(x, y, 6, 24)) : steel;
}

Colour linen(float x, float y) {
    const bool warp = (static_cast<int>(x / 8) + static_cast<int>(y / 8)) % 2 == 0;
    // 0.785 is close to a quarter of pi, so the sine repeats about every 8 pixels and each 8-pixel
    // square of the weave shows one rounded thread. The squares alternate between shading along x
    // and along y.
    const float thread = warp ? 0.5f + 0.5f * std::sin(x * 0.785f) : 0.5f + 0.5f * std::sin(y * 0.785f);
    return mix({0.62f, 0.58f, 0.50f}, {0.84f, 0.80f, 0.72f}, thread * 0.7f + noise(x, y, 30, 31) * 0.3f);
}

// One package to write. The folder is relative to the library and must exist in the default tree;
// the name serves as package file name, picture name and configuration name alike.
struct Material {
    const char* folder;
    const char* name;
    Pattern pattern;
};

// Recreates the tree's categories as nested folders, depth first. Nodes of another type are
// skipped together with their children, and folders that already exist are left as they are.
void makeFolders(const fs::path& folder, const std::vector<surfkit::MaterialLibraryNode>& nodes) {
    using Type = surfkit::MaterialLibraryNode::LibraryNodeType;
    for (const surfkit::MaterialLibraryNode& node : nodes) {
        if (node.type() != Type::category && node.type() != Type::subCategory) continue;
        fs::create_directories(folder / node.name());
        makeFolders(folder / node.name(), node.children());
    }
}

} // namespace

void writeLibrary(const fs::path& folder, const fs::path& defaultLibrary) {
    const surfkit::MaterialLibraryTree tree = surfkit::MaterialLibraryTree::loadLibrary(defaultLibrary);
    // Stops the build here with the resource's path, rather than later with a complaint about the
    // first material's folder.
    if (tree.children().empty())
        throw std::runtime_error("the default library tree is empty: " + defaultLibrary.string());
    makeFolders(folder, tree.children());
    const std::vector<Material> materials{
        {"Wood/Planks", "Oak Planks", planks},  {"Wood/Bark", "Pine Bark", bark},
        {"Stone/Floors", "Slate Tiles", slate}, {"Stone/Walls", "Red Bricks", bricks},
        {"Metal/Worn", "Rusty Steel", rust},    {"Fabric/Woven", "Linen", linen},
    };
    // The pictures go beside the library folder, not inside it, so that they never become part of
    // the library.
    const fs::path pictures = folder.parent_path() / ".library-pictures";
    fs::create_directories(pictures);
    for (const Material& material : materials) {
        // The folders came from the tree alone, so a category renamed in the JSON fails here
        // instead of gaining a folder the tree does not know.
        if (!fs::is_directory(folder / material.folder))
            throw std::runtime_error(std::string("the default library has no ") + material.folder);
        const fs::path photo = pictures / (std::string(material.name) + ".jpg");
        // The picture must be on disk before the configuration is given its path.
        platform::foundation::writeFileAtomically(photo, picture(material.pattern));
        surfkit::Configuration configuration = surfkit::Configuration::withName(material.name);
        configuration.setFilterImageFile(photo.string(), material.name, std::nullopt);
        auto document = std::make_shared<surfkit::PBRDocument>();
        document->setConfiguration(std::move(configuration));
        document->writePBRDocument(folder / material.folder / (std::string(material.name) + ".pbrp"),
                                   surfkit::PBRDocument::PBRPackageDocumentType);
        // The generator runs no event loop, so work posted to the main queue for this document
        // gets its turn here, before the next one starts.
        platform::foundation::MainQueue::drain();
    }
    // Comes after the loop because the configurations refer to the pictures by path.
    fs::remove_all(pictures);
}

namespace {

// A unit cube of 24 vertices (4 per face, with normals and texture coordinates) and 36 indices.
struct Cube {
    // Parallel arrays: vertex n owns positions 3n to 3n + 2, normals 3n to 3n + 2 and uvs 2n and
    // 2n + 1. Corners are not shared between faces, since each face needs its own normal there.
    std::vector<float> positions, normals, uvs;
    std::vector<std::uint16_t> indices;
    Cube() {
        // Each face lists its corners counter-clockwise seen from outside, which makes its
        // triangles face outwards. A new order must keep that, and must match the texture corners
        // below.
        const float faces[6][4][3] = {
            {{1, -1, 1}, {1, -1, -1}, {1, 1, -1}, {1, 1, 1}}, {{-1, -1, -1}, {-1, -1, 1}, {-1, 1, 1}, {-1, 1, -1}},
            {{-1, 1, 1}, {1, 1, 1}, {1, 1, -1}, {-1, 1, -1}}, {{-1, -1, -1}, {1, -1, -1}, {1, -1, 1}, {-1, -1, 1}},
            {{-1, -1, 1}, {1, -1, 1}, {1, 1, 1}, {-1, 1, 1}}, {{1, -1, -1}, {-1, -1, -1}, {-1, 1, -1}, {1, 1, -1}},
        };
        const float faceNormals[6][3] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
        const float corners[4][2] = {{0, 1}, {1, 1}, {1, 0}, {0, 0}};
        for (int f = 0; f < 6; ++f) {
            for (int v = 0; v < 4; ++v) {
                for (int c = 0; c < 3; ++c) {
                    positions.push_back(faces[f][v][c] * 0.5f);
                    normals.push_back(faceNormals[f][c]);
                }
                uvs.push_back(corners[v][0]);
                uvs.push_back(corners[v][1]);
            }
            const auto base = static_cast<std::uint16_t>(4 * f);
            // Splits the face along the diagonal from its first to its third corner; face 2 starts
            // at vertex 8 and gives 8, 9, 10 and 8, 10, 11.
            for (int i : {0, 1, 2, 0, 2, 3})
                indices.push_back(static_cast<std::uint16_t>(base + i));
        }
    }
};

// Packs three bytes at a time into four characters of 6 bits. Missing bytes at the end count as
// zero and their characters become padding: the single byte 0x4D gives "TQ==". Empty input gives
// an empty string.
std::string base64(const std::vector<std::uint8_t>& bytes) {
    static const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        const std::uint32_t n = (static_cast<std::uint32_t>(bytes[i]) << 16) |
                                (i + 1 < bytes.size() ? static_cast<std::uint32_t>(bytes[i + 1]) << 8 : 0u) |
                                (i + 2 < bytes.size() ? static_cast<std::uint32_t>(bytes[i + 2]) : 0u);
        out += alphabet[(n >> 18) & 63];
        out += alphabet[(n >> 12) & 63];
        out += i + 1 < bytes.size() ? alphabet[(n >> 6) & 63] : '=';
        out += i + 2 < bytes.size() ? alphabet[n & 63] : '=';
    }
    return out;
}

// Copies the values in the machine's own byte order. glTF buffers are little-endian, so the
// generator has to run on a little-endian machine.
template <class T> void append(std::vector<std::uint8_t>& buffer, const std::vector<T>& values) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(values.data());
    buffer.insert(buffer.end(), bytes, bytes + values.size() * sizeof(T));
}

// Shortest form of the six decimals std::to_string writes: 0.5 goes from "0.500000" to "0.5". The
// decimal point stops the trimming, so 10 becomes "10." and then "10", not "1". A tiny negative
// value ends as "0".
std::string number(float value) {
    std::string text = std::to_string(value);
    text.erase(text.find_last_not_of('0') + 1);
    if (text.back() == '.') text.pop_back();
    return text == "-0" ? "0" : text;
}

} // namespace

void writeModels(const fs::path& folder) {
    fs::create_directories(folder);
    const Cube cube;
    std::vector<std::uint8_t> buffer;
    // This order fixes the byte offsets in the JSON below: positions at 0, normals at 288, uvs at
    // 576 and indices at 768, 840 bytes in all. The floats come first, so they stay aligned to 4
    // bytes.
    append(buffer, cube.positions);
    append(buffer, cube.normals);
    append(buffer, cube.uvs);
    append(buffer, cube.indices);
    const std::size_t positionBytes = cube.positions.size() * 4, normalBytes = cube.normals.size() * 4,
                      uvBytes = cube.uvs.size() * 4, indexBytes = cube.indices.size() * 2;
    // Lengths and offsets are computed, but the accessors' counts (24 and 36) and the position
    // bounds are written out, so a change to the cube's shape must be made there too.
    std::string gltf =
        R"({
  "asset": {"version": "2.0", "generator": "lumatex-make-library"},
  "scene": 0,
  "scenes": [{"name": "glTF Example", "nodes": [0]}],
  "nodes": [{"name": "Cube", "mesh": 0}],
  "meshes": [{"name": "Cube", "primitives": [{"attributes": {"POSITION": 0, "NORMAL": 1, "TEXCOORD_0": 2},
    "indices": 3, "material": 0}]}],
  "materials": [{"name": "Surface", "pbrMetallicRoughness": {"baseColorFactor": [0.8, 0.8, 0.8, 1.0],
    "metallicFactor": 0.0, "roughnessFactor": 0.6}}],
  "buffers": [{"byteLength": )" +
        std::to_string(buffer.size()) + R"(, "uri": "data:application/octet-stream;base64,)" + base64(buffer) + R"("}],
  "bufferViews": [
    {"buffer": 0, "byteOffset": 0, "byteLength": )" +
        std::to_string(positionBytes) + R"(, "target": 34962},
    {"buffer": 0, "byteOffset": )" +
        std::to_string(positionBytes) + R"(, "byteLength": )" + std::to_string(normalBytes) + R"(, "target": 34962},
    {"buffer": 0, "byteOffset": )" +
        std::to_string(positionBytes + normalBytes) + R"(, "byteLength": )" + std::to_string(uvBytes) +
        R"(, "target": 34962},
    {"buffer": 0, "byteOffset": )" +
        std::to_string(positionBytes + normalBytes + uvBytes) + R"(, "byteLength": )" + std::to_string(indexBytes) +
        R"(, "target": 34963}
  ],
  "accessors": [
    {"bufferView": 0, "componentType": 5126, "count": 24, "type": "VEC3", "min": [-0.5, -0.5, -0.5], "max": [0.5, 0.5, 0.5]},
    {"bufferView": 1, "componentType": 5126, "count": 24, "type": "VEC3"},
    {"bufferView": 2, "componentType": 5126, "count": 24, "type": "VEC2"},
    {"bufferView": 3, "componentType": 5123, "count": 36, "type": "SCALAR"}
  ]
}
)";
    platform::foundation::writeFileAtomically(folder / "glTF Example.gltf", gltf);

    // The library name here must match the material file written last, and "Surface" must match
    // the material it defines.
    std::string obj = "# OBJ Example: a unit cube\nmtllib OBJ Example.mtl\no Cube\n";
    for (std::size_t i = 0; i < cube.positions.size(); i += 3)
        obj += "v " + number(cube.positions[i]) + " " + number(cube.positions[i + 1]) + " " +
               number(cube.positions[i + 2]) + "\n";
    for (std::size_t i = 0; i < cube.uvs.size(); i += 2)
        obj += "vt " + number(cube.uvs[i]) + " " + number(cube.uvs[i + 1]) + "\n";
    for (std::size_t i = 0; i < cube.normals.size(); i += 3)
        obj += "vn " + number(cube.normals[i]) + " " + number(cube.normals[i + 1]) + " " + number(cube.normals[i + 2]) +
               "\n";
    obj += "usemtl Surface\n";
    for (std::size_t i = 0; i < cube.indices.size(); i += 3) {
        obj += "f";
        for (std::size_t k = 0; k < 3; ++k) {
            // OBJ counts from 1, and the three lists run in parallel, so one number serves for
            // position, texture coordinate and normal: the first face is "f 1/1/1 2/2/2 3/3/3".
            const std::string v = std::to_string(cube.indices[i + k] + 1);
            obj += " " + v + "/" + v + "/" + v;
        }
        obj += "\n";
    }
    platform::foundation::writeFileAtomically(folder / "OBJ Example.obj", obj);
    platform::foundation::writeFileAtomically(folder / "OBJ Example.mtl",
                                              std::string("newmtl Surface\nKd 0.8 0.8 0.8\nNs 50\nd 1\nillum 2\n"));
}

} // namespace lumatex::resources
