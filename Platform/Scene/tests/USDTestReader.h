// The USD layers the writers make, as the tests compare them: the scene readers' own ".usda" parser and ".usdc"
// crate reader (also for a ".usdz" package's members), before composition, as one plain tree per layer: prims with
// their type, name, API schemas, properties and children. Property values are kept as the numbers and the texts
// (tokens, strings, asset paths) they hold, in order, so that a text layer and a crate compare equal when they hold
// the same scene. Prims that are not defined and relationships without one target are refused.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace fixtures::usd {

struct Property {
    std::string typeName; // "point3f[]", "rel" for relationships
    bool uniform = false;
    std::vector<double> numbers;
    std::vector<std::string> texts;
    std::optional<std::string> connection; // a connection's or a relationship's target path
    std::optional<std::string> interpolation;
    bool operator==(const Property&) const = default;
};

struct Prim {
    std::string typeName;
    std::string name;
    std::vector<std::string> apiSchemas;
    std::map<std::string, Property> properties;
    std::vector<Prim> children;
    bool operator==(const Prim&) const = default;

    const Prim* child(const std::string& childName) const {
        for (const Prim& c : children)
            if (c.name == childName) return &c;
        return nullptr;
    }
};

struct Layer {
    std::string defaultPrim;
    std::string upAxis;
    double metersPerUnit = 0;
    std::vector<Prim> prims;
    bool operator==(const Layer&) const = default;

    // The prim at an absolute path ("/Root/Chair"), or none.
    const Prim* prim(const std::string& path) const;
};

struct ReadError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The inputs:file of every shader below and including prim, in prim order.
std::vector<std::string> textureFiles(const Prim& prim);

// Throw ReadError.
Layer parseUSDA(const std::string& text);
Layer decodeCrate(const std::vector<std::uint8_t>& bytes);

} // namespace fixtures::usd
