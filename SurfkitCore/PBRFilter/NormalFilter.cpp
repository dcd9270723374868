#include "SurfkitCore/PBRFilter/NormalFilter.h"

#include <cmath>

#include "Platform/Imaging/NormalMapFilters.h"
#include "SurfkitCore/PBRConfiguration/Curve.h"
#include "SurfkitCore/PBRFilter/ChainSteps.h"

namespace surfkit {

namespace img = platform::imaging;
using platform::scene::MaterialPropertyPtr;
using platform::scene::MaterialPtr;

std::vector<ControlSetting> NormalFilter::defaultControllers() const {
    return {{"Level", "Level", 1.0f, 10.0f, 1.0f},
            {"Blur", "Blur", 0.0f, 1.0f, 0.0f},
            {"Displace", "Displace", 0.0f, 1.0f, 0.0f}};
}

FilterDefaults NormalFilter::filterDefaults() const {
    return {0.0f, 1.0f, 1.0f, Curve::linearCurve(), 1, defaultControllers()};
}

std::optional<std::vector<FilterMethod>> NormalFilter::filterMethods() const {
    return std::vector<FilterMethod>{{"Default", "NormalMap"},
                                     {"Sobel 3x3", "NormalMapSobel3x3"},
                                     {"Bumpy", "BumpToNormalMap"},
                                     {"Bumpier", "Bump2ToNormalMap"}};
}

MaterialPropertyPtr NormalFilter::propertyFor(const MaterialPtr& material) const {
    return material ? material->normal() : nullptr;
}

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
    auto guard = lock();
    if (ImagePtr held = displacementImage_.lock()) return held;
    return invertedTonalBaseImage(displacementBlurValue());
}

void NormalFilter::setDisplacementImage(const ImagePtr& image) {
    auto guard = lock();
    ImagePtr held = displacementImage_.lock();
    if (image != held) {
        reset();
        displacementImage_ = image;
    }
    useDisplacement_ = image != nullptr;
}

float NormalFilter::blurValue() const { return sizeFactor(100) * controlValue(blurIdentifier, 0); }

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
    const auto methods = *NormalFilter::filterMethods();
    if (method >= 1 && method <= 4) return methods[std::size_t(method - 1)].filterName;
    return methods.front().filterName;
}

img::ImagePtr NormalFilter::normalChain(bool inverted) const {
    auto guard = lock();
    ImagePtr base = ImageFilter::tonalBaseImage();
    if (!base) return nullptr;
    const img::Rect extent = base->extent();
    const float blur = blurValue();
    const std::vector<ControlPoint> curve = curvePoints();
    auto invertIf = [inverted](const ImagePtr& image) {
        return inverted ? chain::apply(image, "CIColorInvert") : image;
    };
    const std::string kernel = normalMapFilterName();
    const img::FilterInputs scale = {{img::normalMapScaleKey, contrastValue()}};

    const float displace = displacementValue();
    const bool useLayer = displacementImage() && displacementControl() && displace != 0;
    ImagePtr heights;
    if (useLayer) {
        ImagePtr layer = chain::clamp(displacementImage());
        layer = chain::gaussianBlur(invertIf(layer), blur);
        layer = chain::apply(layer, "CIColorMatrix", {{"inputAVector", img::Vector(0, 0, 0, std::fabs(displace))}});
        ImagePtr baseLayer = chain::gaussianBlur(chain::toneCurve(invertIf(chain::clamp(base)), curve), blur);
        heights = chain::softLight(baseLayer, layer);
        if (!heights) return nullptr;
    } else {
        heights = chain::gaussianBlur(chain::toneCurve(invertIf(chain::clamp(base)), curve), blur);
    }
    return chain::crop(chain::apply(heights, kernel, scale), extent);
}

std::vector<ControlSetting> CoatNormalFilter::defaultControllers() const {
    return {{"Level", "Level", 1.0f, 10.0f, 1.0f}, {"Blur", "Blur", 0.0f, 1.0f, 0.0f}};
}

FilterDefaults CoatNormalFilter::filterDefaults() const {
    return {0.0f, 1.0f, 0.1f, Curve::linearCurve(), 0, defaultControllers()};
}

MaterialPropertyPtr CoatNormalFilter::propertyFor(const MaterialPtr& material) const {
    return material ? material->clearCoatNormal() : nullptr;
}

void CoatNormalFilter::setDisplacementImage(const ImagePtr&) { setUseDisplacement(false); }

} // namespace surfkit
