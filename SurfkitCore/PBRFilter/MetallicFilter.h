// The filters of the "Metallic" map and of its coat twin, the "Coat" map: the grey base with the mask painted in,
// gamma, contrast, brightness, tone curve and blur; the alternate chain inverts the grey first.
#pragma once

#include "SurfkitCore/PBRFilter/ImageFilter.h"

namespace surfkit {

class MetallicFilter : public ImageFilter {
public:
    static std::shared_ptr<MetallicFilter> make(const ImagePtr& inputImage = nullptr) {
        return create<MetallicFilter>(inputImage);
    }
    std::string className() const override { return "SurfkitCore.MetallicFilter"; }

    bool useMask() const override { return true; }
    std::vector<ControlSetting> defaultControllers() const override;
    FilterDefaults filterDefaults() const override;
    FilterName identifier() const override { return FilterName::metallic; }
    std::string standardFilterName() const override { return "Metallic"; }
    std::optional<std::string> alternateFilterName() const override { return "Invert"; }
    MaterialKeys materialConfigKey() const override { return MaterialKeys::metalness; }
    platform::scene::MaterialPropertyPtr propertyFor(const platform::scene::MaterialPtr& material) const override;
    ImagePtr standardFilter() const override { return greyChain(false); }
    ImagePtr alternateFilter() const override { return greyChain(true); }
    float blurValue() const override { return greyBlurValue(); }

protected:
    friend class ImageFilter;
    MetallicFilter() = default;
};

class CoatFilter : public MetallicFilter {
public:
    static std::shared_ptr<CoatFilter> make(const ImagePtr& inputImage = nullptr) {
        return create<CoatFilter>(inputImage);
    }
    std::string className() const override { return "SurfkitCore.CoatFilter"; }

    FilterDefaults filterDefaults() const override;
    FilterName identifier() const override { return FilterName::coat; }
    std::string standardFilterName() const override { return "Coat"; }
    MaterialKeys materialConfigKey() const override { return MaterialKeys::clearCoat; }
    platform::scene::MaterialPropertyPtr propertyFor(const platform::scene::MaterialPtr& material) const override;

protected:
    friend class ImageFilter;
    CoatFilter() = default;
};

} // namespace surfkit
