/*
 * Checks the PNG, JPEG and TIFF encoders by writing synthetic bitmaps and reading them back. PNG
 * and TIFF must return integer samples bit for bit, while JPEG is held to tolerances; PNG files
 * also go through readers that are independent of this codec. Further tests compare PNG bytes
 * across thread limits, and encoder output through a sink with the output returned as bytes. Sinks
 * that throw when full show that an encoder lets the sink's own exception through. The thread
 * limit belongs to a shared pool, so the test that changes it saves the old value first.
 */
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <stdexcept>

#include <gtest/gtest.h>

#include "CodecFixtures.h"
#include "Platform/Foundation/MemorySink.h"
#include "Platform/Foundation/WorkerPool.h"
#include "Platform/Imaging/ImageCodec.h"
#include "Platform/Imaging/tests/IndependentPNGReaders.h"

using namespace platform::imaging;
using namespace codec_fixtures;
namespace readers = platform::imaging::testing;

namespace {

// A smooth colour gradient: compressible, and JPEG quality shows in its size.
BitmapPtr gradient(int w = 96, int h = 64) {
    auto bitmap = Bitmap::allocate(w, h, 3, ComponentType::UInt8, ColorModel::sRGB);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            std::uint8_t* p = bitmap->mutableRow(y) + 3 * x;
            // Integer division rounds down, so red ends at 95 * 255 / 96 = 252 for the default
            // width. Blue starts again from 0 whenever x * y passes a multiple of 256.
            p[0] = static_cast<std::uint8_t>(x * 255 / w);
            p[1] = static_cast<std::uint8_t>(y * 255 / h);
            p[2] = static_cast<std::uint8_t>((x * y) % 256);
        }
    return bitmap;
}

} // namespace

TEST(CodecEncodeJPEG, qualityIsClampedToTheUnitRange) {
    auto image = gradient();
    const Bytes best = encodeJPEG(*image, 1.0);
    const Bytes worst = encodeJPEG(*image, 0.0);
    // Both ends must differ in size, or the equalities below would hold even for an encoder that
    // ignored quality.
    EXPECT_LT(worst.size(), best.size());
    EXPECT_EQ(encodeJPEG(*image, 84.0), best); // a percentage passed by mistake is the best quality, no overflow
    EXPECT_EQ(encodeJPEG(*image, std::numeric_limits<double>::infinity()), best);
    // NaN compares false with both ends of the range, so where it lands depends on how the clamp
    // is written. This pins it to the best quality.
    EXPECT_EQ(encodeJPEG(*image, std::nan("")), best);
    EXPECT_EQ(encodeJPEG(*image, -3.0), worst);
    BitmapPtr decoded = decodeImage(best);
    EXPECT_EQ(decoded->width(), 96);
    EXPECT_TRUE(near(*decoded, 50, 30, {133, 119, 220}, 12)); // (50*255/96, 30*255/64, 1500 % 256)
}

TEST(CodecEncodeJPEG, greyStaysGreyAndAlphaIsDropped) {
    auto grey = Bitmap::allocate(16, 16, 2, ComponentType::UInt8, ColorModel::grey);
    // 16 x 16 pixels make 256 pairs of grey and alpha. The alpha is nearly transparent on purpose:
    // blending over black would turn 200 into about 200 * 10 / 255 = 8, so reading 200 back shows
    // that alpha was dropped and not applied.
    for (int i = 0; i < 256; ++i) {
        grey->mutableData()[2 * i] = 200;
        grey->mutableData()[2 * i + 1] = 10;
    }
    BitmapPtr decoded = decodeImage(encodeJPEG(*grey, 0.9));
    EXPECT_EQ(decoded->channels(), 1);
    EXPECT_NEAR(decoded->valueAt(8, 8, 0) * 255.0f, 200.0f, 2.0f);

    BitmapPtr rgb = decodeImage(encodeJPEG(*quadrants(64, 32, 4), 0.95));
    EXPECT_EQ(rgb->channels(), 3);
    EXPECT_TRUE(near(*rgb, 2, 2, kRed));
}

