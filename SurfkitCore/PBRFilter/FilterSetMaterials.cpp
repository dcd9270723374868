// Writing the maps of a filter set into a live material: each map rendered and set on the property it feeds, or,
// when switched off, what the property held before filtering or what the document stores; in export mode each
// written map also described as an export item.
#include "SurfkitCore/PBRFilter/FilterSet.h"

#include <algorithm>

#include "Platform/Imaging/ImageCodec.h"
#include "Platform/Imaging/ImageConversions.h"
#include "Platform/Scene/Transaction.h"
#include "SurfkitCore/PBRConfiguration/MaterialBridge.h"
#include "SurfkitCore/PBRConfiguration/MaterialCache.h"
#include "SurfkitCore/PBRFilter/NormalFilter.h"

namespace surfkit {

namespace img = platform::imaging;
using platform::scene::Value;

namespace {

// Commits the scene transaction it opened on every way out.
struct TransactionScope {
    TransactionScope() { platform::scene::Transaction::begin(); }
    ~TransactionScope() { platform::scene::Transaction::commit(); }
    TransactionScope(const TransactionScope&) = delete;
    TransactionScope& operator=(const TransactionScope&) = delete;
};

// Renders on the calling thread: the flag that sends renders to the shared queue is off for the call.
template <typename Render> auto renderInPlace(ImageFilter& filter, Render render) {
    const bool background = filter.runInBackground();
    filter.setRunInBackground(false);
    auto result = render();
    filter.setRunInBackground(background);
    return result;
}

std::optional<FilterName> hintedFilter(const FilterSet::HintDictionary& hint) {
    auto found = hint.find(FilterSet::FilterKey);
    if (found == hint.end()) return std::nullopt;
    if (const auto* text = std::any_cast<std::string>(&found->second)) return fromRawValue<FilterName>(*text);
    return std::nullopt;
}

platform::scene::NodePtr hintedNode(const FilterSet::HintDictionary& hint) {
    auto found = hint.find(FilterSet::NodeKey);
    if (found == hint.end()) return nullptr;
    if (const auto* node = std::any_cast<platform::scene::NodePtr>(&found->second)) return *node;
    return nullptr;
}

} // namespace

void FilterSet::refreshSourceForExport(const MaterialPtr& material) {
    const BitmapPtr own = liveProperty::imageContentsFor(material->diffuse()->contents());
    auto useOwn = [&] {
        if (own) sourceImage_ = own;
    };
    auto diffuseFilter = ImageFilter::firstDiffuseFilter(*filters_);
    if (!diffuseFilter) return useOwn();
    auto document = document_.lock();
    if (!document) return;
    const Configuration configuration = document->configuration();
    auto setting = configuration.filterSetting(diffuseFilter->identifier(), recordName(material, configuration),
                                               configuration.currentVariantName());
    if (!setting) return;
    if (!setting->useFilter) return useOwn();
    if (auto file = configuration.filterImageFile(material)) {
        if (auto provider = delegate_.lock()) {
            try {
                if (auto data = provider->imageData(*file))
                    if (auto image = img::decodeImage(*data)) {
                        sourceImage_ = image;
                        return;
                    }
            } catch (const std::exception&) {
                // Dropped: the material's own image stands in.
            }
        }
    }
    useOwn();
}

std::optional<std::vector<ExportItem>> FilterSet::configMaterial(const MaterialPtr& material,
                                                                 const std::optional<HintDictionary>& hint,
                                                                 bool getItems,
                                                                 std::optional<ExportFileType> fileType) {
    if (!sourceImage_ || !filters_ || !material) return std::nullopt;
    const std::optional<FilterName> hintedName = hint ? hintedFilter(*hint) : std::nullopt;
    const bool everyFilter = !hintedName.has_value();
    const FilterName hinted = hintedName.value_or(FilterName::undefined);
    const NodePtr node = hint ? hintedNode(*hint) : nullptr;
    const std::string name = materialName(material);
    std::optional<std::vector<ExportItem>> items;
    if (getItems) items.emplace();

    TransactionScope transaction;

    if (getItems) {
        refreshSourceForExport(material);
        if (fileType && isUSDType(*fileType) && sourceImage_ && sourceImage_->hasAlpha()) {
            if (auto alpha = img::alphaOnly(sourceImage_)) {
                material->transparent()->setContents(alpha);
                items->push_back({node, material->transparent(), Value(alpha), name, std::nullopt, std::nullopt,
                                  "transparent", "transparent"});
            }
        }
    }

    std::vector<ImageFilterPtr> ordered(filters_->begin(), filters_->end());
    std::stable_partition(ordered.begin(), ordered.end(), [](const ImageFilterPtr& filter) {
        return filter->identifier() == FilterName::displacement;
    });

    const auto backup = MaterialCache::shared().backupMaterial(material);
    const auto document = document_.lock();
    const std::optional<Configuration> configuration =
        document ? std::optional<Configuration>(document->configuration()) : std::nullopt;
    ImagePtr heightImage;

    for (const auto& filter : ordered) {
        const FilterName identifier = filter->identifier();
        const bool processed = everyFilter || identifier == hinted ||
                               (identifier == FilterName::displacement && hinted == FilterName::normal) || needsReset_;
        if (!processed) continue;

        const FilterSetting setting = filterSetting(material, *filter);
        filter->applySetting(setting);
        const MaterialKeys key = filter->materialConfigKey();
        const std::string keyText = surfkit::rawValue(key);
        const Value before = backup ? liveMaterial::materialContents(*backup, keyText) : Value();
        auto property = liveMaterial::materialProperty(*material, keyText);
        if (!property) continue;

        // Mask and replacement image.
        const FilterValues& values = setting.filterValues;
        if (values.imageMask && values.imageMask->use) {
            auto mask =
                std::make_shared<ImageFilterMask>(*values.imageMask, delegate_, filter->crop(), img::ColorModel::grey);
            if (auto current = filter->imageFilterMask();
                current && current->imageMask().filename == values.imageMask->filename)
                if (auto painted = current->cgImage()) mask->setCGImage(painted);
            filter->setImageFilterMask(mask);
        } else if (!setting.useFilter) {
            filter->setImageFilterMask(nullptr);
        }
        if (values.imageSource)
            filter->setImageFilterSource(std::make_shared<ImageFilterMask>(*values.imageSource, delegate_,
                                                                           filter->crop(), img::ColorModel::grey));
        else
            filter->setImageFilterSource(nullptr);

        if (key == MaterialKeys::normal && heightImage)
            if (auto normal = std::dynamic_pointer_cast<NormalFilter>(filter))
                normal->setDisplacementImage(heightImage);

        if (setting.useFilter) {
            auto map = renderInPlace(*filter, [&] { return filter->filteredImage(maxImageSize_); });
            property->setContents(map);
        } else if (configuration) {
            if (!configuration->hasMaterialConfig(key, material) && !before.isNone())
                property->setContents(before);
            else
                property->setContents(configuration->contents(key, material, delegate_.lock().get()));
        } else {
            property->setContents(Value());
        }

        if (key == MaterialKeys::displacement)
            heightImage = renderInPlace(*filter, [&] { return filter->filteredCIImage(maxImageSize_); });

        if (getItems && setting.useFilter) {
            const Value contents = property->contents();
            std::optional<std::string> path;
            if (const std::string* text = contents.text()) path = *text;
            items->push_back({node, property, contents, name, std::nullopt, path, filter->mapName(), keyText});
        }
    }

    if (getItems) {
        const bool hasDiffuse = std::any_of(items->begin(), items->end(), [&](const ExportItem& item) {
            return item.mapName == "diffuse" && item.materialName == name;
        });
        if (!hasDiffuse)
            items->push_back({node, material->diffuse(), material->diffuse()->contents(), name, std::nullopt,
                              std::nullopt, "diffuse", "diffuse"});
    }
    return items;
}

} // namespace surfkit
