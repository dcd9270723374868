#include "Platform/Imaging/BitmapBuffer.h"

#include <stdexcept>
#include <utility>

namespace platform::imaging {

BitmapBuffer::BitmapBuffer(int width, int height, int channels, ComponentType type, ColorModel model)
    : bitmap_(Bitmap::create(width, height, channels, type, model, false)) {}

std::shared_ptr<Bitmap> BitmapBuffer::finish() {
    if (!bitmap_) throw std::logic_error("BitmapBuffer: finished twice");
    return std::exchange(bitmap_, nullptr);
}

} // namespace platform::imaging
