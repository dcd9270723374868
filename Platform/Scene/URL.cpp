#include "Platform/Scene/URL.h"

#include <cctype>

namespace platform::scene {

namespace {

// Length of the scheme including its ":", or 0 when the text starts with none.
std::size_t schemeLength(const std::string& text) {
    if (text.empty() || !std::isalpha(static_cast<unsigned char>(text[0]))) return 0;
    for (std::size_t i = 1; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == ':') return i + 1;
        if (!std::isalnum(c) && c != '+' && c != '-' && c != '.') return 0;
    }
    return 0;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string percentDecoded(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            const int hi = hexValue(text[i + 1]), lo = hexValue(text[i + 2]);
            if (hi >= 0 && lo >= 0) {
                out += static_cast<char>(hi * 16 + lo);
                i += 2;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

} // namespace

URL URL::fileURL(const std::filesystem::path& path) {
    static const char* const digits = "0123456789ABCDEF";
    std::string text = "file://";
    for (const char c : path.string()) {
        if (c == '%' || c == '?' || c == '#' || c == ' ') {
            const unsigned char u = static_cast<unsigned char>(c);
            text += '%';
            text += digits[u >> 4];
            text += digits[u & 15];
        } else {
            text += c;
        }
    }
    return URL(std::move(text));
}

std::string URL::scheme() const {
    const std::size_t length = schemeLength(text_);
    std::string scheme = text_.substr(0, length == 0 ? 0 : length - 1);
    for (char& c : scheme)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return scheme;
}

std::string URL::path() const {
    std::string_view rest(text_);
    rest.remove_prefix(schemeLength(text_));
    if (rest.substr(0, 2) == "//") {
        rest.remove_prefix(2);
        const std::size_t end = rest.find_first_of("/?#");
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end);
    }
    return percentDecoded(rest.substr(0, rest.find_first_of("?#")));
}

std::optional<std::string> URL::query() const {
    const std::size_t fragment = text_.find('#');
    const std::size_t mark = text_.find('?');
    if (mark == std::string::npos || (fragment != std::string::npos && mark > fragment)) return std::nullopt;
    const std::size_t end = fragment == std::string::npos ? text_.size() : fragment;
    return text_.substr(mark + 1, end - mark - 1);
}

std::vector<URL::QueryItem> URL::queryItems() const {
    std::vector<QueryItem> items;
    auto text = query();
    if (!text || text->empty()) return items;
    std::string_view rest(*text);
    for (;;) {
        const std::size_t end = rest.find('&');
        std::string_view part = rest.substr(0, end);
        const std::size_t equals = part.find('=');
        QueryItem item{percentDecoded(part.substr(0, equals)), std::nullopt};
        if (equals != std::string_view::npos) item.value = percentDecoded(part.substr(equals + 1));
        items.push_back(std::move(item));
        if (end == std::string_view::npos) break;
        rest.remove_prefix(end + 1);
    }
    return items;
}

} // namespace platform::scene
