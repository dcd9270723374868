// Encodes a glTF asset as its JSON document: every reference becomes the position of its object in the asset's list
// of that kind, members are written or left out as glTF and our readers expect, and on the way the buffers get
// their locations for the export's file form and the texture files the builder left as bytes are written. Throws
// GLTFEncodingError for a model that cannot be written (a non-finite number, an image whose buffer view is not
// listed) and the file system's error for a texture file that cannot be written.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "SurfkitCore/Export/ExportInfo.h"
#include "SurfkitCore/Export/GLTFAsset.h"
#include "SurfkitCore/Export/GLTFBufferCoordinator.h"
#include "SurfkitCore/Export/GLTFJSONValue.h"

namespace surfkit {

class GLTFEncoder {
public:
    // "Lumatex - lumatex.org".
    static const std::string& generator();

    // Without an export record the buffers keep their locations and image paths stay absolute.
    GLTFEncoder(const GLTFAsset& asset, GLTFBufferCoordinator& buffers, const ExportInfo* exportInfo);

    GLTFJSONValue encodeAsset();

    // The name N + ".bin", or N + "_k.bin" for the first k = 1, 2 ... whose file is not yet in the folder.
    static std::string uniqueBufferFileName(const std::filesystem::path& folder, const std::string& name);
    // The uri of a file for a glTF file in folder: the path below folder + "/" when it lies there, else the whole
    // path; percent-encoded wherever URI syntax needs it.
    static std::string imageURI(const std::filesystem::path& file, const std::optional<std::filesystem::path>& folder);

private:
    void assignBufferLocations();
    GLTFJSONValue encodeBuffers() const;
    GLTFJSONValue encodeTextureInfo(const GLTFTextureInfo& info, std::optional<float> strength) const;
    GLTFJSONValue encodeMaterial(const GLTFMaterial& material) const;
    GLTFJSONValue encodePrimitive(const GLTFPrimitive& primitive) const;
    GLTFJSONValue encodeNode(const GLTFNode& node) const;
    GLTFJSONValue encodeCamera(const GLTFCamera& camera) const;
    GLTFJSONValue encodeAccessor(const GLTFAccessor& accessor) const;
    GLTFJSONValue encodeBufferView(const GLTFBufferViewPtr& view) const;
    GLTFJSONValue encodeImage(const GLTFImage& image) const;
    std::optional<std::int64_t> accessorPosition(const GLTFAccessorPtr& accessor) const;

    const GLTFAsset& asset_;
    GLTFBufferCoordinator& buffers_;
    const ExportInfo* exportInfo_;
};

} // namespace surfkit
