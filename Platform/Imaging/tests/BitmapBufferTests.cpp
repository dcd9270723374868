#include "Platform/Imaging/BitmapBuffer.h"
#include "Platform/Imaging/IdleMemory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

using namespace platform::imaging;

// Small bitmaps come from the heap, large ones (photos, maps) from mappings of their own: both sizes start zeroed
// when allocated, and every byte of either can be written and read back.
TEST(BitmapMemory, AllocatedBitmapsAreZeroedAndWholeAtEverySize) {
    for (int side : {3, 64, 4100}) {
        auto bitmap = Bitmap::allocate(side, side, 4, ComponentType::UInt8, ColorModel::sRGB);
        const std::uint8_t* data = bitmap->data();
        EXPECT_TRUE(std::all_of(data, data + bitmap->byteCount(), [](std::uint8_t v) { return v == 0; })) << side;
        std::memset(bitmap->mutableData(), 0xA5, bitmap->byteCount());
        EXPECT_EQ(bitmap->data()[0], 0xA5);
        EXPECT_EQ(bitmap->data()[bitmap->byteCount() - 1], 0xA5);
    }
}

// A large bitmap's memory, once released, serves the next bitmap of about its size that its producer writes whole;
// a bitmap that must start as zeros never takes it.
TEST(BitmapMemory, ReleasedLargeBitmapsServeTheNextBufferButNeverAZeroedBitmap) {
    const int side = 3000; // 36 MB: a mapping of its own
    const std::uint8_t* released = nullptr;
    {
        BitmapBuffer buffer(side, side, 4, ComponentType::UInt8, ColorModel::sRGB);
        std::memset(buffer.data(), 0xab, buffer.byteCount());
        released = buffer.finish()->data();
    }
    auto zeroed = Bitmap::allocate(side, side, 4, ComponentType::UInt8, ColorModel::sRGB);
    EXPECT_NE(zeroed->data(), released);
    EXPECT_TRUE(
        std::all_of(zeroed->data(), zeroed->data() + zeroed->byteCount(), [](std::uint8_t b) { return b == 0; }));
    BitmapBuffer again(side, side - 10, 4, ComponentType::UInt8, ColorModel::sRGB);
    EXPECT_EQ(again.data(), released);
    // Far smaller or larger buffers take memory of their own.
    BitmapBuffer larger(side, side * 2, 4, ComponentType::UInt8, ColorModel::sRGB);
    EXPECT_NE(larger.data(), released);
}

// Once the kept memory is given back, the next buffer of that size starts on fresh memory (the kernel's zeros),
// not on the released bitmap's pixels.
TEST(BitmapMemory, ReleasedMemoryGivenBackServesNoLaterBuffer) {
    const int side = 3000;
    {
        BitmapBuffer buffer(side, side, 4, ComponentType::UInt8, ColorModel::sRGB);
        std::memset(buffer.data(), 0xab, buffer.byteCount());
        buffer.finish();
    }
    releaseIdleMemory();
    BitmapBuffer again(side, side, 4, ComponentType::UInt8, ColorModel::sRGB);
    EXPECT_TRUE(std::all_of(again.data(), again.data() + again.byteCount(), [](std::uint8_t b) { return b == 0; }));
}

TEST(BitmapBuffer, HandsOverTheBitmapItsProducerWroteOnce) {
    BitmapBuffer buffer(5, 2, 3, ComponentType::UInt16, ColorModel::sRGB);
    EXPECT_EQ(buffer.bytesPerRow(), 30u);
    EXPECT_EQ(buffer.byteCount(), 60u);
    for (int y = 0; y < 2; ++y)
        std::memset(buffer.row(y), 0x40 + y, buffer.bytesPerRow());
    const std::uint8_t* pixels = buffer.data();

    auto bitmap = buffer.finish();
    EXPECT_EQ(bitmap->width(), 5);
    EXPECT_EQ(bitmap->height(), 2);
    EXPECT_EQ(bitmap->componentType(), ComponentType::UInt16);
    EXPECT_EQ(bitmap->data(), pixels); // the same memory, not a copy
    EXPECT_EQ(bitmap->row(1)[29], 0x41);
    EXPECT_THROW(buffer.finish(), std::logic_error);

    EXPECT_THROW(BitmapBuffer(-1, 2, 3, ComponentType::UInt8, ColorModel::sRGB), std::invalid_argument);
}

// A size whose byte count does not fit in std::size_t is refused, not wrapped round to a small buffer: 2^30 x 2^30
// four-channel floats take 2^64 bytes, which wraps to none at all.
TEST(BitmapMemory, SizesWhoseByteCountOverflowsAreRefused) {
    const int side = 1 << 30;
    EXPECT_EQ(Bitmap::byteCountOf(side, side, 4, ComponentType::Float32), std::nullopt);
    EXPECT_EQ(Bitmap::byteCountOf(side, side, 4, ComponentType::UInt8), std::size_t(1) << 62);
    EXPECT_EQ(Bitmap::byteCountOf(0, side, 4, ComponentType::Float32), 0u);
    EXPECT_THROW(Bitmap::make(side, side, 4, ComponentType::Float32, ColorModel::sRGB, {}), std::invalid_argument);
    EXPECT_THROW(Bitmap::allocate(side, side, 4, ComponentType::Float32, ColorModel::sRGB), std::invalid_argument);
    EXPECT_THROW(BitmapBuffer(side, side, 4, ComponentType::Float32, ColorModel::sRGB), std::invalid_argument);
}
