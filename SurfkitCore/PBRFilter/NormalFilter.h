// The filters of the "Normal" map and of its coat twin, the "Coat Normal" map: a tangent-space normal map from the
// grey base (tone curve, blur), optionally soft-lit with a displacement layer, through one of the four normal-map
// kernels chosen by the filter method. The coat normal map never takes a displacement map.
#pragma once

#include "SurfkitCore/PBRFilter/ImageFilter.h"

namespace surfkit {

class NormalFilter : public ImageFilter {
public:
    static std::shared_ptr<NormalFilter> make(const ImagePtr& inputImage = nullptr) {
        return create<NormalFilter>(inputImage);
    }
    std::string className() const override { return "SurfkitCore.NormalFilter"; }

    bool useMask() const override { return true; }
    std::vector<ControlSetting> defaultControllers() const override;
    FilterDefaults filterDefaults() const override;
    void reset() override;
    FilterName identifier() const override { return FilterName::normal; }
    std::string standardFilterName() const override { return "Normal"; }
    std::optional<std::vector<FilterMethod>> filterMethods() const override;
    std::optional<std::string> alternateFilterName() const override { return "Invert"; }
    std::optional<std::string> sliderTitle() const override { return "Strength"; }
    MaterialKeys materialConfigKey() const override { return MaterialKeys::normal; }
    std::string mapName() const override { return "normal"; }
    platform::scene::MaterialPropertyPtr propertyFor(const platform::scene::MaterialPtr& material) const override;
    ImagePtr standardFilter() const override { return normalChain(false); }
    ImagePtr alternateFilter() const override { return normalChain(true); }
    float blurValue() const override;
    float displacementStrengthValue() const override;
    float contrastValue() const override;

    bool useDisplacement() const;
    void setUseDisplacement(bool use);
    // The displacement map handed in (held weakly), else the filter's own inverted grey image blurred by the
    // "Disp. Blur" value; so there is a height image whenever there is a working image.
    virtual ImagePtr displacementImage() const;
    // A different image (or none after one) resets the filter; the same image again changes nothing.
    virtual void setDisplacementImage(const ImagePtr& image);

    // The kernel of the current method; "NormalMap" for a method outside 1...4.
    std::string normalMapFilterName() const;

protected:
    friend class ImageFilter;
    NormalFilter() = default;

private:
    ImagePtr normalChain(bool inverted) const;

    std::weak_ptr<const platform::imaging::Image> displacementImage_;
    bool useDisplacement_ = false;
};

class CoatNormalFilter : public NormalFilter {
public:
    static std::shared_ptr<CoatNormalFilter> make(const ImagePtr& inputImage = nullptr) {
        return create<CoatNormalFilter>(inputImage);
    }
    std::string className() const override { return "SurfkitCore.CoatNormalFilter"; }

    std::vector<ControlSetting> defaultControllers() const override;
    FilterDefaults filterDefaults() const override;
    FilterName identifier() const override { return FilterName::coatNormal; }
    std::string standardFilterName() const override { return "Coat Normal"; }
    MaterialKeys materialConfigKey() const override { return MaterialKeys::clearCoatNormal; }
    std::string mapName() const override { return "coatNormal"; }
    platform::scene::MaterialPropertyPtr propertyFor(const platform::scene::MaterialPtr& material) const override;
    // Always none; an image written here is ignored.
    ImagePtr displacementImage() const override { return nullptr; }
    void setDisplacementImage(const ImagePtr& image) override;

protected:
    friend class ImageFilter;
    CoatNormalFilter() = default;
};

} // namespace surfkit
