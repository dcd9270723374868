// The class data of the grey map filters: defaults, sliders and the material property each feeds.
#include "SurfkitCore/PBRConfiguration/Curve.h"
#include "SurfkitCore/PBRFilter/AmbientOcclusionFilter.h"
#include "SurfkitCore/PBRFilter/GreyMapControls.h"
#include "SurfkitCore/PBRFilter/MetallicFilter.h"
#include "SurfkitCore/PBRFilter/RoughnessFilter.h"

namespace surfkit {

using platform::scene::MaterialPropertyPtr;
using platform::scene::MaterialPtr;

std::vector<ControlSetting> MetallicFilter::defaultControllers() const { return greyMapControllers(); }
FilterDefaults MetallicFilter::filterDefaults() const { return greyMapDefaults(7.0f, Curve::linearCurve(), 0); }
MaterialPropertyPtr MetallicFilter::propertyFor(const MaterialPtr& material) const {
    return material ? material->metalness() : nullptr;
}

FilterDefaults CoatFilter::filterDefaults() const { return greyMapDefaults(7.0f, Curve::linearCurve(), 0); }
MaterialPropertyPtr CoatFilter::propertyFor(const MaterialPtr& material) const {
    return material ? material->clearCoat() : nullptr;
}

std::vector<ControlSetting> RoughnessFilter::defaultControllers() const { return greyMapControllers(); }
FilterDefaults RoughnessFilter::filterDefaults() const { return greyMapDefaults(7.0f, Curve::roughnessCurve(), 1); }
MaterialPropertyPtr RoughnessFilter::propertyFor(const MaterialPtr& material) const {
    return material ? material->roughness() : nullptr;
}

FilterDefaults CoatRoughnessFilter::filterDefaults() const {
    return greyMapDefaults(7.0f, Curve::roughnessCurve(), 0);
}
MaterialPropertyPtr CoatRoughnessFilter::propertyFor(const MaterialPtr& material) const {
    return material ? material->clearCoatRoughness() : nullptr;
}

std::vector<ControlSetting> AmbientOcclusionFilter::defaultControllers() const { return greyMapControllers(); }
FilterDefaults AmbientOcclusionFilter::filterDefaults() const {
    return greyMapDefaults(2.5f, Curve::ambientCurve(), 1);
}
MaterialPropertyPtr AmbientOcclusionFilter::propertyFor(const MaterialPtr& material) const {
    return material ? material->ambientOcclusion() : nullptr;
}

} // namespace surfkit
