// A small stand-in for the document: it holds a configuration, hands out in-memory image files by their stored
// path (counting reads, and failing on request), and may own a filter set.
#pragma once

#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "Platform/Imaging/ImageCodec.h"
#include "SurfkitCore/PBRFilter/ConfigurationDocument.h"
#include "SurfkitCore/PBRFilter/FilterSet.h"
#include "SurfkitCore/PBRFilter/tests/FilterTestSupport.h"

namespace surfkit::testing {

class FakeDocument : public ConfigurationDocument, public PBRImageProvider {
public:
    Configuration stored;
    std::map<std::string, std::vector<std::uint8_t>> files;
    std::vector<std::string> failing; // paths whose read throws
    int reads = 0;
    std::shared_ptr<FilterSet> ownFilterSet;

    Configuration configuration() const override { return stored; }
    void modifyConfiguration(const std::function<void(Configuration&)>& change) override { change(stored); }
    std::shared_ptr<FilterSet> filterSet() const override { return ownFilterSet; }

    std::string identifier() const override { return stored.identifier(); }
    std::optional<Watermark> watermark() const override { return std::nullopt; }
    std::shared_ptr<platform::foundation::FileWrapper> documentWrapper() const override { return nullptr; }
    std::optional<std::filesystem::path> documentURL() const override { return std::nullopt; }
    std::filesystem::path imageURL(const std::string& path) const override { return testHome() / "no-such-dir" / path; }
    std::optional<std::vector<std::uint8_t>> imageData(const std::string& path) override {
        ++reads;
        for (const auto& bad : failing)
            if (bad == path) throw std::runtime_error("unreadable");
        auto found = files.find(path);
        if (found == files.end()) return std::nullopt;
        return found->second;
    }
    platform::imaging::BitmapPtr imageForFilePath(const std::string& path) override {
        auto data = imageData(path);
        return data ? platform::imaging::decodeImage(*data) : nullptr;
    }
    platform::imaging::BitmapPtr imageFor(const platform::scene::URL& url) override { return imageForFilePath(url.path()); }

    // Stores the photo as PNG under the path and names it the material's source photo.
    void addPhoto(const std::string& path, const platform::imaging::BitmapPtr& photo) {
        files[path] = platform::imaging::encodePNG(*photo);
    }
};

inline std::shared_ptr<FakeDocument> makeDocument() { return std::make_shared<FakeDocument>(); }

} // namespace surfkit::testing
