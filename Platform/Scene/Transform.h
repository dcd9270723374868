// A 4x4 transform of doubles in the row-vector convention: a point is a row vector multiplied from the left
// (p' = p * M), the translation lives in m41, m42, m43, and elements are named m11 ... m44 row by row. This is the
// layout of the stored matrix texts, so a transform read from a document and written back keeps its element order.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace platform::scene {

struct Vector3 {
    double x = 0, y = 0, z = 0;
    friend bool operator==(const Vector3&, const Vector3&) = default;
};

struct Transform {
    double m11 = 1, m12 = 0, m13 = 0, m14 = 0;
    double m21 = 0, m22 = 1, m23 = 0, m24 = 0;
    double m31 = 0, m32 = 0, m33 = 1, m34 = 0;
    double m41 = 0, m42 = 0, m43 = 0, m44 = 1;

    static Transform identity() { return {}; }
    static Transform translation(double tx, double ty, double tz);
    static Transform scaling(double sx, double sy, double sz);
    // A rotation by angle radians about the axis (x, y, z) (normalised here; a zero axis gives the identity).
    static Transform rotation(double angle, double x, double y, double z);

    bool isIdentity() const { return *this == Transform{}; }

    // Element by row and column, both 0...3.
    double at(int row, int column) const;
    double& at(int row, int column);

    // a * b applies a first, then b (row vectors).
    friend Transform operator*(const Transform& a, const Transform& b);
    friend bool operator==(const Transform&, const Transform&) = default;

    Vector3 transformPoint(const Vector3& p) const;
};

// The matrix helpers of the scene graph. Each combines the new transform in front of the given matrix
// (result = new * m), so with row vectors the new operation applies before m: scaling or rotating a matrix that
// already translates leaves its translation where it was.
Transform translate(const Transform& m, double tx, double ty, double tz);
Transform scale(const Transform& m, double sx, double sy, double sz);
Transform rotate(const Transform& m, double angle, double x, double y, double z);

// The text form in which documents store camera and contents transforms: the 16 elements m11 ... m44 as the shortest
// decimal texts that read back as the same doubles ("1.0", "0.0" for whole numbers), joined by single blanks.
std::string transformString(const Transform& m);

// Reads a transform text. The text is split at every single blank; each piece is read as a 32-bit float in C-locale
// syntax and widened (a piece that is empty or not wholly a number counts as 0). 16 pieces are m11 ... m44 in order;
// 5 pieces are tx, ty, sx, sy and an angle in degrees, giving identity translated by (tx, ty, 0), then scaled by
// (sx, sy, 1), then rotated about z. Any other count gives none.
std::optional<Transform> transformMatrix(std::string_view text);

// transformString of the identity (a constant, so it is safe to use during static initialisation elsewhere).
inline constexpr std::string_view TransformIdentityString =
    "1.0 0.0 0.0 0.0 0.0 1.0 0.0 0.0 0.0 0.0 1.0 0.0 0.0 0.0 0.0 1.0";

} // namespace platform::scene
