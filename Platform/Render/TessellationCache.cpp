#include "Platform/Render/TessellationCache.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "Platform/Foundation/WorkerPool.h"

#include "Platform/Render/ShaderConstants.h"
#include "Platform/Render/ShaderSources.h"

namespace platform::render::detail {

namespace {

constexpr std::size_t kRecordedBytes = sizeof(RecordedVertex);
// Above this many vertices (192 MB) a mesh is tessellated anew every frame instead of kept.
constexpr std::size_t kMaxRecordedVertices = std::size_t(3) << 20;
// The first buffer's guess, in triangles per patch; a recording that does not fit tells the size it needs.
constexpr std::size_t kFirstTrianglesPerPatch = 128;

struct RecordedVertexHash {
    std::size_t operator()(const RecordedVertex& v) const {
        std::uint64_t h = 1469598103934665603ull;
        for (const std::uint32_t word : v) {
            h ^= word;
            h *= 1099511628211ull;
        }
        return static_cast<std::size_t>(h);
    }
};

} // namespace

void weld(const std::vector<RecordedVertex>& triangles, std::vector<RecordedVertex>& vertices,
          std::vector<std::uint32_t>& indices) {
    std::unordered_map<RecordedVertex, std::uint32_t, RecordedVertexHash> seen;
    seen.reserve(triangles.size() / 4);
    vertices.clear();
    indices.clear();
    indices.reserve(triangles.size());
    for (const RecordedVertex& v : triangles) {
        const auto [found, added] = seen.try_emplace(v, static_cast<std::uint32_t>(vertices.size()));
        if (added) vertices.push_back(v);
        indices.push_back(found->second);
    }
}

namespace {

using Vec4 = std::array<float, 4>;

// m (column-major) times (x, y, z, 1), in the shader's float arithmetic.
Vec4 transformPoint(const std::array<float, 16>& m, float x, float y, float z) {
    Vec4 out{};
    for (std::size_t i = 0; i < 4; ++i)
        out[i] = m[i] * x + m[4 + i] * y + m[8 + i] * z + m[12 + i];
    return out;
}

Vec4 transformVector(const std::array<float, 16>& m, const Vec4& v) {
    Vec4 out{};
    for (std::size_t i = 0; i < 4; ++i)
        out[i] = m[i] * v[0] + m[4 + i] * v[1] + m[8 + i] * v[2] + m[12 + i] * v[3];
    return out;
}

// What the tessellation control stage computes for one edge, from the patch corners' world and clip positions.
struct EdgeLevels {
    ShaderTessellationMode mode;
    float maxEdgeLength, maxTessLevel, pixelScale;
    bool pow2;

    float round(float f) const {
        f = std::clamp(f, 1.0f, maxTessLevel);
        return pow2 ? std::min(std::exp2(std::ceil(std::log2(f))), maxTessLevel) : f;
    }

