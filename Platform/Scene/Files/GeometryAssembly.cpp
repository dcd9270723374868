/*
 * Joins the vertex blocks and index lists that a reader collected into one Geometry. A first pass
 * gives each block the place of its first vertex, a second builds one source per attribute
 * present, and a third turns each index list into an element, shifted by its block's first vertex.
 * Bytes are handed on or shared where nothing has to change: attributes when there is a single
 * block, stored indices when their shift is zero. Everything else is copied into new packed
 * buffers. The attribute table drives the second pass, so its order must match that of
 * VertexBlock::inBuffer.
 */
#include "Platform/Scene/Files/GeometryAssembly.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <memory>

namespace platform::scene::detail {

namespace {

using Attribute = std::vector<std::uint8_t> VertexBlock::*;

// Ties a VertexBlock member to the source made from it. Only the first `components` floats of
// `neutral` are used.
struct AttributeInfo {
    Attribute member;
    GeometrySourceSemantic semantic;
    int components;
    float neutral[4];
};

// The position in this table is also the index into VertexBlock::inBuffer, so a row added or moved
// here needs the same change there. Both texcoord rows share one semantic, which leaves their
// order among the sources to tell them apart.
constexpr AttributeInfo kAttributes[] = {
    {&VertexBlock::positions, GeometrySourceSemantic::vertex, 3, {0, 0, 0, 0}},
    {&VertexBlock::normals, GeometrySourceSemantic::normal, 3, {0, 0, 1, 0}},
    {&VertexBlock::texcoords0, GeometrySourceSemantic::texcoord, 2, {0, 0, 0, 0}},
    {&VertexBlock::texcoords1, GeometrySourceSemantic::texcoord, 2, {0, 0, 0, 0}},
    {&VertexBlock::tangents, GeometrySourceSemantic::tangent, 4, {1, 0, 0, 1}},
    {&VertexBlock::colors, GeometrySourceSemantic::color, 4, {1, 1, 1, 1}},
};

// Expects tightly packed vectors: the offset is 0 and the stride is just the vector's size, 12
// bytes for a normal.
GeometrySourcePtr makeSource(std::vector<std::uint8_t> bytes, const AttributeInfo& info, std::int64_t count) {
    const int stride = info.components * static_cast<int>(sizeof(float));
    return std::make_shared<GeometrySource>(std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes)),
                                            info.semantic, count, true, info.components,
                                            static_cast<int>(sizeof(float)), 0, stride);
}

// The larger of what the values need and what the file used: a largest index of 300 with a minimum
// of 1 gives 2 bytes, and a largest of 10 with a minimum of 4 stays at 4.
int widthFor(std::uint32_t largest, int minimum) {
    const int needed = largest <= 0xFF ? 1 : largest <= 0xFFFF ? 2 : 4;
    return std::max(needed, std::clamp(minimum, 1, 4));
}

// Indices left over after the last whole primitive are not counted: 8 indices make 2 triangles,
// while a strip of 5 makes 3.
std::int64_t primitiveCount(GeometryPrimitiveType type, std::size_t indexCount) {
    const auto n = static_cast<std::int64_t>(indexCount);
    switch (type) {
    case GeometryPrimitiveType::triangles:
        return n / 3;
    case GeometryPrimitiveType::triangleStrip:
        return n >= 3 ? n - 2 : 0;
    case GeometryPrimitiveType::line:
        return n / 2;
    case GeometryPrimitiveType::point:
        return n;
    case GeometryPrimitiveType::polygon:
        break;
    }
    return 0;
}

// The indices, each below 2^(8 sizeof(Narrow)), stored as Narrow one after another.
template <class Narrow> void narrowInto(const std::vector<std::uint32_t>& indices, std::uint8_t* out) {
    for (std::size_t i = 0; i < indices.size(); ++i) {
        const auto narrow = static_cast<Narrow>(indices[i]);
        std::memcpy(out + i * sizeof(Narrow), &narrow, sizeof(Narrow));
    }
}

