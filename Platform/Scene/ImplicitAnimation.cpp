#include "Platform/Scene/ImplicitAnimation.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "Platform/Foundation/MainQueue.h"
#include "Platform/Scene/Material.h"
#include "Platform/Scene/Node.h"
#include "Platform/Scene/Transaction.h"

namespace platform::scene {

namespace {

using Clock = ImplicitAnimation::Clock;

enum class Key { transform, opacity, contents, intensity };

struct Animation {
    Value from, to; // transforms, numbers or colours
    Clock::time_point start;
    double duration = 0;
};

struct State {
    std::mutex mutex;
    std::map<std::pair<const void*, Key>, Animation> animations;
    std::function<Clock::time_point()> clock;
};

State& state() {
    static State s;
    return s;
}

Clock::time_point now(State& s) {
    return s.clock ? s.clock() : Clock::now();
}

// Per thread: when the animations started by each open transaction (index = depth) end.
std::vector<std::optional<Clock::time_point>>& groupEnds() {
    thread_local std::vector<std::optional<Clock::time_point>> ends;
    return ends;
}

// A rotation as a unit quaternion (x, y, z, w), for the rows of a pure rotation matrix in row-vector form.
std::array<double, 4> quaternion(const double m[3][3]) {
    // The column-vector matrix is the transpose: R[i][j] = m[j][i].
    auto r = [&](int i, int j) { return m[j][i]; };
    const double trace = r(0, 0) + r(1, 1) + r(2, 2);
    std::array<double, 4> q{};
    if (trace > 0) {
        const double s = std::sqrt(trace + 1.0) * 2;
        q = {(r(2, 1) - r(1, 2)) / s, (r(0, 2) - r(2, 0)) / s, (r(1, 0) - r(0, 1)) / s, s / 4};
    } else if (r(0, 0) > r(1, 1) && r(0, 0) > r(2, 2)) {
        const double s = std::sqrt(1.0 + r(0, 0) - r(1, 1) - r(2, 2)) * 2;
        q = {s / 4, (r(0, 1) + r(1, 0)) / s, (r(0, 2) + r(2, 0)) / s, (r(2, 1) - r(1, 2)) / s};
    } else if (r(1, 1) > r(2, 2)) {
        const double s = std::sqrt(1.0 + r(1, 1) - r(0, 0) - r(2, 2)) * 2;
        q = {(r(0, 1) + r(1, 0)) / s, s / 4, (r(1, 2) + r(2, 1)) / s, (r(0, 2) - r(2, 0)) / s};
    } else {
        const double s = std::sqrt(1.0 + r(2, 2) - r(0, 0) - r(1, 1)) * 2;
        q = {(r(0, 2) + r(2, 0)) / s, (r(1, 2) + r(2, 1)) / s, s / 4, (r(1, 0) - r(0, 1)) / s};
    }
    return q;
}

struct Parts {
    Vector3 translation, scale;
    std::array<double, 4> rotation;
};

Parts decompose(const Transform& t) {
    Parts p;
    p.translation = {t.m41, t.m42, t.m43};
    double m[3][3];
    double scales[3];
    for (int i = 0; i < 3; ++i) {
        const double l = std::sqrt(t.at(i, 0) * t.at(i, 0) + t.at(i, 1) * t.at(i, 1) + t.at(i, 2) * t.at(i, 2));
        scales[i] = l;
        for (int j = 0; j < 3; ++j)
            m[i][j] = l > 0 ? t.at(i, j) / l : (i == j ? 1 : 0);
    }
    // A mirrored matrix keeps its mirror in the scale so the rest stays a rotation.
    const double det = m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
                       m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
                       m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
    if (det < 0) {
        scales[0] = -scales[0];
        for (int j = 0; j < 3; ++j)
            m[0][j] = -m[0][j];
    }
    p.scale = {scales[0], scales[1], scales[2]};
    p.rotation = quaternion(m);
    return p;
}

Transform compose(const Parts& p) {
    const auto [x, y, z, w] = p.rotation;
    // Column-vector rotation R, stored transposed for row vectors, each row scaled.
    const double R[3][3] = {{1 - 2 * (y * y + z * z), 2 * (x * y - z * w), 2 * (x * z + y * w)},
                            {2 * (x * y + z * w), 1 - 2 * (x * x + z * z), 2 * (y * z - x * w)},
                            {2 * (x * z - y * w), 2 * (y * z + x * w), 1 - 2 * (x * x + y * y)}};
    const double s[3] = {p.scale.x, p.scale.y, p.scale.z};
    Transform t;
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j)
            t.at(i, j) = R[j][i] * s[i];
    }
    t.m41 = p.translation.x;
    t.m42 = p.translation.y;
    t.m43 = p.translation.z;
    return t;
}

