// Material documents: one material cut out of a document as a small document of its own, its package, the package
// written as a temporary file for an export or a copy, and the copy put on a pasteboard. Also storing one material
// property with its live update and colour notice.
#include <algorithm>
#include <mutex>

#include "Platform/Foundation/NotificationCenter.h"
#include "SurfkitCore/PBRConfiguration/ColorManager.h"
#include "SurfkitCore/PBRDocument/PBRDocument.h"
#include "SurfkitCore/PBRDocument/PBRDocumentError.h"
#include "SurfkitCore/PBRDocument/PBRMaterialVariant.h"
#include "SurfkitCore/PBRFilter/FilterSet.h"

namespace surfkit {

namespace fs = std::filesystem;
using platform::foundation::FileWrapperPtr;
using platform::scene::MaterialPtr;

namespace {

// The package of the latest copy: it has to outlive the copy, since a clipboard may point at it, until the next copy
// takes its place or the program ends. Copies happen on the main thread; the mutex only keeps the slot sound.
class CopiedPackage {
public:
    ~CopiedPackage() { remove(folder_); }

    void replace(const fs::path& path) {
        fs::path previous;
        {
            std::lock_guard lock(mutex_);
            previous = std::exchange(folder_, path.parent_path());
        }
        remove(previous);
    }

private:
    static void remove(const fs::path& folder) {
        std::error_code ec;
        if (!folder.empty()) fs::remove_all(folder, ec);
    }

