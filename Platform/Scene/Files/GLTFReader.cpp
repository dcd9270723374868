/*
 * Reads a glTF asset, as JSON text or as a GLB container, into a scene of nodes, geometries,
 * materials, cameras and lights. The bytes pass the container and JSON checks first, then tinygltf
 * parses them through callbacks that limit which files it may open, and a builder walks the node
 * tree of the chosen scene, making geometries as nodes ask for them. Vertices and indices are
 * copied or, where that pays, read where they lie in the model's buffers, which the geometry then
 * keeps alive. The order matters: file bytes go once the model is loaded, and unused buffers only
 * after the scene is built. Failures surface as SceneFileError.
 */
#include "Platform/Scene/Files/GLTFReader.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <numbers>
#include <set>

#include <tiny_gltf.h>

#include <sys/stat.h>
#include <unistd.h>

#include "Platform/Foundation/AtomicFile.h"
#include "Platform/Foundation/FileDescriptor.h"
#include "Platform/Scene/Files/FileReferences.h"
#include "Platform/Scene/Files/GLTFAccessors.h"
#include "Platform/Scene/Files/GLTFContainer.h"
#include "Platform/Scene/Files/GLTFMaterials.h"
#include "Platform/Scene/Files/GeometryAssembly.h"
#include "Platform/Scene/Files/NodeLimits.h"
#include "Platform/Scene/Files/SceneFileError.h"

namespace platform::scene {

namespace {

using Code = SceneFileError::Code;
using detail::ConversionBudget;

[[noreturn]] void fail(Code code, const std::filesystem::path& file, const std::string& reason) {
    throw SceneFileError(code, file, reason);
}

// What tinygltf may read from disk: the buffer files the JSON check let through, nothing else. A refused image file
// leaves its URI in the model, which is all the reader wants of it.
struct FileAccess {
    // Normalised paths, so a path has to go through normalised() before it is looked up here.
    std::set<std::string> allowed;
    std::string failure; // why an allowed file could not be read
};

// Works on the text alone and never touches the disk: "a/./b/../c.bin" becomes "a/c.bin". tinygltf
// joins folder and URI itself, so its spelling may differ from the one the JSON check stored.
std::string normalised(const std::string& path) {
    return std::filesystem::path(path).lexically_normal().string();
}

// A path outside the allowed set is refused without noting a failure, since that is the normal
// course for image files. Only an allowed buffer file that is missing or not a regular file sets
// access.failure, which makes readAsset report unreadable instead of malformed.
bool fileExists(const std::string& path, void* user) {
    auto& access = *static_cast<FileAccess*>(user);
    if (!access.allowed.contains(normalised(path))) return false;
    std::error_code error;
    const auto status = std::filesystem::status(path, error);
    if (std::filesystem::is_regular_file(status)) return true;
    // A pipe, a device or a folder is there, but is never read.
    access.failure = "\"" + path + "\"" +
                     (std::filesystem::exists(status)
                          ? std::string(": ") + platform::foundation::FileDescriptor::notARegularFileReason
                          : std::string(" does not exist"));
    return false;
}

// Hands the path back as it is, with no expansion of a home folder or variables, so the path that
// is checked is also the one that is opened.
std::string expandFilePath(const std::string& path, void*) {
    return path;
}

// Tests the allowed set itself and does not rely on fileExists having been asked first. A
// FileError is caught here and turned into a return value, so that it does not unwind through
// tinygltf; its reason is kept in access.failure for readAsset.
bool readWholeFile(std::vector<unsigned char>* out, std::string* err, const std::string& path, void* user) {
    auto& access = *static_cast<FileAccess*>(user);
    if (!access.allowed.contains(normalised(path))) {
        if (err) *err = "not read";
        return false;
    }
    try {
        *out = platform::foundation::readFileBytes(path);
        return true;
    } catch (const platform::foundation::FileError& e) {
        access.failure = "\"" + path + "\": " + e.failureReason();
        if (err) *err = e.failureReason();
        return false;
    }
}

// Reading an asset writes nothing, so any request to write is refused.
bool writeWholeFile(std::string*, const std::string&, const std::vector<unsigned char>&, void*) {
    return false;
}

// Keeps the bytes of an embedded (data URI) image without decoding them; images in buffer views are addressed by
// range later, so their bytes are not copied.
bool keepImageBytes(tinygltf::Image* image, const int, std::string*, std::string*, int, int, const unsigned char* bytes,
                    int size, void*) {
    // An image in a buffer view keeps its view index, from which imageContent() finds the range.
    // as_is marks the bytes as undecoded.
    if (image->bufferView < 0 && bytes && size > 0) {
        image->image.assign(bytes, bytes + size);
        image->as_is = true;
    }
    // True even when nothing was kept: an image without data is no reason to refuse the whole
    // asset, and ends up as empty contents.
    return true;
}

// The first line of tinygltf's error text.
std::string firstLine(const std::string& text) {
    // Without a line break find() returns npos and substr takes the whole text.
    std::string line = text.substr(0, text.find('\n'));
    return line.empty() ? std::string("the file is not a valid glTF asset") : line;
}

// An empty list counts as finite, so callers test the size as well.
bool finite(const std::vector<double>& values) {
    return std::all_of(values.begin(), values.end(), [](double v) { return std::isfinite(v); });
}

// The vertex attributes of a mesh, by the accessors of its primitives, in the order of detail::VertexBlock's.
constexpr const char* kSemantics[] = {"POSITION", "NORMAL", "TEXCOORD_0", "TEXCOORD_1", "TANGENT", "COLOR_0"};
// The types each attribute takes as it is stored (colours of three components are widened, so read).
const std::initializer_list<int> kInPlaceTypes[] = {{TINYGLTF_TYPE_VEC3}, {TINYGLTF_TYPE_VEC3}, {TINYGLTF_TYPE_VEC2},
                                                    {TINYGLTF_TYPE_VEC2}, {TINYGLTF_TYPE_VEC4}, {TINYGLTF_TYPE_VEC4}};

// Two primitives with equal keys draw from the same vertices and can share a block. A primitive
// with POSITION in accessor 3 and TEXCOORD_0 in accessor 5 has the key {3, -1, 5, -1, -1, -1}; a
// first entry of -1 means it has no positions.
std::vector<int> attributeKey(const tinygltf::Primitive& primitive) {
    std::vector<int> key;
    for (const char* semantic : kSemantics) {
        const auto it = primitive.attributes.find(semantic);
        key.push_back(it == primitive.attributes.end() ? -1 : it->second);
    }
    return key;
}

// Converts one scene of the model. The constructor prepares the image contents and decides which
// buffers are worth sharing; build() then makes the nodes recursively, and each node pulls in its
// geometry, camera and light. build() is meant to run once, because reached_ keeps its marks, and
// sharesBuffer() gives its final answer only after that.
class SceneBuilder {
public:
    // The builder reads the model that `owner` holds; the geometry it makes may share the model's buffers.
    SceneBuilder(std::shared_ptr<const tinygltf::Model> owner, const std::filesystem::path& file,
                 const detail::GLBLayout* layout, std::uint64_t bufferBytes)
        : owner_(std::move(owner)), model_(*owner_), file_(file), folder_(file.parent_path()), layout_(layout),
          budget_(bufferBytes, file), materials_(model_, imageContents(), file), geometries_(model_.meshes.size()),
          made_(model_.meshes.size()), reached_(model_.nodes.size(), false), shares_(shareableBuffers()),
          shared_(model_.buffers.size(), false) {}

