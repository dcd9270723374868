// The filter of the "Diffuse" map: the colour working image with hue, saturation, contrast, brightness and tone
// curve, or (alternate "Albedo") the same after the photo's lighting has been evened out.
#pragma once

#include "SurfkitCore/PBRFilter/ImageFilter.h"

namespace surfkit {

class AlbedoFilter : public ImageFilter {
public:
    static std::shared_ptr<AlbedoFilter> make(const ImagePtr& inputImage = nullptr) {
        return create<AlbedoFilter>(inputImage);
    }
    std::string className() const override { return "SurfkitCore.AlbedoFilter"; }

    bool useSource() const override { return false; }
    bool canCrop() const override { return true; }
    std::vector<ControlSetting> defaultControllers() const override;
    FilterDefaults filterDefaults() const override;
    FilterName identifier() const override { return FilterName::diffuse; }
    std::string standardFilterName() const override { return "Diffuse"; }
    std::optional<std::string> alternateFilterName() const override { return "Albedo"; }
    std::string mapName() const override { return useAlternateFilter() ? "albedo" : "diffuse"; }
    platform::scene::MaterialPropertyPtr propertyFor(const platform::scene::MaterialPtr& material) const override;
    ImagePtr standardFilter() const override;
    ImagePtr alternateFilter() const override;

    // The "Hue" value as an angle in radians: -1...1 turns the hue by up to half a turn either way.
    virtual float hueValue() const;

protected:
    friend class ImageFilter;
    AlbedoFilter() = default;

private:
    ImagePtr colourSteps(const ImagePtr& image) const;
};

} // namespace surfkit
