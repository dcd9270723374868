// Internal to the USD scene readers (namespace detail::usd): one USD layer as read from a file, before composition.
// The ".usda" text parser and the ".usdc" crate reader both fill it, so that everything after them (references,
// variants, the scene graph) is written once. Values keep their type name and their numbers or texts in file order.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace platform::scene::detail::usd {

// A value as the layer holds it. Numbers of every kind (bools, integers, floats, vectors, matrices row by row) are
// flat in numbers; tokens, strings and asset paths are in texts; path values (connections, relationship targets,
// the prim paths of references) in paths. A reference or a payload is texts[i] (its asset path, maybe empty) with
// paths[i] (its prim path, maybe empty). A dictionary holds its entries by key.
struct LayerValue {
    enum class Kind { none, boolean, number, token, string, asset, path, reference, dictionary, block };
    Kind kind = Kind::none;
    bool isArray = false;
    std::vector<double> numbers;
    std::vector<std::string> texts;
    std::vector<std::string> paths;
    std::map<std::string, LayerValue> entries;

    bool operator==(const LayerValue&) const = default;

    // The first text, or "" (a token or string read as one text).
    std::string text() const { return texts.empty() ? std::string() : texts.front(); }
};

struct LayerProperty {
    std::string name; // "points", "inputs:diffuseColor", "material:binding"
    bool isRelationship = false;
    std::string typeName; // "point3f[]", "color3f", "token"; empty for relationships
    bool uniform = false;
    std::optional<LayerValue> defaultValue;
    bool hasTimeSamples = false;
    std::vector<std::string> targets;           // connection or relationship target paths
    std::map<std::string, LayerValue> metadata; // "interpolation", "elementSize" ...

    bool operator==(const LayerProperty&) const = default;
};

enum class Specifier { def = 0, over = 1, class_ = 2 };

struct LayerPrim {
    Specifier specifier = Specifier::def;
    std::string typeName; // "Xform", "Mesh" ...; empty for a typeless prim
    std::string name;
    // "references", "payload", "apiSchemas", "variantSelection", "active", "kind" ...
    std::map<std::string, LayerValue> metadata;
    std::vector<LayerProperty> properties;
    std::vector<LayerPrim> children;
    // Variant set name -> variant name -> the variant's opinions (a prim without a name).
    std::map<std::string, std::map<std::string, LayerPrim>> variantSets;

    bool operator==(const LayerPrim&) const = default;

    const LayerProperty* property(const std::string& propertyName) const {
        for (const LayerProperty& p : properties)
            if (p.name == propertyName) return &p;
        return nullptr;
    }
    const LayerValue* meta(const std::string& key) const {
        const auto found = metadata.find(key);
        return found == metadata.end() ? nullptr : &found->second;
    }
};

struct ReadLayer {
    std::map<std::string, LayerValue> metadata; // "defaultPrim", "upAxis", "metersPerUnit" ...
    std::vector<LayerPrim> prims;

    bool operator==(const ReadLayer&) const = default;

    const LayerValue* meta(const std::string& key) const {
        const auto found = metadata.find(key);
        return found == metadata.end() ? nullptr : &found->second;
    }
};

// How deep prims, variants and dictionaries may nest in a layer: the readers refuse deeper files, so that every
// recursive walk over a layer stays bounded.
inline constexpr int kMaximumLayerDepth = 200;

} // namespace platform::scene::detail::usd
