// The example document of the Examples package: one material, "Tiles", on the default scene, made from the tiled
// floor photo, with the floor's perspective crop and a roughness and a displacement map tuned away from their
// factory recipes. Written by the core's own document writer, so it is the file the application writes.
#pragma once

#include <filesystem>
#include <optional>

namespace lumatex::resources {

inline constexpr const char* ExampleDocumentName = "Example.pbr";
inline constexpr const char* ExamplePhotoName = "Example.jpg";
inline constexpr const char* ExampleMaterialName = "Tiles";
inline constexpr int ExamplePhotoWidth = 2048;
inline constexpr int ExamplePhotoHeight = 1536;
// How far the displacement map's full value moves the box's surface, as the document stores it.
inline constexpr const char* ExampleDisplacementIntensity = "0.03";

// Writes the photo and the document into folder. A flat document names its photo by an absolute path, so the
// document names photoFolder's photo: the folder where the photo will be found, which differs from folder when the
// files are staged for an installation elsewhere. With a thumbnail (a PNG of the material rendered from the document
// written before), the document holds it as its material's picture, in the folder beside it that the core's writer
// keeps for a flat document: opened, it is then a document whose picture is current. Throws when the factory recipe
// a tuned map starts from or one of its sliders is missing, and when a file cannot be written or the thumbnail read.
void writeExample(const std::filesystem::path& folder, const std::filesystem::path& photoFolder,
                  const std::optional<std::filesystem::path>& thumbnail = std::nullopt);

} // namespace lumatex::resources
