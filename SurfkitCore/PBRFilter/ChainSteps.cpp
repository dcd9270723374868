#include "SurfkitCore/PBRFilter/ChainSteps.h"

#include "Platform/Imaging/BuiltInFilters.h"
#include "SurfkitCore/PBRConfiguration/Curve.h"

namespace surfkit::chain {

std::vector<platform::imaging::Point> toneCurvePoints(const std::vector<ControlPoint>& curve) {
    const auto parameters = Curve::curvePointParameters(curve);
    std::vector<platform::imaging::Point> points;
    for (std::size_t i = 0;; ++i) {
        auto found = parameters.find(Curve::pointName(i));
        if (found == parameters.end()) break;
        points.push_back({found->second.x, found->second.y});
    }
    return points;
}

ImagePtr toneCurve(const ImagePtr& image, const std::vector<ControlPoint>& curve) {
    return platform::imaging::toneCurve(image, toneCurvePoints(curve));
}

bool isExactIdentity(const std::vector<platform::imaging::Point>& points) {
    if (points.empty()) return true;
    if (points.front().x != 0 || points.back().x != 1) return false;
    for (std::size_t i = 0; i < points.size(); ++i) {
        if (points[i].y != points[i].x) return false;
        if (i == 0) continue;
        const double gap = points[i].x - points[i - 1].x;
        bool powerOfTwo = false;
        for (double step = 1; step >= 1.0 / 4096; step /= 2)
            powerOfTwo = powerOfTwo || gap == step;
        if (!powerOfTwo) return false;
    }
    return true;
}

} // namespace surfkit::chain
