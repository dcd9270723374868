// How long the interface's animations last. Every animation asks here for its duration, so that tests set all of
// them to zero and need no waiting.
#pragma once

namespace surfkit::ui {

class AnimationPolicy {
public:
    // The duration in milliseconds of an animation meant to last the given seconds; 0 while animations are off.
    static int duration(double seconds);
    static bool animationsEnabled();
    // Main thread only.
    static void setAnimationsEnabled(bool enabled);
};

} // namespace surfkit::ui
