#include "SurfkitCore/PBRFilter/DisplacementFilter.h"

#include "Platform/Imaging/ImageConversions.h"
#include "SurfkitCore/PBRConfiguration/Curve.h"
#include "SurfkitCore/PBRFilter/ChainSteps.h"

namespace surfkit {

namespace img = platform::imaging;
using platform::scene::MaterialPropertyPtr;
using platform::scene::MaterialPtr;

namespace {

img::ImagePtr scaledBy(const img::ImagePtr& image, const img::Rect& target, const img::Rect& source) {
    if (!image || source.isEmpty() || source.isInfinite()) return image;
    return image->transformed(img::AffineTransform::scale(target.width / source.width, target.height / source.height));
}

} // namespace

std::vector<ControlSetting> DisplacementFilter::defaultControllers() const {
    return {{"Height", "Loft", 0.0f, 1.0f, 0.0f},          {"Contrast", "Contrast", 0.1f, 2.5f, 1.0f},
            {"Brightness", "Brightness", -0.5f, 0.5f, 0.0f}, {"Shadow", "Shadow", 0.0f, 1.0f, 0.0f},
            {"Highlight", "Highlight", 0.0f, 1.0f, 1.0f},  {"Gamma", "Gamma", 0.0f, 1.0f, 0.75f}};
}

FilterDefaults DisplacementFilter::filterDefaults() const {
    return {0.0f, 1.0f, 0.24f, Curve::linearCurve(), 0, defaultControllers()};
}

std::optional<std::vector<FilterMethod>> DisplacementFilter::filterMethods() const {
    std::vector<FilterMethod> methods = {{"Soft Light", "Softlight"}, {"Grayscale", "Grayscale"}};
    if (depthImage()) methods.push_back({"Depth Map", "DepthMap"});
    return methods;
}

std::optional<std::vector<DefaultMaterialSetting>> DisplacementFilter::defaultMaterialProperties() const {
    return std::vector<DefaultMaterialSetting>{{"displacement.intensity", "0.1"}};
}

MaterialPropertyPtr DisplacementFilter::propertyFor(const MaterialPtr& material) const {
    return material ? material->displacement() : nullptr;
}

float DisplacementFilter::contrastValue() const { return controlValue(contrastIdentifier, 1); }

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
    ImagePtr grey = chain::apply(image, "CIPhotoEffectTonal");
    if (!grey) return nullptr;
    ImagePtr current;
    ImageFilterMaskPtr mask = imageFilterMask();
    ImagePtr maskImage = mask && mask->imageMask().use ? mask->ciImage() : nullptr;
    if (maskImage) {
        const img::Rect g = grey->extent(), k = maskImage->extent();
        if (k.width > g.width || k.height > g.height) maskImage = scaledBy(maskImage, g, k);
        ImagePtr height = heightSource(maskImage, grey);
        ImagePtr blended = chain::softLight(maskImage, height);
        current = blended ? blended : height;
    } else {
        current = heightSource(grey, grey);
    }
    if (currentFilterMethod() <= softLightMethod) {
        if (ImagePtr evened = chain::softLight(chain::apply(current, "CIColorInvert"), current)) current = evened;
    }
    return current;
}

img::ImagePtr DisplacementFilter::displacementChain(bool inverted) const {
    auto guard = lock();
    ImagePtr base = tonalBaseImage();
    if (!base) return nullptr;
    const img::Rect extent = base->extent();
    ImagePtr image = chain::clamp(base);
    if (inverted) image = chain::apply(image, "CIColorInvert");
    image = chain::apply(image, "CIGammaAdjust", {{"inputPower", gammaValue()}});
    image = chain::apply(image, "CIHighlightShadowAdjust",
                         {{"inputHighlightAmount", highlightValue()}, {"inputShadowAmount", shadowValue()}});
    image = chain::apply(image, "CIColorControls",
                         {{"inputContrast", contrastValue()}, {"inputBrightness", brightnessValue()}});
    image = chain::apply(image, "CIHeightFieldFromMask", {{"inputRadius", heightRadius()}});
    image = chain::gaussianBlur(image, blurValue());
    image = chain::toneCurve(image, curvePoints());
    return chain::crop(image, extent);
}

} // namespace surfkit
