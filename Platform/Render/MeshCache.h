// Engine internals of the renderer (namespace detail): the GL buffers of the meshes drawn, one per geometry and
// form (subdivision level, or tessellation patches), kept while the geometry lives, and the subdivision that stands
// in for GPU tessellation. Every form carries the displacement fields of weldDisplacement.
#pragma once

#include <epoxy/gl.h>

#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "Platform/Render/MeshData.h"
#include "Platform/Scene/Geometry.h"

namespace platform::render::detail {

struct GpuMesh {
    struct Range {
        MeshPrimitive primitive;
        GLsizei offset; // in indices
        GLsizei count;
        int elementIndex;
    };
    std::weak_ptr<scene::Geometry> geometry;
    GLuint vertexArray = 0, vertexBuffer = 0, indexBuffer = 0;
    std::vector<Range> ranges;
    double longestEdge = 0;
    std::size_t triangleCount = 0;
    // The patches form only: the three corner positions of each patch, in the order the patches are drawn (nine
    // floats a patch), which the tessellation's levels are measured between.
    std::vector<float> patchCorners;

    GpuMesh() = default;
    GpuMesh(const GpuMesh&) = delete;
    GpuMesh& operator=(const GpuMesh&) = delete;
    ~GpuMesh();

    // The range of one element of the geometry, or null.
    const Range* range(int elementIndex) const;
};

class MeshCache {
public:
    // The mesh of a geometry split levels times, uploaded on first use; null for a geometry without positions.
    GpuMesh* mesh(const scene::GeometryPtr& geometry, int subdivisionLevels);
    // The geometry's mesh with its triangle ranges as tessellation patches (patchIndices), uploaded on first use;
    // null as above.
    GpuMesh* patches(const scene::GeometryPtr& geometry);
    // Deletes the meshes of geometries that no longer exist.
    void purge();
    void clear() { meshes_.clear(); }

private:
    // Subdivision levels, or -1 for the patches.
    GpuMesh* find(const scene::GeometryPtr& geometry, int form);

    std::map<std::pair<const scene::Geometry*, int>, std::unique_ptr<GpuMesh>> meshes_;
};

// How often to split the triangles of a mesh so that its edges reach what the tessellator asks (its target edge
// length, or its fixed factor), within a bound on levels and on triangles (maximumTriangles, or 0 for the
// renderer's own bound): the CPU's stand-in for GPU tessellation.
int subdivisionLevels(const scene::GeometryTessellator& tessellator, const GpuMesh& base,
                      std::size_t maximumTriangles = 0);

} // namespace platform::render::detail
