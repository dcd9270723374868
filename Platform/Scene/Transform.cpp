#include "Platform/Scene/Transform.h"

#include "Platform/Foundation/NumberText.h"

#include <cmath>
#include <vector>

namespace platform::scene {

namespace {

// The elements in row order, m11 ... m44.
constexpr double Transform::*kElements[16] = {&Transform::m11, &Transform::m12, &Transform::m13, &Transform::m14,
                                              &Transform::m21, &Transform::m22, &Transform::m23, &Transform::m24,
                                              &Transform::m31, &Transform::m32, &Transform::m33, &Transform::m34,
                                              &Transform::m41, &Transform::m42, &Transform::m43, &Transform::m44};

} // namespace

double Transform::at(int row, int column) const {
    return this->*kElements[row * 4 + column];
}
double& Transform::at(int row, int column) {
    return this->*kElements[row * 4 + column];
}

Transform Transform::translation(double tx, double ty, double tz) {
    Transform m;
    m.m41 = tx;
    m.m42 = ty;
    m.m43 = tz;
    return m;
}

Transform Transform::scaling(double sx, double sy, double sz) {
    Transform m;
    m.m11 = sx;
    m.m22 = sy;
    m.m33 = sz;
    return m;
}

Transform Transform::rotation(double angle, double x, double y, double z) {
    const double length = std::sqrt(x * x + y * y + z * z);
    if (length == 0 || !std::isfinite(length)) return {};
    x /= length;
    y /= length;
    z /= length;
    const double c = std::cos(angle), s = std::sin(angle), t = 1 - c;
    // Rodrigues' rotation, transposed for row vectors.
    Transform m;
    m.m11 = c + x * x * t;
    m.m12 = x * y * t + z * s;
    m.m13 = x * z * t - y * s;
    m.m21 = x * y * t - z * s;
    m.m22 = c + y * y * t;
    m.m23 = y * z * t + x * s;
    m.m31 = x * z * t + y * s;
    m.m32 = y * z * t - x * s;
    m.m33 = c + z * z * t;
    return m;
}

Transform operator*(const Transform& a, const Transform& b) {
    Transform r;
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) {
            double sum = 0;
            for (int k = 0; k < 4; ++k)
                sum += a.at(i, k) * b.at(k, j);
            r.at(i, j) = sum;
        }
    }
    return r;
}

Vector3 Transform::transformPoint(const Vector3& p) const {
    const double x = p.x * m11 + p.y * m21 + p.z * m31 + m41;
    const double y = p.x * m12 + p.y * m22 + p.z * m32 + m42;
    const double z = p.x * m13 + p.y * m23 + p.z * m33 + m43;
    const double w = p.x * m14 + p.y * m24 + p.z * m34 + m44;
    if (w != 0 && w != 1) return {x / w, y / w, z / w};
    return {x, y, z};
}

Transform translate(const Transform& m, double tx, double ty, double tz) {
    return Transform::translation(tx, ty, tz) * m;
}

Transform scale(const Transform& m, double sx, double sy, double sz) {
    return Transform::scaling(sx, sy, sz) * m;
}

Transform rotate(const Transform& m, double angle, double x, double y, double z) {
    return Transform::rotation(angle, x, y, z) * m;
}

std::string transformString(const Transform& m) {
    std::string text;
    for (int i = 0; i < 16; ++i) {
        if (i > 0) text += ' ';
        text += foundation::textFromDouble(m.*kElements[i]);
    }
    return text;
}

std::optional<Transform> transformMatrix(std::string_view text) {
    std::vector<double> numbers;
    std::size_t start = 0;
    while (true) {
        const std::size_t blank = text.find(' ', start);
        const std::string_view piece = text.substr(start, blank == std::string_view::npos ? text.npos : blank - start);
        numbers.push_back(static_cast<double>(foundation::parseFloat(piece).value_or(0.0f)));
        if (numbers.size() > 16) return std::nullopt;
        if (blank == std::string_view::npos) break;
        start = blank + 1;
    }
    if (numbers.size() == 16) {
        Transform m;
        for (int i = 0; i < 16; ++i)
            m.*kElements[i] = numbers[static_cast<std::size_t>(i)];
        return m;
    }
    if (numbers.size() == 5) {
        Transform m = Transform::identity();
        m.m41 += numbers[0];
        m.m42 += numbers[1];
        m = scale(m, numbers[2], numbers[3], 1);
        return rotate(m, numbers[4] * 3.141592653589793 / 180, 0, 0, 1);
    }
    return std::nullopt;
}

} // namespace platform::scene