    // Whether a geometry reads buffer i where it lies.
    bool sharesBuffer(std::size_t i) const { return shared_[i]; }

    // Only the chosen scene is converted. Nodes, meshes and materials it does not reach are never
    // made.
    ScenePtr build() {
        if (model_.scenes.empty()) fail(Code::malformed, file_, "the file has no scene");
        int index = model_.defaultScene;
        // A file that names no default scene shows its first one.
        if (index < 0) index = 0;
        if (static_cast<std::size_t>(index) >= model_.scenes.size())
            fail(Code::malformed, file_, "the default scene " + std::to_string(index) + " does not exist");
        ScenePtr scene = Scene::make();
        for (const int node : model_.scenes[static_cast<std::size_t>(index)].nodes)
            scene->rootNode()->addChildNode(makeNode(node, 1));
        return scene;
    }

private:
    // Has an entry for each image in the model's order, with an empty value for an unusable one,
    // so that a texture's source indexes it directly. It runs while the constructor initialises
    // materials_, so it may use only members declared before that one.
    std::vector<Value> imageContents() const {
        std::vector<Value> contents;
        contents.reserve(model_.images.size());
        for (std::size_t i = 0; i < model_.images.size(); ++i)
            contents.push_back(imageContent(model_.images[i], i));
        return contents;
    }

    // Tries the places an image can be in: a file of its own, a range of a buffer, or bytes
    // embedded in the JSON. Files are only referred to by URL and not opened here. A reference
    // that does not lead inside the folder gives an empty value.
    Value imageContent(const tinygltf::Image& image, std::size_t index) const {
        if (!image.uri.empty()) {
            const auto inside = detail::referenceInsideFolder(folder_, image.uri);
            return inside ? Value(URL::fileURL(*inside)) : Value();
        }
        if (image.bufferView >= 0) {
            const auto range =
                detail::bufferViewRange(model_, image.bufferView, "image " + std::to_string(index), file_);
            const auto& view = model_.bufferViews[static_cast<std::size_t>(image.bufferView)];
            const std::string& uri = model_.buffers[static_cast<std::size_t>(view.buffer)].uri;
            if (uri.empty()) {
                // A buffer without a URI is the GLB's binary chunk. In a plain JSON asset there is
                // no such chunk to point into.
                if (!layout_) return {};
                // The view's offset counts from the start of the chunk's data, so the chunk's
                // place in the file is added: data starting at 1220 and a view at 400 give byte
                // 1620.
                return detail::rangedFileURL(file_, layout_->binaryOffset + range.offset, range.length);
            }
            if (uri.starts_with("data:")) {
                // The decoded bytes exist in no file a URL could name, so they are copied out of
                // the buffer.
                const auto* first = range.buffer->data.data() + range.offset;
                return Bytes(first, first + range.length);
            }
            const auto inside = detail::referenceInsideFolder(folder_, uri);
            return inside ? Value(detail::rangedFileURL(*inside, range.offset, range.length)) : Value();
        }
        // The bytes keepImageBytes set aside for an embedded image.
        if (!image.image.empty()) return Bytes(image.image.begin(), image.image.end());
        return {};
    }

