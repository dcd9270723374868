// Image files of a document: its image cache, the loader of files and byte ranges of files, and the image-provider
// answers that every component asks for the image of a stored path.
#include "SurfkitCore/PBRDocument/PBRDocument.h"

#include <algorithm>
#include <charconv>
#include <limits>

#include "Platform/Foundation/AtomicFile.h"
#include "Platform/Imaging/ImageCodec.h"
#include "SurfkitCore/PBRConfiguration/TextSupport.h"
#include "SurfkitCore/PBRFilter/FilterSet.h"

namespace surfkit {

namespace fs = std::filesystem;
using platform::foundation::FileError;
using platform::imaging::BitmapPtr;
using platform::scene::URL;

namespace {

constexpr const char* kOffsetItem = "offset";
constexpr const char* kSizeItem = "size";

// The bytes a URL's query names: "offset" and "size", each the first item of that name.
struct ByteRange {
    // False when the numbers are no usable range: negative, or too large for any file.
    bool valid = true;
    std::uint64_t offset = 0;
    std::uint64_t size = 0;
};

enum class NumberText { none, value, outOfRange };

// A base-10 integer with an optional sign and digits only, as a whole text.
NumberText readInteger(std::string_view text, std::int64_t& value) {
    std::string_view digits = text;
    if (!digits.empty() && digits.front() == '+') {
        digits.remove_prefix(1);
        if (digits.empty() || digits.front() < '0' || digits.front() > '9') return NumberText::none;
    }
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (end != digits.data() + digits.size()) return NumberText::none;
    if (error == std::errc::result_out_of_range) return NumberText::outOfRange;
    return error == std::errc() ? NumberText::value : NumberText::none;
}

// None when the URL names the whole file: no query items, an item missing, a value missing, empty or not a number.
std::optional<ByteRange> byteRange(const URL& url) {
    auto items = url.queryItems();
    auto first = [&](const char* name) -> const std::optional<std::string>* {
        for (const auto& item : items)
            if (item.name == name) return &item.value;
        return nullptr;
    };
    const auto* offsetText = first(kOffsetItem);
    const auto* sizeText = first(kSizeItem);
    if (!offsetText || !sizeText || !*offsetText || !*sizeText) return std::nullopt;
    std::int64_t offset = 0, size = 0;
    NumberText offsetKind = readInteger(**offsetText, offset);
    NumberText sizeKind = readInteger(**sizeText, size);
    if (offsetKind == NumberText::none || sizeKind == NumberText::none) return std::nullopt;
    ByteRange range;
    range.valid = offsetKind == NumberText::value && sizeKind == NumberText::value && offset >= 0 && size >= 0;
    if (range.valid) {
        range.offset = static_cast<std::uint64_t>(offset);
        range.size = static_cast<std::uint64_t>(size);
    }
    return range;
}

// The bytes of the file, or of the range of it; throws FileError when the file cannot be read, is no regular file
// (a document may name a device such as /dev/zero, which would be read until memory runs out) or the range does not
// lie inside it.
std::vector<std::uint8_t> readImageBytes(const fs::path& file, const std::optional<ByteRange>& range) {
    std::error_code ec;
    const auto status = fs::status(file, ec);
    if (fs::exists(status) && !fs::is_regular_file(status))
        throw FileError(file, "It is not a regular file.", FileError::Operation::read);
    auto bytes = platform::foundation::readFileBytes(file);
    if (!range) return bytes;
    // Compared without adding, so offset + size cannot wrap around.
    if (!range->valid || range->offset > bytes.size() || range->size > bytes.size() - range->offset)
        throw FileError(file, "The byte range lies outside the file.", FileError::Operation::read);
    auto begin = bytes.begin() + static_cast<std::ptrdiff_t>(range->offset);
    return std::vector<std::uint8_t>(begin, begin + static_cast<std::ptrdiff_t>(range->size));
}

// A ranged URL is cached under its whole text, which starts with its scheme and so never equals a plain path.
fs::path cacheKey(const URL& url) {
    return url.query() ? fs::path(url.absoluteString()) : fs::path(url.path());
}

// The name a cached file is listed by: the last component of its path, without the query of a ranged URL.
std::string listedName(const fs::path& key) {
    const std::string text = key.string();
    if (text.starts_with("file:")) return text::lastPathComponent(URL(text).path());
    return text::lastPathComponent(text);
}

} // namespace

ImageCache& PBRDocument::ensureImageCache() {
    if (!imageCache_) imageCache_ = std::make_unique<ImageCache>(identifier());
    return *imageCache_;
}

fs::path PBRDocument::resolvedImagePath(const std::string& path) const {
    std::error_code ec;
    fs::path url = imageURL(path);
    fs::path absolute = fs::absolute(url, ec);
    return ec ? url : absolute;
}

std::vector<std::shared_ptr<ImageFile>> PBRDocument::cachedImageFiles() const {
    if (!imageCache_) return {};
    auto files = imageCache_->imageFiles().value_or(std::vector<std::shared_ptr<ImageFile>>{});
    std::vector<std::pair<std::string, std::shared_ptr<ImageFile>>> named;
    named.reserve(files.size());
    for (auto& file : files)
        named.emplace_back(listedName(file->url()), std::move(file));
    std::stable_sort(named.begin(), named.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    files.clear();
    for (auto& entry : named)
        files.push_back(std::move(entry.second));
    return files;
}

std::shared_ptr<ImageFile> PBRDocument::cachedImageFileForFilePath(const std::string& path) const {
    if (!imageCache_) return nullptr;
    return imageCache_->imageFile(resolvedImagePath(path));
}

std::shared_ptr<ImageFile> PBRDocument::cachedImageFile(const BitmapPtr& image) const {
    if (!imageCache_) return nullptr;
    return imageCache_->imageFile(image);
}

std::shared_ptr<ImageFile> PBRDocument::imageFile(const URL& url) {
    ImageCache& cache = ensureImageCache();
    const fs::path key = cacheKey(url);
    if (auto file = cache.imageFile(key)) return file;
    const fs::path file = url.path();
    std::vector<std::uint8_t> bytes;
    try {
        const std::string scheme = url.scheme();
        if (!scheme.empty() && scheme != "file")
            throw FileError(file, "Only local files can be read.", FileError::Operation::read);
        bytes = readImageBytes(file, url.query() ? byteRange(url) : std::nullopt);
    } catch (const std::exception&) {
        // The address as asked: a ranged one with its query, which names what could not be read.
        addPermissionRequest(key, std::current_exception());
        return nullptr;
    }
    return cache.addImage(key, std::move(bytes));
}

std::shared_ptr<ImageFile> PBRDocument::imageFileForFilePath(const std::string& path) {
    const fs::path file = resolvedImagePath(path);
    if (file.is_relative()) {
        // Only when the current folder is gone: a relative path then names nothing that could be read.
        addPermissionRequest(
            file, std::make_exception_ptr(FileError(file, "There is no current folder.", FileError::Operation::read)));
        return nullptr;
    }
    return imageFile(URL::fileURL(file));
}

std::optional<std::vector<std::uint8_t>> PBRDocument::imageData(const std::string& forFilePath) {
    if (auto bytes = packageImageData(forFilePath)) return bytes;
    if (auto file = imageFileForFilePath(forFilePath)) return file->data();
    return std::nullopt;
}

BitmapPtr PBRDocument::imageForFilePath(const std::string& path) {
    if (imageCache_)
        if (auto file = imageCache_->imageFile(resolvedImagePath(path))) return file->cgImage();
    if (auto bytes = packageImageData(path)) {
        try {
            return platform::imaging::decodeImage(*bytes);
        } catch (const std::exception&) {
            return nullptr;
        }
    }
    if (auto file = imageFileForFilePath(path)) return file->cgImage();
    return nullptr;
}

BitmapPtr PBRDocument::imageFor(const URL& url) {
    if (url.query()) {
        auto file = imageFile(url);
        return file ? file->cgImage() : nullptr;
    }
    if (auto image = imageForFilePath(url.path())) return image;
    return placeholderImage();
}

} // namespace surfkit
