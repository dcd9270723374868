// The base of the map filters: one filter turns the working image of the current material into one material map.
// It keeps the map's recipe (contrast, tone curve, method, sliders, standard or alternate chain, painted mask,
// replacement image), builds the image chain on demand and caches its output as a recipe and as a bitmap; a render
// asked for while runInBackground is set is deferred to the shared render queue. What a class of map is (names,
// material property, defaults, sliders) is its descriptor (MapFilterDescriptors.h); the chain classes
// (AlbedoFilter, GreyMapFilter, NormalFilter, DisplacementFilter) add the chains and the values they compute.
//
// Thread-safety: recipes and requests are changed on the main thread while render operations read the filter and
// store their results on worker threads, so every member takes the filter's (recursive) mutex. Chains are built
// under it (cheap: they are lazy recipes); bitmaps are rendered outside it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Foundation/Operation.h"
#include "Platform/Imaging/Bitmap.h"
#include "Platform/Imaging/Geometry.h"
#include "Platform/Imaging/Image.h"
#include "Platform/Scene/Material.h"
#include "SurfkitCore/PBRConfiguration/ControlPoint.h"
#include "SurfkitCore/PBRConfiguration/ControlSetting.h"
#include "SurfkitCore/PBRConfiguration/Crop.h"
#include "SurfkitCore/PBRConfiguration/FilterName.h"
#include "SurfkitCore/PBRConfiguration/FilterSetting.h"
#include "SurfkitCore/PBRConfiguration/MaterialKeys.h"
#include "SurfkitCore/PBRFilter/FilterDefaults.h"
#include "SurfkitCore/PBRFilter/ImageFilterMask.h"
#include "SurfkitCore/PBRFilter/MapFilterDescriptor.h"

namespace surfkit {

class ImageFilter;
class ImageFilterQueue;
class ImageFilterOperation;
using ImageFilterPtr = std::shared_ptr<ImageFilter>;

struct FilterMethod {
    std::string displayName;
    std::string filterName;
    bool operator==(const FilterMethod&) const = default;
};

class ImageFilter : public std::enable_shared_from_this<ImageFilter> {
public:
    using ImagePtr = platform::imaging::ImagePtr;
    using BitmapPtr = platform::imaging::BitmapPtr;
    using QueuePriority = platform::foundation::Operation::QueuePriority;
    // The user's stored default recipe of a map, or none.
    using StoredDefaultLookup = std::function<std::optional<FilterSetting>(FilterName)>;
    // What a render is for; filters and filter sets start on the screen.
    enum class RenderMode { screen };

    static constexpr float minContrast = 0.1f;
    static constexpr float maxContrast = 10;
    static constexpr float defaultContrast = 1;
    static constexpr const char* packageName = "SurfkitCore";

    // Slider identifiers read by the chains.
    static constexpr const char* blurIdentifier = "Blur";
    static constexpr const char* normalLevelIdentifier = "Level";
    static constexpr const char* displacementBlurIdentifier = "Disp. Blur";
    static constexpr const char* displacementStrengthIdentifier = "Disp. Strength";
    static constexpr const char* gammaIdentifier = "Gamma";
    static constexpr const char* saturationIdentifier = "Saturation";
    static constexpr const char* brightnessIdentifier = "Brightness";
    static constexpr const char* contrastIdentifier = "Contrast";
    static constexpr const char* heightIdentifier = "Height";
    static constexpr const char* highlightIdentifier = "Highlight";
    static constexpr const char* shadowIdentifier = "Shadow";
    static constexpr const char* displacementIdentifier = "Displace";

    // A base filter (the "Source" map that passes the working image through). Map filters have their own make().
    static ImageFilterPtr make(const ImagePtr& inputImage = nullptr);
    virtual ~ImageFilter() = default;
    ImageFilter(const ImageFilter&) = delete;
    ImageFilter& operator=(const ImageFilter&) = delete;

