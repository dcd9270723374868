// The material document: one configuration and what the system derives from it while the document is open (the
// package wrapper, the filter set of the current material, the image cache), the image files it failed to read, and
// the image provider every component asks for an image of a stored path.
//
// A document's life: it is read (readPBRConfiguration, from a flat ".pbr" file, a ".pbrp" package folder or a package
// wrapper in memory; a glTF file opens as a new document with that file as its scene), and its project scenes are
// built (defaultScene, addProjects). A selection then shows one material: select() picks the project scene, the node
// and the variant, loading the scene when needed, and configures the live materials from the stored records. Edits
// (crop and recipes, source photos, stored values, names, variants, imported materials) change the configuration
// under undo and keep the live materials in step; the package builder brings the package up to date on every save
// (PBRFileWrapper), in either form. An export asks the document for the node and file name to export, and reads the
// images through it as its image provider. Closing lets go of the scenes, the filter set and the package.
//
// The class is spread over sources by concern; each section of the class below names its source:
// - PBRDocument.cpp: the object, its life cycle, the files it could not read, closing and the host hooks;
// - PBRDocumentFiles.cpp: reading and writing both file forms, the package builder, the package snapshot;
// - PBRDocumentPackage.h/.cpp (detail): the package members being built, the records of members taken out;
// - PBRDocumentEdits.cpp: crop and recipe edits;
// - PBRDocumentSourceImages.cpp: the materials' source photos;
// - PBRDocumentThumbnails.cpp: the pictures of materials and scenes;
// - PBRDocumentImagePaths.cpp: stored paths and package members;
// - PBRDocumentImages.cpp: image files and the image provider;
// - PBRDocumentTemporaryFiles.cpp: a package or an image written into a private temporary folder;
// - PBRDocumentMaterialDocuments.cpp: one material as a document of its own, its package, the pasteboard;
// - PBRDocumentSync.cpp: live materials kept in step with an edited property, renaming a user scene;
// - PBRDocumentNodeStates.cpp: the export states of nodes;
// - PBRDocumentMaterialNames.cpp: material names;
// - PBRDocumentProjectScenes.cpp: building, adding, removing, configuring and finding project scenes;
// - PBRDocumentApplyConfiguration.cpp: which stored configuration belongs to a live material, applying one;
// - PBRDocumentSelectionState.cpp: the selection state and the changes that do not switch the scene;
// - PBRDocumentDefaultScene.cpp: the default preview scene of each kind of preview;
// - PBRDocumentSelect.cpp: selecting project scene, node and variant;
// - PBRDocumentVariants.cpp: material variants;
// - PBRDocumentPackageFiles.cpp: releasing the package files a material or variant alone used, putting them back;
// - PBRDocumentImport.cpp: merging a material package into the document, opening one as a document;
// - PBRDocumentReloading.cpp: changed scene files and package members;
// - PBRDocumentExportSettings.cpp: the export settings of user scenes, the node and file name an export takes.
//
// A document belongs to the thread that uses it (the main thread in the application) and holds no lock. Create it
// with std::make_shared: the filter set and the scenes hold it weakly.
#pragma once

#include <any>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Foundation/Document.h"
#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/Scene/Material.h"
#include "Platform/Scene/Node.h"
#include "Platform/Scene/URL.h"
#include "SurfkitCore/PBRConfiguration/Crop.h"
#include "SurfkitCore/PBRConfiguration/FilterName.h"
#include "SurfkitCore/PBRConfiguration/FilterSetting.h"
#include "SurfkitCore/PBRConfiguration/PBRDocumentFileType.h"
#include "SurfkitCore/PBRConfiguration/PBRImageProvider.h"
#include "SurfkitCore/PBRDocument/PBRDocumentPackage.h"
#include "SurfkitCore/PBRDocument/PBRNodeState.h"
#include "SurfkitCore/PBRDocument/PBRProjectScene.h"
#include "SurfkitCore/PBRDocument/Pasteboard.h"
#include "SurfkitCore/PBRDocument/SceneFileWatch.h"
#include "SurfkitCore/PBRDocument/Thumbnailing.h"
#include "SurfkitCore/PBRDocument/URLRequestError.h"
#include "SurfkitCore/PBRFilter/ConfigurationDocument.h"
#include "SurfkitCore/PBRFilter/FilterSet.h"
#include "SurfkitCore/PBRLibrary/ImageCache.h"
#include "SurfkitCore/PBRLibrary/MonitorEvent.h"
#include "SurfkitCore/PBRLibrary/VariantNode.h"

