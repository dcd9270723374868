// A property list in its XML form: a tree of dictionaries, arrays, texts, integers, reals, flags, dates and data,
// read whole into values that can be changed and written back. Only the XML form is read; the binary form and
// anything that is not a well-formed XML property list read as nothing.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace platform::foundation {

class PropertyList {
public:
    using Dictionary = std::map<std::string, PropertyList>;
    using Array = std::vector<PropertyList>;
    using Data = std::vector<std::uint8_t>;
    // A date as its ISO 8601 text ("2024-05-01T12:00:00Z"), kept as it was read.
    struct Date {
        std::string text;
        bool operator==(const Date&) const = default;
    };
    using Storage = std::variant<Dictionary, Array, std::string, std::int64_t, double, bool, Date, Data>;

    PropertyList() = default;
    PropertyList(Storage value) : value_(std::move(value)) {}

    template <typename T> bool is() const { return std::holds_alternative<T>(value_); }
    template <typename T> const T* get() const { return std::get_if<T>(&value_); }
    template <typename T> T* get() { return std::get_if<T>(&value_); }

    // The value of the text of an XML property list ("<plist>" holding one value); none for any other text.
    static std::optional<PropertyList> fromXML(std::string_view text);
    // The XML form, with the usual declaration and document type. Throws std::invalid_argument for a text or key
    // that XML cannot hold (characters XML forbids, or bytes that are not UTF-8) and for a date that is no date.
    std::string xmlText() const;

    bool operator==(const PropertyList&) const = default;

private:
    Storage value_;
};

} // namespace platform::foundation
