#include "Platform/Render/OffscreenRenderer.h"

#include <epoxy/gl.h>

#include <cstring>
#include <vector>

#include "Platform/Render/OffscreenContext.h"

namespace platform::render {

std::unique_ptr<OffscreenRenderer> OffscreenRenderer::create(std::string* failureReason) {
    std::unique_ptr<OffscreenRenderer> result(new OffscreenRenderer());
    result->context_ = OffscreenContext::create(failureReason);
    if (!result->context_) return nullptr;
    result->renderer_ = Renderer::create(failureReason);
    if (!result->renderer_) return nullptr;
    // Snapshots show the scene as it is, not midway through an animation.
    RendererOptions options = result->renderer_->options();
    options.presentationValues = false;
    result->renderer_->setOptions(options);
    return result;
}

OffscreenRenderer::~OffscreenRenderer() {
    if (context_ && context_->makeCurrent()) {
        renderer_.reset();
        if (framebuffer_) glDeleteFramebuffers(1, &framebuffer_);
        if (colorBuffer_) glDeleteRenderbuffers(1, &colorBuffer_);
        context_->doneCurrent();
    }
}

bool OffscreenRenderer::makeCurrent() {
    return context_->makeCurrent();
}

void OffscreenRenderer::releaseCurrent() {
    context_->doneCurrent();
}

bool OffscreenRenderer::draw(const scene::ScenePtr& scene, const scene::NodePtr& pointOfView, int width, int height,
                             int samples) {
    if (width <= 0 || height <= 0 || !context_->makeCurrent()) return false;
    GLint maxSize = 0;
    glGetIntegerv(GL_MAX_RENDERBUFFER_SIZE, &maxSize);
    if (width > maxSize || height > maxSize) return false;
    if (width != width_ || height != height_) {
        if (framebuffer_) glDeleteFramebuffers(1, &framebuffer_);
        if (colorBuffer_) glDeleteRenderbuffers(1, &colorBuffer_);
        glGenRenderbuffers(1, &colorBuffer_);
        glBindRenderbuffer(GL_RENDERBUFFER, colorBuffer_);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, width, height);
        glGenFramebuffers(1, &framebuffer_);
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, colorBuffer_);
        width_ = width;
        height_ = height;
    }
    RendererOptions options = renderer_->options();
    options.samples = samples;
    options.premultipliedOutput = false;
    renderer_->setOptions(options);
    renderer_->setScene(scene);
    renderer_->setPointOfView(pointOfView);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
    const bool drawn = renderer_->render(width, height);
    glFinish();
    return drawn;
}

imaging::BitmapPtr OffscreenRenderer::render(const scene::ScenePtr& scene, const scene::NodePtr& pointOfView, int width,
                                             int height, int samples) {
    if (!draw(scene, pointOfView, width, height, samples)) return nullptr;
    glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer_);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    const std::size_t rowBytes = static_cast<std::size_t>(width) * 4;
    std::vector<std::uint8_t> pixels(rowBytes * static_cast<std::size_t>(height));
    glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    // GL's rows start at the bottom; bitmaps start at the top.
    std::vector<std::uint8_t> row(rowBytes);
    for (int y = 0; y < height / 2; ++y) {
        std::uint8_t* a = pixels.data() + static_cast<std::size_t>(y) * rowBytes;
        std::uint8_t* b = pixels.data() + static_cast<std::size_t>(height - 1 - y) * rowBytes;
        std::memcpy(row.data(), a, rowBytes);
        std::memcpy(a, b, rowBytes);
        std::memcpy(b, row.data(), rowBytes);
    }
    return imaging::Bitmap::make(width, height, 4, imaging::ComponentType::UInt8, imaging::ColorModel::sRGB,
                                 std::move(pixels));
}

} // namespace platform::render
