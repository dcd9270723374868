// A bitmap being made by a producer that writes every byte of it (a decoder, a render): the pixels start
// uninitialised, so no zero fill goes before the producer's own writes, and only the producer reaches them until
// finish() hands the Bitmap out. A producer that stops early (an error, an exception) lets the buffer go unfinished,
// and its pixels are freed unread: no reader ever sees memory nobody wrote.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "Platform/Imaging/Bitmap.h"

namespace platform::imaging {

class BitmapBuffer {
public:
    // The layout of Bitmap::make; throws std::invalid_argument for a bad size and std::bad_alloc without memory.
    BitmapBuffer(int width, int height, int channels, ComponentType type, ColorModel model);
    BitmapBuffer(BitmapBuffer&&) noexcept = default;
    BitmapBuffer& operator=(BitmapBuffer&&) noexcept = default;

    int width() const { return bitmap_->width(); }
    int height() const { return bitmap_->height(); }
    int channels() const { return bitmap_->channels(); }
    std::size_t bytesPerRow() const { return bitmap_->bytesPerRow(); }
    std::size_t byteCount() const { return bitmap_->byteCount(); }

    // The producer's access to the pixels, for writing them (and for reading back what it has written).
    std::uint8_t* data() { return bitmap_->mutableData(); }
    std::uint8_t* row(int y) { return bitmap_->mutableRow(y); }

    // The finished bitmap, once every byte has been written: the maker's own still, to share or to change further.
    // The buffer holds nothing afterwards; its accessors are for before, and a second call throws std::logic_error.
    std::shared_ptr<Bitmap> finish();

private:
    std::shared_ptr<Bitmap> bitmap_;
};

} // namespace platform::imaging
