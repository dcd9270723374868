#include "Platform/Scene/Value.h"

#include <cmath>

namespace platform::scene {

std::optional<double> Value::number() const {
    if (const double* d = get<double>()) return *d;
    if (const std::int64_t* i = get<std::int64_t>()) return static_cast<double>(*i);
    if (const bool* b = get<bool>()) return *b ? 1.0 : 0.0;
    return std::nullopt;
}

std::optional<std::int64_t> Value::integer() const {
    if (const std::int64_t* i = get<std::int64_t>()) return *i;
    const std::optional<double> d = number();
    if (!d || !std::isfinite(*d) || std::fabs(*d) >= 9.2e18) return std::nullopt;
    return static_cast<std::int64_t>(*d);
}

imaging::BitmapPtr Value::bitmap() const {
    if (const imaging::BitmapPtr* b = get<imaging::BitmapPtr>()) return *b;
    return nullptr;
}

} // namespace platform::scene
