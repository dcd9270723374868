// The error every scene file reader and writer of this layer throws: which file, what kind of failure, and the
// reason in words (a chunk that overruns its file, an accessor past its buffer, a version this program does not read).
#pragma once

#include <filesystem>
#include <string>

#include "Platform/Foundation/Error.h"

namespace platform::scene {

class SceneFileError : public platform::foundation::Error {
public:
    enum class Code {
        unreadable = 1,     // the file (or a file it needs) cannot be read from disk
        malformed,          // the bytes are not a valid file of their format, or claim more than they hold
        unsupportedVersion, // a scene archive of a version this program does not read
        unsupportedFormat,  // a kind of scene file this program does not read
        outsideFolder,      // the file refers to a file outside its own folder, or to a network address
        unwritable,         // a scene archive could not be written
    };

    // file may be empty for bytes that come from memory.
    SceneFileError(Code code, const std::filesystem::path& file, const std::string& reason)
        : Error("SceneFileError", static_cast<int>(code), describe(code, file), reason), code_(code), file_(file) {}

    Code codeValue() const noexcept { return code_; }
    const std::filesystem::path& file() const noexcept { return file_; }

private:
    static std::string describe(Code code, const std::filesystem::path& file) {
        const std::string name =
            file.empty() ? std::string("The scene data") : "The scene file \"" + file.string() + "\"";
        return name + (code == Code::unwritable ? " could not be written." : " could not be read.");
    }

    Code code_;
    std::filesystem::path file_;
};

} // namespace platform::scene
