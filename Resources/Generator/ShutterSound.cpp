/*
 * Synthesises a short two-click sound as 16-bit samples and wraps them in a WAV file held in
 * memory. The samples are finished first, because the header states their size ahead of them.
 */
#include "Resources/Generator/ShutterSound.h"

#include <algorithm>
#include <cmath>
#include <string_view>

namespace lumatex::resources {

namespace {

constexpr int kRate = 44100;

void put(std::vector<std::uint8_t>& out, std::string_view text) {
    out.insert(out.end(), text.begin(), text.end());
}

// Writes the low byte first on any machine: 44100 in 4 bytes gives 44 AC 00 00.
void putLE(std::vector<std::uint8_t>& out, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i)
        out.push_back(static_cast<std::uint8_t>((value >> (8 * i)) & 0xFF));
}

} // namespace

std::vector<std::uint8_t> makeShutterSound() {
    // Two bursts 60 ms apart, each a click of noise dying away within about 25 ms.
    const int length = kRate * 12 / 100;
    std::vector<std::int16_t> samples(static_cast<std::size_t>(length), 0);
    // The fixed seed makes the sound repeatable; it runs on into the second burst, whose noise
    // therefore differs.
    std::uint32_t seed = 0x2545F491u;
    for (const double start : {0.0, 0.06}) {
        const int first = static_cast<int>(start * kRate);
        for (int i = first; i < length; ++i) {
            seed = seed * 1664525u + 1013904223u;
            // Takes the upper 24 bits, the more random ones in such a generator, and maps them to
            // [-1, 1).
            const double noise = static_cast<double>(seed >> 8) / static_cast<double>(1u << 24) * 2 - 1;
            const double t = static_cast<double>(i - first) / kRate;
            const double amplitude = (start == 0 ? 0.6 : 0.45) * std::exp(-t / 0.006);
            // Adds to what is there, so the second burst lies over the first one's tail.
            const double mixed = samples[static_cast<std::size_t>(i)] / 32767.0 + amplitude * noise;
            samples[static_cast<std::size_t>(i)] =
                static_cast<std::int16_t>(std::lround(std::clamp(mixed, -1.0, 1.0) * 32767));
        }
    }
    const std::uint32_t dataBytes = static_cast<std::uint32_t>(samples.size() * 2);
    std::vector<std::uint8_t> out;
    put(out, "RIFF");
    // Counts everything after this field: 36 header bytes plus the samples.
    putLE(out, 36 + dataBytes, 4);
    put(out, "WAVE");
    put(out, "fmt ");
    putLE(out, 16, 4);
    putLE(out, 1, 2); // PCM
    putLE(out, 1, 2); // mono
    putLE(out, kRate, 4);
    putLE(out, kRate * 2, 4);
    putLE(out, 2, 2);
    putLE(out, 16, 2);
    put(out, "data");
    putLE(out, dataBytes, 4);
    for (const std::int16_t sample : samples)
        putLE(out, static_cast<std::uint16_t>(sample), 2);
    return out;
}

} // namespace lumatex::resources
