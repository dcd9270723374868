/*
 * Derives the program's folder paths from the user's data home and caches each in a function-local
 * static, without creating anything on disk.
 */
#include "Lumatex/Lumatex/App/LibraryFolders.h"

#include "Platform/Foundation/StandardPaths.h"

namespace lumatex {

const std::filesystem::path& applicationSupportFolderURL() {
    static const std::filesystem::path folder =
        platform::foundation::applicationSupportFolder().value_or(std::filesystem::path());
    return folder;
}

const std::filesystem::path& libraryFolderURL() {
    // The empty case is kept apart because an empty path joined with "Library" would become a
    // relative path in the working directory.
    static const std::filesystem::path folder =
        applicationSupportFolderURL().empty() ? std::filesystem::path() : applicationSupportFolderURL() / "Library";
    return folder;
}

const std::filesystem::path& modelsFolderURL() {
    static const std::filesystem::path folder =
        applicationSupportFolderURL().empty() ? std::filesystem::path() : applicationSupportFolderURL() / "Models";
    return folder;
}

} // namespace lumatex
