// PNG writing of our own, in parallel on the worker pool. The rows are cut into stripes of about kStripeBytes of
// filtered data, by size alone, so that a file's bytes never depend on the number of threads. Each stripe is filtered
// and deflated on a thread of its own into raw deflate data that ends on a byte boundary (a sync flush; the last
// stripe finishes the stream), starting from the 32 KiB of filtered data before it as its dictionary, so that the
// cuts cost next to nothing in size. The stripes follow each other in order, one IDAT chunk each, after the zlib
// header; the Adler-32 of the whole stream is combined from the stripes' own and closes the last chunk.
#include <zlib.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <vector>

#include "Platform/Foundation/MemorySink.h"
#include "Platform/Foundation/WorkerPool.h"
#include "Platform/Imaging/EncoderSupport.h"

namespace platform::imaging {

namespace {

constexpr std::size_t kStripeBytes = 256 * 1024;
constexpr std::size_t kWindowBytes = 32 * 1024; // deflate looks back this far

// How rows are filtered: one filter on every row, or each row's filter chosen by the least sum of its bytes.
enum class RowFiltering { sub, up, adaptive };

struct Settings {
    int level = 1;
    RowFiltering filtering = RowFiltering::sub;
    int strategy = Z_FILTERED;
};

Settings settingsOf(PNGCompression compression) {
    switch (compression) {
    case PNGCompression::fast:
        // Previews, temporary files and exports that favour speed.
        return {1, RowFiltering::sub, Z_FILTERED};
    case PNGCompression::smooth:
        // After the up filter, smooth rows are long runs of small differences, which run-length matching finds
        // without the search of the default strategy (or the trial of every filter on every row).
        return {6, RowFiltering::up, Z_RLE};
    case PNGCompression::standard:
        break;
    }
    return {6, RowFiltering::adaptive, Z_FILTERED};
}

void putBigEndian(std::uint8_t* out, std::uint32_t value) {
    out[0] = static_cast<std::uint8_t>(value >> 24);
    out[1] = static_cast<std::uint8_t>(value >> 16);
    out[2] = static_cast<std::uint8_t>(value >> 8);
    out[3] = static_cast<std::uint8_t>(value);
}

// The bitmap's rows as PNG stores them: 8-bit samples as they are, 16-bit ones big-endian, float as 16-bit
// (clamped to 0...1, NaN as 0).
class PNGRows {
public:
    explicit PNGRows(const Bitmap& bitmap)
        : bitmap_(bitmap), sampleBytes_(bitmap.componentType() == ComponentType::UInt8 ? 1 : 2),
          bytesPerPixel_(sampleBytes_ * static_cast<std::size_t>(bitmap.channels())),
          rowBytes_(bytesPerPixel_ * static_cast<std::size_t>(bitmap.width())) {}

    int height() const { return bitmap_.height(); }
    int bitDepth() const { return sampleBytes_ == 1 ? 8 : 16; }
    std::size_t bytesPerPixel() const { return bytesPerPixel_; }
    std::size_t rowBytes() const { return rowBytes_; }