    // What the filter's class is, as data.
    const MapFilterDescriptor& descriptor() const { return descriptor_; }
    // The package-qualified name the class is registered under ("SurfkitCore.AlbedoFilter").
    std::string className() const { return std::string(descriptor_.className); }

    // Filters are equal when they make the same map.
    bool operator==(const ImageFilter& other) const { return identifier() == other.identifier(); }
    std::size_t hashValue() const;
    std::string description() const;

    // --- Images (held weakly: the filter set owns them) ---
    BitmapPtr sourceImage() const;
    void setSourceImage(const BitmapPtr& image);
    ImagePtr inputImage() const;
    // Resets the filter (caches, mask and replacement-image caches).
    void setInputImage(const ImagePtr& image);

    // --- Recipe ---
    float contrast() const;
    void setContrast(float contrast);
    std::vector<ControlPoint> curvePoints() const;
    void setCurvePoints(std::vector<ControlPoint> points);
    bool useAlternateFilter() const;
    void setUseAlternateFilter(bool use);
    std::int64_t currentFilterMethod() const;
    void setCurrentFilterMethod(std::int64_t method);
    ImageFilterMaskPtr imageFilterMask() const;
    void setImageFilterMask(ImageFilterMaskPtr mask);
    ImageFilterMaskPtr imageFilterSource() const;
    void setImageFilterSource(ImageFilterMaskPtr source);
    bool runInBackground() const;
    void setRunInBackground(bool run);
    RenderMode renderMode() const;
    void setRenderMode(RenderMode mode);
    std::optional<Crop> crop() const;
    void setCrop(std::optional<Crop> crop);
    // The defaults of the class, fixed when the filter was made.
    FilterDefaults initialFilterDefaults() const;

    // --- What the map takes ---
    bool useMask() const { return descriptor_.useMask; }
    bool useSource() const { return descriptor_.useSource; }
    bool canCrop() const { return descriptor_.canCrop; }

    // --- Defaults of the class (pure: every call builds fresh values) ---
    std::vector<ControlSetting> defaultControllers() const;
    FilterDefaults filterDefaults() const;
    FilterSetting zeroFilterSetting() const;
    FilterSetting defaultFilterSetting() const;
    FilterSetting defaultFilterSetting(FilterName name) const;
    FilterSetting zeroFilterSetting(FilterName name) const;
    // The stored defaults the two recipes "for" a map start from: the user's "defaults" of the settings store
    // (SettingsManager::shared()), unless a lookup is put in place here; an empty lookup puts the store back.
    static void setStoredDefaultLookup(StoredDefaultLookup lookup);

    // --- Recipe in and out ---
    void applySetting(const FilterSetting& setting);
    FilterSetting currentSetting() const;

    // --- Sliders ---
    std::vector<ControlSetting> controllers() const;
    std::vector<std::string> controllerNames() const;
    std::optional<ControlSetting> defaultControl(const std::string& named) const;
    std::optional<ControlSetting> control(const std::string& named) const;
    std::optional<ControlSetting> controllerMatching(const ControlSetting& control) const;
    std::optional<ControlSetting> controlSetting() const;
    void setControlSetting(const std::optional<ControlSetting>& control);
    void addController(const ControlSetting& control);
    void addSetting(const ControlSetting& control);
    void setControls(const std::vector<ControlSetting>& controls);
    std::optional<std::vector<ControlSetting>> additionalControllers();

