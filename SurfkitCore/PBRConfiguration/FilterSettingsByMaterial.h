// Map recipes, source photos and crops reached through a live scene material: which stored material a live
// material stands for when the recipes are read or stored.
#pragma once

#include <string>

#include "Platform/Scene/Material.h"

namespace surfkit {

class Configuration;

namespace liveRecords {

// The live material's name; without a material or a name, the configuration's current material; without that,
// "Material".
std::string recipeMaterialName(const Configuration& configuration, const platform::scene::Material* material);

} // namespace liveRecords

} // namespace surfkit
