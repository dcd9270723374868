// Image paths of a document: resolving a stored path to a file, reading the package member it stands for, and adding
// newly referenced files to the package.
//
// A mapping's identifier and a stored path come from the document's JSON; either names a package member only when it
// is a single plain file name (FileWrapper::isValidMemberName), so a crafted document cannot point outside its
// package. Anything else counts as no mapping and no member. Nor is a member on disk that is a symbolic link: the
// package reader leaves links out, and naming one would have image reads follow it out of the package.
#include "SurfkitCore/PBRDocument/PBRDocument.h"

#include <system_error>

#include "Platform/Foundation/Logger.h"
#include "SurfkitCore/PBRConfiguration/TextSupport.h"

namespace surfkit {

namespace fs = std::filesystem;
using detail::isMemberName;
using platform::foundation::FileWrapper;

namespace {

// Whether the package folder holds a symbolic link under the member name (a member not yet written is none).
bool isLinkOnDisk(const fs::path& member) {
    std::error_code error;
    return fs::is_symlink(fs::symlink_status(member, error));
}

// The regular-file contents of the named member; none for a folder or a missing member.
std::optional<std::vector<std::uint8_t>> memberContents(const platform::foundation::FileWrapperPtr& child) {
    if (!child || !child->regularFileContents()) return std::nullopt;
    return *child->regularFileContents();
}

const std::string& sourcePhotoPath(const char* extension) {
    static const std::string jpg = std::string("./") + PBRDocument::ImageFileName + ".jpg";
    static const std::string png = std::string("./") + PBRDocument::ImageFileName + ".png";
    return std::string_view(extension) == "jpg" ? jpg : png;
}

// The process's current folder; empty when it cannot be named (it was removed), so the result stays relative and
// reading it fails.
fs::path currentFolder() {
    std::error_code ec;
    fs::path folder = fs::current_path(ec);
    return ec ? fs::path() : folder;
}

} // namespace

fs::path PBRDocument::imageURL(const std::string& forFilePath) const {
    const std::string& path = forFilePath;
    if (isPackageForm()) {
        if (auto url = documentURL()) {
            auto mapping = configuration_.fileMappingForPath(path);
            if (mapping && isMemberName(mapping->identifier) && !isLinkOnDisk(*url / mapping->identifier))
                return *url / mapping->identifier;
            auto package = documentWrapper();
            if (package && isMemberName(path) && package->fileWrapper(path) && !isLinkOnDisk(*url / path))
                return *url / path;
        }
    }
    return resolvedFilePath(path);
}

std::optional<fs::path> PBRDocument::documentFolder() const {
    if (const auto url = documentURL()) return url->parent_path();
    return std::nullopt;
}

fs::path PBRDocument::resolvedFilePath(const std::string& path) const {
    fs::path file(path);
    if (file.is_absolute()) return file;
    // The selected scene's folder first, then the document's own folder: a document opened from anywhere, or moved
    // with the files beside it, finds them. Only an untitled document, which has no folder, falls back to the
    // process's current folder.
    std::vector<fs::path> candidates;
    // A scene index outside the list selects no scene, so no scene folder.
    if (auto scene = configuration_.selectedSceneConfig()) {
        fs::path sceneFile(text::standardizedFilePath(scene->sceneFile));
        if (sceneFile.is_relative()) sceneFile = currentFolder() / sceneFile;
        candidates.push_back((sceneFile.parent_path() / file).lexically_normal());
    }
    if (const auto folder = documentFolder()) candidates.push_back((*folder / file).lexically_normal());
    if (candidates.empty()) return (currentFolder() / file).lexically_normal();
    if (candidates.size() > 1) {
        std::error_code error;
        for (const fs::path& candidate : candidates)
            if (fs::exists(candidate, error)) return candidate;
    }
    return candidates.front();
}

std::optional<std::vector<std::uint8_t>> PBRDocument::packageImageData(const std::string& forFilePath) const {
    if (!isPackageForm()) return std::nullopt;
    const std::string& path = forFilePath;
    auto package = documentWrapper();
    if (!package) return std::nullopt;
    if (auto mapping = configuration_.fileMappingForPath(path); mapping && isMemberName(mapping->identifier)) {
        // A mapped member decides, also when it is a folder.
        if (auto child = package->fileWrapper(mapping->identifier)) return memberContents(child);
    }
    for (const char* extension : {"jpg", "png"}) {
        if (path != sourcePhotoPath(extension)) continue;
        if (auto child = package->fileWrapper(std::string(ImageFileName) + "." + extension))
            return memberContents(child);
    }
    if (isMemberName(path)) return memberContents(package->fileWrapper(path));
    return std::nullopt;
}

void PBRDocument::willAddImage(const std::string& forFilePath) {
    if (!isPackageForm()) return;
    if (configuration_.fileMappingForPath(forFilePath)) return;
    auto package = documentWrapper();
    if (!package || !package->fileWrappers()) return;
    if (addFileWrapper(forFilePath)) autosaveIfSafe();
}

PBRDocument::FileWrapperPtr PBRDocument::addFileWrapper(const std::string& forFilePath) {
    auto package = documentWrapper();
    if (!package || !package->fileWrappers()) return nullptr;
    // A path whose last component is no file name ("..", "/") gives no member; it is not even read.
    const std::string name = uniqueWrapperFilename(forFilePath);
    if (!isMemberName(name)) return nullptr;
    FileWrapperPtr member;
    try {
        member = FileWrapper::read(forFilePath);
    } catch (const std::exception&) {
        return nullptr;
    }
    member->setPreferredFilename(name);
    if (auto existing = package->fileWrapper(name)) package->removeFileWrapper(existing);
    const std::string key = package->addFileWrapper(member);
    if (!configuration_.fileMappingForPath(forFilePath)) configuration_.addFileMapping(forFilePath, key);
    return member;
}

std::string PBRDocument::uniqueWrapperFilename(const std::string& forPath) const {
    auto package = documentWrapper();
    return freeFilename(forPath,
                        [&](const std::string& name) { return package && package->fileWrapper(name) != nullptr; });
}

std::string PBRDocument::freeFilename(const std::string& forPath,
                                      const std::function<bool(const std::string&)>& taken) {
    const std::string component = text::lastPathComponent(forPath);
    const std::string extension = text::pathExtension(component);
    const std::string base = text::deletingPathExtension(component);
    std::string candidate = component;
    for (int counter = 1; taken(candidate); ++counter)
        candidate = base + "_" + std::to_string(counter) + (extension.empty() ? "" : "." + extension);
    return candidate;
}

void PBRDocument::autosaveIfSafe() {
    try {
        checkAutosavingSafety();
    } catch (const std::exception&) {
        return;
    }
    try {
        autosave();
    } catch (const std::exception& error) {
        platform::foundation::logDebug("PBRDocument", std::string("autosave failed: ") + error.what());
    }
}

} // namespace surfkit
