// The core package's resource scenes, made by the build: "Scene" (lit by the environment image) and "FallbackScene"
// (for renderers without the full feature set, carrying its own lights). Both hold one visible geometry node "Box":
// a 1 m cube resting on y = 0 at the origin, each face a 32 x 32 grid of quads with its own texture coordinates
// (0...1, top left origin) and tangents, so that maps show on every side and displacement has vertices to move.
#pragma once

#include "Platform/Scene/Scene.h"

namespace lumatex::resources {

// The box geometry, with one material of the given lighting model.
platform::scene::GeometryPtr makeBox(platform::scene::LightingModel lightingModel);

platform::scene::ScenePtr makeDefaultScene();
platform::scene::ScenePtr makeFallbackScene();

} // namespace lumatex::resources
