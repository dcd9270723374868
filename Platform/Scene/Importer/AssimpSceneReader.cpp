/*
 * Reads a file's bytes through Assimp and builds a scene graph from the result.
 * AssimpSceneReader::read calls importWithAssimp, which checks the input, sets up the importer and
 * runs it, and then hands the aiScene to a SceneBuilder. The builder converts materials and
 * indexes cameras and lights by name in its constructor; build then walks the node tree and makes
 * geometry as nodes ask for it. The importer owns the aiScene, so it must live until build
 * returns. Input that cannot be used ends in a SceneFileError thrown through fail.
 */
#include "Platform/Scene/Importer/AssimpSceneReader.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <map>
#include <numbers>

#include <assimp/Importer.hpp>
#include <assimp/config.h>
#include <assimp/postprocess.h>
#include <assimp/scene.h>

#include "Platform/Scene/Files/AssimpReader.h"
#include "Platform/Scene/Files/GeometryAssembly.h"
#include "Platform/Scene/Files/NodeLimits.h"
#include "Platform/Scene/Files/SceneFileError.h"
#include "Platform/Scene/Importer/AssimpFileSystem.h"
#include "Platform/Scene/Importer/AssimpImport.h"
#include "Platform/Scene/Importer/AssimpMaterials.h"
#include "Platform/Scene/Importer/ClaimChecks.h"