    // Named sliders and their values (the value without the slider in brackets).
    std::optional<ControlSetting> blurControl() const { return control(blurIdentifier); }
    virtual float blurValue() const; // (0)
    std::optional<ControlSetting> normalLevelControl() const { return control(normalLevelIdentifier); }
    virtual float normalLevelValue() const; // (1)
    std::optional<ControlSetting> displacementBlurControl() const { return control(displacementBlurIdentifier); }
    virtual float displacementBlurValue() const; // (5)
    std::optional<ControlSetting> displacementStrengthControl() const {
        return control(displacementStrengthIdentifier);
    }
    virtual float displacementStrengthValue() const; // (20)
    std::optional<ControlSetting> gammaControl() const { return control(gammaIdentifier); }
    virtual float gammaValue() const; // (0.75)
    std::optional<ControlSetting> saturationControl() const { return control(saturationIdentifier); }
    virtual float saturationValue() const; // (1)
    std::optional<ControlSetting> brightnessControl() const { return control(brightnessIdentifier); }
    virtual float brightnessValue() const; // (0)
    std::optional<ControlSetting> contrastControl() const { return control(contrastIdentifier); }
    virtual float contrastValue() const; // (the filter's contrast)
    std::optional<ControlSetting> heightControl() const { return control(heightIdentifier); }
    virtual float heightRadius() const; // (0)
    std::optional<ControlSetting> highlightControl() const { return control(highlightIdentifier); }
    virtual float highlightValue() const; // (1)
    std::optional<ControlSetting> shadowControl() const { return control(shadowIdentifier); }
    virtual float shadowValue() const; // (0)
    std::optional<ControlSetting> displacementControl() const { return control(displacementIdentifier); }
    virtual float displacementValue() const; // (0)

    // --- Identity and presentation ---
    FilterName identifier() const { return descriptor_.identifier; }
    std::string standardFilterName() const { return std::string(descriptor_.standardFilterName); }
    // The descriptor's methods; a chain class may list fewer while what a method needs is missing.
    virtual std::optional<std::vector<FilterMethod>> filterMethods() const;
    std::optional<std::string> alternateFilterName() const;
    std::optional<std::string> sliderTitle() const;
    MaterialKeys materialConfigKey() const { return descriptor_.materialConfigKey; }
    // The descriptor's name of the map on the chain in use (the standard name in lower case when it gives none).
    std::string mapName() const;
    std::string filterDescription() const;
    QueuePriority queuePriority() const { return descriptor_.queuePriority; }
    std::optional<std::vector<DefaultMaterialSetting>> defaultMaterialProperties() const;
    // The property of the material that receives this map; none for no material (and for the base class).
    platform::scene::MaterialPropertyPtr propertyFor(const platform::scene::MaterialPtr& material) const;
    platform::imaging::ColorModel defaultColorSpace() const { return platform::imaging::ColorModel::sRGB; }

    // --- Rendering ---
    // The chain input: the replacement image when one is in use, else the input image scaled to imageMaxSize.
    ImagePtr ciImage() const;
    virtual ImagePtr standardFilter() const { return ciImage(); }
    virtual ImagePtr alternateFilter() const { return nullptr; }
    // The chosen chain, or, while runInBackground is set, none after entering a render operation for this map.
    ImagePtr filterImage();
    ImagePtr filteredCIImage(int maxSize);
    BitmapPtr filteredImage(int maxSize);
    platform::imaging::Size filteredImageSize() const;
    int imageMaxSize() const;
    bool hasPendingOperation() const;
    void clearImage();
    virtual void reset();

    // The grey base of most chains, with the painted mask blended in when the map takes one.
    virtual ImagePtr tonalBaseImage() const;
    // The grey base soft-lit by its own inverse (which evens out the lighting), blurred.
    ImagePtr invertedTonalBaseImage(float blurRadius) const;

    // The first filter of the collection, in its own order, that makes the map (or that feeds the diffuse key).
    template <typename Filters> static ImageFilterPtr firstFilter(FilterName withIdentifier, const Filters& in) {
        for (const auto& filter : in)
            if (filter && filter->identifier() == withIdentifier) return filter;
        return nullptr;
    }
    template <typename Filters> static ImageFilterPtr firstDiffuseFilter(const Filters& in) {
        for (const auto& filter : in)
            if (filter && filter->materialConfigKey() == MaterialKeys::diffuse) return filter;
        return nullptr;
    }

    // The process-wide render queue, made on first use.
    static ImageFilterQueue& filterOperationQueue();

