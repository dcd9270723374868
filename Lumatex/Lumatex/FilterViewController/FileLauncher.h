// How a map item opens its mask or source file with an application of the "Open With" submenu: the entry carries
// the application's desktop file, and the launcher starts that application with the file. A test installs a
// launcher of its own; without one the entry's application is started as the desktop starts it. Main thread only.
#pragma once

#include <filesystem>

namespace lumatex {

class FileLauncher {
public:
    virtual ~FileLauncher() = default;
    // Starts the application of the desktop file with the file; false when it could not be started.
    virtual bool openFile(const std::filesystem::path& file, const std::filesystem::path& desktopFile) = 0;

    // Held weakly; none removes it.
    static FileLauncher* shared();
    static void setShared(FileLauncher* launcher);
};

} // namespace lumatex
