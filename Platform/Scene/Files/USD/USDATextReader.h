// Internal to the USD scene readers (namespace detail::usd): parses ".usda" text ("#usda 1.0") into a ReadLayer:
// layer and prim metadata, def/over/class prims, attributes with their values, connections and time samples,
// relationships, variant sets. Whatever the grammar allows but a scene does not need (documentation, custom data,
// layer offsets) is parsed and dropped. Malformed text, and nesting deeper than kMaximumLayerDepth, is a
// SceneFileError naming the line.
#pragma once

#include <filesystem>
#include <string_view>

#include "Platform/Scene/Files/USD/USDReadLayer.h"

namespace platform::scene::detail::usd {

// file names the text in errors (may be empty).
ReadLayer parseUsdaText(std::string_view text, const std::filesystem::path& file);

} // namespace platform::scene::detail::usd
