#include "Platform/Foundation/FileWrapper.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Platform/Foundation/AtomicFile.h"
#include "Platform/Foundation/ItemReplacement.h"

namespace platform::foundation {

namespace fs = std::filesystem;

namespace {

constexpr char kSerializationMagic[8] = {'L', 'M', 'X', 'W', 'R', 'A', 'P', '1'};
constexpr std::uint8_t kRegularFileTag = 1;
constexpr std::uint8_t kDirectoryTag = 2;
// Deeper trees than this are refused on reading, so hostile bytes cannot exhaust the stack.
constexpr int kMaximumDepth = 128;

std::string systemReason(int error) {
    return std::strerror(error);
}

FileWrapperError unreadable(const fs::path& path, const std::string& reason) {
    return FileWrapperError(FileWrapperError::Code::unreadable, "The file \"" + path.string() + "\" could not be read.",
                            reason);
}

// Reads a regular file without following a link at its last component and without blocking on a pipe swapped in.
// info receives what the file was when it was opened.
std::vector<std::uint8_t> readRegularFile(const fs::path& path, bool followLink, struct stat& info) {
    FileDescriptor file;
    try {
        file = FileDescriptor::openRegularFile(path, followLink ? 0 : O_NOFOLLOW);
    } catch (const FileError& error) {
        throw unreadable(path, error.failureReason());
    }
    info = {};
    if (::fstat(file.get(), &info) != 0) throw unreadable(path, systemReason(errno));
    try {
        return file.readAll();
    } catch (const FileError& error) {
        throw unreadable(path, error.failureReason());
    }
}

bool isInside(const fs::path& item, const fs::path& root) {
    auto relative = item.lexically_relative(root);
    return !relative.empty() && *relative.begin() != ".." && relative != ".";
}

class ByteWriter {
public:
    void byte(std::uint8_t value) { bytes_.push_back(value); }
    void u32(std::uint32_t value) {
        for (int i = 0; i < 4; ++i)
            bytes_.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    }
    void u64(std::uint64_t value) {
        for (int i = 0; i < 8; ++i)
            bytes_.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    }
    void text(const std::string& value) {
        u32(static_cast<std::uint32_t>(value.size()));
        raw(value.data(), value.size());
    }
    void raw(const void* data, std::size_t size) {
        if (size == 0) return;
        std::size_t at = bytes_.size();
        bytes_.resize(at + size);
        std::memcpy(bytes_.data() + at, data, size);
    }
    std::vector<std::uint8_t> take() { return std::move(bytes_); }

private:
    std::vector<std::uint8_t> bytes_;
};

FileWrapperError malformed(const std::string& reason) {
    return FileWrapperError(FileWrapperError::Code::malformedSerialization,
                            "The data could not be read because it is not a file or folder.", reason);
}

class ByteReader {
public:
    explicit ByteReader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
    std::size_t remaining() const { return bytes_.size() - offset_; }
    std::span<const std::uint8_t> take(std::uint64_t size) {
        if (size > remaining()) throw malformed("The data ends too early.");
        auto part = bytes_.subspan(offset_, static_cast<std::size_t>(size));
        offset_ += static_cast<std::size_t>(size);
        return part;
    }
    std::uint8_t byte() { return take(1)[0]; }
    std::uint32_t u32() {
        auto part = take(4);
        std::uint32_t value = 0;
        for (int i = 3; i >= 0; --i)
            value = (value << 8) | part[static_cast<std::size_t>(i)];
        return value;
    }
    std::uint64_t u64() {
        auto part = take(8);
        std::uint64_t value = 0;
        for (int i = 7; i >= 0; --i)
            value = (value << 8) | part[static_cast<std::size_t>(i)];
        return value;
    }
    std::string text() {
        auto part = take(u32());
        return std::string(part.begin(), part.end());
    }

private:
    std::span<const std::uint8_t> bytes_;
    std::size_t offset_ = 0;
};

} // namespace

// Reading helpers with access to the wrapper's fields.
class FileWrapperReader {
public:
    static FileWrapperPtr readFolder(const fs::path& folder, const fs::path& root) {
        auto wrapper = FileWrapperPtr(new FileWrapper(FileWrapper::Kind::directory));
        std::error_code ec;
        fs::directory_iterator entries(folder, ec);
        if (ec) throw unreadable(folder, ec.message());
        for (auto end = fs::directory_iterator(); entries != end; entries.increment(ec)) {
            if (ec) throw unreadable(folder, ec.message());
            const fs::path& path = entries->path();
            std::string name = path.filename().string();
            auto status = entries->symlink_status(ec);
            if (ec) throw unreadable(path, ec.message());
            FileWrapperPtr child;
            if (fs::is_regular_file(status)) {
                child = fileReadFrom(path);
            } else if (fs::is_directory(status)) {
                child = readFolder(path, root);
            } else if (fs::is_symlink(status)) {
                // Only a link to a regular file of this same package is read; nothing outside is ever opened.
                auto target = fs::canonical(path, ec);
                if (ec || !isInside(target, root) || !fs::is_regular_file(fs::symlink_status(target, ec)) || ec) {
                    ec.clear();
                    continue;
                }
                // Read through the link: the bytes are not those of the link's own entry when writing.
                struct stat info {};
                child = regularFile(readRegularFile(target, false, info));
            } else {
                continue;
            }
            child->filename_ = name;
            child->preferredFilename_ = name;
            wrapper->children_.emplace(name, child);
        }
        return wrapper;
    }

