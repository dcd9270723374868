#include "Platform/Scene/Files/UniqueNames.h"

#include <utf8proc.h>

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

std::string xmlSafeText(std::string_view text) {
    std::string out;
    const auto* at = reinterpret_cast<const utf8proc_uint8_t*>(text.data());
    utf8proc_ssize_t left = static_cast<utf8proc_ssize_t>(text.size());
    while (left > 0) {
        utf8proc_int32_t code = 0;
        utf8proc_ssize_t length = utf8proc_iterate(at, left, &code);
        if (length <= 0) {
            code = 0xFFFD;
            length = 1;
        }
        const bool allowed =
            code == 0x9 || code == 0xA || code == 0xD || (code >= 0x20 && code != 0xFFFE && code != 0xFFFF);
        if (allowed) {
            utf8proc_uint8_t bytes[4];
            const auto n = utf8proc_encode_char(code, bytes);
            out.append(reinterpret_cast<const char*>(bytes), std::size_t(n));
        }
        at += length;
        left -= length;
    }
    return out;
}

} // namespace platform::scene::detail
