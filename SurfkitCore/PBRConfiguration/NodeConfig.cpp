/*
 * Holds the list editing and JSON coding behind the per-scene node rules and the export target.
 * The list helpers compare names through text::sameText, so adding and removing agree on what
 * counts as the same node. Reading a rule set accepts absent collections as empty, which matches
 * writing, where empty ones are left out. A scale or an export target is stricter and needs its
 * required keys.
 */
#include "SurfkitCore/PBRConfiguration/NodeConfig.h"

#include <algorithm>

#include "SurfkitCore/PBRConfiguration/TextSupport.h"

namespace surfkit {

namespace {
const std::string keyX = "x";
const std::string keyY = "y";
const std::string keyZ = "z";
const std::string keyKeepNodes = "keepNodes";
const std::string keyIgnoreNodes = "ignoreNodes";
const std::string keyHiddenNodes = "hiddenNodes";
const std::string keyScaleNodes = "scaleNodes";
const std::string keyVariantNodes = "variantNodes";
const std::string keyDestinationFileName = "destinationFileName";
const std::string keyTextureSize = "textureSize";
const std::string keyNode = "node";
} // namespace

ScaleVector ScaleVector::fromJson(const Json& json, const std::string& path) {
    JsonObjectReader reader(json, path);
    ScaleVector scale;
    // All three components are required. They stay texts, so a value such as "0.10" is written
    // back exactly as it was read, with no rounding through a number.
    scale.x = reader.requiredString(keyX);
    scale.y = reader.requiredString(keyY);
    scale.z = reader.requiredString(keyZ);
    return scale;
}

OrderedJson ScaleVector::toJson() const {
    OrderedJson json = OrderedJson::object();
    json[keyX] = x;
    json[keyY] = y;
    json[keyZ] = z;
    return json;
}

// Keeps the list in order of first addition. A name that is already there leaves both the position
// and the stored spelling unchanged.
void NodeConfig::addOnce(std::vector<std::string>& list, const std::string& node) {
    for (const auto& entry : list)
        if (text::sameText(entry, node)) return;
    list.push_back(node);
}

// Takes out at most one entry and does nothing when the node is not listed. Lists read from JSON
// are not cleared of duplicates, so ["a", "a"] becomes ["a"] after one call.
void NodeConfig::removeFirst(std::vector<std::string>& list, const std::string& node) {
    auto it =
        std::find_if(list.begin(), list.end(), [&](const std::string& entry) { return text::sameText(entry, node); });
    if (it != list.end()) list.erase(it);
}

NodeConfig NodeConfig::fromJson(const Json& json, const std::string& path) {
    JsonObjectReader reader(json, path);
    NodeConfig config;
    // An absent key gives an empty list, the counterpart of toJson leaving empty collections out.
    config.keepNodes = reader.optionalStringArray(keyKeepNodes).value_or(std::vector<std::string>{});
    config.ignoreNodes = reader.optionalStringArray(keyIgnoreNodes).value_or(std::vector<std::string>{});
    config.hiddenNodes = reader.optionalStringArray(keyHiddenNodes).value_or(std::vector<std::string>{});
    if (auto scales = reader.optionalDictionary<ScaleVector>(keyScaleNodes, &ScaleVector::fromJson))
        config.scaleNodes = std::move(*scales);
    config.variantNodes =
        reader.optionalStringDictionary(keyVariantNodes).value_or(std::map<std::string, std::string>{});
    return config;
}

OrderedJson NodeConfig::toJson() const {
    OrderedJson json = OrderedJson::object();
    if (!keepNodes.empty()) json[keyKeepNodes] = keepNodes;
    if (!ignoreNodes.empty()) json[keyIgnoreNodes] = ignoreNodes;
    if (!hiddenNodes.empty()) json[keyHiddenNodes] = hiddenNodes;
    if (!scaleNodes.empty()) {
        OrderedJson scales = OrderedJson::object();
        for (const auto& [node, scale] : scaleNodes)
            scales[node] = scale.toJson();
        json[keyScaleNodes] = std::move(scales);
    }
    if (!variantNodes.empty()) {
        OrderedJson variants = OrderedJson::object();
        for (const auto& [node, variant] : variantNodes)
            variants[node] = variant;
        json[keyVariantNodes] = std::move(variants);
    }
    return json;
}

// Order matters in the three lists: {"a", "b"} and {"b", "a"} count as different. Names are
// compared exactly here, not through text::sameText as in the editing helpers.
bool sameNodeConfig(const NodeConfig& a, const NodeConfig& b) {
    return a.keepNodes == b.keepNodes && a.ignoreNodes == b.ignoreNodes && a.hiddenNodes == b.hiddenNodes &&
           a.scaleNodes == b.scaleNodes && a.variantNodes == b.variantNodes;
}

SceneExport SceneExport::fromJson(const Json& json, const std::string& path) {
    JsonObjectReader reader(json, path);
    // Reading into locals fixes the order of the two required reads, which function arguments
    // would leave open. The file name is therefore checked before the texture size.
    auto fileName = reader.requiredString(keyDestinationFileName);
    auto size = reader.requiredInteger(keyTextureSize);
    return SceneExport(std::move(fileName), size, reader.optionalString(keyNode));
}

OrderedJson SceneExport::toJson() const {
    OrderedJson json = OrderedJson::object();
    json[keyDestinationFileName] = destinationFileName;
    json[keyTextureSize] = textureSize;
    if (node) json[keyNode] = *node;
    return json;
}

} // namespace surfkit
