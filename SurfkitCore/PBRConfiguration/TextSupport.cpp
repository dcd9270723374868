#include "SurfkitCore/PBRConfiguration/TextSupport.h"

#include <pwd.h>
#include <unistd.h>
#include <utf8proc.h>

#include <cstdlib>
#include <memory>
#include <random>
#include <vector>

#include "Platform/Foundation/NumberText.h"

namespace surfkit::text {

namespace {

std::optional<std::string> nfc(std::string_view value) {
    utf8proc_uint8_t* result = nullptr;
    auto length = utf8proc_map(reinterpret_cast<const utf8proc_uint8_t*>(value.data()),
                               static_cast<utf8proc_ssize_t>(value.size()), &result,
                               static_cast<utf8proc_option_t>(UTF8PROC_STABLE | UTF8PROC_COMPOSE));
    if (length < 0) return std::nullopt;
    std::unique_ptr<utf8proc_uint8_t, decltype(&std::free)> owner(result, &std::free);
    return std::string(reinterpret_cast<const char*>(result), static_cast<size_t>(length));
}

bool isAscii(std::string_view value) {
    for (unsigned char c : value)
        if (c >= 0x80) return false;
    return true;
}

std::string homeFolderOf(const char* user) {
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (user == nullptr) {
        if (const char* home = std::getenv("HOME"); home && *home) return home;
        getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found);
    } else {
        getpwnam_r(user, &entry, buffer.data(), buffer.size(), &found);
    }
    if (found == nullptr || found->pw_dir == nullptr) return {};
    return found->pw_dir;
}

} // namespace

bool sameText(std::string_view a, std::string_view b) {
    if (a == b) return true;
    if (isAscii(a) && isAscii(b)) return false;
    auto left = nfc(a);
    auto right = nfc(b);
    // Invalid UTF-8 cannot be normalised: such texts are equal only byte for byte.
    return left && right && *left == *right;
}

std::string newUUIDString() {
    thread_local std::mt19937_64 generator{std::random_device{}()};
    std::uint64_t high = generator();
    std::uint64_t low = generator();
    high = (high & 0xFFFFFFFFFFFF0FFFULL) | 0x0000000000004000ULL; // version 4
    low = (low & 0x3FFFFFFFFFFFFFFFULL) | 0x8000000000000000ULL;   // variant 1
    static const char* digits = "0123456789ABCDEF";
    std::string text;
    text.reserve(36);
    for (int i = 0; i < 32; ++i) {
        std::uint64_t word = i < 16 ? high : low;
        int shift = 60 - 4 * (i % 16);
        text += digits[(word >> shift) & 0xF];
        if (i == 7 || i == 11 || i == 15 || i == 19) text += '-';
    }
    return text;
}

std::string lastPathComponent(std::string_view path) {
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    if (path == "/") return "/";
    auto slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string pathExtension(std::string_view path) {
    std::string last = lastPathComponent(path);
    auto dot = last.rfind('.');
    if (dot == std::string::npos || dot == 0) return {};
    return last.substr(dot + 1);
}

std::string deletingPathExtension(std::string_view path) {
    std::string last = lastPathComponent(path);
    auto dot = last.rfind('.');
    if (dot == std::string::npos || dot == 0) return last;
    return last.substr(0, dot);
}

std::optional<std::string> appendingPathExtension(std::string_view path, std::string_view extension) {
    if (path.empty() || path.back() == '/' || extension.empty() || extension.find('/') != std::string_view::npos)
        return std::nullopt;
    return std::string(path) + "." + std::string(extension);
}

std::string standardizedFilePath(std::string_view path) {
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    return std::string(path);
}

std::string expandingTilde(std::string_view path) {
    if (path.empty() || path.front() != '~') return std::string(path);
    auto slash = path.find('/');
    std::string_view user = path.substr(1, slash == std::string_view::npos ? std::string_view::npos : slash - 1);
    std::string home = user.empty() ? homeFolderOf(nullptr) : homeFolderOf(std::string(user).c_str());
    if (home.empty()) return std::string(path);
    std::string rest = slash == std::string_view::npos ? std::string() : std::string(path.substr(slash));
    while (home.size() > 1 && home.back() == '/') home.pop_back();
    return home + rest;
}

float lenientFloatValue(std::string_view text) {
    if (auto value = platform::foundation::parseFloat(text)) return *value;
    auto comma = text.find(',');
    if (comma != std::string_view::npos && text.find('.') == std::string_view::npos &&
        text.find(',', comma + 1) == std::string_view::npos) {
        std::string dotted(text);
        dotted[comma] = '.';
        if (auto value = platform::foundation::parseFloat(dotted)) return *value;
    }
    return 0.0f;
}

bool hasPrefix(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

} // namespace surfkit::text
