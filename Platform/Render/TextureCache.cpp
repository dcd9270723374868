#include "Platform/Render/TextureCache.h"

#include <epoxy/gl.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace platform::render {

using imaging::Bitmap;
using imaging::ComponentType;

namespace {

float srgbToLinear(float c) {
    return c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f);
}

} // namespace

unsigned detail::uploadTexture(const Bitmap& bitmap, TextureCache::Use use, std::size_t* bytes) {
    const int w = bitmap.width(), h = bitmap.height(), channels = bitmap.channels();
    if (w <= 0 || h <= 0) return 0;
    const std::size_t count = static_cast<std::size_t>(w) * static_cast<std::size_t>(h);
    // Uploading binds the new texture to the active unit: put back what the caller had bound there.
    GLint previous = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous);
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    const bool grey = channels <= 2;
    const bool alpha = bitmap.hasAlpha();
    // Linear grey (heights, depth) holds values, not encoded colour, even where a colour slot shows it.
    const bool encoded = use == TextureCache::Use::color && bitmap.colorModel() != imaging::ColorModel::linearGrey;
    if (bitmap.componentType() == ComponentType::UInt8) {
        // Expanding to RGBA here keeps every map the same to the shader (grey replicated, alpha 1 when absent).
        std::vector<std::uint8_t> rgba(count * 4);
        const std::uint8_t* src = bitmap.data();
        for (std::size_t i = 0; i < count; ++i) {
            const std::uint8_t* p = src + i * static_cast<std::size_t>(channels);
            std::uint8_t* q = rgba.data() + i * 4;
            q[0] = p[0];
            q[1] = grey ? p[0] : p[1];
            q[2] = grey ? p[0] : p[2];
            q[3] = alpha ? p[channels - 1] : 255;
        }
        const GLenum internal = encoded ? GL_SRGB8_ALPHA8 : GL_RGBA8;
        glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(internal), w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
        if (bytes) *bytes = rgba.size();
    } else {
        // 16-bit and float maps go up as half floats; 16-bit colour is linearised here, as GL has no 16-bit sRGB.
        std::vector<float> rgba(count * 4);
        const bool linearise = encoded && bitmap.componentType() == ComponentType::UInt16;
        const bool isFloat = bitmap.componentType() == ComponentType::Float32;
        for (int y = 0; y < h; ++y) {
            const std::uint8_t* row = bitmap.row(y);
            for (int x = 0; x < w; ++x) {
                float* q =
                    rgba.data() +
                    (static_cast<std::size_t>(y) * static_cast<std::size_t>(w) + static_cast<std::size_t>(x)) * 4;
                float v[4] = {0, 0, 0, 1};
                for (int c = 0; c < channels; ++c) {
                    if (isFloat) {
                        std::memcpy(&v[c], row + (static_cast<std::size_t>(x * channels + c)) * 4, 4);
                    } else {
                        std::uint16_t u;
                        std::memcpy(&u, row + (static_cast<std::size_t>(x * channels + c)) * 2, 2);
                        v[c] = u / 65535.0f;
                    }
                }
                q[0] = v[0];
                q[1] = grey ? v[0] : v[1];
                q[2] = grey ? v[0] : v[2];
                q[3] = alpha ? v[channels - 1] : 1.0f;
                if (linearise) {
                    for (int c = 0; c < 3; ++c)
                        q[c] = srgbToLinear(q[c]);
                }
            }
        }
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA16F, w, h, 0, GL_RGBA, GL_FLOAT, rgba.data());
        if (bytes) *bytes = count * 8;
    }
    glGenerateMipmap(GL_TEXTURE_2D);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(previous));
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
