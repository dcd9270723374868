#include "Platform/Foundation/NumberText.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

namespace platform::foundation {

namespace {

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char c = a[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != b[i]) return false;
    }
    return true;
}

// Whether digits that from_chars found out of range (mantissa digits with an optional point, then an optional
// exponent: "e" in decimal, "p" of powers of two in hexadecimal) are too large rather than too small. Only the
// sign of the order of magnitude matters, and this far from 1 it is never in doubt.
bool overflows(std::string_view digits, bool hex) {
    const char exponentMark = hex ? 'p' : 'e';
    std::size_t mark = 0;
    while (mark < digits.size() && digits[mark] != exponentMark && digits[mark] != exponentMark - 'a' + 'A')
        ++mark;
    std::string_view mantissa = digits.substr(0, mark);
    long long exponent = 0;
    if (mark < digits.size()) {
        std::string_view rest = digits.substr(mark + 1);
        bool negative = !rest.empty() && rest.front() == '-';
        if (!rest.empty() && (rest.front() == '-' || rest.front() == '+')) rest.remove_prefix(1);
        for (char c : rest)
            exponent = std::min(exponent * 10 + (c - '0'), 1'000'000'000LL);
        if (negative) exponent = -exponent;
    }
    // The place of the first non-zero digit against the point: digit k of n before the point stands for
    // base^(n - 1 - k).
    const std::size_t point = std::min(mantissa.find('.'), mantissa.size());
    long long place = 0, index = 0;
    bool found = false;
    for (std::size_t i = 0; i < mantissa.size() && !found; ++i) {
        if (mantissa[i] == '.') continue;
        if (mantissa[i] != '0') {
            place = static_cast<long long>(point) - 1 - index;
            found = true;
        }
        ++index;
    }
    return (hex ? 4 * place : place) + exponent > 0;
}

template <typename T> std::optional<T> parseReal(std::string_view text, RangeError range) {
    if (text.empty()) return std::nullopt;
    bool negative = false;
    std::string_view rest = text;
    if (rest.front() == '+' || rest.front() == '-') {
        negative = rest.front() == '-';
        rest.remove_prefix(1);
        if (rest.empty()) return std::nullopt;
    }
    // from_chars takes neither a leading '+' nor the "0x" prefix: handle both here, then let it read the rest.
    if (equalsIgnoringCase(rest, "inf") || equalsIgnoringCase(rest, "infinity")) {
        T inf = std::numeric_limits<T>::infinity();
        return negative ? -inf : inf;
    }
    if (rest.size() >= 3 && equalsIgnoringCase(rest.substr(0, 3), "nan")) {
        // "nan" and "nan(chars)" as strtof reads them.
        std::string_view tail = rest.substr(3);
        if (!tail.empty()) {
            if (tail.front() != '(' || tail.back() != ')') return std::nullopt;
            for (char c : tail.substr(1, tail.size() - 2)) {
                bool ok = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
                if (!ok) return std::nullopt;
            }
        }
        T nan = std::numeric_limits<T>::quiet_NaN();
        return negative ? -nan : nan;
    }
    std::chars_format format = std::chars_format::general;
    if (rest.size() >= 2 && rest[0] == '0' && (rest[1] == 'x' || rest[1] == 'X')) {
        rest.remove_prefix(2);
        format = std::chars_format::hex;
        if (rest.empty()) return std::nullopt;
    }
    if (rest.front() == '+' || rest.front() == '-') return std::nullopt;
    T value{};
    auto [end, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), value, format);
    if (end != rest.data() + rest.size()) return std::nullopt;
    if (ec == std::errc::result_out_of_range && range == RangeError::saturates) {
        value = overflows(rest, format == std::chars_format::hex) ? std::numeric_limits<T>::infinity() : T(0);
    } else if (ec != std::errc()) {
        return std::nullopt;
    }
    return negative ? -value : value;
}

template <typename T> std::string writeReal(T value, T exponentFrom) {
    if (std::isnan(value)) return "nan";
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
    char buffer[64];
    T magnitude = std::fabs(value);
    bool fixed = magnitude == 0 || (magnitude >= T(1e-4) && magnitude < exponentFrom);
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value,
                                fixed ? std::chars_format::fixed : std::chars_format::scientific);
    std::string text(buffer, result.ptr);
    if (fixed && text.find('.') == std::string::npos) text += ".0";
    return text;
}

} // namespace

std::optional<float> parseFloat(std::string_view text, RangeError range) {
    return parseReal<float>(text, range);
}
std::optional<double> parseDouble(std::string_view text, RangeError range) {
    return parseReal<double>(text, range);
}

float floatFromText(std::string_view text, RangeError range) {
    return parseFloat(text, range).value_or(0.0f);
}
double doubleFromText(std::string_view text, RangeError range) {
    return parseDouble(text, range).value_or(0.0);
}

std::string textFromFloat(float value) {
    return writeReal<float>(value, 16777216.0f);
}
std::string textFromDouble(double value) {
    return writeReal<double>(value, 9007199254740992.0);
}

std::optional<long long> parseInteger(std::string_view text) {
    if (text.empty()) return std::nullopt;
    std::string_view rest = text;
    if (rest.front() == '+') {
        rest.remove_prefix(1);
        if (rest.empty() || rest.front() == '-' || rest.front() == '+') return std::nullopt;
    }
    long long value = 0;
    auto [end, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), value);
    if (ec != std::errc() || end != rest.data() + rest.size()) return std::nullopt;
    return value;
}

std::optional<int> parseInt(std::string_view text) {
    const auto value = parseInteger(text);
    if (!value || *value < std::numeric_limits<int>::min() || *value > std::numeric_limits<int>::max())
        return std::nullopt;
    return static_cast<int>(*value);
}

} // namespace platform::foundation
