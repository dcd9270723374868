#include "SurfkitCore/Export/GLTFExporter.h"

#include <algorithm>
#include <limits>

#include "Platform/Foundation/AtomicFile.h"
#include "Platform/Foundation/MemorySink.h"
#include "Platform/Foundation/Text.h"
#include "Platform/Imaging/ImageConversions.h"
#include "SurfkitCore/Export/GLTFEncoder.h"
#include "SurfkitCore/PBRDocument/ExporterError.h"
#include "SurfkitCore/PBRLibrary/ExportOptions.h"

namespace surfkit {

namespace {

std::uint64_t padded(std::uint64_t length) {
    return length + (4 - length % 4) % 4;
}

void appendWord(std::vector<std::uint8_t>& out, std::uint32_t word) {
    for (int shift = 0; shift < 32; shift += 8)
        out.push_back(static_cast<std::uint8_t>(word >> shift));
}

// Whether a PNG file of the bitmap decodes to the bitmap itself: integer samples, and the colour model the decoder
// gives its channels.
bool decodesToItself(const platform::imaging::Bitmap& bitmap) {
    using platform::imaging::ColorModel;
    return bitmap.componentType() != platform::imaging::ComponentType::Float32 &&
           bitmap.colorModel() == (bitmap.channels() <= 2 ? ColorModel::grey : ColorModel::sRGB);
}

std::uint32_t checked(std::uint64_t length) {
    if (length > std::numeric_limits<std::uint32_t>::max())
        throw GLTFEncodingError("the binary container exceeds 4 GiB");
    return static_cast<std::uint32_t>(length);
}

} // namespace

std::uint32_t GLTFExporter::glbLength(std::uint64_t jsonLength, const std::vector<std::uint64_t>& binaryLengths) {
    std::uint64_t total = 12 + 8 + checked(padded(jsonLength));
    for (const std::uint64_t length : binaryLengths)
        total += 8 + checked(padded(length));
    return checked(total);
}

void GLTFExporter::writeGLBContainer(platform::foundation::ByteSink& sink, const std::string& json,
                                     const std::vector<std::shared_ptr<GLTFBufferStore>>& stores) {
    std::vector<std::uint64_t> lengths;
    for (const auto& store : stores)
        if (!store->data().empty()) lengths.push_back(store->data().size());
    const std::uint32_t total = glbLength(json.size(), lengths);
    const auto header = [&sink](std::initializer_list<std::uint32_t> words) {
        std::vector<std::uint8_t> out;
        for (const std::uint32_t word : words)
            appendWord(out, word);
        sink.write(out);
    };
    header({GLTFHeader::magic, GLTFHeader::version, total, static_cast<std::uint32_t>(padded(json.size())),
            ChunkHeader::json});
    sink.write(json.data(), json.size());
    const std::string blanks(padded(json.size()) - json.size(), ' ');
    sink.write(blanks.data(), blanks.size());
    for (const auto& store : stores) {
        const auto& data = store->data();
        if (data.empty()) continue;
        header({static_cast<std::uint32_t>(padded(data.size())), ChunkHeader::bin});
        sink.write(data);
        const std::vector<std::uint8_t> zeros(padded(data.size()) - data.size(), 0);
        sink.write(zeros);
    }
}

std::vector<std::uint8_t> GLTFExporter::glbContainer(const std::string& json,
                                                     const std::vector<std::shared_ptr<GLTFBufferStore>>& stores) {
    platform::foundation::MemorySink sink;
    writeGLBContainer(sink, json, stores);
    return sink.take();
}

platform::scene::NodePtr GLTFExporter::exportNode() const {
    const auto& scene = this->scene();
    return scene ? chosenExportNode(*scene, userInfo()) : nullptr;
}

void GLTFExporter::exportItem(const ExportItem& item) {
    SceneImageExporter::exportItem(item);
    // The texture file of an item whose property holds no file of its own is its image, scaled to the export size
    // and encoded as the export image type, at the item's path.
    if (!item.path || item.path->starts_with(" ") || !item.property || item.property->contents().text()) return;
    if (exportImageType() != pngImageType) return;
    const auto image = platform::imaging::downScaleTo(item.imageContents(), exportOptions::maxImageSize());
    if (!image || !decodesToItself(*image)) return;
    auto& written = writtenTextures_[*item.path];
    written.image = image;
    // The bytes go into the asset only where it embeds its images.
    const auto bytes = writtenBytes_.find(*item.path);
    if (bytes != writtenBytes_.end() && exportInfo().fileType != PBRDocumentFileType::glTFPlusBin)
        written.bytes = std::move(bytes->second);
    writtenBytes_.erase(*item.path);
}

void GLTFExporter::textureFileWritten(const std::filesystem::path& file, std::span<const std::uint8_t> bytes) {
    writtenBytes_[file.string()].assign(bytes.begin(), bytes.end());
}

bool GLTFExporter::write(platform::scene::SceneExportDelegate* delegate, const ProgressHandler& progressHandler) {
    writtenTextures_.clear();
    writtenBytes_.clear();
    // A file type that names no glTF form (the service takes "unknown" too) gets the one of the extension: written
    // as it stood, a ".gltf" would hold no buffer data at all.
    const auto& forms = fileTypes::gltfTypes();
    if (std::find(forms.begin(), forms.end(), exportInfo().fileType) == forms.end()) {
        const PBRDocumentFileType form = fileTypes::fileTypeForURL(exportInfo().url);
        if (std::find(forms.begin(), forms.end(), form) == forms.end()) {
            if (progressHandler) {
                const ExporterError error = ExporterError::unsupportedFileFormat(
                    platform::foundation::pathExtension(exportInfo().url.string()));
                progressHandler(1.0f, &error, stopFlag());
            }
            return false;
        }
        exportInfo().fileType = form;
    }
    if (writeImages(delegate, progressHandler)) return false;
    prepareExport();
    if (progressHandler) progressHandler(-1.0f, nullptr, stopFlag());
    GLTFBufferCoordinator buffers;
    bool drawable = true;
    if (!makeFile([&] { drawable = writeFiles(buffers); }, progressHandler)) return false;
    if (!drawable) {
        if (progressHandler) {
            const ExporterError error = ExporterError::exportNode(exportNode());
            progressHandler(1.0f, &error, stopFlag());
        }
        return false;
    }
    if (progressHandler) progressHandler(progress() + progressStep(), nullptr, stopFlag());
    return true;
}

bool GLTFExporter::writeFiles(GLTFBufferCoordinator& buffers) {
    const ExportInfo info = exportInfo();
    const GLTFAsset asset = GLTFBuilder(info, buffers, writtenTextures_).asset(exportNode());
    if (asset.meshes.empty()) return false;
    const bool binary = info.fileType == PBRDocumentFileType::glTFBinary;
    const std::string json = GLTFEncoder(asset, buffers, &info).encodeAsset().text(!binary);
    if (binary) {
        // Written straight into the file, without a copy of the whole container first.
        platform::foundation::AtomicFile file(info.url);
        writeGLBContainer(file.sink(), json, buffers.bufferStores());
        file.commit();
        return true;
    }
    platform::foundation::writeFileAtomically(info.url, json);
    if (info.fileType != PBRDocumentFileType::glTFPlusBin) return true;
    for (const auto& store : buffers.bufferStores())
        if (store->uri() && !store->data().empty())
            platform::foundation::writeFileAtomically(info.url.parent_path() / *store->uri(), store->data());
    return true;
}

} // namespace surfkit
