// Writes a scene as Wavefront OBJ with its materials in an MTL file beside it. OBJ has no hierarchy: every node
// with a mesh becomes an object ("o" with the node's name; no "g" as well, which readers such as Assimp would turn
// into a second, empty node of the same name) whose positions and normals are baked into world coordinates, and
// every element selects its material ("usemtl"). Names are made valid (no blanks, control characters or "#") and
// unique.
//
// The MTL file is named after the OBJ file, blanks turned into "_", with the extension ".mtl". Per material it holds
// Kd (the diffuse colour, white under a map), Ke, Pr (roughness), Pm (metalness), d and illum 2, and the maps:
// map_Kd diffuse, norm normal, map_Pr roughness, map_Pm metalness, map_Ke emission, disp displacement and map_Ka
// ambient occlusion (the ambient map is what scales ambient light, which is what occlusion does). A map is
// referenced as the scene gives it, relative references as written relative to the OBJ file's folder. Both files are
// written atomically.
#pragma once

#include "Platform/Scene/Files/SceneWriter.h"

namespace platform::scene {

class OBJWriter : public SceneWriter {
public:
    bool write(const Scene& scene, const std::filesystem::path& url, SceneExportDelegate* delegate,
               const SceneWriteProgressHandler& progressHandler) override;

    // The MTL file written beside url.
    static std::filesystem::path materialLibraryURL(const std::filesystem::path& url);
};

} // namespace platform::scene
