// An immutable, shared pixel buffer: the decoded form of every image in the system (photos, maps, masks,
// thumbnails). Identity is pointer identity of the shared_ptr; the pixels never change once made.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace platform::imaging {

enum class ComponentType { UInt8, UInt16, Float32 };

// What the channel values mean. sRGB: encoded sRGB colour (1 or 2 channels are read as sRGB-encoded grey);
// grey: encoded grey; linearGrey: linear grey values such as depth, disparity or height.
enum class ColorModel { sRGB, grey, linearGrey };

class Bitmap;
using BitmapPtr = std::shared_ptr<const Bitmap>;

class Bitmap {
public:
    // Channels: 1 grey, 2 grey + alpha, 3 RGB, 4 RGBA. Alpha is straight (not premultiplied). Rows are stored top
    // row first, tightly packed (bytesPerRow = width * channels * component size). Pixels must have exactly
    // height * bytesPerRow bytes; a size of 0 in either direction is allowed and holds no pixels.
    static BitmapPtr make(int width, int height, int channels, ComponentType type, ColorModel model,
                          std::vector<std::uint8_t> pixels);

    // A zero-filled bitmap, to be filled by its maker through mutableData() before it is shared. A maker that
    // writes every byte uses a BitmapBuffer instead, which spares the zero fill.
    static std::shared_ptr<Bitmap> allocate(int width, int height, int channels, ComponentType type, ColorModel model);

    // The bytes of pixels of that size (width, height and channels not negative), or none when the count does not
    // fit in std::size_t. make, allocate and BitmapBuffer throw std::invalid_argument for such a size.
    static std::optional<std::size_t> byteCountOf(int width, int height, int channels, ComponentType type);

    int width() const { return width_; }
    int height() const { return height_; }
    int channels() const { return channels_; }
    ComponentType componentType() const { return type_; }
    ColorModel colorModel() const { return model_; }
    bool hasAlpha() const { return channels_ == 2 || channels_ == 4; }

    std::size_t componentSize() const;
    std::size_t bytesPerPixel() const { return componentSize() * static_cast<std::size_t>(channels_); }
    std::size_t bytesPerRow() const { return bytesPerPixel() * static_cast<std::size_t>(width_); }
    std::size_t byteCount() const { return size_; }

    const std::uint8_t* data() const { return data_; }
    const std::uint8_t* row(int y) const { return data_ + bytesPerRow() * static_cast<std::size_t>(y); }
    std::uint8_t* mutableData() { return data_; }
    std::uint8_t* mutableRow(int y) { return data_ + bytesPerRow() * static_cast<std::size_t>(y); }

    // One channel value of a pixel, normalised to 0...1 for integer types (float values as stored).
    float valueAt(int x, int y, int channel) const;

private:
    friend class BitmapBuffer;

    // Pixel memory of its own (not a vector's): uninitialised or zero-filled as asked.
    class Memory {
    public:
        Memory() = default;
        Memory(std::size_t size, bool zeroFilled);
        ~Memory();
        Memory(const Memory&) = delete;
        Memory& operator=(const Memory&) = delete;
        std::uint8_t* data() const { return data_; }

    private:
        std::uint8_t* data_ = nullptr;
        std::size_t mapped_ = 0; // the length of its own mapping; 0 when it came from malloc
    };

    Bitmap(int width, int height, int channels, ComponentType type, ColorModel model, std::vector<std::uint8_t> pixels)
        : width_(width), height_(height), channels_(channels), type_(type), model_(model), pixels_(std::move(pixels)),
          data_(pixels_.data()), size_(pixels_.size()) {}
    Bitmap(int width, int height, int channels, ComponentType type, ColorModel model, std::size_t size, bool zeroFilled)
        : width_(width), height_(height), channels_(channels), type_(type), model_(model), memory_(size, zeroFilled),
          data_(memory_.data()), size_(size) {}
    static std::shared_ptr<Bitmap> create(int width, int height, int channels, ComponentType type, ColorModel model,
                                          bool zeroFilled);

    int width_;
    int height_;
    int channels_;
    ComponentType type_;
    ColorModel model_;
    std::vector<std::uint8_t> pixels_;
    Memory memory_;
    std::uint8_t* data_;
    std::size_t size_;
};

} // namespace platform::imaging
