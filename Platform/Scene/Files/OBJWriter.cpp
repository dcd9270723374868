/*
 * Turns a scene into the text of an OBJ file and its MTL library and puts both on disk. The scene
 * is first collected into a flat write model; Writer then names the materials and writes the
 * library, and walks the nodes to append an object for a node that has a mesh to write. Faces
 * refer to materials by the names settled in that first pass and to vertices by a running count,
 * so the order of these passes matters. The two files are opened after both texts are finished.
 */
#include "Platform/Scene/Files/OBJWriter.h"

#include <cmath>
#include <string>

#include "Platform/Foundation/AtomicFile.h"
#include "Platform/Scene/Files/SceneWriteModel.h"
#include "Platform/Scene/Files/SceneWriteSession.h"
#include "Platform/Scene/Files/UniqueNames.h"

namespace platform::scene {

namespace {

using detail::floatText;
using detail::SceneWriteModel;
using detail::SlotContents;
using detail::WriteMaterial;
using detail::WriteMesh;
using detail::WriteNode;

// OBJ and MTL names end at white space, and "#" starts a comment.
std::string objName(std::string_view text, std::string_view fallback) {
    // Each bad byte becomes one "_", so "Wood #2" gives "Wood__2". The cast to unsigned keeps the
    // bytes of UTF-8 letters, which are negative where char is signed, from counting as control
    // characters. The fallback serves empty text alone; a name of blanks turns into underscores.
    std::string name;
    for (const char c : text)
        name += (static_cast<unsigned char>(c) <= ' ' || c == '#' || c == 0x7F) ? '_' : c;
    return name.empty() ? std::string(fallback) : name;
}

// References are written whole to the end of their line: a line break in one would start a new statement.
std::string oneLine(const std::string& text) {
    std::string line;
    for (const char c : text)
        line += (c == '\n' || c == '\r') ? '_' : c;
    return line;
}

std::string rgb(const Color& color) {
    // Converted to sRGB first, whatever space the colour was given in; the alpha component is left
    // out.
    const auto c = color.usingColorSpace(Color::ColorSpace::sRGB).components();
    return floatText(c[0]) + " " + floatText(c[1]) + " " + floatText(c[2]);
}

struct MapKeyword {
    MaterialSlot slot;
    const char* keyword;
};
constexpr MapKeyword mapKeywords[] = {
    {MaterialSlot::diffuse, "map_Kd"},          {MaterialSlot::normal, "norm"},
    {MaterialSlot::roughness, "map_Pr"},        {MaterialSlot::metalness, "map_Pm"},
    {MaterialSlot::emission, "map_Ke"},         {MaterialSlot::displacement, "disp"},
    {MaterialSlot::ambientOcclusion, "map_Ka"},
};

std::string materialText(const WriteMaterial& m, const std::string& name) {
    std::string out = "newmtl " + name + "\n";
    const SlotContents& diffuse = m.slot(MaterialSlot::diffuse);
    out += "Kd " + (diffuse.color && !diffuse.hasTexture() ? rgb(*diffuse.color) : std::string("1.0 1.0 1.0")) + "\n";
    if (const auto& emission = m.slot(MaterialSlot::emission).color) out += "Ke " + rgb(*emission) + "\n";
    if (const auto roughness = m.slot(MaterialSlot::roughness).number) out += "Pr " + floatText(*roughness) + "\n";
    if (const auto metalness = m.slot(MaterialSlot::metalness).number) out += "Pm " + floatText(*metalness) + "\n";
    out += "d " + floatText(m.material->transparency()) + "\nillum 2\n";
    for (const MapKeyword& map : mapKeywords)
        if (const SlotContents& slot = m.slot(map.slot); slot.hasTexture())
            out += std::string(map.keyword) + " " + oneLine(*slot.reference) + "\n";
    return out + "\n";
}

// Holds the names and the vertex count of one export, which are not reset: use a new Writer for
// each write.
class Writer {
public:
    explicit Writer(const SceneWriteModel& model) : model_(model) {}

