// Internal to the scene file readers (namespace detail): how a scene file names other files. A reference is kept
// only when it stays inside the scene file's folder, and an image inside a larger file is addressed by a ranged
// file URL ("file:///path/scene.glb?offset=1024&size=5120"), the form image loading reads back.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

#include "Platform/Scene/URL.h"

namespace platform::scene::detail {

// The file a relative reference names inside folder: the reference is percent-decoded (a query or fragment is
// dropped), backslashes count as separators, and the result is the folder joined with it. None for a reference with
// a scheme (a network or data address), an absolute path, a ".." component, a NUL, or no file name.
std::optional<std::filesystem::path> referenceInsideFolder(const std::filesystem::path& folder,
                                                           std::string_view reference);

// "<file URL of file>?offset=<offset>&size=<size>".
URL rangedFileURL(const std::filesystem::path& file, std::uint64_t offset, std::uint64_t size);

} // namespace platform::scene::detail
