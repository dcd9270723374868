// The glTF 2.0 object model the writer fills and encodes: an asset with its lists of nodes, meshes, accessors,
// buffer views, materials, textures, samplers, images, cameras and scenes. The records are plain data that refer to
// each other by object identity (a node holds its mesh, a texture its sampler and image); the encoding turns each
// reference into the position of the object in the asset's list of that kind. Numbers carry the glTF codes.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "SurfkitCore/Export/KHRTextureTransform.h"

namespace surfkit {

struct GLTFBufferView {
    std::int64_t byteLength = 0;
    std::int64_t byteOffset = 0;
    std::int64_t byteStride = 0; // 0: none
    std::int64_t target = 0;     // 0: none; 34962 vertex data, 34963 index data
};
using GLTFBufferViewPtr = std::shared_ptr<GLTFBufferView>;

struct GLTFAccessor {
    GLTFBufferViewPtr bufferView;
    std::int64_t byteOffset = 0;
    int componentType = 0; // 5121, 5123, 5125 (unsigned integers), 5126 (float)
    std::int64_t count = 0;
    int dimension = 0; // 1 SCALAR ... 4 VEC4, 5 MAT2, 6 MAT3, 7 MAT4
    std::vector<float> min;
    std::vector<float> max;
};
using GLTFAccessorPtr = std::shared_ptr<GLTFAccessor>;

struct GLTFSampler {
    int magFilter = 9729;
    int minFilter = 9986;
    int wrapS = 10497;
    int wrapT = 10497;
};
using GLTFSamplerPtr = std::shared_ptr<GLTFSampler>;

struct GLTFImage {
    // A file the image lies in (written relative to the glTF file's folder when it lies below it).
    std::optional<std::filesystem::path> uri;
    GLTFBufferViewPtr bufferView;
    // Encoded bytes that the encoding writes to uri when the image has no buffer view.
    std::vector<std::uint8_t> data;
    std::optional<std::string> mimeType;
};
using GLTFImagePtr = std::shared_ptr<GLTFImage>;

struct GLTFTexture {
    GLTFSamplerPtr sampler;
    GLTFImagePtr source;
};
using GLTFTexturePtr = std::shared_ptr<GLTFTexture>;

// A texture reference (glTF textureInfo).
struct GLTFTextureInfo {
    GLTFTexturePtr texture;
    std::int64_t texCoord = 0;
    float strength = 0; // written when not 0
    std::shared_ptr<KHRTextureTransform> textureTransform;
};
using GLTFTextureInfoPtr = std::shared_ptr<GLTFTextureInfo>;

enum class GLTFAlphaMode { opaque = 0, mask = 1, blend = 2 };

struct GLTFMaterial {
    std::optional<std::string> name;
    GLTFAlphaMode alphaMode = GLTFAlphaMode::opaque;
    GLTFTextureInfoPtr emissiveTexture;
    std::array<float, 3> emissiveFactor{0, 0, 0};
    GLTFTextureInfoPtr normalTexture;
    GLTFTextureInfoPtr occlusionTexture;
    float occlusionStrength = 1;
    std::array<float, 4> baseColorFactor{1, 1, 1, 1};
    GLTFTextureInfoPtr baseColorTexture;
    GLTFTextureInfoPtr metallicRoughnessTexture;
    float metallicFactor = 1;
    float roughnessFactor = 1;
    float clearcoatFactor = 0;
    float clearcoatRoughnessFactor = 0;
    GLTFTextureInfoPtr clearcoatTexture;
    GLTFTextureInfoPtr clearcoatNormalTexture;
};
using GLTFMaterialPtr = std::shared_ptr<GLTFMaterial>;

enum class GLTFPrimitiveMode { points = 0, lines = 1, triangles = 4, triangleStrip = 5 };

struct GLTFPrimitive {
    // The vertex layout in order: semantic name ("POSITION" ...) and its accessor.
    std::vector<std::pair<std::string, GLTFAccessorPtr>> attributes;
    GLTFAccessorPtr indices;
    GLTFPrimitiveMode mode = GLTFPrimitiveMode::triangles;
    GLTFMaterialPtr material;
};

struct GLTFMesh {
    std::optional<std::string> name; // not written
    std::vector<GLTFPrimitive> primitives;
};
using GLTFMeshPtr = std::shared_ptr<GLTFMesh>;

enum class GLTFCameraType { perspective = 0, orthographic = 1 };

struct GLTFCamera {
    std::optional<std::string> name;
    GLTFCameraType type = GLTFCameraType::perspective;
    float zfar = 0, znear = 0, xmag = 0, ymag = 0, yfov = 0, aspectRatio = 0;
};
using GLTFCameraPtr = std::shared_ptr<GLTFCamera>;

struct GLTFNode;
using GLTFNodePtr = std::shared_ptr<GLTFNode>;
struct GLTFNode {
    std::optional<std::string> name;
    std::vector<GLTFNodePtr> children;
    GLTFCameraPtr camera;
    GLTFMeshPtr mesh;
    // Column-major, as glTF writes it: column 0 rows 0 to 3, then column 1 ...
    std::array<float, 16> matrix{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
};

struct GLTFScene {
    std::vector<GLTFNodePtr> nodes;
};
using GLTFScenePtr = std::shared_ptr<GLTFScene>;

struct GLTFAsset {
    std::vector<GLTFMaterialPtr> materials;
    std::vector<GLTFSamplerPtr> samplers;
    std::vector<GLTFTexturePtr> textures;
    std::vector<GLTFAccessorPtr> accessors;
    std::vector<GLTFImagePtr> images;
    std::vector<GLTFBufferViewPtr> bufferViews;
    std::vector<GLTFMeshPtr> meshes;
    std::vector<GLTFNodePtr> nodes;
    std::vector<GLTFCameraPtr> cameras;
    std::vector<GLTFScenePtr> scenes;
    std::vector<std::string> extensionsUsed;
};

} // namespace surfkit
