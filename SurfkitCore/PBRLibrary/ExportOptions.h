// The two export settings of a process, kept in its user defaults: the delimiter joined into exported file names and
// the largest side of exported images. Every read goes to the defaults afresh, so a change applies to the next name
// or image made. Thread-safe through the user defaults.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "SurfkitCore/PBRConfiguration/MaterialKeys.h"

namespace surfkit {

enum class ExportOptions { delimiter, maxImageSize };

// The user-default keys: "ExportDelimter", "ExportImageSize".
const std::string& rawValue(ExportOptions option);
template <> std::optional<ExportOptions> fromRawValue<ExportOptions>(std::string_view text);

namespace exportOptions {

// The stored text (a stored number as its decimal text), else the default: "_" for the delimiter, "0" for the size.
std::string stringValue(ExportOptions option);
// The size's text read as a whole decimal integer, none when it is not one; always none for the delimiter.
std::optional<int> intValue(ExportOptions option);
// The size's intValue, 0 when it is no number: what exporters and the filter set render at (0: no limit).
int maxImageSize();
// Stores the size's decimal text.
void setMaxImageSize(int size);

} // namespace exportOptions

} // namespace surfkit
