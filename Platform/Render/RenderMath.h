// Engine internals of the renderer (namespace detail): small vector and matrix helpers, in the scene graph's
// row-vector convention (p' = p * M), so scene transforms combine with them unchanged. A Transform's elements m11
// ... m44 in order are the column-major form GL expects of the same matrix, so matrices go to shaders as they are.
#pragma once

#include <array>
#include <cmath>
#include <optional>

#include "Platform/Scene/Transform.h"

namespace platform::render::detail {

using scene::Transform;
using scene::Vector3;

inline Vector3 operator+(const Vector3& a, const Vector3& b) {
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}
inline Vector3 operator-(const Vector3& a, const Vector3& b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
inline Vector3 operator*(const Vector3& a, double s) {
    return {a.x * s, a.y * s, a.z * s};
}
inline double dot(const Vector3& a, const Vector3& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
inline Vector3 cross(const Vector3& a, const Vector3& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
inline double length(const Vector3& a) {
    return std::sqrt(dot(a, a));
}
inline Vector3 normalize(const Vector3& a) {
    const double l = length(a);
    return l > 0 ? a * (1.0 / l) : Vector3{};
}

// The inverse, or none for a singular matrix.
std::optional<Transform> inverse(const Transform& m);

// (x, y, z, w) * M.
std::array<double, 4> transformVector4(const Transform& m, const std::array<double, 4>& v);
// A direction (w = 0) through the matrix.
Vector3 transformDirection(const Transform& m, const Vector3& d);

// Projections in the row-vector convention, mapping eye space (looking down -z) to GL clip space.
Transform perspectiveProjection(double fovYRadians, double aspect, double zNear, double zFar);
Transform orthographicProjection(double halfHeight, double aspect, double zNear, double zFar);

// Whether the upper 3x3 has a negative determinant: the transform mirrors, which turns the winding of faces around.
inline bool mirrors(const Transform& w) {
    return w.m11 * (w.m22 * w.m33 - w.m23 * w.m32) - w.m12 * (w.m21 * w.m33 - w.m23 * w.m31) +
               w.m13 * (w.m21 * w.m32 - w.m22 * w.m31) <
           0;
}

// The 16 elements as floats in the order GL reads a column-major mat4.
std::array<float, 16> glMatrix(const Transform& m);

} // namespace platform::render::detail