    float operator()(const Vec4& pa, const Vec4& pb, const Vec4& ca, const Vec4& cb) const {
        if (mode == ShaderTessellationMode::worldEdgeLength) {
            const float dx = pa[0] - pb[0], dy = pa[1] - pb[1], dz = pa[2] - pb[2];
            const float edgeLength = std::sqrt(dx * dx + dy * dy + dz * dz);
            float f = edgeLength / maxEdgeLength;
            const float w = 0.5f * (ca[3] + cb[3]);
            if (w > 0.0f) f = std::min(f, edgeLength * pixelScale / (w * tessellationMinSegmentPixels));
            return round(f);
        }
        if (ca[3] <= 0.0f || cb[3] <= 0.0f) return round(maxTessLevel);
        const float dx = ca[0] / ca[3] - cb[0] / cb[3], dy = ca[1] / ca[3] - cb[1] / cb[3];
        return round(std::sqrt(dx * dx + dy * dy) * 0.5f / maxEdgeLength);
    }
};

} // namespace

std::vector<float> patchLevels(const GpuMesh& patches, const GpuMesh::Range& range,
                               const scene::GeometryTessellator& tessellator, const std::array<float, 16>& model,
                               const std::array<float, 16>& viewProjection, float pixelScale, int maxTessLevel) {
    const ShaderTessellationMode mode = shaderTessellationMode(tessellator);
    if (mode == ShaderTessellationMode::fixedFactors) return {};
    const EdgeLevels edge{mode, static_cast<float>(std::max(tessellator.maximumEdgeLength, 1e-9)),
                          static_cast<float>(maxTessLevel), pixelScale,
                          tessellator.partitionMode == scene::TessellationPartitionMode::pow2};
    // Equal spacing tessellates at the level rounded up; the fractional spacings at the level itself.
    const bool whole = tessellator.partitionMode == scene::TessellationPartitionMode::integer ||
                       tessellator.partitionMode == scene::TessellationPartitionMode::pow2;
    // The range's patches among all of the mesh's, in drawing order.
    std::size_t first = 0;
    for (const GpuMesh::Range& r : patches.ranges) {
        if (&r == &range) break;
        if (r.primitive == MeshPrimitive::triangles) first += static_cast<std::size_t>(r.count) / patchVertices;
    }
    const std::size_t count = static_cast<std::size_t>(range.count) / patchVertices;
    if ((first + count) * 9 > patches.patchCorners.size()) return {};
    std::vector<float> levels(count * 3);
    foundation::parallelFor(count, 512, [&](std::size_t begin, std::size_t end) {
        for (std::size_t p = begin; p < end; ++p) {
            const float* corners = patches.patchCorners.data() + (first + p) * 9;
            Vec4 world[3], clip[3];
            for (std::size_t c = 0; c < 3; ++c) {
                world[c] = transformPoint(model, corners[c * 3], corners[c * 3 + 1], corners[c * 3 + 2]);
                clip[c] = transformVector(viewProjection, world[c]);
            }
            // Each outer level is of the edge opposite its corner: bc, ca, ab.
            for (std::size_t k = 0; k < 3; ++k) {
                const std::size_t a = (k + 1) % 3, b = (k + 2) % 3;
                const float level = edge(world[a], world[b], clip[a], clip[b]);
                levels[p * 3 + k] = whole ? std::ceil(level) : level;
            }
        }
    });
    return levels;
}

TessellationInputs tessellationInputs(const GpuMesh& patches, int element,
                                      const scene::GeometryTessellator& tessellator, const std::array<float, 16>& model,
                                      const std::array<float, 16>& viewProjection, float pixelScale, int maxTessLevel,
                                      const DisplacementBinding& displacement) {
    TessellationInputs inputs;
    inputs.patches = &patches;
    inputs.patchBuffer = patches.indexBuffer;
    inputs.element = element;
    inputs.tessellator = tessellator;
    if (const GpuMesh::Range* range = patches.range(element))
        inputs.levels = patchLevels(patches, *range, tessellator, model, viewProjection, pixelScale, maxTessLevel);
    inputs.displacement = displacement.image.get();
    inputs.texture = displacement.texture;
    inputs.sampler = displacement.sampler;
    inputs.intensity = displacement.intensity;
    inputs.uv = displacement.uv;
    inputs.component = displacement.component;
    return inputs;
}

TessellatedMesh::TessellatedMesh() {
    glGenBuffers(1, &buffer_);
    glGenBuffers(1, &vertexBuffer_);
    glGenBuffers(1, &indexBuffer_);
    glGenQueries(1, &generated_);
    glGenQueries(1, &written_);
    glGenVertexArrays(1, &vertexArray_);
}

TessellatedMesh::~TessellatedMesh() {
    glDeleteVertexArrays(1, &vertexArray_);
    glDeleteQueries(1, &generated_);
    glDeleteQueries(1, &written_);
    glDeleteBuffers(1, &buffer_);
    glDeleteBuffers(1, &vertexBuffer_);
    glDeleteBuffers(1, &indexBuffer_);
}

void TessellatedMesh::use(const TessellationInputs& inputs, const scene::GeometryPtr& geometry,
                          const imaging::BitmapPtr& displacement, std::uint64_t frame) {
    lastFrame_ = frame;
    const bool same = inputs == inputs_ && geometry_.lock() == geometry && displacement_.lock() == displacement;
    if (same) {
        if (state_ == State::recording) finishRecording(true);
        // Recorded once the inputs have stayed the same for a frame: not while a camera moves or a slider is
        // dragged, when every frame would record what the next one cannot use.
        if (state_ == State::settling) state_ = State::empty;
        return;
    }
    if (state_ == State::recording) finishRecording(false);
    // A mesh too large to keep stays so while its patches and tessellator are the same: only its view changed.
    const bool stillTooLarge = state_ == State::tooLarge && inputs.patches == inputs_.patches &&
                               inputs.patchBuffer == inputs_.patchBuffer && inputs.element == inputs_.element &&
                               inputs.tessellator == inputs_.tessellator && geometry_.lock() == geometry;
    inputs_ = inputs;
    geometry_ = geometry;
    displacement_ = displacement;
    state_ = stillTooLarge ? State::tooLarge : State::settling;
    indexCount_ = 0;
}

void TessellatedMesh::beginRecording() {
    const GpuMesh::Range* range = inputs_.patches ? inputs_.patches->range(inputs_.element) : nullptr;
    const std::size_t patches = range ? static_cast<std::size_t>(range->count) / patchVertices : 0;
    const std::size_t guess = lastRecorded_ ? lastRecorded_ + lastRecorded_ / 8 : patches * kFirstTrianglesPerPatch * 3;
    const std::size_t wanted = std::min(guess, kMaxRecordedVertices);
    if (capacity_ < wanted) {
        capacity_ = wanted;
        glBindBuffer(GL_TRANSFORM_FEEDBACK_BUFFER, buffer_);
        glBufferData(GL_TRANSFORM_FEEDBACK_BUFFER, static_cast<GLsizeiptr>(capacity_ * kRecordedBytes), nullptr,
                     GL_STATIC_COPY);
        glBindBuffer(GL_TRANSFORM_FEEDBACK_BUFFER, 0);
    }
    glBindBufferBase(GL_TRANSFORM_FEEDBACK_BUFFER, 0, buffer_);
    glBeginQuery(GL_PRIMITIVES_GENERATED, generated_);
    glBeginQuery(GL_TRANSFORM_FEEDBACK_PRIMITIVES_WRITTEN, written_);
    glBeginTransformFeedback(GL_TRIANGLES);
}

void TessellatedMesh::endRecording() {
    glEndTransformFeedback();
    glEndQuery(GL_TRANSFORM_FEEDBACK_PRIMITIVES_WRITTEN);
    glEndQuery(GL_PRIMITIVES_GENERATED);
    glBindBufferBase(GL_TRANSFORM_FEEDBACK_BUFFER, 0, 0);
    state_ = State::recording;
}

// Read when the record is next used, a frame later, so that the draw that recorded it need not be waited for;
// with keep false (its inputs have changed since) only how many vertices it needed is taken from it.
void TessellatedMesh::finishRecording(bool keep) {
    GLuint generated = 0, written = 0;
    glGetQueryObjectuiv(generated_, GL_QUERY_RESULT, &generated);
    glGetQueryObjectuiv(written_, GL_QUERY_RESULT, &written);
    const std::size_t needed = std::size_t(generated) * 3;
    if (needed > kMaxRecordedVertices) {
        state_ = State::tooLarge;
        return;
    }
    if (written < generated) {
        // Cut short: room for what it made, and a little more for a view that asks for more.
        capacity_ = std::min(needed + needed / 8, kMaxRecordedVertices);
        glBindBuffer(GL_TRANSFORM_FEEDBACK_BUFFER, buffer_);
        glBufferData(GL_TRANSFORM_FEEDBACK_BUFFER, static_cast<GLsizeiptr>(capacity_ * kRecordedBytes), nullptr,
                     GL_STATIC_COPY);
        glBindBuffer(GL_TRANSFORM_FEEDBACK_BUFFER, 0);
        state_ = State::empty;
        return;
    }
    if (!keep) {
        lastRecorded_ = needed;
        state_ = State::empty;
        return;
    }
    // The record repeats each vertex for every triangle at it: welded (equal in every attribute, as the vertices a
    // patch's triangles share are) into an indexed mesh, which draws each vertex once instead of about six times.
    std::vector<RecordedVertex> recorded(needed);
    glBindBuffer(GL_ARRAY_BUFFER, buffer_);
    glGetBufferSubData(GL_ARRAY_BUFFER, 0, static_cast<GLsizeiptr>(needed * kRecordedBytes), recorded.data());
    std::vector<RecordedVertex> vertices;
    std::vector<std::uint32_t> indices;
    weld(recorded, vertices, indices);
    recorded = {};
    // The recording's buffer is let go; the next recording starts at the size this one needed.
    glBufferData(GL_ARRAY_BUFFER, 0, nullptr, GL_STATIC_COPY);
    lastRecorded_ = needed;
    capacity_ = 0;
    glBindVertexArray(vertexArray_);
    glBindBuffer(GL_ARRAY_BUFFER, vertexBuffer_);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(vertices.size() * kRecordedBytes), vertices.data(),
                 GL_STATIC_DRAW);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, indexBuffer_);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(indices.size() * sizeof(std::uint32_t)),
                 indices.data(), GL_STATIC_DRAW);
    indexCount_ = static_cast<GLsizei>(indices.size());
    ++recordings_;
    // The recorded outputs are the first five vertex attributes; the displacement ones stay off (and unread).
    std::size_t offset = 0;
    for (std::size_t i = 0; i < shaders::tessellatedMeshOutputs.size(); ++i) {
        const auto location = static_cast<GLuint>(i);
        const int components = shaders::vertexAttributes[i].components;
        glEnableVertexAttribArray(location);
        glVertexAttribPointer(location, components, GL_FLOAT, GL_FALSE, static_cast<GLsizei>(kRecordedBytes),
                              reinterpret_cast<const void*>(offset));
        offset += static_cast<std::size_t>(components) * sizeof(float);
    }
    glBindVertexArray(0);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    state_ = State::ready;
}

void TessellatedMesh::draw() const {
    glBindVertexArray(vertexArray_);
    glDrawElements(GL_TRIANGLES, indexCount_, GL_UNSIGNED_INT, nullptr);
}

bool TessellatedMesh::expired(std::uint64_t frame) const {
    return lastFrame_ < frame || geometry_.expired();
}

TessellatedMesh& TessellationCache::mesh(const scene::Geometry* geometry, int element, int occurrence) {
    auto& slot = meshes_[std::make_tuple(geometry, element, occurrence)];
    if (!slot) slot = std::make_unique<TessellatedMesh>();
    return *slot;
}

void TessellationCache::purge(std::uint64_t frame) {
    for (auto it = meshes_.begin(); it != meshes_.end();) {
        if (!it->second->expired(frame)) {
            ++it;
            continue;
        }
        goneRecordings_ += it->second->recordings();
        it = meshes_.erase(it);
    }
}

std::size_t TessellationCache::recordings() const {
    std::size_t count = goneRecordings_;
    for (const auto& [key, mesh] : meshes_)
        count += mesh->recordings();
    return count;
}

} // namespace platform::render::detail
