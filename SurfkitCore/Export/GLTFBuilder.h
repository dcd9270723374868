// Turns the node tree of an export into a glTF asset: nodes in pre-order (the export node first, named "root" when
// it has neither parent nor name), a mesh per node with geometry whose primitives carry interleaved 32-byte vertices
// (position, normal, texture coordinate) and their indices, cameras, and metallic-roughness materials with their
// textures, occlusion, roughness and metalness packed into one texture and the clear coat into another. Every byte
// of payload goes into the export's own buffer coordinator. One builder serves one build, on the export's thread.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Imaging/Bitmap.h"
#include "Platform/Scene/Geometry.h"
#include "Platform/Scene/Material.h"
#include "Platform/Scene/Node.h"
#include "SurfkitCore/Export/ExportInfo.h"
#include "SurfkitCore/Export/GLTFAsset.h"
#include "SurfkitCore/Export/GLTFBufferCoordinator.h"
#include "SurfkitCore/Export/KHRMaterialClearCoat.h"

namespace surfkit {

// The index statistics of one geometry element.
struct ElementData {
    std::int64_t min = INT64_MAX;
    std::int64_t max = INT64_MIN;
    int componentType = 0; // 5121, 5123 or 5125; 0 for an index size glTF has no type for
};

// One single-channel map read for packing: 8-bit grey rows padded to 16 bytes, and the scaled image it came from.
struct ChannelPlane {
    std::vector<std::uint8_t> data;
    platform::imaging::BitmapPtr image;
    int width = 0;
    int height = 0;
    bool isMissing = true;
};

class GLTFBuilder {
public:
    using NodePtr = platform::scene::NodePtr;
    using Material = platform::scene::Material;
    using MaterialProperty = platform::scene::MaterialProperty;
    // PNG texture files the export wrote itself, by path, each with the image that decoding the file gives (pixel
    // for pixel, with its channels, depth and colour model) and that the file was encoded from at the export's PNG
    // setting, and the bytes written (none when they were not kept): the builder takes the image in place of
    // decoding the file, and where it would encode that image unchanged it embeds the bytes instead. Nothing is read
    // back from the disk, where the file may have changed since.
    struct WrittenTexture {
        platform::imaging::BitmapPtr image;
        std::vector<std::uint8_t> bytes;
    };
    using WrittenTextures = std::map<std::string, WrittenTexture>;

    static constexpr const char* extensionClearCoat = KHRMaterialClearCoat::extensionName;
    static constexpr const char* extensionTextureTransform = KHRTextureTransform::extensionName;

    GLTFBuilder(const ExportInfo& exportInfo, GLTFBufferCoordinator& buffers, WrittenTextures writtenTextures = {});

    // The asset of the export node and everything below it.
    GLTFAsset asset(const NodePtr& exportNode);

    // The indices of the element's first count indices (all of them for no count), read by its index size.
    static ElementData elementData(const platform::scene::GeometryElement& element,
                                   std::optional<std::int64_t> count = std::nullopt);
    static void configureSampler(GLTFSampler& sampler, const MaterialProperty* property);
    // The transform of a property's contents transform; none for no property or one that changes nothing.
    static std::shared_ptr<KHRTextureTransform> textureTransform(const MaterialProperty* property);
    // The property's number, or its colour's Rec. 709 grey, else the default; times the property's intensity.
    static double grayValue(const MaterialProperty& property, double defaultValue);

private:
    // A texture before it is placed: its encoded bytes (or the map file it refers to) and how it is sampled.
    // Preparing decodes, scales, packs and encodes, reads the scene only and runs on any thread; placing adds the
    // objects and buffer bytes to the asset, in the order the textures are made.
    struct PreparedTexture {
        std::vector<std::uint8_t> bytes;
        std::string mimeType;
        std::optional<std::filesystem::path> file;
        const MaterialProperty* samplerProperty = nullptr;
        std::shared_ptr<KHRTextureTransform> transform;
        MaterialKeys key = MaterialKeys::diffuse;
        // Whether every pixel of the image is known to be opaque (no alpha channel, or only full alpha).
        bool opaque = false;
    };
    using Prepared = std::optional<PreparedTexture>;
    struct PreparedClearCoat {
        bool planesPresent = false;
        Prepared texture;
    };

