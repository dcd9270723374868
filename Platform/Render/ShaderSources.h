// Engine internals of the renderer (namespace detail): the GLSL of the renderer's programs. The bodies carry no
// #version line: stage() puts the version the context needs, the prelude of shared constants (ShaderConstants.h)
// and any variant defines in front, so the same text serves GL 3.3 and 4.x contexts.
#pragma once

#include <array>
#include <cstddef>
#include <string>

namespace platform::render::detail::shaders {

// The per-vertex attributes of a mesh, in the order of their GL locations (0, 1, ...): the vertex layout the mesh
// upload sets and the attribute declarations of every mesh stage both come from this list.
struct VertexAttribute {
    const char* type;   // the GLSL type
    const char* name;   // each stage prefixes it: aPosition, cPosition, tPosition, vPosition
    int components;     // floats
    std::size_t offset; // in MeshVertex
    bool shaded;        // reaches the fragment stage (what only displacement reads stops before)
};
extern const std::array<VertexAttribute, 7> vertexAttributes;

// A stage's whole source: the version line, the shared constants, the defines, then the body.
std::string stage(const std::string& version, const std::string& body, const std::string& defines = {});

// Meshes. Slot maps are on the texture units of their slot numbers (SLOT_...); the image-based lighting maps follow
// (irradianceUnit, prefilteredUnit, brdfUnit of ShaderConstants.h).
std::string meshVertex();
std::string meshTessVertex();
std::string meshTessControl(); // patches of patchVertices vertices (MeshData's patchIndices)
// Needs SPACING defined as the partition's spacing; with RECORD defined, it also gives tessellatedMeshOutputs.
std::string meshTessEvaluation();
// What the tessellation evaluation stage gives transform feedback, per vertex and interleaved in this order: the
// displaced position, the normal, the uv, the tangent (w its sign) and the colour, in the mesh's own space: the
// attributes 0 to 4 of vertexAttributes, which the mesh vertex stage draws again without displacing.
extern const std::array<const char*, 5> tessellatedMeshOutputs;
std::string meshFragment();

// A triangle covering the viewport, with vUV 0...1 and vNDC -1...1.
extern const char* const fullscreenVertex;
extern const char* const skyFragment;
// The scene's colour (uColor) tone mapped into the caller's framebuffer, pixel for pixel; with MULTISAMPLE defined
// it reads a multisampled texture and takes the mean of its uSamples samples first.
extern const char* const toneMapFragment;

// Image-based lighting precomputation, drawn one cube face at a time (uFace 0...5 in GL face order).
extern const char* const equirectToCubeFragment;
extern const char* const irradianceFragment;
extern const char* const prefilterFragment;
extern const char* const brdfFragment;

} // namespace platform::render::detail::shaders
