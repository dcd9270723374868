/*
 * Turns a finished asset into the JSON of a glTF 2.0 document. encodeAsset drives the rest: it
 * walks the asset's lists and replaces each pointer between objects with the target's position in
 * its list. Accessors without data and buffers without bytes are not written, so their positions
 * are counted over the written ones only. Encoding also has effects outside the JSON: it gives
 * every buffer store its uri and writes image files to disk. Buffer locations must be assigned
 * before the buffers are encoded.
 */
#include "SurfkitCore/Export/GLTFEncoder.h"

#include <algorithm>

#include "Platform/Foundation/AtomicFile.h"
#include "SurfkitCore/Export/ExportNames.h"
#include "SurfkitCore/Export/KHRMaterialClearCoat.h"
#include "SurfkitCore/PBRConfiguration/Configuration.h"

namespace surfkit {

namespace {

// Finds an object by identity, not by equal content. Null and unlisted objects give no position,
// and most callers then leave the member out instead of writing a wrong index.
template <typename T>
std::optional<std::int64_t> position(const std::vector<std::shared_ptr<T>>& list, const std::shared_ptr<T>& object) {
    if (!object) return std::nullopt;
    const auto found = std::find(list.begin(), list.end(), object);
    if (found == list.end()) return std::nullopt;
    return static_cast<std::int64_t>(found - list.begin());
}

bool hasData(const GLTFBufferViewPtr& view) {
    return view && view->byteLength >= 1;
}

// The dimension is a code, not always a component count: 1 to 4 match the components, while 5 to 7
// name the matrix types, so 7 stands for the 16 numbers of a MAT4.
const char* accessorType(int dimension) {
    switch (dimension) {
    case 1:
        return "SCALAR";
    case 2:
        return "VEC2";
    case 3:
        return "VEC3";
    case 4:
        return "VEC4";
    case 5:
        return "MAT2";
    case 6:
        return "MAT3";
    case 7:
        return "MAT4";
    default:
        return "unknown";
    }
}

const char* alphaModeText(GLTFAlphaMode mode) {
    switch (mode) {
    case GLTFAlphaMode::opaque:
        return "OPAQUE";
    case GLTFAlphaMode::mask:
        return "MASK";
    default:
        return "BLEND";
    }
}

// The slash is let through so that folders in a relative path stay folders. Bytes outside ASCII
// are never in these ranges.
bool isUnreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == '~' || c == '/';
}

// Works byte by byte, so a blank becomes %20 and a two-byte UTF-8 letter becomes two escapes. A
// percent sign is escaped as well: text encoded twice would turn %20 into %2520.
std::string percentEncoded(const std::string& text) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    for (const char c : text) {
        // Where char is signed, a byte above 127 would be negative and index outside the hex
        // table.
        const auto byte = static_cast<unsigned char>(c);
        if (isUnreserved(byte)) {
            out += c;
        } else {
            out += '%';
            out += hex[byte >> 4];
            out += hex[byte & 15];
        }
    }
    return out;
}

} // namespace

const std::string& GLTFEncoder::generator() {
    return PBRAsset::generatorText;
}

// The export info may be null. The buffer stores then keep the uris they have, and image paths are
// not made relative.
GLTFEncoder::GLTFEncoder(const GLTFAsset& asset, GLTFBufferCoordinator& buffers, const ExportInfo* exportInfo)
    : asset_(asset), buffers_(buffers), exportInfo_(exportInfo) {}

// Tries the plain name first, then _1, _2 and so on: if mesh.bin exists, the result is mesh_1.bin.
// The name is only looked up, not reserved, and comes back without its folder.
std::string GLTFEncoder::uniqueBufferFileName(const std::filesystem::path& folder, const std::string& name) {
    std::string candidate = name;
    for (int k = 1; std::filesystem::exists(folder / (candidate + ".bin")); ++k)
        candidate = name + "_" + std::to_string(k);
    return candidate + ".bin";
}

