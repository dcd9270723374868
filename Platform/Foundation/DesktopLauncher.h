// Starts a desktop entry's application on files, as the desktop does: the entry's Exec line is split into the
// program and its arguments (double-quoted arguments and their backslash escapes honoured), its field codes are
// expanded, and the program runs directly, never through a shell, detached from the caller.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace platform::foundation {

class DesktopLauncher {
public:
    // What of a desktop entry the command line is made from.
    struct Entry {
        std::string exec;
        std::string name;
        std::optional<std::string> icon;
        std::filesystem::path desktopFile;
    };

    // The program and its arguments for the files: %f the first file's path, %F every path (each its own
    // argument), %u and %U the same as file URLs, %i "--icon" and the icon, %c the name, %k the entry's file, %% a
    // "%"; the deprecated codes (%d %D %n %N %v %m) go; a code that stands for files is dropped without files.
    // None when the line names no program, leaves a quote open or holds an unknown code.
    static std::optional<std::vector<std::string>> commandLine(const Entry& entry,
                                                               const std::vector<std::filesystem::path>& files);

    // Reads the entry, forms its command line and starts the program without waiting for it. Throws Error when
    // the entry cannot be read or has no usable Exec line, and when the program cannot be started.
    static void launch(const std::filesystem::path& desktopFile, const std::vector<std::filesystem::path>& files);

    // "file://" and the absolute path, every byte outside the unreserved characters and "/" percent-encoded.
    static std::string fileURL(const std::filesystem::path& file);
};

} // namespace platform::foundation
