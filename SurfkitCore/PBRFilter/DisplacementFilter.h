// The filter of the "Displacement" map: a grey height image from the photo's grey base (or its depth map), with
// the painted mask, gamma, highlight and shadow, contrast, a lofted height field, blur and tone curve.
#pragma once

#include "SurfkitCore/PBRFilter/BaseImageCache.h"
#include "SurfkitCore/PBRFilter/ImageFilter.h"

namespace surfkit {

class DisplacementFilter : public ImageFilter {
public:
    static std::shared_ptr<DisplacementFilter> make(const ImagePtr& inputImage = nullptr) {
        return create<DisplacementFilter>(inputImage);
    }

    static constexpr std::int64_t softLightMethod = 1;
    static constexpr std::int64_t grayscaleMethod = 2;
    static constexpr std::int64_t depthMapMethod = 3;

    // "Depth Map" is listed only while a depth map is held.
    std::optional<std::vector<FilterMethod>> filterMethods() const override;
    ImagePtr standardFilter() const override { return displacementChain(false); }
    ImagePtr alternateFilter() const override { return displacementChain(true); }
    float blurValue() const override;
    float contrastValue() const override;
    float heightRadius() const override;
    ImagePtr tonalBaseImage() const override;
    // Also drops the kept base.
    void reset() override;
    // Whether the chains read a kept base (after a slider move; see BaseImageCache).
    bool holdsBase() const;

    // The photo's depth map, held weakly; setting it resets nothing.
    ImagePtr depthImage() const;
    void setDepthImage(const ImagePtr& image);

protected:
    friend class ImageFilter;
    DisplacementFilter();

private:
    ImagePtr displacementChain(bool inverted) const;
    // tonalBaseImage through the kept base, for a chain of the given form and the present sliders.
    ImagePtr keptTonalBaseImage(bool inverted) const;
    ImagePtr heightSource(const ImagePtr& reference, const ImagePtr& current) const;

    std::weak_ptr<const platform::imaging::Image> depthImage_;
    mutable BaseImageCache baseCache_;
};

} // namespace surfkit
