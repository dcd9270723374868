#include "Platform/Render/FrameTargets.h"

#include <algorithm>
#include <utility>

namespace platform::render::detail {

bool FrameTargets::ensure(int width, int height, int samples, bool floatColor) {
    if (width == width_ && height == height_ && samples == samples_ && sceneFramebuffer_) return true;
    const std::pair<GLenum, int> attempts[] = {{GL_RGBA16F, samples}, {GL_RGBA8, samples}, {GL_RGBA8, 1}};
    for (const auto& [format, count] : attempts) {
        if (format == GL_RGBA16F && !floatColor) continue;
        if (build(width, height, count, format)) {
            samples_ = samples; // what was asked, so the next frame of the same size reuses these
            isFloat_ = format == GL_RGBA16F;
            return true;
        }
    }
    release();
    return false;
}

bool FrameTargets::build(int width, int height, int samples, GLenum colorFormat) {
    release();
    width_ = width;
    height_ = height;
    builtSamples_ = std::max(samples, 1);
    glGenTextures(1, &colorTexture_);
    if (samples > 1) {
        glBindTexture(GL_TEXTURE_2D_MULTISAMPLE, colorTexture_);
        glTexImage2DMultisample(GL_TEXTURE_2D_MULTISAMPLE, samples, colorFormat, width, height, GL_TRUE);
        glBindTexture(GL_TEXTURE_2D_MULTISAMPLE, 0);
    } else {
        glBindTexture(GL_TEXTURE_2D, colorTexture_);
        glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(colorFormat), width, height, 0, GL_RGBA, GL_FLOAT, nullptr);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
        glBindTexture(GL_TEXTURE_2D, 0);
    }
    glGenRenderbuffers(1, &depthBuffer_);
    glBindRenderbuffer(GL_RENDERBUFFER, depthBuffer_);
    if (samples > 1) {
        glRenderbufferStorageMultisample(GL_RENDERBUFFER, samples, GL_DEPTH24_STENCIL8, width, height);
    } else {
        glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, width, height);
    }
    glGenFramebuffers(1, &sceneFramebuffer_);
    glBindFramebuffer(GL_FRAMEBUFFER, sceneFramebuffer_);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0,
                           samples > 1 ? GL_TEXTURE_2D_MULTISAMPLE : GL_TEXTURE_2D, colorTexture_, 0);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, depthBuffer_);
    return glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
}

void FrameTargets::release() {
    if (sceneFramebuffer_) glDeleteFramebuffers(1, &sceneFramebuffer_);
    if (colorTexture_) glDeleteTextures(1, &colorTexture_);
    if (depthBuffer_) glDeleteRenderbuffers(1, &depthBuffer_);
    sceneFramebuffer_ = colorTexture_ = depthBuffer_ = 0;
    width_ = height_ = samples_ = 0;
    builtSamples_ = 1;
}

} // namespace platform::render::detail