    // Builds the node and, depth first, its children; depth is 1 for a root node. The index is
    // checked before it is used on reached_, and the depth limit bounds the recursion and so the
    // stack it takes.
    NodePtr makeNode(int index, int depth) {
        if (index < 0 || static_cast<std::size_t>(index) >= model_.nodes.size())
            fail(Code::malformed, file_,
                 "the node tree names node " + std::to_string(index) + ", which does not exist");
        if (reached_[static_cast<std::size_t>(index)])
            fail(Code::malformed, file_, "node " + std::to_string(index) + " appears more than once in the node tree");
        if (depth > detail::kMaximumNodeDepth)
            fail(Code::malformed, file_,
                 "the node tree is deeper than " + std::to_string(detail::kMaximumNodeDepth) + " levels");
        // Marked before the children are visited, so a cycle such as 2, 5, 2 fails at the second
        // visit to node 2 instead of recursing on. The same mark refuses a node with two parents.
        reached_[static_cast<std::size_t>(index)] = true;
        const tinygltf::Node& source = model_.nodes[static_cast<std::size_t>(index)];
        NodePtr node = Node::make(source.name.empty() ? std::nullopt : std::optional<std::string>(source.name));
        node->setTransform(transform(source, index));
        // Nodes naming the same mesh receive the same geometry object.
        if (source.mesh >= 0) node->setGeometry(geometry(source.mesh));
        if (source.camera >= 0) node->setCamera(camera(source.camera));
        if (const auto it = source.extensions.find("KHR_lights_punctual"); it != source.extensions.end())
            node->setLight(light(it->second));
        for (const int child : source.children)
            node->addChildNode(makeNode(child, depth + 1));
        return node;
    }

    // A matrix takes precedence; translation, rotation and scale are read only without one. Values
    // that are present but malformed throw, absent ones count as identity.
    Transform transform(const tinygltf::Node& node, int index) const {
        const std::string which = "node " + std::to_string(index);
        if (!node.matrix.empty()) {
            if (node.matrix.size() != 16 || !finite(node.matrix))
                fail(Code::malformed, file_, which + " has a matrix that is not 16 finite numbers");
            // glTF stores column-major matrices for column vectors; read in order, that is the row-vector form.
            Transform m;
            // Element i goes to row i / 4 and column i % 4, counted from zero. glTF's translation
            // sits in elements 12 to 14 and so lands in the last row, where row vectors need it.
            for (int i = 0; i < 16; ++i)
                m.at(i / 4, i % 4) = node.matrix[static_cast<std::size_t>(i)];
            return m;
        }
        // An empty list means the property is absent and passes.
        const auto check = [&](const std::vector<double>& values, std::size_t size, const char* name) {
            if (!values.empty() && (values.size() != size || !finite(values)))
                fail(Code::malformed, file_,
                     which + " has a " + name + " that is not " + std::to_string(size) + " finite numbers");
        };
        check(node.translation, 3, "translation");
        check(node.rotation, 4, "rotation");
        check(node.scale, 3, "scale");
        Transform m;
        // With row vectors the factor on the left acts first, so the product is built as scale,
        // then rotation, then translation, which is glTF's order.
        if (!node.scale.empty()) m = Transform::scaling(node.scale[0], node.scale[1], node.scale[2]);
        if (!node.rotation.empty()) {
            double x = node.rotation[0], y = node.rotation[1], z = node.rotation[2], w = node.rotation[3];
            const double length = std::sqrt(x * x + y * y + z * z + w * w);
            // Normalising keeps a slightly inexact quaternion from adding scale to the rotation.
            // One of length zero is left alone, and the formulas below then give the identity.
            if (length > 0) x /= length, y /= length, z /= length, w /= length;
            // The rotation of the unit quaternion, written for row vectors (the transpose of the usual matrix).
            Transform r;
            // A quarter turn about z has z and w of about 0.7071, which gives m11 = 0 and m12 = 1:
            // the row vector (1, 0, 0) goes to (0, 1, 0).
            r.m11 = 1 - 2 * (y * y + z * z), r.m12 = 2 * (x * y + z * w), r.m13 = 2 * (x * z - y * w);
            r.m21 = 2 * (x * y - z * w), r.m22 = 1 - 2 * (x * x + z * z), r.m23 = 2 * (y * z + x * w);
            r.m31 = 2 * (x * z + y * w), r.m32 = 2 * (y * z - x * w), r.m33 = 1 - 2 * (x * x + y * y);
            m = m * r;
        }
        if (!node.translation.empty())
            m = m * Transform::translation(node.translation[0], node.translation[1], node.translation[2]);
        return m;
    }

    // The caller has ruled out a negative index. Each node gets a camera object of its own, even
    // where several name the same one.
    CameraPtr camera(int index) const {
        if (static_cast<std::size_t>(index) >= model_.cameras.size())
            fail(Code::malformed, file_, "a node names camera " + std::to_string(index) + ", which does not exist");
        const tinygltf::Camera& source = model_.cameras[static_cast<std::size_t>(index)];
        auto camera = std::make_shared<Camera>();
        if (!source.name.empty()) camera->name = source.name;
        // Replaces a missing, zero, negative or non-finite value, so a poor camera still gives a
        // usable projection instead of failing the file.
        const auto positive = [](double v, double fallback) { return std::isfinite(v) && v > 0 ? v : fallback; };
        if (source.type == "orthographic") {
            camera->usesOrthographicProjection = true;
            camera->orthographicScale = positive(std::abs(source.orthographic.ymag), 1.0);
            camera->zNear = std::isfinite(source.orthographic.znear) ? source.orthographic.znear : 0.0;
            // Without a usable far plane the range reaches 100 units past the near one.
            camera->zFar = positive(source.orthographic.zfar, camera->zNear + 100);
        } else {
            // glTF gives the angle in radians: the fallback of pi / 3 becomes 60 degrees.
            camera->fieldOfView = positive(source.perspective.yfov, std::numbers::pi / 3) * 180 / std::numbers::pi;
            camera->projectionDirection = ProjectionDirection::vertical;
            camera->zNear = positive(source.perspective.znear, camera->zNear);
            // A far plane that does not lie beyond the near one counts as absent.
            if (positive(source.perspective.zfar, 0) > camera->zNear) {
                camera->zFar = source.perspective.zfar;
            } else {
                camera->automaticallyAdjustsZRange = true; // glTF's infinite far plane
            }
        }
        return camera;
    }

