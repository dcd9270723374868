#include "Platform/Foundation/AtomicFile.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform::foundation {

namespace fs = std::filesystem;

namespace {

constexpr const char* kTemporaryExtension = ".tmp";
constexpr std::size_t kSuffixDigits = 16;
// As many links as the kernel itself follows before it answers ELOOP.
constexpr int kMaximumLinkHops = 40;
constexpr int kCreateAttempts = 16;

fs::path folderOf(const fs::path& path) {
    return path.parent_path().empty() ? fs::path(".") : path.parent_path();
}

// Whether name is ".<target>.<16 hexadecimal digits>.tmp", a name temporarySiblingPath gives for target.
bool isTemporaryNameOf(std::string_view name, std::string_view target) {
    const std::string_view extension = kTemporaryExtension;
    if (name.size() != 1 + target.size() + 1 + kSuffixDigits + extension.size()) return false;
    if (name[0] != '.' || name.substr(1, target.size()) != target || name[1 + target.size()] != '.' ||
        !name.ends_with(extension))
        return false;
    const std::string_view digits = name.substr(2 + target.size(), kSuffixDigits);
    return std::all_of(digits.begin(), digits.end(),
                       [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// Whether the open item still has the name path (a sweep of another write may have removed it meanwhile).
bool stillNamed(int fd, const fs::path& path) {
    struct stat opened {
    }, named{};
    return ::fstat(fd, &opened) == 0 && ::lstat(path.c_str(), &named) == 0 && opened.st_dev == named.st_dev &&
           opened.st_ino == named.st_ino;
}

void lockExclusively(int fd) {
    // A file system without locks cannot tell live temporaries from stale ones either, so its sweeps never
    // remove anything; writing on unlocked is safe there.
    while (::flock(fd, LOCK_EX) != 0 && errno == EINTR) {
    }
}

void giveAttributes(int fd, const struct stat& of) {
    // The owner first: a change of owner clears the set-ID bits, which the mode then restores. Only root may give a
    // file away; where the owner cannot be kept, the group may still be, and the set-ID bits are dropped.
    const bool ownerKept = ::fchown(fd, of.st_uid, of.st_gid) == 0;
    if (!ownerKept) {
        [[maybe_unused]] int ignored = ::fchown(fd, static_cast<uid_t>(-1), of.st_gid);
    }
    [[maybe_unused]] int ignored = ::fchmod(fd, of.st_mode & (ownerKept ? 07777 : 0777));
}

} // namespace

fs::path temporarySiblingPath(const fs::path& target) {
    static thread_local std::mt19937_64 generator{std::random_device{}()};
    char suffix[kSuffixDigits + 1];
    std::snprintf(suffix, sizeof suffix, "%016llx", static_cast<unsigned long long>(generator()));
    return target.parent_path() / ("." + target.filename().string() + "." + suffix + kTemporaryExtension);
}

FileDescriptor createTemporarySibling(const fs::path& target, fs::path& created, bool folder) {
    for (int attempt = 0; attempt < kCreateAttempts; ++attempt) {
        fs::path candidate = temporarySiblingPath(target);
        FileDescriptor item;
        if (folder) {
            if (::mkdir(candidate.c_str(), 0777) != 0) {
                if (errno == EEXIST) continue;
                throw FileError::fromErrno(target, errno);
            }
            item = FileDescriptor::openIfPossible(candidate, O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
            if (!item) {
                int error = errno;
                // Between making the folder and opening it, another write's sweep may have taken it for stale
                // (it is not locked yet): then it is gone, and a new name is tried.
                if (error == ENOENT) continue;
                ::rmdir(candidate.c_str());
                throw FileError::fromErrno(target, error);
            }
        } else {
            item = FileDescriptor::openIfPossible(candidate, O_WRONLY | O_CREAT | O_EXCL, 0644);
            if (!item) {
                if (errno == EEXIST) continue;
                throw FileError::fromErrno(target, errno);
            }
        }
        lockExclusively(item.get());
        // Between making the item and locking it, another write's sweep may have taken it for stale: then it is
        // gone, and a new name is tried.
        if (!stillNamed(item.get(), candidate)) continue;
        created = candidate;
        return FileDescriptor(item.release(), candidate);
    }
    throw FileError(target, "No temporary file could be made beside it.");
}

void removeStaleTemporaries(const fs::path& target) noexcept {
    try {
        const std::string name = target.filename().string();
        std::vector<fs::path> candidates;
        std::error_code error;
        for (fs::directory_iterator it(folderOf(target), error), end; !error && it != end; it.increment(error))
            if (isTemporaryNameOf(it->path().filename().string(), name)) candidates.push_back(it->path());
        for (const auto& candidate : candidates) {
            FileDescriptor held = FileDescriptor::openIfPossible(candidate, O_RDONLY | O_NOFOLLOW | O_NONBLOCK);
            // A write in progress holds its temporary locked until it has renamed it.
            if (!held || ::flock(held.get(), LOCK_EX | LOCK_NB) != 0 || !stillNamed(held.get(), candidate)) continue;
            struct stat info {};
            if (::fstat(held.get(), &info) != 0) continue;
            if (S_ISDIR(info.st_mode))
                fs::remove_all(candidate, error);
            else
                ::unlink(candidate.c_str());
        }
    } catch (const std::exception&) {
        // Out of memory while listing: the sweep is tried again at the next write.
    }
}

fs::path followingSymbolicLinks(const fs::path& path) {
    fs::path current = path;
    for (int hop = 0; hop <= kMaximumLinkHops; ++hop) {
        std::error_code error;
        if (fs::symlink_status(current, error).type() != fs::file_type::symlink) return current;
        fs::path next = fs::read_symlink(current, error);
        if (error) throw FileError(path, error);
        current = next.is_absolute() ? next : current.parent_path() / next;
    }
    throw FileError::fromErrno(path, ELOOP);
}

AtomicFile::AtomicFile(const fs::path& target) : target_(followingSymbolicLinks(target)) {
    removeStaleTemporaries(target_);
    file_ = createTemporarySibling(target_, temporary_);
    try {
        sink_ = std::make_unique<FileSink>(file_);
    } catch (...) {
        ::unlink(temporary_.c_str());
        throw;
    }
    keepAttributes(target_, file_);
}

void keepAttributes(const fs::path& of, const FileDescriptor& onto) noexcept {
    struct stat existing {
    }, made{};
    if (::stat(of.c_str(), &existing) != 0 || ::fstat(onto.get(), &made) != 0) return;
    if ((existing.st_mode & S_IFMT) == (made.st_mode & S_IFMT)) giveAttributes(onto.get(), existing);
}

AtomicFile::~AtomicFile() {
    if (!replaced_) ::unlink(temporary_.c_str());
}

void AtomicFile::takeAttributes(const FileDescriptor& from) {
    struct stat info {};
    if (::fstat(from.get(), &info) == 0) giveAttributes(file_.get(), info);
}

void AtomicFile::sync() {
    file_.sync();
}

void AtomicFile::replaceTarget() {
    if (::rename(temporary_.c_str(), target_.c_str()) != 0) throw FileError::fromErrno(target_, errno);
    replaced_ = true;
}

void AtomicFile::syncTargetFolder() const {
    syncFolder(folderOf(target_));
}

void AtomicFile::commit() {
    sync();
    replaceTarget();
    syncTargetFolder();
}

void writeFileAtomically(const fs::path& path, std::span<const std::uint8_t> bytes) {
    AtomicFile file(path);
    file.write(bytes);
    file.commit();
}

void writeFileAtomically(const fs::path& path, std::string_view text) {
    AtomicFile file(path);
    file.write(text);
    file.commit();
}

std::vector<std::uint8_t> readFileBytes(const fs::path& path) {
    return FileDescriptor::openRegularFile(path).readAll();
}

std::string readFileText(const fs::path& path) {
    auto bytes = readFileBytes(path);
    return std::string(bytes.begin(), bytes.end());
}

} // namespace platform::foundation
