// Engine internals of the renderer (namespace detail): the framebuffer a frame is drawn into before it reaches the
// caller's: the scene's colour, multisampled and float where the context has them, in a texture that tone mapping
// reads as it is (the samples are averaged there, in the same pass, with no resolved copy in between).
#pragma once

#include <epoxy/gl.h>

namespace platform::render::detail {

class FrameTargets {
public:
    FrameTargets() = default;
    ~FrameTargets() { release(); } // with the context current
    FrameTargets(const FrameTargets&) = delete;
    FrameTargets& operator=(const FrameTargets&) = delete;

    // The buffers at that size: float colour where floatColor allows and it can be had, else 8-bit, else without
    // multisampling. False when no combination is complete (nothing can be drawn then).
    bool ensure(int width, int height, int samples, bool floatColor);
    void release();

    GLuint sceneFramebuffer() const { return sceneFramebuffer_; }
    // The colour texture: GL_TEXTURE_2D_MULTISAMPLE with more than one sample, else GL_TEXTURE_2D.
    GLuint sceneColor() const { return colorTexture_; }
    int colorSamples() const { return builtSamples_; }
    // Whether the colour holds floats (values above 1 survive until tone mapping).
    bool isFloat() const { return isFloat_; }

private:
    bool build(int width, int height, int samples, GLenum colorFormat);

    GLuint sceneFramebuffer_ = 0, colorTexture_ = 0, depthBuffer_ = 0;
    int width_ = 0, height_ = 0, samples_ = 0, builtSamples_ = 1;
    bool isFloat_ = false;
};

} // namespace platform::render::detail
