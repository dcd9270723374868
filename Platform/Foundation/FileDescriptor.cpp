#include "Platform/Foundation/FileDescriptor.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Platform/Foundation/FileError.h"

namespace platform::foundation {

FileDescriptor::FileDescriptor(FileDescriptor&& other) noexcept : fd_(other.release()), path_(std::move(other.path_)) {}

FileDescriptor& FileDescriptor::operator=(FileDescriptor&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = other.release();
        path_ = std::move(other.path_);
    }
    return *this;
}

FileDescriptor::~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
}

FileDescriptor FileDescriptor::openIfPossible(const std::filesystem::path& path, int flags, mode_t mode) {
    int fd;
    do {
        fd = ::open(path.c_str(), flags | O_CLOEXEC, mode);
    } while (fd < 0 && errno == EINTR);
    return FileDescriptor(fd, path);
}

FileDescriptor FileDescriptor::open(const std::filesystem::path& path, int flags, mode_t mode) {
    FileDescriptor file = openIfPossible(path, flags, mode);
    if (!file) {
        const bool reading = (flags & O_ACCMODE) == O_RDONLY && (flags & O_CREAT) == 0;
        throw FileError::fromErrno(path, errno, reading ? FileError::Operation::read : FileError::Operation::write);
    }
    return file;
}

FileDescriptor FileDescriptor::openRegularFile(const std::filesystem::path& path, int extraFlags) {
    FileDescriptor file = open(path, O_RDONLY | O_NONBLOCK | extraFlags);
    struct stat info {};
    if (::fstat(file.get(), &info) != 0) throw FileError::fromErrno(path, errno, FileError::Operation::read);
    if (!S_ISREG(info.st_mode)) throw FileError(path, notARegularFileReason, FileError::Operation::read);
    // Reads of a regular file never wait anyway; the flag goes so that the descriptor reads as any other would.
    const int flags = ::fcntl(file.get(), F_GETFL);
    if (flags >= 0) ::fcntl(file.get(), F_SETFL, flags & ~O_NONBLOCK);
    return file;
}

int FileDescriptor::release() noexcept {
    int fd = fd_;
    fd_ = -1;
    return fd;
}

void FileDescriptor::writeAll(std::span<const std::uint8_t> bytes) const {
    const std::uint8_t* data = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        ssize_t written = ::write(fd_, data, left);
        if (written < 0) {
            if (errno == EINTR) continue;
            throw FileError::fromErrno(path_, errno);
        }
        data += written;
        left -= static_cast<std::size_t>(written);
    }
}

std::vector<std::uint8_t> FileDescriptor::readAll() const {
    std::vector<std::uint8_t> bytes;
    struct stat info {};
    if (::fstat(fd_, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0)
        bytes.reserve(static_cast<std::size_t>(info.st_size));
    std::uint8_t buffer[65536];
    for (;;) {
        ssize_t got = ::read(fd_, buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR) continue;
            throw FileError::fromErrno(path_, errno, FileError::Operation::read);
        }
        if (got == 0) break;
        bytes.insert(bytes.end(), buffer, buffer + got);
    }
    return bytes;
}

void FileDescriptor::sync() const {
    if (::fsync(fd_) != 0) throw FileError::fromErrno(path_, errno);
}

void FileDescriptor::close() {
    if (fd_ < 0) return;
    // The descriptor is gone after close() whatever it answers; it must not be closed again.
    if (::close(release()) != 0 && errno != EINTR) throw FileError::fromErrno(path_, errno);
}

void syncFolder(const std::filesystem::path& folder) noexcept {
    FileDescriptor descriptor =
        FileDescriptor::openIfPossible(folder.empty() ? std::filesystem::path(".") : folder, O_RDONLY | O_DIRECTORY);
    if (descriptor) ::fsync(descriptor.get());
}

} // namespace platform::foundation
