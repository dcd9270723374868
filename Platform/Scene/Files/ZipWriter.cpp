#include "Platform/Scene/Files/ZipWriter.h"

#include <chrono>
#include <ctime>
#include <limits>
#include <zlib.h>

namespace platform::scene::detail {

namespace {

constexpr std::uint32_t localSignature = 0x04034b50;
constexpr std::uint32_t centralSignature = 0x02014b50;
constexpr std::uint32_t endSignature = 0x06054b50;
constexpr std::uint32_t zip64EndSignature = 0x06064b50;
constexpr std::uint32_t zip64LocatorSignature = 0x07064b50;
constexpr std::uint16_t zip64ExtraId = 0x0001;
// The id of the padding field (an id no zip tool gives a meaning).
constexpr std::uint16_t paddingExtraId = 0x1986;
constexpr std::uint16_t utf8NamesFlag = 1 << 11;
constexpr std::uint16_t versionPlain = 10;
constexpr std::uint16_t versionZip64 = 45;
constexpr std::uint64_t limit32 = std::numeric_limits<std::uint32_t>::max();
constexpr std::size_t localHeaderSize = 30;

bool isASCII(const std::string& text) {
    for (const char c : text)
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    return true;
}

} // namespace

void ZipWriter::put16(std::vector<std::uint8_t>& to, std::uint16_t v) {
    to.push_back(std::uint8_t(v));
    to.push_back(std::uint8_t(v >> 8));
}
void ZipWriter::put32(std::vector<std::uint8_t>& to, std::uint32_t v) {
    put16(to, std::uint16_t(v));
    put16(to, std::uint16_t(v >> 16));
}
void ZipWriter::put64(std::vector<std::uint8_t>& to, std::uint64_t v) {
    put32(to, std::uint32_t(v));
    put32(to, std::uint32_t(v >> 32));
}

void ZipWriter::add(const std::string& name, std::span<const std::uint8_t> data) {
    if (entries_.empty()) {
        // Every entry carries the time of the write, in the DOS form of the headers.
        const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
        std::tm local{};
        localtime_r(&now, &local);
        time_ = std::uint16_t((local.tm_hour << 11) | (local.tm_min << 5) | (local.tm_sec / 2));
        date_ = std::uint16_t((std::max(local.tm_year - 80, 0) << 9) | ((local.tm_mon + 1) << 5) | local.tm_mday);
    }
    Entry entry;
    entry.name = name;
    entry.size = data.size();
    entry.offset = sink_.position() - start_;
    entry.crc = 0;
    for (std::size_t done = 0; done < data.size();) {
        const auto chunk = static_cast<uInt>(std::min<std::size_t>(data.size() - done, 1u << 30));
        entry.crc = static_cast<std::uint32_t>(crc32(entry.crc, data.data() + done, chunk));
        done += chunk;
    }
    const bool zip64 = entry.size >= limit32;

    std::vector<std::uint8_t> header;
    put32(header, localSignature);
    put16(header, zip64 ? versionZip64 : versionPlain);
    put16(header, isASCII(name) ? 0 : utf8NamesFlag);
    put16(header, 0); // stored
    put16(header, time_);
    put16(header, date_);
    put32(header, entry.crc);
    put32(header, zip64 ? std::uint32_t(limit32) : std::uint32_t(entry.size));
    put32(header, zip64 ? std::uint32_t(limit32) : std::uint32_t(entry.size));
    put16(header, std::uint16_t(name.size()));
    std::vector<std::uint8_t> extra;
    if (zip64) {
        put16(extra, zip64ExtraId);
        put16(extra, 16);
        put64(extra, entry.size);
        put64(extra, entry.size);
    }
    // Padding so that the data starts on the alignment; a padding field needs its own four bytes at least.
    const std::uint64_t unpadded = entry.offset + localHeaderSize + name.size() + extra.size();
    std::uint64_t padding = (alignment - unpadded % alignment) % alignment;
    if (padding > 0 && padding < 4) padding += alignment;
    if (padding > 0) {
        put16(extra, paddingExtraId);
        put16(extra, std::uint16_t(padding - 4));
        extra.resize(extra.size() + padding - 4, 0);
    }
    put16(header, std::uint16_t(extra.size()));
    header.insert(header.end(), name.begin(), name.end());
    header.insert(header.end(), extra.begin(), extra.end());
    sink_.write(header);
    sink_.write(data);
    entries_.push_back(std::move(entry));
}

void ZipWriter::finish() {
    const std::uint64_t directoryOffset = sink_.position() - start_;
    std::vector<std::uint8_t> directory;
    for (const Entry& e : entries_) {
        const bool bigSize = e.size >= limit32;
        const bool bigOffset = e.offset >= limit32;
        std::vector<std::uint8_t> extra;
        if (bigSize || bigOffset) {
            put16(extra, zip64ExtraId);
            put16(extra, std::uint16_t((bigSize ? 16 : 0) + (bigOffset ? 8 : 0)));
            if (bigSize) {
                put64(extra, e.size);
                put64(extra, e.size);
            }
            if (bigOffset) put64(extra, e.offset);
        }
        const std::uint16_t version = (bigSize || bigOffset) ? versionZip64 : versionPlain;
        put32(directory, centralSignature);
        put16(directory, std::uint16_t((3 << 8) | version)); // made by a Unix system
        put16(directory, version);
        put16(directory, isASCII(e.name) ? 0 : utf8NamesFlag);
        put16(directory, 0);
        put16(directory, time_);
        put16(directory, date_);
        put32(directory, e.crc);
        put32(directory, bigSize ? std::uint32_t(limit32) : std::uint32_t(e.size));
        put32(directory, bigSize ? std::uint32_t(limit32) : std::uint32_t(e.size));
        put16(directory, std::uint16_t(e.name.size()));
        put16(directory, std::uint16_t(extra.size()));
        put16(directory, 0);              // comment
        put16(directory, 0);              // disk
        put16(directory, 0);              // internal attributes
        put32(directory, 0100644u << 16); // a regular file, rw-r--r--
        put32(directory, bigOffset ? std::uint32_t(limit32) : std::uint32_t(e.offset));
        directory.insert(directory.end(), e.name.begin(), e.name.end());
        directory.insert(directory.end(), extra.begin(), extra.end());
    }
    const std::uint64_t directorySize = directory.size();
    const bool zip64 = entries_.size() >= 0xFFFF || directoryOffset >= limit32 || directorySize >= limit32;
    if (zip64) {
        const std::uint64_t recordOffset = directoryOffset + directorySize;
        put32(directory, zip64EndSignature);
        put64(directory, 44); // the size of the rest of the record
        put16(directory, std::uint16_t((3 << 8) | versionZip64));
        put16(directory, versionZip64);
        put32(directory, 0);
        put32(directory, 0);
        put64(directory, entries_.size());
        put64(directory, entries_.size());
        put64(directory, directorySize);
        put64(directory, directoryOffset);
        put32(directory, zip64LocatorSignature);
        put32(directory, 0);
        put64(directory, recordOffset);
        put32(directory, 1);
    }
    put32(directory, endSignature);
    put16(directory, 0);
    put16(directory, 0);
    const auto count = zip64 ? std::uint16_t(0xFFFF) : std::uint16_t(entries_.size());
    put16(directory, count);
    put16(directory, count);
    put32(directory, zip64 ? std::uint32_t(limit32) : std::uint32_t(directorySize));
    put32(directory, zip64 ? std::uint32_t(limit32) : std::uint32_t(directoryOffset));
    put16(directory, 0);
    sink_.write(directory);
}

} // namespace platform::scene::detail