TEST(CodecEncodePNG, everySettingRoundTrips) {
    auto image = gradient(256, 256);
    const Bytes fast = encodePNG(*image, PNGCompression::fast);
    const Bytes standard = encodePNG(*image, PNGCompression::standard);
    const Bytes smooth = encodePNG(*image, PNGCompression::smooth);
    for (const Bytes* bytes : {&fast, &standard, &smooth}) {
        EXPECT_TRUE(readers::independentReadersAcceptPNG(*bytes));
        BitmapPtr decoded = decodeImage(*bytes);
        // The sizes must agree before memcmp, which reads the original's byte count from both
        // buffers.
        ASSERT_EQ(decoded->byteCount(), image->byteCount());
        EXPECT_EQ(std::memcmp(decoded->data(), image->data(), image->byteCount()), 0);
    }
}

// PNG data is deflated in stripes of rows on several threads and joined into one stream: images of many stripes
// (down to a few rows a stripe) must come back exactly, in every layout and setting, and the bytes must not
// depend on how many threads wrote them.
TEST(CodecEncodePNG, imagesOfManyStripesRoundTripWhateverTheThreads) {
    struct Case {
        int width, height, channels;
        ComponentType type;
    };
    // Each image holds more than 2 MB of samples, enough to be split. The last has rows of 29000 *
    // 4 * 2 = 232000 bytes and just twelve of them, which gives the stripes with very few rows.
    const Case cases[] = {{1500, 1500, 1, ComponentType::UInt8},
                          {900, 1250, 2, ComponentType::UInt8},
                          {700, 1100, 3, ComponentType::UInt8},
                          {640, 450, 4, ComponentType::UInt16},
                          {29000, 12, 4, ComponentType::UInt16}};
    auto& pool = platform::foundation::WorkerPool::shared();
    // The pool is shared by the whole process, so its limit is kept here and put back after the
    // last case.
    const unsigned limit = pool.threadLimit();
    for (const Case& c : cases) {
        auto image = Bitmap::allocate(c.width, c.height, c.channels, c.type, ColorModel::sRGB);
        // Smooth shading with noise: matches reach back across stripe boundaries, and every filter gets chosen.
        std::uint32_t noise = 12345;
        for (int y = 0; y < c.height; ++y) {
            std::uint8_t* row = image->mutableRow(y);
            for (std::size_t i = 0; i < image->bytesPerRow(); ++i) {
                noise = noise * 1664525u + 1013904223u;
                // The ramp rises by one every 7 bytes and every 3 rows, and the top three bits of
                // the generator add 0 to 7. Row 9, byte 70 gives 10 + 3 = 13 plus noise. The sum
                // can reach 250 + 7 = 257, which the cast wraps to 1. Filling bytes also suits the
                // 16-bit cases, where any pair of bytes is a valid sample.
                row[i] = static_cast<std::uint8_t>((i / 7 + static_cast<std::size_t>(y) / 3) % 251 + (noise >> 29));
            }
        }
        for (PNGCompression compression : {PNGCompression::fast, PNGCompression::standard, PNGCompression::smooth}) {
            SCOPED_TRACE(::testing::Message() << c.width << "x" << c.height << "x" << c.channels << " setting "
                                              << static_cast<int>(compression));
            pool.setThreadLimit(0);
            // This output is the reference: the run with a limit of 1 must match it byte for byte,
            // and it is the one decoded below.
            const Bytes together = encodePNG(*image, compression);
            if (compression == PNGCompression::fast) { // the stripes are laid out alike for every setting
                pool.setThreadLimit(1);
                EXPECT_EQ(encodePNG(*image, compression), together);
            }
            EXPECT_TRUE(readers::independentReadersAcceptPNG(together));
            BitmapPtr decoded = decodeImage(together);
            ASSERT_EQ(decoded->byteCount(), image->byteCount());
            EXPECT_EQ(decoded->componentType(), c.type);
            EXPECT_EQ(std::memcmp(decoded->data(), image->data(), image->byteCount()), 0);
        }
    }
    pool.setThreadLimit(limit);
}

