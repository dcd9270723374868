#include "Platform/Render/Capabilities.h"

#include <epoxy/gl.h>

#include <mutex>

#include "Platform/Render/OffscreenContext.h"

namespace platform::render {

RendererCapabilities currentContextCapabilities() {
    RendererCapabilities result;
    const int version = epoxy_gl_version();
    result.majorVersion = version / 10;
    result.minorVersion = version % 10;
    if (version < 33) {
        result.reason = "OpenGL 3.3 core is needed, the context has " + std::to_string(result.majorVersion) + "." +
                        std::to_string(result.minorVersion);
        return result;
    }
    GLint mask = 0;
    glGetIntegerv(GL_CONTEXT_PROFILE_MASK, &mask);
    result.coreProfile = (mask & GL_CONTEXT_CORE_PROFILE_BIT) != 0;
    // Our tessellation stages are GLSL 4.00; a 3.x context with the extension would need another dialect.
    result.tessellation = version >= 40;
    // RGBA16F colour attachments are core since 3.0; ask the driver whether it actually renders to them.
    GLint supported = GL_FALSE;
    if (version >= 43) {
        glGetInternalformativ(GL_RENDERBUFFER, GL_RGBA16F, GL_INTERNALFORMAT_SUPPORTED, 1, &supported);
    } else {
        supported = GL_TRUE;
    }
    result.floatColorBuffers = supported == GL_TRUE;
    return result;
}

const RendererCapabilities& probeRenderer() {
    static RendererCapabilities result;
    static std::once_flag once;
    std::call_once(once, [] {
        std::string reason;
        auto context = OffscreenContext::create(&reason);
        if (!context) {
            result.reason = reason;
            return;
        }
        result = currentContextCapabilities();
        context->doneCurrent();
    });
    return result;
}

} // namespace platform::render
