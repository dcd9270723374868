#include "Platform/Render/TextureCache.h"

#include <epoxy/gl.h>

#include <algorithm>

#include "Platform/Render/TextureLevels.h"

namespace platform::render {

using imaging::Bitmap;

namespace {

bool isEncoded(const Bitmap& bitmap, TextureCache::Use use) {
    // Linear grey (heights, depth) holds values, not encoded colour, even where a colour slot shows it.
    return use == TextureCache::Use::color && bitmap.colorModel() != imaging::ColorModel::linearGrey;
}

struct TexelFormat {
    GLenum internal = GL_RGBA8, format = GL_RGBA, type = GL_UNSIGNED_BYTE;
};

TexelFormat formatOf(const detail::TexelLevel& level) {
    static constexpr GLenum formats[] = {GL_RED, GL_RG, GL_RGBA, GL_RGBA};
    const GLenum format = formats[std::clamp(level.channels, 1, 4) - 1];
    switch (level.kind) {
    case detail::TexelKind::half:
        return {GL_RGBA16F, GL_RGBA, GL_HALF_FLOAT};
    case detail::TexelKind::unorm16: {
        static constexpr GLenum internals[] = {GL_R16, GL_RG16, GL_RGBA16, GL_RGBA16};
        return {internals[std::clamp(level.channels, 1, 4) - 1], format, GL_UNSIGNED_SHORT};
    }
    case detail::TexelKind::unorm8:
        break;
    }
    if (level.srgb) return {GL_SRGB8_ALPHA8, GL_RGBA, GL_UNSIGNED_BYTE};
    static constexpr GLenum internals[] = {GL_R8, GL_RG8, GL_RGBA8, GL_RGBA8};
    return {internals[std::clamp(level.channels, 1, 4) - 1], format, GL_UNSIGNED_BYTE};
}

// Whether the context makes textures of fixed size with all their levels at once.
bool hasTextureStorage() {
    return epoxy_gl_version() >= 42 || epoxy_has_gl_extension("GL_ARB_texture_storage");
}

std::size_t texelBytes(const TexelFormat& format) {
    const std::size_t channels = format.format == GL_RED ? 1 : format.format == GL_RG ? 2 : 4;
    return channels * (format.type == GL_UNSIGNED_BYTE ? 1 : 2);
}

int levelCount(int width, int height) {
    int levels = 1;
    while ((std::max(width, height) >> levels) > 0)
        ++levels;
    return levels;
}

// Gives the texture bound to GL_TEXTURE_2D its storage and every level, each made from the one above on the CPU
// (the next is made while the last goes up). Answers the format of the texels.
TexelFormat fillTexture(const Bitmap& bitmap, bool encoded) {
    detail::TexelLevel level = detail::baseTexelLevel(bitmap, encoded);
    const TexelFormat format = formatOf(level);
    const int levels = levelCount(level.width, level.height);
    const bool storage = hasTextureStorage();
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    if (storage) glTexStorage2D(GL_TEXTURE_2D, levels, format.internal, level.width, level.height);
    for (int i = 0; i < levels; ++i) {
        if (storage) {
            glTexSubImage2D(GL_TEXTURE_2D, i, 0, 0, level.width, level.height, format.format, format.type,
                            level.texels.data());
        } else {
            glTexImage2D(GL_TEXTURE_2D, i, static_cast<GLint>(format.internal), level.width, level.height, 0,
                         format.format, format.type, level.texels.data());
        }
        if (i + 1 < levels) level = detail::nextTexelLevel(level);
    }
    if (!storage) glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, levels - 1);
    return format;
}

} // namespace

unsigned detail::uploadTexture(const Bitmap& bitmap, TextureCache::Use use, std::size_t* bytes) {
    const int w = bitmap.width(), h = bitmap.height();
    if (w <= 0 || h <= 0) return 0;
    // Uploading binds the new texture to the active unit: put back what the caller had bound there.
    GLint previous = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous);
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    const TexelFormat format = fillTexture(bitmap, isEncoded(bitmap, use));
    // One or two channels are grey, and grey with alpha.
    if (format.format == GL_RED || format.format == GL_RG) {
        const GLint swizzle[4] = {GL_RED, GL_RED, GL_RED, format.format == GL_RG ? GL_GREEN : GL_ONE};
        glTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_RGBA, swizzle);
    }
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(previous));
    if (bytes) *bytes = static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * texelBytes(format);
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
