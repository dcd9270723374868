// What the export panels compute from the user's choices: the quality read from its field, the quality a stored
// default shows, the name field's extension for a chosen type, the file type a panel presets, and the options an
// export carries.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "SurfkitCore/Export/ExportUserInfoKey.h"
#include "SurfkitCore/PBRConfiguration/PBRDocumentFileType.h"

namespace lumatex {

// The quality shown and used when nothing readable is given.
inline constexpr double defaultJPEGQuality = 84;

// The whole text as a decimal number (a leading or trailing blank makes it unreadable); 84 when it is not one.
double qualityFromText(const std::string& text);
// What a stored "JPGQuality" shows: its integer part, or 84 when it is absent, not above 0, or too large.
int shownQuality(std::optional<double> stored);

// The file type a panel of the format presets: the stored preference, else the format's own extension's type, then
// the type of a stored destination's extension, each only when the format offers it.
std::optional<surfkit::PBRDocumentFileType> presetFileType(const std::string& format,
                                                           const std::optional<std::string>& destinationFileName);

// The choices a confirmed export panel hands on.
struct ExportChoices {
    std::optional<surfkit::PBRDocumentFileType> imageType;
    std::string qualityText;
    int textureSize = 0;
    std::optional<std::string> nodeName;
    // A user scene's file, else the material (the current variant, or the built-in scene's label).
    std::optional<std::string> projectScenePath;
    std::string material;
};

// "imageFormat", "imageQuality" (the field's number for "jpg", else 100), "textureSize", "nodeName" when known,
// and exactly one of "projectScene" and "material".
surfkit::ExportUserInfo exportOptions(const ExportChoices& choices);

} // namespace lumatex
