// An error of reading a file, in the terms the application's document tests for: the file-reading code (257 no
// permission, 260 no such file, 256 anything else), the system's error number beneath it, and the file's path.
// Errors that carry a system error give their number; a read error of our own file helpers names the file but not
// the number, which is then found by trying to open the file again.
#pragma once

#include <exception>
#include <optional>
#include <string>

namespace lumatex {

struct FileReadError {
    static constexpr int noPermissionCode = 257;
    static constexpr int noSuchFileCode = 260;
    static constexpr int unknownCode = 256;

    // The code above, or the error's own code for an error that is no file read.
    int code = 0;
    // The system's error number (EPERM, EACCES, ENOENT ...), when known.
    std::optional<int> underlyingCode;
    // The file the error is about, when it names one.
    std::optional<std::string> filePath;

    static FileReadError from(const std::exception_ptr& error);

    // A refusal to read (EPERM, or EACCES, which is how Linux says so) of a named file: the user may grant access
    // by choosing the file.
    bool isPermissionRefusal() const;
};

} // namespace lumatex
