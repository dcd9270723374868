// Internal to the scene file readers and writers (namespace detail::usd): the ".usdc" binary crate's own numbers,
// shared by the crate writer and the crate reader. A crate is the bootstrap (magic, version, the offset of the table
// of contents), then values and sections anywhere behind it, then the table of contents: a count and, per section,
// its name in 16 bytes, its offset and its size. Every value is held by a 64-bit reference: the array, inlined and
// compressed bits, the value type in bits 48 to 55, and below them the payload (an inlined value, or the value's
// offset in the file).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace platform::scene::detail::usd {

// Value types of the crate, by their number in a value's reference.
enum CrateType : int {
    Bool = 1,
    UChar = 2,
    Int = 3,
    UInt = 4,
    Int64 = 5,
    UInt64 = 6,
    Half = 7,
    Float = 8,
    Double = 9,
    String = 10,
    Token = 11,
    AssetPath = 12,
    Matrix2d = 13,
    Matrix3d = 14,
    Matrix4d = 15,
    Quatd = 16,
    Quatf = 17,
    Quath = 18,
    Vec2d = 19,
    Vec2f = 20,
    Vec2h = 21,
    Vec2i = 22,
    Vec3d = 23,
    Vec3f = 24,
    Vec3h = 25,
    Vec3i = 26,
    Vec4d = 27,
    Vec4f = 28,
    Vec4h = 29,
    Vec4i = 30,
    Dictionary = 31,
    TokenListOp = 32,
    StringListOp = 33,
    PathListOp = 34,
    ReferenceListOp = 35,
    IntListOp = 36,
    Int64ListOp = 37,
    UIntListOp = 38,
    UInt64ListOp = 39,
    PathVector = 40,
    TokenVector = 41,
    Specifier = 42,
    Permission = 43,
    Variability = 44,
    VariantSelectionMap = 45,
    TimeSamples = 46,
    Payload = 47,
    DoubleVector = 48,
    LayerOffsetVector = 49,
    StringVector = 50,
    ValueBlock = 51,
    PayloadListOp = 55,
    TimeCode = 56,
};
// The highest type number a crate of the versions read may hold.
constexpr int lastCrateType = TimeCode;

// Kinds of record (the SPECS section's type numbers).
enum RecordType : int {
    attributeRecord = 1,
    primRecord = 6,
    pseudoRootRecord = 7,
    relationshipRecord = 8,
    variantRecord = 10,
    variantSetRecord = 11
};

// The bits of a value reference.
constexpr std::uint64_t arrayBit = 1ull << 63, inlinedBit = 1ull << 62, compressedBit = 1ull << 61;
constexpr int typeShift = 48;
constexpr std::uint64_t payloadMask = (1ull << typeShift) - 1;

// A value reference of the type, with the payload (cut to its 48 bits).
constexpr std::uint64_t valueReference(CrateType type, bool inlined, bool array, std::uint64_t payload) {
    return (array ? arrayBit : 0) | (inlined ? inlinedBit : 0) | (std::uint64_t(type) << typeShift) |
           (payload & payloadMask);
}

// The bootstrap: "PXR-USDC", the version in three bytes from byte 8, the table of contents' offset at byte 16. The
// writer reserves a header of headerSize bytes for it; the reader needs the bootstrap only.
constexpr const char* crateMagic = "PXR-USDC";
constexpr std::size_t magicSize = 8;
constexpr std::size_t versionOffset = 8;
constexpr std::size_t tocOffsetOffset = 16;
constexpr std::size_t bootstrapSize = 24;
constexpr std::size_t headerSize = 88;
// The version written, and the oldest and newest minor versions read (major 0 only).
constexpr std::uint8_t writtenVersion[3] = {0, 8, 0};
constexpr int oldestMinorVersion = 4, newestMinorVersion = 10;
// A section's entry in the table of contents: its name, NUL-padded, then its offset and size.
constexpr std::size_t sectionNameSize = 16;
constexpr std::size_t tocEntrySize = sectionNameSize + 8 + 8;

// The sections, in the order they are written and read.
constexpr const char* tokensSection = "TOKENS";
constexpr const char* stringsSection = "STRINGS";
constexpr const char* fieldsSection = "FIELDS";
constexpr const char* fieldSetsSection = "FIELDSETS";
constexpr const char* pathsSection = "PATHS";
constexpr const char* specsSection = "SPECS";

// A compressed block starts with its chunk count: 0 for one LZ4 block that follows, else each chunk's 32-bit size
// and data.
constexpr std::uint8_t singleBlock = 0;
// LZ4 never expands a block by more than this factor (one byte of a literal-free match codes 255 bytes).
constexpr std::uint64_t lz4MaximumRatio = 255;

// The crate's integer coding of a list of integers, before LZ4: the most common difference between neighbours (in
// the integers' width), two bits per integer, then the differences that are not the common one. A code of 0 is the
// common difference; 1, 2 and 3 a difference of a quarter, a half or the whole width follows (8, 16 or 32 bits for
// 32-bit integers; 16, 32 or 64 bits for 64-bit ones).
enum IntegerCode : int { commonDifference = 0, quarterWidth = 1, halfWidth = 2, fullWidth = 3 };
constexpr int integerCodeBits = 2;
// The bytes of a difference of the code, in a list of integers of that many bytes.
constexpr std::size_t codedWidth(int code, std::size_t integerSize) {
    return code == commonDifference ? 0 : (integerSize / 4) << (code - 1);
}
// The bytes of the codes of count integers.
constexpr std::size_t codesSize(std::uint64_t count) {
    return std::size_t((count * integerCodeBits + 7) / 8);
}

// The coding of 32-bit integers, as the writer gives them.
std::vector<std::uint8_t> encodeIntegers(const std::vector<std::int32_t>& values);

} // namespace platform::scene::detail::usd
