// A small image provider for tests: paths map to bitmaps, one path fails with an error, and URLs with a query
// are answered by the query.
#pragma once

#include <map>
#include <stdexcept>
#include <string>

#include "Platform/Imaging/Bitmap.h"
#include "SurfkitCore/PBRConfiguration/PBRImageProvider.h"

namespace surfkit::testing {

inline platform::imaging::BitmapPtr onePixel(std::uint8_t grey) {
    return platform::imaging::Bitmap::make(1, 1, 1, platform::imaging::ComponentType::UInt8,
                                           platform::imaging::ColorModel::grey, {grey});
}

class FakeImageProvider : public PBRImageProvider {
public:
    std::map<std::string, platform::imaging::BitmapPtr> images;
    std::string failingPath = "broken.png";
    int lookups = 0;

    std::string identifier() const override { return "DOC"; }
    std::optional<Watermark> watermark() const override { return std::nullopt; }
    std::shared_ptr<platform::foundation::FileWrapper> documentWrapper() const override { return nullptr; }
    std::optional<std::filesystem::path> documentURL() const override { return std::nullopt; }
    std::filesystem::path imageURL(const std::string& path) const override { return "/docs/" + path; }
    std::optional<std::vector<std::uint8_t>> imageData(const std::string&) override { return std::nullopt; }
    platform::imaging::BitmapPtr imageForFilePath(const std::string& path) override {
        ++lookups;
        if (path == failingPath) throw std::runtime_error("unreadable");
        const auto it = images.find(path);
        return it == images.end() ? nullptr : it->second;
    }
    platform::imaging::BitmapPtr imageFor(const platform::scene::URL& url) override {
        ++lookups;
        return imageForFilePath("query:" + url.query().value_or(""));
    }
};

} // namespace surfkit::testing
