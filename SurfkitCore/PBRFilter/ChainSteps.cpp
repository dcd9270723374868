#include "SurfkitCore/PBRFilter/ChainSteps.h"

#include "SurfkitCore/PBRConfiguration/Curve.h"

namespace surfkit::chain {

ImagePtr softLight(const ImagePtr& top, const ImagePtr& backdrop) {
    if (!top || !backdrop) return nullptr;
    return top->applyingFilter("CISoftLightBlendMode", {{"inputBackgroundImage", backdrop}});
}

FilterInputs toneCurveInputs(const std::vector<ControlPoint>& curve) {
    FilterInputs inputs;
    for (const auto& [name, point] : Curve::curvePointParameters(curve))
        inputs[name] = platform::imaging::Vector(point.x, point.y);
    return inputs;
}

} // namespace surfkit::chain
