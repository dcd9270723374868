#include "SurfkitCore/PBRFilter/MaterialTreeConfiguration.h"

#include <map>

#include "SurfkitCore/PBRConfiguration/MaterialBridge.h"
#include "SurfkitCore/PBRFilter/Tessellation.h"

namespace surfkit {

namespace {

using Collection = std::map<std::string, ExportItem>;

std::optional<std::vector<ExportItem>> listOf(const Collection& collection) {
    if (collection.empty()) return std::nullopt;
    std::vector<ExportItem> items;
    items.reserve(collection.size());
    for (const auto& [key, item] : collection)
        items.push_back(item);
    return items;
}

} // namespace

std::string exportItemKey(const ExportItem& item) {
    return item.materialName.value_or(Configuration::UntitledMaterialName) + "." + item.key;
}

std::optional<std::vector<ExportItem>> configNodes(const MaterialNodesItem& item,
                                                   const std::shared_ptr<ConfigurationDocument>& document,
                                                   const std::shared_ptr<PBRImageProvider>& imageProvider,
                                                   bool getItems, std::optional<PBRDocumentFileType> fileType) {
    const auto& representative = item.material();
    if (!document || !representative || !representative->name()) return std::nullopt;
    const std::string name = *representative->name();
    Collection collection;

    std::shared_ptr<FilterSet> filterSet = document->filterSet();
    // A document without a filter set of its own gets one for this group only.
    if (!filterSet) filterSet = std::make_shared<FilterSet>(document, imageProvider, representative);

    // Read in place: the reference shows the changes made through the document below.
    const Configuration& configuration = document->configuration();
    std::optional<std::string> variant = configuration.currentVariantName();
    if (getItems && configuration.selection.sceneIndex) {
        if (const MaterialConfigDictionary* records = configuration.selectedStore())
            if (const MaterialConfig* record = findMaterial(*records, name))
                if (auto selected = record->selectedVariant()) variant = selected->name;
    }
    document->modifyConfiguration([&](Configuration& stored) { stored.setCurrentMaterial(name, variant); });
    filterSet->setCurrentMaterial(representative, configuration.currentVariantName());
    if (item.useSameMaterial()) configuration.apply(representative, imageProvider.get());

    for (const auto& node : item.nodes()) {
        if (!node || node->isHidden()) continue;
        platform::scene::MaterialPtr material;
        if (item.useSameMaterial()) {
            material = representative;
        } else {
            auto geometry = node->geometry();
            material = geometry ? geometry->material(name) : nullptr;
            if (!material) continue;
            configuration.apply(material, imageProvider.get());
        }
        FilterSet::HintDictionary hint{{FilterSet::NodeKey, node}};
        auto items = filterSet->configMaterial(material, hint, getItems, fileType);
        if (liveProperty::hasImageContentsFor(material->displacement()->contents()))
            configTessellation(node, true, true);
        if (getItems && items) {
            for (ExportItem exported : *items) {
                exported.node = node;
                exported.exportName.reset();
                collection.insert_or_assign(exportItemKey(exported), std::move(exported));
            }
        }
    }
    return listOf(collection);
}

std::optional<std::vector<ExportItem>> FilterSet::configTree(const MaterialTree& tree,
                                                             const std::shared_ptr<ConfigurationDocument>& document,
                                                             const std::shared_ptr<PBRImageProvider>& delegate,
                                                             bool getItems,
                                                             std::optional<PBRDocumentFileType> fileType) {
    Collection collection;
    for (const auto& [name, item] : tree.childNodes()) {
        if (!item) continue;
        auto items = configNodes(*item, document, delegate, getItems, fileType);
        if (getItems && items)
            for (auto& exported : *items)
                collection.insert_or_assign(exportItemKey(exported), std::move(exported));
    }
    return listOf(collection);
}

} // namespace surfkit