// Gives a path relative to the document where possible, so the export can be moved as a whole.
// With the folder /out, the file /out/maps/a b.png becomes maps/a%20b.png; a file elsewhere keeps
// its full path.
std::string GLTFEncoder::imageURI(const std::filesystem::path& file,
                                  const std::optional<std::filesystem::path>& folder) {
    const std::string path = file.string();
    if (folder) {
        // The closing slash keeps a sibling such as /output from passing for something inside
        // /out.
        const std::string prefix = folder->string() + "/";
        if (path.size() > prefix.size() && path.compare(0, prefix.size(), prefix) == 0)
            return percentEncoded(path.substr(prefix.size()));
    }
    return percentEncoded(path);
}

// Decides by file type where each buffer lives and records it in the store, which encodeBuffers
// reads afterwards. The index in the file name keeps the stores of one export apart.
void GLTFEncoder::assignBufferLocations() {
    if (!exportInfo_) return;
    // The cleaned base name, as the texture folder's: a name with blanks would need percent-encoding in its uri,
    // which some readers do not undo.
    const std::string baseName = exportBaseName(exportInfo_->url);
    const std::filesystem::path folder = exportInfo_->url.parent_path();
    // Cleaned like every other name: a "/" would point at a file in a folder that is not there.
    const std::string delimiter = exportDelimiter();
    auto& stores = buffers_.bufferStores();
    for (std::size_t i = 0; i < stores.size(); ++i) {
        switch (exportInfo_->fileType) {
        case PBRDocumentFileType::glTFPlusBin:
            stores[i]->setURI(uniqueBufferFileName(folder, baseName + delimiter + std::to_string(i)));
            break;
        case PBRDocumentFileType::glTFEmbedded:
            stores[i]->setURI(GLTFBufferStore::dataURIMarker);
            break;
        default:
            // In a binary glTF a buffer without a uri is the one held in the file's own binary
            // chunk.
            stores[i]->setURI(std::nullopt);
            break;
        }
    }
}

GLTFJSONValue GLTFEncoder::encodeBuffers() const {
    GLTFJSONValue list = GLTFJSONValue::array();
    for (const auto& store : buffers_.bufferStores()) {
        // encodeBufferView leaves out the same stores when it counts. The two conditions must stay
        // alike, or views would point at the wrong buffer.
        if (store->data().empty()) continue;
        GLTFJSONValue entry = store->encode();
        // A buffer file's name is written as a uri.
        if (store->uri() && *store->uri() != GLTFBufferStore::dataURIMarker)
            entry["uri"] = percentEncoded(*store->uri());
        list.push(std::move(entry));
    }
    return list;
}