    // The map as the bitmap callers receive: RGBA (sRGB) for a colour chain output, and for a grey one (every grey
    // map) one channel tagged grey in place of device RGB, holding the value that RGB would hold in each of its
    // channels; with the descriptor's bits per channel (8, or 16 for the height and normal maps). Every reader of a
    // map bitmap treats one channel as grey and takes 16 bits: the renderer replicates grey into RGB, the encoders
    // write grey PNG, JPEG and TIFF (PNG and TIFF at 16 bits, JPEG at 8), and exporters and map views must do the
    // same.
    BitmapPtr renderBitmap(const ImagePtr& image) const;

protected:
    // The base class, with the "Source" descriptor.
    ImageFilter();
    explicit ImageFilter(const MapFilterDescriptor& descriptor) : descriptor_(descriptor) {}
    // The creation body every class runs once, after construction: the class defaults, the input image.
    void initialize(const ImagePtr& inputImage);
    template <typename T> static std::shared_ptr<T> create(const ImagePtr& inputImage) {
        std::shared_ptr<T> filter(new T());
        filter->initialize(inputImage);
        return filter;
    }

    std::unique_lock<std::recursive_mutex> lock() const { return std::unique_lock(mutex_); }
    // The value of a slider read as a number, or the fallback without the slider.
    float controlValue(const std::string& identifier, float fallback) const;
    // sqrt(width x height) of the working image / divisor x 0.618, in double precision taken to single; 0 without
    // a working image. The blur radii of the maps grow with the image this way.
    float sizeFactor(double divisor) const;

private:
    friend class ImageFilterOperation;

    ImagePtr chosenChain() const;
    void clearImageLocked();
    // Every request entered and every cache cleared starts a new generation; a render started in an older one
    // is stale and must not store its result.
    // Requests and clears are counted: an operation entered before a newer request for the map, or whose chain was
    // built before the caches were cleared, is stale and must not store its result.
    std::uint64_t requestGeneration() const;
    std::uint64_t nextRequestGeneration();
    struct OperationInput {
        bool stale = true;
        ImagePtr output;          // the cached chain output, else the chain from the full-size working image
        bool needsBitmap = false; // no bitmap cached yet
        std::uint64_t clearGeneration = 0;
    };
    OperationInput inputForOperation(std::uint64_t requestGeneration);
    // Stores a finished render unless it became stale; true when stored.
    bool storeRender(std::uint64_t requestGeneration, std::uint64_t clearGeneration, const ImagePtr& output,
                     const BitmapPtr& bitmap, const std::function<void(const ImagePtr&)>& completion);

    const MapFilterDescriptor& descriptor_;
    mutable std::recursive_mutex mutex_;
    std::weak_ptr<const platform::imaging::Bitmap> sourceImage_;
    std::weak_ptr<const platform::imaging::Image> inputImage_;
    BitmapPtr resultImage_;
    mutable ImagePtr ciImage_;
    float contrast_ = 1;
    std::vector<ControlPoint> curvePoints_;
    bool useAlternateFilter_ = false;
    std::int64_t currentFilterMethod_ = 1;
    FilterDefaults filterDefaults_;
    ImageFilterMaskPtr imageFilterMask_;
    ImageFilterMaskPtr imageFilterSource_;
    bool runInBackground_ = false;
    RenderMode renderMode_ = RenderMode::screen;
    std::optional<Crop> crop_;
    std::vector<ControlSetting> controllers_;
    ImagePtr filteredCIImage_;
    int imageMaxSize_ = 0;
    std::uint64_t requestGeneration_ = 0;
    std::uint64_t clearGeneration_ = 0;
};

struct ImageFilterHash {
    std::size_t operator()(const ImageFilterPtr& filter) const { return filter ? filter->hashValue() : 0; }
};
struct ImageFilterEqual {
    bool operator()(const ImageFilterPtr& a, const ImageFilterPtr& b) const { return a && b ? *a == *b : a == b; }
};

} // namespace surfkit