    // A malformed reference or an unknown light type gives null, and the node has no light. An
    // index that names no light in the model throws.
    LightPtr light(const tinygltf::Value& reference) const {
        if (!reference.IsObject() || !reference.Has("light") || !reference.Get("light").IsInt()) return nullptr;
        const int index = reference.Get("light").Get<int>();
        if (index < 0 || static_cast<std::size_t>(index) >= model_.lights.size())
            fail(Code::malformed, file_, "a node names light " + std::to_string(index) + ", which does not exist");
        const tinygltf::Light& source = model_.lights[static_cast<std::size_t>(index)];
        auto light = std::make_shared<Light>();
        if (source.type == "directional") {
            light->type = LightType::directional;
        } else if (source.type == "spot") {
            light->type = LightType::spot;
            const double inner = source.spot.innerConeAngle, outer = source.spot.outerConeAngle;
            if (std::isfinite(inner) && std::isfinite(outer)) {
                // glTF measures cone angles from the axis to the edge, while these span the whole
                // cone: an outer angle of pi / 4 becomes 90 degrees.
                light->spotInnerAngle = 2 * inner * 180 / std::numbers::pi;
                light->spotOuterAngle = 2 * outer * 180 / std::numbers::pi;
            }
        } else if (source.type == "point") {
            light->type = LightType::omni;
        } else {
            return nullptr;
        }
        if (!source.name.empty()) light->name = source.name;
        // glTF's colour is linear, as the factors of its materials; intensity 1 is this scene graph's neutral 1000.
        if (source.color.size() >= 3 && finite(source.color)) {
            light->color = Color::sRGB(detail::sRGBEncoded(source.color[0]), detail::sRGBEncoded(source.color[1]),
                                       detail::sRGBEncoded(source.color[2]));
        }
        if (std::isfinite(source.intensity)) light->intensity = source.intensity * 1000;
        // glTF treats a light without a range as unlimited, so the light's own default stays.
        if (std::isfinite(source.range) && source.range > 0) light->attenuationEndDistance = source.range;
        return light;
    }

    // Makes a mesh's geometry at the first node that names it. made_ is kept apart from the
    // pointer because null is a valid result, for a mesh with nothing to draw, and must not be
    // worked out again.
    GeometryPtr geometry(int index) {
        if (static_cast<std::size_t>(index) >= model_.meshes.size())
            fail(Code::malformed, file_, "a node names mesh " + std::to_string(index) + ", which does not exist");
        if (!made_[static_cast<std::size_t>(index)]) {
            geometries_[static_cast<std::size_t>(index)] =
                makeGeometry(model_.meshes[static_cast<std::size_t>(index)], index);
            made_[static_cast<std::size_t>(index)] = true;
        }
        return geometries_[static_cast<std::size_t>(index)];
    }

