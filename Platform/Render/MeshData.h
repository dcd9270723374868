// Engine internals of the renderer (namespace detail): a geometry's vertices and index lists as the renderer and
// the hit test read them: every source widened to floats, strips and polygons turned into triangles, normals and
// tangents made where the geometry has none.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "Platform/Scene/Geometry.h"

namespace platform::render::detail {

struct MeshVertex {
    float position[3] = {0, 0, 0};
    float normal[3] = {0, 0, 1};
    float texcoord[2] = {0, 0};
    // Tangent along increasing u, w is the sign that gives the bitangent along increasing v: cross(n, t) * w.
    float tangent[4] = {1, 0, 0, 1};
    float color[4] = {1, 1, 1, 1};
    // What displacement moves the vertex by, the same for every vertex at its position (weldDisplacement): the
    // direction and scale of the move, and two texture points (xy, zw) whose mean height is how far.
    float displacementNormal[3] = {0, 0, 1};
    float heightUV[4] = {0, 0, 0, 0};
};

enum class MeshPrimitive { triangles, lines, points };

struct MeshElement {
    MeshPrimitive primitive = MeshPrimitive::triangles;
    std::vector<std::uint32_t> indices; // three per triangle, two per line, one per point
    int elementIndex = 0;               // which element of the geometry (picks the material)
};

struct MeshData {
    std::vector<MeshVertex> vertices;
    std::vector<MeshElement> elements;
    bool hasTexcoords = false;

    // The longest triangle edge, in the geometry's units.
    double longestEdge() const;
};

// Reads the geometry. Indices outside the vertex range drop their primitive; a geometry without readable
// positions gives no vertices.
MeshData extractMesh(const scene::Geometry& geometry);

// Each triangle split into four, levels times (lines and points unchanged); the new vertices interpolate every
// attribute, so displacement applied afterwards sees a finer grid.
MeshData subdivide(const MeshData& mesh, int levels);

// Fills every vertex's displacement fields so that a displaced closed mesh stays closed where its faces, normals or
// uvs are split (a box's edges, a texture seam). The vertices at one position (equal coordinates) share both:
// - the displacement normal: the mean direction of their distinct normals, lengthened so that each face meeting
//   there moves out by the full height (a box's corner moves along (1, 1, 1)); a vertex alone at its position keeps
//   its normal;
// - the height points: the vertex's own uv where the position has one, else two of the position's uvs, the same two
//   for every vertex there, so that all read the same height.
void weldDisplacement(MeshData& mesh);

// The tessellation patches of each triangle element (empty lists for the others), patchVertices indices a triangle:
// its corners a, b, c, then for each edge in the order bc, ca, ab (the edge opposite each corner) the vertices at
// the edge's two ends of the one triangle that runs along it the other way, in any triangle element of the mesh;
// the edge's own ends where there is no single such triangle. Along an edge the tessellator takes the mean height
// of both sides, so that they stay joined.
std::vector<std::vector<std::uint32_t>> patchIndices(const MeshData& mesh);

} // namespace platform::render::detail
