/*
 * Turns a caught exception into a code, an optional system error number and an optional path.
 * from() rethrows the exception and picks a handler by type; where the type carries no number, it
 * opens the file again to obtain one. isPermissionRefusal then tests the three fields together.
 */
#include "Lumatex/Lumatex/App/FileReadError.h"

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <system_error>
#include <unistd.h>

#include "Platform/Foundation/Error.h"
#include "Platform/Foundation/FileError.h"

namespace lumatex {

namespace {

int codeForSystemError(int number) {
    switch (number) {
    case EPERM:
    case EACCES:
        return FileReadError::noPermissionCode;
    case ENOENT:
    case ENOTDIR:
        // ENOTDIR means that a part of the path is not a directory, so the file cannot exist
        // there.
        return FileReadError::noSuchFileCode;
    default:
        return FileReadError::unknownCode;
    }
}

// The error number opening the file for reading gives now, or none when it opens.
std::optional<int> openingError(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        ::close(fd);
        return std::nullopt;
    }
    // Read straight after the failed open, before another call can overwrite errno.
    return errno;
}

FileReadError fromSystemError(int number, std::optional<std::string> path) {
    FileReadError result;
    result.code = codeForSystemError(number);
    result.underlyingCode = number;
    result.filePath = std::move(path);
    return result;
}

} // namespace

FileReadError FileReadError::from(const std::exception_ptr& error) {
    // No exception gives the default result: code 0, no number, no path.
    if (!error) return {};
    try {
        // The order of the handlers matters: filesystem_error derives from system_error, so placed
        // later it would never be reached and its path would be lost.
        std::rethrow_exception(error);
    } catch (const std::filesystem::filesystem_error& e) {
        std::optional<std::string> path;
        if (!e.path1().empty()) path = e.path1().string();
        return fromSystemError(e.code().value(), path);
    } catch (const std::system_error& e) {
        return fromSystemError(e.code().value(), std::nullopt);
    } catch (const platform::foundation::FileError& e) {
        // This reflects the file's state now, not at the time of the failure. If the file opens
        // this time, the result is 256 with the path but no number.
        if (auto number = openingError(e.path())) return fromSystemError(*number, e.path().string());
        FileReadError result;
        result.code = unknownCode;
        result.filePath = e.path().string();
        return result;
    } catch (const platform::foundation::Error& e) {
        FileReadError result;
        result.code = e.code();
        return result;
    } catch (...) {
        return {};
    }
}

bool FileReadError::isPermissionRefusal() const {
    // The number and path are required besides the code. EACCES with a path passes, but the same
    // number from a plain system_error has no path and fails, as does an Error whose own code is
    // 257.
    return code == noPermissionCode && underlyingCode && (*underlyingCode == EPERM || *underlyingCode == EACCES) &&
           filePath;
}

} // namespace lumatex
