// An image file a map filter uses (a mask or a source image), named within the document that holds it.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "SurfkitCore/PBRConfiguration/JsonCoding.h"

namespace surfkit {

struct FilterImageFile {
    std::string filename;
    bool use = false;
    std::optional<std::string> mode;

    // Without a file name a fresh "<UUID>.png" is made.
    FilterImageFile(std::optional<std::string> filename, bool use, std::optional<std::string> mode = std::nullopt);

    const std::string& id() const { return filename; }
    bool operator==(const FilterImageFile&) const = default;

    static FilterImageFile fromJson(const Json& json, const std::string& path);
    OrderedJson toJson() const;
};

struct FilterImageFileHash {
    std::size_t operator()(const FilterImageFile& file) const { return std::hash<std::string>{}(file.filename); }
};

} // namespace surfkit