    // Gathers the distinct vertex blocks and one element for each primitive that has positions,
    // then has them assembled. Primitives whose attributes name the same accessors share a block,
    // so their vertices are read once.
    GeometryPtr makeGeometry(const tinygltf::Mesh& mesh, int meshIndex) {
        // Maps an attribute key to the position of its block in blocks.
        std::map<std::vector<int>, std::size_t> blockOf;
        std::vector<detail::VertexBlock> blocks;
        std::vector<detail::ElementIndices> elements;
        // A mesh whose primitives all draw from one block is one block of the geometry, which can read its
        // attributes where they lie; several are joined into sources of their own.
        std::set<std::vector<int>> keys;
        for (const tinygltf::Primitive& primitive : mesh.primitives)
            if (std::vector<int> key = attributeKey(primitive); key[0] >= 0) keys.insert(std::move(key));
        // Primitives without positions are not counted, as they are skipped below. Two primitives
        // that differ only in their NORMAL accessor already make two blocks.
        const bool oneBlock = keys.size() == 1;
        for (std::size_t p = 0; p < mesh.primitives.size(); ++p) {
            const tinygltf::Primitive& primitive = mesh.primitives[p];
            const std::string which = "primitive " + std::to_string(p) + " of mesh " + std::to_string(meshIndex);
            const std::vector<int> key = attributeKey(primitive);
            if (key[0] < 0) continue; // nothing to draw without positions
            // The position count sets the size of the block: other attributes have to match it,
            // and indices are checked against it.
            const std::int64_t vertexCount = detail::accessorCount(model_, key[0], which, file_);
            // blocks.size() is the place the new block is about to take. For a known key emplace
            // inserts nothing and found leads to the existing block.
            auto [found, isNew] = blockOf.emplace(key, blocks.size());
            if (isNew) blocks.push_back(makeBlock(key, vertexCount, which, oneBlock));

            detail::ElementIndices element;
            element.block = found->second;
            element.material = materials_.material(primitive.material);
            // tinygltf leaves the mode negative when the file gives none; glTF's default is
            // triangles.
            const int mode = primitive.mode < 0 ? TINYGLTF_MODE_TRIANGLES : primitive.mode;
            if (primitive.indices >= 0 && keepsIndices(mode)) {
                // Lists and strips keep the file's indices: read as stored, and kept so where they can be; in a
                // buffer the geometry shares, read there.
                const detail::StoredIndices stored =
                    detail::storedIndices(model_, primitive.indices, vertexCount, which, file_);
                // Joining several blocks leaves no single vertex range for the file's indices to
                // refer to as they stand, so they are shared only with one block, and only from a
                // buffer found worth keeping.
                if (oneBlock && shares_[static_cast<std::size_t>(stored.buffer)]) {
                    const auto buffer = static_cast<std::size_t>(stored.buffer);
                    // Tells readAsset to keep this buffer's data after the build. Without the mark
                    // the geometry would be left reading an emptied buffer.
                    shared_[buffer] = true;
                    element.minimumBytesPerIndex = stored.byteWidth;
                    element.storedInBuffer = detail::BytesInBuffer{SharedBytes(owner_, &model_.buffers[buffer].data),
                                                                   static_cast<std::int64_t>(stored.offset),
                                                                   static_cast<std::int64_t>(stored.bytes)};
                } else {
                    // Checked above: copied as they stand.
                    element.minimumBytesPerIndex = stored.byteWidth;
                    element.stored = detail::copyStoredIndices(model_, stored, primitive.indices, budget_);
                }
                element.isStored = true;
                // Needs the index width and the bytes set above, since it derives the index count
                // from them.
                shapeStored(mode, element);
                elements.push_back(std::move(element));
                continue;
            }
            // Reached by fans, loops and line strips, whose indices are rewritten, and by any
            // primitive that has no indices.
            std::vector<std::uint32_t> indices;
            if (primitive.indices >= 0) {
                indices = detail::readIndexAccessor(model_, primitive.indices, vertexCount,
                                                    element.minimumBytesPerIndex, which, budget_);
            } else {
                // The budget is charged before the memory is taken, as the count comes from the
                // file. A million vertices cost 4,000,000 bytes here.
                budget_.spend(static_cast<std::uint64_t>(vertexCount) * sizeof(std::uint32_t), which);
                indices.resize(static_cast<std::size_t>(vertexCount));
                // A primitive without indices draws its vertices in order: 0, 1, 2 and so on.
                for (std::size_t i = 0; i < indices.size(); ++i)
                    indices[i] = static_cast<std::uint32_t>(i);
            }
            if (!shape(mode, std::move(indices), element))
                fail(Code::malformed, file_, which + " has the unknown mode " + std::to_string(mode));
            elements.push_back(std::move(element));
        }
        // No primitive had positions. The null result is remembered by geometry(), and the node is
        // left without a shape.
        if (elements.empty()) return nullptr;
        GeometryPtr geometry = detail::assembleGeometry(std::move(blocks), std::move(elements));
        if (!mesh.name.empty()) geometry->setName(mesh.name);
        return geometry;
    }

    // The block of the attributes `key` names; with inPlace, those that lie in a buffer worth sharing are read
    // there (detail::VertexBlock::inBuffer).
    detail::VertexBlock makeBlock(const std::vector<int>& key, std::int64_t vertexCount, const std::string& which,
                                  bool inPlace) {
        detail::VertexBlock block;
        block.vertexCount = vertexCount;
        // Returns an attribute's packed bytes. The result is empty when the attribute is absent,
        // and also when it is read in place, in which case block.inBuffer holds its location
        // instead.
        const auto read = [&](std::size_t attribute, std::initializer_list<int> types) {
            const int accessor = key[attribute];
            if (accessor < 0) return std::vector<std::uint8_t>();
            const std::string use = std::string(kSemantics[attribute]) + " of " + which;
            // One index selects the same vertex in each attribute, so a shorter one would be read
            // past its end.
            if (detail::accessorCount(model_, accessor, use, file_) != vertexCount)
                fail(Code::malformed, file_, use + " has a different count than its positions");
            if (inPlace) {
                // Empty when the accessor's data cannot be used as it lies; the attribute is then
                // read and copied like any other. A colour of three components takes that way too,
                // because it has to be widened.
                const auto floats = detail::floatsInPlace(model_, accessor, kInPlaceTypes[attribute], use, file_);
                if (floats && shares_[static_cast<std::size_t>(floats->buffer)]) {
                    const auto buffer = static_cast<std::size_t>(floats->buffer);
                    // Marks the buffer as in use, so readAsset does not empty it after the build.
                    shared_[buffer] = true;
                    block.inBuffer[attribute] = detail::FloatsInBuffer{
                        SharedBytes(owner_, &model_.buffers[buffer].data), static_cast<std::int64_t>(floats->offset),
                        static_cast<std::int64_t>(floats->elementBytes)};
                    return std::vector<std::uint8_t>();
                }
            }
            return detail::readFloatAccessor(model_, accessor, types, use, budget_);
        };
        block.positions = read(0, {TINYGLTF_TYPE_VEC3});
        // An infinite or undefined position has no place in the scene and no bounding box around it.
        // Packed either way: 3 floats a vertex, each tested by its exponent bits (all ones: infinite or NaN) in a
        // loop without exits.
        const auto& inBuffer = block.inBuffer[0];
        // read() has left the positions in exactly one of the two places.
        const std::uint8_t* first = inBuffer ? inBuffer->buffer->data() + inBuffer->offset : block.positions.data();
        std::uint32_t notFinite = 0;
        for (std::size_t i = 0, n = static_cast<std::size_t>(vertexCount) * 3; i < n; ++i) {
            std::uint32_t bits;
            // Copied with memcpy because the bytes carry no promise of being aligned for a float.
            // As an example, 1.0 has the bits 0x3f800000 and passes, while infinity is 0x7f800000
            // and is caught.
            std::memcpy(&bits, first + i * sizeof(float), sizeof bits);
            notFinite |= static_cast<std::uint32_t>((bits & 0x7f800000u) == 0x7f800000u);
        }
        if (notFinite) fail(Code::malformed, file_, "POSITION of " + which + " holds a number that is not finite");
        block.normals = read(1, {TINYGLTF_TYPE_VEC3});
        block.texcoords0 = read(2, {TINYGLTF_TYPE_VEC2});
        block.texcoords1 = read(3, {TINYGLTF_TYPE_VEC2});
        block.tangents = read(4, {TINYGLTF_TYPE_VEC4});
        block.colors = read(5, {TINYGLTF_TYPE_VEC3, TINYGLTF_TYPE_VEC4});
        // The size tells three components from four: 100 vertices take 1200 bytes as RGB and 1600
        // as RGBA. Absent colours have size 0 and are left alone.
        if (block.colors.size() == static_cast<std::size_t>(vertexCount) * 3 * sizeof(float)) {
            std::vector<std::uint8_t> rgba;
            rgba.reserve(static_cast<std::size_t>(vertexCount) * 4 * sizeof(float));
            const auto* rgb = reinterpret_cast<const float*>(block.colors.data());
            // Alpha becomes 1, so a colour given without it is opaque.
            for (std::int64_t v = 0; v < vertexCount; ++v)
                detail::appendFloats(rgba, {rgb[3 * v], rgb[3 * v + 1], rgb[3 * v + 2], 1.0f});
            block.colors = std::move(rgba);
        }
        return block;
    }