Transform interpolate(const Transform& a, const Transform& b, double f) {
    // Only affine transforms decompose; anything projective moves element by element.
    if (a.m14 != 0 || a.m24 != 0 || a.m34 != 0 || a.m44 != 1 || b.m14 != 0 || b.m24 != 0 || b.m34 != 0 || b.m44 != 1) {
        Transform t;
        for (int i = 0; i < 4; ++i) {
            for (int j = 0; j < 4; ++j)
                t.at(i, j) = a.at(i, j) + (b.at(i, j) - a.at(i, j)) * f;
        }
        return t;
    }
    const Parts pa = decompose(a), pb = decompose(b);
    Parts p;
    auto lerp = [f](const Vector3& u, const Vector3& v) {
        return Vector3{u.x + (v.x - u.x) * f, u.y + (v.y - u.y) * f, u.z + (v.z - u.z) * f};
    };
    p.translation = lerp(pa.translation, pb.translation);
    p.scale = lerp(pa.scale, pb.scale);
    auto qa = pa.rotation, qb = pb.rotation;
    double cosine = qa[0] * qb[0] + qa[1] * qb[1] + qa[2] * qb[2] + qa[3] * qb[3];
    if (cosine < 0) {
        for (auto& c : qb)
            c = -c;
        cosine = -cosine;
    }
    double wa = 1 - f, wb = f;
    if (cosine < 0.9995) {
        const double angle = std::acos(std::min(cosine, 1.0));
        wa = std::sin((1 - f) * angle) / std::sin(angle);
        wb = std::sin(f * angle) / std::sin(angle);
    }
    double length = 0;
    for (int i = 0; i < 4; ++i) {
        p.rotation[static_cast<std::size_t>(i)] =
            qa[static_cast<std::size_t>(i)] * wa + qb[static_cast<std::size_t>(i)] * wb;
        length += p.rotation[static_cast<std::size_t>(i)] * p.rotation[static_cast<std::size_t>(i)];
    }
    length = std::sqrt(length);
    for (auto& c : p.rotation)
        c /= length;
    return compose(p);
}

Value interpolate(const Value& from, const Value& to, double f) {
    if (const auto* a = from.transform(); a && to.transform()) return interpolate(*a, *to.transform(), f);
    if (auto a = from.number(); a && to.number()) return *a + (*to.number() - *a) * f;
    if (from.color() && to.color()) {
        using Space = Color::ColorSpace;
        const auto a = from.color()->usingColorSpace(Space::extendedSRGB).components();
        const auto b = to.color()->usingColorSpace(Space::extendedSRGB).components();
        std::array<double, 4> c{};
        for (std::size_t i = 0; i < 4; ++i)
            c[i] = a[i] + (b[i] - a[i]) * f;
        return Color::extendedSRGB(c[0], c[1], c[2], c[3]);
    }
    return to;
}

// The value drawn now for a key, from a running animation; none when nothing runs (or the model moved on
// without one, as a new object at a reused address would).
std::optional<Value> running(const void* object, Key key, const Value& model) {
    State& s = state();
    std::lock_guard<std::mutex> guard(s.mutex);
    auto found = s.animations.find({object, key});
    if (found == s.animations.end()) return std::nullopt;
    const Animation& a = found->second;
    const double elapsed = std::chrono::duration<double>(now(s) - a.start).count();
    if (elapsed >= a.duration || !(a.to == model)) {
        s.animations.erase(found);
        return std::nullopt;
    }
    return interpolate(a.from, a.to, std::max(elapsed, 0.0) / a.duration);
}

