// The core package's resource scenes, made by the build: "Scene" (lit by the environment image) and "FallbackScene"
// (for renderers without the full feature set, carrying its own lights). Both hold one visible geometry node "Box":
// a 1 m cube resting on y = 0 at the origin, its edges and corners rounded with a radius of 4 cm, so that
// displacement bends round them instead of tearing them open. Each face is a grid of quads, 32 x 32 on the flat and
// 4 more on each side round its edges up to where the next face begins, with its own texture coordinates (0...1,
// top left origin, at one rate over the flat and round the edges) and tangents, so that maps show on every side and
// displacement has vertices to move; the normals run on smoothly from face to face.
#pragma once

#include "Platform/Scene/Scene.h"

namespace lumatex::resources {

// The box geometry, with one material of the given lighting model.
platform::scene::GeometryPtr makeBox(platform::scene::LightingModel lightingModel);

platform::scene::ScenePtr makeDefaultScene();
platform::scene::ScenePtr makeFallbackScene();
// The application's export scene: an empty scene whose unnamed root receives the copies of what is exported.
platform::scene::ScenePtr makeExportScene();

} // namespace lumatex::resources
