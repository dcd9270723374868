// Writes the export node of the scene as a glTF 2.0 asset in the form the export's file type names: "GLTFEmbedded"
// (one ".gltf" whose buffer is a data URI and whose images lie in it), "GLTFPlusBin" (a ".gltf" with ".bin" buffer
// files and texture files beside it) or "GLTFBinary" (one GLB container); another file type takes the form of the
// extension (".gltf" embedded, ".glb" binary), and fails as an unsupported format for any other extension. An export
// node with nothing drawable fails with ExporterError::exportNode and writes no file: readers refuse an asset without
// a mesh. Each write builds into a buffer coordinator of its own, so glTF exports may run at the same time in one
// process.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "Platform/Foundation/ByteSink.h"
#include "SurfkitCore/Export/GLTFBufferCoordinator.h"
#include "SurfkitCore/Export/GLTFBuilder.h"
#include "SurfkitCore/Export/SceneImageExporter.h"

namespace surfkit {

// The 12-byte header and the 8-byte chunk header of a GLB container, little-endian.
struct GLTFHeader {
    static constexpr std::uint32_t magic = 0x46546C67; // "glTF"
    static constexpr std::uint32_t version = 2;
};
struct ChunkHeader {
    static constexpr std::uint32_t json = 0x4E4F534A; // "JSON"
    static constexpr std::uint32_t bin = 0x004E4942;  // "BIN\0"
};

class GLTFExporter : public SceneImageExporter {
public:
    using SceneImageExporter::SceneImageExporter;

    // The texture files, the material preparation, then the asset built, encoded and written; a failure to encode or
    // write is reported as ExporterError::creationFailure at 1 and gives false.
    bool write(platform::scene::SceneExportDelegate* delegate, const ProgressHandler& progressHandler) override;
    // Keeps the image of a PNG texture file just written from the item's image, when the file decodes to exactly
    // that image, so that the build takes it instead of decoding the file, and embeds the file's bytes instead of
    // encoding the image again.
    void exportItem(const ExportItem& item) override;
    void textureFileWritten(const std::filesystem::path& file, std::span<const std::uint8_t> bytes) override;

    // The GLB container of the compact JSON text and every store that holds bytes, each chunk padded to 4 bytes
    // (the JSON with blanks, binary chunks with zeros). Throws GLTFEncodingError when the container or a chunk would
    // not fit the format's 32-bit lengths.
    static std::vector<std::uint8_t> glbContainer(const std::string& json,
                                                  const std::vector<std::shared_ptr<GLTFBufferStore>>& stores);
    // The same container written through a sink; the lengths are checked before anything is written.
    static void writeGLBContainer(platform::foundation::ByteSink& sink, const std::string& json,
                                  const std::vector<std::shared_ptr<GLTFBufferStore>>& stores);
    // The container's total length for a JSON text and binary chunks of these byte counts; throws as above.
    static std::uint32_t glbLength(std::uint64_t jsonLength, const std::vector<std::uint64_t>& binaryLengths);

private:
    platform::scene::NodePtr exportNode() const;
    // Builds and writes the asset; false, with nothing written, when it holds no mesh.
    bool writeFiles(GLTFBufferCoordinator& buffers);

    GLTFBuilder::WrittenTextures writtenTextures_;
    // The bytes of each texture file written, by path, until exportItem() takes them.
    std::map<std::string, std::vector<std::uint8_t>> writtenBytes_;
};

} // namespace surfkit