    void write(const std::string& libraryName, std::string& obj, std::string& mtl) {
        obj = "# Lumatex\nmtllib " + libraryName + "\n";
        mtl = "# Lumatex\n";
        // materialNames_[i] must belong to model_.materials[i], because the parts of a mesh find
        // their material by index.
        for (const WriteMaterial& m : model_.materials) {
            materialNames_.push_back(materials_.unique(m.name));
            mtl += materialText(m, materialNames_.back());
        }
        // A mesh used by two nodes is written out twice, each time in the world coordinates of
        // that node.
        model_.forEachNode([&](const WriteNode& node) {
            if (node.mesh) object(node, model_.meshes[*node.mesh], obj);
        });
    }

private:
    void object(const WriteNode& node, const WriteMesh& mesh, std::string& out) {
        if (mesh.parts.empty()) return;
        const std::string name = objects_.unique(detail::nodeName(node));
        out += "o " + name + "\n";
        const std::size_t count = mesh.vertexCount();
        for (std::size_t v = 0; v < count; ++v) {
            const auto p = node.world.transformPoint(
                {mesh.positions[3 * v], mesh.positions[3 * v + 1], mesh.positions[3 * v + 2]});
            out += "v " + floatText(p.x) + " " + floatText(p.y) + " " + floatText(p.z) + "\n";
        }
        for (std::size_t v = 0; v < mesh.texcoords.size() / 2; ++v)
            out += "vt " + floatText(mesh.texcoords[2 * v]) + " " + floatText(mesh.texcoords[2 * v + 1]) + "\n";
        for (std::size_t v = 0; v < mesh.normals.size() / 3; ++v) {
            const auto n = detail::transformNormal(
                node.world, {mesh.normals[3 * v], mesh.normals[3 * v + 1], mesh.normals[3 * v + 2]});
            out += "vn " + floatText(n.x) + " " + floatText(n.y) + " " + floatText(n.z) + "\n";
        }
        const bool uv = !mesh.texcoords.empty();
        const bool normals = !mesh.normals.empty();
        for (const WriteMesh::Part& part : mesh.parts) {
            out += "usemtl " + materialNames_[part.material] + "\n";
            // Takes whole triangles: 7 indices give two, and the last index is dropped.
            for (std::size_t i = 0; i + 2 < part.indices.size(); i += 3) {
                out += "f";
                for (std::size_t k = 0; k < 3; ++k) {
                    // OBJ counts vertices from 1 through the whole file: after 8 vertices of
                    // earlier objects, index 0 of this mesh is written as 9.
                    const std::string index = std::to_string(vertexBase_ + part.indices[i + k] + 1);
                    out += " " + index;
                    if (uv || normals) out += "/" + (uv ? index : std::string());
                    if (normals) out += "/" + index;
                }
                out += "\n";
            }
        }
        // Texture coordinates and normals are listed once per vertex, so one index serves all three.
        vertexBase_ += count;
    }

    const SceneWriteModel& model_;
    // Materials and objects have separate name sets: an object may carry the same name as a
    // material.
    detail::UniqueNames materials_{[](std::string_view n) { return objName(n, "Material"); }};
    detail::UniqueNames objects_{[](std::string_view n) { return objName(n, "Node"); }};
    std::vector<std::string> materialNames_;
    std::size_t vertexBase_ = 0;
};

} // namespace

// The file name goes through objName because the mtllib line has to repeat it exactly: "a #1.obj"
// gets "a__1.mtl".
std::filesystem::path OBJWriter::materialLibraryURL(const std::filesystem::path& url) {
    return url.parent_path() / (objName(url.stem().string(), "Materials") + ".mtl");
}

bool OBJWriter::write(const Scene& scene, const std::filesystem::path& url, SceneExportDelegate* delegate,
                      const SceneWriteProgressHandler& progressHandler) {
    detail::SceneWriteSession session(progressHandler);
    return session.run(url, [&](detail::SceneWriteSession& s) {
        const SceneWriteModel model = SceneWriteModel::collect(*scene.rootNode(), url, delegate);
        s.step(0.5f);
        const std::filesystem::path library = materialLibraryURL(url);
        std::string obj, mtl;
        Writer(model).write(library.filename().string(), obj, mtl);
        // The last chance to stop: step can throw to end the write, and up to here neither of the
        // two files has been opened.
        s.step(0.9f);
        // Both files are complete on disk before either replaces its old one.
        foundation::AtomicFile objFile(url);
        foundation::AtomicFile mtlFile(library);
        objFile.write(obj);
        mtlFile.write(mtl);
        objFile.sync();
        mtlFile.sync();
        // The library goes first, so a reader that finds the new OBJ file also finds its
        // materials. One folder sync serves both files, as they share a folder.
        mtlFile.replaceTarget();
        objFile.replaceTarget();
        objFile.syncTargetFolder();
    });
}

} // namespace platform::scene
