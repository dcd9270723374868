// Internal to the glTF reader (namespace detail): reading accessors with every count, offset and stride measured
// against the bytes of their buffer view before anything is allocated, and a budget that bounds what a file's
// accessors may unpack to in all, so that many small claims on one buffer cannot add up to a huge allocation.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <tiny_gltf.h>

namespace platform::scene::detail {

// What reading a file may allocate for its geometry: a multiple of the bytes its buffers hold, and a little more for
// accessors without buffer view (which glTF fills with zeros).
class ConversionBudget {
public:
    ConversionBudget(std::uint64_t bufferBytes, std::filesystem::path file);
    // Takes bytes from the budget; throws SceneFileError (malformed) when they are not there.
    void spend(std::uint64_t bytes, const std::string& what);
    const std::filesystem::path& file() const { return file_; }

private:
    std::uint64_t left_;
    std::filesystem::path file_;
};

// The accessor's elements as packed floats, components per element as stored (normalised integers scaled to
// 0...1 or -1...1, other integers widened), sparse substitutions applied. Throws SceneFileError (malformed) for an
// index out of range, a type other than expected, or data that its buffer view does not hold.
std::vector<std::uint8_t> readFloatAccessor(const tinygltf::Model& model, int index,
                                            std::initializer_list<int> allowedTypes, const std::string& use,
                                            ConversionBudget& budget);

// Where the accessor's elements lie in their buffer when they can be read there as they are: packed 32-bit floats
// of one of the allowed types, in a buffer view, without sparse substitutions, aligned to their floats. Checked as
// readFloatAccessor checks them (which throws for what it would refuse); none where they need converting.
struct FloatsInPlace {
    int buffer = 0;                 // the index of the buffer in the model
    std::uint64_t offset = 0;       // of the first element in the buffer
    std::uint64_t elementBytes = 0; // of one element, and from one to the next
    std::uint64_t bytes = 0;        // of all the elements
};
std::optional<FloatsInPlace> floatsInPlace(const tinygltf::Model& model, int index,
                                           std::initializer_list<int> allowedTypes, const std::string& use,
                                           const std::filesystem::path& file);

// The accessor's element count, after the same checks of its index.
std::int64_t accessorCount(const tinygltf::Model& model, int index, const std::string& use,
                           const std::filesystem::path& file);

// An index accessor (scalar, unsigned 8, 16 or 32 bits), each value checked to be below vertexCount. byteWidth is set
// to the stored width.
std::vector<std::uint32_t> readIndexAccessor(const tinygltf::Model& model, int index, std::int64_t vertexCount,
                                             int& byteWidth, const std::string& use, ConversionBudget& budget);

// Where an index accessor's values lie, as the file stores them, after the same checks as readIndexAccessor's (each
// value's against vertexCount only where one is given).
struct StoredIndices {
    int buffer = 0;           // the index of the buffer in the model
    std::uint64_t offset = 0; // of the first value in the buffer
    std::uint64_t bytes = 0;  // of all of them
    int byteWidth = 1;        // of each: 1, 2 or 4
};
StoredIndices storedIndices(const tinygltf::Model& model, int index, std::optional<std::int64_t> vertexCount,
                            const std::string& use, const std::filesystem::path& file);

// A copy of indices found so (index names their accessor in the budget's message), spent from the budget.
std::vector<std::uint8_t> copyStoredIndices(const tinygltf::Model& model, const StoredIndices& found, int index,
                                            ConversionBudget& budget);

// The same indices as the file stores them, byteWidth bytes each, after the same checks.
std::vector<std::uint8_t> readStoredIndexAccessor(const tinygltf::Model& model, int index, std::int64_t vertexCount,
                                                  int& byteWidth, const std::string& use, ConversionBudget& budget);

// The bytes of a buffer view, checked against its buffer: the first byte's position in the buffer and the length.
struct BufferViewRange {
    const tinygltf::Buffer* buffer = nullptr;
    std::uint64_t offset = 0;
    std::uint64_t length = 0;
};
BufferViewRange bufferViewRange(const tinygltf::Model& model, int index, const std::string& use,
                                const std::filesystem::path& file);

} // namespace platform::scene::detail
