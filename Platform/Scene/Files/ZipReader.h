// Internal to the scene file readers (namespace detail): the member list of a zip archive of stored (uncompressed)
// entries, as USDZ packages are: each member's name and where its bytes lie in the archive. Every offset and size is
// checked against the archive; compressed, encrypted or zip64 members are refused with a SceneFileError. Names are
// kept as stored: readers look members up by them and never turn them into paths on disk.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

namespace platform::scene::detail {

struct ZipMember {
    std::string name;         // as stored, with "/" between folders
    std::uint64_t offset = 0; // of the member's bytes from the start of the archive
    std::uint64_t size = 0;
};

// The members in central-directory order. file names the archive in errors (may be empty).
std::vector<ZipMember> zipMembers(std::span<const std::uint8_t> archive, const std::filesystem::path& file);

} // namespace platform::scene::detail