    // Row y: the bitmap's own for 8-bit samples, otherwise converted into scratch (rowBytes() long).
    const std::uint8_t* row(int y, std::uint8_t* scratch) const {
        const std::uint8_t* source = bitmap_.row(y);
        const std::size_t samples = rowBytes_ / sampleBytes_;
        switch (bitmap_.componentType()) {
        case ComponentType::UInt8:
            return source;
        case ComponentType::UInt16:
            for (std::size_t i = 0; i < samples; ++i) {
                std::uint16_t v;
                std::memcpy(&v, source + 2 * i, 2);
                scratch[2 * i] = static_cast<std::uint8_t>(v >> 8);
                scratch[2 * i + 1] = static_cast<std::uint8_t>(v);
            }
            return scratch;
        case ComponentType::Float32:
            for (std::size_t i = 0; i < samples; ++i) {
                float v;
                std::memcpy(&v, source + 4 * i, 4);
                if (!(v > 0.0f)) v = 0.0f;
                const auto q = static_cast<std::uint16_t>(std::lround(std::min(v, 1.0f) * 65535.0f));
                scratch[2 * i] = static_cast<std::uint8_t>(q >> 8);
                scratch[2 * i + 1] = static_cast<std::uint8_t>(q);
            }
            return scratch;
        }
        return source;
    }

private:
    const Bitmap& bitmap_;
    std::size_t sampleBytes_;
    std::size_t bytesPerPixel_;
    std::size_t rowBytes_;
};

int paeth(int a, int b, int c) {
    const int p = a + b - c;
    const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    if (pa <= pb && pa <= pc) return a;
    return pb <= pc ? b : c;
}

// PNG's five filters of one row; above is the row before it (zeros for the first row).
void applyFilter(int type, const std::uint8_t* row, const std::uint8_t* above, std::size_t n, std::size_t bpp,
                 std::uint8_t* out) {
    switch (type) {
    case 0:
        std::memcpy(out, row, n);
        break;
    case 1:
        std::memcpy(out, row, std::min(bpp, n));
        for (std::size_t i = bpp; i < n; ++i)
            out[i] = static_cast<std::uint8_t>(row[i] - row[i - bpp]);
        break;
    case 2:
        for (std::size_t i = 0; i < n; ++i)
            out[i] = static_cast<std::uint8_t>(row[i] - above[i]);
        break;
    case 3:
        for (std::size_t i = 0; i < n; ++i) {
            const unsigned left = i >= bpp ? row[i - bpp] : 0;
            out[i] = static_cast<std::uint8_t>(row[i] - ((left + above[i]) >> 1));
        }
        break;
    default:
        for (std::size_t i = 0; i < n; ++i) {
            const int left = i >= bpp ? row[i - bpp] : 0;
            const int upLeft = i >= bpp ? above[i - bpp] : 0;
            out[i] = static_cast<std::uint8_t>(row[i] - paeth(left, above[i], upLeft));
        }
        break;
    }
}

// The sum of a filtered row's bytes read as signed values: the smaller, the better it tends to compress.
std::uint64_t cost(const std::uint8_t* bytes, std::size_t n) {
    std::uint64_t sum = 0;
    for (std::size_t i = 0; i < n; ++i)
        sum += static_cast<std::uint64_t>(std::abs(static_cast<std::int8_t>(bytes[i])));
    return sum;
}

// Filters rows [begin, end) into out, each as its filter type and its bytes.
class RowFilter {
public:
    RowFilter(const PNGRows& rows, Settings settings)
        : rows_(rows), settings_(settings), zeros_(rows.rowBytes(), 0), current_(rows.rowBytes()),
          previous_(rows.rowBytes()) {
        if (settings.filtering == RowFiltering::adaptive)
            for (auto& candidate : candidates_)
                candidate.resize(rows.rowBytes());
    }

    void filter(int begin, int end, std::uint8_t* out) {
        const std::size_t n = rows_.rowBytes();
        const std::uint8_t* above = begin == 0 ? zeros_.data() : rows_.row(begin - 1, previous_.data());
        for (int y = begin; y < end; ++y, out += n + 1) {
            const std::uint8_t* row = rows_.row(y, current_.data());
            *out = filterRow(row, above, out + 1);
            // The row is the next one's row above: the bitmap's own, or the converted one kept by a swap.
            if (row == current_.data()) {
                std::swap(current_, previous_);
                above = previous_.data();
            } else {
                above = row;
            }
        }
    }

private:
    // Filters one row into out and gives the filter type.
    std::uint8_t filterRow(const std::uint8_t* row, const std::uint8_t* above, std::uint8_t* out) {
        const int type = settings_.filtering == RowFiltering::sub ? 1 : 2;
        if (settings_.filtering == RowFiltering::adaptive) return filterAdaptively(row, above, out);
        applyFilter(type, row, above, rows_.rowBytes(), rows_.bytesPerPixel(), out);
        return static_cast<std::uint8_t>(type);
    }

