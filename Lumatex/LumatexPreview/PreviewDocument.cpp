/*
 * Checks the text a caller passes in, reads the document it names, and serves that document's
 * stored camera and images. A path from fileFromArgument goes to readPreviewDocument, which picks
 * the document form by the name alone. Bad arguments and an unusable camera come back as an empty
 * optional, while a failed read leaves as the reader's exception. The document is the only state
 * carried between calls, and the image resolver does not keep it alive.
 */
#include "Lumatex/LumatexPreview/PreviewDocument.h"

#include <algorithm>
#include <cctype>
#include <charconv>

#include "Platform/Foundation/MainQueue.h"
#include "Platform/Scene/URL.h"
#include "SurfkitCore/PBRDocument/ProcessWork.h"
#include "SurfkitCore/PBRFilter/ImageFilter.h"
#include "SurfkitCore/PBRFilter/ImageFilterQueue.h"

namespace lumatex {

namespace fs = std::filesystem;

namespace {

// With the dot, because path::extension() returns it too.
constexpr std::string_view kPackageExtension = ".pbrp";
constexpr std::string_view kFileScheme = "file:";
constexpr std::size_t kMatrixElementCount = 16;

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The text with every "%XY" decoded; none for a broken escape.
std::optional<std::string> percentDecoded(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        // Both digits must exist: "%4" at the end fails here (0 + 2 >= 2), while "%41" passes (2 <
        // 3).
        if (i + 2 >= text.size()) return std::nullopt;
        const int high = hexValue(text[i + 1]);
        const int low = hexValue(text[i + 2]);
        if (high < 0 || low < 0) return std::nullopt;
        out += static_cast<char>(high * 16 + low);
        // Skips the digits just used, so text is decoded once: "%2541" gives "%41", not "A".
        i += 2;
    }
    return out;
}

// Only the text is lowered, so the prefix must be given in lower case.
bool startsWithCaseless(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
    return true;
}

} // namespace

std::string previewDocumentType(const fs::path& url) {
    // A path ending in a separator has an empty filename: for "Scene.pbrp/" the parent,
    // "Scene.pbrp", carries the extension.
    const fs::path named = url.has_filename() || !url.has_parent_path() ? url : url.parent_path();
    return named.extension() == kPackageExtension ? surfkit::PBRDocument::PBRPackageDocumentType
                                                  : surfkit::PBRDocument::PBRDocumentType;
}

std::optional<fs::path> fileFromArgument(std::string_view argument) {
    if (argument.empty()) return std::nullopt;
    const std::size_t colon = argument.find(':');
    const std::size_t slash = argument.find('/');
    // A scheme is letters, digits, "+", "-" and "." before the first colon, which comes before any slash.
    const bool hasScheme =
        colon != std::string_view::npos && colon > 0 && (slash == std::string_view::npos || colon < slash);
    // A slash before the colon makes a plain path: "./a:b.pbr" is a file, but "a:b.pbr" reads as
    // scheme "a" and is refused below.
    if (!hasScheme) {
        if (argument.find('\0') != std::string_view::npos) return std::nullopt;
        return fs::path(std::string(argument));
    }
    if (!startsWithCaseless(argument, kFileScheme)) return std::nullopt;
    // Cut at "?" or "#" before decoding, so an escaped "%3F" stays part of the file name.
    std::string_view rest = argument.substr(kFileScheme.size());
    // Query and fragment are no part of the file's path.
    rest = rest.substr(0, rest.find_first_of("?#"));
    if (rest.substr(0, 2) == "//") {
        rest.remove_prefix(2);
        const std::size_t pathStart = rest.find('/');
        if (pathStart == std::string_view::npos) return std::nullopt;
        const std::string_view host = rest.substr(0, pathStart);
        if (!host.empty() && host != "localhost") return std::nullopt;
        rest.remove_prefix(pathStart);
    }
    if (rest.empty() || rest.front() != '/') return std::nullopt;
    // Decoded only after the host is split off, so an escaped slash cannot move that boundary.
    const auto decoded = percentDecoded(rest);
    if (!decoded || decoded->find('\0') != std::string::npos) return std::nullopt;
    return fs::path(*decoded);
}

std::optional<int> previewSizeArgument(std::string_view text) {
    // Four characters hold the largest size and keep the value far from overflowing int; "0512"
    // still reads as 512.
    if (text.empty() || text.size() > 4) return std::nullopt;
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars stops quietly at the first non-digit, so "12a" is caught by end falling short of
    // the text's end.
    if (error != std::errc() || end != text.data() + text.size() || text.front() == '-' || text.front() == '+')
        return std::nullopt;
    if (value < 1 || value > maximumPreviewSize) return std::nullopt;
    return value;
}

std::shared_ptr<surfkit::PBRDocument> readPreviewDocument(const fs::path& url) {
    auto document = std::make_shared<surfkit::PBRDocument>();
    document->readPBRConfiguration(url, previewDocumentType(url));
    return document;
}

std::optional<platform::scene::Transform> storedCameraTransform(const surfkit::PBRDocument& document) {
    const auto setting = document.configuration().currentSetting();
    if (!setting) return std::nullopt;
    const auto property = setting->property(surfkit::PBRConfigurationSetting::SettingKey::cameraTransform);
    if (!property) return std::nullopt;
    const std::string& text = property->stringValue;
    // The reader also takes a short five-number form; only the whole matrix stands for a camera.
    if (static_cast<std::size_t>(std::count(text.begin(), text.end(), ' ')) != kMatrixElementCount - 1)
        return std::nullopt;
    return platform::scene::transformMatrix(text);
}

platform::render::ImageResolver documentImageResolver(const std::shared_ptr<surfkit::PBRDocument>& document) {
    std::weak_ptr<surfkit::PBRDocument> weak = document;
    return [weak](const platform::scene::Value& contents) -> platform::imaging::BitmapPtr {
        // Keeps the document alive for the length of this lookup; once it is gone, images resolve
        // to null.
        const auto held = weak.lock();
        if (!held) return nullptr;
        if (const auto* path = contents.get<std::string>()) return held->imageForFilePath(*path);
        if (const auto* url = contents.get<platform::scene::URL>()) return held->imageFor(*url);
        return nullptr;
    };
}

void finishProcessWork() {
    // The qualifier matters: without it this function would call itself.
    surfkit::finishProcessWork();
}

} // namespace lumatex
