#include "Resources/Generator/Examples/TiledSurface.h"
#include "Resources/Generator/ColourMaths.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#define STB_PERLIN_IMPLEMENTATION
#include <stb_perlin.h>

namespace lumatex::resources {

namespace {

// A number in 0...1 fixed by the integers: the tiles' own variations and the sensor noise, the same on every run.
float hashUnit(std::uint32_t a, std::uint32_t b, std::uint32_t c) {
    std::uint32_t h = a * 0x8da6b343u ^ b * 0xd8163841u ^ c * 0xcb1ab31fu;
    h ^= h >> 16;
    h *= 0x7feb352du;
    h ^= h >> 15;
    h *= 0x846ca68bu;
    h ^= h >> 16;
    return static_cast<float>(h >> 8) / static_cast<float>(1u << 24);
}

float fbm(float x, float y, float seed, int octaves) {
    return stb_perlin_fbm_noise3(x, y, seed, 2.0f, 0.5f, octaves);
}

// The projective map of the unit square (u to the right, v down) onto the quadrilateral of the tiled area in pixels,
// kept inverted: pixel to surface.
class SquareToQuad {
public:
    SquareToQuad(const std::array<TiledSurfacePhoto::Corner, 4>& q) {
        // q: top-left (u, v) = (0, 0), top-right (1, 0), bottom-right (1, 1), bottom-left (0, 1).
        const double dx1 = q[1].x - q[2].x, dx2 = q[3].x - q[2].x, dx3 = q[0].x - q[1].x + q[2].x - q[3].x;
        const double dy1 = q[1].y - q[2].y, dy2 = q[3].y - q[2].y, dy3 = q[0].y - q[1].y + q[2].y - q[3].y;
        const double den = dx1 * dy2 - dx2 * dy1;
        const double g = (dx3 * dy2 - dx2 * dy3) / den, h = (dx1 * dy3 - dx3 * dy1) / den;
        const double m[3][3] = {{q[1].x - q[0].x + g * q[1].x, q[3].x - q[0].x + h * q[3].x, q[0].x},
                                {q[1].y - q[0].y + g * q[1].y, q[3].y - q[0].y + h * q[3].y, q[0].y},
                                {g, h, 1.0}};
        // The inverse up to a factor, which the division by w takes out again.
        inverse_[0][0] = m[1][1] * m[2][2] - m[1][2] * m[2][1];
        inverse_[0][1] = m[0][2] * m[2][1] - m[0][1] * m[2][2];
        inverse_[0][2] = m[0][1] * m[1][2] - m[0][2] * m[1][1];
        inverse_[1][0] = m[1][2] * m[2][0] - m[1][0] * m[2][2];
        inverse_[1][1] = m[0][0] * m[2][2] - m[0][2] * m[2][0];
        inverse_[1][2] = m[0][2] * m[1][0] - m[0][0] * m[1][2];
        inverse_[2][0] = m[1][0] * m[2][1] - m[1][1] * m[2][0];
        inverse_[2][1] = m[0][1] * m[2][0] - m[0][0] * m[2][1];
        inverse_[2][2] = m[0][0] * m[1][1] - m[0][1] * m[1][0];
    }

