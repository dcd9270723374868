// Engine internals of the renderer (namespace detail): the 8-bit RGBA framebuffer of an offscreen context that a
// frame is drawn into and read back from, remade when the size changes. With its context current.
#pragma once

#include <epoxy/gl.h>

#include <cstdint>
#include <vector>

namespace platform::render::detail {

class ReadbackTarget {
public:
    ReadbackTarget() = default;
    ~ReadbackTarget() { release(); }
    ReadbackTarget(const ReadbackTarget&) = delete;
    ReadbackTarget& operator=(const ReadbackTarget&) = delete;

    // The framebuffer at that size.
    void ensure(int width, int height);
    GLuint framebuffer() const { return framebuffer_; }
    // What was drawn, four bytes a pixel in the order the format names (GL_RGBA, GL_BGRA), top row first (GL's
    // rows start at the bottom).
    std::vector<std::uint8_t> read(GLenum format) const;

private:
    void release();

    GLuint framebuffer_ = 0, color_ = 0;
    int width_ = 0, height_ = 0;
};

} // namespace platform::render::detail
