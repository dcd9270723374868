#include "Platform/Foundation/NumberText.h"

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

template <typename T>
std::optional<T> parseReal(std::string_view text) {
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
    if (ec != std::errc() || end != rest.data() + rest.size()) return std::nullopt;
    return negative ? -value : value;
}

template <typename T>
std::string writeReal(T value, T exponentFrom) {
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

std::optional<float> parseFloat(std::string_view text) { return parseReal<float>(text); }
std::optional<double> parseDouble(std::string_view text) { return parseReal<double>(text); }

float floatFromText(std::string_view text) { return parseFloat(text).value_or(0.0f); }
double doubleFromText(std::string_view text) { return parseDouble(text).value_or(0.0); }

std::string textFromFloat(float value) { return writeReal<float>(value, 16777216.0f); }
std::string textFromDouble(double value) { return writeReal<double>(value, 9007199254740992.0); }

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

} // namespace platform::foundation
