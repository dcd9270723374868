// Colour sums and the smooth step the generated pictures (the sky, the example's photo) are painted with.
#pragma once

#include <algorithm>

namespace lumatex::resources {

struct RGB {
    float r, g, b;
};
inline RGB mix(RGB a, RGB b, float t) {
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}
inline RGB scaled(RGB a, float s) {
    return {a.r * s, a.g * s, a.b * s};
}
inline RGB plus(RGB a, RGB b) {
    return {a.r + b.r, a.g + b.g, a.b + b.b};
}
inline float smoothstep(float lo, float hi, float x) {
    const float t = std::clamp((x - lo) / (hi - lo), 0.0f, 1.0f);
    return t * t * (3 - 2 * t);
}

} // namespace lumatex::resources
