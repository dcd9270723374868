/*
 * Checks the outer structure of a glTF file before its contents are used. readGLBLayout walks the
 * chunks of a binary file and reports where the JSON and the binary data lie, without copying
 * either. checkGLTFJSON takes JSON text, such as the view found there, and verifies its depth,
 * version, required extensions and the URIs of buffers and images, returning the external buffer
 * files it met. Both stop at the first problem with a SceneFileError whose code tells damaged
 * files from unsupported ones and from references that leave the scene's folder.
 */
#include "Platform/Scene/Files/GLTFContainer.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <nlohmann/json.hpp>

#include "Platform/Scene/Files/FileReferences.h"
#include "Platform/Scene/Files/SceneFileError.h"

namespace platform::scene::detail {

namespace {

using Json = nlohmann::json;
using Code = SceneFileError::Code;

// These are the four characters read as a little-endian word, so the first one is the lowest byte:
// 0x67 is "g". They can be compared directly with what word returns.
constexpr std::uint32_t kMagic = 0x46546C67;     // "glTF"
constexpr std::uint32_t kJSONChunk = 0x4E4F534A; // "JSON"
constexpr std::uint32_t kBINChunk = 0x004E4942;  // "BIN\0"

// The extensions whose meaning this reader knows; a file that requires any other cannot be shown correctly.
constexpr std::array<std::string_view, 3> kSupportedExtensions = {"KHR_materials_clearcoat", "KHR_texture_transform",
                                                                  "KHR_lights_punctual"};

// Each prefix runs up to the comma before the payload, so a match fixes both the media type and
// the base64 encoding. The payload itself is not decoded here.
constexpr std::array<std::string_view, 2> kBufferDataPrefixes = {"data:application/octet-stream;base64,",
                                                                 "data:application/gltf-buffer;base64,"};
constexpr std::array<std::string_view, 2> kImageDataPrefixes = {"data:image/png;base64,", "data:image/jpeg;base64,"};

// Copies the bytes because at need not be aligned for a 32-bit read. It does no bounds check:
// callers must make sure that four bytes exist at that position.
std::uint32_t word(std::span<const std::uint8_t> bytes, std::size_t at) {
    std::uint32_t v;
    std::memcpy(&v, bytes.data() + at, 4);
    return v; // GLB is little-endian, as every machine this builds for
}

[[noreturn]] void fail(Code code, const std::filesystem::path& file, const std::string& reason) {
    throw SceneFileError(code, file, reason);
}

bool startsWithAny(std::string_view text, std::span<const std::string_view> prefixes) {
    return std::any_of(prefixes.begin(), prefixes.end(), [&](std::string_view p) { return text.starts_with(p); });
}

// Checks one object's URI in three steps: absent is accepted, embedded data must start with one of
// dataPrefixes, and the rest must resolve inside folder. Passing a set in files also demands that
// each external file is named once; a null pointer lifts that demand.
void checkURI(const Json& object, const char* kind, std::size_t index, std::span<const std::string_view> dataPrefixes,
              const std::filesystem::path& folder, const std::filesystem::path& file, std::set<std::string>* files) {
    const auto it = object.find("uri");
    if (it == object.end()) return;
    if (!it->is_string())
        fail(Code::malformed, file, std::string(kind) + " " + std::to_string(index) + " has a URI that is not a text");
    const std::string& uri = it->get_ref<const std::string&>();
    const std::string which = std::string(kind) + " " + std::to_string(index);
    if (uri.starts_with("data:")) {
        if (!startsWithAny(uri, dataPrefixes))
            fail(Code::malformed, file, which + " embeds data of a kind glTF does not define");
        return;
    }
    // An empty result means the reference was not accepted as lying inside the folder. It gets its
    // own error code, so callers can tell it from a damaged file.
    const auto inside = referenceInsideFolder(folder, uri);
    if (!inside)
        fail(Code::outsideFolder, file,
             which + " refers to \"" + uri + "\", which is not a file inside the scene's folder");
    // The path is normalised first, so that spellings such as "a.bin" and "x/../a.bin" count as
    // the same file. insert reports false in second when the name was already there.
    if (files && !files->insert(inside->lexically_normal().string()).second)
        fail(Code::malformed, file, which + " names the file \"" + uri + "\" that another buffer names too");
}

} // namespace

GLBLayout readGLBLayout(std::span<const std::uint8_t> bytes, const std::filesystem::path& file) {
    // The fixed header is three words: signature, version and total length. All three reads below
    // depend on this check.
    if (bytes.size() < 12)
        fail(Code::malformed, file,
             "the file is too short for a GLB header (" + std::to_string(bytes.size()) + " bytes)");
    if (word(bytes, 0) != kMagic) fail(Code::malformed, file, "the file does not start with the GLB signature");
    if (const std::uint32_t version = word(bytes, 4); version != 2)
        fail(Code::unsupportedVersion, file,
             "the GLB container has version " + std::to_string(version) + "; version 2 is read");
    GLBLayout layout;
    // The length in the header, not the size of bytes, bounds the walk below, so anything stored
    // after it is ignored.
    layout.length = word(bytes, 8);
    if (layout.length > bytes.size())
        fail(Code::malformed, file,
             "the file is truncated: its header gives " + std::to_string(layout.length) + " bytes, but it holds " +
                 std::to_string(bytes.size()));
    std::uint64_t at = 12;
    bool first = true;
    // at stays at or below layout.length, which keeps the subtractions below from wrapping. A
    // header length under 12 skips the loop altogether and ends in the error about the missing
    // JSON chunk.
    while (at < layout.length) {
        if (layout.length - at < 8)
            fail(Code::malformed, file, "a chunk header at byte " + std::to_string(at) + " runs past the end");
        const std::uint64_t chunkLength = word(bytes, at);
        const std::uint32_t type = word(bytes, at + 4);
        const std::uint64_t data = at + 8;
        // The eight header bytes are known to fit, so data cannot exceed layout.length. Comparing
        // with the remaining space avoids adding an unchecked length to a position.
        if (chunkLength > layout.length - data)
            fail(Code::malformed, file,
                 "the chunk at byte " + std::to_string(at) + " claims " + std::to_string(chunkLength) +
                     " bytes, past the end of the file");
        if (chunkLength % 4 != 0)
            fail(Code::malformed, file,
                 "the chunk at byte " + std::to_string(at) + " has length " + std::to_string(chunkLength) +
                     ", which is not a multiple of 4");
        if (first) {
            if (type != kJSONChunk) fail(Code::malformed, file, "the first chunk is not the JSON chunk");
            if (chunkLength == 0) fail(Code::malformed, file, "the JSON chunk is empty");
            // A view into bytes, not a copy: the caller must keep the file's data alive for as
            // long as the layout's json is used.
            layout.json = std::string_view(reinterpret_cast<const char*>(bytes.data() + data), chunkLength);
            first = false;
        } else if (type == kBINChunk) {
            if (layout.hasBinaryChunk) fail(Code::malformed, file, "the file has more than one BIN chunk");
            // The BIN chunk must start right after the JSON: 12 header bytes, 8 for the chunk
            // header, then the text. With 100 bytes of JSON that is byte 120. Chunks of other
            // types are skipped, but one placed before BIN fails this test.
            if (at != 20 + layout.json.size())
                fail(Code::malformed, file, "the BIN chunk does not follow the JSON chunk");
            layout.hasBinaryChunk = true;
            layout.binaryOffset = data;
            layout.binaryLength = chunkLength;
        } else if (type == kJSONChunk) {
            fail(Code::malformed, file, "the file has more than one JSON chunk");
        }
        // The earlier checks guarantee that this lands at or before layout.length, and it always
        // advances by at least 8, so the loop ends.
        at = data + chunkLength;
    }
    if (first) fail(Code::malformed, file, "the file has no JSON chunk");
    return layout;
}

GLTFReferences checkGLTFJSON(std::string_view json, bool binary, const std::filesystem::path& folder,
                             const std::filesystem::path& file) {
    Json root;
    bool tooDeep = false;
    try {
        // Once the limit is passed, the callback returns false for everything that follows, so the
        // parser discards values rather than keeping them. Discarding raises no exception, which
        // is why the flag carries the outcome out of the parse.
        root = Json::parse(json.begin(), json.end(), [&](int depth, Json::parse_event_t, Json&) {
            if (depth > kMaximumJSONDepth) tooDeep = true;
            return !tooDeep;
        });
    } catch (const Json::exception& e) {
        fail(Code::malformed, file, std::string("the JSON is not valid: ") + e.what());
    }
    // Must come before the test for an object, because discarding can leave root without its
    // content and the error would then name the wrong cause.
    if (tooDeep)
        fail(Code::malformed, file, "the JSON nests deeper than " + std::to_string(kMaximumJSONDepth) + " levels");
    if (!root.is_object()) fail(Code::malformed, file, "the JSON is not an object");

    const auto asset = root.find("asset");
    if (asset == root.end() || !asset->is_object()) fail(Code::malformed, file, "the file has no \"asset\" object");
    const auto version = asset->find("version");
    if (version == asset->end() || !version->is_string()) fail(Code::malformed, file, "the asset has no version");
    // The dot is part of the test: "2.0" and "2.1" pass, while "20.0" does not.
    if (const auto& text = version->get_ref<const std::string&>(); !text.starts_with("2."))
        fail(Code::unsupportedFormat, file, "the file is glTF version " + text + "; version 2 is read");

    // Only required extensions can reject a file. A missing list, or one that is not an array, is
    // passed over, as are entries that are not strings.
    if (const auto required = root.find("extensionsRequired"); required != root.end() && required->is_array()) {
        for (const Json& name : *required) {
            if (!name.is_string()) continue;
            const auto& text = name.get_ref<const std::string&>();
            if (std::find(kSupportedExtensions.begin(), kSupportedExtensions.end(), text) == kSupportedExtensions.end())
                fail(Code::unsupportedFormat, file,
                     "the file requires the extension " + text + ", which this reader does not support");
        }
    }

    GLTFReferences references;
    if (const auto buffers = root.find("buffers"); buffers != root.end() && buffers->is_array()) {
        for (std::size_t i = 0; i < buffers->size(); ++i) {
            const Json& buffer = (*buffers)[i];
            if (!buffer.is_object()) continue;
            // A buffer may lack a URI only as the first one of a binary file, where its bytes come
            // from the BIN chunk. checkURI accepts a missing URI, so this has to be decided before
            // the call.
            if (!buffer.contains("uri") && (!binary || i != 0))
                fail(Code::malformed, file,
                     "buffer " + std::to_string(i) + " has no URI" +
                         (binary ? "; only the first buffer of a GLB file may use its BIN chunk" : ""));
            // Passing the set collects the external files for the result and refuses two buffers
            // that name the same one.
            checkURI(buffer, "buffer", i, kBufferDataPrefixes, folder, file, &references.bufferFiles);
        }
    }
    if (const auto images = root.find("images"); images != root.end() && images->is_array()) {
        for (std::size_t i = 0; i < images->size(); ++i) {
            // Images get no set, so several may share one file, and their names do not appear in
            // the result. An image without a URI passes as well.
            if ((*images)[i].is_object()) checkURI((*images)[i], "image", i, kImageDataPrefixes, folder, file, nullptr);
        }
    }
    return references;
}

} // namespace platform::scene::detail
