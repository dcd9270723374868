// Edits of what the map filters work from: the perspective crop of a material's photo (undoable), a map's recipe, and
// removing a painted mask.
#include <system_error>

#include "Platform/Foundation/Localized.h"
#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/Foundation/UndoManager.h"
#include "SurfkitCore/PBRDocument/PBRDocument.h"
#include "SurfkitCore/PBRFilter/FilterSet.h"
#include "SurfkitCore/PBRFilter/ImageFilterMask.h"

namespace surfkit {

namespace fs = std::filesystem;

void PBRDocument::updateCrop(const std::optional<Crop>& crop, const platform::scene::MaterialPtr& forMaterial,
                             bool registerUndo) {
    const std::optional<Crop> previous = filterSet_ ? filterSet_->sourceImageCrop(forMaterial) : std::nullopt;
    if (previous == crop) return;
    if (!supressUndo_ && registerUndo) {
        if (auto* manager = undoManager()) {
            manager->registerUndo(this, [this, previous, forMaterial] { updateCrop(previous, forMaterial, true); });
            manager->setActionName(platform::foundation::localized(UpdateCropActionName));
        }
    }
    if (!filterSet_ || !filterSet_->setSourceImageCrop(crop, forMaterial)) return;
    if (!forMaterial || !forMaterial->name()) return;
    if (const auto& filters = filterSet_->filters()) {
        // The masks were re-projected for the new crop; only those the user painted go into the package again.
        for (const auto& filter : *filters) {
            auto mask = filter->imageFilterMask();
            if (!mask || !mask->isEdited()) continue;
            if (auto wrapper = mask->fileWrapper(); wrapper && wrapper->preferredFilename())
                replace(wrapper, *wrapper->preferredFilename());
        }
        for (const auto& filter : *filters)
            filter->setCrop(crop);
    }
    platform::foundation::NotificationCenter::defaultCenter().post(MaterialImageChangedNotification, this,
                                                                   {{MaterialKey, *forMaterial->name()}});
}

void PBRDocument::updateFilterSetting(const FilterSetting& setting, FilterName forName,
                                      const platform::scene::MaterialPtr& material, const platform::scene::NodePtr&) {
    configuration_.setFilterSetting(setting, forName, material);
}

bool PBRDocument::removeImageFilterMask(const ImageFilterMask& mask) {
    const std::string name = mask.imageMask().filename;
    if (docWrapper_) {
        if (auto member = docWrapper_->fileWrapper(name)) {
            docWrapper_->removeFileWrapper(member);
            return true;
        }
    }
    // The file name comes from the document: only a plain name, which stays inside the masks or package folder, is
    // looked for on disk.
    if (!platform::foundation::FileWrapper::isValidMemberName(name)) return false;
    const fs::path file = mask.url();
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(file, ec))) return false;
    fs::remove(file, ec);
    return true;
}

} // namespace surfkit
