/*
 * Turns a scene material into the OpenGL raster and blend settings for one draw. rasterState()
 * works on plain values and makes no GL call; applyRasterState() later translates the enums
 * through glFactor() and glEquation() and sets them. Culling is applied apart, since a dual-layer
 * item needs a different setting for each of its two passes. Nothing here enables blending or the
 * depth test, so the caller has to do that.
 */
#include "Platform/Render/RasterState.h"

#include <epoxy/gl.h>

namespace platform::render::detail {

namespace {

GLenum glFactor(BlendFactor factor) {
    switch (factor) {
    case BlendFactor::zero:
        return GL_ZERO;
    case BlendFactor::one:
        return GL_ONE;
    case BlendFactor::oneMinusSourceColor:
        return GL_ONE_MINUS_SRC_COLOR;
    case BlendFactor::oneMinusSourceAlpha:
        return GL_ONE_MINUS_SRC_ALPHA;
    case BlendFactor::destinationColor:
        return GL_DST_COLOR;
    }
    return GL_ONE;
}

GLenum glEquation(BlendEquation equation) {
    switch (equation) {
    case BlendEquation::add:
        return GL_FUNC_ADD;
    case BlendEquation::reverseSubtract:
        return GL_FUNC_REVERSE_SUBTRACT;
    case BlendEquation::max:
        return GL_MAX;
    }
    return GL_FUNC_ADD;
}

} // namespace

RasterState rasterState(const scene::Material& material, bool transparent, bool mirrored, double opacity) {
    RasterState state;
    const int mask = material.colorBufferWriteMask();
    state.writesRed = (mask & scene::ColorMask::red) != 0;
    state.writesGreen = (mask & scene::ColorMask::green) != 0;
    state.writesBlue = (mask & scene::ColorMask::blue) != 0;
    state.writesAlpha = (mask & scene::ColorMask::alpha) != 0;
    state.writesDepth = material.writesToDepthBuffer();
    // A material that ignores depth gets a test that always passes rather than a disabled one,
    // because GL also stops writing depth when the test is off.
    state.depthTest = material.readsFromDepthBuffer() ? DepthTest::lessEqual : DepthTest::always;
    state.wireframe = material.fillMode() == scene::FillMode::lines;
    state.clockwiseFrontFaces = mirrored;

    using F = BlendFactor;
    const auto colorFactors = [&](F source, F destination) {
        state.sourceColor = source;
        state.destinationColor = destination;
    };
    switch (material.blendMode()) {
    case scene::BlendMode::alpha:
        colorFactors(F::one, F::oneMinusSourceAlpha);
        break;
    case scene::BlendMode::add:
        colorFactors(F::one, F::one);
        break;
    case scene::BlendMode::subtract:
        // Reverse subtraction takes the source from the destination: 0.75 behind and 0.25 drawn
        // give 0.5. Alpha still adds, as alphaEquation is left alone.
        state.colorEquation = BlendEquation::reverseSubtract;
        colorFactors(F::one, F::one);
        break;
    case scene::BlendMode::multiply:
        // Gives source * destination + destination * (1 - alpha). A premultiplied source of 0.25
        // at alpha 0.5 over 0.8 gives 0.2 + 0.4 = 0.6, and a fully clear source leaves the
        // destination as it was.
        colorFactors(F::destinationColor, F::oneMinusSourceAlpha);
        break;
    case scene::BlendMode::screen:
        colorFactors(F::one, F::oneMinusSourceColor);
        break;
    case scene::BlendMode::replace:
        // The colour goes out premultiplied by the node's opacity: replacing would leave that share dark.
        if (opacity < 1) break;
        colorFactors(F::one, F::zero);
        state.destinationAlpha = F::zero;
        break;
    case scene::BlendMode::max:
        state.colorEquation = BlendEquation::max;
        // GL ignores the blend factors under GL_MAX, so this pair has no effect on the colour.
        colorFactors(F::one, F::one);
        break;
    }

    if (material.transparencyMode() == scene::TransparencyMode::dualLayer && transparent) {
        // Back faces first, then front faces, so the near layer blends over the far one.
        state.firstPass = Culling::frontFaces;
        state.secondPass = Culling::backFaces;
    } else if (material.isDoubleSided()) {
        // An opaque item of a dual-layer material also reaches this test; secondPass stays empty,
        // so it is drawn once.
        state.firstPass = Culling::none;
    } else {
        state.firstPass = material.cullMode() == scene::CullMode::front ? Culling::frontFaces : Culling::backFaces;
    }
    return state;
}

void applyRasterState(const RasterState& state) {
    glColorMask(state.writesRed, state.writesGreen, state.writesBlue, state.writesAlpha);
    glDepthMask(state.writesDepth ? GL_TRUE : GL_FALSE);
    glDepthFunc(state.depthTest == DepthTest::lessEqual ? GL_LEQUAL : GL_ALWAYS);
    glPolygonMode(GL_FRONT_AND_BACK, state.wireframe ? GL_LINE : GL_FILL);
    glFrontFace(state.clockwiseFrontFaces ? GL_CW : GL_CCW);
    glBlendEquationSeparate(glEquation(state.colorEquation), glEquation(state.alphaEquation));
    glBlendFuncSeparate(glFactor(state.sourceColor), glFactor(state.destinationColor), glFactor(state.sourceAlpha),
                        glFactor(state.destinationAlpha));
}

void setCulling(Culling culling) {
    if (culling == Culling::none) {
        glDisable(GL_CULL_FACE);
        return;
    }
    glEnable(GL_CULL_FACE);
    glCullFace(culling == Culling::frontFaces ? GL_FRONT : GL_BACK);
}

} // namespace platform::render::detail
