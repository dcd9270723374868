#include "SurfkitCore/PBRFilter/ExportItem.h"

#include "SurfkitCore/PBRConfiguration/Configuration.h"
#include "SurfkitCore/PBRConfiguration/MaterialBridge.h"
#include "SurfkitCore/PBRLibrary/ExportOptions.h"

namespace surfkit {

namespace {
constexpr const char* untitledNodeName = "<<untitled_node>>";
constexpr const char* untitledMaterialLabel = "<Material>";
constexpr const char* labelJoiner = "@";
} // namespace

std::string nodeName(const platform::scene::Node& node) {
    return node.name().value_or(untitledNodeName);
}

std::string materialName(const platform::scene::Material& material) {
    return material.name().value_or(untitledMaterialLabel);
}

bool ExportItem::hasImageContents() const {
    return property && liveProperty::hasImageContents(*property);
}

bool ExportItem::hasColorContents() const {
    return property && liveProperty::colorContents(*property).has_value();
}

platform::imaging::BitmapPtr ExportItem::imageContents() const {
    if (!property) return nullptr;
    if (auto image = liveProperty::imageContents(*property)) return image;
    return liveProperty::imageContentsFor(contents);
}

std::optional<std::string> ExportItem::stringContents() const {
    return property ? liveProperty::stringContents(*property) : std::nullopt;
}

std::optional<platform::scene::Color> ExportItem::colorContents() const {
    return property ? liveProperty::colorContents(*property) : std::nullopt;
}

std::string ExportItem::imageName() const {
    std::string label;
    if (node && node->name()) label = *node->name() + labelJoiner;
    return label + materialName.value_or(untitledMaterialLabel) + labelJoiner + mapName;
}

std::string ExportItem::imageName(const platform::scene::NodePtr& node, const platform::scene::Material& material,
                                  MaterialKeys mapKey) {
    std::string label;
    if (node && node->name()) label = *node->name() + labelJoiner;
    return label + surfkit::materialName(material) + labelJoiner + rawValue(mapKey);
}

std::string ExportItem::textureFileName(const platform::scene::NodePtr& node, const platform::scene::Material& material,
                                        MaterialKeys mapKey) {
    using exportOptions::stringValue;
    std::string name;
    if (node && node->name()) name = *node->name() + stringValue(ExportOptions::delimiter);
    return name + material.name().value_or(Configuration::UntitledMaterialName) +
           stringValue(ExportOptions::delimiter) + rawValue(mapKey);
}

} // namespace surfkit
