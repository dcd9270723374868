// Internal to the scene file writers (namespace detail::usd): one USD layer as the ".usda" text and the ".usdc" crate
// writers both encode it, so that the two hold the same scene. buildLayer() makes it from a scene: one root prim (the
// default prim) for the written node, an Xform per node with its matrix, a Mesh per mesh (points, normals,
// primvars:st, face counts and indices, extent, no subdivision) with a GeomSubset per element bound to its material,
// and under "Materials" one Material per material whose UsdPreviewSurface is fed by UsdUVTexture readers.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Scene/Files/SceneWriteModel.h"

namespace platform::scene::detail::usd {

// The kinds of value the layers hold; the attribute's type name (for example "point3f[]") says how USD reads it.
enum class ValueType {
    none,
    token,
    string,
    asset,
    integer,
    floating,
    float2,
    float3,
    float4,
    matrix4d,
    tokenArray,
    intArray,
    float2Array,
    float3Array
};

struct Attribute {
    std::string name;     // "points", "inputs:diffuseColor"
    std::string typeName; // "point3f[]", "color3f", "token" ...
    bool uniform = false;
    ValueType type = ValueType::none; // none: declared without a value (an output, a connected input)
    std::string text;                 // token, string and asset values
    std::vector<double> numbers;      // scalar, tuple, matrix (row by row) and float array values, flat
    std::vector<int> ints;
    std::vector<std::string> tokens;
    std::optional<std::string> connection; // the path of the property it reads from
    std::optional<std::string> interpolation;
};

struct Relationship {
    std::string name;
    std::string target; // a prim path
};

struct Prim {
    std::string typeName; // "Xform", "Mesh", "GeomSubset", "Scope", "Material", "Shader"
    std::string name;
    std::vector<std::string> apiSchemas;
    std::vector<Attribute> attributes;
    std::vector<Relationship> relationships;
    std::vector<Prim> children;
};

struct Layer {
    std::string defaultPrim;
    std::string upAxis = "Y";
    double metersPerUnit = 1;
    std::vector<Prim> prims;
};

// The path a texture file is referenced by (absolute for a loose layer, package-relative in a package), or none for
// no texture there. It may throw to fail the write.
using AssetPathFor = std::function<std::optional<std::string>(const SlotContents&)>;

Layer buildLayer(const SceneWriteModel& model, const AssetPathFor& assetPath);

// The path of a child prim: the parent's path, "/" and its name ("" is the layer's root).
std::string childPath(const std::string& parent, const std::string& name);

} // namespace platform::scene::detail::usd
