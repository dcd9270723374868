// Internal to the glTF reader (namespace detail): the checks made on a file before tinygltf sees it. The GLB
// container's header and chunks are measured against the bytes, and the JSON is read once to bound its nesting and
// to vet every buffer and image URI, so that the parser only ever meets lengths the bytes back and files inside the
// folder.
#pragma once

#include <cstdint>
#include <filesystem>
#include <set>
#include <span>
#include <string>
#include <string_view>

namespace platform::scene::detail {

// Nesting deeper than this is refused before parsing: nothing a glTF file needs comes close.
inline constexpr int kMaximumJSONDepth = 64;

struct GLBLayout {
    std::uint32_t length = 0; // the container's length from its header (trailing bytes are not part of it)
    std::string_view json;    // the JSON chunk's text
    bool hasBinaryChunk = false;
    std::uint64_t binaryOffset = 0; // where the BIN chunk's data starts in the file
    std::uint64_t binaryLength = 0;
};

// Splits a GLB container. Throws SceneFileError (malformed, or unsupportedVersion for a container version other
// than 2) naming file.
GLBLayout readGLBLayout(std::span<const std::uint8_t> bytes, const std::filesystem::path& file);

// What the JSON check found: the external buffer files the parser may read (normalised paths inside folder).
struct GLTFReferences {
    std::set<std::string> bufferFiles;
};

// Checks the JSON text of a glTF asset: an object of bounded nesting with glTF version 2 and no required extension
// this reader lacks; every buffer and image URI either an embedded form glTF defines (base64 data of a buffer, PNG
// or JPEG data of an image) or a file inside folder; no two buffers naming one file; in a GLB (binary) only the
// first buffer without a URI. Throws SceneFileError naming file.
GLTFReferences checkGLTFJSON(std::string_view json, bool binary, const std::filesystem::path& folder,
                             const std::filesystem::path& file);

} // namespace platform::scene::detail
