// A 2D point of a map recipe (tone-curve point or crop corner) held as two decimal texts.
#pragma once

#include <string>

#include "SurfkitCore/PBRConfiguration/JsonCoding.h"

namespace surfkit {

struct Vector2D {
    std::string x;
    std::string y;

    Vector2D() = default;
    Vector2D(std::string x, std::string y) : x(std::move(x)), y(std::move(y)) {}

    // Texts are compared, not numbers: "0.5" and "0.50" differ.
    bool operator==(const Vector2D&) const = default;

    static Vector2D fromJson(const Json& json, const std::string& path);
    OrderedJson toJson() const;
};

} // namespace surfkit
