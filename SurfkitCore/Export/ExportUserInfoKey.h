// The options of an export request: a dictionary from the raw values of ExportUserInfoKey to values. The
// application's export window and the export service fill it; the exporters read it.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "Platform/Scene/Value.h"
#include "SurfkitCore/PBRConfiguration/MaterialKeys.h"

namespace surfkit {

// textureSize (integer, 0: each image's own size), nodeName (text), material (text), variant (text, set by no
// request), projectScene (text, a scene file's path), imageFormat (text, "png" or "jpg"), imageQuality (a number,
// JPEG quality in percent).
enum class ExportUserInfoKey { textureSize, nodeName, material, variant, projectScene, imageFormat, imageQuality };

// The case name as text: "textureSize", "nodeName" ...
const std::string& rawValue(ExportUserInfoKey key);
// Exact, case-sensitive match; none for any other text.
template <> std::optional<ExportUserInfoKey> fromRawValue<ExportUserInfoKey>(std::string_view text);

using ExportUserInfo = std::map<std::string, platform::scene::Value>;

} // namespace surfkit