    std::uint8_t filterAdaptively(const std::uint8_t* row, const std::uint8_t* above, std::uint8_t* out) {
        const std::size_t n = rows_.rowBytes();
        int best = 0;
        std::uint64_t bestCost = 0;
        for (int type = 0; type < 5; ++type) {
            applyFilter(type, row, above, n, rows_.bytesPerPixel(), candidates_[type].data());
            const std::uint64_t c = cost(candidates_[type].data(), n);
            if (type == 0 || c < bestCost) best = type, bestCost = c;
        }
        std::memcpy(out, candidates_[best].data(), n);
        return static_cast<std::uint8_t>(best);
    }

    const PNGRows& rows_;
    Settings settings_;
    std::vector<std::uint8_t> zeros_;
    std::vector<std::uint8_t> current_, previous_; // converted rows, when the bitmap's own do not serve
    std::array<std::vector<std::uint8_t>, 5> candidates_;
};

// One stripe's IDAT chunk: length, type and data, with the CRC of all but the length so far.
struct Stripe {
    std::vector<std::uint8_t> chunk;
    uLong crc = 0;
    uLong adler = 0;
    std::size_t rawBytes = 0; // filtered bytes, filter types included
};

// A raw deflate stream, reused for the stripes one thread makes.
class Deflater {
public:
    explicit Deflater(const Settings& settings) {
        if (deflateInit2(&stream_, settings.level, Z_DEFLATED, -15, 8, settings.strategy) != Z_OK)
            throw std::bad_alloc();
    }
    ~Deflater() { deflateEnd(&stream_); }
    Deflater(const Deflater&) = delete;
    Deflater& operator=(const Deflater&) = delete;

    // Appends the deflated bytes of raw to out, starting from the dictionary, ending with a sync flush or, for the
    // last stripe, the end of the stream.
    void deflate(const std::vector<std::uint8_t>& dictionary, const std::uint8_t* raw, std::size_t size, bool last,
                 std::vector<std::uint8_t>& out) {
        deflateReset(&stream_);
        if (!dictionary.empty())
            deflateSetDictionary(&stream_, dictionary.data(), static_cast<uInt>(dictionary.size()));
        const std::size_t start = out.size();
        out.resize(start + deflateBound(&stream_, static_cast<uLong>(size)) + 16);
        stream_.next_in = const_cast<Bytef*>(raw);
        stream_.avail_in = static_cast<uInt>(size);
        const int flush = last ? Z_FINISH : Z_SYNC_FLUSH;
        std::size_t written = start;
        for (;;) {
            stream_.next_out = out.data() + written;
            stream_.avail_out = static_cast<uInt>(out.size() - written);
            const int result = ::deflate(&stream_, flush);
            written = out.size() - stream_.avail_out;
            if (result == Z_STREAM_ERROR) detail::throwEncoding("PNG", "the image data could not be compressed");
            const bool done = last ? result == Z_STREAM_END : stream_.avail_in == 0 && stream_.avail_out != 0;
            if (done) break;
            out.resize(out.size() + size / 8 + 64);
        }
        out.resize(written);
    }

private:
    z_stream stream_{};
};

// Writes the chunks in stripe order as they come in. A thread that hands in a stripe writes what is ready only when
// no other thread is writing; otherwise it goes back to its stripes at once, so that a writer held up (a busy machine
// can stop any thread for a while) holds up no other work.
class StripeWriter {
public:
    StripeWriter(foundation::ByteSink& sink, std::size_t count) : sink_(sink), waiting_(count) {}

    bool hasFailed() const {
        std::lock_guard lock(mutex_);
        return failed_;
    }

    // Whether stripe index is neither written nor waiting to be.
    bool stillWanted(std::size_t index) const {
        std::lock_guard lock(mutex_);
        return !failed_ && index >= next_ && !waiting_[index];
    }