    std::mutex mutex_;
    fs::path folder_;
};

CopiedPackage& copiedPackage() {
    static CopiedPackage package;
    return package;
}

} // namespace

std::shared_ptr<PBRDocument> PBRDocument::document(const std::string& with,
                                                   const ConfigurationView& materialConfiguration,
                                                   const std::optional<PBRConfigurationSetting>& setting) {
    Configuration configuration = Configuration::configurationNamed(with, configuration_);
    MaterialConfig record(with, materialConfiguration, setting);
    // A flat document's relative paths are read against its own folder, which the material document does not have:
    // they go along as the files they stand for.
    if (!isPackageForm() && documentFolder()) {
        const auto absolute = [this](std::string& path) {
            if (fs::path(path).is_relative()) path = resolvedFilePath(path).string();
        };
        if (record.filterConfig && record.filterConfig->imageFile) absolute(*record.filterConfig->imageFile);
        const std::vector<std::string> images = materialDictionary::imageFiles(record.material);
        for (auto& [key, value] : record.material)
            if (std::find(images.begin(), images.end(), value) != images.end()) absolute(value);
    }
    if (record.filterConfig && !record.filterConfig->imageFile) record.filterConfig->imageFile = with;
    configuration.materialConfig = {{with, std::move(record)}};
    configuration.asset.identifier = identifier();

    auto materialDocument = std::make_shared<PBRDocument>();
    materialDocument->setConfiguration(std::move(configuration));
    // Shared, not copied: the package builder takes the source photo and the masks from it.
    materialDocument->setFilterSet(filterSet_);
    if (auto picture = thumbnailFor(materialConfiguration.name))
        materialDocument->thumbnails_[with] = std::make_shared<PBRMaterialVariant>(with, std::move(picture));
    return materialDocument;
}

std::shared_ptr<PBRDocument>
PBRDocument::documentForCurrentSelection(const std::optional<std::string>& with,
                                         const std::optional<PBRConfigurationSetting>& setting) {
    const std::optional<std::string> name = with ? with : configuration_.selectedConfigurationName();
    if (!name) return nullptr;
    const std::optional<MaterialConfig> record = configuration_.selectedMaterialConfig();
    if (!record) return nullptr;
    const ConfigurationView chosen = record->selectedConfiguration();
    return document(*name, chosen, setting ? setting : chosen.setting);
}

std::shared_ptr<PBRDocument> PBRDocument::documentForSelection(const ConfigurationSelection& selection,
                                                               const std::optional<std::string>& with,
                                                               const std::optional<PBRConfigurationSetting>& setting) {
    const std::optional<MaterialConfig> record =
        configuration_.materialConfigFor(selection.sceneIndex, selection.materialIndex);
    if (!record) return nullptr;
    auto materialDocument =
        document(with.value_or(record->name), record->defaultConfiguration(), setting ? setting : record->setting);
    // The filter set holds the photo and masks of the material it stands for; given to the copy of another
    // material, the package builder would store that photo under the other material's photo path.
    const bool standsForIt = filterSet_ && selection.sceneIndex == configuration_.selection.sceneIndex &&
                             filterSet_->currentMaterialName() == record->name && !filterSet_->currentVariant();
    if (!standsForIt) materialDocument->setFilterSet(nullptr);
    return materialDocument;
}

FileWrapperPtr PBRDocument::createFileWrapper(const std::optional<std::string>& with) {
    std::optional<std::string> name = with;
    if (!name) name = configuration_.currentVariantName();
    if (!name) name = configuration_.currentMaterialName();
    if (!name) throw PBRDocumentError(PBRDocumentError::Code::libraryImportError);
    const auto materialDocument = documentForCurrentSelection(name, std::nullopt);
    return materialDocument ? materialDocument->fileWrapper(PBRPackageDocumentType) : nullptr;
}

FileWrapperPtr PBRDocument::createFileWrapper(const ConfigurationSelection& selection,
                                              const std::optional<std::string>& with) {
    const auto materialDocument = documentForSelection(selection, with, std::nullopt);
    return materialDocument ? materialDocument->fileWrapper(PBRPackageDocumentType) : nullptr;
}

std::optional<fs::path> PBRDocument::createExportDocument(const std::optional<std::string>& with) {
    const FileWrapperPtr wrapper = createFileWrapper(with);
    if (!wrapper) return std::nullopt;
    return writeTempFileWrapper(wrapper, ExportMaterialBaseName);
}

namespace {

// Writes the copy's package and puts it on the pasteboard; the pasteboard is touched only once the file is written.
bool putCopy(const FileWrapperPtr& wrapper, Pasteboard& to) {
    const fs::path written = PBRDocument::writeTempFileWrapper(wrapper, PBRDocument::CopyMaterialBaseName);
    copiedPackage().replace(written);
    to.declareTypes({Pasteboard::fileContentsType});
    to.clearContents();
    to.writeFileWrapper(*wrapper);
    return true;
}

} // namespace

bool PBRDocument::copyMaterial(const ConfigurationSelection& selection, const std::optional<std::string>& title,
                               Pasteboard& to) {
    const auto materialDocument = documentForSelection(selection, title, std::nullopt);
    if (!materialDocument) return false;
    try {
        return putCopy(materialDocument->fileWrapper(PBRPackageDocumentType), to);
    } catch (...) {
        handleMessage(CopyMaterialMessage, std::current_exception(), nullptr);
        return false;
    }
}

bool PBRDocument::copyMaterial(const std::optional<std::string>& with, Pasteboard& to) {
    try {
        const FileWrapperPtr wrapper = createFileWrapper(with);
        return wrapper && putCopy(wrapper, to);
    } catch (...) {
        handleMessage(CopyMaterialMessage, std::current_exception(), nullptr);
        return false;
    }
}

bool PBRDocument::copyMaterial(const std::optional<std::string>& with) {
    return copyMaterial(with, *Pasteboard::general());
}

std::vector<std::string> PBRDocument::writableTypes(const Pasteboard&) {
    return {Pasteboard::fileContentsType};
}

void PBRDocument::addMaterialConfig(const std::string& value, const std::string& forKeyPath,
                                    const std::vector<MaterialPtr>& items) {
    configuration_.addMaterialConfig(value, forKeyPath, items);
    for (const MaterialPtr& material : items)
        syncValue(value, forKeyPath, material);
    if (value.starts_with('#'))
        platform::foundation::NotificationCenter::defaultCenter().post(
            ColorManager::ColorChangedNotification, this,
            {{ColorManager::colorKey, value}, {ColorManager::keyPathKey, forKeyPath}});
}

} // namespace surfkit
