/*
 * Fills sixteen bytes from the kernel's random source, or from std::random_device when that fails,
 * stamps the version and variant bits over them, and writes them as grouped hexadecimal text.
 */
#include "Platform/Foundation/UUID.h"

#include <cerrno>
#include <random>
#include <sys/random.h>

namespace platform::foundation {

UUID::UUID() : bytes_{} {
    std::size_t filled = 0;
    while (filled < bytes_.size()) {
        // A call may deliver fewer bytes than asked or be interrupted by a signal, so the loop
        // resumes at filled until the array is full.
        ssize_t got = ::getrandom(bytes_.data() + filled, bytes_.size() - filled, 0);
        if (got > 0) {
            filled += static_cast<std::size_t>(got);
        } else if (got < 0 && errno != EINTR) {
            break;
        }
    }
    if (filled < bytes_.size()) {
        // No getrandom (very old kernel or a sandbox): the library's random device is the next best source.
        std::random_device device;
        for (auto& byte : bytes_)
            byte = static_cast<std::uint8_t>(device());
    }
    // The version replaces the high four bits only: 0xAB becomes 0x4B.
    bytes_[6] = static_cast<std::uint8_t>((bytes_[6] & 0x0F) | 0x40); // version 4
    bytes_[8] = static_cast<std::uint8_t>((bytes_[8] & 0x3F) | 0x80); // RFC 4122 variant
}

std::string UUID::uuidString() const {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(36);
    for (std::size_t i = 0; i < bytes_.size(); ++i) {
        // Hyphens before these bytes give groups of 8-4-4-4-12 digits: 32 digits and 4 hyphens
        // fill the reserved 36.
        if (i == 4 || i == 6 || i == 8 || i == 10) text.push_back('-');
        text.push_back(digits[bytes_[i] >> 4]);
        text.push_back(digits[bytes_[i] & 0x0F]);
    }
    return text;
}

} // namespace platform::foundation
