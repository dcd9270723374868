// One map of an exported material: the property it was written into, its contents and the names the exporters
// file it under.
#pragma once

#include <optional>
#include <string>

#include "Platform/Scene/Material.h"
#include "Platform/Scene/Node.h"
#include "Platform/Scene/Value.h"
#include "SurfkitCore/PBRConfiguration/PBRDocumentFileType.h"

namespace surfkit {

struct ExportItem {
    platform::scene::NodePtr node;
    platform::scene::MaterialPropertyPtr property;
    platform::scene::Value contents;
    std::optional<std::string> materialName;
    std::optional<std::string> exportName;
    std::optional<std::string> path;
    std::string mapName;
    std::string key;
};

} // namespace surfkit
