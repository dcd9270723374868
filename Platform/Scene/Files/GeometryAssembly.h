// Internal to the scene file readers (namespace detail): builds one Geometry from the vertex blocks and index lists
// that a file's meshes give. Each block holds its own vertices; an element indexes one block. Blocks are laid end to
// end in the geometry's sources, and an attribute that some blocks lack takes its neutral value there.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "Platform/Scene/Geometry.h"

namespace platform::scene::detail {

// An attribute's 32-bit floats where they lie in a buffer that the geometry shares with its reader (a glTF file's
// binary buffer): its first vector `offset` bytes in, each next one `stride` bytes further on.
struct FloatsInBuffer {
    SharedBytes buffer;
    std::int64_t offset = 0;
    std::int64_t stride = 0;
};

// Bytes that lie in a buffer the geometry shares with its reader: `length` of them from `offset` on.
struct BytesInBuffer {
    SharedBytes buffer;
    std::int64_t offset = 0;
    std::int64_t length = 0;
};

// The attributes of one block as packed 32-bit floats (machine byte order). Positions are required; every other
// attribute is either empty or holds one vector per vertex. An attribute may lie in a shared buffer instead (its
// bytes then empty): the geometry's sources then read it there, without a copy, when the block is the only one.
struct VertexBlock {
    std::int64_t vertexCount = 0;
    std::vector<std::uint8_t> positions;  // 3 floats per vertex
    std::vector<std::uint8_t> normals;    // 3
    std::vector<std::uint8_t> texcoords0; // 2
    std::vector<std::uint8_t> texcoords1; // 2
    std::vector<std::uint8_t> tangents;   // 4: direction and the sign of the bitangent
    std::vector<std::uint8_t> colors;     // 4
    // In the order of the attributes above.
    std::array<std::optional<FloatsInBuffer>, 6> inBuffer{};
};

struct ElementIndices {
    std::size_t block = 0;
    GeometryPrimitiveType primitiveType = GeometryPrimitiveType::triangles;
    std::vector<std::uint32_t> indices; // into the block; 3 per triangle, 2 per line, 1 per point, strips as listed
    int minimumBytesPerIndex = 1;       // the width the file stored them in, kept unless the values need more
    MaterialPtr material;
    // Set by a reader that holds the indices as the file stores them, in place of `indices`: minimumBytesPerIndex
    // bytes each (1, 2 or 4), checked against the block. They become the element's data as they are where the
    // block's vertices come first in the geometry, and are widened and moved like `indices` otherwise.
    bool isStored = false;
    std::vector<std::uint8_t> stored{};
    // Or those stored indices where they lie in a shared buffer (`stored` then empty): the element reads them there
    // where they stay as they are.
    std::optional<BytesInBuffer> storedInBuffer{};
};

// Appends floats to a packed attribute.
void appendFloats(std::vector<std::uint8_t>& bytes, std::initializer_list<float> values);

// The geometry, with one material per element in element order. Indices must lie inside their block (the readers
// check them against the file first).
GeometryPtr assembleGeometry(std::vector<VertexBlock> blocks, std::vector<ElementIndices> elements);

} // namespace platform::scene::detail
