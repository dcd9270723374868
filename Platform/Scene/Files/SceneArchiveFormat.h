// Internal to the scene archive (namespace detail): the member names of its JSON and the names it gives to the
// enumerations of the scene graph, shared by the writer and the reader. Nodes, materials and material properties
// store their fields under the names of their field tables (Node::fields, Material::fields, MaterialProperty::fields)
// and slots under the names of the slot table, each field as a tagged value.
#pragma once

#include <array>
#include <optional>
#include <string_view>

#include "Platform/Scene/Geometry.h"
#include "Platform/Scene/Light.h"
#include "Platform/Scene/Material.h"

namespace platform::scene::detail::archive {

inline constexpr std::string_view kFormatName = "Lumatex scene archive";

namespace key {
inline constexpr const char* format = "format";
inline constexpr const char* version = "version";
inline constexpr const char* data = "data";
inline constexpr const char* bitmaps = "bitmaps";
inline constexpr const char* materials = "materials";
inline constexpr const char* geometries = "geometries";
inline constexpr const char* cameras = "cameras";
inline constexpr const char* lights = "lights";
inline constexpr const char* scene = "scene";
inline constexpr const char* rootNode = "rootNode";
inline constexpr const char* background = "background";
inline constexpr const char* lightingEnvironment = "lightingEnvironment";
inline constexpr const char* children = "children";
inline constexpr const char* slots = "slots";
inline constexpr const char* settings = "settings";
inline constexpr const char* custom = "custom";
inline constexpr const char* sources = "sources";
inline constexpr const char* elements = "elements";
inline constexpr const char* tessellator = "tessellator";
// Tags of a stored value: {"integer": 3}, {"number": 0.5}, {"color": {...}} ...
inline constexpr const char* integer = "integer";
inline constexpr const char* number = "number";
inline constexpr const char* color = "color";
inline constexpr const char* text = "text";
inline constexpr const char* url = "url";
inline constexpr const char* bytes = "bytes";
inline constexpr const char* bitmap = "bitmap";
inline constexpr const char* transform = "transform";
inline constexpr const char* space = "space";
inline constexpr const char* components = "components";
} // namespace key

inline constexpr std::array<std::string_view, 9> kSemantics = {
    "vertex", "normal", "color", "texcoord", "tangent", "vertexCrease", "edgeCrease", "boneWeights", "boneIndices"};
inline constexpr std::array<std::string_view, 5> kPrimitiveTypes = {"triangles", "triangleStrip", "line", "point",
                                                                    "polygon"};
inline constexpr std::array<std::string_view, 6> kLightTypes = {"ambient", "omni",  "directional",
                                                                "spot",    "probe", "area"};
inline constexpr std::array<std::string_view, 2> kProjectionDirections = {"vertical", "horizontal"};
inline constexpr std::array<std::string_view, 4> kPartitionModes = {"pow2", "integer", "fractionalOdd",
                                                                    "fractionalEven"};
inline constexpr std::array<std::string_view, 3> kSmoothingModes = {"none", "pnTriangles", "phong"};
inline constexpr std::array<std::string_view, 3> kComponentTypes = {"UInt8", "UInt16", "Float32"};
inline constexpr std::array<std::string_view, 3> kColorModels = {"sRGB", "grey", "linearGrey"};
inline constexpr std::array<std::string_view, 3> kColorSpaces = {"sRGB", "extendedSRGB", "grey"};

// The name of an enumeration value (its number indexes the table) and back.
template <typename Enum, std::size_t N>
std::string_view nameOf(Enum value, const std::array<std::string_view, N>& names) {
    const auto i = static_cast<std::size_t>(value);
    return i < N ? names[i] : std::string_view();
}
template <typename Enum, std::size_t N>
std::optional<Enum> fromName(std::string_view name, const std::array<std::string_view, N>& names) {
    for (std::size_t i = 0; i < N; ++i) {
        if (names[i] == name) return static_cast<Enum>(i);
    }
    return std::nullopt;
}

} // namespace platform::scene::detail::archive
