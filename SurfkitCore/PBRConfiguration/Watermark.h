// The watermark options kept per document: whether exported images carry a watermark, and its text.
#pragma once

#include <optional>
#include <string>

namespace surfkit {

struct Watermark {
    // The user-defaults keys the application builds a document's watermark from.
    static constexpr const char* kShowWatermarkKey = "showWatermark";
    static constexpr const char* kUseMaterialNameKey = "useMaterialNameWatermark";
    static constexpr const char* kWatermarkStringKey = "watermarkString";
    static constexpr const char* kDefaultWatermarkString = "created by Lumatex";

    bool showWatermark = false;
    bool useMaterialName = false;
    std::optional<std::string> watermarkString = std::string(kDefaultWatermarkString);

    bool operator==(const Watermark&) const = default;
};

} // namespace surfkit