    void surfacePoint(double x, double y, double& u, double& v) const {
        const double w = inverse_[2][0] * x + inverse_[2][1] * y + inverse_[2][2];
        u = (inverse_[0][0] * x + inverse_[0][1] * y + inverse_[0][2]) / w;
        v = (inverse_[1][0] * x + inverse_[1][1] * y + inverse_[1][2]) / w;
    }

private:
    double inverse_[3][3];
};

constexpr int kColumns = 8;
constexpr int kRows = 6;
constexpr float kGrout = 0.06f; // grout width in tile widths
constexpr float kBevel = 0.045f;

// One tile of the floor, in tile units: where its centre sits, how it is turned and how large it is.
struct Tile {
    float centreX, centreY, cosA, sinA, halfWidth, halfHeight, radius;
    RGB colour;
};

Tile tileAt(int column, int row) {
    auto r = [&](std::uint32_t k) {
        return hashUnit(static_cast<std::uint32_t>(column), static_cast<std::uint32_t>(row), k);
    };
    Tile tile;
    tile.centreX = static_cast<float>(column) + 0.5f + (r(0) - 0.5f) * 0.02f;
    tile.centreY = static_cast<float>(row) + 0.5f + (r(1) - 0.5f) * 0.02f;
    const float angle = (r(2) - 0.5f) * 0.025f;
    tile.cosA = std::cos(angle);
    tile.sinA = std::sin(angle);
    tile.halfWidth = 0.5f - kGrout / 2 - r(3) * 0.012f;
    tile.halfHeight = 0.5f - kGrout / 2 - r(4) * 0.012f;
    tile.radius = 0.025f + r(5) * 0.015f;
    const RGB fired{0.66f, 0.36f, 0.24f}, pale{0.80f, 0.56f, 0.40f};
    tile.colour = scaled(mix(fired, pale, r(6) * 0.6f), 0.9f + r(7) * 0.2f);
    return tile;
}

// Signed distance from a point to the tile's rounded rectangle (negative inside) and the outward direction there.
float tileDistance(const Tile& tile, float x, float y, float& normalX, float& normalY) {
    const float dx = x - tile.centreX, dy = y - tile.centreY;
    const float px = tile.cosA * dx + tile.sinA * dy, py = -tile.sinA * dx + tile.cosA * dy;
    const float qx = std::abs(px) - (tile.halfWidth - tile.radius), qy = std::abs(py) - (tile.halfHeight - tile.radius);
    float nx, ny, distance;
    if (qx > 0 && qy > 0) {
        const float l = std::sqrt(qx * qx + qy * qy);
        nx = qx / l, ny = qy / l;
        distance = l - tile.radius;
    } else {
        nx = qx > qy ? 1.0f : 0.0f, ny = qx > qy ? 0.0f : 1.0f;
        distance = std::max(qx, qy) - tile.radius;
    }
    nx = std::copysign(nx, px), ny = std::copysign(ny, py);
    // Back into surface directions.
    normalX = tile.cosA * nx - tile.sinA * ny;
    normalY = tile.sinA * nx + tile.cosA * ny;
    return distance;
}

// The colour of the floor at a point of the surface in tile units; footprint is a pixel's size there.
RGB floorColour(float x, float y, float footprint) {
    const int column = std::clamp(static_cast<int>(std::floor(x)), 0, kColumns - 1);
    const int row = std::clamp(static_cast<int>(std::floor(y)), 0, kRows - 1);
    const Tile tile = tileAt(column, row);
    float nx = 0, ny = 0;
    const float distance = tileDistance(tile, x, y, nx, ny);

    // Glaze: a mottled colour, a few darker speckles, and the bevel along the edges lit from the top left.
    const float mottle = fbm(x * 2.5f, y * 2.5f, static_cast<float>(column * 7 + row), 4);
    const float speckle = smoothstep(0.35f, 0.6f, fbm(x * 40.0f, y * 40.0f, 11.0f, 2));
    const float bevel = 1.0f - smoothstep(0.0f, kBevel, -distance);
    const float lightX = -0.6f, lightY = -0.8f;
    const float shade = 1.0f + bevel * (0.35f * (nx * lightX + ny * lightY) - 0.12f);
    const RGB glaze = scaled(tile.colour, (0.9f + 0.16f * mottle) * (1.0f - 0.25f * speckle) * shade);

    // Grout: dark and sandy, darker still where it meets the tiles.
    const float sand = fbm(x * 30.0f, y * 30.0f, 3.0f, 3);
    const float occlusion = 0.6f + 0.4f * smoothstep(0.0f, kGrout * 0.6f, distance);
    const RGB grout = scaled(RGB{0.33f, 0.32f, 0.30f}, (0.85f + 0.3f * sand) * occlusion);

    const float coverage = std::clamp(0.5f - distance / footprint, 0.0f, 1.0f);
    return mix(grout, glaze, coverage);
}

std::uint8_t byteOf(float value) {
    return static_cast<std::uint8_t>(std::clamp(value * 255.0f + 0.5f, 0.0f, 255.0f));
}

} // namespace

TiledSurfacePhoto makeTiledSurface(int width, int height) {
    const double w = width, h = height;
    // The tiled area in pixels (y down): a little wider at the bottom and turned, as a hand-held photo of a floor.
    const std::array<TiledSurfacePhoto::Corner, 4> quad{{
        {0.075 * w, 0.075 * h},
        {0.930 * w, 0.110 * h},
        {0.968 * w, 0.930 * h},
        {0.036 * w, 0.905 * h},
    }};
    const SquareToQuad map(quad);
    // A pixel's size in tile units, for the soft edges; the perspective is mild, so one value serves everywhere.
    const float footprint = static_cast<float>(kColumns / ((quad[1].x - quad[0].x + quad[2].x - quad[3].x) / 2));

    auto image = platform::imaging::Bitmap::allocate(width, height, 3, platform::imaging::ComponentType::UInt8,
                                                     platform::imaging::ColorModel::sRGB);
    for (int py = 0; py < height; ++py) {
        std::uint8_t* pixels = image->mutableRow(py);
        for (int px = 0; px < width; ++px) {
            double u = 0, v = 0;
            map.surfacePoint(px + 0.5, py + 0.5, u, v);
            const float x = static_cast<float>(u * kColumns), y = static_cast<float>(v * kRows);

            // Around the floor: pale, rough concrete.
            const float concrete = fbm(static_cast<float>(px) / 90.0f, static_cast<float>(py) / 90.0f, 5.0f, 5);
            RGB colour = scaled(RGB{0.62f, 0.60f, 0.57f}, 0.88f + 0.2f * concrete);
            const float inside =
                std::min(std::min(x, static_cast<float>(kColumns) - x), std::min(y, static_cast<float>(kRows) - y));
            if (inside > -footprint)
                colour = mix(colour, floorColour(x, y, footprint), std::clamp(0.5f + inside / footprint, 0.0f, 1.0f));

            // The light falls off from the top left, and the sensor adds a little noise.
            const float dx = static_cast<float>(px / w - 0.3), dy = static_cast<float>(py / h - 0.25);
            const float light = 1.08f - 0.28f * std::sqrt(dx * dx + dy * dy);
            const float noise =
                (hashUnit(static_cast<std::uint32_t>(px), static_cast<std::uint32_t>(py), 99) - 0.5f) * 0.025f;
            pixels[3 * px] = byteOf(colour.r * light + noise);
            pixels[3 * px + 1] = byteOf(colour.g * light + noise);
            pixels[3 * px + 2] = byteOf(colour.b * light + noise);
        }
    }

    TiledSurfacePhoto photo{image, {}};
    for (std::size_t i = 0; i < quad.size(); ++i)
        photo.corners[i] = {quad[i].x / w, 1.0 - quad[i].y / h};
    return photo;
}

} // namespace lumatex::resources
