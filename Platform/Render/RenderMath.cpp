/*
 * Supplies the renderer's matrix work: inversion, sending vectors through a matrix, projections
 * and the conversion for shaders, all stateless functions that compute in double until glMatrix()
 * narrows the result to float.
 */
#include "Platform/Render/RenderMath.h"

namespace platform::render::detail {

std::optional<Transform> inverse(const Transform& m) {
    double a[4][8];
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            a[r][c] = m.at(r, c);
            a[r][c + 4] = r == c ? 1.0 : 0.0;
        }
    }
    // Gauss-Jordan elimination on the matrix with the identity beside it: once the left half has
    // become the identity, the right half is the inverse. Taking the largest remaining entry as
    // pivot copes with a zero on the diagonal and keeps rounding errors small.
    for (int c = 0; c < 4; ++c) {
        int pivot = c;
        for (int r = c + 1; r < 4; ++r) {
            if (std::abs(a[r][c]) > std::abs(a[pivot][c])) pivot = r;
        }
        if (std::abs(a[pivot][c]) < 1e-300) return std::nullopt;
        if (pivot != c) {
            for (int k = 0; k < 8; ++k)
                std::swap(a[c][k], a[pivot][k]);
        }
        const double scale = 1.0 / a[c][c];
        for (int k = 0; k < 8; ++k)
            a[c][k] *= scale;
        for (int r = 0; r < 4; ++r) {
            if (r == c) continue;
            const double f = a[r][c];
            if (f == 0) continue;
            for (int k = 0; k < 8; ++k)
                a[r][k] -= f * a[c][k];
        }
    }
    Transform result;
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c)
            result.at(r, c) = a[r][c + 4];
    }
    return result;
}

std::array<double, 4> transformVector4(const Transform& m, const std::array<double, 4>& v) {
    std::array<double, 4> out{};
    for (int c = 0; c < 4; ++c) {
        out[static_cast<std::size_t>(c)] =
            v[0] * m.at(0, c) + v[1] * m.at(1, c) + v[2] * m.at(2, c) + v[3] * m.at(3, c);
    }
    return out;
}

Vector3 transformDirection(const Transform& m, const Vector3& d) {
    const auto v = transformVector4(m, {d.x, d.y, d.z, 0.0});
    return {v[0], v[1], v[2]};
}

Transform perspectiveProjection(double fovYRadians, double aspect, double zNear, double zFar) {
    const double f = 1.0 / std::tan(fovYRadians / 2);
    Transform p;
    p.m11 = f / aspect;
    p.m22 = f;
    // With zNear 1 and zFar 3, m33 is -2 and m43 is -3: z = -1 gives -1 over w = 1, and z = -3
    // gives 3 over w = 3, so depth runs from -1 to 1.
    p.m33 = (zFar + zNear) / (zNear - zFar);
    p.m34 = -1;
    p.m43 = 2 * zFar * zNear / (zNear - zFar);
    p.m44 = 0;
    return p;
}

Transform orthographicProjection(double halfHeight, double aspect, double zNear, double zFar) {
    Transform p;
    p.m11 = 1.0 / (halfHeight * aspect);
    p.m22 = 1.0 / halfHeight;
    p.m33 = -2.0 / (zFar - zNear);
    p.m43 = -(zFar + zNear) / (zFar - zNear);
    return p;
}

std::array<float, 16> glMatrix(const Transform& m) {
    std::array<float, 16> out{};
    // Row r starts at index r * 4, which puts the translation m41 to m43 at 12 to 14, GL's place
    // for it.
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c)
            out[static_cast<std::size_t>(r * 4 + c)] = static_cast<float>(m.at(r, c));
    }
    return out;
}

} // namespace platform::render::detail
