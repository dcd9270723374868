// Atomic file writes: the bytes go to a unique file beside the target, are flushed to disk, and replace the target
// by a rename, so a reader sees either the previous file or the new one, never a half-written one.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Foundation/Error.h"

namespace platform::foundation {

// Raised by the file helpers of this layer; the description names the file and the system's reason.
class FileError : public Error {
public:
    enum class Operation { write = 0, read = 1 };

    FileError(const std::filesystem::path& path, const std::string& reason, Operation operation = Operation::write)
        : Error("FileError", static_cast<int>(operation),
                "The file \"" + path.string() + "\" could not be " +
                    (operation == Operation::read ? "read." : "written."),
                reason),
          path_(path) {}
    const std::filesystem::path& path() const noexcept { return path_; }

private:
    std::filesystem::path path_;
};

// Writes bytes to path atomically (write beside, fsync, rename, fsync the folder). The folder must exist.
// Throws FileError; on failure the previous file, if any, is left as it was and no temporary file remains.
void writeFileAtomically(const std::filesystem::path& path, std::span<const std::uint8_t> bytes);
void writeFileAtomically(const std::filesystem::path& path, std::string_view text);

// Reads a whole file; throws FileError when it cannot be read.
std::vector<std::uint8_t> readFileBytes(const std::filesystem::path& path);
std::string readFileText(const std::filesystem::path& path);

// A unique name for a temporary file beside target: ".<name>.<random>.tmp".
std::filesystem::path temporarySiblingPath(const std::filesystem::path& target);

} // namespace platform::foundation