// Builds the whole document. It is meant for an asset whose lists are complete, since a reference
// to something not listed is dropped or, for an image's view, raises an error.
GLTFJSONValue GLTFEncoder::encodeAsset() {
    GLTFJSONValue json = GLTFJSONValue::object();
    json["asset"]["version"] = "2.0";
    json["asset"]["generator"] = generator();

    // Lists are written only when they hold something: glTF readers refuse an empty one.
    for (const auto& material : asset_.materials)
        json["materials"].push(encodeMaterial(*material));

    if (!asset_.samplers.empty())
        for (const auto& sampler : asset_.samplers) {
            GLTFJSONValue entry = GLTFJSONValue::object();
            entry["magFilter"] = sampler->magFilter;
            entry["minFilter"] = sampler->minFilter;
            entry["wrapS"] = sampler->wrapS;
            entry["wrapT"] = sampler->wrapT;
            json["samplers"].push(std::move(entry));
        }
    for (const auto& texture : asset_.textures) {
        GLTFJSONValue entry = GLTFJSONValue::object();
        if (const auto sampler = position(asset_.samplers, texture->sampler)) entry["sampler"] = *sampler;
        if (const auto source = position(asset_.images, texture->source)) entry["source"] = *source;
        json["textures"].push(std::move(entry));
    }
    // Uses the same test that numbers the accessors for primitives, so the list and the indices
    // into it cannot drift apart.
    for (const auto& accessor : asset_.accessors)
        if (accessorPosition(accessor)) json["accessors"].push(encodeAccessor(*accessor));
    // This step also writes image files. If one fails, the exception leaves the method and the
    // files already written are not removed here.
    for (const auto& image : asset_.images)
        json["images"].push(encodeImage(*image));

    for (const auto& view : asset_.bufferViews)
        json["bufferViews"].push(encodeBufferView(view));

    // Has to come before encodeBuffers, which copies the uris set here into the JSON.
    assignBufferLocations();
    if (GLTFJSONValue buffers = encodeBuffers(); !buffers.asArray()->empty()) json["buffers"] = std::move(buffers);

    for (const auto& mesh : asset_.meshes) {
        GLTFJSONValue entry = GLTFJSONValue::object();
        // Created up front because glTF requires the member in every mesh.
        entry["primitives"] = GLTFJSONValue::array();
        for (const auto& primitive : mesh->primitives)
            entry["primitives"].push(encodePrimitive(primitive));
        json["meshes"].push(std::move(entry));
    }
    for (const auto& node : asset_.nodes)
        json["nodes"].push(encodeNode(*node));
    for (const auto& camera : asset_.cameras)
        json["cameras"].push(encodeCamera(*camera));

    json["scenes"] = GLTFJSONValue::array();
    for (const auto& scene : asset_.scenes) {
        GLTFJSONValue entry = GLTFJSONValue::object();
        for (const auto& node : scene->nodes)
            if (const auto found = position(asset_.nodes, node)) entry["nodes"].push(*found);
        json["scenes"].push(std::move(entry));
    }
    json["scene"] = 0;
    for (const auto& name : asset_.extensionsUsed)
        json["extensionsUsed"].push(name);
    return json;
}

// Gives an accessor's index in the written list. Of three accessors where the second has no data,
// the first gets 0, the second none and the third 1. Each call walks the list from the start.
std::optional<std::int64_t> GLTFEncoder::accessorPosition(const GLTFAccessorPtr& accessor) const {
    // Accessors without data are not written, so positions count only the written ones.
    std::int64_t index = 0;
    for (const auto& candidate : asset_.accessors) {
        const bool written = hasData(candidate->bufferView) && position(asset_.bufferViews, candidate->bufferView);
        if (candidate == accessor) return written ? std::optional<std::int64_t>(index) : std::nullopt;
        if (written) ++index;
    }
    return std::nullopt;
}

// Writes a reference to a texture. A strength passed in takes precedence over the one in the info.
GLTFJSONValue GLTFEncoder::encodeTextureInfo(const GLTFTextureInfo& info, std::optional<float> strength) const {
    GLTFJSONValue json = GLTFJSONValue::object();
    if (const auto index = position(asset_.textures, info.texture)) json["index"] = *index;
    json["texCoord"] = info.texCoord;
    const float written = strength.value_or(info.strength);
    // Zero leaves the member out. encodeMaterial passes 0 for the metallic-roughness texture to
    // keep strength off it, since strength belongs to occlusion and the two may share one info
    // object.
    if (!(written == 0)) json["strength"] = written;
    if (info.textureTransform) json["extensions"][KHRTextureTransform::extensionName] = info.textureTransform->encode();
    return json;
}

