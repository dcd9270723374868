// Configuring the materials of a material tree through a filter set: every group's material made current in the
// document and a filter set, its stored configuration applied, and its maps written into the like-named
// materials on the group's visible nodes. FilterSet::configTree walks a whole tree with it.
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "SurfkitCore/PBRFilter/FilterSet.h"
#include "SurfkitCore/PBRLibrary/MaterialNodesItem.h"

namespace surfkit {

// One group: none when its material has no name or nothing was collected (always none without getItems).
std::optional<std::vector<ExportItem>> configNodes(const MaterialNodesItem& item,
                                                   const std::shared_ptr<ConfigurationDocument>& document,
                                                   const std::shared_ptr<PBRImageProvider>& imageProvider,
                                                   bool getItems, std::optional<PBRDocumentFileType> fileType);

// The key export items are collected under: the material name (or "Material"), ".", and the map's key.
std::string exportItemKey(const ExportItem& item);

} // namespace surfkit