    // Throws the sink's failure, in the thread that met it; after one, stripes are dropped, and so is a stripe
    // made twice (its two makings are the same bytes) when its first has come in.
    void add(std::size_t index, Stripe stripe) {
        {
            std::lock_guard lock(mutex_);
            if (failed_ || index < next_ || waiting_[index]) return;
            waiting_[index] = std::move(stripe);
            if (writing_) return;
            writing_ = true;
        }
        // This thread is the writer until no stripe is ready in order; the check and the hand-over are one step
        // under the lock, so a stripe handed in meanwhile is always written by someone.
        for (;;) {
            std::optional<Stripe> next;
            bool last = false;
            {
                std::lock_guard lock(mutex_);
                if (next_ == waiting_.size() || !waiting_[next_]) {
                    writing_ = false;
                    return;
                }
                next = std::move(waiting_[next_]);
                waiting_[next_].reset();
                last = next_ + 1 == waiting_.size();
            }
            try {
                write(*next, last);
            } catch (...) {
                std::lock_guard lock(mutex_);
                failed_ = true;
                writing_ = false;
                throw;
            }
            std::lock_guard lock(mutex_);
            ++next_;
        }
    }

private:
    // Only the writer calls it.
    void write(Stripe& stripe, bool last) {
        adler_ = adler32_combine(adler_, stripe.adler, static_cast<z_off_t>(stripe.rawBytes));
        std::uint8_t tail[8];
        std::size_t tailBytes = 0;
        uLong crc = stripe.crc;
        if (last) {
            putBigEndian(tail, static_cast<std::uint32_t>(adler_));
            crc = crc32(crc, tail, 4);
            tailBytes = 4;
        }
        putBigEndian(stripe.chunk.data(), static_cast<std::uint32_t>(stripe.chunk.size() - 8 + tailBytes));
        putBigEndian(tail + tailBytes, static_cast<std::uint32_t>(crc));
        sink_.write(stripe.chunk.data(), stripe.chunk.size());
        sink_.write(tail, tailBytes + 4);
    }

    foundation::ByteSink& sink_;
    mutable std::mutex mutex_;
    std::vector<std::optional<Stripe>> waiting_;
    std::size_t next_ = 0;
    bool writing_ = false;
    uLong adler_ = 1; // of no bytes
    bool failed_ = false;
};

void writeChunk(foundation::ByteSink& sink, const char* type, const std::uint8_t* data, std::size_t size) {
    std::uint8_t head[8];
    putBigEndian(head, static_cast<std::uint32_t>(size));
    std::memcpy(head + 4, type, 4);
    // crc32 over a null buffer answers the initial value, not the CRC so far: an empty chunk's CRC is its type's.
    uLong crc = crc32(0, head + 4, 4);
    if (size > 0) crc = crc32(crc, data, static_cast<uInt>(size));
    std::uint8_t tail[4];
    putBigEndian(tail, static_cast<std::uint32_t>(crc));
    sink.write(head, 8);
    if (size > 0) sink.write(data, size);
    sink.write(tail, 4);
}

void writeHeader(foundation::ByteSink& sink, const Bitmap& bitmap, int bitDepth) {
    static const std::uint8_t signature[8] = {137, 'P', 'N', 'G', 13, 10, 26, 10};
    static const std::uint8_t colourTypes[5] = {0, 0, 4, 2, 6}; // grey, grey + alpha, RGB, RGBA by channels
    sink.write(signature, sizeof(signature));
    std::uint8_t header[13] = {};
    putBigEndian(header, static_cast<std::uint32_t>(bitmap.width()));
    putBigEndian(header + 4, static_cast<std::uint32_t>(bitmap.height()));
    header[8] = static_cast<std::uint8_t>(bitDepth);
    header[9] = colourTypes[bitmap.channels()];
    // Compression, filter method and interlacing stay 0: deflate, the five filters, no interlacing.
    writeChunk(sink, "IHDR", header, sizeof(header));
}

// The zlib header before the first stripe: deflate with a 32 KiB window, and the level as a hint.
std::array<std::uint8_t, 2> zlibHeader(int level) {
    const unsigned cmf = 0x78;
    unsigned flg = (level == 1 ? 0u : 2u) << 6;
    flg += 31 - ((cmf << 8) | flg) % 31;
    return {static_cast<std::uint8_t>(cmf), static_cast<std::uint8_t>(flg)};
}

struct StripeLayout {
    int rowsPerStripe = 1;
    std::size_t count = 1;
};

StripeLayout stripesOf(const PNGRows& rows) {
    StripeLayout layout;
    layout.rowsPerStripe = static_cast<int>(std::max<std::size_t>(1, kStripeBytes / (rows.rowBytes() + 1)));
    layout.count = (static_cast<std::size_t>(rows.height()) + layout.rowsPerStripe - 1) / layout.rowsPerStripe;
    return layout;
}

// The stripes of one thread: each filtered, deflated and framed as its chunk.
class StripeMaker {
public:
    StripeMaker(const PNGRows& rows, Settings settings, StripeLayout layout)
        : rows_(rows), settings_(settings), layout_(layout), filter_(rows, settings), deflater_(settings) {}

