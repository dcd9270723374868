// Shows a file in the file manager, selected: through the freedesktop file-manager service on the session bus
// (org.freedesktop.FileManager1 ShowItems), else, when no file manager answers, by opening the folder that holds the
// file. Never waits: the bus call is asynchronous and its failure leads to the fallback. Main thread only.
#pragma once

#include <QString>

namespace surfkit::ui {

class FileRevealer {
public:
    static constexpr const char* service = "org.freedesktop.FileManager1";
    static constexpr const char* path = "/org/freedesktop/FileManager1";
    static constexpr const char* interface = "org.freedesktop.FileManager1";

    // The path is shown as it is (made absolute); an empty path does nothing.
    static void reveal(const QString& filePath);
};

} // namespace surfkit::ui
