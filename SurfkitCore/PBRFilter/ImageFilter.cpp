#include "SurfkitCore/PBRFilter/ImageFilter.h"

#include <cmath>
#include <functional>

#include "Platform/Foundation/NumberText.h"
#include "Platform/Foundation/Text.h"
#include "Platform/Imaging/BuiltInFilters.h"
#include "Platform/Imaging/Context.h"
#include "Platform/Imaging/ImageConversions.h"
#include "Platform/Imaging/NormalMapFilters.h"
#include "SurfkitCore/PBRConfiguration/Curve.h"
#include "SurfkitCore/PBRFilter/ChainSteps.h"
#include "SurfkitCore/PBRFilter/ImageFilterOperation.h"
#include "SurfkitCore/PBRFilter/ImageFilterQueue.h"
#include "SurfkitCore/PBRFilter/MapFilterDescriptors.h"
#include "SurfkitCore/PBRFilter/SettingsManager.h"

namespace surfkit {

namespace fnd = platform::foundation;
namespace img = platform::imaging;

namespace {

std::mutex& lookupMutex() {
    static std::mutex mutex;
    return mutex;
}

ImageFilter::StoredDefaultLookup& storedDefaultLookup() {
    static ImageFilter::StoredDefaultLookup lookup;
    return lookup;
}

std::optional<FilterSetting> storedDefault(FilterName name) {
    ImageFilter::StoredDefaultLookup lookup;
    {
        std::lock_guard guard(lookupMutex());
        lookup = storedDefaultLookup();
    }
    if (lookup) return lookup(name);
    return SettingsManager::shared().defaultFilterSetting(name);
}

std::optional<std::vector<ControlSetting>> noneWhenEmpty(std::vector<ControlSetting> controls) {
    if (controls.empty()) return std::nullopt;
    return controls;
}

std::string textOf(const img::ImagePtr& image) {
    if (!image) return "nil";
    const img::Rect e = image->extent();
    if (e.isInfinite()) return "Image(infinite)";
    return "Image(" + fnd::textFromDouble(e.x) + ", " + fnd::textFromDouble(e.y) + ", " + fnd::textFromDouble(e.width) +
           ", " + fnd::textFromDouble(e.height) + ")";
}

} // namespace

ImageFilter::ImageFilter() : descriptor_(mapFilters::source) {}

ImageFilterPtr ImageFilter::make(const ImagePtr& inputImage) {
    return create<ImageFilter>(inputImage);
}

void ImageFilter::initialize(const ImagePtr& inputImage) {
    auto guard = lock();
    inputImage_ = inputImage;
    filterDefaults_ = filterDefaults();
    contrast_ = filterDefaults_.defaultConstrast;
    curvePoints_ = filterDefaults_.curve;
    img::registerNormalMapFilters();
}

std::size_t ImageFilter::hashValue() const {
    return std::hash<std::string>{}(rawValue(identifier()));
}

std::string ImageFilter::description() const {
    return "Filter: " + standardFilterName() + " alternateFilterName: " + alternateFilterName().value_or("nil") +
           " mapName: " + mapName() + " sourceImage: " + textOf(inputImage());
}

// --- Fields ---------------------------------------------------------------------------------------------------

img::BitmapPtr ImageFilter::sourceImage() const {
    auto guard = lock();
    return sourceImage_.lock();
}

void ImageFilter::setSourceImage(const BitmapPtr& image) {
    auto guard = lock();
    sourceImage_ = image;
}

img::ImagePtr ImageFilter::inputImage() const {
    auto guard = lock();
    return inputImage_.lock();
}

void ImageFilter::setInputImage(const ImagePtr& image) {
    auto guard = lock();
    inputImage_ = image;
    reset();
}

float ImageFilter::contrast() const {
    auto guard = lock();
    return contrast_;
}

void ImageFilter::setContrast(float contrast) {
    auto guard = lock();
    contrast_ = contrast;
}

std::vector<ControlPoint> ImageFilter::curvePoints() const {
    auto guard = lock();
    return curvePoints_;
}

void ImageFilter::setCurvePoints(std::vector<ControlPoint> points) {
    auto guard = lock();
    curvePoints_ = std::move(points);
}

bool ImageFilter::useAlternateFilter() const {
    auto guard = lock();
    return useAlternateFilter_;
}

void ImageFilter::setUseAlternateFilter(bool use) {
    auto guard = lock();
    useAlternateFilter_ = use;
}

std::int64_t ImageFilter::currentFilterMethod() const {
    auto guard = lock();
    return currentFilterMethod_;
}

void ImageFilter::setCurrentFilterMethod(std::int64_t method) {
    auto guard = lock();
    currentFilterMethod_ = method;
}

ImageFilterMaskPtr ImageFilter::imageFilterMask() const {
    auto guard = lock();
    return imageFilterMask_;
}

void ImageFilter::setImageFilterMask(ImageFilterMaskPtr mask) {
    auto guard = lock();
    imageFilterMask_ = std::move(mask);
}

ImageFilterMaskPtr ImageFilter::imageFilterSource() const {
    auto guard = lock();
    return imageFilterSource_;
}

void ImageFilter::setImageFilterSource(ImageFilterMaskPtr source) {
    auto guard = lock();
    imageFilterSource_ = std::move(source);
}

bool ImageFilter::runInBackground() const {
    auto guard = lock();
    return runInBackground_;
}

void ImageFilter::setRunInBackground(bool run) {
    auto guard = lock();
    runInBackground_ = run;
}

ImageFilter::RenderMode ImageFilter::renderMode() const {
    auto guard = lock();
    return renderMode_;
}

void ImageFilter::setRenderMode(RenderMode mode) {
    auto guard = lock();
    renderMode_ = mode;
}

std::optional<Crop> ImageFilter::crop() const {
    auto guard = lock();
    return crop_;
}

void ImageFilter::setCrop(std::optional<Crop> crop) {
    auto guard = lock();
    crop_ = std::move(crop);
}

FilterDefaults ImageFilter::initialFilterDefaults() const {
    auto guard = lock();
    return filterDefaults_;
}

// --- Defaults and recipes -------------------------------------------------------------------------------------

std::vector<ControlSetting> ImageFilter::defaultControllers() const {
    std::vector<ControlSetting> controls;
    for (const ControlDefault& control : descriptor_.controls)
        controls.emplace_back(std::string(control.identifier), std::string(control.label), control.minValue,
                              control.maxValue, control.value);
    return controls;
}

FilterDefaults ImageFilter::filterDefaults() const {
    FilterDefaults defaults;
    defaults.minContrast = descriptor_.minContrast;
    defaults.maxContrast = descriptor_.maxContrast;
    defaults.defaultConstrast = descriptor_.defaultContrast;
    defaults.curve = descriptor_.curve ? descriptor_.curve() : Curve::linearCurve();
    defaults.useFilter = descriptor_.useFilter;
    defaults.controls = noneWhenEmpty(defaultControllers());
    return defaults;
}

FilterSetting ImageFilter::zeroFilterSetting() const {
    FilterDefaults defaults = filterDefaults();
    return FilterSetting(false, false, 1, defaults.defaultConstrast, Curve::curvePointVector(defaults.curve),
                         noneWhenEmpty(defaultControllers()), std::nullopt, std::nullopt, std::nullopt);
}

FilterSetting ImageFilter::defaultFilterSetting() const {
    FilterDefaults defaults = filterDefaults();
    return FilterSetting(defaults.usedByDefault(), false, 1, defaults.defaultConstrast,
                         Curve::curvePointVector(defaults.curve), noneWhenEmpty(defaultControllers()), std::nullopt,
                         std::nullopt, std::nullopt);
}

FilterSetting ImageFilter::defaultFilterSetting(FilterName name) const {
    if (auto stored = storedDefault(name)) return *stored;
    return defaultFilterSetting();
}

FilterSetting ImageFilter::zeroFilterSetting(FilterName name) const {
    auto stored = storedDefault(name);
    if (!stored) return zeroFilterSetting();
    const FilterValues& values = stored->filterValues;
    float contrast = fnd::parseFloat(values.contrastValue).value_or(filterDefaults().defaultConstrast);
    std::optional<std::vector<ControlSetting>> controls;
    if (values.controls && !values.controls->empty()) controls = values.controls;
    return FilterSetting(false, false, stored->filterMethod, contrast, values.curve, controls, std::nullopt,
                         std::nullopt, std::nullopt);
}

void ImageFilter::setStoredDefaultLookup(StoredDefaultLookup lookup) {
    std::lock_guard guard(lookupMutex());
    storedDefaultLookup() = std::move(lookup);
}

void ImageFilter::applySetting(const FilterSetting& setting) {
    auto guard = lock();
    const FilterValues& values = setting.filterValues;
    contrast_ = fnd::parseFloat(values.contrastValue).value_or(1.0f);
    curvePoints_ = values.curve.empty() ? Curve::linearCurve() : Curve::curvePoints(values.curve);
    useAlternateFilter_ = setting.useAlternateFilter;
    if (values.controls && !values.controls->empty()) setControls(*values.controls);
    currentFilterMethod_ = setting.filterMethod;
    // A file that is named leaves the object alone: the filter set makes the mask objects.
    if (!values.imageMask) imageFilterMask_ = nullptr;
    if (!values.imageSource) imageFilterSource_ = nullptr;
}

FilterSetting ImageFilter::currentSetting() const {
    auto guard = lock();
    // The filter has no use flag of its own: the recipe it holds is one in use, on either chain (a map rendered on
    // its alternate chain is no less switched on, and a default saved from it must not come back switched off).
    return FilterSetting(true, useAlternateFilter_, currentFilterMethod_, contrast_,
                         Curve::curvePointVector(curvePoints_), noneWhenEmpty(controllers_), std::nullopt, std::nullopt,
                         std::nullopt);
}

// --- Sliders --------------------------------------------------------------------------------------------------

std::vector<ControlSetting> ImageFilter::controllers() const {
    auto guard = lock();
    return controllers_;
}

std::vector<std::string> ImageFilter::controllerNames() const {
    std::vector<std::string> names;
    for (const auto& control : defaultControllers())
        names.push_back(control.label);
    return names;
}

std::optional<ControlSetting> ImageFilter::defaultControl(const std::string& named) const {
    for (auto& control : defaultControllers())
        if (control.identifier == named) return control;
    return std::nullopt;
}

std::optional<ControlSetting> ImageFilter::control(const std::string& named) const {
    auto guard = lock();
    for (const auto& control : controllers_)
        if (control.identifier == named) return control;
    return std::nullopt;
}

std::optional<ControlSetting> ImageFilter::controllerMatching(const ControlSetting& control) const {
    return this->control(control.identifier);
}

std::optional<ControlSetting> ImageFilter::controlSetting() const {
    auto guard = lock();
    if (controllers_.empty()) return std::nullopt;
    return controllers_.front();
}

void ImageFilter::setControlSetting(const std::optional<ControlSetting>& control) {
    if (control) addController(*control);
}

void ImageFilter::addController(const ControlSetting& control) {
    auto guard = lock();
    if (controllers_.empty()) {
        addSetting(control);
        return;
    }
    bool matched = false;
    for (auto& current : controllers_) {
        if (current.identifier != control.identifier) continue;
        current = ControlSetting(control.identifier, control.label, current.minValue, current.maxValue, control.value);
        matched = true;
    }
    if (!matched) addSetting(control);
}

void ImageFilter::addSetting(const ControlSetting& control) {
    auto defaults = defaultControl(control.identifier);
    if (!defaults) return; // a slider the class does not know is dropped
    auto guard = lock();
    controllers_.emplace_back(control.identifier, control.label, defaults->minValue, defaults->maxValue, control.value);
}

void ImageFilter::setControls(const std::vector<ControlSetting>& controls) {
    std::vector<ControlSetting> ordered;
    for (const auto& label : controllerNames()) {
        for (const auto& control : controls) {
            if (control.label != label) continue;
            ordered.push_back(control);
            break;
        }
    }
    auto guard = lock();
    for (const auto& control : ordered)
        addController(control);
}

std::optional<std::vector<ControlSetting>> ImageFilter::additionalControllers() {
    auto guard = lock();
    if (controllers_.empty()) return defaultControllers();
    for (const auto& defaults : defaultControllers()) {
        if (!control(defaults.identifier)) addSetting(defaults);
    }
    return controllers_;
}

float ImageFilter::controlValue(const std::string& identifier, float fallback) const {
    auto found = control(identifier);
    return found ? fnd::floatValue(found->value) : fallback;
}

float ImageFilter::blurValue() const {
    return controlValue(blurIdentifier, 0);
}
float ImageFilter::normalLevelValue() const {
    return controlValue(normalLevelIdentifier, 1);
}
float ImageFilter::displacementBlurValue() const {
    return controlValue(displacementBlurIdentifier, 5);
}
float ImageFilter::displacementStrengthValue() const {
    return controlValue(displacementStrengthIdentifier, 20);
}
float ImageFilter::gammaValue() const {
    return controlValue(gammaIdentifier, 0.75f);
}
float ImageFilter::saturationValue() const {
    return controlValue(saturationIdentifier, 1);
}
float ImageFilter::brightnessValue() const {
    return controlValue(brightnessIdentifier, 0);
}
float ImageFilter::contrastValue() const {
    return controlValue(contrastIdentifier, contrast());
}
float ImageFilter::heightRadius() const {
    return controlValue(heightIdentifier, 0);
}
float ImageFilter::highlightValue() const {
    return controlValue(highlightIdentifier, 1);
}
float ImageFilter::shadowValue() const {
    return controlValue(shadowIdentifier, 0);
}
float ImageFilter::displacementValue() const {
    return controlValue(displacementIdentifier, 0);
}

// --- Identity -------------------------------------------------------------------------------------------------

std::optional<std::vector<FilterMethod>> ImageFilter::filterMethods() const {
    if (descriptor_.filterMethods.empty()) return std::nullopt;
    std::vector<FilterMethod> methods;
    for (const MethodName& method : descriptor_.filterMethods)
        methods.push_back({std::string(method.displayName), std::string(method.filterName)});
    return methods;
}

std::optional<std::string> ImageFilter::alternateFilterName() const {
    if (!descriptor_.alternateFilterName) return std::nullopt;
    return std::string(*descriptor_.alternateFilterName);
}

std::optional<std::string> ImageFilter::sliderTitle() const {
    if (!descriptor_.sliderTitle) return std::nullopt;
    return std::string(*descriptor_.sliderTitle);
}

std::string ImageFilter::mapName() const {
    if (!descriptor_.alternateMapName.empty() && useAlternateFilter()) return std::string(descriptor_.alternateMapName);
    if (!descriptor_.mapName.empty()) return std::string(descriptor_.mapName);
    std::string name = standardFilterName();
    for (char& c : name)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return name;
}

std::optional<std::vector<DefaultMaterialSetting>> ImageFilter::defaultMaterialProperties() const {
    if (descriptor_.materialSettings.empty()) return std::nullopt;
    std::vector<DefaultMaterialSetting> settings;
    for (const MaterialSettingDefault& setting : descriptor_.materialSettings)
        settings.emplace_back(std::string(setting.keyPath), std::string(setting.value));
    return settings;
}

std::string ImageFilter::filterDescription() const {
    static const std::string separator = " \u2013 ";
    std::string text = standardFilterName();
    const std::int64_t method = currentFilterMethod();
    if (auto methods = filterMethods(); methods && method >= 1 && method <= std::int64_t(methods->size()))
        text += separator + (*methods)[std::size_t(method - 1)].displayName;
    if (auto alternate = alternateFilterName(); alternate && useAlternateFilter()) text += separator + *alternate;
    return text;
}

platform::scene::MaterialPropertyPtr ImageFilter::propertyFor(const platform::scene::MaterialPtr& material) const {
    if (!material || !descriptor_.property) return nullptr;
    return material->property(*descriptor_.property);
}

// --- Rendering ------------------------------------------------------------------------------------------------

img::ImagePtr ImageFilter::ciImage() const {
    auto guard = lock();
    if (ciImage_) return ciImage_;
    ImagePtr result;
    ImagePtr source =
        imageFilterSource_ && imageFilterSource_->imageMask().use ? imageFilterSource_->ciImage() : nullptr;
    ImagePtr input = inputImage_.lock();
    if (source) {
        const img::Rect s = source->extent();
        ImagePtr mask = imageFilterMask_ ? imageFilterMask_->ciImage() : nullptr;
        auto scaledTo = [&](const img::Rect& target) {
            if (s.isEmpty() || s.isInfinite()) return source;
            return source->transformed(img::AffineTransform::scale(target.width / s.width, target.height / s.height));
        };
        if (mask && mask->extent() != s)
            result = scaledTo(mask->extent());
        else if (input && input->extent() != s)
            result = scaledTo(input->extent());
        else
            result = source;
    } else if (input) {
        result = imageMaxSize_ != 0 ? img::downScaleTo(input, imageMaxSize_) : input;
    }
    ciImage_ = result;
    return ciImage_;
}

img::ImagePtr ImageFilter::chosenChain() const {
    auto guard = lock();
    return useAlternateFilter_ ? alternateFilter() : standardFilter();
}

img::ImagePtr ImageFilter::filterImage() {
    auto guard = lock();
    if (!runInBackground_) return chosenChain();
    std::weak_ptr<ImageFilter> weak = weak_from_this();
    nextRequestGeneration();
    auto operation = std::make_shared<ImageFilterOperation>(shared_from_this(), [weak](const ImagePtr& image) {
        if (auto filter = weak.lock()) {
            auto inner = filter->lock();
            filter->filteredCIImage_ = image;
        }
    });
    filterOperationQueue().enterOperation(operation);
    return nullptr;
}

img::ImagePtr ImageFilter::filteredCIImage(int maxSize) {
    auto guard = lock();
    if (!filteredCIImage_) {
        imageMaxSize_ = maxSize;
        filteredCIImage_ = filterImage();
    }
    return filteredCIImage_;
}

img::BitmapPtr ImageFilter::filteredImage(int maxSize) {
    ImagePtr output;
    std::uint64_t clearGeneration = 0;
    {
        auto guard = lock();
        if (resultImage_) return resultImage_;
        imageMaxSize_ = maxSize;
        if (!filteredCIImage_) {
            imageMaxSize_ = 0;
            filteredCIImage_ = filterImage();
            if (runInBackground_) return nullptr;
            if (!filteredCIImage_) return nullptr;
        }
        output = filteredCIImage_;
        clearGeneration = clearGeneration_;
    }
    // Rendered outside the lock, so that a worker storing another render is not held up; the bitmap is kept only
    // when nothing was cleared meanwhile.
    BitmapPtr bitmap = renderBitmap(output);
    if (!bitmap) return nullptr;
    auto guard = lock();
    if (clearGeneration_ == clearGeneration && !resultImage_) resultImage_ = bitmap;
    return bitmap;
}

img::BitmapPtr ImageFilter::renderBitmap(const ImagePtr& image) const {
    if (!image) return nullptr;
    const bool deep = descriptor_.bitsPerComponent == 16;
    if (image->channels() == 1)
        return img::Context().render(image, deep ? img::PixelFormat::L16 : img::PixelFormat::L8, img::ColorModel::grey);
    return img::Context().render(image, deep ? img::PixelFormat::RGBA16 : img::PixelFormat::RGBA8,
                                 img::ColorModel::sRGB);
}

img::Size ImageFilter::filteredImageSize() const {
    auto guard = lock();
    if (!resultImage_) return {};
    return {double(resultImage_->width()), double(resultImage_->height())};
}

int ImageFilter::imageMaxSize() const {
    auto guard = lock();
    return imageMaxSize_;
}

bool ImageFilter::hasPendingOperation() const {
    return filterOperationQueue().hasPendingOperation(identifier());
}

void ImageFilter::clearImage() {
    auto guard = lock();
    clearImageLocked();
}

void ImageFilter::clearImageLocked() {
    resultImage_ = nullptr;
    filteredCIImage_ = nullptr;
    ciImage_ = nullptr;
    ++clearGeneration_;
}

void ImageFilter::reset() {
    auto guard = lock();
    clearImageLocked();
    if (imageFilterMask_) imageFilterMask_->clearImage();
    if (imageFilterSource_) imageFilterSource_->clearImage();
}

ImageFilterQueue& ImageFilter::filterOperationQueue() {
    // Lives until the process ends; its workers stop with the process's other queues.
    static ImageFilterQueue* queue = [] {
        auto* made = new ImageFilterQueue();
        made->keepForTheProcess();
        return made;
    }();
    return *queue;
}

// --- Operations -----------------------------------------------------------------------------------------------

std::uint64_t ImageFilter::requestGeneration() const {
    auto guard = lock();
    return requestGeneration_;
}

std::uint64_t ImageFilter::nextRequestGeneration() {
    auto guard = lock();
    return ++requestGeneration_;
}

ImageFilter::OperationInput ImageFilter::inputForOperation(std::uint64_t requestGeneration) {
    auto guard = lock();
    OperationInput input;
    if (requestGeneration != requestGeneration_) return input;
    input.stale = false;
    if (!filteredCIImage_) {
        imageMaxSize_ = 0;
        input.output = chosenChain();
    } else {
        input.output = filteredCIImage_;
    }
    input.needsBitmap = !resultImage_;
    input.clearGeneration = clearGeneration_;
    return input;
}

bool ImageFilter::storeRender(std::uint64_t requestGeneration, std::uint64_t clearGeneration, const ImagePtr& output,
                              const BitmapPtr& bitmap, const std::function<void(const ImagePtr&)>& completion) {
    auto guard = lock();
    if (requestGeneration != requestGeneration_ || clearGeneration != clearGeneration_) return false;
    if (completion) completion(output);
    if (bitmap && !resultImage_) resultImage_ = bitmap;
    return true;
}

// --- Building blocks of the chains ----------------------------------------------------------------------------

img::ImagePtr ImageFilter::tonalBaseImage() const {
    auto guard = lock();
    ImagePtr base = img::photoEffectTonal(ciImage());
    if (!base) return nullptr;
    if (!useMask() || !imageFilterMask_ || !imageFilterMask_->imageMask().use) return base;
    ImagePtr mask = imageFilterMask_->ciImage();
    if (!mask) return base;
    ImagePtr blended = img::softLightBlend(mask, base);
    return blended ? blended : base;
}

img::ImagePtr ImageFilter::invertedTonalBaseImage(float blurRadius) const {
    ImagePtr base = img::photoEffectTonal(ciImage());
    if (!base) return nullptr;
    ImagePtr evened = img::softLightBlend(img::colorInvert(base), base);
    if (!evened) return nullptr;
    return chain::crop(img::gaussianBlur(chain::clamp(evened), blurRadius, img::BlurInput::streamed), base->extent());
}

float ImageFilter::sizeFactor(double divisor) const {
    ImagePtr image = ciImage();
    if (!image) return 0;
    const img::Rect e = image->extent();
    return float(std::sqrt(e.width * e.height) / divisor * 0.618);
}

} // namespace surfkit
