// Small steps the map filter chains are written in: applying an engine filter by name to the previous step's image
// (none in, none out), clamping, cropping back, and the tone-curve inputs of a curve.
#pragma once

#include <string>
#include <vector>

#include "Platform/Imaging/Filter.h"
#include "Platform/Imaging/Image.h"
#include "SurfkitCore/PBRConfiguration/ControlPoint.h"

namespace surfkit::chain {

using platform::imaging::FilterInputs;
using platform::imaging::ImagePtr;

inline ImagePtr apply(const ImagePtr& image, const std::string& name, const FilterInputs& inputs = {}) {
    return image ? image->applyingFilter(name, inputs) : nullptr;
}

inline ImagePtr clamp(const ImagePtr& image) { return image ? image->clampedToExtent() : nullptr; }

inline ImagePtr crop(const ImagePtr& image, const platform::imaging::Rect& rect) {
    return image ? image->cropped(rect) : nullptr;
}

// "CISoftLightBlendMode" with top as the input image over backdrop; none when either is missing.
ImagePtr softLight(const ImagePtr& top, const ImagePtr& backdrop);

// "inputPoint0" ... of the curve, as the tone-curve filter takes them.
FilterInputs toneCurveInputs(const std::vector<ControlPoint>& curve);

inline ImagePtr toneCurve(const ImagePtr& image, const std::vector<ControlPoint>& curve) {
    return apply(image, "CIToneCurve", toneCurveInputs(curve));
}

inline ImagePtr gaussianBlur(const ImagePtr& image, float radius) {
    return apply(image, "CIGaussianBlur", {{"inputRadius", radius}});
}

} // namespace surfkit::chain
