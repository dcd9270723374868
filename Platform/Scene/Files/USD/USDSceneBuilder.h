// Internal to the USD scene readers (namespace detail::usd): turns a composed stage into our scene graph. Xform,
// Scope and typeless prims become nodes with the matrix of their transform ops; a Mesh gets a geometry (polygons
// as triangle fans; normals and texture coordinates under their usual primvar names, by vertex or by face corner)
// with an element per material-bound GeomSubset and one for the faces no subset holds; Camera and the UsdLux
// lights become cameras and lights; a Material's UsdPreviewSurface inputs and UsdUVTexture readers fill our
// material slots. metersPerUnit and upAxis are applied at the top-level nodes, so the scene is in metres and Y up.
// Prims of other types (skeletons, instancers, curves, procedural shapes) are read past and logged; inactive,
// "over"-only and class prims are not shown. Damaged data (an index past the points, counts that do not add up)
// is a SceneFileError.
#pragma once

#include <filesystem>
#include <functional>
#include <string>

#include "Platform/Scene/Files/USD/USDStage.h"
#include "Platform/Scene/Scene.h"

namespace platform::scene::detail::usd {

// The contents for a resolved asset key (see USDStage.h): a file URL, a ranged file URL into the package, or none.
using AssetContents = std::function<Value(const std::string& key)>;

ScenePtr buildScene(const ComposedStage& stage, const AssetContents& assets, const std::filesystem::path& file);

} // namespace platform::scene::detail::usd
