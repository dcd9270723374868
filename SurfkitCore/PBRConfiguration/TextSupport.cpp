/*
 * Provides small text and path helpers, several of them thin calls into the platform foundation
 * library. The path functions work on the text alone; only tilde expansion asks the system,
 * through the environment and the user database. Where a home folder cannot be found, the text
 * comes back unchanged.
 */
#include "SurfkitCore/PBRConfiguration/TextSupport.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "Platform/Foundation/Text.h"
#include "Platform/Foundation/UUID.h"

namespace surfkit::text {

namespace {

std::string homeFolderOf(const char* user) {
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (user == nullptr) {
        if (const char* home = std::getenv("HOME"); home && *home) return home;
        // An unset or empty HOME ends up here, at the user database entry of the process's real
        // user id.
        getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found);
    } else {
        getpwnam_r(user, &entry, buffer.data(), buffer.size(), &found);
    }
    // A failed lookup and an unknown user both leave the result pointer null, so the two give the
    // same empty text.
    if (found == nullptr || found->pw_dir == nullptr) return {};
    // The entry's strings live in the local buffer; returning a std::string copies the folder
    // before that buffer goes away.
    return found->pw_dir;
}

} // namespace

bool sameText(std::string_view a, std::string_view b) {
    return platform::foundation::canonicallyEqual(a, b);
}

std::string newUUIDString() {
    return platform::foundation::UUID().uuidString();
}

std::string lastPathComponent(std::string_view path) {
    return platform::foundation::lastPathComponent(path);
}

std::string pathExtension(std::string_view path) {
    return platform::foundation::pathExtension(path);
}

std::string deletingPathExtension(std::string_view path) {
    std::string last = lastPathComponent(path);
    auto dot = last.rfind('.');
    // A leading dot marks a hidden name, not an extension: ".profile" stays whole, while
    // "a/b.tar.gz" gives "b.tar".
    if (dot == std::string::npos || dot == 0) return last;
    return last.substr(0, dot);
}

std::optional<std::string> appendingPathExtension(std::string_view path, std::string_view extension) {
    if (path.empty() || path.back() == '/' || extension.empty() || extension.find('/') != std::string_view::npos)
        return std::nullopt;
    return std::string(path) + "." + std::string(extension);
}

std::string standardizedFilePath(std::string_view path) {
    while (path.size() > 1 && path.back() == '/')
        path.remove_suffix(1);
    return std::string(path);
}

std::string expandingTilde(std::string_view path) {
    if (path.empty() || path.front() != '~') return std::string(path);
    auto slash = path.find('/');
    // For "~ann/x" the slash is at 4, so three characters from position 1 give "ann"; "~" and
    // "~/x" give an empty name, meaning the current user.
    std::string_view user = path.substr(1, slash == std::string_view::npos ? std::string_view::npos : slash - 1);
    std::string home = user.empty() ? homeFolderOf(nullptr) : homeFolderOf(std::string(user).c_str());
    if (home.empty()) return std::string(path);
    std::string rest = slash == std::string_view::npos ? std::string() : std::string(path.substr(slash));
    // The rest begins with its own slash, so a home of "/home/ann/" is trimmed first to give
    // "/home/ann/x".
    while (home.size() > 1 && home.back() == '/')
        home.pop_back();
    return home + rest;
}

float lenientFloatValue(std::string_view text) {
    return platform::foundation::floatValue(text);
}

bool hasPrefix(std::string_view text, std::string_view prefix) {
    // substr stops at the end of the text, so a text shorter than the prefix compares unequal
    // instead of throwing.
    return text.substr(0, prefix.size()) == prefix;
}

} // namespace surfkit::text
