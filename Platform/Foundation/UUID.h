// A random (version 4) universally unique identifier, written as 36 upper-case hexadecimal characters with hyphens:
// the identifiers of documents, filter records and new file names.
#pragma once

#include <array>
#include <compare>
#include <cstdint>
#include <string>

namespace platform::foundation {

class UUID {
public:
    // A new random identifier from the system's random source.
    UUID();
    explicit UUID(const std::array<std::uint8_t, 16>& bytes) : bytes_(bytes) {}

    // "E621E1F8-C36C-495A-93FC-0C247A3E6E5F"
    std::string uuidString() const;
    const std::array<std::uint8_t, 16>& bytes() const { return bytes_; }

    auto operator<=>(const UUID&) const = default;

private:
    std::array<std::uint8_t, 16> bytes_;
};

} // namespace platform::foundation
