// How a live scene material finds its stored record: by its name, in the material store that the configuration's
// current selection chooses (the selected project scene's materials, or the document's own).
#pragma once

#include <string>

#include "Platform/Scene/Material.h"
#include "SurfkitCore/PBRConfiguration/SceneConfig.h"

namespace surfkit {

class Configuration;

namespace liveRecords {

// The selected scene's materials when a scene index is selected and there is a scene list, else the document's.
// None for a scene index outside the list, so that nothing is read or written past its end.
const MaterialConfigDictionary* materialScope(const Configuration& configuration);
MaterialConfigDictionary* materialScope(Configuration& configuration);

// The record filed under the material's name in that store; none for no material, a nameless one or no record.
const MaterialConfig* record(const Configuration& configuration, const platform::scene::Material* material);

} // namespace liveRecords

} // namespace surfkit
