// Engine internals of the renderer (namespace detail): the program that draws meshes (one per tessellation variant
// and set of slots with maps), with every uniform location looked up once when it is made, and the three bindings a
// draw makes: the frame's view and lights, a material's slots and settings, and the item's transforms and
// tessellation.
#pragma once

#include <array>
#include <memory>
#include <string>

#include "Platform/Render/Environment.h"
#include "Platform/Render/Frame.h"
#include "Platform/Render/GLProgram.h"
#include "Platform/Render/SamplerCache.h"
#include "Platform/Render/TextureCache.h"

namespace platform::render::detail {

// The frame-wide inputs of the image-based lighting, once the environment's maps are made.
struct FrameLighting {
    const EnvironmentMaps* environment = nullptr;
    unsigned brdf = 0;
};

// The displacement map a material binding left bound, and how it is read: what a tessellated mesh depends on.
struct DisplacementBinding {
    imaging::BitmapPtr image; // null without a map
    unsigned texture = 0, sampler = 0;
    float intensity = 0;
    std::array<float, 9> uv{};
    std::array<float, 4> component{};
};

class MeshProgram {
public:
    // glslVersion: the #version line; tessellated: with the tessellation stages, spaced as the partition mode says;
    // records: those stages also give transform feedback the tessellated vertices (tessellatedMeshOutputs); maps:
    // the slots that sample a map (bit i for slot i, as mapSlots answers), the others read their colour uniform only.
    MeshProgram(const std::string& glslVersion, bool tessellated, scene::TessellationPartitionMode partition,
                bool records = false, unsigned maps = 0);

    // The slots of a material that bindMaterial binds a map to, making their textures: the maps of the program that
    // draws it.
    static unsigned mapSlots(const FrameMaterial& material, TextureCache& textures);

    void use() const { program_.use(); }

    // The view, the lights whose category mask meets the item's, and the environment maps.
    void bindFrame(const Frame& frame, const FrameLighting& lighting, const std::array<float, 16>& viewProjection,
                   int categoryMask) const;
    // Every slot's colour or map, its sampling, intensity and transform, and the material's lighting settings;
    // answers what it bound for displacement.
    DisplacementBinding bindMaterial(const FrameMaterial& material, TextureCache& textures,
                                     SamplerCache& samplers) const;
    // After bindMaterial: vertices are drawn where they are, for meshes that are displaced already.
    void drawUndisplaced() const;
    // The item's transforms and opacity; lines and points are drawn unlit.
    void bindItem(const DrawItem& item, bool unlit) const;
    // pixelScale: the pixels that a length of one at clip w = 1 covers on screen (adaptive tessellation in the
    // world splits edges no finer than a few pixels).
    void bindTessellation(const scene::GeometryTessellator& tessellator, int maxTessLevel, float pixelScale) const;

private:
    template <std::size_t N> using Locations = std::array<GLint, N>;
    template <std::size_t N> Locations<N> arrayLocations(const char* name) const;

    GLProgram program_;
    struct Slots {
        Locations<slotCount> color, intensity, uv, component;
    } slots_;
    struct Lights {
        Locations<maxLights> type, position, direction, color, params;
        GLint count, ambient;
    } lights_;
    struct Uniforms {
        GLint viewProjection, eye, model, normalMatrix, opacity;
        GLint hasNormalMap, hasCoatNormalMap, reflectiveImage;
        GLint displace, displacementScale, displacementUV, displacementComponent;
        GLint lightingModel, transparencyMode, transparency, shininess, fresnelExponent, locksAmbient;
        GLint hasEnvironment, environmentIntensity, prefilterLevels;
        GLint tessMode, edgeFactor, insideFactor, maxEdgeLength, maxTessLevel, pow2, pixelScale, minSegmentPixels;
    } u_;
};

} // namespace platform::render::detail
