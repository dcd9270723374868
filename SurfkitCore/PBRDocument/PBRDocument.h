// The material document: one configuration and what the system derives from it while the document is open (the
// package wrapper, the filter set of the current material, the image cache), the image files it failed to read, and
// the image provider every component asks for an image of a stored path. The class is spread over sources by
// concern: PBRDocument.cpp (object, life cycle, host hooks), PBRDocumentImagePaths.cpp (paths and package members),
// PBRDocumentImages.cpp (image files and the image provider).
//
// A document belongs to the thread that uses it (the main thread in the application) and holds no lock. Create it
// with std::make_shared: the filter set and the scenes hold it weakly.
#pragma once

#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Foundation/Document.h"
#include "Platform/Scene/URL.h"
#include "SurfkitCore/PBRConfiguration/PBRDocumentFileType.h"
#include "SurfkitCore/PBRConfiguration/PBRImageProvider.h"
#include "SurfkitCore/PBRDocument/URLRequestError.h"
#include "SurfkitCore/PBRFilter/ConfigurationDocument.h"
#include "SurfkitCore/PBRLibrary/ImageCache.h"

namespace surfkit {

class FilterSet;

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

    static constexpr const char* ConfigurationFileName = "Configuration.json";
    // The base name of the source-photo members "Image.jpg" and "Image.png" that a package may hold.
    static constexpr const char* ImageFileName = "Image";
    // The type names of the flat and the package form, and of the glTF files a document can be opened from.
    static constexpr const char* PBRDocumentType = "org.lumatex.document";
    static constexpr const char* PBRPackageDocumentType = "org.lumatex.packagedocument";
    static constexpr const char* GLTFModelType = "GLTF Model";

    // The notifications of document edits, posted on the default center with the document as object.
    static constexpr const char* DocumentSavedNotification = "DocumentSavedNotification";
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
    // Releases, in order: filter set, package wrapper and image cache, watermark, permission requests.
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

    // --- Image paths and package members (PBRDocumentImagePaths.cpp) ----------------------------------------------
    FileWrapperPtr documentWrapper() const override { return docWrapper_; }
    std::optional<std::filesystem::path> documentURL() const override { return fileURL(); }
    // The file a stored path stands for. In the package form a mapped path, or a path that names a member, is that
    // member of the document's folder; otherwise an absolute path is used as it is and a relative one is resolved
    // against the selected scene file's folder, else the current folder. Never fails; nothing is looked up on disk.
    std::filesystem::path imageURL(const std::string& forFilePath) const override;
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

private:
    void documentShouldClose(bool shouldClose);
    // imageURL made absolute, as image files are cached under it.
    std::filesystem::path resolvedImagePath(const std::string& path) const;
    ImageCache& ensureImageCache();

    std::shared_ptr<FilterSet> filterSet_;
    FileWrapperPtr docWrapper_;
    std::optional<Watermark> watermark_;
    std::vector<URLRequestError> permissionRequests_;
    std::unique_ptr<ImageCache> imageCache_;
    Configuration configuration_;
    bool supressUndo_ = false;
    CloseAnswer closingBlock_;
    // Expires with the document, so a queued notification is not posted for a document that is gone.
    std::shared_ptr<char> lifetime_ = std::make_shared<char>();
};

} // namespace surfkit
