#include "SurfkitCore/PBRFilter/AlbedoFilter.h"

#include "SurfkitCore/PBRConfiguration/Curve.h"
#include "SurfkitCore/PBRFilter/ChainSteps.h"

namespace surfkit {

std::vector<ControlSetting> AlbedoFilter::defaultControllers() const {
    return {{"Brightness", "Brightness", -0.5f, 0.5f, 0.0f},
            {"Saturation", "Saturation", 0.0f, 2.0f, 1.0f},
            {"Hue", "Hue", -1.0f, 1.0f, 0.0f}};
}

FilterDefaults AlbedoFilter::filterDefaults() const {
    return {0.1f, 2.0f, 1.0f, Curve::linearCurve(), 1, defaultControllers()};
}

platform::scene::MaterialPropertyPtr AlbedoFilter::propertyFor(const platform::scene::MaterialPtr& material) const {
    return material ? material->diffuse() : nullptr;
}

float AlbedoFilter::hueValue() const {
    // In single precision and in this order; the constant is one unit in the last place below float pi.
    const float hue = controlValue("Hue", 0);
    return hue * 180.0f * 3.1415925f / 180.0f;
}

ImageFilter::ImagePtr AlbedoFilter::colourSteps(const ImagePtr& image) const {
    ImagePtr out = chain::apply(image, "CIHueAdjust", {{"inputAngle", hueValue()}});
    out = chain::apply(out, "CIColorControls",
                       {{"inputSaturation", saturationValue()},
                        {"inputContrast", contrastValue()},
                        {"inputBrightness", brightnessValue()}});
    return chain::toneCurve(out, curvePoints());
}

ImageFilter::ImagePtr AlbedoFilter::standardFilter() const {
    auto guard = lock();
    ImagePtr image = ciImage();
    if (!image) return nullptr;
    return colourSteps(image);
}

ImageFilter::ImagePtr AlbedoFilter::alternateFilter() const {
    auto guard = lock();
    ImagePtr image = ciImage();
    if (!image) return nullptr;
    ImagePtr grey = chain::apply(image, "CIPhotoEffectTonal");
    ImagePtr evened = chain::softLight(chain::apply(grey, "CIColorInvert"), image);
    if (!evened) return nullptr;
    return colourSteps(evened);
}

} // namespace surfkit
