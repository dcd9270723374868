// The error of the file helpers of this layer: the description names the file and the operation, the failure
// reason gives the system's reason.
#pragma once

#include <filesystem>
#include <string>
#include <system_error>

#include "Platform/Foundation/Error.h"

namespace platform::foundation {

class FileError : public Error {
public:
    enum class Operation { write = 0, read = 1 };

    FileError(const std::filesystem::path& path, const std::string& reason, Operation operation = Operation::write)
        : Error("FileError", static_cast<int>(operation),
                "The file \"" + path.string() + "\" could not be " +
                    (operation == Operation::read ? "read." : "written."),
                reason),
          path_(path) {}
    // A failure the system reported (errno, or a std::error_code of its own): the reason is the system's, and the
    // code stays with the error, so that what failed can be said in other words.
    FileError(const std::filesystem::path& path, std::error_code code, Operation operation = Operation::write)
        : FileError(path, code.message(), operation) {
        code_ = code;
    }
    static FileError fromErrno(const std::filesystem::path& path, int error, Operation operation = Operation::write) {
        return FileError(path, std::error_code(error, std::generic_category()), operation);
    }
    const std::filesystem::path& path() const noexcept { return path_; }
    // The system's code of the failure; empty when it was not a system call's.
    const std::error_code& systemError() const noexcept { return code_; }

private:
    std::filesystem::path path_;
    std::error_code code_;
};

} // namespace platform::foundation
