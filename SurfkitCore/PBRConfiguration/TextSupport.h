// Text helpers of the configuration model: name comparison with canonical equivalence, fresh identifiers, path
// texts as stored documents spell them, and the lenient number reading of older recipes (mostly the foundation's).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace surfkit::text {

// True when both texts are equal after normalising to NFC (canonically equivalent texts are the same name).
bool sameText(std::string_view a, std::string_view b);

// A new random identifier: 36 upper-case hexadecimal characters with hyphens.
std::string newUUIDString();

// Path texts with "/" separators: the last component (a trailing "/" ignored), its extension (after the last ".",
// empty when there is none), the component without its extension.
std::string lastPathComponent(std::string_view path);
std::string pathExtension(std::string_view path);
std::string deletingPathExtension(std::string_view path);
// Appends "." and the extension; none when the path cannot take one (empty, or ending in "/").
std::optional<std::string> appendingPathExtension(std::string_view path, std::string_view extension);
// The path of a file URL made from the text: trailing slashes dropped (the root stays "/").
std::string standardizedFilePath(std::string_view path);
// "~" and "~/..." become the current user's home folder, "~user/..." that user's; other text is unchanged.
std::string expandingTilde(std::string_view path);

// A decimal number written with "." or "," as decimal separator; 0 when the text is no number.
float lenientFloatValue(std::string_view text);

bool hasPrefix(std::string_view text, std::string_view prefix);

} // namespace surfkit::text
