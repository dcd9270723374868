// Base64 text of bytes (the standard alphabet with "=" padding), as scene archives and data URIs embed binary data.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace platform::foundation {

std::string base64Encoded(std::span<const std::uint8_t> bytes);

// The bytes of a padded base64 text; none when the text holds any other character, has a length that is not a
// multiple of four, or pads anywhere but at its end. The result is never larger than three quarters of the text.
std::optional<std::vector<std::uint8_t>> base64Decoded(std::string_view text);

} // namespace platform::foundation
