// Writes a scene as a COLLADA 1.4.1 document: metres and Y up; the node tree with each node's matrix; one geometry
// per mesh (positions, normals, texture coordinates, one <triangles> per element bound to its material through
// bind_material); a perspective or orthographic camera per node that has one; profile_COMMON blinn effects with the
// diffuse and emission colour or map, the transparency, the normal map as the usual FCOLLADA "bump" extra and the
// double-sided flag as the GOOGLEEARTH extra. Maps are images whose init_from is the absolute file URI of the texture.
//
// Ids are valid XML ids (NCName), unique in the document; a name attribute holds the original name where that is a
// valid NCName too (the 1.4.1 schema allows no other), else the cleaned form. The file is written atomically.
#pragma once

#include "Platform/Scene/Files/SceneWriter.h"

namespace platform::scene {

class DAEWriter : public SceneWriter {
public:
    bool write(const Scene& scene, const std::filesystem::path& url, SceneExportDelegate* delegate,
               const SceneWriteProgressHandler& progressHandler) override;
};

} // namespace platform::scene
