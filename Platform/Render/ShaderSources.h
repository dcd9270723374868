// The GLSL sources of the renderer's programs. Each is a body without a #version line: the program cache prefixes
// the version (and variant defines) the context needs, so the same text serves GL 3.3 and 4.x contexts.
#pragma once

namespace platform::render::shaders {

// Meshes. Slots are numbered as Material::Slot; units 0...15 hold the slot maps, 16 the irradiance cube, 17 the
// prefiltered specular cube and 18 the BRDF table.
extern const char* const meshVertex;
extern const char* const meshTessVertex;
extern const char* const meshTessControl;
extern const char* const meshTessEvaluation;
extern const char* const meshFragment;

// A triangle covering the viewport, with vUV 0...1 and vNDC -1...1.
extern const char* const fullscreenVertex;
extern const char* const skyFragment;
extern const char* const toneMapFragment;

// Image-based lighting precomputation, drawn one cube face at a time (uFace 0...5 in GL face order).
extern const char* const equirectToCubeFragment;
extern const char* const irradianceFragment;
extern const char* const prefilterFragment;
extern const char* const brdfFragment;

} // namespace platform::render::shaders
