// Internal to the USD scene readers (namespace detail::usd): reads a ".usdc" binary crate of versions 0.4.0 to
// 0.10.0 into a ReadLayer: the LZ4-compressed structural sections with the crate's integer coding, inlined and
// stored values, compressed integer and floating-point arrays, list operations, references, payloads, dictionaries
// and variant sets. Every count, offset and size is checked against the bytes before it is used, claimed
// decompressed sizes against what LZ4 can give, and all decoding together against a budget tied to the file's
// size, so a damaged crate fails with a SceneFileError (malformed or unsupportedVersion) instead of reading past its
// end or allocating without bound.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>

#include "Platform/Scene/Files/USD/USDReadLayer.h"

namespace platform::scene::detail::usd {

// Whether the bytes start as a crate ("PXR-USDC").
bool isCrate(std::span<const std::uint8_t> bytes);

// file names the bytes in errors (may be empty).
ReadLayer readCrate(std::span<const std::uint8_t> bytes, const std::filesystem::path& file);

} // namespace platform::scene::detail::usd
