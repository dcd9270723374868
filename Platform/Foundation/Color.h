// A colour value: components tagged with the colour space they are in (sRGB, extended sRGB or grey), with the
// conversions between those spaces and the six-digit hexadecimal text that material records store.
#pragma once

#include <array>
#include <string>
#include <string_view>

namespace platform::foundation {

class Color {
public:
    enum class ColorSpace {
        sRGB,         // red, green, blue, alpha, each 0...1
        extendedSRGB, // the same primaries and curve, components may lie outside 0...1
        grey,         // white and alpha, each 0...1
    };

    // sRGB and grey components are clamped to 0...1 (a NaN becomes 0); extended sRGB keeps them as given.
    static Color sRGB(double red, double green, double blue, double alpha = 1.0);
    static Color extendedSRGB(double red, double green, double blue, double alpha = 1.0);
    static Color grey(double white, double alpha = 1.0);
    static Color white() { return grey(1.0); }
    static Color black() { return grey(0.0); }

    // A colour from hexadecimal text: "#1A2B3C" and "1A2B3C" read the same. Reading starts at the first character
    // when the text is exactly six bytes long and at the second otherwise; blanks and line breaks are skipped, an
    // optional "0x" is taken, digits of either case are read up to the first other character (a value too large
    // for 64 bits saturates). The lowest 24 bits are red, green and blue; alpha is 1. No digits give opaque black.
    static Color fromHex(std::string_view text);

    // Six upper-case hexadecimal digits, no "#": red, green, blue in extended sRGB, each times 255 rounded half away
    // from zero and clamped to 0...255. Alpha is not written.
    std::string toHexString() const;

    ColorSpace colorSpace() const { return space_; }
    // The components in order: red, green, blue, alpha for the RGB spaces; white, alpha, 0, 0 for grey.
    const std::array<double, 4>& components() const { return components_; }
    int numberOfComponents() const { return space_ == ColorSpace::grey ? 2 : 4; }
    double alpha() const { return space_ == ColorSpace::grey ? components_[1] : components_[3]; }

    // The colour in another space. Grey w becomes (w, w, w) in the RGB spaces; RGB becomes grey by the Rec. 709
    // luma of the stored components. Into sRGB and grey, components outside 0...1 are clamped.
    Color usingColorSpace(ColorSpace space) const;

    // Equal when both the space and every component are equal: grey 1 is not equal to sRGB white.
    bool operator==(const Color& other) const = default;

private:
    Color(ColorSpace space, const std::array<double, 4>& components) : space_(space), components_(components) {}

    ColorSpace space_;
    std::array<double, 4> components_;
};

} // namespace platform::foundation
