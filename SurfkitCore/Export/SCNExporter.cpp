#include "SurfkitCore/Export/SCNExporter.h"

#include <array>
#include <functional>

#include "Platform/Foundation/Text.h"
#include "Platform/Scene/Files/SceneFileError.h"
#include "SurfkitCore/Export/C3DExporter.h"
#include "SurfkitCore/Export/ExportNames.h"
#include "SurfkitCore/Export/GLTFExporter.h"
#include "SurfkitCore/Export/SceneDAEExporter.h"
#include "SurfkitCore/Export/SceneOBJExporter.h"
#include "SurfkitCore/Export/SceneSCNExporter.h"
#include "SurfkitCore/Export/SceneUSDCExporter.h"
#include "SurfkitCore/Export/SceneUSDZSceneExporter.h"
#include "SurfkitCore/PBRConfiguration/MaterialBridge.h"
#include "SurfkitCore/PBRDocument/ExporterError.h"
#include "SurfkitCore/PBRLibrary/ExportOptions.h"

namespace surfkit {

namespace {

using platform::foundation::pathExtension;
using platform::scene::Value;

template <class Exporter>
std::shared_ptr<SCNExporter> make(SCNExporter::ScenePtr scene, const SCNExporter::NodePtr& node,
                                  const ExportInfo& exportInfo, std::optional<ExportUserInfo> userInfo) {
    return std::make_shared<Exporter>(std::move(scene), node, exportInfo, std::move(userInfo));
}

struct FactoryRow {
    std::string_view extension;
    std::shared_ptr<SCNExporter> (*make)(SCNExporter::ScenePtr, const SCNExporter::NodePtr&, const ExportInfo&,
                                         std::optional<ExportUserInfo>);
};

// The writer of each destination extension, tried in order.
constexpr std::array<FactoryRow, 9> factoryRows{{
    {"scn", make<SceneSCNExporter>},
    {"dae", make<SceneDAEExporter>},
    {"obj", make<SceneOBJExporter>},
    {"usdc", make<SceneUSDCExporter>},
    {"usda", make<SceneUSDCExporter>},
    {"usdz", make<SceneUSDZSceneExporter>},
    {"c3dmat", make<C3DExporter>},
    {"gltf", make<GLTFExporter>},
    {"glb", make<GLTFExporter>},
}};

} // namespace

SCNExporter::SCNExporter(ScenePtr scene, const NodePtr& node, ExportInfo exportInfo,
                         std::optional<ExportUserInfo> userInfo)
    : scene_(std::move(scene)), node_(node), exportInfo_(std::move(exportInfo)), userInfo_(std::move(userInfo)),
      filterSet_(std::make_shared<FilterSet>(exportInfo_.document, exportInfo_.imageProvider, nullptr)),
      sceneWriters_(platform::scene::SceneWriters::standard()) {
    filterSet_->setMaxImageSize(exportOptions::maxImageSize());
}

std::shared_ptr<SCNExporter> SCNExporter::exporterFor(ScenePtr scene, const NodePtr& node, const ExportInfo& exportInfo,
                                                      std::optional<ExportUserInfo> userInfo) {
    const std::string extension = pathExtension(exportInfo.url.string());
    for (const FactoryRow& row : factoryRows)
        if (row.extension == extension) return row.make(std::move(scene), node, exportInfo, std::move(userInfo));
    return std::make_shared<SCNExporter>(std::move(scene), node, exportInfo, std::move(userInfo));
}

void SCNExporter::setSceneWriters(std::shared_ptr<const platform::scene::SceneWriters> writers) {
    sceneWriters_ = std::move(writers);
}

std::string SCNExporter::exportImageType() const {
    const std::string* format = textOption(userInfo_, ExportUserInfoKey::imageFormat);
    return format && *format == jpgImageType ? jpgImageType : pngImageType;
}

bool SCNExporter::write(platform::scene::SceneExportDelegate* delegate, const ProgressHandler& progressHandler) {
    return writeScene(delegate, progressHandler);
}

ExporterError SCNExporter::unreportedFailure() const {
    return ExporterError::unsupportedFileFormat(pathExtension(exportInfo_.url.string()));
}

bool SCNExporter::writeScene(platform::scene::SceneExportDelegate* delegate, const ProgressHandler& progressHandler) {
    const auto writer = sceneWriters_ ? sceneWriters_->writerFor(exportInfo_.url) : nullptr;
    if (!writer || !scene_) return false;
    if (!progressHandler) return writer->write(*scene_, exportInfo_.url, delegate, progressHandler);
    // A file the scene names but the writer cannot read (a texture a package must hold) is the export's file error.
    const ProgressHandler relay = [&progressHandler](float progress, const platform::foundation::Error* error,
                                                     bool& stop) {
        using platform::scene::SceneFileError;
        const auto* fileError = dynamic_cast<const SceneFileError*>(error);
        if (fileError && fileError->codeValue() == SceneFileError::Code::unreadable && !fileError->file().empty()) {
            const ExporterError exportError = ExporterError::fileError(fileError->file().string());
            progressHandler(progress, &exportError, stop);
        } else {
            progressHandler(progress, error, stop);
        }
    };
    return writer->write(*scene_, exportInfo_.url, delegate, relay);
}

std::optional<std::string> SCNExporter::imagePath(const ExportItem& item, bool useRelative,
                                                  bool includeNodeName) const {
    return texturePath(textureNaming(), item, textureFolder(), exportImageType(), useRelative, includeNodeName);
}

std::optional<std::string> SCNExporter::imagePath(const ExportItem& item) const {
    const TextureNaming naming = textureNaming();
    return imagePath(item, naming.relative, naming.nodeName);
}

TextureNaming SCNExporter::textureNaming() const {
    return textureNamings::scene;
}

TextureFolder SCNExporter::textureFolder() const {
    const std::string folderName = textureFolderName(exportInfo_.url);
    return {" ./" + folderName, imageDir() / folderName};
}

std::filesystem::path SCNExporter::imageDir() const {
    return exportInfo_.url.parent_path();
}

std::filesystem::path SCNExporter::textureFolderURL() const {
    return surfkit::textureFolderURL(exportInfo_.url);
}

void SCNExporter::replace(const std::vector<ExportItem>& items) {
    exportInfo_.replace(items);
}

std::optional<std::vector<ExportItem>> SCNExporter::exportItems(const NodePtr& node) {
    auto items = filterSet_->configNode(node, std::nullopt, true);
    if (!items || items->empty()) return std::nullopt;
    return items;
}

void SCNExporter::exportItem(const ExportItem&) {}

void SCNExporter::textureFileWritten(const std::filesystem::path&, std::span<const std::uint8_t>) {}

void SCNExporter::prepareExport() {
    prepareMaterials();
}

void SCNExporter::prepareMaterials() {
    const NodePtr exportNode = node();
    for (const ExportItem& item : exportInfo_.items) {
        if (!item.node || !item.materialName || !exportNode || !item.node->name()) continue;
        NodePtr target = exportNode->childNode(*item.node->name(), true);
        if (!target) target = exportNode;
        const auto geometry = target->geometry();
        const auto material = geometry ? geometry->material(*item.materialName) : nullptr;
        if (!material) continue;
        const auto property = liveMaterial::materialProperty(*material, item.key);
        if (!property) continue;
        material->setDoubleSided(true);
        if (item.property && liveProperty::hasImageContents(*item.property) && item.path)
            property->setContents(Value(*item.path));
        if (const auto own = item.node->geometry(); own && !own->tessellator()) {
            platform::scene::GeometryTessellator tessellator;
            tessellator.edgeTessellationFactor = 15;
            tessellator.insideTessellationFactor = 15;
            own->setTessellator(tessellator);
        }
    }
}

void SCNExporter::scaleExportNode(double scale) {
    if (const NodePtr exportNode = node()) exportNode->setScale({scale, scale, scale});
}

} // namespace surfkit