    Stripe make(std::size_t index) {
        const std::size_t lineBytes = rows_.rowBytes() + 1;
        const int begin = static_cast<int>(index) * layout_.rowsPerStripe;
        const int end = std::min(rows_.height(), begin + layout_.rowsPerStripe);
        const bool last = index + 1 == layout_.count;

        // The filtered rows just before the stripe, whose last 32 KiB start the deflater as the file's reader
        // will have them.
        const int windowRows =
            static_cast<int>(std::min<std::size_t>(begin, (kWindowBytes + lineBytes - 1) / lineBytes));
        raw_.resize(lineBytes * static_cast<std::size_t>(end - begin + windowRows));
        filter_.filter(begin - windowRows, end, raw_.data());
        const std::size_t before = lineBytes * static_cast<std::size_t>(windowRows);
        dictionary_.assign(raw_.begin() + static_cast<std::ptrdiff_t>(before - std::min(before, kWindowBytes)),
                           raw_.begin() + static_cast<std::ptrdiff_t>(before));

        Stripe stripe;
        const std::uint8_t* data = raw_.data() + before;
        stripe.rawBytes = raw_.size() - before;
        stripe.adler = adler32(1, data, static_cast<uInt>(stripe.rawBytes));
        stripe.chunk.assign({0, 0, 0, 0, 'I', 'D', 'A', 'T'});
        if (index == 0) {
            const auto header = zlibHeader(settings_.level);
            stripe.chunk.insert(stripe.chunk.end(), header.begin(), header.end());
        }
        deflater_.deflate(dictionary_, data, stripe.rawBytes, last, stripe.chunk);
        stripe.crc = crc32(0, stripe.chunk.data() + 4, static_cast<uInt>(stripe.chunk.size() - 4));
        return stripe;
    }

private:
    const PNGRows& rows_;
    Settings settings_;
    StripeLayout layout_;
    RowFilter filter_;
    Deflater deflater_;
    std::vector<std::uint8_t> raw_;
    std::vector<std::uint8_t> dictionary_;
};

} // namespace

void encodePNG(const Bitmap& bitmap, foundation::ByteSink& sink, PNGCompression compression) {
    if (bitmap.width() == 0 || bitmap.height() == 0) detail::throwEncoding("PNG", "the image has no pixels");
    const Settings settings = settingsOf(compression);
    const PNGRows rows(bitmap);
    const StripeLayout layout = stripesOf(rows);

    writeHeader(sink, bitmap, rows.bitDepth());
    StripeWriter writer(sink, layout.count);
    // Each thread that joins takes the next stripe not yet handed out until none is left. Then, rather than wait
    // for the stripes still being made (a busy machine may have stopped their threads), it makes one of them too,
    // one helper a stripe; whichever making comes in first is written.
    std::atomic<std::size_t> next{0};
    const auto helped = std::make_unique<std::atomic<bool>[]>(layout.count);
    foundation::parallelFor(layout.count, 1, [&](std::size_t, std::size_t) {
        std::optional<StripeMaker> maker;
        const auto make = [&](std::size_t index) {
            if (!maker) maker.emplace(rows, settings, layout);
            writer.add(index, maker->make(index));
        };
        for (std::size_t index = next++; index < layout.count && !writer.hasFailed(); index = next++)
            make(index);
        for (std::size_t index = 0; index < layout.count && !writer.hasFailed(); ++index)
            if (writer.stillWanted(index) && !helped[index].exchange(true)) make(index);
    });
    writeChunk(sink, "IEND", nullptr, 0);
}

std::vector<std::uint8_t> encodePNG(const Bitmap& bitmap, PNGCompression compression) {
    foundation::MemorySink sink;
    encodePNG(bitmap, sink, compression);
    return sink.take();
}

} // namespace platform::imaging
