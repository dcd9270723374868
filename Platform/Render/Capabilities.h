// What the current OpenGL context can do for the renderer, and the process-wide probe that answers whether the full
// renderer is available at all (callers take their "no GPU" fallback when it is not).
#pragma once

#include <string>

namespace platform::render {

struct RendererCapabilities {
    int majorVersion = 0;
    int minorVersion = 0;
    bool coreProfile = false;
    bool tessellation = false;      // tessellation control and evaluation shaders (GL 4.0)
    bool floatColorBuffers = false; // renderable RGBA16F
    // Why the context falls short of what is needed to draw at all, empty when it can draw.
    std::string reason;

    // GL 3.3 core or better: the renderer draws (without tessellation below 4.0).
    bool canRender() const { return reason.empty(); }
    // GL 4.0 core with tessellation and float colour buffers: everything, including HDR and displacement.
    bool fullRenderer() const { return canRender() && tessellation && floatColorBuffers; }
};

// The capabilities of the context current on this thread.
RendererCapabilities currentContextCapabilities();

// Whether an offscreen context can be made here and what it can do. Made once per process (the answer does not
// change while a process runs); reason tells what is missing.
const RendererCapabilities& probeRenderer();

} // namespace platform::render
