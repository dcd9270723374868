#include "Platform/Render/OffscreenRenderer.h"

#include <epoxy/gl.h>

#include "Platform/Render/OffscreenContext.h"
#include "Platform/Render/ReadbackTarget.h"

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
        target_.reset();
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
    if (!target_) target_ = std::make_unique<detail::ReadbackTarget>();
    target_->ensure(width, height);
    RendererOptions options = renderer_->options();
    options.samples = samples;
    options.premultipliedOutput = false;
    renderer_->setOptions(options);
    renderer_->setScene(scene);
    renderer_->setPointOfView(pointOfView);
    glBindFramebuffer(GL_FRAMEBUFFER, target_->framebuffer());
    const bool drawn = renderer_->render(width, height);
    glFinish();
    return drawn;
}

imaging::BitmapPtr OffscreenRenderer::render(const scene::ScenePtr& scene, const scene::NodePtr& pointOfView, int width,
                                             int height, int samples) {
    if (!draw(scene, pointOfView, width, height, samples)) return nullptr;
    std::vector<std::uint8_t> pixels = target_->read(GL_RGBA);
    return imaging::Bitmap::make(width, height, 4, imaging::ComponentType::UInt8, imaging::ColorModel::sRGB,
                                 std::move(pixels));
}

} // namespace platform::render
