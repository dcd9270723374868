/*
 * Keeps an RGBA8 renderbuffer behind a framebuffer for drawing and copies its pixels back to
 * memory; ensure() has to run before read(), which takes its size and framebuffer from it.
 */
#include "Platform/Render/ReadbackTarget.h"

#include <cstring>

namespace platform::render::detail {

void ReadbackTarget::ensure(int width, int height) {
    // Returns without binding anything, while the path below leaves the new framebuffer bound, so
    // a caller cannot count on the binding.
    if (width == width_ && height == height_ && framebuffer_) return;
    release();
    glGenRenderbuffers(1, &color_);
    glBindRenderbuffer(GL_RENDERBUFFER, color_);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, width, height);
    glGenFramebuffers(1, &framebuffer_);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, color_);
    width_ = width;
    height_ = height;
}

std::vector<std::uint8_t> ReadbackTarget::read(GLenum format) const {
    const std::size_t rowBytes = static_cast<std::size_t>(width_) * 4;
    std::vector<std::uint8_t> pixels(rowBytes * static_cast<std::size_t>(height_));
    glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer_);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glReadPixels(0, 0, width_, height_, format, GL_UNSIGNED_BYTE, pixels.data());
    std::vector<std::uint8_t> row(rowBytes);
    // Swaps rows from the outside in: with a height of 5, rows 0 and 4 and rows 1 and 3 trade
    // places and row 2 stays.
    for (int y = 0; y < height_ / 2; ++y) {
        std::uint8_t* a = pixels.data() + static_cast<std::size_t>(y) * rowBytes;
        std::uint8_t* b = pixels.data() + static_cast<std::size_t>(height_ - 1 - y) * rowBytes;
        std::memcpy(row.data(), a, rowBytes);
        std::memcpy(a, b, rowBytes);
        std::memcpy(b, row.data(), rowBytes);
    }
    return pixels;
}

void ReadbackTarget::release() {
    if (framebuffer_) glDeleteFramebuffers(1, &framebuffer_);
    if (color_) glDeleteRenderbuffers(1, &color_);
    framebuffer_ = color_ = 0;
    width_ = height_ = 0;
}

} // namespace platform::render::detail
