// Engine internals of the renderer (namespace detail): the numbers the renderer and its shaders share. Each is a C++
// constant here and reaches GLSL as a #define of the prelude every shader starts with, so neither side writes down
// the other's numbers.
#pragma once

#include <string>

#include "Platform/Scene/Geometry.h"
#include "Platform/Scene/Material.h"

namespace platform::render::detail {

// uLightType: how a light reaches a fragment (LIGHT_OMNI, LIGHT_DIRECTIONAL, LIGHT_SPOT).
enum class ShaderLightType { omni = 1, directional = 2, spot = 3 };

// uLightingModel (MODEL_CONSTANT ... MODEL_PHYSICALLY_BASED); lines and points are drawn unlit, as constant.
enum class ShaderLightingModel { constant = 0, lambert = 1, blinn = 2, phong = 3, physicallyBased = 4 };
ShaderLightingModel shaderLightingModel(scene::LightingModel model);

// uTransparencyMode takes the numbers of scene::TransparencyMode (TRANSPARENCY_A_ONE ... TRANSPARENCY_DUAL_LAYER).

// uTessMode: how the tessellation control stage picks its factors (TESS_FIXED_FACTORS, TESS_WORLD_EDGE_LENGTH,
// TESS_SCREEN_EDGE_LENGTH).
enum class ShaderTessellationMode { fixedFactors = 0, worldEdgeLength = 1, screenEdgeLength = 2 };
ShaderTessellationMode shaderTessellationMode(const scene::GeometryTessellator& tessellator);

// The lights one draw sees (MAX_LIGHTS), and the slot maps (SLOT_COUNT, SLOT_DIFFUSE ... SLOT_CLEAR_COAT_ROUGHNESS
// from the material slot table): slot i's map is on texture unit i, and the image-based lighting maps follow.
inline constexpr int maxLights = 8;
inline constexpr int slotCount = static_cast<int>(scene::Material::slotCount);
inline constexpr int irradianceUnit = slotCount;
inline constexpr int prefilteredUnit = slotCount + 1;
inline constexpr int brdfUnit = slotCount + 2;

// Adaptive tessellation in the world splits edges into pieces no shorter than this many pixels on screen
// (uMinSegmentPixels): finer pieces show no more of the displacement (a pixel is sampled four times), yet cost a
// software rasterizer several times as much shading as pixels they cover.
inline constexpr float tessellationMinSegmentPixels = 4;

// The vertices of a tessellation patch: a triangle's three corners, then for each of its edges the two vertices at
// the edge's ends of the triangle across it (the tessellation control stage reads them in that order).
inline constexpr int patchVertices = 9;

// The #define lines of all of the above.
std::string shaderPrelude();

} // namespace platform::render::detail
