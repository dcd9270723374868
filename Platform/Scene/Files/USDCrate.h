// Internal to the scene file writers (namespace detail::usd): a USD layer as a ".usdc" binary crate of version
// 0.8.0. The structural sections (tokens, fields, field sets, paths, records) are LZ4-compressed, their index lists
// with the crate's integer coding first; values are written once each, uncompressed, between the header and the
// sections, and small ones (tokens, strings, numbers, enumerations) inline in their field.
#pragma once

#include <cstdint>
#include <vector>

#include "Platform/Scene/Files/USDLayer.h"

namespace platform::scene::detail::usd {

std::vector<std::uint8_t> crateBytes(const Layer& layer);

// The crate's integer coding of a list of 32-bit integers, before LZ4: the most common difference between
// neighbours, two bits per integer (0: that common difference, 1, 2, 3: a difference of 8, 16 or 32 bits follows),
// then the differences that are not the common one.
std::vector<std::uint8_t> encodeIntegers(const std::vector<std::int32_t>& values);

} // namespace platform::scene::detail::usd
