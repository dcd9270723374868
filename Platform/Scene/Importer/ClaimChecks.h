// Internal to the Assimp reader (namespace detail): counts that PLY and FBX files declare ahead of their data,
// measured against the bytes that follow before Assimp sees them. Assimp sizes its buffers by such counts, so a
// small file that claims a billion vertices would otherwise make it allocate gigabytes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>

namespace platform::scene::detail {

// Each element count of a PLY header against the body: every instance needs its fixed properties' bytes (binary)
// or a character and a separator per property (text), and no count may exceed the body's length. Throws
// SceneFileError (malformed); bytes that are not a PLY file pass.
void checkPLYClaims(std::span<const std::uint8_t> bytes, const std::filesystem::path& file);

// Every array of a binary FBX file against its stored length (plain arrays must match exactly; compressed ones can
// grow at most by deflate's largest ratio), every record inside its parent and the file, and each "*N" array count
// of a text FBX file against the bytes after it. Throws SceneFileError (malformed); other bytes pass.
void checkFBXClaims(std::span<const std::uint8_t> bytes, const std::filesystem::path& file);

} // namespace platform::scene::detail
