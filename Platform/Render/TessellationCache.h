// Engine internals of the renderer (namespace detail): the triangles GPU tessellation made of a displaced mesh,
// recorded by transform feedback while the mesh is drawn and drawn again from that record while nothing they depend
// on changes: the geometry, the element, the tessellator, the displacement map with its sampling and settings, and
// the levels each patch is tessellated at. The record holds the mesh's own coordinates, so a node that turns or a
// camera that moves keeps it as long as the levels stand (adaptive tessellation measures its edges in the world and
// on screen, so their levels are worked out for every frame, as the tessellation control stage does). A frame that
// redraws it runs no tessellation and no displacement lookups, which on a software GL is most of its cost.
#pragma once

#include <epoxy/gl.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <tuple>
#include <vector>

#include "Platform/Imaging/Bitmap.h"
#include "Platform/Render/MeshCache.h"
#include "Platform/Render/MeshProgram.h"
#include "Platform/Scene/Geometry.h"

namespace platform::render::detail {

// Everything the tessellated triangles of one draw depend on, compared whole.
struct TessellationInputs {
    const GpuMesh* patches = nullptr;
    GLuint patchBuffer = 0;
    int element = 0;
    scene::GeometryTessellator tessellator;
    // Adaptive modes: the outer levels of every patch (three a patch) as the tessellator takes them; empty with
    // fixed factors, which depend on nothing else.
    std::vector<float> levels;
    const imaging::Bitmap* displacement = nullptr;
    GLuint texture = 0, sampler = 0;
    float intensity = 0;
    std::array<float, 9> uv{};
    std::array<float, 4> component{};

    friend bool operator==(const TessellationInputs&, const TessellationInputs&) = default;
};

// The inputs of an item drawn as patches with that tessellator and displacement binding, seen through that model
// and view-projection matrix (GL's column-major form) with pixelScale pixels a unit at clip w = 1, tessellating at
// most maxTessLevel.
TessellationInputs tessellationInputs(const GpuMesh& patches, int element,
                                      const scene::GeometryTessellator& tessellator, const std::array<float, 16>& model,
                                      const std::array<float, 16>& viewProjection, float pixelScale, int maxTessLevel,
                                      const DisplacementBinding& displacement);

// The outer tessellation levels of each patch of the range (edges bc, ca, ab of each), worked out as the tessellation
// control stage does and then rounded as the tessellator takes them (up to a whole number for the equal spacings);
// empty with fixed factors.
std::vector<float> patchLevels(const GpuMesh& patches, const GpuMesh::Range& range,
                               const scene::GeometryTessellator& tessellator, const std::array<float, 16>& model,
                               const std::array<float, 16>& viewProjection, float pixelScale, int maxTessLevel);

// One vertex as the tessellation records it: position, normal, uv, tangent and colour (tessellatedMeshOutputs), the
// floats' bits.
using RecordedVertex = std::array<std::uint32_t, 16>;

// The triangles' vertices (three a triangle) as distinct vertices, in order of first use, and the indices that draw
// the same triangles from them: vertices equal in every bit are one.
void weld(const std::vector<RecordedVertex>& triangles, std::vector<RecordedVertex>& vertices,
          std::vector<std::uint32_t>& indices);

class TessellatedMesh {
public:
    TessellatedMesh();
    ~TessellatedMesh();
    TessellatedMesh(const TessellatedMesh&) = delete;
    TessellatedMesh& operator=(const TessellatedMesh&) = delete;

    // Whether the record is of these inputs (and of this geometry and map, which are still alive); when it is not,
    // it is forgotten and will be of these once they have stayed the same for a frame and been recorded. A
    // finished recording is checked here: complete, it is ready to draw; cut short by a full buffer, the buffer
    // grows for the next recording.
    void use(const TessellationInputs& inputs, const scene::GeometryPtr& geometry,
             const imaging::BitmapPtr& displacement, std::uint64_t frame);
    // Draws the recorded triangles with the vertex layout of the mesh program (undisplaced) bound; only when ready.
    bool ready() const { return state_ == State::ready; }
    void draw() const;
    // Whether the next draw of the patches should be recorded; the recording then wraps that one draw call.
    bool wantsRecording() const { return state_ == State::empty; }
    void beginRecording();
    void endRecording();

    bool expired(std::uint64_t frame) const;
    // How many recordings were complete and kept.
    std::size_t recordings() const { return recordings_; }

private:
    // settling: the inputs changed in this frame; empty: to be recorded at the next draw.
    enum class State { settling, empty, recording, ready, tooLarge };
    void finishRecording(bool keep);

    TessellationInputs inputs_;
    std::weak_ptr<scene::Geometry> geometry_;
    std::weak_ptr<const imaging::Bitmap> displacement_;
    State state_ = State::settling;
    GLuint vertexArray_ = 0;
    GLuint buffer_ = 0;                         // what transform feedback records into
    GLuint vertexBuffer_ = 0, indexBuffer_ = 0; // the welded record
    GLuint generated_ = 0, written_ = 0;        // queries: triangles made, and recorded
    std::size_t capacity_ = 0;                  // vertices the recording buffer holds
    std::size_t lastRecorded_ = 0;              // vertices the last complete recording made
    GLsizei indexCount_ = 0;
    std::uint64_t lastFrame_ = 0;
    std::size_t recordings_ = 0;
};

class TessellationCache {
public:
    // The record for the occurrence-th draw this frame of the element of that geometry (a geometry shared by
    // several nodes has one per node).
    TessellatedMesh& mesh(const scene::Geometry* geometry, int element, int occurrence);
    // Drops the records not used in the last frame, and those of geometries that are gone.
    void purge(std::uint64_t frame);
    void clear() { meshes_.clear(); }
    std::size_t size() const { return meshes_.size(); }
    // How many tessellations have been recorded and kept, by records gone as well.
    std::size_t recordings() const;

private:
    std::map<std::tuple<const scene::Geometry*, int, int>, std::unique_ptr<TessellatedMesh>> meshes_;
    std::size_t goneRecordings_ = 0;
};

} // namespace platform::render::detail
