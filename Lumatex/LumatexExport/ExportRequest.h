// The state of one export request, shared by its steps from taking it up to its reply: what was asked, where its
// callbacks and reply go, and the document, project scene and node rules filled in on the way. Each request owns its
// document; nothing of it outlives the reply.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "SurfkitCore/Export/ExportDelegate.h"
#include "SurfkitCore/Export/ExportUserInfoKey.h"
#include "SurfkitCore/PBRConfiguration/NodeConfig.h"
#include "SurfkitCore/PBRConfiguration/PBRDocumentFileType.h"
#include "SurfkitCore/PBRDocument/PBRDocument.h"
#include "SurfkitCore/PBRDocument/PBRProjectScene.h"
#include "SurfkitCore/PBRDocument/PBRScene.h"

namespace lumatex {

struct ExportRequest {
    std::filesystem::path sourceURL;
    std::filesystem::path destinationURL;
    // PBRDocument::PBRPackageDocumentType for a source whose extension is exactly "pbrp", else the flat type.
    std::string documentType;
    surfkit::PBRDocumentFileType fileType = surfkit::PBRDocumentFileType::unknown;
    std::optional<surfkit::ExportUserInfo> userInfo;
    // The callbacks go back over the connection that carried the request.
    std::shared_ptr<surfkit::ExportDelegate> callbacks;
    std::function<void()> reply;

    std::shared_ptr<surfkit::PBRDocument> document;
    std::shared_ptr<surfkit::PBRProjectScene> projectScene;
    std::optional<surfkit::NodeConfig> nodeConfig;
    // The scene options handed to the document: "rootNode", "previewMode", and "nodeConfig" once found.
    surfkit::PBRScene::UserInfo sceneOptions;
};

} // namespace lumatex
