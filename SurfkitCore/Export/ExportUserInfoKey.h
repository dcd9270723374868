// The options of an export request: a dictionary from the raw values of ExportUserInfoKey to values. The
// application's export window and the export service fill it; the exporters read it.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "Platform/Scene/Scene.h"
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

// The option's value; none when absent.
const platform::scene::Value* option(const std::optional<ExportUserInfo>& userInfo, ExportUserInfoKey key);
// The option's text; none when absent or of another kind.
const std::string* textOption(const std::optional<ExportUserInfo>& userInfo, ExportUserInfoKey key);

// The node an export of the scene writes: its root node, or the root's descendant that "nodeName" names when there
// is one (a name that is found nowhere exports the whole root). The export service and the glTF exporter both
// choose by this.
platform::scene::NodePtr chosenExportNode(const platform::scene::Scene& scene,
                                          const std::optional<ExportUserInfo>& userInfo);

} // namespace surfkit
