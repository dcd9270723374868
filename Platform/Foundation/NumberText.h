// Numbers held as text: whole-text parsing and shortest round-trip writing, always in the C locale. Every record
// that stores numbers as decimal text goes through these functions, so the process locale never changes a value.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace platform::foundation {

// What a number too large or too small for the type reads as.
enum class RangeError {
    fails,     // no number: a huge text reads as nothing (or 0), not as infinity
    saturates, // what strtof returns with its range error: infinity for overflow, zero for underflow (signed)
};

// Reads the whole text as a number with the rules of strtof/strtod in the POSIX locale: an optional sign, decimal or
// hexadecimal ("0x") digits, an exponent, "inf"/"infinity" and "nan" in any case. Empty text, leading white space
// and trailing characters give none; a range error (overflow, or underflow to zero) as the rule says.
std::optional<float> parseFloat(std::string_view text, RangeError range = RangeError::fails);
std::optional<double> parseDouble(std::string_view text, RangeError range = RangeError::fails);

// The same, reading a failure as 0.
float floatFromText(std::string_view text, RangeError range = RangeError::fails);
double doubleFromText(std::string_view text, RangeError range = RangeError::fails);

// The shortest decimal text that reads back as the same value, with "." as decimal point and at least one
// fractional digit for whole numbers ("0.0", "1.0", "10.0"). Exponent form ("1e-05", "1.6777216e+07") is used below
// 1e-4 and from 2^24 (float) or 2^53 (double) on, as the stored documents have it.
std::string textFromFloat(float value);
std::string textFromDouble(double value);

// Reads a decimal integer that fills the whole text (optional sign); none otherwise or when it does not fit.
std::optional<long long> parseInteger(std::string_view text);
// The same for an int.
std::optional<int> parseInt(std::string_view text);

} // namespace platform::foundation
