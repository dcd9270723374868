// Internal to the scene file writers (namespace detail::usd): a USD layer as a ".usdc" binary crate of version
// 0.8.0. The structural sections (tokens, fields, field sets, paths, records) are LZ4-compressed, their index lists
// with the crate's integer coding first; values are written once each, uncompressed, between the header and the
// sections, and small ones (tokens, strings, numbers, enumerations) inline in their field.
#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

#include "Platform/Scene/Files/USD/USDCrateFormat.h"
#include "Platform/Scene/Files/USD/USDLayer.h"

namespace platform::scene::detail::usd {

// The crate of the layer, written in the order the reader takes it (USDCrateReader.cpp). Throws SceneFileError
// (unwritable, naming file, which may be empty) for a layer it cannot write: a connection to a path the layer does
// not hold, an attribute without a value, a section too large to compress.
std::vector<std::uint8_t> crateBytes(const Layer& layer, const std::filesystem::path& file = {});

} // namespace platform::scene::detail::usd
