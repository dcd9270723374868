// What resolves a document's stored image paths into images: the document implements it, and the material
// bridge and the material backups call it. propertyContents turns stored contents (a path, a URL, image bytes)
// into an image on the way into a live material.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Imaging/Bitmap.h"
#include "Platform/Scene/URL.h"
#include "Platform/Scene/Value.h"
#include "SurfkitCore/PBRConfiguration/Watermark.h"

namespace platform::foundation {
class FileWrapper;
}

namespace surfkit {

class PBRImageProvider {
public:
    virtual ~PBRImageProvider() = default;

    // The document's identifier (the identifier of its configuration's header).
    virtual std::string identifier() const = 0;
    virtual std::optional<Watermark> watermark() const = 0;
    // The document's package wrapper, none for a flat document.
    virtual std::shared_ptr<platform::foundation::FileWrapper> documentWrapper() const = 0;
    virtual std::optional<std::filesystem::path> documentURL() const = 0;
    // The file a stored path denotes: inside the package, or resolved against the document's folder.
    virtual std::filesystem::path imageURL(const std::string& forFilePath) const = 0;
    // The bytes of the image file a stored path denotes; none when there is no such file. May throw.
    virtual std::optional<std::vector<std::uint8_t>> imageData(const std::string& forFilePath) = 0;
    // The decoded image a stored path denotes, or none. May throw.
    virtual platform::imaging::BitmapPtr imageForFilePath(const std::string& path) = 0;
    // The decoded image a URL denotes: by its query for images inside the package, else by its path. May throw.
    virtual platform::imaging::BitmapPtr imageFor(const platform::scene::URL& url) = 0;

    // Contents to set on a live material property for contents read from a stored or live one:
    // - a text is a stored path and becomes imageForFilePath of it (none when that gives none);
    // - a URL becomes imageFor(url) when it has a query, else imageForFilePath of its path;
    // - bytes become the image they decode to, or none when they are no image;
    // - anything else, and anything whose lookup throws, comes back unchanged.
    platform::scene::Value propertyContents(const platform::scene::Value& contents);
};

} // namespace surfkit
