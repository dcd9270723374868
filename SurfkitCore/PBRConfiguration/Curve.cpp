#include "SurfkitCore/PBRConfiguration/Curve.h"

#include <algorithm>
#include <cmath>

#include "Platform/Foundation/NumberText.h"

namespace surfkit {

namespace fnd = platform::foundation;

namespace {
std::vector<ControlPoint> make(std::initializer_list<Point2> points) {
    std::vector<ControlPoint> curve;
    for (const auto& point : points)
        curve.emplace_back(Curve::pointName(curve.size()), point);
    return curve;
}

double clampUnit(double value) {
    if (std::isnan(value)) return 0;
    return value < 0 ? 0 : (value > 1 ? 1 : value);
}

float radius(const Point2& v) {
    return static_cast<float>(std::sqrt(v.x * v.x + v.y * v.y));
}
} // namespace

const std::vector<ControlPoint>& Curve::linearCurve() {
    static const auto curve = make({{0, 0}, {0.5, 0.5}, {1, 1}});
    return curve;
}
const std::vector<ControlPoint>& Curve::inverseLinearCurve() {
    static const auto curve = make({{0, 1}, {0.5, 0.5}, {1, 0}});
    return curve;
}
const std::vector<ControlPoint>& Curve::sCurve() {
    static const auto curve = make({{0, 0}, {0.25, 0.15}, {0.5, 0.5}, {0.75, 0.85}, {1, 1}});
    return curve;
}
const std::vector<ControlPoint>& Curve::inverseSCurve() {
    static const auto curve = make({{0, 0}, {0.25, 0.35}, {0.5, 0.5}, {0.75, 0.65}, {1, 1}});
    return curve;
}
const std::vector<ControlPoint>& Curve::roughnessCurve() {
    static const auto curve = make({{0, 0}, {0.25, 0.45}, {0.5, 0.5}, {0.75, 0.55}, {1, 1}});
    return curve;
}
const std::vector<ControlPoint>& Curve::ambientCurve() {
    static const auto curve = make({{0, 0}, {0.5, 0.8}, {1, 1}});
    return curve;
}

const std::vector<std::pair<std::string, std::vector<ControlPoint>>>& Curve::curveDict() {
    static const std::vector<std::pair<std::string, std::vector<ControlPoint>>> presets{
        {"Linear", linearCurve()},       {"Inverse Linear", inverseLinearCurve()},
        {"S-Curve", sCurve()},           {"Inverse S-Curve", inverseSCurve()},
        {"Roughness", roughnessCurve()}, {"Ambient Occlusion", ambientCurve()},
    };
    return presets;
}

std::map<std::string, Point2> Curve::curvePointParameters(const std::vector<ControlPoint>& curve) {
    std::map<std::string, Point2> parameters;
    for (const auto& point : curve)
        parameters.insert_or_assign(point.name, point.vector);
    return parameters;
}

std::vector<ControlPoint> Curve::curvePoints(const std::vector<Vector2D>& vectors) {
    std::vector<ControlPoint> curve;
    for (const auto& vector : vectors)
        curve.emplace_back(pointName(curve.size()), Point2{fnd::floatFromText(vector.x), fnd::floatFromText(vector.y)});
    return curve;
}

std::vector<Vector2D> Curve::curvePointVector(const std::vector<ControlPoint>& curve) {
    std::vector<Vector2D> vectors;
    for (const auto& point : curve)
        vectors.emplace_back(fnd::textFromFloat(static_cast<float>(point.vector.x)),
                             fnd::textFromFloat(static_cast<float>(point.vector.y)));
    return vectors;
}

float Curve::smallestDistance(const std::vector<ControlPoint>& curve, const ControlPoint& controlPoint) {
    float best = std::numeric_limits<float>::infinity();
    float target = radius(controlPoint.vector);
    for (const auto& point : curve)
        best = std::min(best, std::fabs(radius(point.vector) - target));
    return best;
}

std::vector<ControlPoint> Curve::insert(const ControlPoint& controlPoint, const std::vector<ControlPoint>& curve,
                                        int index) {
    // The editor only inserts into three-point curves between existing points; anything else is left as it is.
    if (curve.size() != 3 || (index != 1 && index != 2)) return curve;
    const Point2 p0 = curve[0].vector, p1 = curve[1].vector, p2 = curve[2].vector;
    const Point2 r = controlPoint.vector;
    Point2 mirror{clampUnit(2 * p1.x - r.x), clampUnit(2 * p1.y - r.y)};
    if (smallestDistance(curve, ControlPoint("", mirror)) < 0.1f) {
        mirror = index == 2 ? Point2{p1.x - (p1.x - p0.x) * 0.5, p1.y - (p1.y - p0.y) * 0.5}
                            : Point2{p2.x - (p2.x - p1.x) * 0.5, p2.y - (p2.y - p1.y) * 0.5};
    }
    if (index == 2)
        return {curve[0], ControlPoint(pointName(1), mirror), ControlPoint(pointName(2), p1),
                ControlPoint(pointName(3), r), ControlPoint(pointName(4), p2)};
    return {curve[0], controlPoint, ControlPoint(pointName(2), p1), ControlPoint(pointName(3), mirror),
            ControlPoint(pointName(4), p2)};
}

std::vector<ControlPoint> Curve::remove(const ControlPoint&, const std::vector<ControlPoint>& curve, int) {
    if (curve.size() != 5) return curve;
    return {curve[0], ControlPoint(pointName(1), curve[2].vector), ControlPoint(pointName(2), curve[4].vector)};
}

} // namespace surfkit
