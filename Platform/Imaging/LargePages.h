// Engine internals (platform::imaging::detail), not for users of the engine: anonymous mappings for large pixel
// blocks, aligned for the kernel's 2 MiB pages and marked for them. The kernel zero-fills every fresh page on its
// first touch; with 2 MiB pages that takes one fault where 4 KiB pages take 512, and threads that fault on pages of
// one block at once wait for each other. A fresh mapping reads as zeros.
//
// Thread-safety: both functions may be called from any thread.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform::imaging::detail {

inline constexpr std::size_t largePageBytes = std::size_t(2) << 20;

// A fresh mapping of at least `bytes`, a whole number of large pages long; `mapped` receives its length. Throws
// std::bad_alloc when the system has no room.
std::uint8_t* mapLargePages(std::size_t bytes, std::size_t& mapped);
// Gives back a mapping that mapLargePages made, with the length it gave.
void unmapLargePages(void* data, std::size_t mapped);

} // namespace platform::imaging::detail
