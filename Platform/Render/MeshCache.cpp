/*
 * Turns scene geometry into GL vertex and index buffers on first request and hands out the stored
 * result afterwards. A miss runs through extraction, optional subdivision, displacement welding
 * and upload, in that order, and the result is filed under the geometry's address and the form
 * wanted. The longest edge and triangle count recorded at upload are what subdivisionLevels works
 * from when it picks a level to request. Uploading and destroying a mesh both call GL, so the
 * context must be current for either.
 */
#include "Platform/Render/MeshCache.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "Platform/Render/ShaderConstants.h"
#include "Platform/Render/ShaderSources.h"

namespace platform::render::detail {

namespace {

constexpr int kMaxSubdivisionLevels = 5;
constexpr std::size_t kMaxSubdividedTriangles = 2'000'000;

// Lies below every subdivision level, since mesh() raises negative levels to 0, so patches and
// subdivided meshes cannot share a key.
constexpr int kPatches = -1;

// Uploads the mesh; with patches, the triangle elements' indices as patchIndices gives them.
std::unique_ptr<GpuMesh> uploadMesh(const MeshData& mesh, bool patches) {
    auto gpu = std::make_unique<GpuMesh>();
    const std::vector<std::vector<std::uint32_t>> patchLists = patches ? patchIndices(mesh) : decltype(patchLists){};
    std::vector<std::uint32_t> indices;
    for (std::size_t e = 0; e < mesh.elements.size(); ++e) {
        const MeshElement& element = mesh.elements[e];
        const bool triangles = element.primitive == MeshPrimitive::triangles;
        const std::vector<std::uint32_t>& drawn = patches && triangles ? patchLists[e] : element.indices;
        // The offset is taken before this element's indices are appended, so it is the sum of the
        // earlier counts. An element without indices still gets a range, with count 0.
        gpu->ranges.push_back({element.primitive, static_cast<GLsizei>(indices.size()),
                               static_cast<GLsizei>(drawn.size()), element.elementIndex});
        indices.insert(indices.end(), drawn.begin(), drawn.end());
        if (triangles) gpu->triangleCount += element.indices.size() / 3;
        if (patches && triangles) {
            const auto stride = static_cast<std::size_t>(patchVertices);
            for (std::size_t i = 0; i + stride <= drawn.size(); i += stride) {
                // A patch begins with its triangle's three corners; the entries after them
                // describe edges and are left out here.
                for (std::size_t corner = 0; corner < 3; ++corner) {
                    const float* position = mesh.vertices[drawn[i + corner]].position;
                    gpu->patchCorners.insert(gpu->patchCorners.end(), position, position + 3);
                }
            }
        }
    }
    gpu->longestEdge = mesh.longestEdge();
    glGenVertexArrays(1, &gpu->vertexArray);
    glBindVertexArray(gpu->vertexArray);
    glGenBuffers(1, &gpu->vertexBuffer);
    glBindBuffer(GL_ARRAY_BUFFER, gpu->vertexBuffer);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(mesh.vertices.size() * sizeof(MeshVertex)),
                 mesh.vertices.data(), GL_STATIC_DRAW);
    glGenBuffers(1, &gpu->indexBuffer);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, gpu->indexBuffer);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(indices.size() * sizeof(std::uint32_t)),
                 indices.data(), GL_STATIC_DRAW);
    for (std::size_t i = 0; i < shaders::vertexAttributes.size(); ++i) {
        const auto& attribute = shaders::vertexAttributes[i];
        const auto location = static_cast<GLuint>(i);
        glEnableVertexAttribArray(location);
        glVertexAttribPointer(location, attribute.components, GL_FLOAT, GL_FALSE, sizeof(MeshVertex),
                              reinterpret_cast<const void*>(attribute.offset));
    }
    // The index buffer binding belongs to the vertex array's state, so unbinding the array keeps
    // later index buffer bindings from altering this mesh.
    glBindVertexArray(0);
    return gpu;
}

} // namespace

GpuMesh::~GpuMesh() {
    if (vertexArray) glDeleteVertexArrays(1, &vertexArray);
    if (vertexBuffer) glDeleteBuffers(1, &vertexBuffer);
    if (indexBuffer) glDeleteBuffers(1, &indexBuffer);
}

const GpuMesh::Range* GpuMesh::range(int elementIndex) const {
    const auto found =
        std::find_if(ranges.begin(), ranges.end(), [&](const Range& r) { return r.elementIndex == elementIndex; });
    return found == ranges.end() ? nullptr : &*found;
}

GpuMesh* MeshCache::mesh(const scene::GeometryPtr& geometry, int subdivisionLevels) {
    return find(geometry, std::max(subdivisionLevels, 0));
}

GpuMesh* MeshCache::patches(const scene::GeometryPtr& geometry) {
    return find(geometry, kPatches);
}

GpuMesh* MeshCache::find(const scene::GeometryPtr& geometry, int form) {
    const auto key = std::make_pair(geometry.get(), form);
    auto found = meshes_.find(key);
    if (found != meshes_.end()) {
        // An address can be used again once its geometry is gone. The weak pointer tells the old
        // owner from the new one, and a stale entry is dropped and rebuilt.
        if (found->second->geometry.lock() == geometry) return found->second.get();
        meshes_.erase(found);
    }
    MeshData data = extractMesh(*geometry);
    // Nothing is stored for a geometry without vertices, so the next call extracts it again.
    if (data.vertices.empty()) return nullptr;
    if (form > 0) data = subdivide(data, form);
    // Welding has to follow subdivision, because subdivide does not set the displacement fields of
    // the midpoints it adds.
    weldDisplacement(data);
    auto gpu = uploadMesh(data, form == kPatches);
    gpu->geometry = geometry;
    return meshes_.emplace(key, std::move(gpu)).first->second.get();
}

void MeshCache::purge() {
    for (auto it = meshes_.begin(); it != meshes_.end();) {
        it = it->second->geometry.expired() ? meshes_.erase(it) : std::next(it);
    }
}

int subdivisionLevels(const scene::GeometryTessellator& tessellator, const GpuMesh& base,
                      std::size_t maximumTriangles) {
    const std::size_t bound = maximumTriangles > 0 ? maximumTriangles : kMaxSubdividedTriangles;
    // Split every triangle until edges reach the target length (or the fixed factor).
    const double scale = std::max(tessellator.tessellationFactorScale, 1e-6);
    // With a longest edge of 10 and a target of 1, wanted is 10 and gives four levels, as 2^3 = 8
    // falls short and 2^4 = 16 does not. The floor on the length avoids a division by zero.
    const double wanted =
        tessellator.isAdaptive
            ? base.longestEdge / std::max(tessellator.maximumEdgeLength, 1e-9)
            : std::max(tessellator.edgeTessellationFactor, tessellator.insideTessellationFactor) * scale;
    int levels = 0;
    // Each level halves the edges and quadruples the triangles, so the bound is tested one level
    // ahead: 10,000 base triangles stop at level 3 with 640,000, since level 4 would make
    // 2,560,000, above the default bound.
    while (levels < kMaxSubdivisionLevels && std::exp2(levels) < wanted &&
           base.triangleCount * static_cast<std::size_t>(std::exp2(2 * (levels + 1))) <= bound) {
        ++levels;
    }
    return levels;
}

} // namespace platform::render::detail
