// A file or folder held in memory: a regular-file wrapper carries bytes, a directory wrapper carries named children.
// Documents keep their package folders this way; wrappers are read eagerly from disk, written atomically, and turned
// into bytes (and back) for the clipboard. Not thread-safe: one thread changes a wrapper tree at a time.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Foundation/Error.h"

namespace platform::foundation {

class FileWrapperError : public Error {
public:
    enum class Code {
        invalidMemberName = 1, // a child name that could leave its folder or is no file name at all
        notADirectory,         // a directory operation on a regular-file wrapper
        missingPreferredFilename,
        unreadable,             // reading from disk failed
        malformedSerialization, // clipboard bytes that are not a wrapper
        cyclicChild,            // adding a wrapper below itself
    };
    FileWrapperError(Code code, std::string description, std::string failureReason = {})
        : Error("FileWrapperError", static_cast<int>(code), std::move(description), std::move(failureReason)),
          errorCode_(code) {}
    Code errorCode() const noexcept { return errorCode_; }

private:
    Code errorCode_;
};

class FileWrapper;
using FileWrapperPtr = std::shared_ptr<FileWrapper>;

class FileWrapper {
public:
    // A directory with the given children; each key must be a valid member name. Every child's filename becomes
    // its key, and a child without a preferred filename gets the key as its preferred filename.
    static FileWrapperPtr directoryWithFileWrappers(std::map<std::string, FileWrapperPtr> children = {});
    static FileWrapperPtr regularFileWithContents(std::vector<std::uint8_t> contents);

    // Reads a file or a whole folder from disk at once. Inside a folder, a symbolic link is read only when it leads
    // to a regular file within that folder; other links, devices, pipes and sockets are left out.
    // Throws FileWrapperError (unreadable) when the item cannot be read.
    static FileWrapperPtr read(const std::filesystem::path& url);

    // Reads bytes made by serializedRepresentation(). Every length is checked against the bytes at hand and every
    // member name is checked; throws FileWrapperError (malformedSerialization or invalidMemberName).
    static FileWrapperPtr fromSerializedRepresentation(std::span<const std::uint8_t> bytes);

    bool isDirectory() const { return kind_ == Kind::directory; }
    bool isRegularFile() const { return kind_ == Kind::regularFile; }

    // The name the wrapper would like to have in a folder, and the name it has (its key in the folder it was last
    // added to, or the name it was read under).
    const std::optional<std::string>& preferredFilename() const { return preferredFilename_; }
    void setPreferredFilename(std::optional<std::string> name) { preferredFilename_ = std::move(name); }
    const std::optional<std::string>& filename() const { return filename_; }
    void setFilename(std::optional<std::string> name) { filename_ = std::move(name); }

    // Children by name; null for a regular-file wrapper.
    const std::map<std::string, FileWrapperPtr>* fileWrappers() const;
    // The child of that exact name, or null.
    FileWrapperPtr fileWrapper(const std::string& name) const;

    // Adds a child under its preferred filename, made unique ("2__name", "3__name" ...) when that name is taken;
    // gives the key used. Throws FileWrapperError when this is no directory, the child has no preferred filename,
    // that name is no valid member name, or the child contains this wrapper.
    std::string addFileWrapper(const FileWrapperPtr& child);
    std::string addRegularFile(std::vector<std::uint8_t> contents, const std::string& preferredFilename);
    // Removes the child (by identity) under every key it has; no change when it is not a child.
    void removeFileWrapper(const FileWrapperPtr& child);
    std::optional<std::string> keyForChildFileWrapper(const FileWrapperPtr& child) const;

    // The bytes of a regular-file wrapper; null for a directory.
    const std::vector<std::uint8_t>* regularFileContents() const;

    // Writes the wrapper to url atomically: a folder is built beside the target and swapped in whole, so the target
    // is either left as it was or replaced completely. An existing item at url is replaced (through a symbolic link,
    // the item the link leads to, keeping its permissions). Throws FileError. originalContentsURL names the previous
    // version of what is written (usually url itself): a regular file read from, or last written to, the same place
    // inside it that still lies there unchanged (the same file, size and modification time) is linked into the new
    // folder instead of being written again. Files are never changed in place, so the two folders can share them.
    void write(const std::filesystem::path& url,
               const std::optional<std::filesystem::path>& originalContentsURL = std::nullopt) const;

    std::vector<std::uint8_t> serializedRepresentation() const;

    // A member name must be a single file name: not empty, not "." or "..", no "/" and no NUL character.
    static bool isValidMemberName(std::string_view name);
    // Throws FileWrapperError (invalidMemberName) for a name that isValidMemberName refuses.
    static void checkMemberName(std::string_view name);

private:
    enum class Kind { regularFile, directory };
    // Which file on disk a regular-file wrapper's bytes are: the one it was read from or last written to.
    struct DiskIdentity {
        std::uint64_t device = 0;
        std::uint64_t inode = 0;
        std::int64_t size = 0;
        std::int64_t modifiedSeconds = 0;
        std::int64_t modifiedNanoseconds = 0;
        bool operator==(const DiskIdentity&) const = default;
    };
    explicit FileWrapper(Kind kind) : kind_(kind) {}

    bool contains(const FileWrapper* wrapper) const;
    // original: where the same item lies in the previous version, if anywhere.
    void writeTree(const std::filesystem::path& path, const std::optional<std::filesystem::path>& original) const;
    void writeChildren(const std::filesystem::path& folder, const std::optional<std::filesystem::path>& original) const;
    // Links original to path when original is the file this wrapper's bytes came from; false when it is not or
    // linking is not possible there.
    bool linkUnchanged(const std::filesystem::path& path, const std::filesystem::path& original) const;

    Kind kind_;
    std::optional<std::string> preferredFilename_;
    std::optional<std::string> filename_;
    std::vector<std::uint8_t> contents_;
    std::map<std::string, FileWrapperPtr> children_;
    mutable std::optional<DiskIdentity> diskIdentity_;

    friend class FileWrapperReader;
};

} // namespace platform::foundation
