/*
 * Answers a pane's questions about the current selection by asking the inspector it sits in. The
 * lookups go through inspector(), so a pane without one gets empty answers.
 * selectedMaterialConfiguration() builds on selectedMaterials() and joins the single material with
 * its stored record, which it finds by name through document().
 */
#include "SurfkitUI/PBRInspector/MaterialChildController.h"

#include "Platform/Foundation/Text.h"
#include "SurfkitCore/PBRConfiguration/MaterialStoring.h"
#include "SurfkitCore/PBRDocument/PBRDocument.h"
#include "SurfkitUI/PBRInspector/MaterialViewController.h"

namespace surfkit::ui {

MaterialChildController::MaterialChildController(QObject* parent) : PropertyViewController(parent) {}

MaterialViewController* MaterialChildController::inspector() const {
    return qobject_cast<MaterialViewController*>(parentViewController());
}

std::shared_ptr<PBRDocument> MaterialChildController::document() const {
    const MaterialViewController* host = inspector();
    return host ? host->document() : nullptr;
}

std::optional<MaterialChildController::MaterialList> MaterialChildController::selectedMaterials() const {
    const MaterialViewController* host = inspector();
    if (!host) return std::nullopt;
    const std::optional<MaterialList> materials = host->materials();
    if (!materials) return std::nullopt;
    // An empty cache and a missing one both fall through to the inspector's first material. They
    // differ just when the inspector's own list is empty too, where the cache is returned as it
    // stands.
    if (selectedMaterials_ && !selectedMaterials_->empty()) return selectedMaterials_;
    if (!materials->empty()) return MaterialList{materials->front()};
    return selectedMaterials_;
}

std::vector<std::shared_ptr<ImageFile>> MaterialChildController::imageFiles() const {
    const MaterialViewController* host = inspector();
    return host ? host->imageFiles() : std::vector<std::shared_ptr<ImageFile>>{};
}

std::shared_ptr<ImageFile> MaterialChildController::imageFile(const std::string& forPath) const {
    for (const auto& file : imageFiles())
        if (file && file->url().string() == forPath) return file;
    return nullptr;
}

std::optional<MaterialChildController::MaterialConfiguration>
MaterialChildController::selectedMaterialConfiguration() const {
    const std::optional<MaterialList> selected = selectedMaterials();
    if (!selected || selected->size() != 1) return std::nullopt;
    const platform::scene::MaterialPtr& material = selected->front();
    std::optional<MaterialConfig> stored;
    const std::shared_ptr<PBRDocument> shown = document();
    if (shown && material && material->name()) {
        const MaterialConfigDictionary current = shown->configuration().currentMaterialConfig();
        // The lookup answers a pointer and the dictionary is a local copy, so the record is copied
        // out before that copy goes at the end of the block.
        if (const MaterialConfig* record = findMaterial(current, *material->name())) stored = *record;
    }
    return MaterialConfiguration{material, std::move(stored)};
}

platform::foundation::UndoManager* MaterialChildController::undoManager() const {
    const std::shared_ptr<PBRDocument> shown = document();
    return shown ? shown->undoManager() : nullptr;
}

void MaterialChildController::prepareForDestruction() {
    // Lets go of the materials held in the cache before the base class does its own part.
    selectedMaterials_.reset();
    PropertyViewController::prepareForDestruction();
}

} // namespace surfkit::ui