namespace platform::scene {

namespace {

using Code = SceneFileError::Code;

// Later code leans on these steps: triangulation keeps faces small, normals and tangents are
// generated where a mesh lacks them and allows it, and GlobalScale applies the file's unit
// together with the factor set in importWithAssimp. FlipUVs turns v into 1 - v, for images whose
// first row is the top.
constexpr unsigned kPostProcessing = aiProcess_Triangulate | aiProcess_JoinIdenticalVertices |
                                     aiProcess_GenSmoothNormals | aiProcess_CalcTangentSpace | aiProcess_FlipUVs |
                                     aiProcess_GlobalScale | aiProcess_ValidateDataStructure;

[[noreturn]] void fail(Code code, const std::filesystem::path& file, const std::string& reason) {
    throw SceneFileError(code, file, reason);
}

Transform fromAssimp(const aiMatrix4x4& a) {
    // Assimp's matrices act on column vectors: the row-vector form is the transpose.
    Transform m;
    // Each Assimp column becomes a row here, so the translation in a4, b4, c4 lands in m41, m42,
    // m43.
    m.m11 = a.a1, m.m12 = a.b1, m.m13 = a.c1, m.m14 = a.d1;
    m.m21 = a.a2, m.m22 = a.b2, m.m23 = a.c2, m.m24 = a.d2;
    m.m31 = a.a3, m.m32 = a.b3, m.m33 = a.c3, m.m34 = a.d3;
    m.m41 = a.a4, m.m42 = a.b4, m.m43 = a.c4, m.m44 = a.d4;
    return m;
}

struct Vec {
    double x, y, z;
};
Vec cross(Vec a, Vec b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
double dot(Vec a, Vec b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
// Gives nullopt for a vector too short to have a direction. Writing the test as !(l > 1e-12) also
// catches NaN, for which every ordered comparison is false.
std::optional<Vec> unit(Vec a) {
    const double l = std::sqrt(dot(a, a));
    if (!(l > 1e-12) || !std::isfinite(l)) return std::nullopt;
    return Vec{a.x / l, a.y / l, a.z / l};
}

// The frame of a camera or light placed at position, looking along forward with up as given, in its node: the node's
// own -z then points along forward.
Transform localFrame(const aiVector3D& position, const aiVector3D& forward, const aiVector3D& up) {
    Transform m;
    // The rows of the result are the node's axes in its parent. Forward (0, 0, -1) with up (0, 1,
    // 0) gives z = (0, 0, 1), x = up × z = (1, 0, 0) and y = z × x = (0, 1, 0), the identity. As y
    // is computed afresh, up need not be perpendicular to forward. If forward has no length or up
    // is parallel to it, the rotation stays the identity.
    const auto z = unit({-forward.x, -forward.y, -forward.z});
    const auto x = z ? unit(cross({up.x, up.y, up.z}, *z)) : std::nullopt;
    if (z && x) {
        const Vec y = cross(*z, *x);
        m.m11 = x->x, m.m12 = x->y, m.m13 = x->z;
        m.m21 = y.x, m.m22 = y.y, m.m23 = y.z;
        m.m31 = z->x, m.m32 = z->y, m.m33 = z->z;
    }
    // The position is kept even when the directions gave no rotation.
    if (std::isfinite(position.x) && std::isfinite(position.y) && std::isfinite(position.z))
        m.m41 = position.x, m.m42 = position.y, m.m43 = position.z;
    return m;
}

// FBX files name their axes in their global settings; Assimp leaves the turn to Y up to the reader.
Transform fbxAxes(const aiScene& scene) {
    Transform m;
    const aiMetadata* meta = scene.mMetaData;
    if (!meta) return m;
    // The defaults describe a file that is already Y up, Z front and X sideways, and yield the
    // identity. Get leaves its variable alone when the key is missing, so a partial set of keys is
    // completed from them.
    int up = 1, upSign = 1, front = 2, frontSign = 1, coord = 0, coordSign = 1;
    meta->Get("UpAxis", up);
    meta->Get("UpAxisSign", upSign);
    meta->Get("FrontAxis", front);
    meta->Get("FrontAxisSign", frontSign);
    meta->Get("CoordAxis", coord);
    meta->Get("CoordAxisSign", coordSign);
    const auto valid = [](int axis) { return axis >= 0 && axis <= 2; };
    // Three distinct axes are needed, or the matrix would be singular and flatten the scene.
    if (!valid(up) || !valid(front) || !valid(coord) || up == front || up == coord || front == coord) return m;
    const auto sign = [](int s) { return s < 0 ? -1.0 : 1.0; };
    // Starts from zeros because each row gets exactly one entry, which sends a file axis to X, Y
    // or Z. A Z-up file with up 2, front 1 with sign -1 and coord 0 maps (x, y, z) to (x, z, -y),
    // so (1, 2, 3) becomes (1, 3, -2).
    m = Transform{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    m.at(coord, 0) = sign(coordSign);
    m.at(up, 1) = sign(upSign);
    m.at(front, 2) = sign(frontSign);
    return m;
}

std::string lowercase(std::string text) {
    // std::tolower is undefined for negative values other than EOF, hence the cast to unsigned
    // char.
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Converts one aiScene into a Scene, borrowing the aiScene throughout. Materials and geometry are
// made once and shared by the nodes that use them.
class SceneBuilder {
public:
    SceneBuilder(const aiScene& scene, const std::filesystem::path& file, const SceneLoadingOptions& options)
        : scene_(scene), file_(file), textures_(scene, file.parent_path(), options.assetDirectories) {
        for (unsigned i = 0; i < scene.mNumMaterials; ++i) {
            if (scene.mMaterials[i]) materials_.push_back(detail::assimpMaterial(*scene.mMaterials[i], i, textures_));
        }
        // Assimp ties a camera or light to its node by name alone, so nameless ones are left out.
        // emplace keeps the first of several with the same name. Keys pass through utf8Text just
        // as node names do in makeNode, or the lookup there would miss converted names.
        for (unsigned i = 0; i < scene.mNumCameras; ++i) {
            if (scene.mCameras[i] && scene.mCameras[i]->mName.length)
                cameras_.emplace(detail::utf8Text(scene.mCameras[i]->mName), scene.mCameras[i]);
        }
        for (unsigned i = 0; i < scene.mNumLights; ++i) {
            if (scene.mLights[i] && scene.mLights[i]->mName.length)
                lights_.emplace(detail::utf8Text(scene.mLights[i]->mName), scene.mLights[i]);
        }
    }

    // Returns an empty scene when Assimp gave no root. axes is applied after the root's own
    // transform.
    ScenePtr build(const Transform& axes, const std::optional<std::string>& rootName) {
        ScenePtr scene = Scene::make();
        const aiNode* root = scene_.mRootNode;
        if (!root) return scene;
        // The root's transform carries the file's unit and up axis: it goes into each top-level node, so that the
        // nodes keep it wherever they are moved.
        const Transform top = fromAssimp(root->mTransformation) * axes;
        // The Assimp root does not become a node itself, so meshes attached to it get a node of
        // their own, named after the file.
        if (root->mNumMeshes > 0) {
            NodePtr node = Node::make(geometry(*root), rootName);
            node->setTransform(top);
            scene->rootNode()->addChildNode(node);
        }
        for (unsigned i = 0; i < root->mNumChildren; ++i) {
            NodePtr node = makeNode(*root->mChildren[i], 1);
            // With row vectors the left factor acts first: the node's own transform, then the
            // root's, then the axes.
            node->setTransform(node->transform() * top);
            scene->rootNode()->addChildNode(node);
        }
        return scene;
    }

private:
    // Converts a node and everything below it. The depth limit bounds the recursion, so a very
    // deep tree ends in an error instead of exhausting the stack.
    NodePtr makeNode(const aiNode& source, int depth) {
        if (depth > detail::kMaximumNodeDepth)
            fail(Code::malformed, file_,
                 "the node tree is deeper than " + std::to_string(detail::kMaximumNodeDepth) + " levels");
        const std::string name = detail::utf8Text(source.mName);
        NodePtr node = Node::make(name.empty() ? std::nullopt : std::optional<std::string>(name));
        Transform transform = fromAssimp(source.mTransformation);
        if (source.mNumMeshes > 0) node->setGeometry(geometry(source));
        // A nameless node matches nothing, since no empty name is stored. When a camera and a
        // light share the name, the camera wins.
        if (const auto it = cameras_.find(name); it != cameras_.end()) {
            node->setCamera(camera(*it->second));
            transform = localFrame(it->second->mPosition, it->second->mLookAt, it->second->mUp) * transform;
        } else if (const auto lit = lights_.find(name); lit != lights_.end()) {
            // A light of an unsupported type comes back null; the node then stays, without a light
            // and with its transform unchanged.
            if (LightPtr l = light(*lit->second)) {
                node->setLight(l);
                transform = localFrame(lit->second->mPosition, lit->second->mDirection, lit->second->mUp) * transform;
            }
        }
        node->setTransform(transform);
        for (unsigned i = 0; i < source.mNumChildren; ++i) {
            if (source.mChildren[i]) node->addChildNode(makeNode(*source.mChildren[i], depth + 1));
        }
        return node;
    }

    static CameraPtr camera(const aiCamera& source) {
        auto camera = std::make_shared<Camera>();
        camera->name = detail::utf8Text(source.mName);
        if (std::isfinite(source.mHorizontalFOV) && source.mHorizontalFOV > 0) {
            // Assimp's angle is taken as half the field of view in radians, so pi/4 becomes 90
            // degrees.
            camera->fieldOfView = 2 * source.mHorizontalFOV * 180 / std::numbers::pi;
            camera->projectionDirection = ProjectionDirection::horizontal;
        }
        if (std::isfinite(source.mClipPlaneNear) && source.mClipPlaneNear > 0) camera->zNear = source.mClipPlaneNear;
        // Compared with the near plane chosen just above, so a far plane at or before it is
        // ignored; the near plane has to be set first.
        if (std::isfinite(source.mClipPlaneFar) && source.mClipPlaneFar > camera->zNear)
            camera->zFar = source.mClipPlaneFar;
        if (std::isfinite(source.mOrthographicWidth) && source.mOrthographicWidth > 0) {
            camera->usesOrthographicProjection = true;
            // Dividing the width by the aspect gives the vertical extent: 8 with an aspect of 2
            // gives 4. An unknown aspect counts as 1.
            const double aspect = std::isfinite(source.mAspect) && source.mAspect > 0 ? source.mAspect : 1.0;
            camera->orthographicScale = source.mOrthographicWidth / aspect;
        }
        return camera;
    }

    static LightPtr light(const aiLight& source) {
        auto light = std::make_shared<Light>();
        switch (source.mType) {
        case aiLightSource_DIRECTIONAL:
            light->type = LightType::directional;
            break;
        case aiLightSource_POINT:
            light->type = LightType::omni;
            break;
        case aiLightSource_SPOT:
            light->type = LightType::spot;
            break;
        case aiLightSource_AMBIENT:
            light->type = LightType::ambient;
            break;
        case aiLightSource_AREA:
            light->type = LightType::area;
            break;
        // Types with no counterpart give null, which makeNode checks for.
        default:
            return nullptr;
        }
        light->name = detail::utf8Text(source.mName);
        // Files fold a light's strength into its colour: the brightest component is the strength.
        const aiColor3D& c = source.mColorDiffuse;
        // Dividing by the peak keeps the hue while the strength moves to the intensity, where 1000
        // stands for a peak of 1. A colour of (2, 1, 0.5) becomes (1, 0.5, 0.25) at intensity
        // 2000. Black has no hue to recover and gives intensity 0.
        const double peak = std::max({c.r, c.g, c.b});
        if (std::isfinite(peak) && peak > 0) {
            light->color = Color::sRGB(c.r / peak, c.g / peak, c.b / peak);
            light->intensity = 1000 * peak;
        } else {
            light->intensity = 0;
        }
        if (light->type == LightType::spot && std::isfinite(source.mAngleInnerCone) &&
            std::isfinite(source.mAngleOuterCone)) {
            // Assimp gives cone angles in radians; the light takes degrees, so pi/4 becomes 45.
            light->spotInnerAngle = source.mAngleInnerCone * 180 / std::numbers::pi;
            light->spotOuterAngle = source.mAngleOuterCone * 180 / std::numbers::pi;
        }
        return light;
    }

    // Merges a node's meshes into one geometry, with a vertex block per mesh. Nodes that list the
    // same meshes in the same order share one object; a different order is a different key. The
    // result is null when no mesh has anything to draw, and that null is cached too.
    GeometryPtr geometry(const aiNode& node) {
        const std::vector<unsigned> key(node.mMeshes, node.mMeshes + node.mNumMeshes);
        if (const auto it = geometries_.find(key); it != geometries_.end()) return it->second;
        std::vector<detail::VertexBlock> blocks;
        std::vector<detail::ElementIndices> elements;
        std::optional<std::string> name;
        for (const unsigned index : key) {
            // Checked before the mesh array is read, since the index comes from the imported data.
            if (index >= scene_.mNumMeshes || !scene_.mMeshes[index])
                fail(Code::malformed, file_, "a node names mesh " + std::to_string(index) + ", which does not exist");
            const aiMesh& mesh = *scene_.mMeshes[index];
            if (mesh.mNumVertices == 0 || !mesh.mVertices) continue;
            // The first mesh with vertices and a name names the geometry.
            if (!name && mesh.mName.length) name = detail::utf8Text(mesh.mName);
            addMesh(mesh, index, blocks, elements);
        }
        GeometryPtr geometry =
            elements.empty() ? nullptr : detail::assembleGeometry(std::move(blocks), std::move(elements));
        if (geometry && name) geometry->setName(name);
        geometries_.emplace(key, geometry);
        return geometry;
    }

    // Appends one vertex block and up to three elements, one for each primitive type the mesh has.
    // Elements point to their block by its position in blocks.
    void addMesh(const aiMesh& mesh, unsigned index, std::vector<detail::VertexBlock>& blocks,
                 std::vector<detail::ElementIndices>& elements) {
        const unsigned count = mesh.mNumVertices;
        detail::VertexBlock block;
        block.vertexCount = count;
        // Which arrays exist is a property of the mesh, not of the vertex, so each attribute ends
        // up with either count entries or none.
        for (unsigned v = 0; v < count; ++v) {
            const aiVector3D& p = mesh.mVertices[v];
            detail::appendFloats(block.positions, {p.x, p.y, p.z});
            if (mesh.mNormals) {
                const aiVector3D& n = mesh.mNormals[v];
                detail::appendFloats(block.normals, {n.x, n.y, n.z});
            }
            // Two coordinate sets are carried over; Assimp's further sets, and the third component
            // of each coordinate, are dropped.
            for (int set = 0; set < 2; ++set) {
                if (!mesh.mTextureCoords[set]) continue;
                const aiVector3D& uv = mesh.mTextureCoords[set][v];
                detail::appendFloats(set == 0 ? block.texcoords0 : block.texcoords1, {uv.x, uv.y});
            }
            if (mesh.mTangents && mesh.mBitangents && mesh.mNormals) {
                const aiVector3D &t = mesh.mTangents[v], &b = mesh.mBitangents[v], &n = mesh.mNormals[v];
                // The fourth tangent component records handedness, so that the bitangent can be
                // rebuilt as (n × t) times it. For n = (0, 0, 1) and t = (1, 0, 0) the product is
                // (0, 1, 0); a bitangent of (0, -1, 0) gives -1, as in mirrored texture mapping.
                const double side = dot(cross({n.x, n.y, n.z}, {t.x, t.y, t.z}), {b.x, b.y, b.z});
                detail::appendFloats(block.tangents, {t.x, t.y, t.z, side < 0 ? -1.0f : 1.0f});
            }
            if (mesh.mColors[0]) {
                const aiColor4D& c = mesh.mColors[0][v];
                detail::appendFloats(block.colors, {c.r, c.g, c.b, c.a});
            }
        }
        // Taken before the push, so it is the position the new block will have.
        const std::size_t blockIndex = blocks.size();
        blocks.push_back(std::move(block));

        // An index beyond the list leaves the elements without a material.
        MaterialPtr material = mesh.mMaterialIndex < materials_.size() ? materials_[mesh.mMaterialIndex] : nullptr;
        detail::ElementIndices triangles{blockIndex, GeometryPrimitiveType::triangles, {}, 1, material};
        detail::ElementIndices lines{blockIndex, GeometryPrimitiveType::line, {}, 1, material};
        detail::ElementIndices points{blockIndex, GeometryPrimitiveType::point, {}, 1, material};
        for (unsigned f = 0; f < mesh.mNumFaces; ++f) {
            const aiFace& face = mesh.mFaces[f];
            // Every index is checked before the face is used, because the elements address the
            // vertex block directly.
            for (unsigned k = 0; k < face.mNumIndices; ++k) {
                if (face.mIndices[k] >= count)
                    fail(Code::malformed, file_,
                         "face " + std::to_string(f) + " of mesh " + std::to_string(index) + " names vertex " +
                             std::to_string(face.mIndices[k]) + " of " + std::to_string(count));
            }
            if (face.mNumIndices == 1) {
                points.indices.push_back(face.mIndices[0]);
            } else if (face.mNumIndices == 2) {
                lines.indices.insert(lines.indices.end(), {face.mIndices[0], face.mIndices[1]});
            } else {
                // A fan around the first vertex: 0, 1, 2, 3 gives (0, 1, 2) and (0, 2, 3). Writing
                // k + 1 < mNumIndices avoids unsigned underflow, and a face with no indices adds
                // nothing.
                for (unsigned k = 1; k + 1 < face.mNumIndices; ++k)
                    triangles.indices.insert(triangles.indices.end(),
                                             {face.mIndices[0], face.mIndices[k], face.mIndices[k + 1]});
            }
        }
        // Empty elements are dropped, which lets geometry tell from an empty list that there is
        // nothing to draw.
        for (auto* element : {&triangles, &lines, &points}) {
            if (!element->indices.empty()) elements.push_back(std::move(*element));
        }
    }

    const aiScene& scene_;
    std::filesystem::path file_;
    detail::AssimpTextures textures_;
    std::vector<MaterialPtr> materials_;
    std::map<std::string, const aiCamera*> cameras_;
    std::map<std::string, const aiLight*> lights_;
    // Geometry already made, keyed by a node's list of mesh indices.
    std::map<std::vector<unsigned>, GeometryPtr> geometries_;
};

} // namespace

ScenePtr AssimpSceneReader::read(std::span<const std::uint8_t> bytes, const std::string& extension,
                                 const std::filesystem::path& file, const SceneLoadingOptions& options) {
    // Owns the aiScene, and therefore has to be declared before the builder runs and outlive it.
    Assimp::Importer importer;
    const aiScene& scene = detail::importWithAssimp(importer, bytes, extension, file);
    // Axis metadata is consulted for FBX alone; other formats get the identity.
    const Transform axes = lowercase(extension) == "fbx" ? fbxAxes(scene) : Transform();
    std::optional<std::string> rootName;
    if (!file.stem().empty()) rootName = file.stem().string();
    return SceneBuilder(scene, file, options).build(axes, rootName);
}

namespace detail {

// The cheap checks come first: extension, emptiness, then the claim checks on the raw bytes, so
// that those can reject a file before Assimp parses it. The returned reference is valid as long as
// the importer keeps its scene.
const aiScene& importWithAssimp(Assimp::Importer& importer, std::span<const std::uint8_t> bytes,
                                const std::string& extension, const std::filesystem::path& file) {
    if (!AssimpReader::reads(extension))
        fail(Code::unsupportedFormat, file, "\"" + extension + "\" files are not read through Assimp");
    const std::string kind = lowercase(extension);
    if (bytes.empty()) fail(Code::malformed, file, "the file is empty");
    if (kind == "ply") checkPLYClaims(bytes, file);
    if (kind == "fbx") checkFBXClaims(bytes, file);
    importer.SetPropertyBool(AI_CONFIG_IMPORT_COLLADA_USE_COLLADA_NAMES, true);
    // Without preserved pivots Assimp folds FBX pivots into the node's transform instead of
    // inserting extra helper nodes, so the tree keeps the file's own nodes.
    importer.SetPropertyBool(AI_CONFIG_IMPORT_FBX_PRESERVE_PIVOTS, false);
    importer.SetPropertyBool(AI_CONFIG_IMPORT_FBX_READ_ANIMATIONS, false);
    // A factor of 1 adds no scaling beyond the file's own unit.
    importer.SetPropertyFloat(AI_CONFIG_GLOBAL_SCALE_FACTOR_KEY, 1.0f);
    // The importer takes ownership of the handler and deletes it. An empty file path gives an
    // empty folder, with which the handler refuses every file.
    importer.SetIOHandler(new AssimpFileSystem(file.empty() ? file : file.parent_path()));
    // Bytes in memory have no file name to tell the format by, so the lowercase extension goes
    // along as a hint.
    const aiScene* scene = importer.ReadFileFromMemory(bytes.data(), bytes.size(), kPostProcessing, kind.c_str());
    if (!scene) {
        const std::string reason = importer.GetErrorString();
        fail(Code::malformed, file, reason.empty() ? std::string("Assimp could not read the file") : reason);
    }
    return *scene;
}

} // namespace detail

} // namespace platform::scene
