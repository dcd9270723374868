/*
 * Compares names under canonical equivalence, takes path texts apart, and reads and writes decimal
 * numbers. Equality, ordering and hashing skip utf8proc for ASCII text, and they must keep
 * agreeing on the NFC form or map lookups break. The path functions first pass their input through
 * fixingSlashes() and then search that single spelling. The display functions differ only in the
 * fraction digits they ask of formatDecimal().
 */
#include "Platform/Foundation/Text.h"

#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <langinfo.h>
#include <locale.h>
#include <memory>
#include <utf8proc.h>

#include "Platform/Foundation/NumberText.h"

namespace platform::foundation {

namespace {

// ASCII text is already its own NFC form, which is what lets the callers skip normalization. Empty
// text counts as ASCII.
bool isASCII(std::string_view text) {
    for (char c : text) {
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    }
    return true;
}

// Collapses runs of "/" and drops a trailing "/" (the root "/" stays), so every path helper sees one spelling.
std::string fixingSlashes(std::string_view path) {
    std::string fixed;
    fixed.reserve(path.size());
    for (char c : path) {
        if (c == '/' && !fixed.empty() && fixed.back() == '/') continue;
        fixed.push_back(c);
    }
    // The size test keeps the root: "///" has collapsed to "/" and stays, while "/tmp//a/" ends as
    // "/tmp/a".
    if (fixed.size() > 1 && fixed.back() == '/') fixed.pop_back();
    return fixed;
}

// Where the last component of a fixed path starts.
std::size_t lastComponentStart(const std::string& fixed) {
    auto slash = fixed.rfind('/');
    return slash == std::string::npos ? 0 : slash + 1;
}

// The decimal separator of the locale the environment names (LC_ALL, LC_NUMERIC, LANG); "." when that locale is
// not installed. A private locale object per call: the process locale is neither read nor changed.
std::string currentDecimalSeparator() {
    locale_t locale = ::newlocale(LC_NUMERIC_MASK, "", static_cast<locale_t>(nullptr));
    if (!locale) return ".";
    // The returned text belongs to the locale object, so it is copied into separator before the
    // locale is freed.
    const char* radix = ::nl_langinfo_l(RADIXCHAR, locale);
    std::string separator = radix && *radix ? radix : ".";
    ::freelocale(locale);
    return separator;
}

// Writes the maximum number of fraction digits, then trims zeros down to the minimum. Expects 0 <=
// minimum <= maximum. For 2.0 with 0 to 3 digits, "2.000" is cut to "2." and then loses the point,
// giving "2"; with exactly 2 digits, "0.50" is already at its shortest.
std::string formatDecimal(float value, int minimumFractionDigits, int maximumFractionDigits) {
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value < 0 ? "-\u221E" : "\u221E";
    // Fixed notation of the exact value rounds half to even at the last kept digit.
    char buffer[128];
    // The largest float has 39 integer digits, so the buffer has ample room for the sign, the
    // point and the at most 3 fraction digits requested below.
    auto result = std::to_chars(buffer, buffer + sizeof buffer, static_cast<double>(value), std::chars_format::fixed,
                                maximumFractionDigits);
    if (result.ec != std::errc()) return "0";
    std::string text(buffer, result.ptr);
    auto point = text.find('.');
    if (point != std::string::npos) {
        std::size_t keep = point + 1 + static_cast<std::size_t>(minimumFractionDigits);
        while (text.size() > keep && text.back() == '0')
            text.pop_back();
        if (text.back() == '.') text.pop_back();
    }
    // A negative number that rounds to zero is shown as zero, not "-0".
    if (text.front() == '-' && text.find_first_not_of("-0.") == std::string::npos) text.erase(0, 1);
    // The separator goes in last because the trimming and the zero test look for ".". The point is
    // searched again since dropping the sign shifts it: "-0.0" became "0.0".
    point = text.find('.');
    if (point != std::string::npos) text.replace(point, 1, currentDecimalSeparator());
    return text;
}

} // namespace

std::string normalizedNFC(std::string_view text) {
    if (isASCII(text)) return std::string(text);
    utf8proc_uint8_t* mapped = nullptr;
    auto length =
        utf8proc_map(reinterpret_cast<const utf8proc_uint8_t*>(text.data()), static_cast<utf8proc_ssize_t>(text.size()),
                     &mapped, static_cast<utf8proc_option_t>(UTF8PROC_STABLE | UTF8PROC_COMPOSE));
    // utf8proc_map hands over a malloc'ed buffer. The owner frees it on each way out, and a null
    // pointer after a failure is harmless to free.
    std::unique_ptr<utf8proc_uint8_t, decltype(&std::free)> owner(mapped, &std::free);
    // A negative length is an error code, as for invalid UTF-8.
    if (length < 0) return std::string(text);
    return std::string(reinterpret_cast<const char*>(mapped), static_cast<std::size_t>(length));
}

bool canonicallyEqual(std::string_view a, std::string_view b) {
    if (a == b) return true;
    // Two differing ASCII texts cannot normalize to the same form. Both must be ASCII for this
    // shortcut: the Kelvin sign U+212A normalizes to plain "K", so a mixed pair still needs the
    // full comparison.
    if (isASCII(a) && isASCII(b)) return false;
    return normalizedNFC(a) == normalizedNFC(b);
}

bool CanonicalLess::operator()(std::string_view a, std::string_view b) const {
    if (isASCII(a) && isASCII(b)) return a < b;
    return normalizedNFC(a) < normalizedNFC(b);
}

// Equal names must hash alike even when only one takes the ASCII path. That holds because the
// standard gives a string and a string_view of the same characters the same hash.
std::size_t CanonicalHash::operator()(std::string_view text) const {
    if (isASCII(text)) return std::hash<std::string_view>{}(text);
    return std::hash<std::string>{}(normalizedNFC(text));
}

std::string lastPathComponent(std::string_view path) {
    std::string fixed = fixingSlashes(path);
    if (fixed == "/") return fixed;
    return fixed.substr(lastComponentStart(fixed));
}

std::string pathExtension(std::string_view path) {
    std::string fixed = fixingSlashes(path);
    std::size_t start = lastComponentStart(fixed);
    auto dot = fixed.rfind('.');
    // One test covers two cases: a dot in an earlier component ("/a.b/c", dot at 2, start at 5)
    // and a leading dot of the name (".profile", both at 0).
    if (dot == std::string::npos || dot <= start) return {};
    return fixed.substr(dot + 1);
}

std::string stringByDeletingPathExtension(std::string_view path) {
    std::string fixed = fixingSlashes(path);
    std::size_t start = lastComponentStart(fixed);
    auto dot = fixed.rfind('.');
    if (dot == std::string::npos || dot <= start) return fixed;
    // Only the last extension goes: "a.tar.gz" becomes "a.tar".
    fixed.resize(dot);
    return fixed;
}

std::string stringByDeletingLastPathComponent(std::string_view path) {
    std::string fixed = fixingSlashes(path);
    auto slash = fixed.rfind('/');
    if (slash == std::string::npos) return {};
    // A slash at 0 means the parent is the root; cutting there would leave an empty text instead
    // of "/".
    if (slash == 0) return "/";
    fixed.resize(slash);
    return fixed;
}

float floatValue(std::string_view text) {
    if (auto value = parseFloat(text)) return *value;
    // The same text with "," as the decimal separator: one comma and no point.
    auto comma = text.find(',');
    // "1,2,3" and "1,234.5" are refused as ambiguous, whereas "1,234" has a single comma and reads
    // as 1.234.
    if (comma == std::string_view::npos || text.find(',', comma + 1) != std::string_view::npos ||
        text.find('.') != std::string_view::npos) {
        return 0;
    }
    std::string withPoint(text);
    withPoint[comma] = '.';
    return parseFloat(withPoint).value_or(0.0f);
}

std::string localizedStringValue(float value) {
    return formatDecimal(value, 0, 3);
}
std::string localizedStringValueDotMin1(float value) {
    return formatDecimal(value, 1, 1);
}
std::string localizedStringValueDotMin2(float value) {
    return formatDecimal(value, 2, 2);
}
std::string localizedStringValueDotZero(float value) {
    return formatDecimal(value, 0, 0);
}

} // namespace platform::foundation
