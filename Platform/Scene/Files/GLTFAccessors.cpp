/*
 * Turns glTF accessors into packed floats or vertex indices, or into positions where the stored
 * bytes can be used in place. An accessor is first looked up by accessorAt; elements in a buffer
 * view are then located by elementsStart, which relies on bufferViewRange, and only after that do
 * the copying functions charge the ConversionBudget and allocate. That budget is passed by
 * reference, so the claims of successive reads add up. Index reading is layered: storedIndices
 * validates, copyStoredIndices copies, readStoredIndexAccessor joins the two, and
 * readIndexAccessor widens the result to 32 bits. Bad input surfaces as a SceneFileError with the
 * malformed code.
 */
#include "Platform/Scene/Files/GLTFAccessors.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "Platform/Scene/Files/SceneFileError.h"

namespace platform::scene::detail {

namespace {

using Code = SceneFileError::Code;

// Unpacked geometry may exceed its packed form (8-bit normalised coordinates become floats, absent attributes get
// neutral values), but never by more than this factor in a file that is not built to blow up.
constexpr std::uint64_t kExpansion = 32;
// This is 16 MiB on top of the multiple, so a file without buffer bytes can still unpack that
// much, and one with 1 MiB of buffers gets 32 + 16 = 48 MiB.
constexpr std::uint64_t kAllowance = 16u << 20;

// Since this never returns, the checks below need no else branch: code after a failed check can
// rely on the condition it tested.
[[noreturn]] void fail(const std::filesystem::path& file, const std::string& reason) {
    throw SceneFileError(Code::malformed, file, reason);
}

// Bytes per component, with 0 standing for a type that is not handled, such as
// TINYGLTF_COMPONENT_TYPE_DOUBLE. accessorAt rejects that 0, so later code can multiply and divide
// by the size.
int componentSize(int componentType) {
    switch (componentType) {
    case TINYGLTF_COMPONENT_TYPE_BYTE:
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE:
        return 1;
    case TINYGLTF_COMPONENT_TYPE_SHORT:
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT:
        return 2;
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT:
    case TINYGLTF_COMPONENT_TYPE_FLOAT:
        return 4;
    default:
        return 0;
    }
}

// Components per element, where 0 again means unknown and is rejected by accessorAt. Multiplied by
// componentSize it gives the stored element size: a VEC3 of 16-bit values takes 3 * 2 = 6 bytes.
int componentCount(int type) {
    switch (type) {
    case TINYGLTF_TYPE_SCALAR:
        return 1;
    case TINYGLTF_TYPE_VEC2:
        return 2;
    case TINYGLTF_TYPE_VEC3:
        return 3;
    case TINYGLTF_TYPE_VEC4:
        return 4;
    case TINYGLTF_TYPE_MAT2:
        return 4;
    case TINYGLTF_TYPE_MAT3:
        return 9;
    case TINYGLTF_TYPE_MAT4:
        return 16;
    default:
        return 0;
    }
}

// Used only to word an error message, which is why the matrix types share one text.
const char* typeName(int type) {
    switch (type) {
    case TINYGLTF_TYPE_SCALAR:
        return "SCALAR";
    case TINYGLTF_TYPE_VEC2:
        return "VEC2";
    case TINYGLTF_TYPE_VEC3:
        return "VEC3";
    case TINYGLTF_TYPE_VEC4:
        return "VEC4";
    default:
        return "a matrix type";
    }
}

// Reads one component as a float. The multi-byte cases go through memcpy because p may have any
// alignment within the buffer. The caller must have checked that the component's bytes exist.
float component(const std::uint8_t* p, int componentType, bool normalized) {
    switch (componentType) {
    case TINYGLTF_COMPONENT_TYPE_BYTE: {
        // The signed range is lopsided: -128 / 127 is about -1.008, so the result is clamped to
        // keep normalised values within -1...1. The 16-bit case does the same for -32768.
        const auto v = static_cast<std::int8_t>(*p);
        return normalized ? std::max(v / 127.0f, -1.0f) : static_cast<float>(v);
    }
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE:
        return normalized ? *p / 255.0f : static_cast<float>(*p);
    case TINYGLTF_COMPONENT_TYPE_SHORT: {
        std::int16_t v;
        std::memcpy(&v, p, 2);
        return normalized ? std::max(v / 32767.0f, -1.0f) : static_cast<float>(v);
    }
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT: {
        std::uint16_t v;
        std::memcpy(&v, p, 2);
        return normalized ? v / 65535.0f : static_cast<float>(v);
    }
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT: {
        std::uint32_t v;
        std::memcpy(&v, p, 4);
        // The division is done in double because a float cannot hold 4294967295 exactly; only the
        // quotient is narrowed.
        return normalized ? static_cast<float>(v / 4294967295.0) : static_cast<float>(v);
    }
    // accessorAt has already refused unknown types, so only 32-bit floats arrive here. They are
    // returned as stored, whatever normalized says.
    default: {
        float v;
        std::memcpy(&v, p, 4);
        return v;
    }
    }
}

// Any size other than 1 or 2 is read as four bytes, so callers must pass the width of an unsigned
// type they have already accepted. It serves both sparse indices and the widening of vertex
// indices.
std::uint32_t unsignedValue(const std::uint8_t* p, int size) {
    if (size == 1) return *p;
    if (size == 2) {
        std::uint16_t v;
        std::memcpy(&v, p, 2);
        return v;
    }
    std::uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

// count elements of elementSize bytes, stride apart, starting offset bytes into a buffer view: the position of the
// first byte in the view's buffer, after checking that all of them lie inside the view.
std::uint64_t elementsStart(const tinygltf::Model& model, int view, std::uint64_t offset, std::uint64_t count,
                            std::uint64_t elementSize, std::uint64_t stride, const std::string& what,
                            const std::filesystem::path& file, const tinygltf::Buffer*& buffer) {
    // The view is validated and buffer is set even when count is 0, so the caller gets a usable
    // buffer pointer on every normal return.
    const BufferViewRange range = bufferViewRange(model, view, what, file);
    buffer = range.buffer;
    // With no elements there is nothing to measure, so offset is neither checked nor added: the
    // result is the start of the view.
    if (count == 0) return range.offset;
    // offset + (count - 1) * stride + elementSize <= length, without overflow: count is below 2^32 here.
    const std::uint64_t span = (count - 1) * stride + elementSize;
    // The last element needs no padding after it: 3 elements of 12 bytes at stride 20 span 2 * 20
    // + 12 = 52 bytes, not 60. Testing offset first keeps range.length - offset from wrapping
    // below zero.
    if (offset > range.length || span > range.length - offset)
        fail(file, what + " needs " + std::to_string(offset + span) + " bytes of buffer view " + std::to_string(view) +
                       ", which holds " + std::to_string(range.length));
    return range.offset + offset;
}

// The common gate for accessor lookups. Whatever it returns has a valid index, a known component
// type and type, and a count that fits in 32 bits. The reference points into the model and lives
// no longer than it does.
const tinygltf::Accessor& accessorAt(const tinygltf::Model& model, int index, const std::string& use,
                                     const std::filesystem::path& file) {
    if (index < 0 || static_cast<std::size_t>(index) >= model.accessors.size())
        fail(file, use + " names accessor " + std::to_string(index) + ", which does not exist");
    const tinygltf::Accessor& accessor = model.accessors[static_cast<std::size_t>(index)];
    if (componentSize(accessor.componentType) == 0 || componentCount(accessor.type) == 0)
        fail(file, "accessor " + std::to_string(index) + " has an unknown component type or type");
    // The size arithmetic in this file rests on this limit: even 16 components of 4 bytes for each
    // of 2^32 elements come to 2^38 bytes, far within 64 bits.
    if (accessor.count > std::numeric_limits<std::uint32_t>::max())
        fail(file, "accessor " + std::to_string(index) + " claims " + std::to_string(accessor.count) + " elements");
    return accessor;
}

} // namespace

// bufferBytes fixes the limit once, for all later calls of spend. The path is kept so that
// failures, here and in the functions that take a budget, can name the file.
ConversionBudget::ConversionBudget(std::uint64_t bufferBytes, std::filesystem::path file)
    : left_(bufferBytes * kExpansion + kAllowance), file_(std::move(file)) {}

// The comparison comes before the subtraction, so left_ cannot wrap around, and a refused request
// leaves the budget unchanged. Callers must spend before they allocate, or the limit would come
// too late.
void ConversionBudget::spend(std::uint64_t bytes, const std::string& what) {
    if (bytes > left_)
        fail(file_, what + " would unpack to " + std::to_string(bytes) + " bytes, more than the file's data can back");
    left_ -= bytes;
}

BufferViewRange bufferViewRange(const tinygltf::Model& model, int index, const std::string& use,
                                const std::filesystem::path& file) {
    if (index < 0 || static_cast<std::size_t>(index) >= model.bufferViews.size())
        fail(file, use + " names buffer view " + std::to_string(index) + ", which does not exist");
    const tinygltf::BufferView& view = model.bufferViews[static_cast<std::size_t>(index)];
    if (view.buffer < 0 || static_cast<std::size_t>(view.buffer) >= model.buffers.size())
        fail(file, "buffer view " + std::to_string(index) + " names buffer " + std::to_string(view.buffer) +
                       ", which does not exist");
    const tinygltf::Buffer& buffer = model.buffers[static_cast<std::size_t>(view.buffer)];
    const std::uint64_t size = buffer.data.size();
    // Written as two comparisons so that byteOffset + byteLength is never summed in the test,
    // where it could overflow. For a buffer of 100 bytes, offset 90 leaves room for a length of at
    // most 10.
    if (view.byteOffset > size || view.byteLength > size - view.byteOffset)
        fail(file, "buffer view " + std::to_string(index) + " spans bytes " + std::to_string(view.byteOffset) + " to " +
                       std::to_string(static_cast<std::uint64_t>(view.byteOffset) + view.byteLength) + " of buffer " +
                       std::to_string(view.buffer) + ", which holds " + std::to_string(size));
    return {&buffer, view.byteOffset, view.byteLength};
}

std::int64_t accessorCount(const tinygltf::Model& model, int index, const std::string& use,
                           const std::filesystem::path& file) {
    // The cast keeps the value, because accessorAt limits the count to 32 bits.
    return static_cast<std::int64_t>(accessorAt(model, index, use, file).count);
}

std::optional<FloatsInPlace> floatsInPlace(const tinygltf::Model& model, int index,
                                           std::initializer_list<int> allowedTypes, const std::string& use,
                                           const std::filesystem::path& file) {
    const tinygltf::Accessor& accessor = accessorAt(model, index, use, file);
    // These cases need converting, or have nothing to share, so the answer is none rather than an
    // error. That includes a type outside allowedTypes, for which readFloatAccessor throws
    // instead. The buffer view has not been examined at this point.
    if (std::find(allowedTypes.begin(), allowedTypes.end(), accessor.type) == allowedTypes.end() ||
        accessor.componentType != TINYGLTF_COMPONENT_TYPE_FLOAT || accessor.bufferView < 0 ||
        accessor.sparse.isSparse || accessor.count == 0)
        return std::nullopt;
    const std::uint64_t elementSize = static_cast<std::uint64_t>(componentCount(accessor.type)) * sizeof(float);
    const std::string what = "accessor " + std::to_string(index);
    (void)bufferViewRange(model, accessor.bufferView, what, file);
    // The range check just above has proved this index valid. The view itself is needed as well,
    // because BufferViewRange does not carry the stride.
    const tinygltf::BufferView& view = model.bufferViews[static_cast<std::size_t>(accessor.bufferView)];
    std::uint64_t stride = elementSize;
    if (view.byteStride != 0) {
        // A stride of 0 means packed. A declared one smaller than an element would make neighbours
        // overlap and is refused; one equal to the element size still counts as packed below.
        if (view.byteStride < elementSize) fail(file, what + " has elements larger than its buffer view's stride");
        stride = view.byteStride;
    }
    const tinygltf::Buffer* buffer = nullptr;
    const std::uint64_t start = elementsStart(model, accessor.bufferView, accessor.byteOffset, accessor.count,
                                              elementSize, stride, what, file, buffer);
    // Interleaved attributes are read out packed: sharing theirs would keep the others with each.
    if (start % sizeof(float) != 0 || stride != elementSize) return std::nullopt;
    // Stride and element size are equal here, so elementBytes serves as both. For 100 VEC3
    // elements it is 12, and bytes is 1200.
    return FloatsInPlace{view.buffer, start, elementSize, accessor.count * elementSize};
}

std::vector<std::uint8_t> readFloatAccessor(const tinygltf::Model& model, int index,
                                            std::initializer_list<int> allowedTypes, const std::string& use,
                                            ConversionBudget& budget) {
    const std::filesystem::path& file = budget.file();
    const tinygltf::Accessor& accessor = accessorAt(model, index, use, file);
    // Unlike floatsInPlace, this treats an unexpected type as an error, since the caller would
    // otherwise take the returned floats for elements of another size.
    if (std::find(allowedTypes.begin(), allowedTypes.end(), accessor.type) == allowedTypes.end())
        fail(file, use + " reads accessor " + std::to_string(index) + " of type " + typeName(accessor.type) +
                       ", which it cannot use");
    const int components = componentCount(accessor.type);
    const int size = componentSize(accessor.componentType);
    const std::uint64_t count = accessor.count;
    const std::uint64_t elementSize = static_cast<std::uint64_t>(components) * static_cast<std::uint64_t>(size);
    const std::string what = "accessor " + std::to_string(index);
    // The output takes four bytes per component whatever the stored width: 1000 VEC3 elements of
    // 8-bit values occupy 3000 bytes when packed in the file but 12000 here.
    const std::uint64_t outBytes = count * static_cast<std::uint64_t>(components) * sizeof(float);
    std::vector<std::uint8_t> out;
    float* values = nullptr;
    if (accessor.bufferView >= 0) {
        (void)bufferViewRange(model, accessor.bufferView, what, file);
        // The same stride rule as in floatsInPlace, repeated because this function also reads
        // component types that are narrower than a float.
        std::uint64_t stride = elementSize;
        if (const std::uint64_t declared = model.bufferViews[static_cast<std::size_t>(accessor.bufferView)].byteStride;
            declared != 0) {
            if (declared < elementSize) fail(file, what + " has elements larger than its buffer view's stride");
            stride = declared;
        }
        const tinygltf::Buffer* buffer = nullptr;
        const std::uint64_t start = elementsStart(model, accessor.bufferView, accessor.byteOffset, count, elementSize,
                                                  stride, what, file, buffer);
        // Placed after the bounds check and before the first allocation, so a count the view
        // cannot back never reaches the budget, and one the budget cannot cover never reaches the
        // vector.
        budget.spend(outBytes, what);
        const std::uint8_t* base = buffer->data.data() + start;
        if (accessor.componentType == TINYGLTF_COMPONENT_TYPE_FLOAT && stride == elementSize) {
            // Packed floats are taken as they are stored, in one go.
            out.assign(base, base + outBytes);
        } else {
            // Only the size is set here; the loops below fill the elements in.
            out.resize(outBytes);
        }
        values = reinterpret_cast<float*>(out.data());
        if (accessor.componentType == TINYGLTF_COMPONENT_TYPE_FLOAT) {
            // Interleaved floats element by element.
            if (stride != elementSize) {
                // The source advances by stride and the output by elementSize. For VEC3 floats at
                // stride 32, element 2 is copied from byte 64 of the source to byte 24 of the
                // output.
                for (std::uint64_t i = 0; i < count; ++i)
                    std::memcpy(out.data() + i * elementSize, base + i * stride, elementSize);
            }
        } else {
            // Reached for the integer types. Source positions count in bytes of the stored width,
            // while output positions count in floats, so component 1 of element 2 in a VEC3 lands
            // at values[7].
            for (std::uint64_t i = 0; i < count; ++i) {
                const std::uint8_t* element = base + i * stride;
                for (int c = 0; c < components; ++c)
                    values[i * static_cast<std::uint64_t>(components) + static_cast<std::uint64_t>(c)] =
                        component(element + c * size, accessor.componentType, accessor.normalized);
            }
        }
    }
    if (!values) {
        // No buffer view: zeros, which only the budget bounds.
        budget.spend(outBytes, what);
        // resize fills with zero bytes, which read as 0.0f, and the sparse values below are laid
        // over them. An accessor with no elements may also pass through here, as data() of an
        // empty vector can be null; it then spends 0 bytes.
        out.resize(outBytes);
        values = reinterpret_cast<float*>(out.data());
    }
    // Substitution runs last because it overwrites elements of the finished base array. It
    // allocates nothing more, so nothing further is spent.
    if (accessor.sparse.isSparse) {
        // A negative count is raised to 0 before the cast, which would otherwise make it huge; the
        // test below still looks at the original value and refuses anything under 1.
        const auto sparseCount = static_cast<std::uint64_t>(std::max(accessor.sparse.count, 0));
        if (accessor.sparse.count < 1 || sparseCount > count)
            fail(file, what + " has " + std::to_string(accessor.sparse.count) + " sparse values for " +
                           std::to_string(count) + " elements");
        // componentSize also accepts signed and float types, so a non-zero size is not enough, and
        // those types are excluded by name. What remains is unsigned 8, 16 or 32 bits, as
        // unsignedValue expects.
        const int indexSize = componentSize(accessor.sparse.indices.componentType);
        if (indexSize == 0 || accessor.sparse.indices.componentType == TINYGLTF_COMPONENT_TYPE_BYTE ||
            accessor.sparse.indices.componentType == TINYGLTF_COMPONENT_TYPE_SHORT ||
            accessor.sparse.indices.componentType == TINYGLTF_COMPONENT_TYPE_FLOAT)
            fail(file, what + " has sparse indices of a type glTF does not allow");
        // Checked before the casts below, which would turn a negative offset into an enormous
        // unsigned one.
        if (accessor.sparse.indices.byteOffset < 0 || accessor.sparse.values.byteOffset < 0)
            fail(file, what + " has a negative sparse offset");
        const tinygltf::Buffer* indexBuffer = nullptr;
        const tinygltf::Buffer* valueBuffer = nullptr;
        // Indices and values are two separate packed arrays with sparseCount entries each, so the
        // element size is passed as the stride for both. Both are measured before any element is
        // replaced.
        const std::uint64_t indexStart = elementsStart(
            model, accessor.sparse.indices.bufferView, static_cast<std::uint64_t>(accessor.sparse.indices.byteOffset),
            sparseCount, static_cast<std::uint64_t>(indexSize), static_cast<std::uint64_t>(indexSize),
            what + " (sparse indices)", file, indexBuffer);
        const std::uint64_t valueStart = elementsStart(
            model, accessor.sparse.values.bufferView, static_cast<std::uint64_t>(accessor.sparse.values.byteOffset),
            sparseCount, elementSize, elementSize, what + " (sparse values)", file, valueBuffer);
        for (std::uint64_t s = 0; s < sparseCount; ++s) {
            const std::uint32_t target = unsignedValue(
                indexBuffer->data.data() + indexStart + s * static_cast<std::uint64_t>(indexSize), indexSize);
            // This guards the write below: a target at or past count would land outside out. If
            // the same target occurs twice, the later entry wins.
            if (target >= count)
                fail(file, what + " substitutes element " + std::to_string(target) + " of " + std::to_string(count));
            // Replacement values have the accessor's own component type and normalisation, so they
            // are converted exactly like the base elements.
            const std::uint8_t* element = valueBuffer->data.data() + valueStart + s * elementSize;
            for (int c = 0; c < components; ++c)
                values[target * static_cast<std::uint64_t>(components) + static_cast<std::uint64_t>(c)] =
                    component(element + c * size, accessor.componentType, accessor.normalized);
        }
    }
    return out;
}

namespace {

// The first index at or above vertexCount among count values of Value, by the largest first in a loop without exits.
template <class Value>
void checkIndices(const std::uint8_t* bytes, std::size_t count, std::int64_t vertexCount, const std::string& what,
                  const std::filesystem::path& file) {
    // Eight running maxima, which the compiler keeps in one vector register.
    std::uint32_t lanes[8] = {};
    // Whole groups of eight go first, and the loop after them takes the rest: with 19 indices,
    // positions 0 to 15 are read in two groups and 16 to 18 singly.
    std::size_t at = 0;
    for (; at + 8 <= count; at += 8) {
        Value v[8];
        std::memcpy(v, bytes + at * sizeof(Value), sizeof v);
        for (int k = 0; k < 8; ++k)
            lanes[k] = std::max<std::uint32_t>(lanes[k], v[k]);
    }
    // Merging the lanes gives the maximum of the full groups, or 0 if there were none, and the
    // tail then continues from it.
    std::uint32_t largest = *std::max_element(std::begin(lanes), std::end(lanes));
    for (; at < count; ++at) {
        Value v;
        std::memcpy(&v, bytes + at * sizeof(Value), sizeof(Value));
        largest = std::max<std::uint32_t>(largest, v);
    }
    // One comparison settles the usual case. The count is tested separately because largest is 0
    // for an empty array, which would otherwise fail against a vertexCount of 0. Comparing as
    // signed 64-bit keeps large 32-bit indices positive.
    if (count == 0 || static_cast<std::int64_t>(largest) < vertexCount) return;
    // Reached only when some index is out of range. The second pass finds the first offender,
    // since the maxima do not record where they came from.
    for (std::size_t i = 0; i < count; ++i) {
        Value v;
        std::memcpy(&v, bytes + i * sizeof(Value), sizeof(Value));
        if (static_cast<std::int64_t>(v) >= vertexCount)
            fail(file, what + " holds index " + std::to_string(v) + " at position " + std::to_string(i) +
                           ", out of range for " + std::to_string(vertexCount) + " vertices");
    }
}

} // namespace

StoredIndices storedIndices(const tinygltf::Model& model, int index, std::optional<std::int64_t> vertexCount,
                            const std::string& use, const std::filesystem::path& file) {
    const tinygltf::Accessor& accessor = accessorAt(model, index, use, file);
    const std::string what = "index accessor " + std::to_string(index);
    // Signed and float components are refused here, which leaves the widths 1, 2 and 4 that the
    // branches below tell apart.
    if (accessor.type != TINYGLTF_TYPE_SCALAR || (accessor.componentType != TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE &&
                                                  accessor.componentType != TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT &&
                                                  accessor.componentType != TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT))
        fail(file, what + " does not hold unsigned scalar integers");
    // The result describes one contiguous stretch of stored bytes, and neither an implicit array
    // of zeros nor sparse substitutions could be expressed that way.
    if (accessor.bufferView < 0 || accessor.sparse.isSparse) fail(file, what + " is not a plain buffer view");
    StoredIndices found;
    found.byteWidth = componentSize(accessor.componentType);
    // Indices are tightly packed: glTF gives their buffer views no stride.
    const auto width = static_cast<std::uint64_t>(found.byteWidth);
    const tinygltf::Buffer* buffer = nullptr;
    found.offset = elementsStart(model, accessor.bufferView, accessor.byteOffset, accessor.count, width, width, what,
                                 file, buffer);
    found.buffer = model.bufferViews[static_cast<std::size_t>(accessor.bufferView)].buffer;
    found.bytes = accessor.count * width;
    // Without a vertexCount only the position and size are checked, so the values may still exceed
    // the caller's vertex array.
    if (!vertexCount) return found;
    const std::uint8_t* base = buffer->data.data() + found.offset;
    const std::size_t count = accessor.count;
    // The stored width picks the instantiation, so indices are compared in place without being
    // widened into a temporary array first.
    if (found.byteWidth == 1)
        checkIndices<std::uint8_t>(base, count, *vertexCount, what, file);
    else if (found.byteWidth == 2)
        checkIndices<std::uint16_t>(base, count, *vertexCount, what, file);
    else
        checkIndices<std::uint32_t>(base, count, *vertexCount, what, file);
    return found;
}

std::vector<std::uint8_t> readStoredIndexAccessor(const tinygltf::Model& model, int index, std::int64_t vertexCount,
                                                  int& byteWidth, const std::string& use, ConversionBudget& budget) {
    // Range and value errors are thrown from here, before the copy is charged. byteWidth is
    // assigned only once they have passed.
    const StoredIndices found = storedIndices(model, index, vertexCount, use, budget.file());
    byteWidth = found.byteWidth;
    return copyStoredIndices(model, found, index, budget);
}

std::vector<std::uint8_t> copyStoredIndices(const tinygltf::Model& model, const StoredIndices& found, int index,
                                            ConversionBudget& budget) {
    // Charges four bytes per index whatever the stored width, which also covers the widened array
    // of readIndexAccessor. For 300 bytes of 16-bit indices, 300 / 2 * 4 = 600 bytes are spent.
    budget.spend(found.bytes / static_cast<std::uint64_t>(found.byteWidth) * sizeof(std::uint32_t),
                 "index accessor " + std::to_string(index));
    // found must come from storedIndices on this same model, as its buffer index and range are
    // used without another check.
    const std::uint8_t* base = model.buffers[static_cast<std::size_t>(found.buffer)].data.data() + found.offset;
    return std::vector<std::uint8_t>(base, base + found.bytes);
}

std::vector<std::uint32_t> readIndexAccessor(const tinygltf::Model& model, int index, std::int64_t vertexCount,
                                             int& byteWidth, const std::string& use, ConversionBudget& budget) {
    const std::vector<std::uint8_t> stored = readStoredIndexAccessor(model, index, vertexCount, byteWidth, use, budget);
    const auto width = static_cast<std::size_t>(byteWidth);
    // byteWidth was set by the call above, and the stored size is a whole multiple of it, so the
    // division yields the exact number of indices.
    std::vector<std::uint32_t> indices(stored.size() / width);
    if (width == 4) {
        // An empty vector may return a null data(), which memcpy must not be given even for zero
        // bytes.
        if (!indices.empty()) std::memcpy(indices.data(), stored.data(), stored.size());
    } else {
        // Narrow indices are widened one by one: the 16-bit value at position 3 is read from byte
        // 6.
        for (std::size_t i = 0; i < indices.size(); ++i)
            indices[i] = unsignedValue(stored.data() + i * width, byteWidth);
    }
    return indices;
}

} // namespace platform::scene::detail
