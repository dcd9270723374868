// The source photo of a filter set: where a material's photo is found (its own diffuse image, a configured file,
// its image before filtering, the placeholder), its crop and depth, the working image every filter shares, and
// the crop stored in the document.
#include "SurfkitCore/PBRFilter/FilterSet.h"

#include "Platform/Foundation/Logger.h"
#include "Platform/Foundation/WorkerPool.h"
#include "Platform/Imaging/Context.h"
#include "Platform/Imaging/ImageCodec.h"
#include "Platform/Imaging/ImageConversions.h"
#include "SurfkitCore/PBRConfiguration/MaterialBridge.h"
#include "SurfkitCore/PBRConfiguration/MaterialCache.h"
#include "SurfkitCore/PBRConfiguration/PackageResources.h"
#include "SurfkitCore/PBRFilter/DisplacementFilter.h"
#include "SurfkitCore/PBRLibrary/DepthImage.h"

namespace surfkit {

namespace img = platform::imaging;

namespace {

std::optional<Crop> cropFrom(const std::optional<FilterConfig>& config) {
    if (!config || !config->crop) return std::nullopt;
    auto crop = Crop::fromVectors(*config->crop);
    if (crop && crop->cropPoints == Crop::defaultCrop()) return std::nullopt;
    return crop;
}

// The rendered working image of a cropped photo: grey with alpha for a grey photo, else RGBA; 8 bits per channel
// for an 8-bit photo and 16 for a deeper one, whose height and normal maps keep its gradations.
img::BitmapPtr workingBitmap(const img::ImagePtr& corrected, const img::Bitmap& photo) {
    const bool grey = photo.colorModel() != img::ColorModel::sRGB;
    const bool deep = photo.componentType() != img::ComponentType::UInt8;
    const img::PixelFormat format = grey ? (deep ? img::PixelFormat::LA16 : img::PixelFormat::LA8)
                                         : (deep ? img::PixelFormat::RGBA16 : img::PixelFormat::RGBA8);
    return img::Context().render(corrected, format, grey ? img::ColorModel::grey : img::ColorModel::sRGB);
}

} // namespace

img::BitmapPtr placeholderImage() {
    auto url = PackageResources::bundle().urlForResource(FilterSet::placeholderName, "jpg");
    if (!url) return nullptr;
    try {
        return img::decodeImageFile(*url);
    } catch (const std::exception&) {
        return nullptr;
    }
}

std::optional<img::Size> FilterSet::sourceImageSize() const {
    if (!sourceCIImage_) return std::nullopt;
    const img::Rect extent = sourceCIImage_->extent();
    return img::Size{extent.width, extent.height};
}

// --- Working image ----------------------------------------------------------------------------------------------

void FilterSet::setSource(const BitmapPtr& image, const std::optional<Crop>& crop) {
    sourceImage_ = image;
    crop_ = crop;
    sourceCIImage_.reset();
    if (image) {
        if (crop) {
            // The perspective correction is rendered once here rather than in every map's render.
            if (auto corrected = img::croppedBy(img::Image::fromBitmap(image), enginePoints(*crop))) {
                corrected = img::downScaleTo(corrected, maxImageSize_);
                if (auto bitmap = workingBitmap(corrected, *image)) sourceCIImage_ = img::Image::fromBitmap(bitmap);
            }
        } else {
            sourceCIImage_ = img::Image::fromBitmap(img::downScaleTo(image, maxImageSize_));
        }
    }
    applySourceToFilters();
}

void FilterSet::applySourceToFilters() {
    if (!filters_) return;
    for (const auto& filter : *filters_) {
        filter->setSourceImage(sourceImage_);
        filter->setInputImage(sourceCIImage_);
        filter->reset();
        filter->setCrop(crop_);
        if (filter->identifier() == FilterName::displacement)
            if (auto displacement = std::dynamic_pointer_cast<DisplacementFilter>(filter))
                displacement->setDepthImage(depthImage_);
    }
}

// --- Loading ----------------------------------------------------------------------------------------------------

img::BitmapPtr FilterSet::sourceImageForFilePath(const std::string& path) {
    auto provider = delegate_.lock();
    if (!provider) return nullptr;
    std::optional<std::vector<std::uint8_t>> data;
    try {
        data = provider->imageData(path);
    } catch (const std::exception& error) {
        platform::foundation::logWarning("FilterSet", std::string("source photo not read: ") + error.what());
        return nullptr;
    }
    if (!data) return nullptr;
    BitmapPtr image;
    try {
        image = img::decodeImage(*data);
    } catch (const std::exception&) {
        image = nullptr;
    }
    readDepthImage(provider->imageURL(path));
    return image;
}

img::BitmapPtr FilterSet::loadRecording(const std::string& path) {
    auto image = sourceImageForFilePath(path);
    if (image) currentSourceImageFile_ = path;
    return image;
}

void FilterSet::readDepthImage(const std::filesystem::path& from) {
    depthImage_.reset();
    if (auto depth = ::surfkit::readDepthImage(from)) depthImage_ = img::Image::fromBitmap(depth);
}

// --- Source lookup ----------------------------------------------------------------------------------------------

FilterSet::Source FilterSet::sourceImage(const MaterialPtr& material) {
    const std::optional<Crop> storedCrop = sourceImageCrop(material);
    auto document = document_.lock();
    const Configuration* configuration = document ? &document->configuration() : nullptr;
    const bool sceneSelected = configuration && configuration->selection.sceneIndex.has_value();
    const bool diffuseOn = filterSetting(material).useFilter;
    const std::optional<std::string> configuredFile =
        configuration ? configuration->filterImageFile(material) : std::nullopt;
    auto matches = [this](const std::string& text) {
        return sourceImage_ && currentSourceImageFile_ && *currentSourceImageFile_ == text;
    };

    // The material's own image.
    BitmapPtr own;
    // Where the own image was loaded from; recorded as the current source file only when the own image becomes
    // the source, so that the record never names a file the source photo did not come from.
    std::optional<std::string> ownFile;
    if (material) {
        const platform::scene::Value contents = material->diffuse()->contents();
        if (liveProperty::hasImageContentsFor(contents)) {
            own = liveProperty::imageContentsFor(contents);
            if (!own) {
                if (const std::string* path = contents.text()) {
                    if (matches(*path)) return {sourceImage_, storedCrop};
                    own = sourceImageForFilePath(*path);
                    if (own) ownFile = *path;
                }
            }
            if (!own) {
                if (const platform::scene::URL* url = contents.url()) {
                    if (matches(url->absoluteString())) return {sourceImage_, storedCrop};
                    if (auto provider = delegate_.lock()) {
                        try {
                            own = provider->imageFor(*url);
                        } catch (const std::exception&) {
                            own = nullptr;
                        }
                    }
                    if (own) ownFile = url->absoluteString();
                }
            }
        }
    }

    // In a project scene the material's own image stands unless the diffuse map is filtered from a file.
    if (sceneSelected && own && (!diffuseOn || !configuredFile)) {
        if (!configuredFile) {
            if (ownFile) currentSourceImageFile_ = ownFile;
            return {own, std::nullopt};
        }
        if (auto image = loadRecording(*configuredFile)) return {image, storedCrop};
    }

    if (((document && !sceneSelected) || diffuseOn || !material) && configuredFile) {
        if (matches(*configuredFile)) return {sourceImage_, storedCrop};
        if (auto image = loadRecording(*configuredFile)) {
            if (auto current = document_.lock()) {
                currentMaterialName_ = recordName(material, current->configuration());
            } else {
                currentMaterialName_.reset();
            }
            return {image, storedCrop};
        }
    }

    if (!material) return {lookupPlaceholder(), std::nullopt};

    if (sceneSelected && !diffuseOn && configuredFile)
        if (auto image = loadRecording(*configuredFile)) return {image, storedCrop};

    if (auto backup = MaterialCache::shared().backupMaterial(material)) {
        const platform::scene::Value contents = backup->diffuse()->contents();
        if (liveProperty::hasImageContentsFor(contents))
            if (auto image = liveProperty::imageContentsFor(contents)) return {image, storedCrop};
    }
    return {lookupPlaceholder(), std::nullopt};
}

FilterSet::Source FilterSet::sourceImage(const std::string& name) {
    const std::optional<Crop> crop = sourceImageCrop(name);
    const FilterSetting setting = filterSetting(name, currentVariant_);
    auto document = document_.lock();
    const Configuration* configuration = document ? &document->configuration() : nullptr;
    const bool sceneSelected = configuration && configuration->selection.sceneIndex.has_value();

    if (setting.useFilter || (document && !sceneSelected)) {
        if (configuration) {
            auto selected = configuration->selectedConfigurationFor(name);
            if (selected && selected->filterConfig && selected->filterConfig->imageFile) {
                if (auto image = loadRecording(*selected->filterConfig->imageFile)) {
                    currentMaterialName_ = name;
                    return {image, crop};
                }
            }
        }
    }
    auto placeholder = lookupPlaceholder();
    if (placeholder) currentSourceImageFile_ = placeholderName;
    return {placeholder, crop};
}

img::BitmapPtr FilterSet::lookupPlaceholder() {
    BitmapPtr placeholder = placeholderImage();
    placeholder_ = placeholder;
    return placeholder;
}

bool FilterSet::hasPlaceholderSource() const {
    const auto placeholder = placeholder_.lock();
    return placeholder && placeholder == sourceImage_;
}

img::BitmapPtr FilterSet::diffuseContentsImage(const MaterialPtr& material) {
    const platform::scene::Value contents = material->diffuse()->contents();
    if (BitmapPtr image = liveProperty::imageContentsFor(contents)) return image;
    if (const std::string* path = contents.text()) return sourceImageForFilePath(*path);
    if (const platform::scene::URL* url = contents.url()) {
        if (auto provider = delegate_.lock()) {
            try {
                return provider->imageFor(*url);
            } catch (const std::exception&) {
                return nullptr;
            }
        }
    }
    return nullptr;
}

img::BitmapPtr FilterSet::updateSourceImage(const MaterialPtr& material) {
    Source source = sourceImage(material);
    setSource(source.image, source.crop);
    return source.image;
}

img::BitmapPtr FilterSet::updateSourceImage(const std::string& name) {
    if (sourceImage_ && currentSourceImageFile_) {
        if (auto document = document_.lock()) {
            auto config = document->configuration().filterConfigFor(name, currentVariant_);
            if (config && config->imageFile == currentSourceImageFile_) return sourceImage_;
        }
    }
    Source source = sourceImage(name);
    setSource(source.image, source.crop);
    return sourceImage_;
}

bool FilterSet::needUpdateSourceImage(const MaterialPtr& material) const {
    if (!sourceImage_) return false;
    if (currentSourceImageFile_) {
        if (auto document = document_.lock())
            if (auto file = document->configuration().filterImageFile(material))
                return *file != *currentSourceImageFile_;
        return *currentSourceImageFile_ != placeholderName;
    }
    auto image = material ? liveProperty::imageContentsFor(material->diffuse()->contents()) : nullptr;
    return !image || image != sourceImage_;
}

// --- Crop -------------------------------------------------------------------------------------------------------

std::optional<Crop> FilterSet::sourceImageCrop(const MaterialPtr& material) const {
    auto document = document_.lock();
    if (!document) return std::nullopt;
    const Configuration& configuration = document->configuration();
    return cropFrom(
        configuration.filterConfigFor(recordName(material, configuration), configuration.currentVariantName()));
}

std::optional<Crop> FilterSet::sourceImageCrop(const std::string& name) const {
    auto document = document_.lock();
    if (!document) return std::nullopt;
    auto selected = document->configuration().selectedConfigurationFor(name);
    return selected ? cropFrom(selected->filterConfig) : std::nullopt;
}

bool FilterSet::setSourceImageCrop(const std::optional<Crop>& crop, const MaterialPtr& material) {
    if (!material || !material->name()) return false;
    const std::optional<Crop> oldCrop = sourceImageCrop(material);
    if (oldCrop == crop) return false;
    if (auto document = document_.lock()) {
        const std::string name = *material->name();
        // Into the record of that name in the store the selection reads, when there is one.
        document->modifyConfiguration([&](Configuration& configuration) {
            configuration.setFilterImageCrop(crop ? std::optional(crop->vectorPoints()) : std::nullopt, name,
                                             currentVariant_);
        });
    }
    setSource(sourceImage_, crop);
    if (filters_) {
        for (const auto& filter : *filters_) {
            if (auto mask = filter->imageFilterMask(); mask && sourceImage_)
                mask->recrop(oldCrop, crop, img::Size{double(sourceImage_->width()), double(sourceImage_->height())});
            if (auto source = filter->imageFilterSource(); source && source->imageMask().mode) source->setCrop(crop);
        }
    }
    return true;
}

// --- Files for the document package -----------------------------------------------------------------------------

namespace {

// The wrappers of one kind of mask of every filter, in the set's order, encoded side by side on the worker pool: a
// 4K mask takes a good part of a second to encode, and a set has one per map.
std::vector<platform::foundation::FileWrapperPtr> encodedWrappers(const std::optional<FilterSet::Filters>& filters,
                                                                  ImageFilterMaskPtr (ImageFilter::*mask)() const) {
    std::vector<ImageFilterMaskPtr> masks;
    if (filters)
        for (const auto& filter : *filters)
            if (auto found = (*filter.*mask)()) masks.push_back(std::move(found));
    std::vector<platform::foundation::FileWrapperPtr> wrappers(masks.size());
    platform::foundation::parallelFor(masks.size(), 1, [&](std::size_t begin, std::size_t end) {
        for (std::size_t i = begin; i < end; ++i)
            wrappers[i] = masks[i]->fileWrapper();
    });
    std::erase(wrappers, nullptr);
    return wrappers;
}

} // namespace

std::vector<platform::foundation::FileWrapperPtr> FilterSet::maskWrappers() const {
    return encodedWrappers(filters_, &ImageFilter::imageFilterMask);
}

std::vector<platform::foundation::FileWrapperPtr> FilterSet::sourceWrappers() const {
    return encodedWrappers(filters_, &ImageFilter::imageFilterSource);
}

} // namespace surfkit
