#include "SurfkitCore/PBRFilter/MaterialTreeUpdate.h"

#include <algorithm>
#include <vector>

#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/Foundation/UserDefaults.h"
#include "Platform/Scene/Transaction.h"
#include "SurfkitCore/PBRFilter/Tessellation.h"

namespace surfkit {

namespace {

void record(std::vector<FilterName>& changed, FilterName name) {
    if (std::find(changed.begin(), changed.end(), name) == changed.end()) changed.push_back(name);
}

bool isMaskEdit(const std::optional<FilterSet::HintDictionary>& changeDict) {
    if (!changeDict) return false;
    auto found = changeDict->find(FilterSet::HintKey);
    if (found == changeDict->end()) return false;
    const auto* text = std::any_cast<std::string>(&found->second);
    return text && *text == FilterSet::rawValue(FilterSet::ChangedHint::maskEdited);
}

// Names of contents are not kept: contents here are bitmaps, which carry no name.
platform::imaging::BitmapPtr perMaterial(const platform::scene::Value& contents,
                                         const platform::scene::MaterialPtr& material,
                                         const platform::scene::NodePtr& node, ImageFilter& imageFilter,
                                         NormalFilter* normalFilter, std::vector<FilterName>& changed) {
    auto property = imageFilter.propertyFor(material);
    if (!property) return nullptr;
    if (!contents.isNone()) {
        if (imageFilter.identifier() == FilterName::displacement && node)
            configTessellation(node, !platform::foundation::UserDefaults::standard().boolValue(disableTessellationKey),
                               true);
        property->setContents(contents);
        record(changed, imageFilter.identifier());
    }
    if (imageFilter.identifier() != FilterName::displacement || !normalFilter) return nullptr;
    auto height = imageFilter.filteredCIImage(0);
    if (!height) return nullptr;
    normalFilter->setDisplacementImage(height);
    if (contents.isNone()) return nullptr;
    const bool background = normalFilter->runInBackground();
    normalFilter->setRunInBackground(false);
    auto normalMap = normalFilter->filteredImage(0);
    normalFilter->setRunInBackground(background);
    auto normalProperty = normalFilter->propertyFor(material);
    if (!normalProperty) return normalMap;
    normalProperty->setContents(normalMap);
    record(changed, normalFilter->identifier());
    return normalMap;
}

} // namespace

platform::imaging::BitmapPtr update(MaterialTree& tree, const platform::scene::Value& contents,
                                    const platform::scene::MaterialPtr& material, const platform::scene::NodePtr& node,
                                    ImageFilter& imageFilter, NormalFilter* normalFilter,
                                    const std::optional<FilterSet::HintDictionary>& changeDict) {
    platform::scene::TransactionScope transaction;
    std::vector<FilterName> changed;
    platform::imaging::BitmapPtr result;
    for (const auto& target : tree.updateTargets(material, node)) {
        auto image = perMaterial(contents, target.material, target.node, imageFilter, normalFilter, changed);
        if (!result) result = image;
    }
    if (!changed.empty() && !isMaskEdit(changeDict)) {
        platform::foundation::NotificationCenter::defaultCenter().post(
            MaterialTree::NotificationNames::materialPropertyChanged, &tree,
            {{MaterialTree::materialKey, material}, {MaterialTree::filterNamesKey, changed}});
    }
    return result;
}

} // namespace surfkit
