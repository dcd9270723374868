// The first-run contents of the user's data folder: "Library", a folder per category and sub-category of the
// default library tree with a few material packages made by the core's own document writer from procedural
// pictures, and "Models", two example scenes of our own (a glTF file with its buffer embedded and an OBJ file with
// its material file). The same bytes on every run.
#pragma once

#include <filesystem>

namespace lumatex::resources {

// defaultLibrary is the default library tree's JSON resource.
void writeLibrary(const std::filesystem::path& folder, const std::filesystem::path& defaultLibrary);
void writeModels(const std::filesystem::path& folder);

} // namespace lumatex::resources
