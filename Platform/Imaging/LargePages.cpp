#include "Platform/Imaging/LargePages.h"

#include <sys/mman.h>

#include <new>

namespace platform::imaging::detail {

std::uint8_t* mapLargePages(std::size_t bytes, std::size_t& mapped) {
    const std::size_t length = (bytes + largePageBytes - 1) / largePageBytes * largePageBytes;
    // Room to start at a large-page boundary; the unused ends are given back at once.
    void* area = mmap(nullptr, length + largePageBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (area == MAP_FAILED) throw std::bad_alloc();
    const auto start = reinterpret_cast<std::uintptr_t>(area);
    const std::uintptr_t aligned = (start + largePageBytes - 1) / largePageBytes * largePageBytes;
    if (aligned > start) munmap(area, aligned - start);
    if (const std::size_t tail = start + length + largePageBytes - (aligned + length); tail > 0)
        munmap(reinterpret_cast<void*>(aligned + length), tail);
    madvise(reinterpret_cast<void*>(aligned), length, MADV_HUGEPAGE); // a hint; without it, small pages
    mapped = length;
    return reinterpret_cast<std::uint8_t*>(aligned);
}

void unmapLargePages(void* data, std::size_t mapped) {
    munmap(data, mapped);
}

} // namespace platform::imaging::detail
