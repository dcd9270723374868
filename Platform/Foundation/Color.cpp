#include "Platform/Foundation/Color.h"

#include <cmath>
#include <cstdint>
#include <limits>

namespace platform::foundation {

namespace {

double clampUnit(double value) {
    if (!(value >= 0.0)) return 0.0; // also NaN
    return value > 1.0 ? 1.0 : value;
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool isBlankOrNewline(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// Reads a hexadecimal number at the start of text, as a text scanner does: leading blanks skipped, an optional
// "0x", digits up to the first other character, saturating at the largest 64-bit value; 0 without digits.
std::uint64_t scanHex(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && isBlankOrNewline(text[i]))
        ++i;
    if (i + 2 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X') &&
        hexDigit(text[i + 2]) >= 0) {
        i += 2;
    }
    std::uint64_t value = 0;
    bool saturated = false;
    for (; i < text.size(); ++i) {
        int digit = hexDigit(text[i]);
        if (digit < 0) break;
        if (value > (std::numeric_limits<std::uint64_t>::max() >> 4)) saturated = true;
        value = (value << 4) | static_cast<std::uint64_t>(digit);
    }
    return saturated ? std::numeric_limits<std::uint64_t>::max() : value;
}

int hexByte(double component) {
    if (std::isnan(component)) return 0;
    double scaled = std::round(component * 255.0); // std::round takes halves away from zero
    if (scaled < 0.0) return 0;
    if (scaled > 255.0) return 255;
    return static_cast<int>(scaled);
}

} // namespace

Color Color::sRGB(double red, double green, double blue, double alpha) {
    return Color(ColorSpace::sRGB, {clampUnit(red), clampUnit(green), clampUnit(blue), clampUnit(alpha)});
}

Color Color::extendedSRGB(double red, double green, double blue, double alpha) {
    return Color(ColorSpace::extendedSRGB, {red, green, blue, alpha});
}

Color Color::grey(double white, double alpha) {
    return Color(ColorSpace::grey, {clampUnit(white), clampUnit(alpha), 0.0, 0.0});
}

Color Color::fromHex(std::string_view text) {
    std::size_t start = text.size() == 6 ? 0 : 1;
    std::uint64_t value = start < text.size() ? scanHex(text.substr(start)) : 0;
    auto byte = [value](int shift) { return static_cast<double>((value >> shift) & 0xFF) / 255.0; };
    return sRGB(byte(16), byte(8), byte(0), 1.0);
}

std::string Color::toHexString() const {
    Color rgb = usingColorSpace(ColorSpace::extendedSRGB);
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string text;
    for (int i = 0; i < 3; ++i) {
        int byte = hexByte(rgb.components_[static_cast<std::size_t>(i)]);
        text.push_back(digits[byte >> 4]);
        text.push_back(digits[byte & 0x0F]);
    }
    return text;
}

Color Color::usingColorSpace(ColorSpace space) const {
    if (space == space_) return *this;
    if (space_ == ColorSpace::grey) {
        double w = components_[0];
        return space == ColorSpace::sRGB ? sRGB(w, w, w, components_[1]) : extendedSRGB(w, w, w, components_[1]);
    }
    const auto& c = components_;
    switch (space) {
    case ColorSpace::sRGB:
        return sRGB(c[0], c[1], c[2], c[3]);
    case ColorSpace::extendedSRGB:
        return extendedSRGB(c[0], c[1], c[2], c[3]);
    case ColorSpace::grey:
        return grey(0.2126 * c[0] + 0.7152 * c[1] + 0.0722 * c[2], c[3]);
    }
    return *this;
}

} // namespace platform::foundation
