#include "Platform/Imaging/Bitmap.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>

namespace platform::imaging {

namespace {

std::size_t sizeOf(ComponentType type) {
    switch (type) {
    case ComponentType::UInt8:
        return 1;
    case ComponentType::UInt16:
        return 2;
    case ComponentType::Float32:
        return 4;
    }
    return 1;
}

void check(int width, int height, int channels) {
    if (width < 0 || height < 0) throw std::invalid_argument("Bitmap: negative size");
    if (channels < 1 || channels > 4) throw std::invalid_argument("Bitmap: channels must be 1 to 4");
}

// Buffers this large (photos and maps at full size) get a mapping of their own, aligned for the kernel's 2 MiB pages
// and marked for them. The kernel zero-fills every fresh page on its first touch; with 2 MiB pages that takes one
// fault where 4 KiB pages take 512, and the faults were a third of the time of decoding a photo. A fresh mapping
// reads as zeros, so a zero-filled one costs no pass of its own. Smaller buffers come from malloc, which hands
// freed memory out again without the kernel.
constexpr std::size_t kOwnMappingBytes = std::size_t(32) << 20;
constexpr std::size_t kLargePage = std::size_t(2) << 20;

} // namespace

Bitmap::Memory::Memory(std::size_t size, bool zeroFilled) {
    if (size >= kOwnMappingBytes) {
        // Room to start at a large-page boundary; the unused ends are given back at once.
        const std::size_t length = (size + kLargePage - 1) / kLargePage * kLargePage;
        void* area = mmap(nullptr, length + kLargePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (area == MAP_FAILED) throw std::bad_alloc();
        const auto start = reinterpret_cast<std::uintptr_t>(area);
        const std::uintptr_t aligned = (start + kLargePage - 1) / kLargePage * kLargePage;
        if (aligned > start) munmap(area, aligned - start);
        if (const std::size_t tail = start + length + kLargePage - (aligned + length); tail > 0)
            munmap(reinterpret_cast<void*>(aligned + length), tail);
        madvise(reinterpret_cast<void*>(aligned), length, MADV_HUGEPAGE); // a hint; without it, small pages
        data_ = reinterpret_cast<std::uint8_t*>(aligned);
        mapped_ = length;
        return;
    }
    data_ = static_cast<std::uint8_t*>(zeroFilled ? std::calloc(std::max<std::size_t>(size, 1), 1)
                                                  : std::malloc(std::max<std::size_t>(size, 1)));
    if (!data_) throw std::bad_alloc();
}

Bitmap::Memory::~Memory() {
    if (mapped_ != 0)
        munmap(data_, mapped_);
    else
        std::free(data_);
}

std::size_t Bitmap::componentSize() const {
    return sizeOf(type_);
}

BitmapPtr Bitmap::make(int width, int height, int channels, ComponentType type, ColorModel model,
                       std::vector<std::uint8_t> pixels) {
    check(width, height, channels);
    std::size_t expected = static_cast<std::size_t>(width) * static_cast<std::size_t>(height) *
                           static_cast<std::size_t>(channels) * sizeOf(type);
    if (pixels.size() != expected) throw std::invalid_argument("Bitmap: pixel buffer has the wrong size");
    return BitmapPtr(new Bitmap(width, height, channels, type, model, std::move(pixels)));
}

std::shared_ptr<Bitmap> Bitmap::allocate(int width, int height, int channels, ComponentType type, ColorModel model) {
    return create(width, height, channels, type, model, true);
}

std::shared_ptr<Bitmap> Bitmap::create(int width, int height, int channels, ComponentType type, ColorModel model,
                                       bool zeroFilled) {
    check(width, height, channels);
    std::size_t size = static_cast<std::size_t>(width) * static_cast<std::size_t>(height) *
                       static_cast<std::size_t>(channels) * sizeOf(type);
    return std::shared_ptr<Bitmap>(new Bitmap(width, height, channels, type, model, size, zeroFilled));
}

float Bitmap::valueAt(int x, int y, int channel) const {
    const std::uint8_t* p = row(y) + bytesPerPixel() * static_cast<std::size_t>(x) + componentSize() * channel;
    switch (type_) {
    case ComponentType::UInt8:
        return *p / 255.0f;
    case ComponentType::UInt16: {
        std::uint16_t v;
        std::memcpy(&v, p, 2);
        return v / 65535.0f;
    }
    case ComponentType::Float32: {
        float v;
        std::memcpy(&v, p, 4);
        return v;
    }
    }
    return 0.0f;
}

} // namespace platform::imaging
