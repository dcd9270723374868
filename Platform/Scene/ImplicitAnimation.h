// Implicit animation of the scene graph. When a transaction with a duration changes an animatable value (a node's
// transform or opacity, a material property's colour contents or intensity), the model value changes at once and
// the presentation value, the one the renderer draws, moves from where it was drawn to the new value over the
// duration. The completion block of a transaction that started animations runs on the main queue once they end.
#pragma once

#include <chrono>
#include <functional>

#include "Platform/Scene/Transform.h"
#include "Platform/Scene/Value.h"

namespace platform::scene {

class Node;
class MaterialProperty;

class ImplicitAnimation {
public:
    using Clock = std::chrono::steady_clock;

    // Called by the setters before they store the new value. An animation starts when the calling thread's current
    // transaction has a duration above 0 and its actions are not disabled; otherwise a running animation of that
    // value ends, so the presentation jumps with the model.
    static void transformWillChange(const Node& node, const Transform& from, const Transform& to);
    static void opacityWillChange(const Node& node, double from, double to);
    // Only colours animate; other contents replace the drawn ones at once.
    static void contentsWillChange(const MaterialProperty& property, const Value& from, const Value& to);
    static void intensityWillChange(const MaterialProperty& property, double from, double to);

    // The values to draw now; the model values when nothing animates them.
    static Transform presentationTransform(const Node& node);
    static double presentationOpacity(const Node& node);
    static Value presentationContents(const MaterialProperty& property);
    static double presentationIntensity(const MaterialProperty& property);
    // Whether any animation is still running: a view keeps drawing frames while this holds.
    static bool isAnimating();

    // Transaction bookkeeping. A transaction opening at that depth (0 is the implicit one) starts with no
    // animations; closing it hands over its completion, which runs now when it started none, else on the main
    // queue when its last animation ends.
    static void transactionDidBegin(int depth);
    static void transactionDidEnd(int depth, std::function<void()> completion);

    // Replaces the clock (null restores steady_clock); for tests that step time by hand.
    static void setClock(std::function<Clock::time_point()> clock);
};

} // namespace platform::scene
