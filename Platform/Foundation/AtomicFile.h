// Atomic file writes: the bytes go to a unique temporary file beside the target, are flushed to disk, and replace the
// target by a rename, so a reader sees either the previous file or the new one, never a half-written one.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Foundation/FileDescriptor.h"
#include "Platform/Foundation/FileError.h"
#include "Platform/Foundation/FileSink.h"

namespace platform::foundation {

// One atomic write of a file. Making it starts the write: symbolic links at the target are followed, so the file a
// link leads to is the one replaced and the link stays; temporary files that earlier writes of the same file left
// behind when they were killed are removed; and a new temporary file is made, with the permissions (and, where the
// system lets us, the owner) of the file it will replace. Each write keeps its temporary file locked while it runs,
// which is how a later write tells a stale temporary from a live one. Destroying an AtomicFile before
// replaceTarget() removes its temporary file and leaves the target as it was. Throws FileError throughout.
class AtomicFile {
public:
    explicit AtomicFile(const std::filesystem::path& target);
    ~AtomicFile();
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    // The file that will be replaced (the given path with its links followed), and the temporary file beside it.
    const std::filesystem::path& target() const { return target_; }
    const std::filesystem::path& temporaryPath() const { return temporary_; }

    // Where the new contents go.
    ByteSink& sink() { return *sink_; }
    void write(std::span<const std::uint8_t> bytes) { sink_->write(bytes); }
    void write(std::string_view text) { sink_->write(text.data(), text.size()); }

    // Gives the new file the permissions and owner of another open file instead of the target's.
    void takeAttributes(const FileDescriptor& from);

    // The three steps of commit(), for callers that do something between them: flush the contents to disk; rename
    // the temporary file over the target (from then on it is the target's); make the rename durable.
    void sync();
    void replaceTarget();
    void syncTargetFolder() const;
    void commit();

private:
    std::filesystem::path target_;
    std::filesystem::path temporary_;
    FileDescriptor file_;
    std::unique_ptr<FileSink> sink_;
    bool replaced_ = false;
};

// Writes bytes to path atomically with an AtomicFile. The folder must exist. Throws FileError; on failure the
// previous file, if any, is left as it was and no temporary file remains.
void writeFileAtomically(const std::filesystem::path& path, std::span<const std::uint8_t> bytes);
void writeFileAtomically(const std::filesystem::path& path, std::string_view text);

// Reads a whole regular file (FileDescriptor::openRegularFile); throws FileError when it cannot be read.
std::vector<std::uint8_t> readFileBytes(const std::filesystem::path& path);
std::string readFileText(const std::filesystem::path& path);

// A unique name for a temporary item beside target: ".<name>.<16 hexadecimal digits>.tmp".
std::filesystem::path temporarySiblingPath(const std::filesystem::path& target);

// Creates a new temporary file (or folder) beside target under a name from temporarySiblingPath, and locks it for as
// long as the descriptor stays open. Throws FileError.
FileDescriptor createTemporarySibling(const std::filesystem::path& target, std::filesystem::path& created,
                                      bool folder = false);

// Removes the temporary files and folders of target's name that no write holds any more (those of writes that were
// killed). Failures are not reported: a temporary that cannot be removed now is tried again next time.
void removeStaleTemporaries(const std::filesystem::path& target) noexcept;

// Gives the new item onto the permissions and, where the system lets us, the owner of the item at of, when that is
// an item of the same kind (file or folder); else leaves it as it is.
void keepAttributes(const std::filesystem::path& of, const FileDescriptor& onto) noexcept;

// The path with symbolic links at its last component followed to the item they lead to (which need not exist).
// Throws FileError for a loop of links.
std::filesystem::path followingSymbolicLinks(const std::filesystem::path& path);

} // namespace platform::foundation
