/*
 * Converts a scene geometry's raw sources and elements into one vertex array with an index list
 * per element, and derives further forms from it on the CPU. extractMesh comes first and fills in
 * normals and tangents the geometry lacks; subdivide may then refine the triangles, and
 * weldDisplacement gives all vertices at one position the same displacement data. patchIndices
 * lays the triangles out with the vertices from across each edge. Welding and patches both rest on
 * grouping vertices by the exact bits of their positions, so vertices that are merely close count
 * as separate.
 */
#include "Platform/Render/MeshData.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <map>
#include <numeric>
#include <unordered_map>
#include <utility>

#include "Platform/Render/ShaderConstants.h"

namespace platform::render::detail {

namespace {

using scene::GeometryPrimitiveType;
using scene::GeometrySource;
using scene::GeometrySourceSemantic;

// Component c of vector i of a source as a float; false when the bytes are not there.
bool readComponent(const GeometrySource& source, std::int64_t i, int c, float& out) {
    const auto& data = source.data();
    if (!data) return false;
    const std::int64_t size = source.bytesPerComponent();
    const std::int64_t offset = source.dataOffset() + i * source.dataStride() + c * size;
    // The whole component must lie inside the data, not only its first byte. The copies below go
    // through memcpy because the offset need not be aligned for the type.
    if (offset < 0 || size <= 0 || offset + size > static_cast<std::int64_t>(data->size())) return false;
    const std::uint8_t* p = data->data() + offset;
    if (source.usesFloatComponents()) {
        if (size == 4) {
            std::memcpy(&out, p, 4);
        } else if (size == 8) {
            double d;
            std::memcpy(&d, p, 8);
            out = static_cast<float>(d);
        } else {
            return false;
        }
        return true;
    }
    // Integer components come out as their plain values, so a byte of 255 reads as 255.0;
    // extractMesh scales colours to 0..1 itself.
    switch (size) {
    case 1:
        out = static_cast<float>(*p);
        return true;
    case 2: {
        std::uint16_t v;
        std::memcpy(&v, p, 2);
        out = static_cast<float>(v);
        return true;
    }
    case 4: {
        std::int32_t v;
        std::memcpy(&v, p, 4);
        out = static_cast<float>(v);
        return true;
    }
    default:
        return false;
    }
}

std::uint32_t readIndex(const scene::GeometryElement& element, std::int64_t i, bool& ok) {
    const std::span<const std::uint8_t> data = element.indexBytes();
    const std::int64_t size = element.bytesPerIndex();
    // The flag is only ever cleared here, so one flag can cover a whole run of reads. The 0
    // returned with it is also a valid index, which is why callers have to look at the flag.
    if (size <= 0 || (i + 1) * size > static_cast<std::int64_t>(data.size())) {
        ok = false;
        return 0;
    }
    const std::uint8_t* p = data.data() + i * size;
    switch (size) {
    case 1:
        return *p;
    case 2: {
        std::uint16_t v;
        std::memcpy(&v, p, 2);
        return v;
    }
    case 4: {
        std::uint32_t v;
        std::memcpy(&v, p, 4);
        return v;
    }
    default:
        ok = false;
        return 0;
    }
}

void fillAttribute(const GeometrySource* source, std::vector<MeshVertex>& vertices, float* (*field)(MeshVertex&),
                   int components) {
    if (!source) return;
    const std::int64_t count =
        std::min<std::int64_t>(source->vectorCount(), static_cast<std::int64_t>(vertices.size()));
    // Components the source lacks, or whose bytes cannot be read, keep the value the vertex
    // already had: a three-component colour leaves the fourth untouched.
    const int available = std::min(components, source->componentsPerVector());
    for (std::int64_t i = 0; i < count; ++i) {
        float* target = field(vertices[static_cast<std::size_t>(i)]);
        for (int c = 0; c < available; ++c) {
            float v;
            if (readComponent(*source, i, c, v)) target[c] = v;
        }
    }
}

const GeometrySource* firstSource(const scene::Geometry& geometry, GeometrySourceSemantic semantic) {
    // The first match wins, so a second set of texture coordinates, for example, is ignored.
    for (const auto& s : geometry.sources()) {
        if (s && s->semantic() == semantic) return s.get();
    }
    return nullptr;
}

struct V3 {
    float x, y, z;
};
V3 sub(const float* a, const float* b) {
    return {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
}
V3 crossV(const V3& a, const V3& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
float dotV(const V3& a, const V3& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
V3 normalizeV(const V3& a) {
    // A vector without length gives zero rather than a division by zero. Callers test the result's
    // dot product against 0 to learn that there is no direction.
    const float l = std::sqrt(dotV(a, a));
    return l > 0 ? V3{a.x / l, a.y / l, a.z / l} : V3{0, 0, 0};
}

void computeNormals(MeshData& mesh) {
    std::vector<V3> sums(mesh.vertices.size(), V3{0, 0, 0});
    for (const auto& element : mesh.elements) {
        if (element.primitive != MeshPrimitive::triangles) continue;
        for (std::size_t t = 0; t + 2 < element.indices.size(); t += 3) {
            const auto i0 = element.indices[t], i1 = element.indices[t + 1], i2 = element.indices[t + 2];
            // The cross product is left unnormalised: its length is twice the triangle's area, so
            // large triangles weigh more in the sum. Only triangles that share a vertex index are
            // smoothed together; separate vertices at one position keep separate normals.
            const V3 n = crossV(sub(mesh.vertices[i1].position, mesh.vertices[i0].position),
                                sub(mesh.vertices[i2].position, mesh.vertices[i0].position));
            for (auto i : {i0, i1, i2})
                sums[i] = {sums[i].x + n.x, sums[i].y + n.y, sums[i].z + n.z};
        }
    }
    for (std::size_t i = 0; i < sums.size(); ++i) {
        const V3 n = normalizeV(sums[i]);
        // A vertex in no triangle, or whose triangles cancel out or have no area, keeps the normal
        // it had.
        if (dotV(n, n) == 0) continue;
        mesh.vertices[i].normal[0] = n.x;
        mesh.vertices[i].normal[1] = n.y;
        mesh.vertices[i].normal[2] = n.z;
    }
}

void computeTangents(MeshData& mesh) {
    // Tangents follow the direction in which u grows and bitangents that of v, summed over each
    // vertex's triangles. The vertex normals must be final before this runs, since the last loop
    // makes the tangents perpendicular to them.
    std::vector<V3> tangents(mesh.vertices.size(), V3{0, 0, 0});
    std::vector<V3> bitangents(mesh.vertices.size(), V3{0, 0, 0});
    for (const auto& element : mesh.elements) {
        if (element.primitive != MeshPrimitive::triangles) continue;
        for (std::size_t t = 0; t + 2 < element.indices.size(); t += 3) {
            const std::uint32_t idx[3] = {element.indices[t], element.indices[t + 1], element.indices[t + 2]};
            const MeshVertex& a = mesh.vertices[idx[0]];
            const MeshVertex& b = mesh.vertices[idx[1]];
            const MeshVertex& c = mesh.vertices[idx[2]];
            const V3 e1 = sub(b.position, a.position), e2 = sub(c.position, a.position);
            const float du1 = b.texcoord[0] - a.texcoord[0], dv1 = b.texcoord[1] - a.texcoord[1];
            const float du2 = c.texcoord[0] - a.texcoord[0], dv2 = c.texcoord[1] - a.texcoord[1];
            // Solves e1 = du1*T + dv1*B and e2 = du2*T + dv2*B for T and B. With e1 = (2,0,0), e2
            // = (0,2,0) and texture steps (1,0) and (0,1), det is 1, T is (2,0,0) and B is
            // (0,2,0).
            const float det = du1 * dv2 - du2 * dv1;
            // Triangles whose texture coordinates span no area have no solution. That covers a
            // mesh without texture coordinates, where all the differences are 0, and its vertices
            // take the fallback below.
            if (std::abs(det) < 1e-20f) continue;
            const float r = 1.0f / det;
            const V3 tangent{(e1.x * dv2 - e2.x * dv1) * r, (e1.y * dv2 - e2.y * dv1) * r,
                             (e1.z * dv2 - e2.z * dv1) * r};
            const V3 bitangent{(e2.x * du1 - e1.x * du2) * r, (e2.y * du1 - e1.y * du2) * r,
                               (e2.z * du1 - e1.z * du2) * r};
            for (auto i : idx) {
                tangents[i] = {tangents[i].x + tangent.x, tangents[i].y + tangent.y, tangents[i].z + tangent.z};
                bitangents[i] = {bitangents[i].x + bitangent.x, bitangents[i].y + bitangent.y,
                                 bitangents[i].z + bitangent.z};
            }
        }
    }
    for (std::size_t i = 0; i < mesh.vertices.size(); ++i) {
        MeshVertex& v = mesh.vertices[i];
        const V3 n{v.normal[0], v.normal[1], v.normal[2]};
        V3 t = tangents[i];
        // Gram-Schmidt against the normal; a vertex without a usable tangent gets any vector across the normal.
        const float d = dotV(n, t);
        t = normalizeV({t.x - n.x * d, t.y - n.y * d, t.z - n.z * d});
        // The axis crossed with the normal must not be nearly parallel to it, so x gives way to y
        // once the normal leans to x: a normal of (1,0,0) yields (0,0,1).
        if (dotV(t, t) == 0) t = normalizeV(std::abs(n.x) < 0.9f ? crossV(n, {1, 0, 0}) : crossV(n, {0, 1, 0}));
        // The sign tells whether the texture is mirrored: cross(n, t) * w points to the side of
        // the summed bitangent. Without a bitangent the sign is +1.
        const float w = dotV(crossV(n, t), bitangents[i]) < 0 ? -1.0f : 1.0f;
        v.tangent[0] = t.x;
        v.tangent[1] = t.y;
        v.tangent[2] = t.z;
        v.tangent[3] = w;
    }
}

// A float's bits, with -0 taken as 0: equal coordinates give equal keys, and keys order totally (NaN included).
std::uint32_t floatKey(float v) {
    if (v == 0) v = 0;
    std::uint32_t bits;
    std::memcpy(&bits, &v, 4);
    return bits;
}

std::array<std::uint32_t, 3> positionKey(const MeshVertex& v) {
    // The order of these keys is that of bit patterns, not of space: negative coordinates sort
    // after positive ones. It serves to bring equal positions together and nothing else.
    return {floatKey(v.position[0]), floatKey(v.position[1]), floatKey(v.position[2])};
}

// The vertices in runs of equal positions, each run in index order.
std::vector<std::uint32_t> verticesByPosition(const MeshData& mesh) {
    std::vector<std::uint32_t> order(mesh.vertices.size());
    std::iota(order.begin(), order.end(), 0u);
    // Stability, starting from ascending indices, is what keeps each run in index order, so the
    // first normal met in a run comes from its lowest vertex that has one.
    std::stable_sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
        return positionKey(mesh.vertices[a]) < positionKey(mesh.vertices[b]);
    });
    return order;
}

// Calls visit(first, last) for each run of vertices at one position in the order above.
template <typename Visit>
void forEachPosition(const MeshData& mesh, const std::vector<std::uint32_t>& order, Visit visit) {
    // The order must come from verticesByPosition for the same positions, or equal vertices may
    // fall into several runs. A run holds at least one vertex, so visitors may read its first
    // without a check.
    for (std::size_t begin = 0; begin < order.size();) {
        std::size_t end = begin + 1;
        const auto key = positionKey(mesh.vertices[order[begin]]);
        while (end < order.size() && positionKey(mesh.vertices[order[end]]) == key)
            ++end;
        visit(order.begin() + static_cast<std::ptrdiff_t>(begin), order.begin() + static_cast<std::ptrdiff_t>(end));
        begin = end;
    }
}

// The displacement normal of vertices at one position with these normals (see weldDisplacement).
V3 sharedDisplacementNormal(const std::vector<V3>& normals) {
    if (normals.empty()) return {0, 0, 0};
    if (normals.size() == 1) return normals.front();
    // The result is scaled so that the face leaning farthest from the mean still moves out by the
    // full height. At a cube's corner with normals x, y and z, the direction is about (0.577,
    // 0.577, 0.577), nearest is 0.577 and the scale 1.732, which gives (1,1,1): one unit along
    // each face normal.
    V3 sum{0, 0, 0};
    for (const V3& n : normals)
        sum = {sum.x + n.x, sum.y + n.y, sum.z + n.z};
    const V3 direction = normalizeV(sum);
    if (dotV(direction, direction) == 0) return normals.front(); // the two faces of a sheet have no mean direction
    float nearest = 1;
    for (const V3& n : normals)
        nearest = std::min(nearest, dotV(direction, n));
    // A face leaning far from the mean would ask for a long move; four times the height is the most.
    const float scale = 1 / std::max(nearest, 0.25f);
    return {direction.x * scale, direction.y * scale, direction.z * scale};
}

} // namespace

double MeshData::longestEdge() const {
    // Stays 0 for a mesh without triangles, as lines and points are not measured. Lengths are in
    // the geometry's own units, before any node's scale.
    double longest = 0;
    for (const auto& element : elements) {
        if (element.primitive != MeshPrimitive::triangles) continue;
        for (std::size_t t = 0; t + 2 < element.indices.size(); t += 3) {
            for (int e = 0; e < 3; ++e) {
                const V3 d = sub(vertices[element.indices[t + static_cast<std::size_t>(e)]].position,
                                 vertices[element.indices[t + static_cast<std::size_t>((e + 1) % 3)]].position);
                longest = std::max(longest, static_cast<double>(std::sqrt(dotV(d, d))));
            }
        }
    }
    return longest;
}

MeshData extractMesh(const scene::Geometry& geometry) {
    MeshData mesh;
    const GeometrySource* positions = firstSource(geometry, GeometrySourceSemantic::vertex);
    // A mesh without vertices is the answer for positions that cannot be used, and callers test
    // for it.
    if (!positions || positions->vectorCount() <= 0 || !positions->data()) return mesh;
    // A count read from a file may promise more vectors than its bytes hold: take only those that are there.
    std::int64_t available = positions->vectorCount();
    const auto size = static_cast<std::int64_t>(positions->data()->size());
    const std::int64_t vectorBytes = std::int64_t(positions->componentsPerVector()) * positions->bytesPerComponent();
    if (positions->dataOffset() < 0 || vectorBytes <= 0 || positions->dataOffset() + vectorBytes > size) return mesh;
    if (positions->dataStride() > 0) {
        // Counts the vectors that fit whole, the last without needing its full stride. With 100
        // bytes, offset 0, 12-byte vectors and stride 16, (100 - 12) / 16 + 1 gives 6: the last
        // covers bytes 80 to 91.
        available = std::min(available, (size - positions->dataOffset() - vectorBytes) / positions->dataStride() + 1);
    } else {
        // Without a positive stride there is no further vector to step to, so only the first is
        // taken.
        available = std::min<std::int64_t>(available, 1);
    }
    mesh.vertices.resize(static_cast<std::size_t>(available));
    fillAttribute(
        positions, mesh.vertices, [](MeshVertex& v) { return v.position; }, 3);
    const GeometrySource* normals = firstSource(geometry, GeometrySourceSemantic::normal);
    fillAttribute(
        normals, mesh.vertices, [](MeshVertex& v) { return v.normal; }, 3);
    const GeometrySource* texcoords = firstSource(geometry, GeometrySourceSemantic::texcoord);
    fillAttribute(
        texcoords, mesh.vertices, [](MeshVertex& v) { return v.texcoord; }, 2);
    mesh.hasTexcoords = texcoords != nullptr;
    if (const GeometrySource* colors = firstSource(geometry, GeometrySourceSemantic::color)) {
        fillAttribute(
            colors, mesh.vertices, [](MeshVertex& v) { return v.color; }, 4);
        if (!colors->usesFloatComponents()) {
            // Brings integer colours to 0..1: a byte of 128 becomes about 0.502. Only the
            // components the source supplied are scaled, so a fourth one left at its initial value
            // is not shrunk.
            const float scale = colors->bytesPerComponent() == 1 ? 1.0f / 255 : 1.0f / 65535;
            for (auto& v : mesh.vertices) {
                for (int c = 0; c < std::min(4, colors->componentsPerVector()); ++c)
                    v.color[c] *= scale;
            }
        }
    }

    const auto vertexCount = static_cast<std::uint32_t>(mesh.vertices.size());
    const auto& elements = geometry.elements();
    for (std::size_t e = 0; e < elements.size(); ++e) {
        if (!elements[e]) continue;
        const scene::GeometryElement& element = *elements[e];
        MeshElement out;
        // Null elements are skipped, so this number, the place in the geometry's own list, can
        // differ from the place in mesh.elements. Lookups by element have to use it.
        out.elementIndex = static_cast<int>(e);
        bool ok = true;
        auto index = [&](std::int64_t i) { return readIndex(element, i, ok); };
        auto addTriangle = [&](std::uint32_t a, std::uint32_t b, std::uint32_t c) {
            // A triangle naming a vertex that was not extracted is dropped alone and the rest of
            // the element is kept. Later steps index the vertices without checking and depend on
            // this.
            if (a < vertexCount && b < vertexCount && c < vertexCount) out.indices.insert(out.indices.end(), {a, b, c});
        };
        const std::int64_t count = element.primitiveCount();
        switch (element.primitiveType()) {
        case GeometryPrimitiveType::triangles:
            for (std::int64_t t = 0; t < count && ok; ++t)
                addTriangle(index(3 * t), index(3 * t + 1), index(3 * t + 2));
            break;
        case GeometryPrimitiveType::triangleStrip:
            for (std::int64_t t = 0; t < count && ok; ++t) {
                // Each strip triangle reuses two corners of the last, which flips the winding
                // every time; swapping the first two on odd triangles restores it. Indices 0 1 2 3
                // give (0,1,2) and (2,1,3).
                if (t % 2 == 0) {
                    addTriangle(index(t), index(t + 1), index(t + 2));
                } else {
                    addTriangle(index(t + 1), index(t), index(t + 2));
                }
            }
            break;
        case GeometryPrimitiveType::polygon: {
            // The first primitiveCount indices are the polygons' corner counts, then the corners; fans suffice
            // for the convex polygons scene files hold.
            std::int64_t next = count;
            // Indices 4 3 0 1 2 3 4 5 6 with a count of 2 start the corners at place 2: the first
            // polygon gives (0,1,2) and (0,2,3), then next moves to 6 and the second gives
            // (4,5,6). A polygon of fewer than three corners adds nothing but is still stepped
            // over.
            for (std::int64_t p = 0; p < count && ok; ++p) {
                const std::int64_t corners = index(p);
                for (std::int64_t k = 1; k + 1 < corners && ok; ++k) {
                    addTriangle(index(next), index(next + k), index(next + k + 1));
                }
                next += corners;
            }
            break;
        }
        case GeometryPrimitiveType::line:
            out.primitive = MeshPrimitive::lines;
            for (std::int64_t l = 0; l < count && ok; ++l) {
                const auto a = index(2 * l), b = index(2 * l + 1);
                if (ok && a < vertexCount && b < vertexCount) out.indices.insert(out.indices.end(), {a, b});
            }
            break;
        case GeometryPrimitiveType::point:
            out.primitive = MeshPrimitive::points;
            for (std::int64_t p = 0; p < count && ok; ++p) {
                const auto a = index(p);
                if (ok && a < vertexCount) out.indices.push_back(a);
            }
            break;
        }
        // A read past the element's bytes may have added a primitive from a zero index; drop the unfinished tail.
        if (!ok) {
            const std::size_t per = out.primitive == MeshPrimitive::triangles ? 3
                                    : out.primitive == MeshPrimitive::lines   ? 2
                                                                              : 1;
            out.indices.resize(out.indices.size() / per * per);
        }
        // An element is added even when no primitive of it survived, with an empty index list.
        mesh.elements.push_back(std::move(out));
    }
    // Normals come before tangents, because computeTangents reads them, and both wait until all
    // elements are in, since they sum over the triangles.
    if (!normals) computeNormals(mesh);
    if (!firstSource(geometry, GeometrySourceSemantic::tangent)) {
        computeTangents(mesh);
    } else {
        fillAttribute(
            firstSource(geometry, GeometrySourceSemantic::tangent), mesh.vertices,
            [](MeshVertex& v) { return v.tangent; }, 4);
    }
    return mesh;
}

MeshData subdivide(const MeshData& input, int levels) {
    // Each level cuts every triangle into four at its edge midpoints. Positions stay on the flat
    // triangles, so this adds vertices for displacement to move without changing the shape. Lines
    // and points pass through unchanged, and zero levels give a plain copy.
    MeshData mesh = input;
    for (int level = 0; level < levels; ++level) {
        // One map serves all elements of a level, so triangles sharing an edge by index also share
        // its midpoint. The next level has new, shorter edges and starts afresh.
        std::map<std::pair<std::uint32_t, std::uint32_t>, std::uint32_t> midpoints;
        auto midpoint = [&](std::uint32_t a, std::uint32_t b) {
            // The key is the same whichever way the edge is run, as neighbouring triangles usually
            // run it in opposite directions. It holds references to a and b, which live until the
            // lambda returns.
            const auto key = std::minmax(a, b);
            auto found = midpoints.find(key);
            if (found != midpoints.end()) return found->second;
            MeshVertex v;
            // These references point into the vector that push_back may reallocate, so everything
            // read from p and q has to be read before the new vertex is appended.
            const MeshVertex& p = mesh.vertices[a];
            const MeshVertex& q = mesh.vertices[b];
            for (int i = 0; i < 3; ++i)
                v.position[i] = (p.position[i] + q.position[i]) / 2;
            V3 n = normalizeV({p.normal[0] + q.normal[0], p.normal[1] + q.normal[1], p.normal[2] + q.normal[2]});
            // Opposite normals cancel out; the first end's normal then stands in, so the midpoint
            // does not end up with a zero one.
            if (dotV(n, n) == 0) n = {p.normal[0], p.normal[1], p.normal[2]};
            v.normal[0] = n.x;
            v.normal[1] = n.y;
            v.normal[2] = n.z;
            for (int i = 0; i < 2; ++i)
                v.texcoord[i] = (p.texcoord[i] + q.texcoord[i]) / 2;
            for (int i = 0; i < 4; ++i)
                v.tangent[i] = (p.tangent[i] + q.tangent[i]) / 2;
            // The fourth component is a sign, and averaging +1 with -1 would give 0, so one end's
            // sign replaces the mean.
            v.tangent[3] = p.tangent[3];
            for (int i = 0; i < 4; ++i)
                v.color[i] = (p.color[i] + q.color[i]) / 2;
            const auto index = static_cast<std::uint32_t>(mesh.vertices.size());
            mesh.vertices.push_back(v);
            midpoints.emplace(key, index);
            return index;
        };
        for (auto& element : mesh.elements) {
            if (element.primitive != MeshPrimitive::triangles) continue;
            std::vector<std::uint32_t> finer;
            finer.reserve(element.indices.size() * 4);
            for (std::size_t t = 0; t + 2 < element.indices.size(); t += 3) {
                const auto a = element.indices[t], b = element.indices[t + 1], c = element.indices[t + 2];
                const auto ab = midpoint(a, b), bc = midpoint(b, c), ca = midpoint(c, a);
                // Three corner triangles and the middle one, all wound like the original, so face
                // culling treats them alike.
                finer.insert(finer.end(), {a, ab, ca, ab, b, bc, ca, bc, c, ab, bc, ca});
            }
            element.indices = std::move(finer);
        }
    }
    return mesh;
}

void weldDisplacement(MeshData& mesh) {
    struct UV {
        // Comparing bits instead of floats gives a strict order even when a coordinate is NaN,
        // which the sort below needs.
        std::array<std::uint32_t, 2> key;
        float u, v;
        bool operator<(const UV& other) const { return key < other.key; }
        bool operator==(const UV& other) const { return key == other.key; }
    };
    std::vector<V3> normals;
    std::vector<UV> uvs;
    // Where texture seams or hard edges split a position into several vertices, moving each along
    // its own normal by its own height would tear the surface open. Every vertex of a run
    // therefore gets the same direction and the same pair of height coordinates, while its own
    // normal and texcoord stay as they are for shading.
    forEachPosition(mesh, verticesByPosition(mesh), [&](auto first, auto last) {
        normals.clear();
        uvs.clear();
        for (auto it = first; it != last; ++it) {
            const MeshVertex& v = mesh.vertices[*it];
            uvs.push_back({{floatKey(v.texcoord[0]), floatKey(v.texcoord[1])}, v.texcoord[0], v.texcoord[1]});
            const V3 n = normalizeV({v.normal[0], v.normal[1], v.normal[2]});
            // Normals that differ only by rounding are one face's.
            const auto same = [&](const V3& m) { return dotV(m, n) > 0.9999f; };
            // Each distinct direction counts once, so a cube face that brings two vertices to a
            // corner does not pull the mean towards itself. Zero normals are left out.
            if (dotV(n, n) > 0 && std::none_of(normals.begin(), normals.end(), same)) normals.push_back(n);
        }
        const V3 w = sharedDisplacementNormal(normals);
        // Sorting makes the chosen pair independent of vertex order, so equal sets of coordinates
        // give equal pairs. Beyond two distinct coordinates the rest are ignored, and a single one
        // fills both places.
        std::sort(uvs.begin(), uvs.end());
        uvs.erase(std::unique(uvs.begin(), uvs.end()), uvs.end());
        const UV& uv0 = uvs.front();
        const UV& uv1 = uvs.size() > 1 ? uvs[1] : uvs.front();
        for (auto it = first; it != last; ++it) {
            MeshVertex& v = mesh.vertices[*it];
            v.displacementNormal[0] = w.x;
            v.displacementNormal[1] = w.y;
            v.displacementNormal[2] = w.z;
            v.heightUV[0] = uv0.u, v.heightUV[1] = uv0.v, v.heightUV[2] = uv1.u, v.heightUV[3] = uv1.v;
        }
    });
}

std::vector<std::vector<std::uint32_t>> patchIndices(const MeshData& mesh) {
    // Each vertex's position as a number, and the triangle edges between positions, directed: how many triangles
    // run along each, and the vertices at its ends of the first.
    std::vector<std::uint32_t> position(mesh.vertices.size());
    // Numbering positions lets triangles be recognised as neighbours even when a seam gives them
    // different vertices along the edge they share.
    std::uint32_t positions = 0;
    forEachPosition(mesh, verticesByPosition(mesh), [&](auto first, auto last) {
        for (auto it = first; it != last; ++it)
            position[*it] = positions;
        ++positions;
    });
    struct EdgeUse {
        int count = 0;
        std::uint32_t from = 0, to = 0;
    };
    const auto edgeKey = [&](std::uint32_t from, std::uint32_t to) {
        // Packs the direction into the key, the start in the high half and the end in the low
        // half, so an edge from 1 to 2 differs from one from 2 to 1.
        return std::uint64_t{position[from]} << 32 | position[to];
    };
    std::unordered_map<std::uint64_t, EdgeUse> edges;
    auto forEachEdge = [](const std::vector<std::uint32_t>& indices, auto visit) {
        for (std::size_t t = 0; t + 2 < indices.size(); t += 3) {
            // Edge k is the one opposite corner k: for k = 0 it runs from the second corner to the
            // third.
            for (std::size_t k = 0; k < 3; ++k)
                visit(t, k, indices[t + (k + 1) % 3], indices[t + (k + 2) % 3]);
        }
    };
    for (const MeshElement& element : mesh.elements) {
        if (element.primitive != MeshPrimitive::triangles) continue;
        forEachEdge(element.indices, [&](std::size_t, std::size_t, std::uint32_t from, std::uint32_t to) {
            // Edges of all elements go into one table, so a neighbour is found even in another
            // element. Keeping only the first user's vertices is enough, since edges used more
            // than once in one direction are turned down below.
            EdgeUse& use = edges[edgeKey(from, to)];
            if (use.count++ == 0) use.from = from, use.to = to;
        });
    }

    // One list per element, in step with mesh.elements; those of lines and points stay empty.
    std::vector<std::vector<std::uint32_t>> patches(mesh.elements.size());
    for (std::size_t e = 0; e < mesh.elements.size(); ++e) {
        const MeshElement& element = mesh.elements[e];
        if (element.primitive != MeshPrimitive::triangles) continue;
        std::vector<std::uint32_t>& out = patches[e];
        out.resize(element.indices.size() / 3 * patchVertices);
        forEachEdge(element.indices, [&](std::size_t t, std::size_t k, std::uint32_t from, std::uint32_t to) {
            std::uint32_t* patch = out.data() + t / 3 * patchVertices;
            for (std::size_t c = 0; c < 3; ++c)
                patch[c] = element.indices[t + c];
            // After the three corners come two entries per edge. They start as the triangle's own
            // vertices, which is what a border edge keeps.
            std::uint32_t* ends = patch + 3 + 2 * k;
            ends[0] = from, ends[1] = to;
            // Only an edge that exactly two triangles share, one each way, has a side across.
            const auto across = edges.find(edgeKey(to, from));
            // The triangle's own edge was entered in the first pass, so at() finds it. An edge
            // where three triangles meet fails the count and keeps its own vertices.
            if (across == edges.end() || across->second.count != 1 || edges.at(edgeKey(from, to)).count != 1) return;
            // The neighbour runs the edge the other way, so its end lies at this triangle's start.
            // For triangles (0,1,2) and (3,4,5), where 3 lies on 2 and 4 on 1, the first patch is
            // 0 1 2, 4 3, 2 0, 0 1: only the edge from 1 to 2 has a neighbour.
            ends[0] = across->second.to, ends[1] = across->second.from;
        });
    }
    return patches;
}

} // namespace platform::render::detail
