#include "Platform/Scene/Files/FileReferences.h"

#include <string>

namespace platform::scene::detail {

std::optional<std::filesystem::path> referenceInsideFolder(const std::filesystem::path& folder,
                                                           std::string_view reference) {
    const URL parsed{std::string(reference)};
    if (!parsed.scheme().empty()) return std::nullopt;
    std::string decoded = parsed.path();
    for (char& c : decoded) {
        if (c == '\\') c = '/';
    }
    if (decoded.empty() || decoded.front() == '/' || decoded.find('\0') != std::string::npos) return std::nullopt;
    const std::filesystem::path relative(decoded);
    std::filesystem::path clean;
    for (const auto& component : relative) {
        if (component == "..") return std::nullopt;
        if (component.empty() || component == ".") continue;
        clean /= component;
    }
    if (clean.empty() || !clean.has_filename()) return std::nullopt;
    return folder / clean;
}

URL rangedFileURL(const std::filesystem::path& file, std::uint64_t offset, std::uint64_t size) {
    return URL(URL::fileURL(file).absoluteString() + "?offset=" + std::to_string(offset) +
               "&size=" + std::to_string(size));
}

} // namespace platform::scene::detail
