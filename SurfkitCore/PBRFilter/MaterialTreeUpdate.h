// Writing a freshly rendered map into every like-named material of a material tree: the map's property is set,
// the normal map is rendered again when the displacement map changed, and "materialPropertyChanged" announces
// the maps that changed (not for a mask edit).
#pragma once

#include <optional>

#include "Platform/Imaging/Bitmap.h"
#include "Platform/Scene/Value.h"
#include "SurfkitCore/PBRFilter/FilterSet.h"
#include "SurfkitCore/PBRFilter/NormalFilter.h"
#include "SurfkitCore/PBRLibrary/MaterialTree.h"

namespace surfkit {

// Contents none leave the properties as they are. Returns the re-rendered normal map, or none.
platform::imaging::BitmapPtr update(MaterialTree& tree, const platform::scene::Value& contents,
                                    const platform::scene::MaterialPtr& material, const platform::scene::NodePtr& node,
                                    ImageFilter& imageFilter, NormalFilter* normalFilter,
                                    const std::optional<FilterSet::HintDictionary>& changeDict);

} // namespace surfkit
