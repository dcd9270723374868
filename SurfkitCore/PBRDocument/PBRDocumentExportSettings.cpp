// Where and how each user scene was last exported (destination, texture size, node), stored in its scene record
// with undo; the file name the export panel proposes for a format; and the node an export takes from the selected
// project scene.
#include <algorithm>

#include "Platform/Foundation/Localized.h"
#include "Platform/Foundation/UndoManager.h"
#include "SurfkitCore/PBRConfiguration/SceneHelpers.h"
#include "SurfkitCore/PBRConfiguration/TextSupport.h"
#include "SurfkitCore/PBRDocument/ExportSaveFormat.h"
#include "SurfkitCore/PBRDocument/PBRDocument.h"
#include "SurfkitCore/PBRDocument/PBRSceneExtensions.h"

namespace surfkit {

namespace {

// The text with the extension appended, or the text itself when it cannot take one.
std::string withExtension(const std::string& name, const std::string& extension) {
    return text::appendingPathExtension(name, extension).value_or(name);
}

} // namespace

void PBRDocument::updateExportConfig(const std::optional<SceneExport>& exportConfig,
                                     const PBRProjectScenePtr& forScene) {
    if (!forScene || !forScene->url()) return;
    const auto record = configuration_.sceneConfigFor(forScene->url());
    if (!record || record->exportConfig == exportConfig) return;
    if (auto* manager = undoManager()) {
        manager->registerUndo(this,
                              [this, old = record->exportConfig, forScene] { updateExportConfig(old, forScene); });
        manager->setActionName(platform::foundation::localized(SetExportDestinationActionName));
    }
    configuration_.setExportConfig(exportConfig, record->sceneFile);
}

void PBRDocument::updateExportDestination(const std::optional<std::filesystem::path>& url,
                                          std::optional<int> textureSize, const std::optional<std::string>& node) {
    const auto scene = selectedProjectScene();
    if (!scene) return;
    const auto record = configuration_.sceneConfigFor(scene->url());
    if (!record) return;
    std::optional<SceneExport> settings = record->exportConfig;
    if (url) {
        if (settings) {
            settings->destinationFileName = url->string();
            if (textureSize) settings->textureSize = *textureSize;
            if (node) settings->node = node;
        } else {
            settings = SceneExport(url->string(), textureSize.value_or(0), node);
        }
    }
    updateExportConfig(settings, scene);
}

platform::scene::NodePtr PBRDocument::exportNode() const {
    const auto projectScene = selectedProjectScene();
    if (!projectScene) return nullptr;
    const PBRScenePtr& scene = projectScene->scene();
    if (!projectScene->url()) return scene ? scene->selectedNode() : nullptr;
    if (!scene) return nullptr;

    const platform::scene::NodePtr start = currentRootNode(*scene);
    const auto children = start->childNodes();
    const auto root = std::find_if(children.begin(), children.end(), [](const platform::scene::NodePtr& child) {
        return child->name() == kCopyRootNodeName;
    });
    if (root != children.end()) return *root;
    if (start->name() != kLumatexRootNodeName) return start;

    std::vector<platform::scene::NodePtr> model;
    for (const auto& child : children)
        if (child->name() != PBRScene::GridNodeName) model.push_back(child);
    if (model.size() == 1) return model.front();
    auto copy = platform::scene::Node::make(std::string(kCopyRootNodeName));
    for (const auto& child : model)
        copy->addChildNode(deepCopy(*child, std::nullopt));
    return copy;
}

std::string PBRDocument::exportFileName(const std::string& format) const {
    const auto projectScene = selectedProjectScene();
    if (!projectScene) return withExtension(ExportFileBaseName, format);
    if (projectScene->url()) {
        const auto record = configuration_.selectedSceneConfig();
        if (!record || !record->exportConfig) return withExtension(projectScene->label(), format);
        const std::string& destination = record->exportConfig->destinationFileName;
        const auto allowed = exportSaveFormats::allowedFileTypes(std::string_view(format));
        const std::string name = text::lastPathComponent(destination);
        if (std::find(allowed.begin(), allowed.end(), text::pathExtension(destination)) != allowed.end()) return name;
        return withExtension(text::deletingPathExtension(name), format);
    }
    if (projectScene->scene())
        return withExtension(configuration_.currentVariantName().value_or(projectScene->label()), format);
    return withExtension(ExportFileBaseName, format);
}

} // namespace surfkit
