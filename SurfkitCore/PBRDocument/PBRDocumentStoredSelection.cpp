// The stored part of a selection change, as adding, replacing and importing variants make it: the selection moves
// only while the material it names has a live backup, i.e. has been on display.
#include "SurfkitCore/PBRConfiguration/MaterialCache.h"
#include "SurfkitCore/PBRDocument/PBRDocument.h"
#include "SurfkitCore/PBRFilter/FilterSet.h"

namespace surfkit {

void PBRDocument::storeSelection(const platform::scene::NodePtr&, const ConfigurationSelection& selection) {
    const auto backup = MaterialCache::shared().materialConfiguration(selection.materialKey(identifier()));
    if (!backup || !backup->material()) return;
    const ConfigurationSelection& current = configuration_.selection;
    const bool otherScene = selection.sceneIndex != current.sceneIndex;
    const bool otherMaterial = !otherScene && (selection.materialIndex != current.materialIndex ||
                                               selection.variantIndex != current.variantIndex);
    if (otherMaterial && filterSet_) filterSet_->reset();
    configuration_.selection.sceneIndex = selection.sceneIndex;
    configuration_.selection.materialIndex = selection.materialIndex;
    configuration_.setVariantIndex(selection.variantIndex);
    if (otherScene) {
        if (auto scene = projectSceneFor(selection)) setSelectedProjectScene(scene);
    }
}

} // namespace surfkit
