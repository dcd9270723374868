// The filter of the "Ambient Occlusion" map: the grey chain of the grey maps, direct in the standard chain and
// inverted in the alternate one.
#pragma once

#include "SurfkitCore/PBRFilter/ImageFilter.h"

namespace surfkit {

class AmbientOcclusionFilter : public ImageFilter {
public:
    static std::shared_ptr<AmbientOcclusionFilter> make(const ImagePtr& inputImage = nullptr) {
        return create<AmbientOcclusionFilter>(inputImage);
    }
    std::string className() const override { return "SurfkitCore.AmbientOcclusionFilter"; }

    bool useMask() const override { return true; }
    std::vector<ControlSetting> defaultControllers() const override;
    FilterDefaults filterDefaults() const override;
    FilterName identifier() const override { return FilterName::occlusion; }
    std::string standardFilterName() const override { return "Ambient Occlusion"; }
    std::optional<std::string> alternateFilterName() const override { return "Invert"; }
    std::string mapName() const override { return "ao"; }
    MaterialKeys materialConfigKey() const override { return MaterialKeys::occlusion; }
    platform::scene::MaterialPropertyPtr propertyFor(const platform::scene::MaterialPtr& material) const override;
    ImagePtr standardFilter() const override { return greyChain(false); }
    ImagePtr alternateFilter() const override { return greyChain(true); }
    float blurValue() const override { return greyBlurValue(); }

protected:
    friend class ImageFilter;
    AmbientOcclusionFilter() = default;
};

} // namespace surfkit
