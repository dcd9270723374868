// GL textures made from bitmaps, one per image identity (and colour use), kept only while the bitmap lives: an
// entry whose bitmap is gone is deleted at the next purge, so dropping an image frees its texture.
#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <utility>

#include "Platform/Imaging/Bitmap.h"

namespace platform::render {

class TextureCache {
public:
    // How the texels are read: colour slots decode sRGB to linear, data slots (roughness, normals, heights) take
    // the stored values as they are. Float and linear grey bitmaps are linear either way.
    enum class Use { color, data };

    TextureCache() = default;
    ~TextureCache(); // with the context current
    TextureCache(const TextureCache&) = delete;
    TextureCache& operator=(const TextureCache&) = delete;

    // The texture of a bitmap (read as RGBA, with mipmaps), uploaded on first use; 0 for an empty bitmap.
    unsigned texture(const imaging::BitmapPtr& bitmap, Use use);
    // Deletes the textures whose bitmaps no longer exist.
    void purge();
    // Deletes every texture.
    void clear();

    std::size_t size() const { return entries_.size(); }
    bool contains(const imaging::Bitmap* bitmap) const;
    // Bytes the textures held now take (base levels only).
    std::size_t uploadedBytes() const;

private:
    struct Entry {
        std::weak_ptr<const imaging::Bitmap> bitmap;
        unsigned texture = 0;
        std::size_t bytes = 0;
    };
    std::map<std::pair<const imaging::Bitmap*, Use>, Entry> entries_;
};

namespace detail {
// Makes a texture from a bitmap now (read as RGBA, with every mipmap level made on the CPU); the caller owns it.
unsigned uploadTexture(const imaging::Bitmap& bitmap, TextureCache::Use use, std::size_t* bytes = nullptr);
} // namespace detail

} // namespace platform::render
