#include "SurfkitCore/Export/SceneImageExporter.h"

#include "Platform/Foundation/Text.h"
#include "SurfkitCore/Export/ExportNames.h"
#include "SurfkitCore/Export/SCNExporterDelegate.h"
#include "SurfkitCore/PBRConfiguration/Configuration.h"
#include "SurfkitCore/PBRDocument/ExporterError.h"

namespace surfkit {

namespace {

constexpr const char* relativePrefix = " ./";

// The name with "." and the extension, or the name alone for no extension.
std::string withExtension(const std::string& name, const std::string& extension) {
    return extension.empty() ? name : name + "." + extension;
}

} // namespace

bool SceneImageExporter::writeImages(platform::scene::SceneExportDelegate* delegate,
                                     const ProgressHandler& progressHandler) {
    stop_ = false;
    progress_ = 0;
    auto* textureWriter = dynamic_cast<SCNExporterDelegate*>(delegate);
    if (!textureWriter) return stop_;
    const float step = progressStep();
    // A copy: writing an item may change the export's description.
    const std::vector<ExportItem> items = exportInfo().items;
    textureWriter->willWrite(items, *this);
    for (const ExportItem& item : items) {
        if (stop_) break;
        const bool written = textureWriter->write(item, *this);
        if (progressHandler) {
            if (written) {
                progressHandler(progress_, nullptr, stop_);
            } else {
                const ExporterError error = ExporterError::itemError(item);
                progressHandler(progress_, &error, stop_);
            }
        }
        progress_ += step;
        if (!written) break;
    }
    return stop_;
}

void SceneImageExporter::writeModelIOAsset(const ProgressHandler& progressHandler) {
    const NodePtr exportNode = node();
    if (!exportNode) return;
    const auto& url = exportInfo().url;
    const auto writer = sceneWriters() ? sceneWriters()->assetWriterFor(url) : nullptr;
    if (!writer) throw ExporterError::unsupportedFileFormat(platform::foundation::pathExtension(url.string()));
    writer->write(*exportNode, url);
    if (progressHandler) progressHandler(progress_ + progressStep(), nullptr, stop_);
}

bool SceneImageExporter::write(platform::scene::SceneExportDelegate* delegate, const ProgressHandler& progressHandler) {
    writeImages(delegate, progressHandler);
    prepareExport();
    try {
        writeModelIOAsset(progressHandler);
    } catch (const std::exception&) {
        // The asset writer's own error is not passed on: the export failed to make its file.
        if (progressHandler) {
            const ExporterError error = ExporterError::creationFailure();
            progressHandler(1.0f, &error, stop_);
        }
        return false;
    }
    return true;
}

std::optional<std::string> SceneImageExporter::imagePath(const ExportItem& item, bool useRelative,
                                                         bool includeNodeName) const {
    const std::string folderName = textureFolderName(exportInfo().url);
    const std::string textureName = exportSafeName(
        includeNodeName ? item.imageName()
                        : item.materialName.value_or(Configuration::UntitledMaterialName) + "_" + item.mapName);
    std::optional<std::string> extension;
    if (const std::string* source = item.contents.text())
        extension = platform::foundation::pathExtension(*source);
    else if (item.hasImageContents())
        extension = exportImageType();
    if (!extension) return SCNExporter::imagePath(item, useRelative, includeNodeName);
    const std::string file = withExtension(textureName, *extension);
    if (useRelative) return relativePrefix + folderName + "/" + file;
    return (imageDir() / folderName / file).string();
}

float SceneImageExporter::progressStep() const {
    const auto steps = static_cast<std::int64_t>(exportInfo().items.size()) + progressOffset_;
    return steps == 0 ? 1.0f : 1.0f / static_cast<float>(steps);
}

} // namespace surfkit
