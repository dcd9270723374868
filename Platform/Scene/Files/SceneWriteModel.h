// Internal to the scene file writers (namespace detail): the part of a scene graph that a file format holds, read
// once under the transaction lock: the node tree with local and world transforms, one mesh per geometry (positions,
// normals, texture coordinates, one triangle list per element) and one record per material with what each slot
// holds: a colour, a number or a texture file. The bitmaps held as contents go to the export delegate, once per
// property, after the lock is let go; the file it answers is the slot's texture.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Scene/Material.h"
#include "Platform/Scene/Node.h"

namespace platform::scene {
class SceneExportDelegate;
}

namespace platform::scene::detail {

// What one slot holds, as a file writer sees it.
struct SlotContents {
    std::optional<Color> color;
    std::optional<double> number;
    // A texture: the reference as the scene gives it (a relative text without its surrounding blanks, an absolute
    // path; a delegate's file relative to the scene file's folder when it lies under it), and the file it names,
    // absolute (relative references resolved against the scene file's folder).
    std::optional<std::string> reference;
    std::filesystem::path file;

    bool hasTexture() const { return reference.has_value(); }
};

struct WriteMaterial {
    MaterialPtr material;
    std::string name; // the material's name, "Material" when it has none
    std::array<SlotContents, Material::slotCount> slots;

    const SlotContents& slot(MaterialSlot s) const { return slots[static_cast<std::size_t>(s)]; }
};

struct WriteMesh {
    std::string name; // the geometry's name, else that of the first node that shows it, else "Geometry"
    // Per vertex: 3 floats of position, 3 of normal, 2 of texture coordinates (v up, as files store them). Normals
    // and texture coordinates are empty when the geometry has none for every vertex.
    std::vector<float> positions;
    std::vector<float> normals;
    std::vector<float> texcoords;
    // One triangle list per element that has triangles, with the index of its material in the model.
    struct Part {
        std::vector<std::uint32_t> indices;
        std::size_t material = 0;
    };
    std::vector<Part> parts;

    std::size_t vertexCount() const { return positions.size() / 3; }
    // The box around the positions; none without vertices.
    std::optional<BoundingBox> extent() const;
};

struct WriteNode {
    std::optional<std::string> name;
    Transform local;
    Transform world;
    std::optional<std::size_t> mesh; // into the model's meshes
    CameraPtr camera;
    std::vector<WriteNode> children;
};

struct SceneWriteModel {
    WriteNode root;
    std::vector<WriteMesh> meshes;
    std::vector<WriteMaterial> materials;

    // Reads the tree below and including root. sceneFile is the file being written: relative texture references
    // are resolved against its folder, and the delegate (may be none: bitmaps then give no texture) is told it.
    static SceneWriteModel collect(const Node& root, const std::filesystem::path& sceneFile,
                                   SceneExportDelegate* delegate);

    // Visits every node of the tree in search order.
    template <typename Visit> void forEachNode(Visit&& visit) const { visitNode(root, visit); }

private:
    template <typename Visit> static void visitNode(const WriteNode& node, Visit& visit) {
        visit(node);
        for (const WriteNode& child : node.children)
            visitNode(child, visit);
    }
};

// The number text of the text formats: the shortest text of the single-precision value, 0 for what is not finite.
std::string floatText(double value);

// The name a writer uses for a node: its own, else "Node".
std::string nodeName(const WriteNode& node);

// The vector transformed as a normal by the matrix (the inverse transpose of its upper 3x3), normalised.
Vector3 transformNormal(const Transform& m, const Vector3& n);

} // namespace platform::scene::detail
