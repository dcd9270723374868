// The untyped value of the scene graph: what a material property holds as contents and what key-path access on
// materials and properties reads and writes. Numbers are doubles (single-precision values are widened); bitmaps
// compare by identity, everything else by value.
#pragma once

#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "Platform/Foundation/Color.h"
#include "Platform/Imaging/Bitmap.h"
#include "Platform/Scene/Transform.h"
#include "Platform/Scene/URL.h"

namespace platform::scene {

using Color = platform::foundation::Color;
using Bytes = std::vector<std::uint8_t>;

class Value {
public:
    using Storage = std::variant<std::monostate, bool, std::int64_t, double, Color, std::string, URL, Bytes,
                                 imaging::BitmapPtr, Transform>;

    Value() = default;
    Value(std::nullopt_t) {}
    Value(bool flag) : storage_(flag) {}
    // Any integer type (int, long, std::size_t ...) is kept as a 64-bit integer.
    template <std::integral T>
    requires(!std::same_as<T, bool>) Value(T number) : storage_(static_cast<std::int64_t>(number)) {}
    Value(float number) : storage_(static_cast<double>(number)) {}
    Value(double number) : storage_(number) {}
    Value(Color color) : storage_(std::move(color)) {}
    Value(std::string text) : storage_(std::move(text)) {}
    Value(const char* text) : storage_(std::string(text)) {}
    Value(URL url) : storage_(std::move(url)) {}
    Value(Bytes bytes) : storage_(std::move(bytes)) {}
    Value(imaging::BitmapPtr bitmap) {
        if (bitmap) storage_ = std::move(bitmap);
    }
    Value(Transform transform) : storage_(transform) {}

    bool isNone() const { return std::holds_alternative<std::monostate>(storage_); }
    explicit operator bool() const { return !isNone(); }

    template <typename T> bool is() const { return std::holds_alternative<T>(storage_); }
    template <typename T> const T* get() const { return std::get_if<T>(&storage_); }

    // A number, an integer or a flag as a double (the forms a boxed number takes); none for anything else.
    std::optional<double> number() const;
    // The same, as an integer (truncated toward zero); none for non-finite numbers.
    std::optional<std::int64_t> integer() const;
    const Color* color() const { return get<Color>(); }
    const std::string* text() const { return get<std::string>(); }
    const URL* url() const { return get<URL>(); }
    const Bytes* bytes() const { return get<Bytes>(); }
    imaging::BitmapPtr bitmap() const;
    const Transform* transform() const { return get<Transform>(); }

    const Storage& storage() const { return storage_; }

    friend bool operator==(const Value&, const Value&) = default;

private:
    Storage storage_;
};

} // namespace platform::scene
