#include "SurfkitCore/PBRFilter/GreyMapFilter.h"

#include "Platform/Imaging/BuiltInFilters.h"
#include "SurfkitCore/PBRFilter/ChainSteps.h"

namespace surfkit {

namespace img = platform::imaging;

float GreyMapFilter::blurValue() const {
    float blur = controlValue(blurIdentifier, 0);
    if (blur > 1) blur *= 0.1f;
    return blur * sizeFactor(100);
}

img::ImagePtr GreyMapFilter::greyChain(bool inverted) const {
    auto guard = lock();
    ImagePtr base = tonalBaseImage();
    if (!base) return nullptr;
    ImagePtr image = chain::clamp(base);
    if (inverted) image = img::colorInvert(image);
    image = img::gammaAdjust(image, gammaValue());
    image = img::colorControls(image, brightnessValue(), contrastValue());
    image = chain::toneCurve(image, curvePoints());
    image = img::gaussianBlur(image, blurValue(), img::BlurInput::streamed);
    return chain::crop(image, base->extent());
}

} // namespace surfkit