// Members that equal the glTF default are partly left out, such as a white base colour; the alpha
// mode and the metallic and roughness factors are always written.
GLTFJSONValue GLTFEncoder::encodeMaterial(const GLTFMaterial& material) const {
    GLTFJSONValue json = GLTFJSONValue::object();
    if (material.name) json["name"] = *material.name;
    json["alphaMode"] = alphaModeText(material.alphaMode);
    if (material.emissiveTexture) json["emissiveTexture"] = encodeTextureInfo(*material.emissiveTexture, {});
    const auto& emissive = material.emissiveFactor;
    // Written with a texture even when black, because the colour scales the texture; without one,
    // only if some channel is not zero.
    if (material.emissiveTexture || emissive[0] != 0 || emissive[1] != 0 || emissive[2] != 0)
        json["emissiveFactor"] = GLTFJSONValue::floats(emissive.data(), 3);
    if (material.normalTexture) json["normalTexture"] = encodeTextureInfo(*material.normalTexture, {});
    if (material.occlusionTexture)
        json["occlusionTexture"] = encodeTextureInfo(*material.occlusionTexture, material.occlusionStrength);

    GLTFJSONValue pbr = GLTFJSONValue::object();
    const auto& base = material.baseColorFactor;
    if (base[0] != 1 || base[1] != 1 || base[2] != 1 || base[3] != 1)
        pbr["baseColorFactor"] = GLTFJSONValue::floats(base.data(), 4);
    if (material.baseColorTexture) pbr["baseColorTexture"] = encodeTextureInfo(*material.baseColorTexture, {});
    if (material.metallicRoughnessTexture)
        pbr["metallicRoughnessTexture"] = encodeTextureInfo(*material.metallicRoughnessTexture, 0.0f);
    pbr["metallicFactor"] = material.metallicFactor;
    pbr["roughnessFactor"] = material.roughnessFactor;
    json["pbrMetallicRoughness"] = std::move(pbr);

    // A factor of zero switches the coat off in glTF, so the whole extension is left out, its
    // textures included.
    if (material.clearcoatFactor != 0) {
        KHRMaterialClearCoat record;
        record.clearcoatFactor = material.clearcoatFactor;
        record.clearcoatRoughnessFactor = material.clearcoatRoughnessFactor;
        record.clearcoatTexture = material.clearcoatTexture;
        record.clearcoatNormalTexture = material.clearcoatNormalTexture;
        json["extensions"][KHRMaterialClearCoat::extensionName] =
            record.encode([this](const GLTFTextureInfo& info) { return encodeTextureInfo(info, {}); });
    }
    return json;
}

// Attributes whose accessor was not written are skipped. If none is left, the indices go too, as
// they would have no vertices to refer to.
GLTFJSONValue GLTFEncoder::encodePrimitive(const GLTFPrimitive& primitive) const {
    GLTFJSONValue json = GLTFJSONValue::object();
    GLTFJSONValue attributes = GLTFJSONValue::object();
    for (const auto& [semantic, accessor] : primitive.attributes) {
        if (semantic.empty()) continue;
        if (const auto found = accessorPosition(accessor)) attributes[semantic] = *found;
    }
    if (!attributes.isEmptyObject()) {
        json["attributes"] = std::move(attributes);
        if (const auto indices = accessorPosition(primitive.indices)) json["indices"] = *indices;
    }
    json["mode"] = static_cast<int>(primitive.mode);
    if (const auto material = position(asset_.materials, primitive.material)) json["material"] = *material;
    return json;
}

GLTFJSONValue GLTFEncoder::encodeNode(const GLTFNode& node) const {
    GLTFJSONValue json = GLTFJSONValue::object();
    if (node.name) json["name"] = *node.name;
    for (const auto& child : node.children)
        if (const auto found = position(asset_.nodes, child)) json["children"].push(*found);
    if (const auto camera = position(asset_.cameras, node.camera)) json["camera"] = *camera;
    if (const auto mesh = position(asset_.meshes, node.mesh)) json["mesh"] = *mesh;
    // Compared with the matrix of a newly made node, so an untouched transform takes no room in
    // the file.
    if (node.matrix != GLTFNode{}.matrix) json["matrix"] = GLTFJSONValue::floats(node.matrix.data(), 16);
    return json;
}