void willChange(const void* object, Key key, const Value& from, const Value& to) {
    State& s = state();
    const double duration = Transaction::animationDuration();
    const bool animate = duration > 0 && !Transaction::disableActions() && !(from == to);
    // Start where the value is drawn now, so a change in the middle of an animation does not jump.
    const Value start = animate ? running(object, key, from).value_or(from) : Value();
    std::lock_guard<std::mutex> guard(s.mutex);
    if (!animate) {
        s.animations.erase({object, key});
        return;
    }
    const Clock::time_point t = now(s);
    s.animations[{object, key}] = Animation{start, to, t, duration};
    auto& ends = groupEnds();
    const auto depth = static_cast<std::size_t>(Transaction::depth());
    if (ends.size() <= depth) ends.resize(depth + 1);
    const auto end = t + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(duration));
    ends[depth] = ends[depth] ? std::max(*ends[depth], end) : end;
}

} // namespace

void ImplicitAnimation::transformWillChange(const Node& node, const Transform& from, const Transform& to) {
    willChange(&node, Key::transform, from, to);
}
void ImplicitAnimation::opacityWillChange(const Node& node, double from, double to) {
    willChange(&node, Key::opacity, from, to);
}
void ImplicitAnimation::contentsWillChange(const MaterialProperty& property, const Value& from, const Value& to) {
    if (from.color() && to.color()) {
        willChange(&property, Key::contents, from, to);
    } else {
        std::lock_guard<std::mutex> guard(state().mutex);
        state().animations.erase({&property, Key::contents});
    }
}
void ImplicitAnimation::intensityWillChange(const MaterialProperty& property, double from, double to) {
    willChange(&property, Key::intensity, from, to);
}

Transform ImplicitAnimation::presentationTransform(const Node& node) {
    const Transform model = node.transform();
    if (auto v = running(&node, Key::transform, model); v && v->transform()) return *v->transform();
    return model;
}
double ImplicitAnimation::presentationOpacity(const Node& node) {
    const double model = node.opacity();
    if (auto v = running(&node, Key::opacity, model); v && v->number()) return *v->number();
    return model;
}
Value ImplicitAnimation::presentationContents(const MaterialProperty& property) {
    const Value& model = property.contents();
    if (!model.color()) return model;
    return running(&property, Key::contents, model).value_or(model);
}
double ImplicitAnimation::presentationIntensity(const MaterialProperty& property) {
    const double model = property.intensity();
    if (auto v = running(&property, Key::intensity, model); v && v->number()) return *v->number();
    return model;
}

bool ImplicitAnimation::isAnimating() {
    State& s = state();
    std::lock_guard<std::mutex> guard(s.mutex);
    const Clock::time_point t = now(s);
    for (const auto& [key, a] : s.animations) {
        if (std::chrono::duration<double>(t - a.start).count() < a.duration) return true;
    }
    return false;
}

void ImplicitAnimation::transactionDidBegin(int depth) {
    auto& ends = groupEnds();
    const auto d = static_cast<std::size_t>(std::max(depth, 0));
    if (ends.size() <= d) ends.resize(d + 1);
    ends[d].reset();
}

void ImplicitAnimation::transactionDidEnd(int depth, std::function<void()> completion) {
    auto& ends = groupEnds();
    const auto d = static_cast<std::size_t>(std::max(depth, 0));
    std::optional<Clock::time_point> end;
    if (d < ends.size()) {
        end = ends[d];
        ends[d].reset();
    }
    if (!completion) return;
    if (!end) {
        completion();
        return;
    }
    State& s = state();
    Clock::duration wait{};
    {
        std::lock_guard<std::mutex> guard(s.mutex);
        wait = std::max(Clock::duration::zero(), *end - now(s));
    }
    foundation::MainQueue::asyncAfter(wait, std::move(completion));
}

void ImplicitAnimation::setClock(std::function<Clock::time_point()> clock) {
    State& s = state();
    std::lock_guard<std::mutex> guard(s.mutex);
    s.clock = std::move(clock);
}

} // namespace platform::scene
