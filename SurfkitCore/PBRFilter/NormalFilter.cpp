#include "SurfkitCore/PBRFilter/NormalFilter.h"

#include <cmath>

#include "Platform/Imaging/BuiltInFilters.h"
#include "Platform/Imaging/NormalMapFilters.h"
#include "SurfkitCore/PBRFilter/ChainSteps.h"

namespace surfkit {

namespace img = platform::imaging;

void NormalFilter::reset() {
    auto guard = lock();
    ImageFilter::reset();
    displacementImage_.reset();
    useDisplacement_ = false;
}

bool NormalFilter::useDisplacement() const {
    auto guard = lock();
    return useDisplacement_;
}

void NormalFilter::setUseDisplacement(bool use) {
    auto guard = lock();
    useDisplacement_ = use;
}

img::ImagePtr NormalFilter::displacementImage() const {
    if (!descriptor().takesDisplacementMap) return nullptr;
    auto guard = lock();
    if (ImagePtr held = displacementImage_.lock()) return held;
    return invertedTonalBaseImage(displacementBlurValue());
}

bool NormalFilter::setDisplacementImage(const ImagePtr& image) {
    if (!descriptor().takesDisplacementMap) {
        setUseDisplacement(false);
        return false;
    }
    auto guard = lock();
    ImagePtr held = displacementImage_.lock();
    bool reset = false;
    if (image != held) {
        // The displacement map arrives after the first render of every map; without the layer in the chain it
        // would only make the same normal map again.
        if (usesDisplacementLayer()) {
            this->reset();
            reset = true;
        }
        displacementImage_ = image;
    }
    useDisplacement_ = image != nullptr;
    return reset;
}

bool NormalFilter::usesDisplacementLayer() const {
    return displacementControl() && displacementValue() != 0;
}

float NormalFilter::blurValue() const {
    return sizeFactor(100) * controlValue(blurIdentifier, 0);
}

float NormalFilter::contrastValue() const {
    ImagePtr image = ciImage();
    if (!image) return 0;
    const img::Rect e = image->extent();
    const float side = float(std::sqrt(e.width * e.height));
    const float level = normalLevelValue();
    const float strength = controlValue(contrastIdentifier, contrast());
    return side / (100.0f / level) * 0.618f * strength;
}

float NormalFilter::displacementStrengthValue() const {
    ImagePtr displacement = displacementImage();
    if (!displacement) return 0;
    const img::Rect e = displacement->extent();
    const float side = float(std::sqrt(e.width * e.height));
    return side / (100.0f / normalLevelValue()) * 0.618f * displacementValue();
}

std::string NormalFilter::normalMapFilterName() const {
    const std::int64_t method = currentFilterMethod();
    const auto& methods = descriptor().filterMethods;
    if (method >= 1 && method <= std::int64_t(methods.size()))
        return std::string(methods[std::size_t(method - 1)].filterName);
    return std::string(methods.front().filterName);
}

NormalHeightCachePtr NormalFilter::heightCache() const {
    auto guard = lock();
    return heightCache_;
}

void NormalFilter::setHeightCache(NormalHeightCachePtr cache) {
    auto guard = lock();
    heightCache_ = std::move(cache);
}

img::ImagePtr NormalFilter::baseHeights(const ImagePtr& base, bool inverted, float blur) const {
    const std::vector<ControlPoint> curve = curvePoints();
    auto make = [&]() -> ImagePtr {
        ImagePtr image = chain::clamp(base);
        if (inverted) image = img::colorInvert(image);
        return img::gaussianBlur(chain::toneCurve(image, curve), blur, img::BlurInput::streamed);
    };
    if (!heightCache_) return make();
    NormalHeightCache::Key key;
    key.source = ciImage();
    const ImageFilterMaskPtr mask = imageFilterMask();
    if (ImagePtr maskImage = useMask() && mask && mask->imageMask().use ? mask->ciImage() : nullptr) {
        key.mask = maskImage;
        key.hasMask = true;
    }
    key.inverted = inverted;
    key.curve = chain::toneCurvePoints(curve);
    key.blur = blur;
    // Every kernel reads at most two pixels beyond the map's edge.
    const img::Rect rect = img::IRect::covering(base->extent()).outset(2, 2).toRect();
    return heightCache_->heights(key, rect, make);
}

img::ImagePtr NormalFilter::normalChain(bool inverted) const {
    auto guard = lock();
    ImagePtr base = ImageFilter::tonalBaseImage();
    if (!base) return nullptr;
    const img::Rect extent = base->extent();
    const float blur = blurValue();
    auto invertIf = [inverted](const ImagePtr& image) { return inverted ? img::colorInvert(image) : image; };
    const auto kernel = img::normalMapKernelNamed(normalMapFilterName());
    if (!kernel) return nullptr;

    const float displace = displacementValue();
    const bool useLayer = usesDisplacementLayer() && displacementImage();
    ImagePtr heights = baseHeights(base, inverted, blur);
    if (!heights) return nullptr;
    if (useLayer) {
        ImagePtr layer = img::gaussianBlur(invertIf(chain::clamp(displacementImage())), blur, img::BlurInput::streamed);
        img::ColorMatrix alpha;
        alpha.a = {0, 0, 0, std::fabs(displace)};
        heights = img::softLightBlend(heights, img::colorMatrix(layer, alpha));
        if (!heights) return nullptr;
    }
    return chain::crop(img::normalMap(heights, *kernel, contrastValue()), extent);
}

} // namespace surfkit
