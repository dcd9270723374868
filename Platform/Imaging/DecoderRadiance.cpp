// Radiance RGBE (".hdr") files, read by our own bounded reader: every run and every byte is checked against what
// the file holds, so a file cut anywhere or a run of no pixels is an error, never a loop or a read past the end.
// What is read is what stb_image read before: the "32-bit_rle_rgbe" format, rows top first ("-Y h +X w"), each
// scanline flat or in the run-length form of scanlines 8 to 32767 pixels wide.
#include <charconv>
#include <cmath>
#include <cstring>
#include <optional>
#include <string_view>
#include <vector>

#include "Platform/Imaging/BitmapBuffer.h"
#include "Platform/Imaging/Decoder.h"

namespace platform::imaging::detail {

namespace {

constexpr const char* kName = "Radiance HDR";
constexpr std::size_t kMaxHeaderLine = 1024;
constexpr int kMinRunLengthWidth = 8;
constexpr int kMaxRunLengthWidth = 32767;
constexpr int kMaxRun = 127;

struct RadianceHeader {
    int width = 0, height = 0;
    std::size_t dataStart = 0;
};

// The next line from at, without its '\n'; none when the file ends before one, or the line is implausibly long.
std::optional<std::string_view> nextLine(Bytes bytes, std::size_t& at) {
    const auto* begin = reinterpret_cast<const char*>(bytes.data());
    const std::size_t end = std::min(bytes.size(), at + kMaxHeaderLine);
    for (std::size_t i = at; i < end; ++i) {
        if (begin[i] != '\n') continue;
        std::string_view line(begin + at, i - at);
        at = i + 1;
        return line;
    }
    return std::nullopt;
}

// "-Y <height> +X <width>": rows stored top first, pixels left to right, the only layout read here.
bool parseResolution(std::string_view line, int& width, int& height) {
    auto number = [&](std::string_view prefix, int& value) {
        if (line.substr(0, prefix.size()) != prefix) return false;
        line.remove_prefix(prefix.size());
        auto [end, error] = std::from_chars(line.data(), line.data() + line.size(), value);
        if (error != std::errc() || value <= 0) return false;
        line.remove_prefix(static_cast<std::size_t>(end - line.data()));
        while (!line.empty() && (line.front() == ' ' || line.front() == '\t' || line.front() == '\r'))
            line.remove_prefix(1);
        return true;
    };
    return number("-Y ", height) && number("+X ", width) && line.empty();
}

RadianceHeader readHeader(Bytes bytes, const DecodeLimits& limits) {
    std::size_t at = 0;
    const auto magic = nextLine(bytes, at);
    if (!magic || (*magic != "#?RADIANCE" && *magic != "#?RGBE")) throwCorrupt(kName, "the header cannot be read");
    bool rgbe = false;
    for (;;) {
        const auto line = nextLine(bytes, at);
        if (!line) throwCorrupt(kName, "the header cannot be read");
        if (line->empty()) break;
        if (*line == "FORMAT=32-bit_rle_rgbe") rgbe = true;
    }
    if (!rgbe) throwUnsupported(kName, "only RGBE pixels are read");
    RadianceHeader header;
    const auto resolution = nextLine(bytes, at);
    if (!resolution) throwCorrupt(kName, "the header cannot be read");
    if (!parseResolution(*resolution, header.width, header.height))
        throwUnsupported(kName, "only images stored top row first are read");
    checkSize(kName, header.width, header.height, limits);
    header.dataStart = at;
    return header;
}

bool runLengthWidth(int width) {
    return width >= kMinRunLengthWidth && width <= kMaxRunLengthWidth;
}

// The fewest bytes a scanline can take: a run-length scanline is a 4-byte mark and, for each of its four
// channels, runs of at most 127 pixels in two bytes each; any other scanline is 4 bytes a pixel.
std::uint64_t leastScanlineBytes(int width) {
    if (!runLengthWidth(width)) return 4 * static_cast<std::uint64_t>(width);
    return 4 + 4 * 2 * ((static_cast<std::uint64_t>(width) + kMaxRun - 1) / kMaxRun);
}

class ScanlineReader {
public:
    ScanlineReader(Bytes bytes, std::size_t at) : bytes_(bytes), at_(at) {}

