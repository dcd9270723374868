#include "Platform/Imaging/Bitmap.h"

#include "Platform/Imaging/IdleMemory.h"
#include "Platform/Imaging/LargePages.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <stdexcept>
#include <utility>
#include <vector>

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

// The byte count of a bitmap of that size, checked.
std::size_t checkedByteCount(int width, int height, int channels, ComponentType type) {
    if (width < 0 || height < 0) throw std::invalid_argument("Bitmap: negative size");
    if (channels < 1 || channels > 4) throw std::invalid_argument("Bitmap: channels must be 1 to 4");
    const auto size = Bitmap::byteCountOf(width, height, channels, type);
    if (!size) throw std::invalid_argument("Bitmap: the pixels of that size take more bytes than memory can address");
    return *size;
}

// Buffers this large (photos and maps at full size, the one-channel 8-bit ones of a 12 MP photo included, and the
// 16-bit grey maps the live view renders at 2048x1536) get a mapping of their own in large pages (LargePages.h): the
// faults of small pages were a third of the time of decoding a photo, and a fresh mapping reads as zeros, so a
// zero-filled one costs no pass of its own. Smaller buffers come from malloc, which hands freed memory out again
// without the kernel. Buffers of map size are kept out of malloc: freed in one thread's arena and wanted again in
// another's, they stayed resident beside their replacements, and a material rendered again could hold a few bytes a
// pixel more.
constexpr std::size_t kOwnMappingBytes = std::size_t(4) << 20;

// Mappings of released bitmaps wait here for the next bitmap that needs no zero fill (a render's or a decoder's, of
// about the same size): every render of a map at full size would otherwise take fresh pages the kernel zero-fills
// first, a pass as long as the render's own output pass. Idle mappings are capped in total, the oldest put aside
// first: beyond the first cap they are lent to the kernel (MADV_FREE), which takes their pages only when it runs
// short of memory, so that the maps of a large photo (over a gigabyte at 48 MP) are reused without the fill while
// memory is plentiful; beyond the second they are given back.
class MappingPool {
public:
    static constexpr std::size_t idleLimit = std::size_t(512) << 20;
    static constexpr std::size_t lentLimit = std::size_t(2048) << 20;

    static MappingPool& shared() {
        static MappingPool* pool = new MappingPool; // lives until the process ends
        return *pool;
    }
    // A mapping of at least length bytes and at most a quarter more, or none.
    std::pair<std::uint8_t*, std::size_t> acquire(std::size_t length) {
        std::lock_guard lock(mutex_);
        std::size_t best = idle_.size();
        for (std::size_t i = 0; i < idle_.size(); ++i) {
            const std::size_t l = idle_[i].length;
            if (l >= length && l <= length + length / 4 && (best == idle_.size() || l < idle_[best].length)) best = i;
        }
        if (best == idle_.size()) return {nullptr, 0};
        const Idle found = idle_[best];
        idle_.erase(idle_.begin() + std::ptrdiff_t(best));
        (found.lent ? lentBytes_ : idleBytes_) -= found.length;
        return {found.data, found.length};
    }
    void release(std::uint8_t* data, std::size_t length) {
        std::vector<Idle> unmap;
        {
            std::lock_guard lock(mutex_);
            idle_.push_back({data, length, false});
            idleBytes_ += length;
            // Lent under the lock: a mapping being lent must not be handed out (and written) meanwhile.
            for (Idle& idle : idle_) {
                if (idleBytes_ <= idleLimit) break;
                if (idle.lent) continue;
                idleBytes_ -= idle.length;
                if (madvise(idle.data, idle.length, MADV_FREE) == 0) {
                    idle.lent = true;
                    lentBytes_ += idle.length;
                } else {
                    unmap.push_back(idle);
                    idle.length = 0;
                }
            }
            while (lentBytes_ > lentLimit) {
                auto oldest = std::find_if(idle_.begin(), idle_.end(), [](const Idle& i) { return i.lent; });
                lentBytes_ -= oldest->length;
                unmap.push_back(*oldest);
                oldest->length = 0;
                oldest->lent = false;
            }
            idle_.erase(std::remove_if(idle_.begin(), idle_.end(), [](const Idle& i) { return i.length == 0; }),
                        idle_.end());
        }
        for (const Idle& idle : unmap)
            detail::unmapLargePages(idle.data, idle.length);
    }

    // Gives back every mapping waiting here.
    void releaseAll() {
        std::vector<Idle> unmap;
        {
            std::lock_guard lock(mutex_);
            unmap.swap(idle_);
            idleBytes_ = lentBytes_ = 0;
        }
        for (const Idle& idle : unmap)
            detail::unmapLargePages(idle.data, idle.length);
    }

private:
    struct Idle {
        std::uint8_t* data;
        std::size_t length;
        bool lent; // its pages lent to the kernel
    };
    std::mutex mutex_;
    std::vector<Idle> idle_;
    std::size_t idleBytes_ = 0, lentBytes_ = 0;
};

} // namespace

Bitmap::Memory::Memory(std::size_t size, bool zeroFilled) {
    if (size >= kOwnMappingBytes) {
        const std::size_t length =
            (size + detail::largePageBytes - 1) / detail::largePageBytes * detail::largePageBytes;
        if (!zeroFilled) {
            if (auto [reused, reusedLength] = MappingPool::shared().acquire(length); reused) {
                data_ = reused;
                mapped_ = reusedLength;
                return;
            }
        }
        data_ = detail::mapLargePages(length, mapped_);
        return;
    }
    data_ = static_cast<std::uint8_t*>(zeroFilled ? std::calloc(std::max<std::size_t>(size, 1), 1)
                                                  : std::malloc(std::max<std::size_t>(size, 1)));
    if (!data_) throw std::bad_alloc();
}

Bitmap::Memory::~Memory() {
    if (mapped_ != 0)
        MappingPool::shared().release(data_, mapped_);
    else
        std::free(data_);
}

void detail::releaseIdleBitmapMemory() {
    MappingPool::shared().releaseAll();
}

std::size_t Bitmap::componentSize() const {
    return sizeOf(type_);
}

std::optional<std::size_t> Bitmap::byteCountOf(int width, int height, int channels, ComponentType type) {
    std::size_t size = sizeOf(type);
    for (const int factor : {width, height, channels})
        if (factor < 0 || __builtin_mul_overflow(size, static_cast<std::size_t>(factor), &size)) return std::nullopt;
    return size;
}

BitmapPtr Bitmap::make(int width, int height, int channels, ComponentType type, ColorModel model,
                       std::vector<std::uint8_t> pixels) {
    const std::size_t expected = checkedByteCount(width, height, channels, type);
    if (pixels.size() != expected) throw std::invalid_argument("Bitmap: pixel buffer has the wrong size");
    return BitmapPtr(new Bitmap(width, height, channels, type, model, std::move(pixels)));
}

std::shared_ptr<Bitmap> Bitmap::allocate(int width, int height, int channels, ComponentType type, ColorModel model) {
    return create(width, height, channels, type, model, true);
}

std::shared_ptr<Bitmap> Bitmap::create(int width, int height, int channels, ComponentType type, ColorModel model,
                                       bool zeroFilled) {
    const std::size_t size = checkedByteCount(width, height, channels, type);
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
