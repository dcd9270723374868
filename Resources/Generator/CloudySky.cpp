#include "Resources/Generator/CloudySky.h"
#include "Resources/Generator/ColourMaths.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#define STB_PERLIN_IMPLEMENTATION
#include <stb_perlin.h>
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>

namespace lumatex::resources {

namespace {

// Where the sun stands: 38 degrees up, behind and to the left of the default camera (at x = -2 looking along +x).
struct Sun {
    float x, y, z;
} const kSun = [] {
    const float x = -1.0f, y = 0.9f, z = 0.6f;
    const float l = std::sqrt(x * x + y * y + z * z);
    return Sun{x / l, y / l, z / l};
}();

RGB radiance(float dx, float dy, float dz) {
    const RGB zenith{0.22f, 0.36f, 0.68f}, horizon{0.78f, 0.82f, 0.88f};
    const float cosSun = std::clamp(dx * kSun.x + dy * kSun.y + dz * kSun.z, -1.0f, 1.0f);
    const float angle = std::acos(cosSun);
    if (dy < 0) {
        // The ground: a dry, dark field lit from above, with a little variation and a soft edge at the horizon.
        const float d = -dy + 0.02f;
        const float grain = stb_perlin_fbm_noise3(dx / d * 2, dz / d * 2, 7.5f, 2.0f, 0.5f, 4);
        RGB ground = scaled(RGB{0.20f, 0.17f, 0.13f}, 1.0f + 0.25f * grain);
        return mix(scaled(horizon, 0.8f), ground, smoothstep(0.0f, 0.04f, -dy));
    }
    const float height = std::pow(std::clamp(dy, 0.0f, 1.0f), 0.45f);
    RGB sky = mix(horizon, zenith, height);
    // Light scattered around the sun brightens the sky near it.
    sky = plus(sky, scaled(RGB{1.0f, 0.9f, 0.75f}, 0.6f * std::exp(-angle * angle / 0.18f)));

    // Clouds on a layer above: the noise is read where the direction meets a flat sheet, so they shrink to the
    // horizon, and in 3-D noise, so the image has no seam.
    const float sheet = 1.0f / (dy + 0.08f);
    const float px = dx * sheet * 1.6f, pz = dz * sheet * 1.6f;
    const float shape = stb_perlin_fbm_noise3(px, pz, 0.37f, 2.0f, 0.5f, 6);
    const float cover = smoothstep(-0.05f, 0.35f, shape);
    const float thickness = smoothstep(0.1f, 0.6f, shape);
    const float underside = 0.5f + 0.5f * stb_perlin_fbm_noise3(px * 2.1f + 11, pz * 2.1f, 3.3f, 2.0f, 0.5f, 4);
    const float glow = std::exp(-angle * angle / 0.08f); // clouds near the sun are lit through
    const RGB cloud = scaled(RGB{0.95f, 0.95f, 0.97f}, (1.15f - 0.55f * thickness * underside) * (1.0f + 1.5f * glow));
    const float haze = std::pow(1.0f - std::clamp(dy, 0.0f, 1.0f), 6.0f);
    RGB color = mix(sky, mix(cloud, horizon, haze), cover * 0.9f);

    // The sun: a bright core softened by the clouds over it, and a wide halo.
    const float core = 60.0f * std::exp(-angle * angle / (0.035f * 0.035f));
    const float halo = 4.0f * std::exp(-angle * angle / (0.12f * 0.12f));
    const float through = 1.0f - 0.75f * cover;
    return plus(color, scaled(RGB{1.0f, 0.95f, 0.85f}, (core + halo) * through));
}

void append(void* context, void* data, int size) {
    auto& out = *static_cast<std::vector<std::uint8_t>*>(context);
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    out.insert(out.end(), bytes, bytes + size);
}

} // namespace

platform::imaging::BitmapPtr makeCloudySky(int width, int height) {
    auto bitmap = platform::imaging::Bitmap::allocate(width, height, 3, platform::imaging::ComponentType::Float32,
                                                      platform::imaging::ColorModel::sRGB);
    for (int y = 0; y < height; ++y) {
        auto* row = reinterpret_cast<float*>(bitmap->mutableRow(y));
        const double theta = std::numbers::pi * (y + 0.5) / height;
        for (int x = 0; x < width; ++x) {
            const double phi = 2 * std::numbers::pi * ((x + 0.5) / width - 0.5);
            const auto dx = static_cast<float>(std::sin(theta) * std::sin(phi));
            const auto dy = static_cast<float>(std::cos(theta));
            const auto dz = static_cast<float>(-std::sin(theta) * std::cos(phi));
            const RGB c = radiance(dx, dy, dz);
            row[3 * x] = c.r, row[3 * x + 1] = c.g, row[3 * x + 2] = c.b;
        }
    }
    return bitmap;
}

std::vector<std::uint8_t> encodeRadiance(const platform::imaging::Bitmap& bitmap) {
    std::vector<std::uint8_t> out;
    stbi_write_hdr_to_func(&append, &out, bitmap.width(), bitmap.height(), bitmap.channels(),
                           reinterpret_cast<const float*>(bitmap.data()));
    return out;
}

} // namespace lumatex::resources
