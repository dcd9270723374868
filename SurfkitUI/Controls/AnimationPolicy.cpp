#include "SurfkitUI/Controls/AnimationPolicy.h"

#include <cmath>

namespace surfkit::ui {

namespace {
bool enabled = true;
} // namespace

int AnimationPolicy::duration(double seconds) {
    if (!enabled || !(seconds > 0)) return 0;
    return static_cast<int>(std::lround(seconds * 1000.0));
}

bool AnimationPolicy::animationsEnabled() {
    return enabled;
}

void AnimationPolicy::setAnimationsEnabled(bool value) {
    enabled = value;
}

} // namespace surfkit::ui
