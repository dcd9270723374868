#include "SurfkitCore/PBRLibrary/ExportOptions.h"

#include <array>

#include "Platform/Foundation/NumberText.h"
#include "Platform/Foundation/UserDefaults.h"

namespace surfkit {

namespace {

struct OptionRow {
    std::string key;
    std::string fallback;
};

const std::array<OptionRow, 2>& rows() {
    static const std::array<OptionRow, 2> table{{{"ExportDelimter", "_"}, {"ExportImageSize", "0"}}};
    return table;
}

} // namespace

const std::string& rawValue(ExportOptions option) {
    return rows().at(static_cast<std::size_t>(option)).key;
}

template <> std::optional<ExportOptions> fromRawValue<ExportOptions>(std::string_view text) {
    for (std::size_t i = 0; i < rows().size(); ++i)
        if (rows()[i].key == text) return static_cast<ExportOptions>(i);
    return std::nullopt;
}

namespace exportOptions {

std::string stringValue(ExportOptions option) {
    const OptionRow& row = rows().at(static_cast<std::size_t>(option));
    return platform::foundation::UserDefaults::standard().string(row.key).value_or(row.fallback);
}

std::optional<int> intValue(ExportOptions option) {
    if (option != ExportOptions::maxImageSize) return std::nullopt;
    return platform::foundation::parseInt(stringValue(option));
}

int maxImageSize() {
    return intValue(ExportOptions::maxImageSize).value_or(0);
}

void setMaxImageSize(int size) {
    platform::foundation::UserDefaults::standard().setString(rawValue(ExportOptions::maxImageSize),
                                                             std::to_string(size));
}

} // namespace exportOptions

} // namespace surfkit
