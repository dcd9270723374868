#include "SurfkitCore/Export/GLTFBuilder.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

#include "Platform/Foundation/Logger.h"
#include "SurfkitCore/PBRLibrary/GeometryReaders.h"

namespace surfkit {

namespace {

using platform::scene::GeometryPrimitiveType;
using platform::scene::GeometrySourceSemantic;

constexpr const char* logCategory = "gltf";
constexpr std::int64_t vertexSize = 32;
constexpr std::int64_t arrayBuffer = 34962;
constexpr std::int64_t elementArrayBuffer = 34963;
constexpr int floatComponent = 5126;

// Every source of the semantic, one after another.
template <typename Reader>
auto readAll(const platform::scene::Geometry& geometry, GeometrySourceSemantic semantic, Reader reader) {
    decltype(reader(*geometry.sources().front())) values;
    for (const auto& source : geometry.sources(semantic)) {
        auto part = reader(*source);
        values.insert(values.end(), part.begin(), part.end());
    }
    return values;
}

// A unit normal: the given one normalised, (1, 0, 0) for a zero or unusable one.
FloatVector3 unitNormal(FloatVector3 n) {
    const double length = std::sqrt(double(n.x) * n.x + double(n.y) * n.y + double(n.z) * n.z);
    if (!(length > 0) || !std::isfinite(length)) return {1, 0, 0};
    return {float(n.x / length), float(n.y / length), float(n.z / length)};
}

// The glTF mode and index count of an element; none for a primitive type glTF cannot draw.
std::optional<std::pair<GLTFPrimitiveMode, std::int64_t>> modeAndCount(const platform::scene::GeometryElement& e) {
    const std::int64_t n = e.primitiveCount();
    switch (e.primitiveType()) {
    case GeometryPrimitiveType::triangles:
        return std::pair{GLTFPrimitiveMode::triangles, n * 3};
    case GeometryPrimitiveType::triangleStrip:
        return std::pair{GLTFPrimitiveMode::triangleStrip, n + 2};
    case GeometryPrimitiveType::line:
        return std::pair{GLTFPrimitiveMode::lines, n * 2};
    case GeometryPrimitiveType::point:
        return std::pair{GLTFPrimitiveMode::points, n};
    default:
        return std::nullopt;
    }
}

template <typename T> void append(std::vector<std::uint8_t>& bytes, const T& value) {
    const auto* raw = reinterpret_cast<const std::uint8_t*>(&value);
    bytes.insert(bytes.end(), raw, raw + sizeof(T));
}

} // namespace

GLTFBuilder::GLTFBuilder(const ExportInfo& exportInfo, GLTFBufferCoordinator& buffers, WrittenTextures writtenTextures)
    : exportInfo_(exportInfo), buffers_(buffers), writtenTextures_(std::move(writtenTextures)) {}

GLTFAsset GLTFBuilder::asset(const NodePtr& exportNode) {
    GLTFAsset result;
    asset_ = &result;
    usesTextureTransform_ = false;
    auto scene = std::make_shared<GLTFScene>();
    if (exportNode) {
        result.nodes = nodes(exportNode);
        scene->nodes.push_back(result.nodes.front());
    }
    result.scenes.push_back(scene);
    result.extensionsUsed.push_back(extensionClearCoat);
    if (usesTextureTransform_) result.extensionsUsed.push_back(extensionTextureTransform);
    asset_ = nullptr;
    return result;
}

std::vector<GLTFNodePtr> GLTFBuilder::nodes(const NodePtr& node) {
    auto made = std::make_shared<GLTFNode>();
    made->name = node->name();
    if (!node->parent() && !node->name()) made->name = "root";
    fillNode(*made, *node);
    std::vector<GLTFNodePtr> list{made};
    for (const NodePtr& child : node->childNodes()) {
        std::vector<GLTFNodePtr> childList = nodes(child);
        made->children.push_back(childList.front());
        list.insert(list.end(), childList.begin(), childList.end());
    }
    return list;
}

void GLTFBuilder::fillNode(GLTFNode& node, const platform::scene::Node& from) {
    // A geometry with nothing glTF can draw gives no mesh: glTF has no mesh without primitives.
    if (from.geometry())
        if (auto made = mesh(from); made && !made->primitives.empty()) {
            node.mesh = made;
            asset_->meshes.push_back(made);
        }
    if (auto made = camera(from)) {
        node.camera = made;
        asset_->cameras.push_back(made);
    }
    // Row vectors: the elements row by row are glTF's column-major order of the same transform.
    const auto& t = from.transform();
    node.matrix = {float(t.m11), float(t.m12), float(t.m13), float(t.m14), float(t.m21), float(t.m22),
                   float(t.m23), float(t.m24), float(t.m31), float(t.m32), float(t.m33), float(t.m34),
                   float(t.m41), float(t.m42), float(t.m43), float(t.m44)};
}

GLTFCameraPtr GLTFBuilder::camera(const platform::scene::Node& node) {
    const auto source = node.camera();
    if (!source) return nullptr;
    auto made = std::make_shared<GLTFCamera>();
    made->name = source->name;
    if (source->usesOrthographicProjection) {
        made->type = GLTFCameraType::orthographic;
        // The orthographic scale is half the visible height; without a known aspect the width matches it.
        made->xmag = made->ymag = float(source->orthographicScale);
    } else {
        made->type = GLTFCameraType::perspective;
        made->yfov = float(source->fieldOfView * std::numbers::pi / 180.0);
    }
    made->zfar = float(source->zFar);
    made->znear = float(source->zNear);
    return made;
}

GLTFMeshPtr GLTFBuilder::mesh(const platform::scene::Node& node) {
    const auto geometry = node.geometry();
    if (!geometry) return nullptr;
    auto made = std::make_shared<GLTFMesh>();
    made->name = node.name();
    std::int64_t vertexCount = 0;
    for (const auto& source : geometry->sources(GeometrySourceSemantic::vertex))
        vertexCount += std::max<std::int64_t>(0, source->vectorCount());
    geometryBytes_ = 0;
    for (const auto& element : geometry->elements())
        geometryBytes_ += (static_cast<std::size_t>(vertexCount) + 1) * static_cast<std::size_t>(vertexSize) +
                          element->indexBytes().size() + 4;
    std::vector<GLTFMaterialPtr> materials;
    for (const auto& scnMaterial : geometry->materials()) {
        const auto shared = std::find_if(asset_->materials.begin(), asset_->materials.end(),
                                         [&](const GLTFMaterialPtr& m) { return m->name == scnMaterial->name(); });
        if (shared != asset_->materials.end()) {
            materials.push_back(*shared);
        } else {
            materials.push_back(material(*scnMaterial));
            asset_->materials.push_back(materials.back());
        }
    }
    const auto& elements = geometry->elements();
    for (std::size_t i = 0; i < elements.size(); ++i)
        appendPrimitive(*made, *elements[i], *geometry, materials.empty() ? nullptr : materials[i % materials.size()]);
    return made;
}

GLTFBufferViewPtr GLTFBuilder::appendView(const std::vector<std::uint8_t>& bytes, std::int64_t chunkStride,
                                          std::int64_t viewStride, std::int64_t target) {
    auto view = std::make_shared<GLTFBufferView>();
    view->byteLength = static_cast<std::int64_t>(bytes.size());
    view->byteOffset = buffers_.currentStore().byteOffsetFor(chunkStride);
    view->byteStride = viewStride;
    view->target = target;
    buffers_.appendChunk(bytes, chunkStride, view);
    asset_->bufferViews.push_back(view);
    return view;
}

void GLTFBuilder::appendPrimitive(GLTFMesh& mesh, const platform::scene::GeometryElement& element,
                                  const platform::scene::Geometry& geometry, const GLTFMaterialPtr& material) {
    // Only elements that give glTF a drawable primitive with data are written, so no accessor or buffer view is
    // ever empty.
    const auto mode = modeAndCount(element);
    if (!mode) return;
    const int indexSize = element.bytesPerIndex();
    const ElementData stats = elementData(element, mode->second);
    if (stats.componentType == 0) {
        platform::foundation::logWarning(logCategory,
                                         "element bytes per index " + std::to_string(indexSize) + " not handled");
        return;
    }
    const auto positions = readAll(geometry, GeometrySourceSemantic::vertex, vector3);
    const std::int64_t count = mode->second;
    const std::span<const std::uint8_t> indexData = element.indexBytes();
    if (positions.empty() || count <= 0 || static_cast<std::int64_t>(indexData.size()) < count * indexSize ||
        stats.max >= std::int64_t(positions.size()))
        return;
    const auto normals = readAll(geometry, GeometrySourceSemantic::normal, vector3);
    const auto coordinates = readAll(geometry, GeometrySourceSemantic::texcoord, coord2);

    std::vector<std::uint8_t> vertices;
    vertices.reserve(positions.size() * vertexSize);
    std::vector<float> low(3, INFINITY), high(3, -INFINITY);
    for (std::size_t i = 0; i < positions.size(); ++i) {
        const FloatVector3& p = positions[i];
        append(vertices, p);
        append(vertices, unitNormal(i < normals.size() ? normals[i] : FloatVector3{}));
        append(vertices, i < coordinates.size() ? coordinates[i] : TextureCoord{});
        const float xyz[3] = {p.x, p.y, p.z};
        for (int k = 0; k < 3; ++k) {
            low[k] = std::min(low[k], xyz[k]);
            high[k] = std::max(high[k], xyz[k]);
        }
    }
    const auto vertexView = appendView(vertices, vertexSize, vertexSize, arrayBuffer);
    const auto attribute = [&](std::int64_t offset, int dimension) {
        auto accessor = std::make_shared<GLTFAccessor>();
        accessor->bufferView = vertexView;
        accessor->byteOffset = offset;
        accessor->componentType = floatComponent;
        accessor->count = static_cast<std::int64_t>(positions.size());
        accessor->dimension = dimension;
        asset_->accessors.push_back(accessor);
        return accessor;
    };
    GLTFPrimitive primitive;
    primitive.mode = mode->first;
    primitive.material = material;
    auto position = attribute(0, 3);
    position->min = low;
    position->max = high;
    primitive.attributes = {{"POSITION", position}, {"NORMAL", attribute(12, 3)}, {"TEXCOORD_0", attribute(24, 2)}};

    const std::vector<std::uint8_t> indexBytes(indexData.begin(), indexData.begin() + count * indexSize);
    const std::int64_t stride = indexBytes.size() % 4 != 0 ? 4 : 0;
    auto indices = std::make_shared<GLTFAccessor>();
    indices->bufferView = appendView(indexBytes, stride, 0, elementArrayBuffer);
    indices->componentType = stats.componentType;
    indices->count = count;
    indices->dimension = 1;
    indices->min = {float(stats.min)};
    indices->max = {float(stats.max)};
    asset_->accessors.push_back(indices);
    primitive.indices = indices;
    mesh.primitives.push_back(std::move(primitive));
}

ElementData GLTFBuilder::elementData(const platform::scene::GeometryElement& element,
                                     std::optional<std::int64_t> count) {
    ElementData stats;
    const std::span<const std::uint8_t> bytes = element.indexBytes();
    const auto scan = [&](auto values) {
        const std::size_t n = count
                                  ? std::min<std::size_t>(values.size(), std::size_t(std::max<std::int64_t>(*count, 0)))
                                  : values.size();
        for (std::size_t i = 0; i < n; ++i) {
            stats.min = std::min<std::int64_t>(stats.min, values[i]);
            stats.max = std::max<std::int64_t>(stats.max, values[i]);
        }
    };
    switch (element.bytesPerIndex()) {
    case 4:
        stats.componentType = 5125;
        scan(toArray<std::uint32_t>(bytes));
        break;
    case 2:
        stats.componentType = 5123;
        scan(toArray<std::uint16_t>(bytes));
        break;
    case 1:
        stats.componentType = 5121;
        scan(toArray<std::uint8_t>(bytes));
        break;
    default:
        break;
    }
    return stats;
}

} // namespace surfkit
