#include "Platform/Foundation/Document.h"

#include <algorithm>
#include <sys/stat.h>

#include "Platform/Foundation/AtomicFile.h"
#include "Platform/Foundation/DocumentError.h"
#include "Platform/Foundation/ItemReplacement.h"
#include "Platform/Foundation/Logger.h"
#include "Platform/Foundation/StandardPaths.h"
#include "Platform/Foundation/Text.h"
#include "Platform/Foundation/UUID.h"
#include "Platform/Foundation/UndoManager.h"

namespace platform::foundation {

namespace fs = std::filesystem;

namespace {

constexpr const char* kAutosaveFolderName = "Autosave Information";
constexpr const char* kLogCategory = "Document";

// FNV-1a over the fields that change when an item is written, replaced or removed.
class Fingerprint {
public:
    void add(const void* data, std::size_t size) {
        const auto* bytes = static_cast<const unsigned char*>(data);
        for (std::size_t i = 0; i < size; ++i)
            hash_ = (hash_ ^ bytes[i]) * 1099511628211ull;
    }
    void add(const std::string& text) {
        add(text.data(), text.size());
        add("\0", 1);
    }
    void add(const struct stat& info) {
        for (long long value :
             {static_cast<long long>(info.st_dev), static_cast<long long>(info.st_ino),
              static_cast<long long>(info.st_mode), static_cast<long long>(info.st_size),
              static_cast<long long>(info.st_mtim.tv_sec), static_cast<long long>(info.st_mtim.tv_nsec)})
            add(&value, sizeof value);
    }
    std::uint64_t value() const { return hash_; }

private:
    std::uint64_t hash_ = 14695981039346656037ull;
};

// What lies at url now: the item itself and, for a folder, every item inside it (links are not followed inside).
std::optional<std::uint64_t> diskFingerprint(const fs::path& url) {
    struct stat info {};
    if (::stat(url.c_str(), &info) != 0) return std::nullopt;
    Fingerprint fingerprint;
    fingerprint.add(info);
    if (!S_ISDIR(info.st_mode)) return fingerprint.value();
    std::vector<std::pair<std::string, struct stat>> entries;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(url, ec), end; !ec && it != end; it.increment(ec)) {
        struct stat entry {};
        if (::lstat(it->path().c_str(), &entry) != 0) continue;
        entries.emplace_back(it->path().lexically_relative(url).string(), entry);
    }
    std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& [name, entry] : entries) {
        fingerprint.add(name);
        fingerprint.add(entry);
    }
    return fingerprint.value();
}

void removeQuietly(const fs::path& item) {
    std::error_code ec;
    fs::remove_all(item, ec);
    if (ec) logWarning(kLogCategory, "Could not remove " + item.string() + ": " + ec.message());
}

} // namespace

Document::Document() : undoManager_(std::make_shared<UndoManager>()) {
    observeUndoManager();
}

Document::~Document() = default;

void Document::setFileURL(std::optional<fs::path> url) {
    fileURL_ = std::move(url);
}

std::optional<std::string> Document::displayName() const {
    if (displayName_) return displayName_;
    if (!fileURL_) return std::nullopt;
    return stringByDeletingPathExtension(lastPathComponent(fileURL_->string()));
}

const DocumentTypeRegistry& Document::typeRegistry() const {
    static const DocumentTypeRegistry none;
    return none;
}

std::optional<std::string> Document::fileNameExtension(const std::string& typeName) const {
    return typeRegistry().preferredExtension(typeName);
}

// --- Edits -------------------------------------------------------------------------------------------------------

void Document::updateChangeCount(ChangeType change) {
    switch (change) {
    case ChangeType::changeDone:
    case ChangeType::changeRedone:
        ++changeCount_;
        unautosaved_ = true;
        break;
    case ChangeType::changeUndone:
        --changeCount_;
        unautosaved_ = true;
        break;
    case ChangeType::changeCleared:
        changeCount_ = 0;
        unautosaved_ = false;
        break;
    case ChangeType::changeAutosaved:
        unautosaved_ = false;
        break;
    }
}

void Document::setUndoManager(std::shared_ptr<UndoManager> manager) {
    undoObservers_.clear();
    undoManager_ = std::move(manager);
    observeUndoManager();
}

void Document::observeUndoManager() {
    if (!undoManager_) return;
    auto& center = NotificationCenter::defaultCenter();
    auto count = [this](ChangeType change) {
        return [this, change](const Notification&) { updateChangeCount(change); };
    };
    const void* sender = undoManager_.get();
    undoObservers_.push_back(
        center.addObserver(UndoManager::didCloseUndoGroupNotification, sender, count(ChangeType::changeDone)));
    undoObservers_.push_back(
        center.addObserver(UndoManager::didUndoChangeNotification, sender, count(ChangeType::changeUndone)));
    undoObservers_.push_back(
        center.addObserver(UndoManager::didRedoChangeNotification, sender, count(ChangeType::changeRedone)));
}

// --- Reading -----------------------------------------------------------------------------------------------------

void Document::readContents(const fs::path& url, const std::string& typeName) {
    const std::optional<fs::path> previousURL = fileURL_;
    const std::string previousType = fileType_;
    fileType_ = typeName;
    if (fileURL_ != url) setFileURL(url);
    try {
        read(url, typeName);
    } catch (...) {
        fileType_ = previousType;
        if (fileURL_ != previousURL) setFileURL(previousURL);
        throw;
    }
    noteDiskState();
    updateChangeCount(ChangeType::changeCleared);
}

