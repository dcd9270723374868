// The contents of a live material's maps as stored texts, for exports and for recording a scene material's maps
// before its first recipe is stored: a path (inside the scene's folder when relative), a number or a colour.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Platform/Scene/Material.h"
#include "SurfkitCore/PBRConfiguration/FilterName.h"

namespace surfkit::filterNames {

// (value, key): the key is the map's contents key path. None without a material or without contents that have a
// stored form. A relative path is taken inside the scene file's folder; an absolute one stays as it is. A pure
// black Metallic map reads as "0.0".
std::optional<std::pair<std::string, std::string>>
materialContents(FilterName map, const platform::scene::Material* material, const std::filesystem::path& sceneURL);
// The same for every map but "default", in declaration order, leaving out maps without contents.
std::vector<std::pair<std::string, std::string>> materialContents(const platform::scene::Material* material,
                                                                  const std::filesystem::path& sceneURL);

} // namespace surfkit::filterNames