// Other programs read our PNG files with libpng and its kin: every layout and sample type must pass pngcheck and
// libpng's strict decoder (every chunk's CRC, the end chunk's included) and give libpng the stored samples.
TEST(CodecEncodePNG, everyLayoutIsReadByIndependentReaders) {
    // The last two fields are what the PNG header must declare for the bitmap's layout and sample
    // type.
    struct Case {
        int width, height, channels;
        ComponentType type;
        int colorType, bitDepth;
    };
    // PNG has no float samples, so the Float32 case expects 16 bits.
    const Case cases[] = {
        {1, 1, 1, ComponentType::UInt8, PNG_COLOR_TYPE_GRAY, 8},
        {37, 5, 2, ComponentType::UInt8, PNG_COLOR_TYPE_GRAY_ALPHA, 8},
        {33, 9, 3, ComponentType::UInt8, PNG_COLOR_TYPE_RGB, 8},
        {31, 4, 4, ComponentType::UInt8, PNG_COLOR_TYPE_RGB_ALPHA, 8},
        {17, 3, 1, ComponentType::UInt16, PNG_COLOR_TYPE_GRAY, 16},
        {15, 6, 4, ComponentType::UInt16, PNG_COLOR_TYPE_RGB_ALPHA, 16},
        {13, 2, 3, ComponentType::Float32, PNG_COLOR_TYPE_RGB, 16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << c.width << "x" << c.height << "x" << c.channels << " type " << static_cast<int>(c.type));
        auto image = Bitmap::allocate(c.width, c.height, c.channels, c.type, ColorModel::sRGB);
        const std::size_t samples = image->byteCount() / image->componentSize();
        for (std::size_t i = 0; i < samples; ++i) {
            // Takes the upper half of a 32-bit product, so the check below can work out sample i
            // again without a stored copy. Sample 1 gives 40503 (0x9E37): 16-bit bitmaps store it
            // whole, 8-bit ones keep 0x37 = 55, and float ones hold 40503 / 65535, which the
            // encoder must round back to 40503.
            const std::uint32_t v = std::uint32_t(i * 2654435761u) >> 16;
            if (c.type == ComponentType::UInt8) image->mutableData()[i] = std::uint8_t(v);
            if (c.type == ComponentType::UInt16)
                reinterpret_cast<std::uint16_t*>(image->mutableData())[i] = std::uint16_t(v);
            if (c.type == ComponentType::Float32)
                reinterpret_cast<float*>(image->mutableData())[i] = float(v) / 65535.0f;
        }
        for (PNGCompression compression : {PNGCompression::fast, PNGCompression::standard, PNGCompression::smooth}) {
            const Bytes bytes = encodePNG(*image, compression);
            readers::StrictPNG read;
            ASSERT_TRUE(readers::strictLibpngDecodes(bytes, &read));
            EXPECT_TRUE(readers::independentReadersAcceptPNG(bytes));
            EXPECT_EQ(read.width, std::uint32_t(c.width));
            EXPECT_EQ(read.height, std::uint32_t(c.height));
            EXPECT_EQ(read.colorType, c.colorType);
            EXPECT_EQ(read.bitDepth, c.bitDepth);
            // Guards the indexing below, which reads one or two bytes for each sample.
            ASSERT_EQ(read.pixels.size(), samples * std::size_t(c.bitDepth / 8));
            for (std::size_t i = 0; i < samples; ++i) {
                // PNG stores 16-bit samples high byte first, so 0x9E followed by 0x37 reads as
                // 40503 whatever the byte order of the machine.
                const std::uint32_t stored =
                    c.bitDepth == 8 ? read.pixels[i] : std::uint32_t(read.pixels[2 * i]) << 8 | read.pixels[2 * i + 1];
                const std::uint32_t expected =
                    c.type == ComponentType::UInt8 ? image->data()[i] : std::uint32_t(i * 2654435761u) >> 16;
                ASSERT_EQ(stored, expected) << "sample " << i;
            }
        }
    }
}

