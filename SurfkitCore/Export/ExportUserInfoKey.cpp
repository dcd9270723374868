#include "SurfkitCore/Export/ExportUserInfoKey.h"

#include <array>

namespace surfkit {

namespace {
const std::array<std::string, 7>& rawValues() {
    static const std::array<std::string, 7> texts{"textureSize",  "nodeName",    "material",    "variant",
                                                  "projectScene", "imageFormat", "imageQuality"};
    return texts;
}
} // namespace

const std::string& rawValue(ExportUserInfoKey key) {
    return rawValues().at(static_cast<std::size_t>(key));
}

template <> std::optional<ExportUserInfoKey> fromRawValue<ExportUserInfoKey>(std::string_view text) {
    for (std::size_t i = 0; i < rawValues().size(); ++i)
        if (rawValues()[i] == text) return static_cast<ExportUserInfoKey>(i);
    return std::nullopt;
}

} // namespace surfkit