// Indices of `width` bytes each as 32-bit values.
std::vector<std::uint32_t> widened(const std::vector<std::uint8_t>& bytes, int width) {
    std::vector<std::uint32_t> out(bytes.size() / static_cast<std::size_t>(width));
    if (width == 4) {
        // An empty vector may hand out a null pointer, which memcpy must not be given even for
        // zero bytes.
        if (!out.empty()) std::memcpy(out.data(), bytes.data(), out.size() * sizeof(std::uint32_t));
    } else if (width == 2) {
        for (std::size_t i = 0; i < out.size(); ++i) {
            std::uint16_t v;
            std::memcpy(&v, bytes.data() + 2 * i, 2);
            out[i] = v;
        }
    } else {
        for (std::size_t i = 0; i < out.size(); ++i)
            out[i] = bytes[i];
    }
    return out;
}

} // namespace

void appendFloats(std::vector<std::uint8_t>& bytes, std::initializer_list<float> values) {
    const std::size_t at = bytes.size();
    bytes.resize(at + values.size() * sizeof(float));
    std::memcpy(bytes.data() + at, values.begin(), values.size() * sizeof(float));
}

// Uses up both arguments: their vectors are moved out or freed along the way, to keep the peak
// memory low.
GeometryPtr assembleGeometry(std::vector<VertexBlock> blocks, std::vector<ElementIndices> elements) {
    std::vector<std::int64_t> firstVertex(blocks.size(), 0);
    std::int64_t total = 0;
    // Running sum: blocks of 4, 3 and 5 vertices start at 0, 4 and 7, and total ends at 12.
    for (std::size_t b = 0; b < blocks.size(); ++b) {
        firstVertex[b] = total;
        total += blocks[b].vertexCount;
    }

    std::vector<GeometrySourcePtr> sources;
    for (std::size_t a = 0; a < std::size(kAttributes); ++a) {
        const AttributeInfo& info = kAttributes[a];
        const std::size_t vectorBytes = static_cast<std::size_t>(info.components) * sizeof(float);
        // With one block nothing has to be joined, so the source keeps the buffer's own offset and
        // stride, interleaved or not.
        if (blocks.size() == 1 && blocks.front().inBuffer[a]) {
            const FloatsInBuffer& floats = *blocks.front().inBuffer[a];
            sources.push_back(std::make_shared<GeometrySource>(floats.buffer, info.semantic, total, true,
                                                               info.components, static_cast<int>(sizeof(float)),
                                                               floats.offset, floats.stride));
            continue;
        }
        // Several blocks are joined into sources of their own.
        for (VertexBlock& block : blocks)
            if (const auto& floats = block.inBuffer[a]) {
                // Packs the shared floats into the block's own member, so that the steps below see
                // them like any other attribute. With a stride of 32, normals are read at 0, 32,
                // 64 and written at 0, 12, 24.
                std::vector<std::uint8_t>& own = block.*info.member;
                own.resize(static_cast<std::size_t>(block.vertexCount) * vectorBytes);
                for (std::int64_t v = 0; v < block.vertexCount; ++v)
                    std::memcpy(own.data() + static_cast<std::size_t>(v) * vectorBytes,
                                floats->buffer->data() + floats->offset + v * floats->stride, vectorBytes);
            }
        const bool any =
            std::any_of(blocks.begin(), blocks.end(), [&](const VertexBlock& b) { return !(b.*info.member).empty(); });
        // An attribute that no block has gets no source at all, rather than one full of neutral
        // values.
        if (!any) continue;
        if (blocks.size() == 1) {
            sources.push_back(makeSource(std::move(blocks.front().*info.member), info, total));
            continue;
        }
        std::vector<std::uint8_t> joined;
        joined.reserve(static_cast<std::size_t>(total) * vectorBytes);
        for (VertexBlock& block : blocks) {
            std::vector<std::uint8_t>& own = block.*info.member;
            if (!own.empty()) {
                joined.insert(joined.end(), own.begin(), own.end());
                // Swapping with an empty vector releases the memory now; clear() would keep the
                // capacity.
                std::vector<std::uint8_t>().swap(own);
                continue;
            }
            // Filling the gap keeps vertex v at the same place in every source: 3 vertices without
            // normals add 36 bytes of (0, 0, 1).
            for (std::int64_t v = 0; v < block.vertexCount; ++v) {
                const std::size_t at = joined.size();
                joined.resize(at + vectorBytes);
                std::memcpy(joined.data() + at, info.neutral, vectorBytes);
            }
        }
        sources.push_back(makeSource(std::move(joined), info, total));
    }

    std::vector<GeometryElementPtr> made;
    std::vector<MaterialPtr> materials;
    made.reserve(elements.size());
    for (ElementIndices& element : elements) {
        const auto base =
            static_cast<std::uint32_t>(element.block < firstVertex.size() ? firstVertex[element.block] : 0);
        if (element.isStored) {
            const int storedWidth = std::clamp(element.minimumBytesPerIndex, 1, 4);
            if (const auto& shared = element.storedInBuffer) {
                // The base is also 0 for a later block when those before it have no vertices.
                if (base == 0) {
                    const std::int64_t count =
                        primitiveCount(element.primitiveType, static_cast<std::size_t>(shared->length / storedWidth));
                    made.push_back(std::make_shared<GeometryElement>(shared->buffer, element.primitiveType, count,
                                                                     storedWidth, shared->offset, shared->length));
                    materials.push_back(element.material);
                    continue;
                }
                // The values must be shifted, and the shared buffer is not this geometry's to
                // change, so they are copied first.
                const std::uint8_t* first = shared->buffer->data() + shared->offset;
                element.stored.assign(first, first + shared->length);
            }
            if (base == 0) {
                // The count is taken before the bytes are moved away.
                const std::int64_t count = primitiveCount(element.primitiveType, element.stored.size() / storedWidth);
                made.push_back(std::make_shared<GeometryElement>(
                    std::make_shared<std::vector<std::uint8_t>>(std::move(element.stored)), element.primitiveType,
                    count, storedWidth));
                materials.push_back(element.material);
                continue;
            }
            // From here on stored indices take the same path as plain ones.
            element.indices = widened(element.stored, storedWidth);
            std::vector<std::uint8_t>().swap(element.stored);
        }
        std::uint32_t largest = 0;
        for (std::uint32_t& index : element.indices) {
            index += base;
            largest = std::max(largest, index);
        }
        // The width is chosen after the shift: index 10 in a block that starts at vertex 250
        // becomes 260 and no longer fits the one byte it was stored in.
        const int width = widthFor(largest, element.minimumBytesPerIndex);
        auto bytes =
            std::make_shared<std::vector<std::uint8_t>>(element.indices.size() * static_cast<std::size_t>(width));
        // Each width in a loop of its own, which the compiler turns into vector code (or one copy).
        if (width == 4) {
            if (!bytes->empty()) std::memcpy(bytes->data(), element.indices.data(), bytes->size());
        } else if (width == 2) {
            narrowInto<std::uint16_t>(element.indices, bytes->data());
        } else {
            narrowInto<std::uint8_t>(element.indices, bytes->data());
        }
        const std::int64_t count = primitiveCount(element.primitiveType, element.indices.size());
        std::vector<std::uint32_t>().swap(element.indices);
        made.push_back(std::make_shared<GeometryElement>(std::move(bytes), element.primitiveType, count, width));
        materials.push_back(element.material);
    }
    GeometryPtr geometry = Geometry::make(std::move(sources), std::move(made));
    // Each path through the loop adds one element and one material together, so the two lists
    // match by position, null materials included.
    geometry->setMaterials(std::move(materials));
    return geometry;
}

} // namespace platform::scene::detail