namespace surfkit {

class ImageFilterMask;

// Posted on the main queue, after the setter returned, each time a document's file URL is set; object: the
// PBRDocument, no user info.
inline constexpr const char* FileURLDidSetNotification = "FileURLDidSetNotification";

class PBRDocument : public platform::foundation::Document,
                    public ConfigurationDocument,
                    public PBRImageProvider,
                    public std::enable_shared_from_this<PBRDocument> {
public:
    using FileType = PBRDocumentFileType;
    using FileWrapperPtr = platform::foundation::FileWrapperPtr;
    using Thumbnails = std::map<std::string, ThumbnailingPtr>;

    static constexpr const char* ConfigurationFileName = "Configuration.json";
    // The base name of the source-photo members "Image.jpg" and "Image.png" that a package may hold.
    static constexpr const char* ImageFileName = "Image";
    // The type names of the flat and the package form, and of the glTF files a document can be opened from.
    static constexpr const char* PBRDocumentType = "org.lumatex.document";
    static constexpr const char* PBRPackageDocumentType = "org.lumatex.packagedocument";
    static constexpr const char* GLTFModelType = "GLTF Model";

    // The notifications of document edits, posted on the default center with the document as object.
    static constexpr const char* DocumentSavedNotification = "DocumentSavedNotification";
    // Posted on the saving thread, object the document, before either form is written: the last moment to bring
    // what the file will hold up to date (a thumbnail waiting for renders).
    static constexpr const char* DocumentWillSaveNotification = "DocumentWillSaveNotification";
    static constexpr const char* NodeStateChangedNotification = "NodeStateChangedNotification";
    static constexpr const char* MaterialNameChangedNotification = "MaterialNameChangedNotification";
    static constexpr const char* MaterialImageChangedNotification = "MaterialImageChangedNotification";
    static constexpr const char* MaterialVariantsChangedNotification = "MaterialVariantsChangedNotification";
    static constexpr const char* MaterialConfigurationChangedNotification = "MaterialConfigurationChangedNotification";
    static constexpr const char* MaterialSelectionWillChangeNotification = "MaterialSelectionWillChangeNotification";
    static constexpr const char* AddedProjectScenesNotification = "AddProjectScenesNotification";
    static constexpr const char* RemovedProjectScenesNotification = "RemoveProjectScenesNotification";
    static constexpr const char* ProjectSceneStartLoadingNotification = "ProjectSceneStartLoadingNotification";
    static constexpr const char* SceneChangedNotification = "SceneChangedNotification";

    // The user-info keys of DocumentSavedNotification (the written file's path and its type name) and of
    // MaterialImageChangedNotification (the material's name; for a changed source photo also the new and the old
    // path, "" for none).
    static constexpr const char* URLKey = "URL";
    static constexpr const char* TypeKey = "Type";
    static constexpr const char* MaterialKey = "Material";
    static constexpr const char* NewValueKey = "newValue";
    static constexpr const char* OldValueKey = "oldValue";

    // The undo action names of the edits.
    static constexpr const char* UpdateCropActionName = "Update Crop";
    static constexpr const char* SetImageFileActionName = "Set Image File";

    // The messages the core hands to handleMessage, and the one the host's image-error handling passes on.
    static constexpr const char* SelectGeometryNodeMessage = "Please select a geometry node to apply material!";
    static constexpr const char* CopyMaterialMessage = "Copy Material";
    static constexpr const char* ReloadingProjectFailedMessage = "Reloading Project failed";
    static constexpr const char* CannotConfigProjectSceneMessage = "Cannot config project scene";
    static constexpr const char* RemoveVariantMessage = "Remove Variant";
    static constexpr const char* LoadImageMessage = "Load Image";
    // The alert of presentSceneLoadError: this message, the error's description, one "OK" button.
    static constexpr const char* LoadingSceneFailedMessage = "Loading Scene failed";

    using MessageCompletion = std::function<void(const std::string& message, std::exception_ptr error)>;
    using ImageLoadCompletion =
        std::function<void(std::optional<std::filesystem::path> url, std::optional<std::vector<std::uint8_t>> data,
                           std::exception_ptr error)>;

    // A new document with a new configuration.
    PBRDocument();
    // The same, then the file URL is set (so FileURLDidSetNotification follows).
    explicit PBRDocument(const std::filesystem::path& fileURL);
    // The same with the given configuration, or a new one for none.
    explicit PBRDocument(std::optional<Configuration> configuration);
    // Drops its undo actions, then releases, in order: the selected and all project scenes, thumbnails, filter set,
    // package wrapper and image cache, watermark, permission requests.
    ~PBRDocument() override;

    // The type of a file by its extension, as fileTypes::fileTypeForURL.
    static FileType fileTypeForURL(const std::filesystem::path& url) { return fileTypes::fileTypeForURL(url); }

    // --- The document's state --------------------------------------------------------------------------------------
    // The material-cache key of the current selection: the identifier alone without a selected scene, else the
    // identifier, "@", the scene index, "@" and the material index or "-". The argument does not enter the key.
    virtual std::string materialKey(const std::optional<std::string>& name) const;

    std::shared_ptr<FilterSet> filterSet() const override { return filterSet_; }
    void setFilterSet(std::shared_ptr<FilterSet> filterSet) { filterSet_ = std::move(filterSet); }
    // Whether reading a package watches its folder for changes; the application's document answers true.
    virtual bool installFileMonitor() const { return false; }
    // The package form's folder with its members; none for a flat document and for a new one until it is saved
    // as a package.
    const FileWrapperPtr& docWrapper() const { return docWrapper_; }
    void setDocWrapper(FileWrapperPtr wrapper) { docWrapper_ = std::move(wrapper); }
    std::optional<Watermark> watermark() const override { return watermark_; }
    void setWatermark(std::optional<Watermark> watermark) { watermark_ = std::move(watermark); }
    // The identifier in the configuration's header; it names the document in material keys and image caches.
    std::string identifier() const override { return configuration_.identifier(); }
    // The document's image cache; none until the first image file is loaded.
    ImageCache* imageCache() const { return imageCache_.get(); }
    bool supressUndo() const { return supressUndo_; }
    void setSupressUndo(bool value) { supressUndo_ = value; }
    // The current picture of each thumbnail key: project scenes under their labels, material variants under their
    // names.
    const Thumbnails& thumbnails() const { return thumbnails_; }
    void setThumbnails(Thumbnails thumbnails) { thumbnails_ = std::move(thumbnails); }
    // The scenes that show the document's materials: its built-in scenes, then its user scenes.
    const std::vector<std::shared_ptr<PBRProjectScene>>& projectScenes() const { return projectScenes_; }
    void setProjectScenes(std::vector<std::shared_ptr<PBRProjectScene>> scenes) { projectScenes_ = std::move(scenes); }
    // The project scene the current selection lies in; held weakly, so none once the scene is gone.
    std::shared_ptr<PBRProjectScene> selectedProjectScene() const { return selectedProjectScene_.lock(); }
    void setSelectedProjectScene(const std::shared_ptr<PBRProjectScene>& scene) { selectedProjectScene_ = scene; }

    const Configuration& configuration() const override { return configuration_; }
    void modifyConfiguration(const std::function<void(Configuration&)>& change) override { change(configuration_); }
    void setConfiguration(Configuration configuration) { configuration_ = std::move(configuration); }

    // Sets the file URL, then queues FileURLDidSetNotification on the main queue.
    void setFileURL(std::optional<std::filesystem::path> url) override;
    // The flat form ".pbr", the package form ".pbrp" (a folder), and glTF files, which are only read.
    const platform::foundation::DocumentTypeRegistry& typeRegistry() const override;
    // Whether the document is in the package form: its file type is exactly PBRPackageDocumentType.
    bool isPackageForm() const { return fileType() == PBRPackageDocumentType; }

    // --- Files it could not read -----------------------------------------------------------------------------------
    // Records that reading the file failed, unless an entry of the same selection and error code is there already
    // (the file is not compared).
    virtual void addPermissionRequest(const std::filesystem::path& url, std::exception_ptr error);
    // None, never an empty list, when nothing is recorded.
    std::optional<std::vector<URLRequestError>> permissionRequests() const;
    // Each entry's description followed by a line feed; empty for none.
    std::string permissionRequestsDescription() const;
    void clearPermissionRequests() { permissionRequests_.clear(); }

    // --- Closing ---------------------------------------------------------------------------------------------------
    // Called with every answer to a close request, refusals included, before the requester learns it; releases what
    // belongs to the open document. The base releases nothing.
    virtual void cleanup(bool willClose);
    // Keeps the answer, asks the base's close question, and on its answer runs cleanup and then the answer.
    void canClose(CloseAnswer answer) override;

    // --- Host hooks: how the core reports to a user --------------------------------------------------------------
    // The core shows nothing and calls the completion at once, on the calling thread, with the same message and
    // error. Called on whatever thread the reporting operation runs on; an override that shows something moves to
    // the main queue itself.
    virtual void handleMessage(const std::string& message, std::exception_ptr error,
                               MessageCompletion completionHandler);
    // The host may resolve an image file that failed to load (a URL or bytes, or an error). The core calls the
    // completion at once with no URL, no data and the given error.
    virtual void handleImageLoadError(std::exception_ptr error, const std::string& path,
                                      ImageLoadCompletion completionHandler);
    // The host warns that a scene file could not be loaded (LoadingSceneFailedMessage); the core shows nothing.
    virtual void presentSceneLoadError(std::exception_ptr error);

    // --- Document files (PBRDocumentFiles.cpp) ----------------------------------------------------------------------
    // The flat form (PBRDocumentType) is one file of the configuration's JSON; the package form
    // (PBRPackageDocumentType) a folder with that JSON as "Configuration.json" and the images the document uses.
    using Document::read;
    // A glTF file (GLTFModelType) becomes the only scene of a new, untitled package document; any other type is read
    // by readPBRConfiguration.
    void read(const std::filesystem::path& url, const std::string& typeName) override;
    // The package wrapper becomes the result of readPBRConfiguration (none for another type).
    void read(const FileWrapperPtr& wrapper, const std::string& typeName) override;
    // Reads either form from disk; afterwards the file URL is the URL and the document has a filter set. A flat file
    // that cannot be read or decoded, and a package folder that cannot be read, throw the reader's error and leave
    // the document as it was; another type name reads nothing.
    virtual void readPBRConfiguration(const std::filesystem::path& url, const std::string& typeName);
    // Reads the package form from a wrapper in memory and gives the wrapper back (none for another type name, which
    // changes nothing). A package without a "Configuration.json" file reads as a new configuration; one whose
    // "Configuration.json" does not decode throws the decoder's error and changes nothing. A member "Image.jpg"
    // (else "Image.png") becomes the current source photo's member when its path has no mapping to a member that
    // exists.
    virtual FileWrapperPtr readPBRConfiguration(const FileWrapperPtr& wrapper, const std::string& typeName);
    // The platform's entry of a save: writes the form of the type where the save asks (see writePBRDocument).
    void write(const std::filesystem::path& url, const std::string& typeName) override;
    // Writes the form of the type to url atomically and then posts DocumentSavedNotification ("URL", "Type"). A
    // package is built by the package builder and becomes the document's package wrapper; files that did not change
    // since they were read from or written to url are not written again. Throws the encoder's or the write's error,
    // and DocumentError::unsupportedType for a type name that is neither form; nothing is posted then.
    virtual void writePBRDocument(const std::filesystem::path& url, const std::string& typeName);
    // The package builder applied to the package wrapper; the type name is not used.
    FileWrapperPtr fileWrapper(const std::string& typeName) override;
    FileWrapperPtr PBRFileWrapper(const std::string& typeName);
    // Brings the given folder (a new one for none) up to date with the document and gives it back: the current
    // source photo unless a member stands for it already, the filter set's masks and source masks, the thumbnails,
    // the image files the material records reference unless their member exists, and "Configuration.json". Adds the
    // mappings and thumbnail names it needs to the configuration. Throws when the source photo's file exists but
    // cannot be read and when encoding the configuration fails.
    FileWrapperPtr PBRFileWrapper(const FileWrapperPtr& fileWrapper, const std::string& typeName);
    // Removes the package member of that name, then adds the wrapper under its preferred name (forName when it has
    // none); true when the package wrapper changed, always false without one.
    bool replace(const FileWrapperPtr& fileWrapper, const std::string& forName);
    // A package of the current state in a new temporary folder, under the document's file name with the package
    // extension; the caller removes the folder. None for a document that was never saved. Throws when the folder
    // cannot be made or the package cannot be built or written (the folder is then removed).
    virtual std::optional<std::filesystem::path> duplicateTempory();

    // --- Crop and recipe edits (PBRDocumentEdits.cpp) ----------------------------------------------------------
    // Gives the material's photo the crop (none removes it) through the filter set. Nothing happens when the crop is
    // the one it has. Registers "Update Crop" unless registerUndo is false or supressUndo is set. When the crop
    // changed on a named material, the edited masks are put into the package again, every filter takes the crop and
    // MaterialImageChangedNotification is posted.
    void updateCrop(const std::optional<Crop>& crop, const platform::scene::MaterialPtr& forMaterial,
                    bool registerUndo);
    // Stores the map's recipe for the material (its current variant); no undo, nothing posted: the caller does both.
    void updateFilterSetting(const FilterSetting& setting, FilterName forName,
                             const platform::scene::MaterialPtr& material, const platform::scene::NodePtr& node);
    // Removes the mask's package member, else its file; false when there was neither. Only a mask file name that is
    // a plain file name is deleted from disk, so a document cannot name another file to delete.
    bool removeImageFilterMask(const ImageFilterMask& mask);

    // --- Source photos of the materials (PBRDocumentSourceImages.cpp) -------------------------------------------
    // The photo path of the material's selected configuration (its selected variant, else itself).
    std::optional<std::string> imageFileFor(const std::string& materialName) const;
    // The photo path of the material (and variant) at the selection's indices, in the selected scene when the
    // selection names one and the configuration lists scenes; none without a material index.
    std::optional<std::string> imageFileFor(const ConfigurationSelection& selection) const;
    std::optional<std::string> currentImageFile() const;
    // The current material's photo resolved to a file; none when it has none.
    std::optional<std::filesystem::path> imageURL() const;
    std::optional<std::filesystem::path> imageURLFor(const ConfigurationSelection& selection) const;
    // Changes the material's photo (none removes it) with undo ("Set Image File"), makes the material and variant
    // current, and posts MaterialImageChangedNotification with "Material", "newValue" and "oldValue". The same path
    // again changes nothing. Undo also puts back a package member and mapping that the change removed.
    void updateImage(const std::string& forMaterial, const std::optional<std::string>& variantName,
                     const std::optional<std::string>& file);
    // The working step of updateImage, without undo or notification: the previous photo's member and mapping leave
    // the package, the new file enters it (willAddImage), and the path is stored.
    void setFilterImageFile(const std::optional<std::string>& file, const std::optional<std::string>& forMaterial,
                            const std::optional<std::string>& variant);
    void setFilterImageFile(const std::optional<std::string>& file, const platform::scene::MaterialPtr& forMaterial);
    // The file becomes the current material's photo (by its absolute path); nothing without a current material.
    void importImage(const std::filesystem::path& url);

    // --- Thumbnails (PBRDocumentThumbnails.cpp) ------------------------------------------------------------------
    // The key's picture in memory, else the package member recorded for the key (in a flat document the file beside
    // it), decoded (and not kept); none when neither gives an image.
    platform::imaging::BitmapPtr thumbnailFor(const std::string& key) const;
    // The picture of the scene the selection names; on a built-in scene, that of the selected variant when the
    // material has a variant at the selection's variant index.
    platform::imaging::BitmapPtr thumbnailFor(const ConfigurationSelection& selection) const;
    // The selected project scene's picture, or on a built-in scene with a current variant that variant's (none while
    // the variant has none); none without a selected scene.
    platform::imaging::BitmapPtr currentThumbnail() const;
    // Takes the picture rendered of the project scene, for the current variant on a built-in scene with one, else for
    // the scene, and records its package file name; marks the document changed when asked. A picture of a scene
    // that is not the selected one is dropped.
    void updateThumbnail(const platform::imaging::BitmapPtr& picture, const std::shared_ptr<PBRProjectScene>& forScene,
                         bool updateChangeCount);
    // Records the package file name of the key's picture: the member of the name recorded before leaves the package,
    // then the key takes "<key>_thumbnail.png", or "<key>_<n>_thumbnail.png" for the first n from 1 that no member
    // has.
    void registerThumbnail(const std::string& forKey);

    // --- Image paths and package members (PBRDocumentImagePaths.cpp) ----------------------------------------------
    FileWrapperPtr documentWrapper() const override { return docWrapper_; }
    std::optional<std::filesystem::path> documentURL() const override { return fileURL(); }
    // The file a stored path stands for. In the package form a mapped path, or a path that names a member, is that
    // member of the document's folder; otherwise resolvedFilePath. Never fails.
    std::filesystem::path imageURL(const std::string& forFilePath) const override;
    // A stored path as a file, without looking at package members: an absolute path as it is; a relative one in the
    // selected scene file's folder when a file is there, else in the document's folder (an untitled document's: the
    // current folder), else where the first of those places would have it.
    std::filesystem::path resolvedFilePath(const std::string& path) const;
    // The folder the document's file lies in; none for an untitled document.
    std::optional<std::filesystem::path> documentFolder() const;
    // The bytes of the package member the path stands for (its mapping's member, "Image.jpg" or "Image.png" for
    // "./Image.jpg" and "./Image.png", a member of that name), or none; none outside the package form.
    std::optional<std::vector<std::uint8_t>> packageImageData(const std::string& forFilePath) const;
    // Puts a newly referenced file into the package and autosaves when that is safe; only in the package form and
    // only for a path without mapping.
    virtual void willAddImage(const std::string& forFilePath);
    // Reads the file at the path (taken literally) into a new member under a free name and maps the path to it
    // unless it is mapped; none when there is no package wrapper or the file cannot be read.
    FileWrapperPtr addFileWrapper(const std::string& forFilePath);
    // The path's last component, or "<base>_<n>.<extension>" for the first n from 1 whose name no member has.
    std::string uniqueWrapperFilename(const std::string& forPath) const;
    // Autosaves when checkAutosavingSafety allows it; every failure is silent.
    void autosaveIfSafe();

    // --- Image files and the image provider (PBRDocumentImages.cpp) -----------------------------------------------
    // The cached files sorted by the last component of their path, case-sensitive, equal names in cache order.
    std::vector<std::shared_ptr<ImageFile>> cachedImageFiles() const;
    // Never loads and never makes the cache.
    std::shared_ptr<ImageFile> cachedImageFileForFilePath(const std::string& path) const;
    std::shared_ptr<ImageFile> cachedImageFile(const platform::imaging::BitmapPtr& image) const;
    // The cached file of the URL, else the file read into the cache (the cache is made on first use). A URL whose
    // query has "offset" and "size" as decimal integers names those bytes of the file, a separate cache entry. A file
    // that cannot be read, and a range that is negative, overflows or lies outside the file, is recorded with
    // addPermissionRequest and gives none; failures are not cached. Throws nothing.
    std::shared_ptr<ImageFile> imageFile(const platform::scene::URL& url);
    std::shared_ptr<ImageFile> imageFileForFilePath(const std::string& path);
    // The package member's bytes, else the loaded file's; none when neither exists.
    std::optional<std::vector<std::uint8_t>> imageData(const std::string& forFilePath) override;
    // The cached file's image, else the package member decoded (not cached), else the loaded file's image.
    platform::imaging::BitmapPtr imageForFilePath(const std::string& path) override;
    // A ranged URL's image, or none; any other URL's image by its path, else the placeholder image.
    platform::imaging::BitmapPtr imageFor(const platform::scene::URL& url) override;

    // --- Temporary files (PBRDocumentTemporaryFiles.cpp) -----------------------------------------------------------
    // Writes the package atomically as "<baseName>.pbrp" in a new private temporary folder and gives its path, which
    // also becomes the wrapper's preferred file name; the caller removes the folder. Throws the folder's or the
    // write's error (the folder is then removed).
    static std::filesystem::path writeTempFileWrapper(const FileWrapperPtr& fileWrapper, const std::string& baseName);
    // Writes the image as a JPEG ("JPGQuality") under a new unique name in a new private temporary folder and gives
    // its path. Throws FileError when the image cannot be encoded, and the write's error; nothing is left behind.
    static std::filesystem::path writeTempImage(const platform::imaging::BitmapPtr& image);

    // --- Material documents and the pasteboard (PBRDocumentMaterialDocuments.cpp) -------------------------------
    // The base names of the temporary packages of a copied and of an exported material.
    static constexpr const char* CopyMaterialBaseName = "CopyMaterial";
    static constexpr const char* ExportMaterialBaseName = "ExportMaterial";
    // A new plain document holding one material under the name: the configuration's properties and recipes with the
    // setting given (none for none), and "imageFile" set to the name when the recipes name no photo; this document's
    // identifier, node rules and view setting, the file mappings of its current material; no variants, scenes,
    // thumbnail names or selection. It shares this document's filter set and takes the thumbnail stored for the
    // configuration's own name.
    std::shared_ptr<PBRDocument> document(const std::string& with, const ConfigurationView& materialConfiguration,
                                          const std::optional<PBRConfigurationSetting>& setting);
    // The material document of the current material's selected configuration (its selected variant, else itself),
    // named by the argument, else by that configuration; the setting is the argument, else the configuration's own.
    // None when no material is current or stored.
    std::shared_ptr<PBRDocument> documentForCurrentSelection(const std::optional<std::string>& with,
                                                             const std::optional<PBRConfigurationSetting>& setting);
    // The same for the material at the selection's scene and material index, always the material itself (the
    // selection's variant index is not used); none when the selection names no stored material. It shares the
    // filter set only while that stands for this very material (not a variant of it), else it has none.
    std::shared_ptr<PBRDocument> documentForSelection(const ConfigurationSelection& selection,
                                                      const std::optional<std::string>& with,
                                                      const std::optional<PBRConfigurationSetting>& setting);
    // The package of the current selection's material document, named by the argument, else the current variant,
    // else the current material; none when no material is stored for the selection. Throws
    // PBRDocumentError::libraryImportError when there is no name at all, and the package builder's errors.
    FileWrapperPtr createFileWrapper(const std::optional<std::string>& with);
    // The package of the selection's material document; none when the selection names no stored material.
    FileWrapperPtr createFileWrapper(const ConfigurationSelection& selection, const std::optional<std::string>& with);
    // Writes the current selection's material package as "ExportMaterial.pbrp" in a folder of its own and gives its
    // path (also the wrapper's preferred file name); none when createFileWrapper gives none. The caller removes the
    // folder once the export is done. Throws what createFileWrapper and writeTempFileWrapper throw.
    std::optional<std::filesystem::path> createExportDocument(const std::optional<std::string>& with);
    // Writes the material package as "CopyMaterial.pbrp" in a folder of its own, which replaces the one of the copy
    // before (it goes when the next copy is written or the program ends), then declares the file-contents type,
    // clears the pasteboard and writes the package to it. A failure is handed to handleMessage ("Copy Material") and
    // leaves the pasteboard as it was; false then, and when there is no material to copy.
    bool copyMaterial(const ConfigurationSelection& selection, const std::optional<std::string>& title, Pasteboard& to);
    bool copyMaterial(const std::optional<std::string>& with, Pasteboard& to);
    // The same on the general pasteboard.
    bool copyMaterial(const std::optional<std::string>& with);
    // The one type the document writes.
    static std::vector<std::string> writableTypes(const Pasteboard& forPasteboard);
    // Stores the value under the key path for the materials (no undo: the caller registers it); with material sync
    // on, also writes it into the like-named live materials of the selected project scene, one transaction per
    // material. A colour ("#" text) is announced by ColorChanged with "Color" and "Key".
    void addMaterialConfig(const std::string& value, const std::string& forKeyPath,
                           const std::vector<platform::scene::MaterialPtr>& items);
    // The name of the current material's selected configuration (its selected variant's, else its own).
    std::optional<std::string> selectedConfigurationName() const { return configuration_.selectedConfigurationName(); }

    // --- Property sync and scene renaming (PBRDocumentSync.cpp) --------------------------------------------------
    static constexpr const char* RenameSceneActionName = "Rename Scene";
    // The user-info key of SceneChangedNotification for the renamed project scene (PBRProjectScenePtr), beside
    // "newValue" and "oldValue" (the labels).
    static constexpr const char* ProjectSceneKey = "ProjectScene";
    // With material sync on, writes a stored value text at the key path into every live material of the selected
    // project scene's tree that is like-named with the material, in one transaction; the stored configuration is
    // not changed. Nothing without sync, a selected scene or its tree.
    void syncValue(const std::string& value, const std::string& forKeyPath,
                   const platform::scene::MaterialPtr& material);
    // The same for contents (none clears them); a text is taken as a stored image path and set as the URL of the
    // file it stands for.
    void syncContents(const platform::scene::Value& contents, const std::string& forKeyPath,
                      const platform::scene::MaterialPtr& material);
    // Forgets the key path in the stored records of the materials; with material sync on, an "intensity" key path
    // is also set back to 1 on each live material, any other is left as it is live.
    void removeMaterialConfig(const std::string& forKeyPath, const std::vector<platform::scene::MaterialPtr>& items);
    // Always true.
    bool canRenameProjectScene(const PBRProjectScenePtr& projectScene, const std::optional<std::string>& to) const;
    // Renames a user scene with undo ("Rename Scene", which stores the old label as its name): the stored record
    // takes the name (none removes it), the scene the name or, for none, its file's name without extension, and
    // SceneChangedNotification is posted with "ProjectScene", "newValue" and "oldValue". Nothing for a scene without
    // a stored record (a built-in one) and for its own label.
    void renameProjectScene(const PBRProjectScenePtr& projectScene, const std::optional<std::string>& to);

    // --- Node export states (PBRDocumentNodeStates.cpp) ------------------------------------------------------------
    static constexpr const char* UpdateExportStateActionName = "Update Export State";
    // The user-info key of NodeStateChangedNotification: the states received (std::vector<PBRNodeState>).
    static constexpr const char* ChangesKey = "Changes";
    // The node's three states in the selected user scene; none without one or for a node without a name.
    std::optional<std::vector<PBRNodeState>> nodeStates(const platform::scene::NodePtr& node) const;
    // Applies the states to the selected user scene's rules with undo ("Update Export State", which reverts exactly
    // the changes that took effect) and posts NodeStateChangedNotification with "Changes"; also without a selected
    // scene. An empty list does nothing.
    void updateNodeStateChanges(const std::vector<PBRNodeState>& changes);

    // --- Material names (PBRDocumentMaterialNames.cpp) ------------------------------------------------------------
    static constexpr const char* RenameMaterialActionName = "Rename Material";
    static constexpr const char* RenameVariantActionName = "Rename Variant";
    // A new, empty material under a free name of the document's own, as a built-in scene on the first project
    // scene's preview scene, added like addProject; nothing without a first project scene showing a scene.
    void addMaterial();
    // Whether the material may take the name: never an empty one; always for an unnamed material or its own name;
    // otherwise as the configuration's canRename. The node is not used.
    bool canRenameMaterial(const platform::scene::MaterialPtr& material, const platform::scene::NodePtr& node,
                           const std::string& to) const;
    // Renames the current variant, else the material, with undo ("Rename Variant", "Rename Material"): the stored
    // records, for a document material also the built-in scene and the material trees filing this very material,
    // and the thumbnail; posts MaterialNameChangedNotification ("Material", "newValue", "oldValue"). Gives the name
    // borne afterwards: the old one (or "Material") when the rename is refused.
    std::string renameMaterial(const platform::scene::MaterialPtr& material, const platform::scene::NodePtr& node,
                               const std::string& to);

    // --- Project scenes (PBRDocumentProjectScenes.cpp) ------------------------------------------------------------
    // Configures the loaded project scene for the document's materials (PBRProjectScene::config with the document as
    // configuration document and image provider); the completion gets the scene, or none when it is not loaded.
    void configScene(const std::shared_ptr<PBRProjectScene>& projectScene,
                     const std::function<void(std::shared_ptr<PBRProjectScene>)>& completionHandler);
    // The first project scene of that scene file; a built-in scene never matches.
    std::shared_ptr<PBRProjectScene> projectSceneFor(const std::filesystem::path& url) const;
    // Without a scene index, the first built-in scene labelled with the material at the material index; with one,
    // the project scene of the scene record at that index. None without a material index (and no scene index), and
    // for an index outside its list.
    std::shared_ptr<PBRProjectScene> projectSceneFor(const ConfigurationSelection& selection) const;
    // Keeps a watch of one of the document's scene files, to release it when the document goes.
    void adoptSceneFileWatch(const std::shared_ptr<SceneFileWatch>& watch) { sceneFileWatches_.adopt(watch); }

    // The user-info keys of AddedProjectScenesNotification and RemovedProjectScenesNotification: the scenes
    // (std::vector<PBRProjectScenePtr>) and the selection to select next (ConfigurationSelection).
    static constexpr const char* ProjectScenesKey = "ProjectScenes";
    static constexpr const char* SelectionKey = "Selection";
    static constexpr const char* AddProjectScenesActionName = "Add Project Scenes";

    // Loads a scene file into a new, loaded user scene; PBRProjectScene::loadScene unless another is set.
    using SceneLoader = std::function<void(const std::filesystem::path& url, std::shared_ptr<ConfigurationDocument>,
                                           std::optional<PBRScene::UserInfo>, PBRProjectScene::LoadCompletion)>;
    void setSceneLoader(SceneLoader loader) { sceneLoader_ = std::move(loader); }

    // One loaded built-in scene per material name, all showing the default scene, labelled with the name.
    static std::vector<PBRProjectScenePtr> buildInScenes(const Configuration& configuration,
                                                         const PBRScenePtr& defaultScene);
    // One unloaded user scene per stored scene record with a scene file, labelled with the record's name or the
    // file's name without extension.
    static std::vector<PBRProjectScenePtr> userScenes(const Configuration& configuration);
    // Appends the built-in scenes, then the user scenes, with their thumbnails and those of the document's own
    // materials' variants; nothing is cleared first.
    void initializeProjectScenes(const PBRScenePtr& defaultScene);
    // The project scenes without a file and with one, in list order.
    std::vector<PBRProjectScenePtr> buildInScenes() const;
    std::vector<PBRProjectScenePtr> userScenes() const;
    // The file of the first project scene showing that scene object; none for none.
    std::optional<std::filesystem::path> urlForScene(const PBRScenePtr& scene) const;

    // Adds an unloaded user scene per file (labelled with the file's name without extension).
    void addProject(const std::filesystem::path& url, bool forceLoad);
    void addProjects(const std::vector<std::filesystem::path>& urls, bool forceLoad);
    // Adds each scene, a user scene first loaded in the background when forceLoad is set (one that fails to load is
    // left out without a report). An added scene gets its record (a scene record, or a material for a built-in
    // scene), joins projectScenes, registers "Add Project Scenes" unless supressUndo is set, and is announced by
    // AddedProjectScenesNotification. A scene equal to a project scene (the same scene file; for a built-in scene
    // the same label on the same preview scene) is not added again.
    void addProject(const PBRProjectScenePtr& scene, bool forceLoad);
    void addProjects(const std::vector<PBRProjectScenePtr>& scenes, bool forceLoad);
    // Removes every project scene equal to the scene, or the user scenes of those files, as removeProjects does.
    void removeProject(const PBRProjectScenePtr& scene);
    void removeProjects(const std::vector<std::filesystem::path>& urls);
    // Removes the scenes with what is stored for them, without undo, and posts RemovedProjectScenesNotification with
    // the removed scenes and the selection to select next. A built-in scene takes its material (among the document's
    // own materials, whatever scene is selected) with its thumbnail and the image files nothing else uses; a user
    // scene takes only its scene record and its thumbnail, never a like-named material's or variant's. A user scene
    // without a scene record stays.
    void removeProjects(const std::vector<PBRProjectScenePtr>& scenes);
    // Removes the key's thumbnail: its package member, its picture and its file name.
    void removeThumbnail(const std::string& forKey);
    // Removes the package members (and mappings) of the material's image files that no other material or variant
    // of the document or of its scenes uses. The material is looked up among the document's own materials.
    void removeImageFiles(const std::string& forMaterial, const std::optional<std::string>& variant);
    // Configures the scene's material tree for the document again; forced, after resetting the filter set,
    // otherwise only when the filter set needs a reset.
    void updateFilter(const PBRProjectScenePtr& projectScene, bool forceUpdate);

    // --- Applying material configurations (PBRDocumentApplyConfiguration.cpp) ---------------------------------------
    static constexpr const char* ApplyMaterialActionName = "Apply Material";
    // The user-info keys of MaterialConfigurationChangedNotification beside "Material", "newValue", "oldValue" and
    // "ProjectScene" (ProjectSceneKey).
    static constexpr const char* SceneIndexKey = "sceneIndex";
    static constexpr const char* MaterialIndexKey = "materialIndex";
    static constexpr const char* VariantIndexKey = "variantIndex";
    // Stores one edited property (key path "<property>.contents") for the materials; the inspector registers the
    // undo. In the package form an image path replacing another (oldValue holding a std::string) drops the old
    // path's mapping and its member, and a new image path gets a mapping to a new identifier unless it has one.
    virtual void setMaterialConfig(const std::string& value, const std::any& oldValue, const std::string& forKey,
                                   const std::vector<platform::scene::MaterialPtr>& items);
    // Adds the configuration as a new variant, under a free name made from `with`, behind the variants of the
    // material at the indices, with undo ("Apply Material"; undo removes that variant again), and posts
    // MaterialConfigurationChangedNotification when a project scene shows the indices. Nothing without a scene
    // index.
    void applyConfiguration(const std::optional<MaterialConfig>& config, const std::string& with,
                            std::optional<Index> sceneIndex, Index materialIndex);
    // The same for the current material of the selected user scene, under a free name made from the
    // configuration's; asks to select a geometry node (SelectGeometryNodeMessage) when no material is selected.
    void applyConfiguration(const MaterialConfig& config);
    // The name of the current material (the first of the current list when no index selects one).
    std::optional<std::string> currentMaterial() const { return configuration_.currentMaterialName(); }
    // Selects the material and variant by name; the filter set follows with the variant then current.
    void setCurrentMaterial(const std::string& name, const std::optional<std::string>& variant,
                            std::optional<bool> resetMaterial);
    // Selects the live material's name and the variant. The live material is put back into its backed-up state
    // when only the variant changed, or when resetMaterial is true. Nothing for an unnamed material.
    void setCurrentMaterial(const platform::scene::MaterialPtr& material, const std::optional<std::string>& variant,
                            std::optional<bool> resetMaterial);
    // Puts the live material back into its backed-up state (the backup is made now when there is none) and stores a
    // new, empty configuration in place of its own, inside one scene transaction. Nothing for an unnamed material.
    void resetMaterial(const platform::scene::MaterialPtr& material);

    // --- Selection state (PBRDocumentSelectionState.cpp) -----------------------------------------------------------
    // How a target selection differs from the current one; indices compare as optionals (none equals none only).
    enum class SelectionState { idle, toggleScene, toggleMaterial, toggleVariant };
    static constexpr const char* SelectMaterialActionName = "Select Material";
    // The user-info keys of MaterialVariantsChangedNotification beside "ProjectScene" and "Selection".
    static constexpr const char* NodeKey = "Node";
    static constexpr const char* OldSelectionKey = "OldSelection";
    // The names a selection stands for: the scene's name (for a material scene the material's), the material's and
    // the variant's; none for an index outside its list.
    struct SelectionNames {
        std::optional<std::string> projectName;
        std::optional<std::string> materialName;
        std::optional<std::string> variantName;
    };
    SelectionState selectionState(const ConfigurationSelection& target) const;
    // Stores the selection and makes its material current, without changing the node on display; nothing when the
    // selection's material has no live backup. Another material or variant resets the filter set and the material's
    // contents (on the given node, else the displayed one).
    void setSelection(const platform::scene::NodePtr& node, const ConfigurationSelection& selection);
    // setSelection with undo ("Select Material", unless supressUndo is set), then MaterialVariantsChangedNotification
    // ("ProjectScene", "Node" when a node is given, "Selection", "OldSelection") when a project scene shows the
    // selection. The current selection again does nothing.
    void selectNode(const platform::scene::NodePtr& node, const ConfigurationSelection& selection);
    // Clears the filter set (photo included) and the material and variant index; the scene index stays.
    void resetSelection();
    // Writes the stored values back into the node's tree materials and the material; a material outside them first
    // gets back the backed-up contents of the maps whose filter is off.
    void resetContents(const platform::scene::MaterialPtr& material, const platform::scene::NodePtr& node);
    SelectionNames namesForSelection(const ConfigurationSelection& selection) const;
    // Without a scene index, the first project scene labelled with the document's material at the index; with one,
    // the project scene of that scene record. None for an index outside its list.
    PBRProjectScenePtr projectSceneFor(std::optional<Index> sceneIndex, Index materialIndex) const;
    ConfigurationSelection selectionFor(const PBRProjectScenePtr& projectScene,
                                        const std::optional<std::string>& materialName,
                                        const std::optional<std::string>& variantName) const;

    // --- The default scene (PBRDocumentDefaultScene.cpp) ----------------------------------------------------------
    // A new preview scene of the mode from the core's resource scene (the fallback scene without a GPU), with the
    // document as delegate, the mode's tessellation (on screen for live view and preview, by edge otherwise), camera,
    // grid and lighting. Its default node is shown (hiding the first visible node when that is another one),
    // selected and named after the current material, and the document's project scenes are built on the scene; a
    // scene without a default node builds none. userInfo reaches the copying of the resource's nodes ("rootNode").
    PBRScenePtr defaultScene(PBRSceneDefaults::PreviewMode mode, const std::optional<PBRScene::UserInfo>& userInfo);
    // Gives the first material of every geometry node below the scene's current root the current material's name,
    // and selects the default node; nothing without a scene or a current material.
    void updateDefaultMaterialName(const PBRScenePtr& scene);
    // updateDefaultMaterialName, then resetContents for the default node's first material; nothing without a scene.
    void configDefaultNode(const PBRScenePtr& scene);
    // Selects the material and variant by name (the filter set follows) and names the scene's materials after it.
    void setCurrentMaterial(const std::string& name, const std::optional<std::string>& variant,
                            const PBRScenePtr& forScene);

    // --- Selecting node, material and variant (PBRDocumentSelect.cpp) ---------------------------------------------
    // Receives the project scene now on display (callers go on with it, not with the one they passed), an error and
    // whether that scene is a new object: read from its file by the call, or found reloaded. Building the material
    // tree of a scene already on hand (its first display) is not told: its nodes stay the ones callers know.
    using SelectCompletion =
        std::function<void(PBRProjectScenePtr projectScene, std::exception_ptr error, std::optional<bool> rebuilt)>;
    // Shows the node and variant of the project scene, loading a user scene first when it is not loaded (announced by
    // ProjectSceneStartLoadingNotification; userInfo only reaches the loader), and rebuilds as much of the scene's
    // material configuration as the change needs; a material scene makes its material and the variant current, also
    // when no scene was on display before. Completes exactly once: at once on the calling thread, or after a
    // load on the main queue, where the loaded scene is taken over. A failed load completes with the scene passed in
    // and the loader's error and changes nothing; a scene with neither preview scene nor tree completes with
    // ExporterError::internalError (CannotConfigProjectSceneMessage).
    void select(const platform::scene::NodePtr& node, const std::optional<MaterialVariant>& variant,
                const PBRProjectScenePtr& in, const std::optional<PBRScene::UserInfo>& userInfo,
                SelectCompletion completionHandler);
    // The selection the node and variant stand for in the project scene: a material scene by its label (the node
    // does not count), a user scene by its file and the name of the node's first material. A variant is matched by
    // name; whatever names nothing is none.
    ConfigurationSelection selection(const platform::scene::NodePtr& node,
                                     const std::optional<MaterialVariant>& variant, const PBRProjectScenePtr& in) const;
    // --- Material variants (PBRDocumentVariants.cpp) ---------------------------------------------------------------
    static constexpr const char* SetVariantsActionName = "Set Variants";

    // The variants of a node's material in a user scene, and the selection that names them.
    struct NodeVariants {
        std::optional<std::vector<MaterialVariant>> variants;
        std::optional<ConfigurationSelection> selection;
    };

    // The current variant's name; none while the material itself is current.
    std::optional<std::string> currentVariant() const { return configuration_.currentVariantName(); }
    // Adds a variant for the node on display in the selected project scene, with the current selection; nothing
    // without one.
    void addVariant();
    // Appends a copy of the selected variant (or of the material) under a free name, selects it (setSelection) and
    // posts MaterialVariantsChangedNotification ("ProjectScene", "Node", "Selection") when a project scene is selected.
    // No undo; nothing when the selection names no stored material.
    void addVariant(const platform::scene::NodePtr& node, const ConfigurationSelection& selection);
    // Both none unless the project scene is a user scene with a scene record whose materials hold the node's first
    // material by name.
    NodeVariants variants(const platform::scene::NodePtr& node, const PBRProjectScenePtr& projectScene) const;
    // Replaces the variant list of the selection's material with undo ("Set Variants"; supressUndo is not
    // consulted). Dropped variants (those whose name the new list lacks) release their image files and, for a
    // document material, their thumbnails; the undo puts those back before the old list. The selection moves to
    // the given one (setSelection), without its variant index when that no longer lies in the list. Posts
    // MaterialVariantsChangedNotification with the given selection when a project scene is selected. The same list
    // again does nothing.
    void setVariants(const std::vector<MaterialVariant>& variants, const platform::scene::NodePtr& node,
                     const ConfigurationSelection& selection);
    // Removes the variants the items' selections name, with their thumbnails and image files, as one undoable step
    // ("Remove Variant") that puts lists and files back. Positions outside a variant list are passed over. Posts
    // MaterialVariantsChangedNotification with the last project scene found and the selection to show next; without
    // any item selection it reports variantStoringError through handleMessage instead. The selection is not changed.
    void removeVariants(const std::vector<std::shared_ptr<VariantNode>>& items);

    // --- Importing a material package (PBRDocumentImport.cpp) ----------------------------------------------------
    // A document of the given class opened from a package wrapper, its file URL the wrapper's preferred file name.
    // Throws PBRDocumentError libraryImportError for a wrapper without a preferred file name, and the read's error.
    template <class DocumentClass = PBRDocument>
    static std::shared_ptr<DocumentClass> fromFileWrapper(const FileWrapperPtr& fileWrapper) {
        auto document = std::make_shared<DocumentClass>(fileURLOfPackage(fileWrapper));
        document->setDocWrapper(document->readPBRConfiguration(fileWrapper, PBRPackageDocumentType));
        return document;
    }
    // Merges the first material of a single-material package under a free name: without a selected scene as a new
    // material with its own built-in scene (undoable like adding a scene) and its thumbnail, with one as a new
    // variant of the selected scene's current material, selected (setSelection) while a node is on display (no undo;
    // posts MaterialVariantsChangedNotification). The material's source photo comes along as a package member (or,
    // from this very document, as a mapping to the member that holds it); it never takes a member name or a path
    // that the document uses already. Throws the read's error, and libraryImportError for a package without a
    // material and when there is no scene to add to; nothing is changed then. Autosaves when that is safe.
    void addMaterialFrom(const FileWrapperPtr& fileWrapper);
    // --- Reloading changed files (PBRDocumentReloading.cpp) -------------------------------------------------------
    // SceneChangedNotification of a reload holds the reloaded scene under ProjectSceneKey and the selection at the
    // start of the reload under SelectionKey.
    // The handler of the folder monitor's "FolderChangedNotification" and "FileChangedNotification", which the host
    // observes for the document. A change of a user scene's file reloads that scene; otherwise a change of an item
    // directly inside the document's file goes to wrapperDidChanged. Any other notification, and one without a
    // MonitorEvent under "Event", is ignored.
    void sourceFileChanged(const platform::foundation::Notification& notification);
    // Posts ProjectSceneStartLoadingNotification and loads the user scene's file again (through the scene loader);
    // the file is read in the background, everything else happens on the main queue: the new scene takes the old
    // one's label, thumbnail, watcher setting and place in projectScenes, is configured for the document's
    // materials when it is the scene on display, and SceneChangedNotification follows. A failed load reports
    // "Reloading Project failed" through handleMessage and leaves the old scene as it was. A built-in scene is not
    // reloaded.
    void reloadProjectScene(const PBRProjectScenePtr& projectScene);
    // A modified item of the package: its member is read again, and when the current material uses it (its source
    // photo's mapping, or a mask or source of the filter set's filters) the filter set is reset, the material made
    // current again and MaterialImageChangedNotification posted with "Material". Only in the package form, for an
    // existing member and an event with the modified flag; an item that cannot be read changes nothing.
    void wrapperDidChanged(const MonitorEvent& event);

    // --- Export settings of the user scenes (PBRDocumentExportSettings.cpp) ---------------------------------------
    static constexpr const char* SetExportDestinationActionName = "Set Export Destination";
    // The file name proposed when nothing better is known.
    static constexpr const char* ExportFileBaseName = "Export";
    // Stores the export settings of a user scene's record with undo ("Set Export Destination", also while
    // supressUndo is set); nothing for a built-in scene, a scene without record, or the settings it has.
    void updateExportConfig(const std::optional<SceneExport>& exportConfig, const PBRProjectScenePtr& forScene);
    // Records where the selected user scene was exported: the destination's path, the texture size and the node
    // (absent ones keep what is stored; new settings take size 0). Without a URL nothing changes.
    void updateExportDestination(const std::optional<std::filesystem::path>& url, std::optional<int> textureSize,
                                 const std::optional<std::string>& node);
    // The node to export from the selected project scene: a built-in scene's selected node; on a loaded user scene
    // the current root's direct child "root", else the current root unless it is "LumatexRoot", else its one child
    // besides the grid, else a new, detached node "root" with deep copies of those children. None without a
    // selected scene or for a user scene that is not loaded.
    platform::scene::NodePtr exportNode() const;
    // The proposed file name for the format (an ExportSaveFormat raw value, or an extension): a user scene's stored
    // destination name (its extension replaced by the format's unless the format allows it), else its label; on a
    // built-in scene the current variant's name, else its label; "Export" otherwise. The extension is the format.
    std::string exportFileName(const std::string& format) const;

protected:
    // Takes the written package as the package wrapper and posts DocumentSavedNotification.
    void didSave(const std::filesystem::path& url, const std::string& typeName, SaveOperation operation) override;

private:
    // The steps of the package builder (PBRFileWrapper), in order: the source photo, the filter set's masks and
    // source masks, the thumbnails, the material records' image files.
    void packSourcePhoto(detail::PackageMembers& package);
    void packFilterSetFiles(detail::PackageMembers& package);
    void packThumbnails(detail::PackageMembers& package);
    void packMaterialImageFiles(detail::PackageMembers& package);
    // The image of the source photo's path the package stores: the filter set's (not its placeholder), else the
    // package member's, else the loaded file's; none for something there that is not a regular file.
    platform::imaging::BitmapPtr sourcePhotoToPack(const std::string& path);

    // The records of package members taken out, for an undo to put back (PBRDocumentPackage.h).
    using RemovedPhoto = detail::RemovedPhoto;
    using RemovedThumbnail = detail::RemovedThumbnail;
    using DroppedFiles = detail::DroppedFiles;
    using ImportedPhoto = detail::ImportedPhoto;

    // The undo of applyConfiguration: removes the variant it added (when it is still there under its name), registers
    // the redo and posts MaterialConfigurationChangedNotification.
    void removeAppliedConfiguration(const std::optional<MaterialConfig>& config, const std::string& with,
                                    const std::string& name, Index sceneIndex, Index materialIndex, Index variantIndex);
    // Stores the value for the key path in the materials' records and, while materials are synchronised, writes it
    // into the like-named live materials of the selected project scene's tree.
    void storeMaterialValue(const std::string& value, const std::string& forKeyPath,
                            const std::vector<platform::scene::MaterialPtr>& items);
    // The phases of one select call, which share its state.
    struct SelectCall;
    void applySelection(const std::shared_ptr<SelectCall>& call, const PBRProjectScenePtr& projectScene);
    void determineUpdateMode(SelectCall& call, const PBRProjectScenePtr& projectScene);
    void restorePreviousMaterial(SelectCall& call, const PBRProjectScenePtr& projectScene);
    void configureSelection(SelectCall& call, const PBRProjectScenePtr& projectScene);
    void installProjectScene(SelectCall& call, const PBRProjectScenePtr& projectScene);

    // The file URL of a package wrapper: its preferred file name; libraryImportError without one.
    static std::filesystem::path fileURLOfPackage(const FileWrapperPtr& fileWrapper);
    std::optional<ImportedPhoto> importedPhoto(const Configuration& incoming, const MaterialConfig& source,
                                               const platform::foundation::FileWrapper& package,
                                               const std::string& newName, bool sameDocument) const;
    // Maps the photo's path unless it is mapped, and adds its member (the document gets a package wrapper when it
    // has none).
    void storeImportedPhoto(const ImportedPhoto& photo);
    void addImportedMaterial(MaterialConfig material, const std::string& name,
                             const std::optional<ImportedPhoto>& photo, platform::imaging::BitmapPtr thumbnail);
    void addImportedVariant(const MaterialConfig& material, const std::string& name,
                            const std::optional<ImportedPhoto>& photo);
    // The path's last component, or "<base>_<n>.<extension>" for the first n from 1 whose name taken refuses.
    static std::string freeFilename(const std::string& forPath, const std::function<bool(const std::string&)>& taken);
    // Whether a material or variant of the document or of a scene refers to the file (its photo, a mask or a source
    // image), leaving out the document's own material of that name (only its named variant, when one is given); the
    // scenes' materials all count.
    bool isImageFileUsed(const std::string& file, const std::optional<std::string>& exceptMaterial,
                         const std::optional<std::string>& exceptVariant) const;
    // Whether any material or variant of the document or of a scene names the path, as a property's contents or as a
    // file its recipes refer to.
    bool isImagePathNamed(const std::string& path) const;
    // Takes the file's mapping and member out of the package unless isImageFileUsed; a member that another mapping
    // still names stays. Gives what it took.
    std::optional<RemovedPhoto> releaseImageFile(const std::string& file,
                                                 const std::optional<std::string>& exceptMaterial,
                                                 const std::optional<std::string>& exceptVariant);
    // Takes the key's thumbnail out (as removeThumbnail) and gives what it took.
    std::optional<RemovedThumbnail> takeThumbnail(const std::string& key);
    void restoreThumbnail(const RemovedThumbnail& removed);
    void restoreDroppedFiles(const DroppedFiles& dropped);
    // Stores the kept list as the variants of the selection's material, then takes out what the dropped variants
    // alone referred to: their image files and, when asked, their thumbnails.
    DroppedFiles dropVariants(const std::vector<MaterialVariant>& dropped, const std::vector<MaterialVariant>& kept,
                              const ConfigurationSelection& selection, bool removeThumbnails);
    // The stored part of a selection change of the given state: the selection with the variant through its setter,
    // the filter set reset when the material or variant changes, and the project scene on a scene change.
    void moveSelection(const ConfigurationSelection& selection, SelectionState state);

    void documentShouldClose(bool shouldClose);
    // The adding steps of one project scene (see addProjects).
    void addProjectScene(const PBRProjectScenePtr& scene);
    // Takes one added scene object out of the list again and announces it, leaving the configuration alone: the
    // undo of adding a built-in scene whose material was there before.
    void dropAddedScene(const PBRProjectScenePtr& scene);
    // Loads the scene file through the scene loader; the completion runs on the main queue, whichever thread the
    // loader finishes on.
    void loadSceneFile(const std::filesystem::path& url, std::optional<PBRScene::UserInfo> userInfo,
                       PBRProjectScene::LoadCompletion completion);
    // A loaded user scene taking the place of the one labelled so: the label, its thumbnail (also kept under the
    // label) and the file watcher setting.
    void adoptLoadedScene(const PBRProjectScenePtr& loaded, const std::string& label);
    // A file URL for the document: none afterwards, the package type, and the file as its only scene.
    void openGLTFModel(const std::filesystem::path& url);
    // Maps the current source photo's path to the member unless it maps to a member the wrapper holds.
    void mapSourcePhoto(const platform::foundation::FileWrapper& wrapper, const std::string& member);
    // Writes the form to url; original is where the previous version lies. A built package waits in writtenPackage_.
    void writeForm(const std::filesystem::path& url, const std::string& typeName,
                   const std::filesystem::path& original);
    void finishSave(const std::filesystem::path& url, const std::string& typeName, bool asTheDocument);
    // The configuration a flat file written to destination stores (PBRDocumentFlatFiles.cpp): images the document
    // names inside the program's temporary folders copied into the folder beside the destination that is named after
    // it, the thumbnails written there, relative paths kept right for the destination's folder; the stored paths it
    // changed go into changedPaths. An autosave to elsewhere copies and writes nothing. Throws when a file cannot be
    // copied or written.
    Configuration flatFileConfiguration(const std::filesystem::path& destination,
                                        std::map<std::string, std::string>& changedPaths);
    // The configuration written takes the place of the document's, once the file is the document's own.
    void adoptFlatFile(Configuration written, const std::map<std::string, std::string>& changedPaths);
    // A flat document's thumbnail under its stored name, a path relative to the document's folder; none outside the
    // flat form, for an untitled document or when no image is there.
    platform::imaging::BitmapPtr flatThumbnail(const std::string& name) const;
    // The last step of a reload, on the main queue: the new scene takes the old one's place (or is appended) and
    // SceneChangedNotification is posted; none reports "Cannot config project scene".
    void replaceReloadedProjectScene(const PBRProjectScenePtr& projectScene, const ConfigurationSelection& selection);
    std::optional<RemovedPhoto> changeFilterImageFile(const std::optional<std::string>& file,
                                                      const std::string& materialName,
                                                      const std::optional<std::string>& variant);
    std::optional<RemovedPhoto> removePhotoMember(const std::string& path);
    void restorePhotoMember(const RemovedPhoto& removed);
    std::string thumbnailFileName(const std::string& key) const;
    // imageURL made absolute, as image files are cached under it.
    std::filesystem::path resolvedImagePath(const std::string& path) const;
    ImageCache& ensureImageCache();

    std::shared_ptr<FilterSet> filterSet_;
    FileWrapperPtr docWrapper_;
    std::optional<Watermark> watermark_;
    std::vector<URLRequestError> permissionRequests_;
    std::unique_ptr<ImageCache> imageCache_;
    Configuration configuration_;
    std::vector<std::shared_ptr<PBRProjectScene>> projectScenes_;
    std::weak_ptr<PBRProjectScene> selectedProjectScene_;
    Thumbnails thumbnails_;
    bool supressUndo_ = false;
    CloseAnswer closingBlock_;
    FileWrapperPtr writtenPackage_;
    // A flat file's configuration as written, with the paths it changed, until the save is done.
    struct WrittenFlatFile {
        std::filesystem::path url;
        Configuration configuration;
        std::map<std::string, std::string> changedPaths;
    };
    std::optional<WrittenFlatFile> writtenFlatFile_;
    // The watches of the document's scene files, released when the document goes.
    SceneFileWatches sceneFileWatches_;
    SceneLoader sceneLoader_;
    // Expires with the document, so a queued notification is not posted for a document that is gone.
    std::shared_ptr<char> lifetime_ = std::make_shared<char>();
};

// Gives each property whose filter is off (for the material) the contents its backup holds at the filter's key.
void restoreFilterPropertyContents(const FilterSet::Filters& filters, const FilterSet& filterSet,
                                   const platform::scene::MaterialPtr& material);
// While materials are synchronised, writes the stored values of the material's selected configuration (found by its
// name in the selected scene's records, else the document's) into the live material; inside one scene transaction
// when animations run. A scene index outside the list writes nothing.
void syncMaterialConfig(const platform::scene::MaterialPtr& material, PBRImageProvider* document,
                        const Configuration& configuration);

} // namespace surfkit