TEST(CodecEncode, floatPixelsAreClampedForPNGAndKeptByTIFF) {
    const float values[] = {-1.0f, 0.5f, 2.0f, std::numeric_limits<float>::quiet_NaN(), 0.25f, 1.0f};
    auto image = Bitmap::allocate(6, 1, 1, ComponentType::Float32, ColorModel::linearGrey);
    std::memcpy(image->mutableData(), values, sizeof(values));

    BitmapPtr png = decodeImage(encodePNG(*image));
    EXPECT_EQ(png->componentType(), ComponentType::UInt16);
    // Values are limited to 0 to 1, NaN becomes 0, and the rest is scaled by 65535 and rounded:
    // 0.5 gives 32767.5, hence 32768, and 0.25 gives 16383.75, hence 16384. Linear grey goes in
    // without a transfer curve, which would move both.
    const int expected[] = {0, 32768, 65535, 0, 16384, 65535};
    for (int x = 0; x < 6; ++x)
        EXPECT_EQ(std::lround(png->valueAt(x, 0, 0) * 65535.0f), expected[x]) << x;

    BitmapPtr tiff = decodeImage(encodeTIFF(*image));
    EXPECT_EQ(tiff->componentType(), ComponentType::Float32);
    ASSERT_EQ(tiff->byteCount(), image->byteCount());
    // Compares bytes because NaN is unequal to itself, so a comparison by value would fail even on
    // a perfect copy.
    EXPECT_EQ(std::memcmp(tiff->data(), image->data(), image->byteCount()), 0); // NaN bits included
}

// Height and normal maps are 16-bit: PNG and TIFF keep every level of every layout, JPEG writes its 8 bits.
TEST(CodecEncode, sixteenBitPixelsAreKeptByPNGAndTIFF) {
    for (int channels = 1; channels <= 4; ++channels) {
        SCOPED_TRACE(channels);
        auto image = Bitmap::allocate(300, 7, channels, ComponentType::UInt16,
                                      channels < 3 ? ColorModel::grey : ColorModel::sRGB);
        auto* values = reinterpret_cast<std::uint16_t*>(image->mutableData());
        // The step of 211 is odd, so the values stay distinct for 65536 samples even though they
        // wrap, and the largest image here has 8400. It is also below 256, so neighbours often
        // share a high byte (3 and 214 at the start) and a path through 8 bits would merge them.
        for (std::size_t i = 0; i < image->byteCount() / 2; ++i)
            values[i] = std::uint16_t(i * 211 + 3);
        for (const Bytes& bytes : {encodePNG(*image), encodeTIFF(*image)}) {
            BitmapPtr decoded = decodeImage(bytes);
            ASSERT_EQ(decoded->componentType(), ComponentType::UInt16);
            ASSERT_EQ(decoded->channels(), channels);
            ASSERT_EQ(decoded->byteCount(), image->byteCount());
            EXPECT_EQ(std::memcmp(decoded->data(), image->data(), image->byteCount()), 0);
        }
        BitmapPtr jpeg = decodeImage(encodeJPEG(*image, 1.0));
        EXPECT_EQ(jpeg->componentType(), ComponentType::UInt8);
        // JPEG carries no alpha here, so two channels come back as one and four as three.
        EXPECT_EQ(jpeg->channels(), channels < 3 ? 1 : 3);
    }
}

TEST(CodecEncode, emptyBitmapsAreRefused) {
    // Allocating a bitmap of zero width succeeds; it is the encoders that must refuse it, each
    // with ImageCodecError.
    auto empty = Bitmap::allocate(0, 5, 3, ComponentType::UInt8, ColorModel::sRGB);
    EXPECT_THROW(encodePNG(*empty), ImageCodecError);
    EXPECT_THROW(encodeJPEG(*empty, 0.8), ImageCodecError);
    EXPECT_THROW(encodeTIFF(*empty), ImageCodecError);
}

namespace {

// A sink that refuses every byte after the first few, as a full disk would.
class FullDiskSink final : public platform::foundation::ByteSink {
public:
    // A type of its own lets the test tell the sink's exception from one that an encoder raised or
    // wrapped.
    struct Full : std::runtime_error {
        Full() : std::runtime_error("no space left") {}
    };
    using ByteSink::write;
    void write(std::span<const std::uint8_t> bytes) override {
        // The check comes before the write, so a span that does not fit is refused whole and
        // leaves the sink unchanged. It counts from the size and not the position, so rewriting
        // earlier bytes after a seek uses up room too.
        if (inner_.size() + bytes.size() > 40) throw Full();
        inner_.write(bytes);
    }
    std::uint64_t position() const override { return inner_.position(); }
    void seek(std::uint64_t offset) override { inner_.seek(offset); }
    std::uint64_t size() const override { return inner_.size(); }

private:
    platform::foundation::MemorySink inner_;
};

} // namespace