    // The modes whose indices the geometry takes as they are (a list cut to whole primitives).
    static bool keepsIndices(int mode) {
        // The remaining modes, fans, line strips and line loops, have to be rewritten as lists by
        // shape().
        return mode == TINYGLTF_MODE_POINTS || mode == TINYGLTF_MODE_LINE || mode == TINYGLTF_MODE_TRIANGLES ||
               mode == TINYGLTF_MODE_TRIANGLE_STRIP;
    }

    // shape() for the stored indices of such a mode.
    static void shapeStored(int mode, detail::ElementIndices& element) {
        // Here this is the exact width of the stored indices, as makeGeometry sets it from the
        // file's accessor, so bytes divided by it give the count.
        const auto width = static_cast<std::size_t>(element.minimumBytesPerIndex);
        auto& shared = element.storedInBuffer;
        const std::size_t count = (shared ? static_cast<std::size_t>(shared->length) : element.stored.size()) / width;
        // Whole primitives only.
        const auto keep = [&](std::size_t indices) {
            if (shared)
                shared->length = static_cast<std::int64_t>(indices * width);
            else
                element.stored.resize(indices * width);
        };
        switch (mode) {
        case TINYGLTF_MODE_POINTS:
            element.primitiveType = GeometryPrimitiveType::point;
            break;
        case TINYGLTF_MODE_LINE:
            element.primitiveType = GeometryPrimitiveType::line;
            keep(count / 2 * 2);
            break;
        case TINYGLTF_MODE_TRIANGLE_STRIP:
            element.primitiveType = GeometryPrimitiveType::triangleStrip;
            break;
        default:
            element.primitiveType = GeometryPrimitiveType::triangles;
            // Eight indices make two triangles and the last two are dropped; at two bytes each, 12
            // bytes remain.
            keep(count / 3 * 3);
            break;
        }
    }

    // The indices in the shape of the geometry's elements: lists and strips of triangles stay, fans become lists,
    // line strips and loops become line lists. False for a mode glTF does not define.
    static bool shape(int mode, std::vector<std::uint32_t> indices, detail::ElementIndices& element) {
        std::vector<std::uint32_t> out;
        switch (mode) {
        case TINYGLTF_MODE_POINTS:
            element.primitiveType = GeometryPrimitiveType::point;
            out = std::move(indices);
            break;
        case TINYGLTF_MODE_LINE:
            element.primitiveType = GeometryPrimitiveType::line;
            // An odd index at the end has no partner and is dropped, so 7 indices become 6.
            indices.resize(indices.size() / 2 * 2);
            out = std::move(indices);
            break;
        case TINYGLTF_MODE_LINE_LOOP:
        case TINYGLTF_MODE_LINE_STRIP:
            element.primitiveType = GeometryPrimitiveType::line;
            // Each neighbouring pair becomes a line: 4, 5, 6 gives 4-5 and 5-6. Writing the test
            // as i + 1 < size keeps it right for an empty list, where size - 1 would wrap around.
            for (std::size_t i = 0; i + 1 < indices.size(); ++i)
                out.insert(out.end(), {indices[i], indices[i + 1]});
            // The closing line, 6-4 in that example. With two vertices it would only retrace the
            // single line already there.
            if (mode == TINYGLTF_MODE_LINE_LOOP && indices.size() > 2)
                out.insert(out.end(), {indices.back(), indices.front()});
            break;
        case TINYGLTF_MODE_TRIANGLES:
            element.primitiveType = GeometryPrimitiveType::triangles;
            indices.resize(indices.size() / 3 * 3);
            out = std::move(indices);
            break;
        case TINYGLTF_MODE_TRIANGLE_STRIP:
            element.primitiveType = GeometryPrimitiveType::triangleStrip;
            out = std::move(indices);
            break;
        case TINYGLTF_MODE_TRIANGLE_FAN:
            element.primitiveType = GeometryPrimitiveType::triangles;
            // Each triangle joins the first vertex to the next neighbouring pair: 0, 1, 2, 3 gives
            // 0-1-2 and 0-2-3. Fewer than three indices give none.
            for (std::size_t i = 1; i + 1 < indices.size(); ++i)
                out.insert(out.end(), {indices[0], indices[i], indices[i + 1]});
            break;
        default:
            return false;
        }
        element.indices = std::move(out);
        return true;
    }

