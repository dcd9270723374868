// The interface package's resources: its images and its string table, in the resource folder "SurfkitUI", looked up
// once per process over the three folders the core package uses for its own (the program's share folder, the one
// beside the binary that holds this package's code, the program's folder). Nothing of the package works without
// them: when none of the three holds the folder, the process stops with "unable to find bundle named
// SurfkitUI_SurfkitUI".
#pragma once

#include <QString>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Foundation/Bundle.h"

namespace surfkit::ui {

inline constexpr const char* packageBundleName = "SurfkitUI";

// The package's bundle; looked up on the first call (safe against concurrent first calls) and kept.
const platform::foundation::Bundle& packageBundle();

// The folders searched, in order.
std::vector<std::filesystem::path> packageBundleCandidates();

// The file of the package's image of that name ("Plus" is "Plus.svg", else "Plus.png"); none when the bundle has no
// such image.
std::optional<std::filesystem::path> packageImagePath(const std::string& name);

// A text of the package's string table by its key: the program's translation when its table has one, else the
// package's own English text, else the key itself.
QString packageLocalized(const std::string& key);

} // namespace surfkit::ui
