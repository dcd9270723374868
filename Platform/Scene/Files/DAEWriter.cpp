#include "Platform/Scene/Files/DAEWriter.h"

#include <chrono>
#include <cmath>
#include <ctime>
#include <map>
#include <pugixml.hpp>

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

constexpr const char* colladaNamespace = "http://www.collada.org/2005/11/COLLADASchema";
constexpr const char* texcoordSet = "UVSET0";

std::string numbers(const std::vector<float>& values) {
    std::string text;
    for (const float v : values) {
        if (!text.empty()) text += ' ';
        text += floatText(v);
    }
    return text;
}

// An XML NCName of ASCII characters: a letter or "_" first, then letters, digits, ".", "-" and "_".
std::string ncName(std::string_view text) {
    std::string name;
    for (const char c : text) {
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
        const bool other = (c >= '0' && c <= '9') || c == '.' || c == '-';
        if (name.empty() && !letter) {
            name += '_';
            if (!other) continue;
        }
        name += letter || other ? c : '_';
    }
    return name.empty() ? std::string("_") : name;
}

// The file URI of an absolute path in ASCII: every byte but unreserved characters and "/" is percent-encoded, so
// no path (blanks, markup characters, control characters, any encoding) can make the document invalid.
std::string fileURI(const std::filesystem::path& path) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string uri = "file://";
    for (const char c : path.generic_string()) {
        const auto byte = static_cast<unsigned char>(c);
        const bool plain = (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') ||
                           (byte >= '0' && byte <= '9') || byte == '-' || byte == '.' || byte == '_' || byte == '~' ||
                           byte == '/';
        if (plain) {
            uri += c;
        } else {
            uri += '%';
            uri += hex[byte >> 4];
            uri += hex[byte & 15];
        }
    }
    return uri;
}

