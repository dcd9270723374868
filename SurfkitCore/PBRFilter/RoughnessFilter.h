// The filters of the "Roughness" map and of its coat twin, the "Coat Roughness" map: the grey chain of the grey
// maps, inverted in the standard chain (bright photo areas are smooth) and direct in the alternate one.
#pragma once

#include "SurfkitCore/PBRFilter/ImageFilter.h"

namespace surfkit {

class RoughnessFilter : public ImageFilter {
public:
    static std::shared_ptr<RoughnessFilter> make(const ImagePtr& inputImage = nullptr) {
        return create<RoughnessFilter>(inputImage);
    }
    std::string className() const override { return "SurfkitCore.RoughnessFilter"; }

    bool useMask() const override { return true; }
    std::vector<ControlSetting> defaultControllers() const override;
    FilterDefaults filterDefaults() const override;
    FilterName identifier() const override { return FilterName::roughness; }
    std::string standardFilterName() const override { return "Roughness"; }
    std::optional<std::string> alternateFilterName() const override { return "Invert"; }
    MaterialKeys materialConfigKey() const override { return MaterialKeys::roughness; }
    platform::scene::MaterialPropertyPtr propertyFor(const platform::scene::MaterialPtr& material) const override;
    ImagePtr standardFilter() const override { return greyChain(true); }
    ImagePtr alternateFilter() const override { return greyChain(false); }
    float blurValue() const override { return greyBlurValue(); }

protected:
    friend class ImageFilter;
    RoughnessFilter() = default;
};

class CoatRoughnessFilter : public RoughnessFilter {
public:
    static std::shared_ptr<CoatRoughnessFilter> make(const ImagePtr& inputImage = nullptr) {
        return create<CoatRoughnessFilter>(inputImage);
    }
    std::string className() const override { return "SurfkitCore.CoatRoughnessFilter"; }

    FilterDefaults filterDefaults() const override;
    FilterName identifier() const override { return FilterName::coatRoughness; }
    std::string standardFilterName() const override { return "Coat Roughness"; }
    std::string mapName() const override { return "coatRoughness"; }
    MaterialKeys materialConfigKey() const override { return MaterialKeys::clearCoatRoughness; }
    platform::scene::MaterialPropertyPtr propertyFor(const platform::scene::MaterialPtr& material) const override;

protected:
    friend class ImageFilter;
    CoatRoughnessFilter() = default;
};

} // namespace surfkit
