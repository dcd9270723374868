// The two file forms of a document: reading a flat file or a package folder (or a package wrapper already in memory),
// opening a glTF file as a new document, writing either form, the package builder that brings a package folder up to
// date, replacing one member, and the temporary package snapshot.
//
// Names of package members that come from the document's JSON (mapping identifiers, mask and thumbnail names) are
// used only when they are plain file names (FileWrapper::isValidMemberName); anything else is skipped, so a crafted
// document can neither point outside its package nor make every save fail.
#include <cstring>
#include <system_error>

#include "Platform/Foundation/AtomicFile.h"
#include "Platform/Foundation/DocumentError.h"
#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/Foundation/StandardPaths.h"
#include "Platform/Imaging/ImageCodec.h"
#include "Platform/Imaging/ImageConversions.h"
#include "SurfkitCore/PBRConfiguration/TextSupport.h"
#include "SurfkitCore/PBRDocument/PBRDocument.h"
#include "SurfkitCore/PBRDocument/PBRDocumentPackage.h"
#include "SurfkitCore/PBRFilter/FilterSet.h"
#include "SurfkitCore/PBRLibrary/FolderMonitor.h"

namespace surfkit {

namespace fs = std::filesystem;
namespace img = platform::imaging;
using detail::isMemberName;
using detail::isRegularFile;
using detail::PackageMembers;
using detail::regularFileAt;
using platform::foundation::FileWrapper;
using platform::foundation::FileWrapperPtr;

namespace {

constexpr const char* kPackageExtension = "pbrp";
constexpr const char* kDuplicateFolderPrefix = "lumatex-duplicate-";

std::string_view textOf(const std::vector<std::uint8_t>& bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

std::vector<std::uint8_t> bytesOf(const std::string& text) {
    return {text.begin(), text.end()};
}

} // namespace

// --- Reading ------------------------------------------------------------------------------------------------------

void PBRDocument::read(const fs::path& url, const std::string& typeName) {
    if (typeName == GLTFModelType) {
        openGLTFModel(url);
        return;
    }
    readPBRConfiguration(url, typeName);
}

void PBRDocument::read(const FileWrapperPtr& wrapper, const std::string& typeName) {
    docWrapper_ = readPBRConfiguration(wrapper, typeName);
}

void PBRDocument::openGLTFModel(const fs::path& url) {
    std::error_code ec;
    fs::path absolute = fs::absolute(url, ec);
    configuration_.addScene((ec ? url : absolute).lexically_normal().string());
    setFileURL(std::nullopt);
    setFileType(PBRPackageDocumentType);
}

void PBRDocument::readPBRConfiguration(const fs::path& url, const std::string& typeName) {
    if (typeName == PBRDocumentType) {
        // A file that cannot be read or decoded is refused, never taken for a new document: saving that would
        // write an empty configuration over the user's file.
        Configuration read = Configuration::readFile(url);
        read.syncMaterials = true;
        configuration_ = std::move(read);
        setFileType(PBRDocumentType);
    } else if (typeName == PBRPackageDocumentType) {
        FileWrapperPtr folder = FileWrapper::read(url);
        if (!folder->isDirectory())
            throw platform::foundation::FileWrapperError(platform::foundation::FileWrapperError::Code::notADirectory,
                                                         "The document \"" + url.filename().string() +
                                                             "\" could not be read.",
                                                         "It is a file, not a package folder.");
        docWrapper_ = readPBRConfiguration(folder, typeName);
        if (installFileMonitor()) FolderMonitor::shared().addMonitor(url);
        setFileType(PBRPackageDocumentType);
    }
    setFileURL(url);
    if (!filterSet_) filterSet_ = std::make_shared<FilterSet>(weak_from_this(), weak_from_this(), nullptr);
}

FileWrapperPtr PBRDocument::readPBRConfiguration(const FileWrapperPtr& wrapper, const std::string& typeName) {
    if (typeName != PBRPackageDocumentType) return nullptr;
    const auto* members = wrapper ? wrapper->fileWrappers() : nullptr;
    FileWrapperPtr json = members ? wrapper->fileWrapper(ConfigurationFileName) : nullptr;
    // As for a flat file, a "Configuration.json" that does not decode is refused: the next save would replace it.
    Configuration read =
        json && json->isRegularFile() ? Configuration::read(textOf(*json->regularFileContents())) : Configuration();
    read.syncMaterials = true;
    configuration_ = std::move(read);
    if (members && !members->empty()) {
        for (const char* extension : {"jpg", "png"}) {
            const std::string name = std::string(ImageFileName) + "." + extension;
            FileWrapperPtr member = wrapper->fileWrapper(name);
            if (member && member->isRegularFile()) {
                mapSourcePhoto(*wrapper, name);
                break;
            }
        }
    }
    setFileType(PBRPackageDocumentType);
    return wrapper;
}

void PBRDocument::mapSourcePhoto(const FileWrapper& wrapper, const std::string& member) {
    const std::optional<std::string> path = configuration_.currentFilterConfig().imageFile;
    if (!path) return;
    if (auto mapping = configuration_.fileMappingForPath(*path); mapping && !wrapper.fileWrapper(mapping->identifier))
        configuration_.removeFileMapping(*path);
    if (!configuration_.fileMappingForPath(*path)) configuration_.addFileMapping(*path, member);
}

// --- Writing ------------------------------------------------------------------------------------------------------

void PBRDocument::write(const fs::path& url, const std::string& typeName) {
    writeForm(url, typeName, saveDestination().value_or(url));
}

void PBRDocument::writePBRDocument(const fs::path& url, const std::string& typeName) {
    writeForm(url, typeName, url);
    finishSave(url, typeName, true);
}

void PBRDocument::writeForm(const fs::path& url, const std::string& typeName, const fs::path& original) {
    platform::foundation::NotificationCenter::defaultCenter().post(DocumentWillSaveNotification, this);
    writtenPackage_.reset();
    writtenFlatFile_.reset();
    if (typeName == PBRDocumentType) {
        WrittenFlatFile written{original, {}, {}};
        written.configuration = flatFileConfiguration(original, written.changedPaths);
        platform::foundation::writeFileAtomically(url, written.configuration.encodedText(true));
        writtenFlatFile_ = std::move(written);
    } else if (typeName == PBRPackageDocumentType) {
        FileWrapperPtr package = fileWrapper(typeName);
        package->write(url, original);
        writtenPackage_ = std::move(package);
    } else {
        throw platform::foundation::DocumentError::unsupportedType(typeName);
    }
    unblockUserInteraction();
}

void PBRDocument::didSave(const fs::path& url, const std::string& typeName, SaveOperation operation) {
    finishSave(url, typeName, operation != SaveOperation::saveTo && operation != SaveOperation::autosaveElsewhere);
}

void PBRDocument::finishSave(const fs::path& url, const std::string& typeName, bool asTheDocument) {
    if (writtenPackage_) docWrapper_ = std::exchange(writtenPackage_, nullptr);
    // The paths the file names are the document's own once the document is that file in its folder; a copy
    // (beside it or elsewhere) or an autosave elsewhere leaves them as they are.
    if (auto written = std::exchange(writtenFlatFile_, std::nullopt);
        written && asTheDocument && documentFolder() == std::optional<fs::path>(written->url.parent_path()))
        adoptFlatFile(std::move(written->configuration), written->changedPaths);
    platform::foundation::NotificationCenter::defaultCenter().post(DocumentSavedNotification, this,
                                                                   {{URLKey, url}, {TypeKey, typeName}});
}

FileWrapperPtr PBRDocument::fileWrapper(const std::string& typeName) {
    return PBRFileWrapper(docWrapper_, typeName);
}

FileWrapperPtr PBRDocument::PBRFileWrapper(const std::string& typeName) {
    return PBRFileWrapper(docWrapper_, typeName);
}

FileWrapperPtr PBRDocument::PBRFileWrapper(const FileWrapperPtr& fileWrapper, const std::string&) {
    PackageMembers package(fileWrapper ? fileWrapper : FileWrapper::directoryWithFileWrappers());
    packSourcePhoto(package);
    packFilterSetFiles(package);
    packThumbnails(package);
    packMaterialImageFiles(package);
    package.replace(FileWrapper::regularFileWithContents(bytesOf(configuration_.encodedText(true))),
                    ConfigurationFileName);
    return package.folder();
}

img::BitmapPtr PBRDocument::sourcePhotoToPack(const std::string& path) {
    // The placeholder a filter set shows for a photo it could not load is not the material's photo.
    if (filterSet_ && filterSet_->sourceImage() &&
        filterSet_->currentSourceImageFile() != std::optional<std::string>(FilterSet::placeholderName))
        return filterSet_->sourceImage();
    try {
        if (auto bytes = packageImageData(path)) return img::decodeImage(*bytes);
    } catch (const std::exception&) {
        return nullptr;
    }
    // Something there that is not a file is not read (a missing file goes to the loader, which notes it as a file
    // that could not be read).
    const fs::path url = imageURL(path);
    std::error_code ec;
    if (fs::exists(url, ec) && !isRegularFile(url)) return nullptr;
    auto file = imageFile(platform::scene::URL::fileURL(url));
    return file ? file->cgImage() : nullptr;
}

void PBRDocument::packSourcePhoto(PackageMembers& package) {
    // The source image is only looked for when one would be stored, so a save does not decode the photo again each
    // time: not when a member stands for its path already.
    const std::optional<std::string> path = configuration_.currentFilterConfig().imageFile;
    if (!path) return;
    const auto mapping = configuration_.fileMappingForPath(*path);
    FileWrapperPtr standing =
        mapping && isMemberName(mapping->identifier) ? package.oldMember(mapping->identifier) : nullptr;
    if (!standing && isMemberName(*path)) standing = package.oldMember(*path);
    if (standing) return;
    FileWrapperPtr member;
    if (img::BitmapPtr image = sourcePhotoToPack(*path)) {
        std::error_code ec;
        if (const fs::path file = resolvedFilePath(*path); fs::exists(file, ec)) {
            member = regularFileAt(file);
        } else {
            const bool png = text::pathExtension(text::lastPathComponent(*path)) == "png";
            if (auto encoded = png ? img::pngData(image) : img::jpegData(image))
                member = FileWrapper::regularFileWithContents(std::move(*encoded));
        }
    }
    // A path that ends in no file name ("/", "..") gives no member name.
    if (const std::string name = uniqueWrapperFilename(*path); member && isMemberName(name)) {
        const std::string key = package.replace(member, name);
        // A mapping to a member the package lost is pointed at the member written in its place; left as it was,
        // every save would add another copy that nothing finds.
        if (mapping) configuration_.removeFileMapping(*path);
        configuration_.addFileMapping(*path, key);
    }
}

void PBRDocument::packFilterSetFiles(PackageMembers& package) {
    if (!filterSet_) return;
    for (const auto& mask : filterSet_->maskWrappers()) {
        const auto& name = mask->preferredFilename();
        if (name && isMemberName(*name)) package.replace(mask, *name);
    }
    for (const auto& source : filterSet_->sourceWrappers()) {
        const std::optional<std::string> name = source->preferredFilename();
        const std::optional<std::string> file = source->filename();
        if (!name || !isMemberName(*name)) continue;
        const std::string key = package.replace(source, *name);
        if (file && !configuration_.fileMappingForPath(*file)) configuration_.addFileMapping(*file, key);
    }
}

void PBRDocument::packThumbnails(PackageMembers& package) {
    // A copy of the table: registering does not change the keys, but the loop must not depend on that.
    const Thumbnails thumbnails = thumbnails_;
    for (const auto& [key, item] : thumbnails) {
        registerThumbnail(key);
        if (!configuration_.thumbnails) continue;
        auto name = configuration_.thumbnails->find(key);
        if (name == configuration_.thumbnails->end() || !isMemberName(name->second)) continue;
        img::BitmapPtr picture = item ? item->thumbnail() : nullptr;
        if (!picture) continue;
        if (auto png = img::pngData(picture))
            package.replace(FileWrapper::regularFileWithContents(std::move(*png)), name->second);
    }
}

void PBRDocument::packMaterialImageFiles(PackageMembers& package) {
    for (const std::string& path : configuration_.materialConfigImageFiles()) {
        auto mapping = configuration_.fileMappingForPath(path);
        if (!mapping) mapping = configuration_.addFileMapping(path, text::newUUIDString());
        const std::string& identifier = mapping->identifier;
        if (!isMemberName(identifier) || package.folder()->fileWrapper(identifier)) continue;
        FileWrapperPtr file;
        try {
            file = regularFileAt(resolvedFilePath(path));
        } catch (const std::exception&) {
            continue;
        }
        package.replace(file, identifier);
    }
}

bool PBRDocument::replace(const FileWrapperPtr& fileWrapper, const std::string& forName) {
    if (!docWrapper_) return false;
    bool changed = false;
    if (FileWrapperPtr existing = docWrapper_->fileWrapper(forName)) {
        docWrapper_->removeFileWrapper(existing);
        changed = true;
    }
    if (fileWrapper) {
        if (!fileWrapper->preferredFilename()) fileWrapper->setPreferredFilename(forName);
        docWrapper_->addFileWrapper(fileWrapper);
        changed = true;
    }
    return changed;
}

std::optional<fs::path> PBRDocument::duplicateTempory() {
    if (!fileURL()) return std::nullopt;
    const fs::path folder = platform::foundation::createTemporaryFolder(kDuplicateFolderPrefix);
    // The snapshot is a package, so it carries the package extension whatever form the document has: the hosts that
    // open it choose the reader by the extension.
    const fs::path destination = folder / fs::path(fileURL()->filename()).replace_extension(kPackageExtension);
    try {
        FileWrapperPtr copy = FileWrapper::directoryWithFileWrappers(docWrapper_ && docWrapper_->fileWrappers()
                                                                         ? *docWrapper_->fileWrappers()
                                                                         : std::map<std::string, FileWrapperPtr>{});
        PBRFileWrapper(copy, PBRPackageDocumentType)->write(destination);
    } catch (...) {
        std::error_code ec;
        fs::remove_all(folder, ec);
        throw;
    }
    unblockUserInteraction();
    return destination;
}

} // namespace surfkit