    // One scanline of width RGBE pixels into rgbe (4 * width bytes).
    void read(int width, std::uint8_t* rgbe) {
        if (runLengthWidth(width) && remaining() >= 4 && bytes_[at_] == 2 && bytes_[at_ + 1] == 2 &&
            (bytes_[at_ + 2] & 0x80) == 0) {
            const int length = (bytes_[at_ + 2] << 8) | bytes_[at_ + 3];
            if (length != width) throwCorrupt(kName, "a scanline has the wrong length");
            at_ += 4;
            for (int channel = 0; channel < 4; ++channel)
                readChannel(width, rgbe + channel);
            return;
        }
        take(4 * static_cast<std::size_t>(width), rgbe);
    }

private:
    std::size_t remaining() const { return bytes_.size() - at_; }

    void take(std::size_t count, std::uint8_t* out) {
        if (count > remaining()) throwCorrupt(kName, "the file ends too early");
        std::memcpy(out, bytes_.data() + at_, count);
        at_ += count;
    }

    std::uint8_t next() {
        if (remaining() < 1) throwCorrupt(kName, "the file ends too early");
        return bytes_[at_++];
    }

    // A channel is stored as runs: a count above 128 repeats the next byte (count - 128) times, any other count
    // is followed by that many literal bytes. Every run must hold a pixel and end within the scanline.
    void readChannel(int width, std::uint8_t* out) {
        int x = 0;
        while (x < width) {
            int count = next();
            const bool run = count > 128;
            if (run) count -= 128;
            if (count == 0 || count > width - x) throwCorrupt(kName, "a scanline holds a bad run");
            if (run) {
                const std::uint8_t value = next();
                for (int i = 0; i < count; ++i)
                    out[4 * (x + i)] = value;
            } else {
                if (static_cast<std::size_t>(count) > remaining()) throwCorrupt(kName, "the file ends too early");
                for (int i = 0; i < count; ++i)
                    out[4 * (x + i)] = bytes_[at_ + static_cast<std::size_t>(i)];
                at_ += static_cast<std::size_t>(count);
            }
            x += count;
        }
    }

    Bytes bytes_;
    std::size_t at_;
};

// Mantissas scaled by 2^(exponent - 128 - 8); exponent 0 is black.
void convert(const std::uint8_t* rgbe, int width, float* out) {
    for (int x = 0; x < width; ++x, rgbe += 4, out += 3) {
        if (rgbe[3] == 0) {
            out[0] = out[1] = out[2] = 0.0f;
            continue;
        }
        const float scale = std::ldexp(1.0f, rgbe[3] - (128 + 8));
        for (int c = 0; c < 3; ++c)
            out[c] = rgbe[c] * scale;
    }
}

} // namespace

ImageProperties radianceProperties(Bytes bytes, const DecodeLimits& limits) {
    const RadianceHeader header = readHeader(bytes, limits);
    ImageProperties properties;
    properties.format = ImageFormat::hdr;
    properties.storedWidth = header.width;
    properties.storedHeight = header.height;
    properties.channels = 3;
    properties.componentType = ComponentType::Float32;
    properties.colorModel = ColorModel::sRGB;
    return properties;
}

BitmapPtr radianceDecode(Bytes bytes, const DecodeLimits& limits) {
    const RadianceHeader header = readHeader(bytes, limits);
    // Nothing is allocated for rows the file is too short to hold.
    if (leastScanlineBytes(header.width) * static_cast<std::uint64_t>(header.height) > bytes.size() - header.dataStart)
        throwCorrupt(kName, "the file ends too early");
    // Radiance files hold linear light; the bitmap keeps the values as they are.
    BitmapBuffer pixels(header.width, header.height, 3, ComponentType::Float32, ColorModel::sRGB);
    std::vector<std::uint8_t> scanline(4 * static_cast<std::size_t>(header.width));
    ScanlineReader reader(bytes, header.dataStart);
    for (int y = 0; y < header.height; ++y) {
        reader.read(header.width, scanline.data());
        convert(scanline.data(), header.width, reinterpret_cast<float*>(pixels.row(y)));
    }
    return pixels.finish();
}

} // namespace platform::imaging::detail
