// One map of an exported material: the property it was written into, its contents and the names the exporters
// file it under, with the views of its contents and the texture labels and file names made from those names.
#pragma once

#include <optional>
#include <string>

#include "Platform/Imaging/Bitmap.h"
#include "Platform/Scene/Material.h"
#include "Platform/Scene/Node.h"
#include "Platform/Scene/Value.h"
#include "SurfkitCore/PBRConfiguration/MaterialKeys.h"
#include "SurfkitCore/PBRConfiguration/PBRDocumentFileType.h"

namespace surfkit {

// The name of a node in export labels: its own, or "<<untitled_node>>" when it has none.
std::string nodeName(const platform::scene::Node& node);
// The name of a material in texture labels: its own, or "<Material>" when it has none.
std::string materialName(const platform::scene::Material& material);

struct ExportItem {
    platform::scene::NodePtr node;
    platform::scene::MaterialPropertyPtr property;
    platform::scene::Value contents;
    std::optional<std::string> materialName;
    std::optional<std::string> exportName;
    std::optional<std::string> path;
    std::string mapName;
    std::string key;

    // The views below read the property's current contents, so they follow what was written into it after the
    // item was made; without a property they are false or none.
    bool hasImageContents() const;
    bool hasColorContents() const;
    // The image of the property's contents, else of the item's own contents (bitmaps and image bytes; paths are not
    // loaded); none without a property.
    platform::imaging::BitmapPtr imageContents() const;
    std::optional<std::string> stringContents() const;
    std::optional<platform::scene::Color> colorContents() const;

    // exportName when there is one, else materialName.
    const std::optional<std::string>& materialExportName() const { return exportName ? exportName : materialName; }

    // The texture label: the node's name and "@" when the node has a name, then the material name ("<Material>"
    // without one), "@" and the map name.
    std::string imageName() const;
    // The same label for a material's map: the node part only for a named node, the material's name ("<Material>"
    // without one) and the key's text in place of the map name.
    static std::string imageName(const platform::scene::NodePtr& node, const platform::scene::Material& material,
                                 MaterialKeys mapKey);
    // The texture base name, not yet cleaned: the node's name for a named node, the material's name ("Material"
    // without one) and the key's text, joined by the export delimiter (read afresh for each join).
    static std::string textureFileName(const platform::scene::NodePtr& node, const platform::scene::Material& material,
                                       MaterialKeys mapKey);
};

} // namespace surfkit
