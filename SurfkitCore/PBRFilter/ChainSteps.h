// Small steps the map filter chains are written in besides the engine's typed filters: clamping and cropping back
// that let none pass through, and the tone curve of a curve as the map filters store it.
#pragma once

#include <vector>

#include "Platform/Imaging/Geometry.h"
#include "Platform/Imaging/Image.h"
#include "SurfkitCore/PBRConfiguration/ControlPoint.h"

namespace surfkit::chain {

using platform::imaging::ImagePtr;

inline ImagePtr clamp(const ImagePtr& image) {
    return image ? image->clampedToExtent() : nullptr;
}

inline ImagePtr crop(const ImagePtr& image, const platform::imaging::Rect& rect) {
    return image ? image->cropped(rect) : nullptr;
}

// The points a curve hands the tone curve: "inputPoint0", "inputPoint1" ... by name, up to the first name the curve
// does not have (a later point of a name replaces an earlier one).
std::vector<platform::imaging::Point> toneCurvePoints(const std::vector<ControlPoint>& curve);

ImagePtr toneCurve(const ImagePtr& image, const std::vector<ControlPoint>& curve);

// Whether the tone curve of these points gives back every value in 0...1 exactly, bit for bit: points on the
// diagonal from (0, 0) to (1, 1), in increasing order, each a power of two (1 down to 2^-12) from the one before.
// (The natural spline through them has no curvature, and each piece's linear arithmetic on such points is exact,
// so its table holds i / 4096 exactly and the table's interpolation gives each value back.) No points count as
// the engine's default of five points a quarter apart.
bool isExactIdentity(const std::vector<platform::imaging::Point>& points);

} // namespace surfkit::chain
