// Internal to the USD scene readers (namespace detail::usd): composes a root layer with the layers it references
// into one prim tree, the way a scene reads it: variants at their authored selection, references and payloads
// (to prims of the same layer, or of layers inside the same ".usdz" package or the root file's folder, never
// outside it) folded under the local opinions, with the paths they bring along moved to where they land. Asset
// paths are resolved against the layer that wrote them, to "file:<absolute path>" or "zip:<member name>" keys
// (an empty text for an asset that cannot be reached). What a scene does not need (sublayers, inherits,
// specializes, arcs that leave the package or folder) is read past and logged. A cycle of references, references
// nested too deeply or composing to too many prims, and damaged layers are SceneFileErrors.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "Platform/Scene/Files/USD/USDReadLayer.h"
#include "Platform/Scene/Files/ZipReader.h"

namespace platform::scene::detail::usd {

// Where the root layer came from: a loose file (its folder bounds what it may reference) or a package.
struct LayerSource {
    std::filesystem::path file;          // the file read (names the scene in errors; may be empty for bytes)
    std::span<const std::uint8_t> bytes; // the whole file
    bool isPackage = false;              // a ".usdz": the first member is the root layer
    std::vector<ZipMember> members;      // a package's members
};

struct ComposedStage {
    std::map<std::string, LayerValue> metadata; // the root layer's
    std::vector<LayerPrim> prims;               // composed; specifiers merged (def wins over over)
};

// The parsed layer of bytes: crate or text, by their first bytes.
ReadLayer parseLayer(std::span<const std::uint8_t> bytes, const std::filesystem::path& file);

ComposedStage composeStage(const LayerSource& source);

} // namespace platform::scene::detail::usd