std::string isoTimeNow() {
    const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::tm utc{};
    gmtime_r(&now, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

std::string colorText(const Color& color) {
    const auto c = color.usingColorSpace(Color::ColorSpace::sRGB).components();
    return floatText(c[0]) + " " + floatText(c[1]) + " " + floatText(c[2]) + " " + floatText(c[3]);
}

class Writer {
public:
    Writer(const SceneWriteModel& model) : model_(model) {}

    std::string document() {
        pugi::xml_document doc;
        auto root = doc.append_child("COLLADA");
        root.append_attribute("xmlns") = colladaNamespace;
        root.append_attribute("version") = "1.4.1";
        asset(root.append_child("asset"));

        // Ids first, so that every reference below finds its target.
        for (const WriteMaterial& m : model_.materials)
            materialIds_.push_back(ids_.unique(m.name));
        for (const WriteMesh& mesh : model_.meshes)
            meshIds_.push_back(ids_.unique(mesh.name + "-mesh"));

        // Libraries may not be empty: each is added when it gets its first entry.
        cameras(root);
        images(root);
        effectsAndMaterials(root);
        geometries(root);
        auto scenes = root.append_child("library_visual_scenes");
        auto visualScene = scenes.append_child("visual_scene");
        const std::string sceneId = ids_.unique("Scene");
        visualScene.append_attribute("id") = sceneId.c_str();
        visualScene.append_attribute("name") = sceneId.c_str();
        const WriteNode& top = model_.root;
        if (top.name || top.mesh || top.camera || !top.local.isIdentity())
            node(visualScene, top);
        else
            for (const WriteNode& child : top.children)
                node(visualScene, child);
        auto sceneElement = root.append_child("scene");
        sceneElement.append_child("instance_visual_scene").append_attribute("url") = ("#" + sceneId).c_str();

        struct Out : pugi::xml_writer {
            std::string text;
            void write(const void* data, std::size_t size) override {
                text.append(static_cast<const char*>(data), size);
            }
        } out;
        doc.save(out, "  ", pugi::format_default | pugi::format_no_declaration, pugi::encoding_utf8);
        return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n" + out.text;
    }

private:
    static void text(pugi::xml_node parent, const char* name, const std::string& value) {
        parent.append_child(name).text().set(value.c_str());
    }
    // id and name: the name is the original where that is a valid NCName already.
    static void identify(pugi::xml_node element, const std::string& id, const std::string& original) {
        element.append_attribute("id") = id.c_str();
        element.append_attribute("name") = ncName(original).c_str();
    }
    static pugi::xml_node library(pugi::xml_node root, pugi::xml_node& lib, const char* name) {
        if (!lib) lib = root.append_child(name);
        return lib;
    }

    void asset(pugi::xml_node asset) {
        text(asset.append_child("contributor"), "authoring_tool", "Lumatex");
        const std::string now = isoTimeNow();
        text(asset, "created", now);
        text(asset, "modified", now);
        auto unit = asset.append_child("unit");
        unit.append_attribute("name") = "meter";
        unit.append_attribute("meter") = "1";
        text(asset, "up_axis", "Y_UP");
    }

    void cameras(pugi::xml_node root) {
        pugi::xml_node lib;
        model_.forEachNode([&](const WriteNode& n) {
            if (!n.camera || cameraIds_.count(n.camera.get())) return;
            const Camera& c = *n.camera;
            const std::string id = ids_.unique(c.name.value_or(detail::nodeName(n)) + "-camera");
            cameraIds_.emplace(n.camera.get(), id);
            auto camera = library(root, lib, "library_cameras").append_child("camera");
            identify(camera, id, c.name.value_or(detail::nodeName(n)));
            auto common = camera.append_child("optics").append_child("technique_common");
            if (c.usesOrthographicProjection) {
                auto ortho = common.append_child("orthographic");
                text(ortho, "ymag", floatText(c.orthographicScale));
                text(ortho, "znear", floatText(c.zNear));
                text(ortho, "zfar", floatText(c.zFar));
            } else {
                auto perspective = common.append_child("perspective");
                text(perspective, c.projectionDirection == ProjectionDirection::horizontal ? "xfov" : "yfov",
                     floatText(c.fieldOfView));
                text(perspective, "znear", floatText(c.zNear));
                text(perspective, "zfar", floatText(c.zFar));
            }
        });
    }

    // One image per texture file, in the order the materials name them.
    void images(pugi::xml_node root) {
        pugi::xml_node lib;
        for (const WriteMaterial& m : model_.materials)
            for (const SlotContents& slot : m.slots) {
                if (!slot.hasTexture() || imageIds_.count(slot.file)) continue;
                const std::string stem = slot.file.stem().string();
                const std::string id = ids_.unique(stem + "-image");
                imageIds_.emplace(slot.file, id);
                auto image = library(root, lib, "library_images").append_child("image");
                identify(image, id, stem);
                text(image, "init_from", fileURI(slot.file));
            }
    }

    // The sampler of a texture, declared in the profile (once per image), and the texture element that uses it.
    void texture(pugi::xml_node profile, pugi::xml_node into, const SlotContents& slot) {
        const std::string& image = imageIds_.at(slot.file);
        const std::string surface = image + "-surface";
        const std::string sampler = image + "-sampler";
        if (!profile.find_child_by_attribute("newparam", "sid", surface.c_str())) {
            auto technique = profile.child("technique");
            auto surfaceParam = profile.insert_child_before("newparam", technique);
            surfaceParam.append_attribute("sid") = surface.c_str();
            auto surfaceElement = surfaceParam.append_child("surface");
            surfaceElement.append_attribute("type") = "2D";
            text(surfaceElement, "init_from", image);
            auto samplerParam = profile.insert_child_before("newparam", technique);
            samplerParam.append_attribute("sid") = sampler.c_str();
            text(samplerParam.append_child("sampler2D"), "source", surface);
        }
        auto element = into.append_child("texture");
        element.append_attribute("texture") = sampler.c_str();
        element.append_attribute("texcoord") = texcoordSet;
    }

    void colorOrTexture(pugi::xml_node profile, pugi::xml_node shading, const char* name, const SlotContents& slot) {
        if (slot.hasTexture()) {
            texture(profile, shading.append_child(name), slot);
        } else if (slot.color) {
            auto color = shading.append_child(name).append_child("color");
            color.text().set(colorText(*slot.color).c_str());
        }
    }

    void effectsAndMaterials(pugi::xml_node root) {
        if (model_.materials.empty()) return;
        auto effects = root.append_child("library_effects");
        auto materials = root.append_child("library_materials");
        for (std::size_t i = 0; i < model_.materials.size(); ++i) {
            const WriteMaterial& m = model_.materials[i];
            const std::string effectId = ids_.unique(materialIds_[i] + "-effect");
            auto effect = effects.append_child("effect");
            identify(effect, effectId, m.name);
            auto profile = effect.append_child("profile_COMMON");
            auto technique = profile.append_child("technique");
            technique.append_attribute("sid") = "common";
            auto blinn = technique.append_child("blinn");
            // The schema's order: emission, ambient, diffuse, specular, shininess, reflective, reflectivity,
            // transparent, transparency, index_of_refraction.
            colorOrTexture(profile, blinn, "emission", m.slot(MaterialSlot::emission));
            colorOrTexture(profile, blinn, "diffuse", m.slot(MaterialSlot::diffuse));
            auto transparency = blinn.append_child("transparency").append_child("float");
            transparency.text().set(floatText(m.material->transparency()).c_str());
            if (const SlotContents& normal = m.slot(MaterialSlot::normal); normal.hasTexture()) {
                auto extra = technique.append_child("extra").append_child("technique");
                extra.append_attribute("profile") = "FCOLLADA";
                auto bump = extra.append_child("bump");
                texture(profile, bump, normal);
            }
            auto sided = profile.append_child("extra").append_child("technique");
            sided.append_attribute("profile") = "GOOGLEEARTH";
            text(sided, "double_sided", m.material->isDoubleSided() ? "1" : "0");

            auto material = materials.append_child("material");
            identify(material, materialIds_[i], m.name);
            material.append_child("instance_effect").append_attribute("url") = ("#" + effectId).c_str();
        }
    }

    static void floatSource(pugi::xml_node mesh, const std::string& id, const std::vector<float>& values,
                            std::initializer_list<const char*> params) {
        auto source = mesh.append_child("source");
        source.append_attribute("id") = id.c_str();
        auto array = source.append_child("float_array");
        array.append_attribute("id") = (id + "-array").c_str();
        array.append_attribute("count") = std::to_string(values.size()).c_str();
        array.text().set(numbers(values).c_str());
        auto accessor = source.append_child("technique_common").append_child("accessor");
        accessor.append_attribute("source") = ("#" + id + "-array").c_str();
        accessor.append_attribute("count") = std::to_string(values.size() / params.size()).c_str();
        accessor.append_attribute("stride") = std::to_string(params.size()).c_str();
        for (const char* name : params) {
            auto param = accessor.append_child("param");
            param.append_attribute("name") = name;
            param.append_attribute("type") = "float";
        }
    }

    static void input(pugi::xml_node parent, const char* semantic, const std::string& source, bool offset) {
        auto element = parent.append_child("input");
        element.append_attribute("semantic") = semantic;
        element.append_attribute("source") = ("#" + source).c_str();
        if (offset) element.append_attribute("offset") = "0";
    }

    void geometries(pugi::xml_node root) {
        pugi::xml_node lib;
        for (std::size_t i = 0; i < model_.meshes.size(); ++i) {
            const WriteMesh& m = model_.meshes[i];
            if (m.parts.empty()) continue;
            const std::string& id = meshIds_[i];
            auto geometry = library(root, lib, "library_geometries").append_child("geometry");
            identify(geometry, id, m.name);
            auto mesh = geometry.append_child("mesh");
            floatSource(mesh, id + "-positions", m.positions, {"X", "Y", "Z"});
            if (!m.normals.empty()) floatSource(mesh, id + "-normals", m.normals, {"X", "Y", "Z"});
            if (!m.texcoords.empty()) floatSource(mesh, id + "-map", m.texcoords, {"S", "T"});
            auto vertices = mesh.append_child("vertices");
            vertices.append_attribute("id") = (id + "-vertices").c_str();
            input(vertices, "POSITION", id + "-positions", false);
            for (std::size_t p = 0; p < m.parts.size(); ++p) {
                const WriteMesh::Part& part = m.parts[p];
                auto triangles = mesh.append_child("triangles");
                triangles.append_attribute("material") = ("material" + std::to_string(p)).c_str();
                triangles.append_attribute("count") = std::to_string(part.indices.size() / 3).c_str();
                input(triangles, "VERTEX", id + "-vertices", true);
                if (!m.normals.empty()) input(triangles, "NORMAL", id + "-normals", true);
                if (!m.texcoords.empty()) {
                    input(triangles, "TEXCOORD", id + "-map", true);
                    triangles.last_child().append_attribute("set") = "0";
                }
                std::string indices;
                for (const std::uint32_t index : part.indices) {
                    if (!indices.empty()) indices += ' ';
                    indices += std::to_string(index);
                }
                text(triangles, "p", indices);
            }
        }
    }

    void node(pugi::xml_node parent, const WriteNode& n) {
        auto element = parent.append_child("node");
        identify(element, ids_.unique(detail::nodeName(n)), detail::nodeName(n));
        element.append_attribute("type") = "NODE";
        // COLLADA matrices act on column vectors and are written row by row: the transpose of ours.
        std::string matrix;
        for (int row = 0; row < 4; ++row)
            for (int column = 0; column < 4; ++column)
                matrix += (matrix.empty() ? "" : " ") + floatText(n.local.at(column, row));
        auto matrixElement = element.append_child("matrix");
        matrixElement.append_attribute("sid") = "transform";
        matrixElement.text().set(matrix.c_str());
        if (n.camera)
            element.append_child("instance_camera").append_attribute("url") =
                ("#" + cameraIds_.at(n.camera.get())).c_str();
        if (n.mesh && !model_.meshes[*n.mesh].parts.empty()) {
            const WriteMesh& m = model_.meshes[*n.mesh];
            auto instance = element.append_child("instance_geometry");
            instance.append_attribute("url") = ("#" + meshIds_[*n.mesh]).c_str();
            auto common = instance.append_child("bind_material").append_child("technique_common");
            for (std::size_t p = 0; p < m.parts.size(); ++p) {
                auto bound = common.append_child("instance_material");
                bound.append_attribute("symbol") = ("material" + std::to_string(p)).c_str();
                bound.append_attribute("target") = ("#" + materialIds_[m.parts[p].material]).c_str();
                auto vertexInput = bound.append_child("bind_vertex_input");
                vertexInput.append_attribute("semantic") = texcoordSet;
                vertexInput.append_attribute("input_semantic") = "TEXCOORD";
                vertexInput.append_attribute("input_set") = "0";
            }
        }
        for (const WriteNode& child : n.children)
            node(element, child);
    }

    const SceneWriteModel& model_;
    detail::UniqueNames ids_{[](std::string_view n) { return ncName(n); }};
    std::vector<std::string> materialIds_;
    std::vector<std::string> meshIds_;
    std::map<const Camera*, std::string> cameraIds_;
    std::map<std::filesystem::path, std::string> imageIds_;
};

} // namespace

bool DAEWriter::write(const Scene& scene, const std::filesystem::path& url, SceneExportDelegate* delegate,
                      const SceneWriteProgressHandler& progressHandler) {
    detail::SceneWriteSession session(progressHandler);
    return session.run(url, [&](detail::SceneWriteSession& s) {
        const SceneWriteModel model = SceneWriteModel::collect(*scene.rootNode(), url, delegate);
        s.step(0.5f);
        const std::string text = Writer(model).document();
        s.step(0.9f);
        foundation::writeFileAtomically(url, text);
    });
}

} // namespace platform::scene
