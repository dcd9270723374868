#include "Platform/Scene/Files/UniqueNames.h"

namespace platform::scene::detail {

std::string UniqueNames::unique(std::string_view wanted) {
    const std::string base = valid_(wanted);
    std::string name = base;
    for (int n = 2; taken_.count(name); ++n)
        name = base + "_" + std::to_string(n);
    taken_.insert(name);
    return name;
}

std::string identifierName(std::string_view text, std::string_view fallback) {
    std::string name;
    for (const char c : text) {
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
        const bool digit = c >= '0' && c <= '9';
        if (name.empty() && digit) name += '_';
        name += letter || digit ? c : '_';
    }
    return name.empty() ? std::string(fallback) : name;
}

} // namespace platform::scene::detail