    static FileWrapperPtr fileReadFrom(const fs::path& path) {
        struct stat info {};
        auto wrapper = regularFile(readRegularFile(path, false, info));
        wrapper->diskIdentity_ = identityOf(info);
        return wrapper;
    }

    static FileWrapper::DiskIdentity identityOf(const struct stat& info) {
        return {static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino),
                static_cast<std::int64_t>(info.st_size), static_cast<std::int64_t>(info.st_mtim.tv_sec),
                static_cast<std::int64_t>(info.st_mtim.tv_nsec)};
    }

    static std::optional<FileWrapper::DiskIdentity> identityAt(const fs::path& path) {
        struct stat info {};
        if (::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
        return identityOf(info);
    }

    static FileWrapperPtr regularFile(std::vector<std::uint8_t> contents) {
        auto wrapper = FileWrapperPtr(new FileWrapper(FileWrapper::Kind::regularFile));
        wrapper->contents_ = std::move(contents);
        return wrapper;
    }

    static void serialize(const FileWrapper& wrapper, ByteWriter& out) {
        out.byte(wrapper.isDirectory() ? kDirectoryTag : kRegularFileTag);
        out.byte(wrapper.preferredFilename_ ? 1 : 0);
        if (wrapper.preferredFilename_) out.text(*wrapper.preferredFilename_);
        if (wrapper.isRegularFile()) {
            out.u64(wrapper.contents_.size());
            out.raw(wrapper.contents_.data(), wrapper.contents_.size());
            return;
        }
        out.u32(static_cast<std::uint32_t>(wrapper.children_.size()));
        for (const auto& [key, child] : wrapper.children_) {
            out.text(key);
            serialize(*child, out);
        }
    }

    static FileWrapperPtr deserialize(ByteReader& in, int depth) {
        if (depth > kMaximumDepth) throw malformed("The folders are nested too deeply.");
        std::uint8_t tag = in.byte();
        if (tag != kRegularFileTag && tag != kDirectoryTag) throw malformed("An item is neither a file nor a folder.");
        std::optional<std::string> preferred;
        switch (in.byte()) {
        case 0:
            break;
        case 1:
            preferred = in.text();
            break;
        default:
            throw malformed("An item's name is damaged.");
        }
        FileWrapperPtr wrapper;
        if (tag == kRegularFileTag) {
            auto bytes = in.take(in.u64());
            wrapper = regularFile(std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
        } else {
            wrapper = FileWrapperPtr(new FileWrapper(FileWrapper::Kind::directory));
            std::uint32_t count = in.u32();
            for (std::uint32_t i = 0; i < count; ++i) {
                std::string key = in.text();
                FileWrapper::checkMemberName(key);
                auto child = deserialize(in, depth + 1);
                child->filename_ = key;
                if (!wrapper->children_.emplace(key, child).second) throw malformed("A folder names two items alike.");
            }
        }
        wrapper->preferredFilename_ = std::move(preferred);
        return wrapper;
    }
};

FileWrapperPtr FileWrapper::directoryWithFileWrappers(std::map<std::string, FileWrapperPtr> children) {
    auto wrapper = FileWrapperPtr(new FileWrapper(Kind::directory));
    for (auto& [key, child] : children) {
        checkMemberName(key);
        if (!child)
            throw FileWrapperError(FileWrapperError::Code::invalidMemberName, "The item \"" + key + "\" is empty.");
        if (!child->preferredFilename_) child->preferredFilename_ = key;
        child->filename_ = key;
    }
    wrapper->children_ = std::move(children);
    return wrapper;
}

FileWrapperPtr FileWrapper::regularFileWithContents(std::vector<std::uint8_t> contents) {
    return FileWrapperReader::regularFile(std::move(contents));
}

FileWrapperPtr FileWrapper::read(const fs::path& url) {
    std::error_code ec;
    // The item itself may be reached through a link (the user chose it); what lies inside it may not lead out.
    auto root = fs::canonical(url, ec);
    if (ec) throw unreadable(url, ec.message());
    auto status = fs::status(root, ec);
    if (ec) throw unreadable(url, ec.message());
    FileWrapperPtr wrapper;
    if (fs::is_directory(status)) {
        wrapper = FileWrapperReader::readFolder(root, root);
    } else if (fs::is_regular_file(status)) {
        wrapper = FileWrapperReader::fileReadFrom(root);
    } else {
        throw unreadable(url, "It is neither a file nor a folder.");
    }
    std::string name = url.lexically_normal().filename().string();
    if (name.empty() || name == "." || name == "..") name = root.filename().string();
    wrapper->filename_ = name;
    wrapper->preferredFilename_ = name;
    return wrapper;
}

FileWrapperPtr FileWrapper::fromSerializedRepresentation(std::span<const std::uint8_t> bytes) {
    ByteReader in(bytes);
    auto magic = in.take(sizeof kSerializationMagic);
    if (std::memcmp(magic.data(), kSerializationMagic, sizeof kSerializationMagic) != 0) {
        throw malformed("The data does not start like a serialized file or folder.");
    }
    auto wrapper = FileWrapperReader::deserialize(in, 0);
    if (in.remaining() != 0) throw malformed("There are bytes after the end of the item.");
    return wrapper;
}

std::vector<std::uint8_t> FileWrapper::serializedRepresentation() const {
    ByteWriter out;
    out.raw(kSerializationMagic, sizeof kSerializationMagic);
    FileWrapperReader::serialize(*this, out);
    return out.take();
}

const std::map<std::string, FileWrapperPtr>* FileWrapper::fileWrappers() const {
    return isDirectory() ? &children_ : nullptr;
}

FileWrapperPtr FileWrapper::fileWrapper(const std::string& name) const {
    auto found = children_.find(name);
    return found == children_.end() ? nullptr : found->second;
}

bool FileWrapper::contains(const FileWrapper* wrapper) const {
    if (this == wrapper) return true;
    for (const auto& entry : children_) {
        if (entry.second->contains(wrapper)) return true;
    }
    return false;
}

std::string FileWrapper::addFileWrapper(const FileWrapperPtr& child) {
    if (!isDirectory()) {
        throw FileWrapperError(FileWrapperError::Code::notADirectory, "An item can only be added to a folder.");
    }
    if (!child || !child->preferredFilename_) {
        throw FileWrapperError(FileWrapperError::Code::missingPreferredFilename,
                               "An item without a file name cannot be added to a folder.");
    }
    if (child->contains(this)) {
        throw FileWrapperError(FileWrapperError::Code::cyclicChild, "A folder cannot be added to itself.");
    }
    const std::string& name = *child->preferredFilename_;
    checkMemberName(name);
    std::string key = name;
    for (int counter = 2; children_.count(key) != 0; ++counter)
        key = std::to_string(counter) + "__" + name;
    child->filename_ = key;
    children_.emplace(key, child);
    return key;
}

std::string FileWrapper::addRegularFile(std::vector<std::uint8_t> contents, const std::string& preferredFilename) {
    auto child = regularFileWithContents(std::move(contents));
    child->preferredFilename_ = preferredFilename;
    return addFileWrapper(child);
}

void FileWrapper::removeFileWrapper(const FileWrapperPtr& child) {
    std::erase_if(children_, [&](const auto& entry) { return entry.second == child; });
}

std::optional<std::string> FileWrapper::keyForChildFileWrapper(const FileWrapperPtr& child) const {
    for (const auto& [key, wrapper] : children_) {
        if (wrapper == child) return key;
    }
    return std::nullopt;
}

const std::vector<std::uint8_t>* FileWrapper::regularFileContents() const {
    return isRegularFile() ? &contents_ : nullptr;
}

bool FileWrapper::isValidMemberName(std::string_view name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
           name.find('\0') == std::string_view::npos;
}

void FileWrapper::checkMemberName(std::string_view name) {
    if (isValidMemberName(name)) return;
    std::string shown;
    for (char c : name)
        shown += c == '\0' ? std::string("\\0") : std::string(1, c);
    throw FileWrapperError(FileWrapperError::Code::invalidMemberName,
                           "The name \"" + shown + "\" cannot be used for an item in a folder.",
                           "A name must not be empty, \".\" or \"..\", and must not contain \"/\" or a NUL character.");
}

bool FileWrapper::linkUnchanged(const fs::path& path, const fs::path& original) const {
    if (!diskIdentity_ || FileWrapperReader::identityAt(original) != diskIdentity_) return false;
    return ::link(original.c_str(), path.c_str()) == 0;
}

void FileWrapper::writeTree(const fs::path& path, const std::optional<fs::path>& original) const {
    // Inside a new staging folder nothing needs replacing: each item is made where it will stay.
    if (isRegularFile()) {
        if (!original || !linkUnchanged(path, *original)) {
            FileDescriptor file = FileDescriptor::open(path, O_WRONLY | O_CREAT | O_EXCL, 0644);
            file.writeAll(contents_);
            file.sync();
            file.close();
        }
        diskIdentity_ = FileWrapperReader::identityAt(path);
        return;
    }
    if (::mkdir(path.c_str(), 0777) != 0) throw FileError::fromErrno(path, errno);
    writeChildren(path, original);
}

void FileWrapper::writeChildren(const fs::path& folder, const std::optional<fs::path>& original) const {
    for (const auto& [key, child] : children_) {
        checkMemberName(key);
        child->writeTree(folder / key, original ? std::optional<fs::path>(*original / key) : std::nullopt);
    }
    syncFolder(folder);
}

void FileWrapper::write(const fs::path& url, const std::optional<fs::path>& originalContentsURL) const {
    // Through a link, the item the link leads to is replaced and the link stays.
    const fs::path target = followingSymbolicLinks(url);
    std::error_code ec;
    if (isRegularFile() && !fs::is_directory(fs::symlink_status(target, ec))) {
        writeFileAtomically(target, contents_);
        diskIdentity_ = FileWrapperReader::identityAt(target);
        return;
    }
    removeStaleTemporaries(target);
    fs::path staging;
    FileDescriptor staged = createTemporarySibling(target, staging, isDirectory());
    try {
        keepAttributes(target, staged);
        if (isDirectory()) {
            writeChildren(staging, originalContentsURL);
        } else {
            staged.writeAll(contents_);
            staged.sync();
        }
        // Swaps the finished item in and syncs the folder; the staged item stays locked until then, so no other
        // save takes it for the leftover of a killed one.
        ItemReplacement::standard().replaceItem(target, staging);
    } catch (...) {
        fs::remove_all(staging, ec);
        throw;
    }
}

} // namespace platform::foundation
