// Text helpers used across the system: name equality under canonical equivalence (NFC), path texts with "/"
// separators, the lenient number reading of control values, and numbers written for the user in the current locale.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace platform::foundation {

// --- Canonical equivalence -------------------------------------------------------------------------------------

// The NFC form of a UTF-8 text. Text that is not valid UTF-8 is returned unchanged, so it still compares by bytes.
std::string normalizedNFC(std::string_view text);

// True when the two texts are equal once both are in NFC: "é" written precomposed or as "e" + combining accent are
// the same name. Case and every other difference count.
bool canonicallyEqual(std::string_view a, std::string_view b);

// Ordering and hashing by the NFC form, for map keys that must treat canonically equivalent names as one key.
struct CanonicalLess {
    using is_transparent = void;
    bool operator()(std::string_view a, std::string_view b) const;
};
struct CanonicalHash {
    std::size_t operator()(std::string_view text) const;
};
struct CanonicalEqual {
    bool operator()(std::string_view a, std::string_view b) const { return canonicallyEqual(a, b); }
};

// --- Path texts ------------------------------------------------------------------------------------------------
// A path text uses "/" as separator. Runs of "/" count as one and a trailing "/" is ignored (the root "/" stays).
// Extensions are case-sensitive and never include the dot; a leading dot of a name does not start an extension.

// "/tmp/scratch.tiff" -> "scratch.tiff", "/tmp/" -> "tmp", "/" -> "/", "" -> "".
std::string lastPathComponent(std::string_view path);
// "/tmp/scratch.tiff" -> "tiff", "/tmp/scratch..tiff" -> "tiff", ".profile" -> "", "/tmp/" -> "".
std::string pathExtension(std::string_view path);
// "/tmp/scratch.tiff" -> "/tmp/scratch", "scratch.bundle/" -> "scratch", ".tiff" -> ".tiff", "/" -> "/".
std::string stringByDeletingPathExtension(std::string_view path);
// "/tmp/scratch.tiff" -> "/tmp", "/tmp/" -> "/", "/tmp" -> "/", "/" -> "/", "scratch.tiff" -> "".
std::string stringByDeletingLastPathComponent(std::string_view path);

// --- Numbers ---------------------------------------------------------------------------------------------------

// A decimal number written with "." as decimal separator, or else with ","; 0 when the text reads neither way.
// The rules of parseFloat apply to the whole text (no blanks, no group separators). Stateless and thread-safe.
float floatValue(std::string_view text);

// The number for display in the user's current locale (LC_ALL, LC_NUMERIC, LANG, read on every call), rounded half
// to even, at least one integer digit and no group separators:
//   localizedStringValue        0 to 3 fraction digits   2.0 -> "2", 0.1234 -> "0.123"
//   localizedStringValueDotMin1 exactly 1                3 -> "3.0"
//   localizedStringValueDotMin2 exactly 2                0.5 -> "0.50"
//   localizedStringValueDotZero none                     0.25 -> "0"
// A German locale writes "0,5". Thread-safe: nothing is shared between calls.
std::string localizedStringValue(float value);
std::string localizedStringValueDotMin1(float value);
std::string localizedStringValueDotMin2(float value);
std::string localizedStringValueDotZero(float value);

} // namespace platform::foundation
