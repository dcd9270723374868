// Internal to the scene file writers (namespace detail): writes a zip archive of stored (uncompressed) entries whose
// data each begin at a multiple of 64 bytes from the start of the archive, as USDZ packages need: the padding goes
// into an extra field of the entry's local header. CRC-32 from zlib; zip64 records only where a size, an offset or
// the number of entries needs them.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "Platform/Foundation/ByteSink.h"

namespace platform::scene::detail {

class ZipWriter {
public:
    static constexpr std::uint64_t alignment = 64;

    // Writes to sink from its current position, which is taken as the start of the archive.
    explicit ZipWriter(foundation::ByteSink& sink) : sink_(sink), start_(sink.position()) {}

    // Adds an entry (a relative name with "/" between folders) holding the bytes as they are.
    void add(const std::string& name, std::span<const std::uint8_t> data);
    // Writes the central directory; nothing can be added afterwards.
    void finish();

private:
    struct Entry {
        std::string name;
        std::uint32_t crc = 0;
        std::uint64_t size = 0;
        std::uint64_t offset = 0; // of the local header, from the start
    };

    void put16(std::vector<std::uint8_t>& to, std::uint16_t v);
    void put32(std::vector<std::uint8_t>& to, std::uint32_t v);
    void put64(std::vector<std::uint8_t>& to, std::uint64_t v);

    foundation::ByteSink& sink_;
    std::uint64_t start_;
    std::vector<Entry> entries_;
    std::uint16_t time_ = 0;
    std::uint16_t date_ = 0;
};

} // namespace platform::scene::detail
