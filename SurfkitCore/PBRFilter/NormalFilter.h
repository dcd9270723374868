// The filters of the "Normal" map and of its coat twin, the "Coat Normal" map: a tangent-space normal map from the
// grey base (tone curve, blur), optionally soft-lit with a displacement layer, through one of the four normal-map
// kernels chosen by the filter method. The coat normal map, which differs only in its descriptor, never takes a
// displacement map.
#pragma once

#include "SurfkitCore/PBRFilter/ImageFilter.h"
#include "SurfkitCore/PBRFilter/MapFilter.h"
#include "SurfkitCore/PBRFilter/MapFilterDescriptors.h"
#include "SurfkitCore/PBRFilter/NormalHeightCache.h"

namespace surfkit {

class NormalFilter : public ImageFilter {
public:
    static std::shared_ptr<NormalFilter> make(const ImagePtr& inputImage = nullptr) {
        return create<NormalFilter>(inputImage);
    }

    void reset() override;
    ImagePtr standardFilter() const override { return normalChain(false); }
    ImagePtr alternateFilter() const override { return normalChain(true); }
    float blurValue() const override;
    float displacementStrengthValue() const override;
    float contrastValue() const override;

    bool useDisplacement() const;
    void setUseDisplacement(bool use);
    // The displacement map handed in (held weakly), else the filter's own inverted grey image blurred by the
    // "Disp. Blur" value; so there is a height image whenever there is a working image. Always none for a map
    // that takes no displacement map.
    ImagePtr displacementImage() const;
    // A different image (or none after one) resets the filter when the layer is part of the chain (a "Displace"
    // slider with a value other than 0); otherwise, and for the same image again, the map stays as it is. A map
    // that takes no displacement map ignores the image and only clears useDisplacement. True when it reset.
    bool setDisplacementImage(const ImagePtr& image);

    // The kernel of the current method; "NormalMap" for a method outside 1...4.
    std::string normalMapFilterName() const;

    // Where the chain takes its heights from (before the displacement layer) when another normal map of the same
    // set already made them; none (the start) makes them in each chain.
    NormalHeightCachePtr heightCache() const;
    void setHeightCache(NormalHeightCachePtr cache);

protected:
    friend class ImageFilter;
    NormalFilter() : NormalFilter(mapFilters::normal) {}
    explicit NormalFilter(const MapFilterDescriptor& descriptor) : ImageFilter(descriptor) {}

private:
    ImagePtr normalChain(bool inverted) const;
    // Whether the chain blends the displacement layer in.
    bool usesDisplacementLayer() const;
    // The blurred heights of the grey base, through the height cache when there is one.
    ImagePtr baseHeights(const ImagePtr& base, bool inverted, float blur) const;

    std::weak_ptr<const platform::imaging::Image> displacementImage_;
    bool useDisplacement_ = false;
    NormalHeightCachePtr heightCache_;
};

using CoatNormalFilter = MapFilter<mapFilters::coatNormal, NormalFilter>;

} // namespace surfkit