TEST(CodecEncode, EveryEncoderWritesThroughASinkAndHandsItsFailureOnAsThrown) {
    auto image = gradient();
    struct Case {
        const char* format;
        std::function<void(platform::foundation::ByteSink&)> encode;
        Bytes bytes;
    };
    // Each row pairs the sink form of an encoder with the bytes returned by its other form under
    // the same settings. The lambdas hold image by reference, so it must outlive the table.
    const std::vector<Case> cases = {
        {"PNG", [&](auto& sink) { encodePNG(*image, sink); }, encodePNG(*image)},
        {"JPEG", [&](auto& sink) { encodeJPEG(*image, sink, 1.0); }, encodeJPEG(*image, 1.0)},
        {"TIFF", [&](auto& sink) { encodeTIFF(*image, sink); }, encodeTIFF(*image)},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.format);
        platform::foundation::MemorySink memory;
        test.encode(memory);
        EXPECT_EQ(memory.bytes(), test.bytes);
        EXPECT_TRUE(near(*decodeImage(memory.bytes()), 50, 30, {133, 119, 220}, 12));
        FullDiskSink full;
        EXPECT_THROW(test.encode(full), FullDiskSink::Full);
    }
}

// A PNG of many stripes written on many threads into a sink that fills up part way: the failure comes back as
// thrown, and what reached the sink before it is the start of the file the encoder writes otherwise, in order.
TEST(CodecEncodePNG, aSinkThatFillsUpPartWayGetsTheStartOfTheFileInOrder) {
    class LimitedSink final : public platform::foundation::ByteSink {
    public:
        explicit LimitedSink(std::size_t limit) : limit_(limit) {}
        using ByteSink::write;
        void write(std::span<const std::uint8_t> bytes) override {
            // As in FullDiskSink, a write that does not fit leaves nothing behind, so the bytes
            // held are those of the writes accepted before it.
            if (inner_.size() + bytes.size() > limit_) throw std::runtime_error("full");
            inner_.write(bytes);
        }
        std::uint64_t position() const override { return inner_.position(); }
        void seek(std::uint64_t offset) override { inner_.seek(offset); }
        std::uint64_t size() const override { return inner_.size(); }
        const std::vector<std::uint8_t>& bytes() const { return inner_.bytes(); }

    private:
        std::size_t limit_;
        platform::foundation::MemorySink inner_;
    };
    // Noise, which deflate hardly shrinks: about 4 MiB of data in stripes of a fraction of that.
    auto image = Bitmap::allocate(1024, 1024, 4, ComponentType::UInt8, ColorModel::sRGB);
    std::uint32_t noise = 7;
    for (std::size_t i = 0; i < image->byteCount(); ++i) {
        noise = noise * 1664525u + 1013904223u;
        // Uses the generator's top byte, as its low bits repeat after short periods and would give
        // deflate something to shrink.
        image->mutableData()[i] = static_cast<std::uint8_t>(noise >> 24);
    }
    const Bytes whole = encodePNG(*image, PNGCompression::fast);
    // Confirms that the noise stayed large, so that the 1 MiB limit below really falls inside the
    // pixel data.
    ASSERT_GT(whole.size(), 3u << 20);
    // The limits stop the encoder near the start, part way through the stripes, and 20 bytes
    // before the end, when nearly everything has been written.
    for (const std::size_t limit : {std::size_t(100), std::size_t(1) << 20, whole.size() - 20}) {
        SCOPED_TRACE(limit);
        LimitedSink sink(limit);
        EXPECT_THROW(encodePNG(*image, sink, PNGCompression::fast), std::runtime_error);
        // Each limit is smaller than the whole file, so this bound also keeps the comparison below
        // from reading past its end.
        ASSERT_LE(sink.bytes().size(), limit);
        EXPECT_TRUE(std::equal(sink.bytes().begin(), sink.bytes().end(), whole.begin()));
    }
}
