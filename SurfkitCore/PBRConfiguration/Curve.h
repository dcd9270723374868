// Tone curves: the built-in curves, the conversions to and from the stored form, and the curve editor's rules for
// adding and removing a point.
#pragma once

#include <limits>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "SurfkitCore/PBRConfiguration/ControlPoint.h"
#include "SurfkitCore/PBRConfiguration/Vector2D.h"

namespace surfkit {

class Curve {
public:
    static const std::vector<ControlPoint>& linearCurve();
    static const std::vector<ControlPoint>& inverseLinearCurve();
    static const std::vector<ControlPoint>& sCurve();
    static const std::vector<ControlPoint>& inverseSCurve();
    static const std::vector<ControlPoint>& roughnessCurve();
    static const std::vector<ControlPoint>& ambientCurve();
    // The named presets in the order the application offers them.
    static const std::vector<std::pair<std::string, std::vector<ControlPoint>>>& curveDict();

    // Point name to position, the inputs of the tone-curve filter.
    static std::map<std::string, Point2> curvePointParameters(const std::vector<ControlPoint>& curve);
    // Strict decimal reading: a coordinate that is not wholly a number reads as 0.
    static std::vector<ControlPoint> curvePoints(const std::vector<Vector2D>& vectors);
    static std::vector<Vector2D> curvePointVector(const std::vector<ControlPoint>& curve);

    // The smallest difference between the point's distance from the origin and a curve point's.
    static float smallestDistance(const std::vector<ControlPoint>& curve, const ControlPoint& controlPoint);
    // Turns a three-point curve into five points by adding the point and its mirror about the middle point.
    static std::vector<ControlPoint> insert(const ControlPoint& controlPoint, const std::vector<ControlPoint>& curve,
                                            int index);
    // Turns a five-point curve back into three points; other curves come back unchanged.
    static std::vector<ControlPoint> remove(const ControlPoint& controlPoint, const std::vector<ControlPoint>& curve,
                                            int index);

    static std::string pointName(size_t index) { return "inputPoint" + std::to_string(index); }
};

} // namespace surfkit