GLTFJSONValue GLTFEncoder::encodeCamera(const GLTFCamera& camera) const {
    // The members glTF requires of each projection are always written; the others when set.
    GLTFJSONValue json = GLTFJSONValue::object();
    if (camera.name) json["name"] = *camera.name;
    GLTFJSONValue parameters = GLTFJSONValue::object();
    parameters["znear"] = camera.znear;
    if (camera.type == GLTFCameraType::perspective) {
        json["type"] = "perspective";
        parameters["yfov"] = camera.yfov;
        // A perspective camera without zfar has an infinite view in glTF, so 0 here stands for no
        // far plane. The orthographic form requires the member and always gets it.
        if (camera.zfar != 0) parameters["zfar"] = camera.zfar;
        if (camera.aspectRatio != 0) parameters["aspectRatio"] = camera.aspectRatio;
        json["perspective"] = std::move(parameters);
    } else {
        json["type"] = "orthographic";
        parameters["zfar"] = camera.zfar;
        parameters["xmag"] = camera.xmag;
        parameters["ymag"] = camera.ymag;
        json["orthographic"] = std::move(parameters);
    }
    return json;
}

GLTFJSONValue GLTFEncoder::encodeAccessor(const GLTFAccessor& accessor) const {
    GLTFJSONValue json = GLTFJSONValue::object();
    const auto view = position(asset_.bufferViews, accessor.bufferView);
    // encodeAsset asks only for accessors that pass this test; in any other case the result is an
    // empty object.
    if (!hasData(accessor.bufferView) || !view) return json;
    json["bufferView"] = *view;
    json["byteOffset"] = accessor.byteOffset;
    json["componentType"] = accessor.componentType;
    json["count"] = accessor.count;
    json["type"] = accessorType(accessor.dimension);
    if (!accessor.max.empty())
        json["max"] = GLTFJSONValue::floats(accessor.max.data(), std::min<std::size_t>(accessor.max.size(), 16));
    if (!accessor.min.empty())
        json["min"] = GLTFJSONValue::floats(accessor.min.data(), std::min<std::size_t>(accessor.min.size(), 16));
    return json;
}

// Translates the store's index into an index among the written buffers. With store 0 empty and
// stores 1 and 2 filled, a view in store 2 refers to buffer 1.
GLTFJSONValue GLTFEncoder::encodeBufferView(const GLTFBufferViewPtr& view) const {
    GLTFJSONValue json = GLTFJSONValue::object();
    // Positions count only the stores that are written, which are those holding bytes.
    if (const auto store = buffers_.index(view)) {
        std::int64_t written = 0;
        for (std::int64_t i = 0; i < *store; ++i)
            if (!buffers_.bufferStores()[static_cast<std::size_t>(i)]->data().empty()) ++written;
        json["buffer"] = written;
    }
    json["byteLength"] = view->byteLength;
    json["byteOffset"] = view->byteOffset;
    // A stride of 0 means closely packed elements, which glTF expresses by leaving the member out;
    // an unset target is left out likewise.
    if (view->byteStride >= 1) json["byteStride"] = view->byteStride;
    if (view->target != 0) json["target"] = view->target;
    return json;
}

// Describes an image and, if it holds both a uri and data, writes its file as well. A uri without
// data points to a file the export already made, which is left as it is.
GLTFJSONValue GLTFEncoder::encodeImage(const GLTFImage& image) const {
    GLTFJSONValue json = GLTFJSONValue::object();
    if (image.uri) {
        std::optional<std::filesystem::path> folder;
        if (exportInfo_) folder = exportInfo_->url.parent_path();
        json["uri"] = imageURI(*image.uri, folder);
    }
    if (image.bufferView) {
        const auto view = position(asset_.bufferViews, image.bufferView);
        // Leaving the member out would produce an image without any source, so this fails the
        // export instead.
        if (!hasData(image.bufferView) || !view) throw GLTFEncodingError("an image's buffer view is not listed");
        json["bufferView"] = *view;
    } else if (image.uri && !image.data.empty()) {
        // A bare file name has no folder to create, and an empty path must not be passed on.
        if (image.uri->has_parent_path()) std::filesystem::create_directories(image.uri->parent_path());
        platform::foundation::writeFileAtomically(*image.uri, image.data);
    }
    if (image.mimeType) json["mimeType"] = *image.mimeType;
    return json;
}

} // namespace surfkit
