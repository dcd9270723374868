// Merging the material of a single-material package into a document (pasted, or dropped onto the 3D view), and
// opening such a package as a document of its own.
//
// Member names that come from the package's JSON (mapping identifiers, thumbnail names) are used only when they are
// plain file names. The imported photo's member gets a name that no member, mapping path or mapping identifier of the
// document uses, so that it never replaces, or is mistaken for, the photo of another material or variant.
#include <limits>

#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/Imaging/ImageCodec.h"
#include "SurfkitCore/PBRConfiguration/TextSupport.h"
#include "SurfkitCore/PBRDocument/PBRDocument.h"
#include "SurfkitCore/PBRDocument/PBRDocumentError.h"
#include "SurfkitCore/PBRDocument/PBRScene.h"

namespace surfkit {

using platform::foundation::FileWrapper;
using platform::foundation::NotificationCenter;
using platform::foundation::UserInfo;

namespace {

[[noreturn]] void throwImportError() {
    throw PBRDocumentError(PBRDocumentError::Code::libraryImportError);
}

const std::vector<std::uint8_t>* memberContents(const FileWrapper& package, const std::string& name) {
    if (!FileWrapper::isValidMemberName(name)) return nullptr;
    const auto member = package.fileWrapper(name);
    return member ? member->regularFileContents() : nullptr;
}

// The picture the package records as the thumbnail of the material; none when any piece is missing.
platform::imaging::BitmapPtr packageThumbnail(const Configuration& incoming, const FileWrapper& package,
                                              const std::string& material) {
    if (!incoming.thumbnails) return nullptr;
    const auto entry = incoming.thumbnails->find(material);
    if (entry == incoming.thumbnails->end()) return nullptr;
    const auto* contents = memberContents(package, entry->second);
    if (!contents) return nullptr;
    try {
        return platform::imaging::decodeImage(*contents);
    } catch (const std::exception&) {
        return nullptr;
    }
}

} // namespace

std::filesystem::path PBRDocument::fileURLOfPackage(const FileWrapperPtr& fileWrapper) {
    if (!fileWrapper || !fileWrapper->preferredFilename() || fileWrapper->preferredFilename()->empty())
        throwImportError();
    return std::filesystem::path(*fileWrapper->preferredFilename());
}

void PBRDocument::addMaterialFrom(const FileWrapperPtr& fileWrapper) {
    // A package without a configuration holds no material; reading it would make up a new one.
    const auto* json =
        fileWrapper && fileWrapper->isDirectory() ? fileWrapper->fileWrapper(ConfigurationFileName).get() : nullptr;
    if (!json || !json->isRegularFile()) throwImportError();
    auto reader = std::make_shared<PBRDocument>();
    reader->readPBRConfiguration(fileWrapper, PBRPackageDocumentType);
    const Configuration& incoming = reader->configuration();
    if (incoming.materials.empty()) throwImportError();
    const std::string sourceName = incoming.materials.front();
    const MaterialConfig* source = findMaterial(incoming.materialConfig, sourceName);
    if (!source) throwImportError();

    const std::string newName = configuration_.newMaterialName(sourceName, std::nullopt, configuration_.selection);
    const bool sameDocument = identifier() == incoming.identifier();
    const std::optional<ImportedPhoto> photo = importedPhoto(incoming, *source, *fileWrapper, newName, sameDocument);
    MaterialConfig material(newName, *source);
    if (!configuration_.selection.sceneIndex)
        addImportedMaterial(std::move(material), newName, photo, packageThumbnail(incoming, *fileWrapper, sourceName));
    else
        addImportedVariant(material, newName, photo);
}

std::optional<PBRDocument::ImportedPhoto>
PBRDocument::importedPhoto(const Configuration& incoming, const MaterialConfig& source, const FileWrapper& package,
                           const std::string& newName, bool sameDocument) const {
    if (!source.filterConfig || !source.filterConfig->imageFile) return std::nullopt;
    const std::string& imageFile = *source.filterConfig->imageFile;
    const auto mapping = incoming.fileMappingForPath(imageFile);
    if (!mapping || !memberContents(package, mapping->identifier)) return std::nullopt;
    if (docWrapper_ && !docWrapper_->isDirectory()) return std::nullopt;

    const std::string named = text::appendingPathExtension(newName, text::pathExtension(imageFile)).value_or(newName);
    const std::string candidate = freeFilename(named, [this](const std::string& name) {
        return (docWrapper_ && docWrapper_->fileWrapper(name)) || configuration_.fileMappingForPath(name) ||
               configuration_.fileMappingForIdentifier(name);
    });
    if (!FileWrapper::isValidMemberName(candidate)) return std::nullopt;
    // Cut from this very document, whose package still holds the photo: a second path to the same member will do.
    if (sameDocument && configuration_.fileMappingForIdentifier(mapping->identifier) && docWrapper_ &&
        docWrapper_->fileWrapper(mapping->identifier))
        return ImportedPhoto{candidate, mapping->identifier, nullptr};
    auto member = FileWrapper::regularFileWithContents(*memberContents(package, mapping->identifier));
    member->setPreferredFilename(candidate);
    return ImportedPhoto{candidate, candidate, std::move(member)};
}

void PBRDocument::storeImportedPhoto(const ImportedPhoto& photo) {
    if (!configuration_.fileMappingForPath(photo.path)) configuration_.addFileMapping(photo.path, photo.identifier);
    if (!photo.member) return;
    if (!docWrapper_) docWrapper_ = FileWrapper::directoryWithFileWrappers();
    // The name is free (importedPhoto chose it so): nothing is replaced.
    docWrapper_->addFileWrapper(photo.member);
}

void PBRDocument::addImportedMaterial(MaterialConfig material, const std::string& name,
                                      const std::optional<ImportedPhoto>& photo,
                                      platform::imaging::BitmapPtr thumbnail) {
    if (projectScenes_.empty() || !projectScenes_.front()->scene()) throwImportError();
    configuration_.MaterialStoring<Configuration>::setMaterialConfig(material, name, std::nullopt, std::nullopt,
                                                                     std::nullopt);
    if (photo) {
        if (MaterialConfig* stored = findMaterial(configuration_.materialConfig, name); stored && stored->filterConfig)
            stored->filterConfig->imageFile = photo->path;
        storeImportedPhoto(*photo);
    }
    auto scene = std::make_shared<PBRProjectScene>(std::nullopt, projectScenes_.front()->scene(), name, nullptr);
    scene->setLoaded(true);
    if (thumbnail) {
        scene->setThumbnail(std::move(thumbnail));
        registerThumbnail(name);
        thumbnails_.try_emplace(name, scene);
    }
    addProjectScene(scene);
    autosaveIfSafe();
}

void PBRDocument::addImportedVariant(const MaterialConfig& material, const std::string& name,
                                     const std::optional<ImportedPhoto>& photo) {
    const auto projectScene = selectedProjectScene();
    const std::optional<std::string> current = configuration_.currentMaterialName();
    const ConfigurationSelection selection = configuration_.selection;
    // The material that gains the variant: the selected scene's, or the document's own without a scene list. Without
    // one the variant would not be stored, and its photo would land on another record.
    const auto owner = configuration_.materialConfigFor(configuration_.scenes ? selection.sceneIndex : std::nullopt,
                                                        selection.materialIndex);
    if (!projectScene || !current || !owner) throwImportError();

    configuration_.setMaterialConfig(material, name, std::nullopt, selection.sceneIndex, selection.materialIndex,
                                     std::numeric_limits<Index>::max());
    if (photo) {
        if (configuration_.scenes) configuration_.setFilterImageFile(photo->path, *current, name);
        storeImportedPhoto(*photo);
    }
    ConfigurationSelection next = selection;
    if (const SceneConfig* scene = configuration_.scenes ? configuration_.selectedScene() : nullptr) {
        if (const MaterialConfig* stored = findMaterial(scene->materialConfig, *current);
            stored && !stored->variants().empty())
            next.variantIndex = static_cast<Index>(stored->variants().size()) - 1;
    }
    UserInfo info{{ProjectSceneKey, projectScene}, {SelectionKey, next}};
    if (const auto& shown = projectScene->scene(); shown && shown->selectedNode()) {
        setSelection(shown->selectedNode(), next);
        info[NodeKey] = shown->selectedNode();
    }
    autosaveIfSafe();
    NotificationCenter::defaultCenter().post(MaterialVariantsChangedNotification, this, std::move(info));
}

} // namespace surfkit
