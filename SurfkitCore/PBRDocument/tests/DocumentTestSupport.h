// Shared pieces of the document tests: a temporary folder per test, small image files, and package wrappers built in
// memory.
#pragma once

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Foundation/FileWrapper.h"
#include "Platform/Foundation/UUID.h"
#include "Platform/Imaging/Bitmap.h"
#include "Platform/Imaging/ImageCodec.h"

namespace surfkit::testing {

namespace fs = std::filesystem;
using platform::foundation::FileWrapper;
using platform::foundation::FileWrapperPtr;
using Bytes = std::vector<std::uint8_t>;

inline Bytes bytesOf(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

inline void writeBytes(const fs::path& path, const Bytes& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A PNG of width x 1 grey pixels.
inline Bytes pngBytes(int width) {
    auto bitmap = platform::imaging::Bitmap::allocate(width, 1, 1, platform::imaging::ComponentType::UInt8,
                                                      platform::imaging::ColorModel::grey);
    return platform::imaging::encodePNG(*bitmap);
}

// A small colour photo with a gradient, so that its encodings differ from a blank one.
inline platform::imaging::BitmapPtr photo(int width, int height) {
    auto bitmap = platform::imaging::Bitmap::allocate(width, height, 3, platform::imaging::ComponentType::UInt8,
                                                      platform::imaging::ColorModel::sRGB);
    std::uint8_t* pixels = bitmap->mutableData();
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < 3; ++c)
                pixels[(std::size_t(y) * width + x) * 3 + c] =
                    static_cast<std::uint8_t>((x * 7 + y * 3 + c * 50) % 256);
    return bitmap;
}

inline Bytes jpegBytes(int width, int height) {
    return platform::imaging::encodeJPEG(*photo(width, height), 0.9);
}

inline Bytes readBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline bool isPNG(const Bytes& bytes) {
    return bytes.size() > 8 && bytes[0] == 0x89 && bytes[1] == 'P' && bytes[2] == 'N' && bytes[3] == 'G';
}

inline bool isJPEG(const Bytes& bytes) {
    return bytes.size() > 3 && bytes[0] == 0xFF && bytes[1] == 0xD8;
}

// Everything below a folder (or the file itself): relative path to contents, "<folder>" for folders.
inline std::map<std::string, Bytes> snapshot(const fs::path& item) {
    std::map<std::string, Bytes> entries;
    if (!fs::is_directory(item)) {
        entries[""] = readBytes(item);
        return entries;
    }
    for (const auto& entry : fs::recursive_directory_iterator(item))
        entries[entry.path().lexically_relative(item).string()] =
            entry.is_directory() ? bytesOf("<folder>") : readBytes(entry.path());
    return entries;
}

// The names of a folder's entries.
inline std::vector<std::string> namesIn(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// The member a path is mapped to in the document's configuration, or none.
template <class Document> std::optional<std::string> mappedMember(const Document& document, const std::string& path) {
    auto mapping = document.configuration().fileMappingForPath(path);
    return mapping ? std::optional<std::string>(mapping->identifier) : std::nullopt;
}

// A package wrapper with the given regular-file members.
inline FileWrapperPtr package(const std::vector<std::pair<std::string, Bytes>>& members) {
    auto folder = FileWrapper::directoryWithFileWrappers();
    for (const auto& [name, contents] : members)
        folder->addRegularFile(contents, name);
    return folder;
}

class TemporaryFolderTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ = fs::temp_directory_path() / ("pbrdocument-" + platform::foundation::UUID().uuidString());
        fs::create_directories(folder_);
    }
    void TearDown() override { fs::remove_all(folder_); }

    fs::path folder_;
};

} // namespace surfkit::testing
