// The program's own folders in the user's data home: the support folder (applicationSupportFolder(), the data home
// plus the program's name) and inside it "Library", the material library the library tab shows, and "Models", the
// example scenes. Each is computed once per process, on first use; an empty path when the user has no data home.
#pragma once

#include <filesystem>

namespace lumatex {

const std::filesystem::path& applicationSupportFolderURL();
const std::filesystem::path& libraryFolderURL();
const std::filesystem::path& modelsFolderURL();

} // namespace lumatex
