// An owned POSIX file descriptor: closed when it goes out of scope, moved but never copied. Its members read and
// write whole buffers (retrying on interruption and short counts) and throw a FileError that names the file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

#include <sys/types.h>

namespace platform::foundation {

class FileDescriptor {
public:
    FileDescriptor() = default;
    // Takes ownership of fd (which may be -1 for none); path names the file in errors.
    explicit FileDescriptor(int fd, std::filesystem::path path = {}) : fd_(fd), path_(std::move(path)) {}
    FileDescriptor(FileDescriptor&& other) noexcept;
    FileDescriptor& operator=(FileDescriptor&& other) noexcept;
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor(); // closes without reporting: call close() where a failed close matters

    // ::open with O_CLOEXEC added. Throws FileError (a read error when flags ask for reading only).
    static FileDescriptor open(const std::filesystem::path& path, int flags, mode_t mode = 0);
    // The same, giving none (and errno set) instead of throwing.
    static FileDescriptor openIfPossible(const std::filesystem::path& path, int flags, mode_t mode = 0);
    // Opens an outside file for reading only when it is a regular file: a FIFO, a device or a socket named where a
    // file belongs (a photo, a document, a referenced layer, a material library) would block the open or a read, or
    // never end. The open itself does not wait on a FIFO. extraFlags may add O_NOFOLLOW. Throws a read FileError
    // whose reason says "It is not a regular file." for anything else.
    static FileDescriptor openRegularFile(const std::filesystem::path& path, int extraFlags = 0);
    static constexpr const char* notARegularFileReason = "It is not a regular file.";

    int get() const noexcept { return fd_; }
    explicit operator bool() const noexcept { return fd_ >= 0; }
    const std::filesystem::path& path() const noexcept { return path_; }
    // Gives up ownership: the caller closes the descriptor.
    int release() noexcept;

    // Writes every byte at the current offset. Throws FileError.
    void writeAll(std::span<const std::uint8_t> bytes) const;
    // Reads from the current offset to the end. Throws FileError (a folder answers EISDIR here).
    std::vector<std::uint8_t> readAll() const;
    // Flushes the file's data to the disk (fsync). Throws FileError.
    void sync() const;
    // Closes now and reports a failed close (which may be a delayed write error). Throws FileError.
    void close();

private:
    int fd_ = -1;
    std::filesystem::path path_;
};

// Makes the entries of a folder durable after a rename or a new file (fsync of the folder). Failures are not
// reported: the files themselves are in place by then.
void syncFolder(const std::filesystem::path& folder) noexcept;

} // namespace platform::foundation
