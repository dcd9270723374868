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
    // The lookup found neither a photo nor an image from before filtering and put the placeholder in. A material
    // that was never on display has no image from before filtering: what its diffuse property holds is its own
    // image, and the exported maps are made from that rather than from the placeholder.
    if (hasPlaceholderSource() && !MaterialCache::shared().backupMaterial(material))
        if (BitmapPtr image = diffuseContentsImage(material)) setSource(image, std::nullopt);
    const BitmapPtr own = liveProperty::imageContentsFor(material->diffuse()->contents());
    auto useOwn = [&] {
        if (own) sourceImage_ = own;
    };
    auto diffuseFilter = ImageFilter::firstDiffuseFilter(*filters_);
    if (!diffuseFilter) return useOwn();
    auto document = document_.lock();
    if (!document) return;
    const Configuration& configuration = document->configuration();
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

std::vector<ExportItem> FilterSet::beginExportItems(const MaterialPtr& material, const NodePtr& node,
                                                    std::optional<PBRDocumentFileType> fileType) {
    std::vector<ExportItem> items;
    refreshSourceForExport(material);
    // USD has no alpha in its diffuse texture: the photo's alpha goes in as a transparency map, first of the list.
    if (fileType && fileTypes::isUSDType(*fileType) && sourceImage_ && sourceImage_->hasAlpha()) {
        if (auto alpha = img::alphaOnly(sourceImage_)) {
            material->transparent()->setContents(alpha);
            items.push_back({node, material->transparent(), Value(alpha), materialName(material), std::nullopt,
                             std::nullopt, "transparent", "transparent"});
        }
    }
    return items;
}

void FilterSet::addExportItems(std::vector<ExportItem>& items, const MaterialPtr& material, const NodePtr& node,
                               const std::vector<MaterialMap>& maps) const {
    const std::string name = materialName(material);
    for (const MaterialMap& map : maps) {
        // A map the material brings itself is written with the export like a rendered one: left out, the writers
        // that take their textures from the items would drop it.
        if (!map.filtered && !liveProperty::hasImageContentsFor(map.contents)) continue;
        auto property = liveMaterial::materialProperty(*material, surfkit::rawValue(map.key));
        const Value contents = property->contents();
        std::optional<std::string> path;
        if (const std::string* text = contents.text()) path = *text;
        items.push_back({node, property, contents, name, std::nullopt, path, map.mapName, surfkit::rawValue(map.key)});
    }
    // The list always holds the material's diffuse map, filtered or not.
    const bool hasDiffuse = std::any_of(items.begin(), items.end(), [&](const ExportItem& item) {
        return item.mapName == "diffuse" && item.materialName == name;
    });
    if (!hasDiffuse)
        items.push_back({node, material->diffuse(), material->diffuse()->contents(), name, std::nullopt, std::nullopt,
                         "diffuse", "diffuse"});
}

std::vector<FilterSet::MaterialMap> FilterSet::renderMaps(const MaterialPtr& material,
                                                          std::optional<FilterName> onlyFilter) {
    std::vector<MaterialMap> maps;
    if (!filters_ || !material) return maps;
    const bool everyFilter = !onlyFilter.has_value();
    const FilterName hinted = onlyFilter.value_or(FilterName::undefined);

    // The displacement map first: its height output reaches the normal map in the same pass.
    std::vector<ImageFilterPtr> ordered(filters_->begin(), filters_->end());
    std::stable_partition(ordered.begin(), ordered.end(), [](const ImageFilterPtr& filter) {
        return filter->identifier() == FilterName::displacement;
    });

    const auto backup = MaterialCache::shared().backupMaterial(material);
    const auto document = document_.lock();
    const Configuration* configuration = document ? &document->configuration() : nullptr;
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
        if (!liveMaterial::materialProperty(*material, keyText)) continue;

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

        MaterialMap map{identifier, key, Value(), setting.useFilter, filter->mapName()};
        if (setting.useFilter) {
            map.contents = Value(renderInPlace(*filter, [&] { return filter->filteredImage(maxImageSize_); }));
        } else if (configuration) {
            // What the property held before any filtering, unless the document stores a value of its own.
            const Value before = backup ? liveMaterial::materialContents(*backup, keyText) : Value();
            if (!configuration->hasMaterialConfig(key, material) && !before.isNone())
                map.contents = before;
            else
                map.contents = configuration->contents(key, material, delegate_.lock().get());
        }
        maps.push_back(std::move(map));

        if (key == MaterialKeys::displacement)
            heightImage = renderInPlace(*filter, [&] { return filter->filteredCIImage(maxImageSize_); });
    }
    return maps;
}

void FilterSet::applyMaps(const MaterialPtr& material, const std::vector<MaterialMap>& maps) {
    if (!material) return;
    for (const MaterialMap& map : maps)
        if (auto property = liveMaterial::materialProperty(*material, surfkit::rawValue(map.key)))
            property->setContents(map.contents);
}

std::optional<std::vector<ExportItem>> FilterSet::configMaterial(const MaterialPtr& material,
                                                                 const std::optional<HintDictionary>& hint,
                                                                 bool getItems,
                                                                 std::optional<PBRDocumentFileType> fileType) {
    if (!sourceImage_ || !filters_ || !material) return std::nullopt;
    const std::optional<FilterName> hinted = hint ? hintedFilter(*hint) : std::nullopt;
    const NodePtr node = hint ? hintedNode(*hint) : nullptr;

    platform::scene::TransactionScope transaction;
    // The export side reads the material's own diffuse image before the maps replace it.
    std::optional<std::vector<ExportItem>> items;
    if (getItems) items = beginExportItems(material, node, fileType);
    const std::vector<MaterialMap> maps = renderMaps(material, hinted);
    applyMaps(material, maps);
    if (items) addExportItems(*items, material, node, maps);
    return items;
}

} // namespace surfkit
