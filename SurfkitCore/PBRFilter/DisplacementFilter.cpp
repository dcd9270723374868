#include "SurfkitCore/PBRFilter/DisplacementFilter.h"

#include "Platform/Imaging/BuiltInFilters.h"
#include "Platform/Imaging/ImageConversions.h"
#include "SurfkitCore/PBRFilter/ChainSteps.h"
#include "SurfkitCore/PBRFilter/MapFilterDescriptors.h"

namespace surfkit {

namespace img = platform::imaging;

namespace {

img::ImagePtr scaledBy(const img::ImagePtr& image, const img::Rect& target, const img::Rect& source) {
    if (!image || source.isEmpty() || source.isInfinite()) return image;
    return image->transformed(img::AffineTransform::scale(target.width / source.width, target.height / source.height));
}

} // namespace

DisplacementFilter::DisplacementFilter() : ImageFilter(mapFilters::displacement) {}

std::optional<std::vector<FilterMethod>> DisplacementFilter::filterMethods() const {
    auto methods = ImageFilter::filterMethods();
    if (methods && !depthImage()) methods->pop_back();
    return methods;
}

float DisplacementFilter::contrastValue() const {
    return controlValue(contrastIdentifier, 1);
}

float DisplacementFilter::blurValue() const {
    const float c = contrast();
    return sizeFactor(50) * (c > 1 ? 0.24f : c);
}

float DisplacementFilter::heightRadius() const {
    auto height = heightControl();
    if (!height) return 0;
    const float x = controlValue(heightIdentifier, 0);
    return x < 0.5f ? 20 * x : (x - 0.5f) * 180 + 10;
}

img::ImagePtr DisplacementFilter::depthImage() const {
    auto guard = lock();
    return depthImage_.lock();
}

void DisplacementFilter::setDepthImage(const ImagePtr& image) {
    auto guard = lock();
    depthImage_ = image;
}

img::ImagePtr DisplacementFilter::heightSource(const ImagePtr& reference, const ImagePtr& current) const {
    ImagePtr depth = depthImage();
    if (currentFilterMethod() != depthMapMethod || !depth) return current;
    if (auto quad = crop()) {
        if (ImagePtr corrected = img::croppedBy(depth, enginePoints(*quad))) depth = corrected;
    }
    return scaledBy(depth, reference->extent(), depth->extent());
}

img::ImagePtr DisplacementFilter::tonalBaseImage() const {
    auto guard = lock();
    ImagePtr image = ciImage();
    if (!image) return nullptr;
    ImagePtr grey = img::photoEffectTonal(image);
    if (!grey) return nullptr;
    ImagePtr current;
    ImageFilterMaskPtr mask = imageFilterMask();
    ImagePtr maskImage = mask && mask->imageMask().use ? mask->ciImage() : nullptr;
    if (maskImage) {
        const img::Rect g = grey->extent(), k = maskImage->extent();
        if (k.width > g.width || k.height > g.height) maskImage = scaledBy(maskImage, g, k);
        ImagePtr height = heightSource(maskImage, grey);
        ImagePtr blended = img::softLightBlend(maskImage, height);
        current = blended ? blended : height;
    } else {
        current = heightSource(grey, grey);
    }
    if (currentFilterMethod() <= softLightMethod) {
        if (ImagePtr evened = img::softLightBlend(img::colorInvert(current), current)) current = evened;
    }
    return current;
}

void DisplacementFilter::reset() {
    auto guard = lock();
    ImageFilter::reset();
    baseCache_.clear();
}

bool DisplacementFilter::holdsBase() const {
    return baseCache_.holdsBase();
}

img::ImagePtr DisplacementFilter::keptTonalBaseImage(bool inverted) const {
    BaseImageCache::Key key;
    key.source = ciImage();
    ImageFilterMaskPtr mask = imageFilterMask();
    if (ImagePtr maskImage = mask && mask->imageMask().use ? mask->ciImage() : nullptr) {
        key.mask = maskImage;
        key.hasMask = true;
    }
    key.method = currentFilterMethod();
    if (key.method == depthMapMethod) {
        if (ImagePtr depth = depthImage()) {
            key.depth = depth;
            key.hasDepth = true;
            key.crop = crop();
        }
    }
    std::vector<float> sliders = {inverted ? 1.0f : 0.0f, gammaValue(),    highlightValue(), shadowValue(),
                                  brightnessValue(),      contrastValue(), heightRadius(),   blurValue()};
    for (const img::Point& point : chain::toneCurvePoints(curvePoints())) {
        sliders.push_back(float(point.x));
        sliders.push_back(float(point.y));
    }
    return baseCache_.base(key, sliders, [this] { return tonalBaseImage(); });
}

img::ImagePtr DisplacementFilter::displacementChain(bool inverted) const {
    auto guard = lock();
    ImagePtr base = keptTonalBaseImage(inverted);
    if (!base) return nullptr;
    const img::Rect extent = base->extent();
    // The point steps run on the base's own pixels and the clamp repeats their edges, which is the same as the
    // steps over the clamped base, pixel for pixel, without computing the blur's margin through them.
    ImagePtr image = base;
    if (inverted) image = img::colorInvert(image);
    image = img::gammaAdjust(image, gammaValue());
    image = img::highlightShadowAdjust(image, highlightValue(), shadowValue());
    image = img::colorControls(image, brightnessValue(), contrastValue());
    // Values in 0...1 from here when a point step ran (each clamps its results) or the height field did.
    bool unitValues = image != base;
    ImagePtr clamped = chain::clamp(image);
    image = img::heightFieldFromMask(clamped, heightRadius());
    unitValues = unitValues || image != clamped;
    const float blur = blurValue();
    image = img::gaussianBlur(image, blur, img::BlurInput::streamed);
    // A curve that gives every value in 0...1 back exactly is left out, with its pass over the map, where the
    // values stay in 0...1: no blur, or the box cascade (from sigma 2.5), whose exact sums average them.
    const std::vector<img::Point> curve = chain::toneCurvePoints(curvePoints());
    const bool unitBlur = !(blur > 0) || blur >= 2.5f;
    if (!(unitValues && unitBlur && chain::isExactIdentity(curve))) image = img::toneCurve(image, curve);
    return chain::crop(image, extent);
}

} // namespace surfkit