    // The buffers whose vertices are worth reading where they lie: those that hold at least as many bytes of packed
    // float attributes and stored indices as of anything else, so that sharing one keeps at most as much unused as
    // it saves copying (an image in the buffer, say, is not kept for a few vertices).
    std::vector<bool> shareableBuffers() const {
        std::vector<std::uint64_t> inPlace(model_.buffers.size(), 0);
        // Accessors already looked at. One used by several primitives occupies its bytes once and
        // must count once, or a buffer would seem fuller of vertices than it is.
        std::set<int> counted;
        for (const tinygltf::Mesh& mesh : model_.meshes)
            for (const tinygltf::Primitive& primitive : mesh.primitives) {
                const std::vector<int> key = attributeKey(primitive);
                try {
                    for (std::size_t a = 0; a < key.size(); ++a) {
                        if (key[a] < 0 || !counted.insert(key[a]).second) continue;
                        // The empty description does no harm, because an error raised here is
                        // dropped below and raised again with a proper one when the geometry is
                        // made.
                        if (const auto floats = detail::floatsInPlace(model_, key[a], kInPlaceTypes[a], "", file_))
                            inPlace[static_cast<std::size_t>(floats->buffer)] += floats->bytes;
                    }
                    const int mode = primitive.mode < 0 ? TINYGLTF_MODE_TRIANGLES : primitive.mode;
                    if (key[0] >= 0 && primitive.indices >= 0 && keepsIndices(mode) &&
                        counted.insert(primitive.indices).second) {
                        // No vertex count is passed, as only the byte count matters here;
                        // makeGeometry passes it when it reads the indices.
                        const auto stored = detail::storedIndices(model_, primitive.indices, std::nullopt, "", file_);
                        inPlace[static_cast<std::size_t>(stored.buffer)] += stored.bytes;
                    }
                } catch (const SceneFileError&) {
                    // Reported where the geometry reads it.
                }
            }
        std::vector<bool> shares(model_.buffers.size(), false);
        // Of a 1000-byte buffer at least 500 bytes have to be usable in place. The first test
        // keeps out a buffer with none, which an empty buffer would otherwise pass as 0 >= 0.
        for (std::size_t b = 0; b < shares.size(); ++b)
            shares[b] = inPlace[b] > 0 && 2 * inPlace[b] >= model_.buffers[b].data.size();
        return shares;
    }

