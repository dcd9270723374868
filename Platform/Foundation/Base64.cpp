#include "Platform/Foundation/Base64.h"

#include <array>

#include "Platform/Foundation/WorkerPool.h"

namespace platform::foundation {

namespace {

constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

constexpr std::array<std::int8_t, 256> decodingTable() {
    std::array<std::int8_t, 256> table{};
    for (auto& entry : table)
        entry = -1;
    for (std::size_t i = 0; i < kAlphabet.size(); ++i)
        table[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::int8_t>(i);
    return table;
}
constexpr std::array<std::int8_t, 256> kDecoding = decodingTable();

} // namespace

std::string base64Encoded(std::span<const std::uint8_t> bytes) {
    std::string text((bytes.size() + 2) / 3 * 4, '\0');
    // Whole groups of three bytes give four characters each, on their own: long inputs are encoded in parallel.
    const std::size_t groups = bytes.size() / 3;
    constexpr std::size_t groupsPerChunk = 64 * 1024;
    parallelFor(groups, groupsPerChunk, [&](std::size_t begin, std::size_t end) {
        for (std::size_t g = begin; g < end; ++g) {
            const std::size_t i = 3 * g;
            const std::uint32_t v = std::uint32_t(bytes[i]) << 16 | std::uint32_t(bytes[i + 1]) << 8 | bytes[i + 2];
            char* out = text.data() + 4 * g;
            out[0] = kAlphabet[v >> 18];
            out[1] = kAlphabet[(v >> 12) & 63];
            out[2] = kAlphabet[(v >> 6) & 63];
            out[3] = kAlphabet[v & 63];
        }
    });
    const std::size_t i = 3 * groups;
    const std::size_t rest = bytes.size() - i;
    if (rest > 0) {
        std::uint32_t v = std::uint32_t(bytes[i]) << 16;
        if (rest == 2) v |= std::uint32_t(bytes[i + 1]) << 8;
        char* out = text.data() + 4 * groups;
        out[0] = kAlphabet[v >> 18];
        out[1] = kAlphabet[(v >> 12) & 63];
        out[2] = rest == 2 ? kAlphabet[(v >> 6) & 63] : '=';
        out[3] = '=';
    }
    return text;
}

std::optional<std::vector<std::uint8_t>> base64Decoded(std::string_view text) {
    if (text.size() % 4 != 0) return std::nullopt;
    std::size_t padding = 0;
    if (!text.empty() && text.back() == '=') padding = text[text.size() - 2] == '=' ? 2 : 1;
    std::vector<std::uint8_t> bytes;
    bytes.reserve(text.size() / 4 * 3);
    for (std::size_t i = 0; i < text.size(); i += 4) {
        const bool last = i + 4 == text.size();
        std::uint32_t v = 0;
        for (std::size_t k = 0; k < 4; ++k) {
            const char c = text[i + k];
            int digit = kDecoding[static_cast<unsigned char>(c)];
            if (c == '=' && last && k >= 4 - padding) digit = 0;
            if (digit < 0) return std::nullopt;
            v = v << 6 | static_cast<std::uint32_t>(digit);
        }
        bytes.push_back(static_cast<std::uint8_t>(v >> 16));
        if (!last || padding < 2) bytes.push_back(static_cast<std::uint8_t>((v >> 8) & 0xFF));
        if (!last || padding < 1) bytes.push_back(static_cast<std::uint8_t>(v & 0xFF));
    }
    return bytes;
}

} // namespace platform::foundation
