#include "Platform/Render/TextureCache.h"

#include <epoxy/gl.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "Platform/Foundation/WorkerPool.h"

namespace platform::render {

using imaging::Bitmap;
using imaging::ComponentType;

namespace {

float srgbToLinear(float c) {
    return c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f);
}

bool isEncoded(const Bitmap& bitmap, TextureCache::Use use) {
    // Linear grey (heights, depth) holds values, not encoded colour, even where a colour slot shows it.
    return use == TextureCache::Use::color && bitmap.colorModel() != imaging::ColorModel::linearGrey;
}

// How a bitmap goes up: 8-bit grey maps in their own channels, read back as RGBA through the texture's swizzle
// (grey replicated, alpha 1 when absent), so that nothing is expanded on the CPU; the rest expanded to RGBA first
// (a driver's own conversion of RGB can be far slower than our parallel rows).
struct Layout {
    GLenum internal = GL_RGBA8, format = GL_RGBA, type = GL_UNSIGNED_BYTE;
    bool grey = false;          // red read as grey, the second channel (if any) as alpha
    bool expanded = false;      // converted to RGBA on the CPU
    std::size_t texelBytes = 4; // in the texture
};

Layout layoutOf(const Bitmap& bitmap, TextureCache::Use use) {
    const int channels = bitmap.channels();
    const bool encoded = isEncoded(bitmap, use);
    Layout layout;
    if (bitmap.componentType() != ComponentType::UInt8) {
        // 16-bit and float maps go up as half floats; 16-bit colour is linearised on the way, as GL has no 16-bit
        // sRGB.
        layout.internal = GL_RGBA16F;
        layout.type = GL_FLOAT;
        layout.expanded = true;
        layout.texelBytes = 8;
        return layout;
    }
    if (channels <= 2 && encoded) {
        // GL has no encoded grey: these are expanded to encoded RGBA.
        layout.internal = GL_SRGB8_ALPHA8;
        layout.expanded = true;
        return layout;
    }
    switch (channels) {
    case 1:
        layout = {GL_R8, GL_RED, GL_UNSIGNED_BYTE, true, false, 1};
        break;
    case 2:
        layout = {GL_RG8, GL_RG, GL_UNSIGNED_BYTE, true, false, 2};
        break;
    case 3:
        layout = {GLenum(encoded ? GL_SRGB8_ALPHA8 : GL_RGBA8), GL_RGBA, GL_UNSIGNED_BYTE, false, true, 4};
        break;
    default:
        layout = {GLenum(encoded ? GL_SRGB8_ALPHA8 : GL_RGBA8), GL_RGBA, GL_UNSIGNED_BYTE, false, false, 4};
        break;
    }
    return layout;
}

// The bitmap as RGBA texels of the layout's type (bytes or floats), rows in parallel.
std::vector<std::uint8_t> expandedTexels(const Bitmap& bitmap, const Layout& layout, bool encoded) {
    const int w = bitmap.width(), h = bitmap.height(), channels = bitmap.channels();
    const bool grey = channels <= 2, alpha = bitmap.hasAlpha();
    const auto rowTexels = static_cast<std::size_t>(w);
    const std::size_t cpuTexelBytes = layout.type == GL_UNSIGNED_BYTE ? 4 : 4 * sizeof(float);
    std::vector<std::uint8_t> texels(rowTexels * static_cast<std::size_t>(h) * cpuTexelBytes);
    const auto ch = static_cast<std::size_t>(channels);
    if (layout.type == GL_UNSIGNED_BYTE) {
        foundation::parallelFor(static_cast<std::size_t>(h), 64, [&](std::size_t begin, std::size_t end) {
            for (std::size_t y = begin; y < end; ++y) {
                const std::uint8_t* p = bitmap.row(static_cast<int>(y));
                std::uint8_t* q = texels.data() + y * rowTexels * 4;
                for (std::size_t x = 0; x < rowTexels; ++x, p += ch, q += 4) {
                    q[0] = p[0];
                    q[1] = grey ? p[0] : p[1];
                    q[2] = grey ? p[0] : p[2];
                    q[3] = alpha ? p[ch - 1] : 255;
                }
            }
        });
        return texels;
    }
    const bool linearise = encoded && bitmap.componentType() == ComponentType::UInt16;
    const bool isFloat = bitmap.componentType() == ComponentType::Float32;
    foundation::parallelFor(static_cast<std::size_t>(h), 16, [&](std::size_t begin, std::size_t end) {
        for (std::size_t y = begin; y < end; ++y) {
            const std::uint8_t* row = bitmap.row(static_cast<int>(y));
            auto* out = reinterpret_cast<float*>(texels.data()) + y * rowTexels * 4;
            for (std::size_t x = 0; x < rowTexels; ++x) {
                float* q = out + x * 4;
                float v[4] = {0, 0, 0, 1};
                for (std::size_t c = 0; c < ch; ++c) {
                    if (isFloat) {
                        std::memcpy(&v[c], row + (x * ch + c) * 4, 4);
                    } else {
                        std::uint16_t u;
                        std::memcpy(&u, row + (x * ch + c) * 2, 2);
                        v[c] = u / 65535.0f;
                    }
                }
                q[0] = v[0];
                q[1] = grey ? v[0] : v[1];
                q[2] = grey ? v[0] : v[2];
                q[3] = alpha ? v[ch - 1] : 1.0f;
                if (linearise) {
                    for (int c = 0; c < 3; ++c)
                        q[c] = srgbToLinear(q[c]);
                }
            }
        }
    });
    return texels;
}

// Whether the context makes textures of fixed size with all their levels at once.
bool hasTextureStorage() {
    return epoxy_gl_version() >= 42 || epoxy_has_gl_extension("GL_ARB_texture_storage");
}

// Gives the texture bound to GL_TEXTURE_2D its storage and level 0, and makes its mipmaps.
void fillTexture(const Bitmap& bitmap, const Layout& layout, bool encoded) {
    const int w = bitmap.width(), h = bitmap.height();
    std::vector<std::uint8_t> texels;
    if (layout.expanded) texels = expandedTexels(bitmap, layout, encoded);
    const void* pixels = layout.expanded ? static_cast<const void*>(texels.data()) : bitmap.data();
    const GLenum format = layout.expanded ? GL_RGBA : layout.format;
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    if (hasTextureStorage()) {
        // Every level allocated up front: making the mipmaps then fills them in place, where a texture of one level
        // is first copied into a new one that has room for them.
        int levels = 1;
        while ((std::max(w, h) >> levels) > 0)
            ++levels;
        glTexStorage2D(GL_TEXTURE_2D, levels, layout.internal, w, h);
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, w, h, format, layout.type, pixels);
    } else {
        glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(layout.internal), w, h, 0, format, layout.type, pixels);
    }
    glGenerateMipmap(GL_TEXTURE_2D);
}

} // namespace