    std::vector<GLTFNodePtr> nodes(const NodePtr& node);
    void fillNode(GLTFNode& node, const platform::scene::Node& from);
    static GLTFCameraPtr camera(const platform::scene::Node& node);
    GLTFMeshPtr mesh(const platform::scene::Node& node);
    void appendPrimitive(GLTFMesh& mesh, const platform::scene::GeometryElement& element,
                         const platform::scene::Geometry& geometry, const GLTFMaterialPtr& material);
    GLTFBufferViewPtr appendView(const std::vector<std::uint8_t>& bytes, std::int64_t chunkStride,
                                 std::int64_t viewStride, std::int64_t target);

    // The textures of one material, prepared at once and placed in this order, which fixes their indices and buffer
    // offsets.
    enum MaterialTexture { baseTexture, packedTexture, normalTexture, emissionTexture, coatTexture, coatNormalTexture };
    static constexpr std::size_t materialTextureCount = 6;
    struct MaterialTextures {
        std::array<Prepared, materialTextureCount> prepared;
        bool coatPlanesPresent = false;
    };

    GLTFMaterialPtr material(const Material& material);
    // The steps of material(): the textures prepared in parallel, the buffer's room for them, the base colour with
    // the alpha mode, the metallic-roughness-occlusion, normal and emission textures and factors, the clear coat.
    MaterialTextures prepareTextures(const Material& material, const std::vector<const ExportItem*>& items,
                                     bool coated) const;
    void reserveBufferRoom(const MaterialTextures& textures);
    void setBaseColor(GLTFMaterial& made, Prepared base, const Material& material);
    void setSurfaceTextures(GLTFMaterial& made, MaterialTextures& textures, const Material& material);
    void setClearCoat(GLTFMaterial& made, MaterialTextures& textures, const Material& material);
    std::vector<const ExportItem*> exportItems(const Material& material) const;
    // The texture of a material's property, from the item's file and property when the item is the property's.
    Prepared propertyTexture(const ExportItem* item, const MaterialProperty& property, MaterialKeys key) const;
    Prepared textureInfo(std::optional<std::string> path, const MaterialProperty* property, MaterialKeys key) const;
    Prepared occlusionRoughnessMetalnessTexture(const Material& material,
                                                const std::vector<const ExportItem*>& items) const;
    static bool hasClearCoat(const Material& material);
    PreparedClearCoat clearCoatTexture(const Material& material, const std::vector<const ExportItem*>& items) const;
    // The reference of a prepared texture with its image, texture and sampler added to the asset; none for none.
    GLTFTextureInfoPtr place(Prepared prepared, const Material& material);
    ChannelPlane channelPlane(const ExportItem* item, const MaterialProperty& property) const;
    // A decoded image of contents, or null. Files are fitted into the export's image size, bytes keep their own.
    platform::imaging::BitmapPtr imageOf(const platform::scene::Value& contents,
                                         std::optional<std::string>& path) const;
    // The bytes written for the texture file at path when bitmap is the image they were encoded from; else none.
    std::vector<std::uint8_t> writtenBytes(const std::optional<std::string>& path,
                                           const platform::imaging::BitmapPtr& bitmap) const;
    static const ExportItem* itemFor(const std::vector<const ExportItem*>& items, MaterialKeys key);
    // Whether the image of a map file the asset refers to is opaque: without an alpha channel, or an image the export
    // wrote whose alpha is full. False when that cannot be told without decoding the file.
    bool isOpaqueFile(const std::filesystem::path& file) const;

    const ExportInfo& exportInfo_;
    GLTFBufferCoordinator& buffers_;
    WrittenTextures writtenTextures_;
    GLTFAsset* asset_ = nullptr;
    bool usesTextureTransform_ = false;
    // The most bytes the primitives of the mesh being made append after its materials: the first material made
    // for it makes room for them together with its images, so that they do not move the images once more.
    std::size_t geometryBytes_ = 0;
};

} // namespace surfkit