void Document::readAutosavedContents(const fs::path& url, const std::string& typeName) {
    readContents(url, typeName);
    setFileURL(std::nullopt);
    autosavedContentsFileURL_ = url;
    updateChangeCount(ChangeType::changeDone);
    updateChangeCount(ChangeType::changeAutosaved);
}

void Document::read(const fs::path& url, const std::string& typeName) {
    read(FileWrapper::read(url), typeName);
}

void Document::read(const FileWrapperPtr& wrapper, const std::string& typeName) {
    const auto* contents = wrapper ? wrapper->regularFileContents() : nullptr;
    if (!contents) throw DocumentError::unimplemented();
    read(std::span<const std::uint8_t>(*contents), typeName);
}

void Document::read(std::span<const std::uint8_t>, const std::string&) {
    throw DocumentError::unimplemented();
}

void Document::noteDiskState() {
    diskState_ = fileURL_ ? diskFingerprint(*fileURL_) : std::nullopt;
}

// --- Writing -----------------------------------------------------------------------------------------------------

void Document::save(const fs::path& url, const std::string& typeName, SaveOperation operation) {
    if (!typeRegistry().isWritable(typeName)) throw DocumentError::unwritableType(typeName);
    const fs::path staging = temporarySiblingPath(url);
    saveDestination_ = url;
    saveOperation_ = operation;
    try {
        write(staging, typeName);
        saveDestination_.reset();
        saveOperation_.reset();
        itemReplacement().replaceItem(url, staging);
    } catch (...) {
        saveDestination_.reset();
        saveOperation_.reset();
        removeQuietly(staging);
        throwInUserWords(url, std::current_exception());
    }
    switch (operation) {
    case SaveOperation::save:
    case SaveOperation::saveAs:
        fileType_ = typeName;
        if (fileURL_ != url) setFileURL(url);
        noteDiskState();
        updateChangeCount(ChangeType::changeCleared);
        // The file now holds everything the autosave held.
        if (autosavedContentsFileURL_) {
            removeQuietly(*autosavedContentsFileURL_);
            autosavedContentsFileURL_.reset();
        }
        break;
    case SaveOperation::saveTo:
        break;
    case SaveOperation::autosaveInPlace:
        noteDiskState();
        updateChangeCount(ChangeType::changeCleared);
        break;
    case SaveOperation::autosaveElsewhere:
        autosavedContentsFileURL_ = url;
        updateChangeCount(ChangeType::changeAutosaved);
        break;
    }
    didSave(url, typeName, operation);
}

void Document::didSave(const fs::path&, const std::string&, SaveOperation) {}

void Document::throwInUserWords(const fs::path& url, std::exception_ptr failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const FileError& error) {
        // The file named is one the save staged (or one inside it): the user knows only the document's.
        throw DocumentError::notWritten(url, error.systemError());
    } catch (const fs::filesystem_error& error) {
        throw DocumentError::notWritten(url, error.code());
    }
}

void Document::write(const fs::path& url, const std::string& typeName) {
    fileWrapper(typeName)->write(url);
}

FileWrapperPtr Document::fileWrapper(const std::string& typeName) {
    return FileWrapper::regularFileWithContents(data(typeName));
}

std::vector<std::uint8_t> Document::data(const std::string&) {
    throw DocumentError::unimplemented();
}

ItemReplacement& Document::itemReplacement() {
    return ItemReplacement::standard();
}

// --- Autosave ----------------------------------------------------------------------------------------------------

void Document::checkAutosavingSafety() const {
    if (!fileURL_) return;
    if (diskFingerprint(*fileURL_) != diskState_) throw DocumentError::changedOnDisk(*fileURL_);
}

std::optional<fs::path> Document::autosaveFolder() {
    auto support = applicationSupportFolder();
    if (!support) return std::nullopt;
    return *support / kAutosaveFolderName;
}

void Document::autosave() {
    const auto& registry = typeRegistry();
    if (fileURL_ && registry.isWritable(fileType_)) {
        save(*fileURL_, fileType_, SaveOperation::autosaveInPlace);
        return;
    }
    std::string typeName = !fileType_.empty() && registry.isWritable(fileType_)
                               ? fileType_
                               : registry.defaultWritableType().value_or(fileType_);
    if (!registry.isWritable(typeName)) throw DocumentError::unwritableType(typeName);
    fs::path url;
    if (autosavedContentsFileURL_) {
        url = *autosavedContentsFileURL_;
    } else {
        auto folder = autosaveFolder();
        if (!folder) throw DocumentError::noAutosaveLocation();
        std::error_code ec;
        fs::create_directories(*folder, ec);
        if (ec) throw FileError(*folder, ec);
        std::string name = UUID().uuidString();
        if (auto extension = fileNameExtension(typeName)) name += "." + *extension;
        url = *folder / name;
    }
    save(url, typeName, SaveOperation::autosaveElsewhere);
}

// --- Closing -----------------------------------------------------------------------------------------------------

void Document::canClose(CloseAnswer answer) {
    if (!isDocumentEdited()) {
        if (answer) answer(*this, true);
        return;
    }
    shouldCloseEditedDocument([this, answer = std::move(answer)](bool shouldClose) {
        if (answer) answer(*this, shouldClose);
    });
}

void Document::shouldCloseEditedDocument(std::function<void(bool)> answer) {
    answer(false);
}

} // namespace platform::foundation
