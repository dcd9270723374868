// Per-scene rules for nodes by node name (kept, ignored, hidden, scaled, variant), with the small records they hold:
// a scale of three decimal texts and the target of a scene's last export.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "SurfkitCore/PBRConfiguration/JsonCoding.h"

namespace surfkit {

struct ScaleVector {
    std::string x;
    std::string y;
    std::string z;

    ScaleVector() = default;
    ScaleVector(std::string x, std::string y, std::string z) : x(std::move(x)), y(std::move(y)), z(std::move(z)) {}
    bool operator==(const ScaleVector&) const = default;

    static ScaleVector fromJson(const Json& json, const std::string& path);
    OrderedJson toJson() const;
};

struct NodeConfig {
    std::vector<std::string> keepNodes;
    std::vector<std::string> ignoreNodes; // left out of export copies, with everything below them
    std::vector<std::string> hiddenNodes;
    std::map<std::string, ScaleVector> scaleNodes;
    std::map<std::string, std::string> variantNodes;

    void addKeepNode(const std::string& node) { addOnce(keepNodes, node); }
    void removeKeepNode(const std::string& node) { removeFirst(keepNodes, node); }
    void addIgnoreNode(const std::string& node) { addOnce(ignoreNodes, node); }
    void removeIgnoreNode(const std::string& node) { removeFirst(ignoreNodes, node); }
    void addHiddenNode(const std::string& node) { addOnce(hiddenNodes, node); }
    void removeHiddenNode(const std::string& node) { removeFirst(hiddenNodes, node); }
    void addScaleNode(const std::string& node, const ScaleVector& scaleVector) {
        scaleNodes.insert_or_assign(node, scaleVector);
    }
    void removeScaleNode(const std::string& node) { scaleNodes.erase(node); }
    void addVariantNode(const std::string& node, const std::string& variant) {
        variantNodes.insert_or_assign(node, variant);
    }
    void removeVariantNode(const std::string& node) { variantNodes.erase(node); }

    // Each collection is written only when it holds something.
    static NodeConfig fromJson(const Json& json, const std::string& path);
    OrderedJson toJson() const;

private:
    static void addOnce(std::vector<std::string>& list, const std::string& node);
    static void removeFirst(std::vector<std::string>& list, const std::string& node);
};

// Value comparison for tests and round trips; the records themselves define no equality.
bool sameNodeConfig(const NodeConfig& a, const NodeConfig& b);

struct SceneExport {
    std::string destinationFileName;
    std::int64_t textureSize = 0;
    std::optional<std::string> node;

    SceneExport(std::string fileName, std::int64_t textureSize, std::optional<std::string> node = std::nullopt)
        : destinationFileName(std::move(fileName)), textureSize(textureSize), node(std::move(node)) {}
    bool operator==(const SceneExport&) const = default;

    static SceneExport fromJson(const Json& json, const std::string& path);
    OrderedJson toJson() const;
};

} // namespace surfkit
