/*
 * Turns what an export panel's fields hold into plain values, without touching a widget.
 * shownQuality and presetFileType serve a panel being set up, qualityFromText and exportOptions
 * one that was confirmed. Unreadable input ends in a default or an empty result, not in an error.
 */
#include "Lumatex/Lumatex/Export/ExportChoices.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <limits>

#include "SurfkitCore/PBRDocument/ExportSaveFormat.h"

namespace lumatex {

using surfkit::PBRDocumentFileType;

double qualityFromText(const std::string& text) {
    double value = 0;
    const char* end = text.data() + text.size();
    const auto [rest, error] = std::from_chars(text.data(), end, value);
    // from_chars also succeeds on a mere prefix and on "inf" or "nan", hence the tests for the end
    // and for a finite value: "72.5" gives 72.5, while "72%" stops at the percent sign and gives
    // 84.
    if (text.empty() || error != std::errc() || rest != end || !std::isfinite(value)) return defaultJPEGQuality;
    return value;
}

int shownQuality(std::optional<double> stored) {
    const double value = stored.value_or(0);
    // Written as a negation so that NaN fails it too; the upper bound keeps the cast to int
    // defined. 91.9 shows as 91.
    if (!(value > 0) || value >= static_cast<double>(std::numeric_limits<int>::max()))
        return static_cast<int>(defaultJPEGQuality);
    return static_cast<int>(value);
}

std::optional<PBRDocumentFileType> presetFileType(const std::string& format,
                                                  const std::optional<std::string>& destinationFileName) {
    const auto saveFormat = surfkit::fromRawValue<surfkit::ExportSaveFormat>(format);
    if (!saveFormat) return std::nullopt;
    const auto& offered = surfkit::exportSaveFormats::fileTypes(*saveFormat);
    auto isOffered = [&](PBRDocumentFileType type) {
        return std::find(offered.begin(), offered.end(), type) != offered.end();
    };
    std::optional<PBRDocumentFileType> type;
    if (!offered.empty()) type = offered.front();
    // The format's own extension is tried when no preference is stored or the stored one is not
    // offered; if that fails too, the first offered type stands.
    if (const auto stored = surfkit::exportSaveFormats::preferredExportFileType(*saveFormat);
        stored && isOffered(*stored))
        type = stored;
    else if (const auto extension = surfkit::exportSaveFormats::fileExtension(*saveFormat))
        if (const auto own = surfkit::fromRawValue<PBRDocumentFileType>(*extension); own && isOffered(*own)) type = own;
    // A stored destination of another kind (".dae" for a glTF panel) presets nothing: the popup could not show it
    // and the exporter, chosen by the name, would write another format than the one chosen.
    if (destinationFileName) {
        const auto stored = surfkit::fileTypes::fileTypeForURL(*destinationFileName);
        if (isOffered(stored)) type = stored;
    }
    return type;
}

surfkit::ExportUserInfo exportOptions(const ExportChoices& choices) {
    surfkit::ExportUserInfo options;
    // With no image type chosen the options say "png", and so carry quality 100 whatever the
    // quality text holds.
    const std::string format = choices.imageType ? surfkit::rawValue(*choices.imageType) : std::string("png");
    options["imageFormat"] = format;
    options["imageQuality"] = format == "jpg" ? qualityFromText(choices.qualityText) : 100.0;
    options["textureSize"] = choices.textureSize;
    if (choices.nodeName) options["nodeName"] = *choices.nodeName;
    if (choices.projectScenePath)
        options["projectScene"] = *choices.projectScenePath;
    else
        options["material"] = choices.material;
    return options;
}

} // namespace lumatex