unsigned detail::uploadTexture(const Bitmap& bitmap, TextureCache::Use use, std::size_t* bytes) {
    const int w = bitmap.width(), h = bitmap.height();
    if (w <= 0 || h <= 0) return 0;
    const Layout layout = layoutOf(bitmap, use);
    // Uploading binds the new texture to the active unit: put back what the caller had bound there.
    GLint previous = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous);
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    fillTexture(bitmap, layout, isEncoded(bitmap, use));
    if (layout.grey) {
        const GLint swizzle[4] = {GL_RED, GL_RED, GL_RED, layout.format == GL_RG ? GL_GREEN : GL_ONE};
        glTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_RGBA, swizzle);
    }
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(previous));
    if (bytes) *bytes = static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * layout.texelBytes;
    return texture;
}

TextureCache::~TextureCache() {
    clear();
}

unsigned TextureCache::texture(const imaging::BitmapPtr& bitmap, Use use) {
    if (!bitmap) return 0;
    const auto key = std::make_pair(bitmap.get(), use);
    auto found = entries_.find(key);
    if (found != entries_.end()) {
        // The address may belong to a new bitmap once the old one is gone: only a live, identical owner counts.
        if (found->second.bitmap.lock() == bitmap) return found->second.texture;
        glDeleteTextures(1, &found->second.texture);
        entries_.erase(found);
    }
    Entry entry;
    entry.bitmap = bitmap;
    entry.texture = detail::uploadTexture(*bitmap, use, &entry.bytes);
    if (!entry.texture) return 0;
    return entries_.emplace(key, entry).first->second.texture;
}

void TextureCache::purge() {
    for (auto it = entries_.begin(); it != entries_.end();) {
        if (it->second.bitmap.expired()) {
            glDeleteTextures(1, &it->second.texture);
            it = entries_.erase(it);
        } else {
            ++it;
        }
    }
}

void TextureCache::clear() {
    for (auto& [key, entry] : entries_)
        glDeleteTextures(1, &entry.texture);
    entries_.clear();
}

bool TextureCache::contains(const imaging::Bitmap* bitmap) const {
    for (const auto& [key, entry] : entries_) {
        if (key.first == bitmap && !entry.bitmap.expired()) return true;
    }
    return false;
}

std::size_t TextureCache::uploadedBytes() const {
    std::size_t total = 0;
    for (const auto& [key, entry] : entries_)
        total += entry.bytes;
    return total;
}

} // namespace platform::render