    // The order of these members matters, since they are initialised in it: model_ refers into
    // owner_, and materials_ and shares_ are computed from the members above them.
    std::shared_ptr<const tinygltf::Model> owner_;
    const tinygltf::Model& model_;
    std::filesystem::path file_;
    std::filesystem::path folder_;
    // Null unless the asset is a GLB. It points at the caller's layout, which has to outlive the
    // builder.
    const detail::GLBLayout* layout_;
    ConversionBudget budget_;
    detail::GLTFMaterialBuilder materials_;
    std::vector<GeometryPtr> geometries_;
    std::vector<bool> made_;
    // Nodes already placed in the tree, by index.
    std::vector<bool> reached_;
    // Buffers that may be read in place, settled before the build; shared_ records those that some
    // geometry really does read so.
    std::vector<bool> shares_;
    std::vector<bool> shared_;
};

} // namespace

namespace {

// A file's bytes: read straight into one block of the size the file has when opened (not cleared first, not copied
// through a buffer), or, where the file is not read so in one go (it changes while read, or a read fails), as the
// descriptor's readAll reads it, which throws the read's FileError.
class FileBytes {
public:
    // Size and contents come from the same open descriptor, so replacing the file at that path in
    // between cannot mix two files. A reported size of 0 goes straight to readAll.
    explicit FileBytes(const std::filesystem::path& path) {
        const auto descriptor = platform::foundation::FileDescriptor::openRegularFile(path);
        struct stat info {};
        if (::fstat(descriptor.get(), &info) == 0 && info.st_size > 0) {
            const auto expected = static_cast<std::size_t>(info.st_size);
            block_ = std::make_unique_for_overwrite<std::uint8_t[]>(expected);
            std::size_t got = 0;
            while (got < expected) {
                const ssize_t n = ::read(descriptor.get(), block_.get() + got, expected - got);
                // An interrupted read is repeated, and a short one simply continues where it
                // stopped. End of file or an error leaves got below expected, which leads to the
                // fallback.
                if (n < 0 && errno == EINTR) continue;
                if (n <= 0) break;
                got += static_cast<std::size_t>(n);
            }
            // One more read has to find the end of the file. A byte here means the file has grown
            // since its size was taken, and the block would hold only part of it.
            std::uint8_t more;
            if (got == expected && ::read(descriptor.get(), &more, 1) == 0) {
                size_ = expected;
                return;
            }
            // bytes() chooses by whether block_ is set, so the partial block has to go before
            // vector_ is filled.
            block_.reset();
            if (::lseek(descriptor.get(), 0, SEEK_SET) != 0) {
                // Not at the start again: the descriptor reads on, so take the file by path once more.
                vector_ = platform::foundation::readFileBytes(path);
                return;
            }
        }
        vector_ = descriptor.readAll();
    }
    // The view is valid until release() or until the object is destroyed.
    std::span<const std::uint8_t> bytes() const {
        return block_ ? std::span<const std::uint8_t>(block_.get(), size_) : std::span<const std::uint8_t>(vector_);
    }
    void release() {
        block_.reset();
        size_ = 0;
        // Swapping with an empty vector gives the memory back; clear() would keep the capacity.
        std::vector<std::uint8_t>().swap(vector_);
    }

private:
    std::unique_ptr<std::uint8_t[]> block_;
    std::size_t size_ = 0;
    std::vector<std::uint8_t> vector_;
};

// Reads the asset; when owner holds the bytes, they are released as soon as tinygltf has taken what it needs.
ScenePtr readAsset(std::span<const std::uint8_t> bytes, bool binary, const std::filesystem::path& file,
                   FileBytes* owner) {
    // GLB stores its lengths in 32 bits. The limit also lets the JSON size be cast to unsigned
    // below without loss.
    if (bytes.size() > std::numeric_limits<std::uint32_t>::max())
        fail(Code::malformed, file, "the file is larger than the 4 GiB a glTF file can have");
    const std::filesystem::path folder = file.parent_path();
    detail::GLBLayout layout;
    std::string_view json(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    if (binary) {
        layout = detail::readGLBLayout(bytes, file);
        json = layout.json;
    }
    // Has to run before tinygltf sees the text: it bounds the nesting and yields the list of
    // buffer files the callbacks may open.
    const detail::GLTFReferences references = detail::checkGLTFJSON(json, binary, folder, file);

    FileAccess access{references.bufferFiles, {}};
    tinygltf::TinyGLTF loader;
    // tinygltf gets a pointer to access, which therefore has to live until the load has finished.
    loader.SetFsCallbacks({&fileExists, &expandFilePath, &readWholeFile, &writeWholeFile, &access});
    loader.SetImageLoader(&keepImageBytes, nullptr);
    tinygltf::Model model;
    std::string error, warning;
    const bool loaded =
        binary ? loader.LoadBinaryFromMemory(&model, &error, &warning, bytes.data(), layout.length, folder.string())
               : loader.LoadASCIIFromString(&model, &error, &warning, json.data(), static_cast<unsigned>(json.size()),
                                            folder.string());
    if (!loaded) {
        // A failure noted by the callbacks means the asset may be well formed but one of its
        // buffer files could not be had, so it is reported under another code.
        if (!access.failure.empty()) fail(Code::unreadable, file, "a buffer file could not be read: " + access.failure);
        fail(Code::malformed, file, firstLine(error));
    }
    // The model holds its own copy of every buffer now.
    layout.json = {};
    // From here on bytes must not be used: with an owner, it refers to freed memory. Releasing now
    // avoids holding the file and the model's copy together during the build.
    if (owner) owner->release();
    // The total size of the loaded buffers is what the conversion budget is based on.
    std::uint64_t bufferBytes = 0;
    for (const auto& buffer : model.buffers)
        bufferBytes += buffer.data.size();
    // The geometry may read its vertices in the model's buffers: the model lives on with it, less what no geometry
    // reads there.
    const auto held = std::make_shared<tinygltf::Model>(std::move(model));
    SceneBuilder builder(held, file, binary ? &layout : nullptr, bufferBytes);
    ScenePtr scene = builder.build();
    // Only now is it settled which buffers are read in place. Emptying one swaps out its bytes but
    // keeps its entry, so the indices of the others still hold.
    for (std::size_t b = 0; b < held->buffers.size(); ++b)
        if (!builder.sharesBuffer(b)) std::vector<unsigned char>().swap(held->buffers[b].data);
    // Embedded images were copied into the material contents when the builder was constructed, so
    // these bytes are no longer needed.
    for (auto& image : held->images)
        std::vector<unsigned char>().swap(image.image);
    return scene;
}

} // namespace

ScenePtr GLTFReader::read(const std::filesystem::path& path) {
    // Optional, so that construction can sit inside the try block while the object lives on until
    // readAsset is done with its bytes.
    std::optional<FileBytes> file;
    try {
        file.emplace(path);
    } catch (const platform::foundation::FileError& e) {
        fail(Code::unreadable, path, e.failureReason());
    }
    const std::span<const std::uint8_t> bytes = file->bytes();
    // A GLB is recognised by its first four bytes, whatever the file is called. The size test
    // keeps the comparison within a shorter file.
    const bool binary = bytes.size() >= 4 && std::memcmp(bytes.data(), "glTF", 4) == 0;
    // A bare name such as "model.gltf" has an empty parent path. Made absolute, it yields the
    // folder that references are resolved against and file URLs that do not depend on the working
    // directory.
    return readAsset(bytes, binary, std::filesystem::absolute(path), &*file);
}

// The caller says whether the data is a GLB and keeps ownership of the bytes, hence no owner to
// release. The path is used as given: its folder is where references are looked up, errors name
// it, and images in a GLB's binary chunk become URLs into it.
ScenePtr GLTFReader::readData(std::span<const std::uint8_t> bytes, bool binary, const std::filesystem::path& file) {
    return readAsset(bytes, binary, file, nullptr);
}

} // namespace platform::scene
