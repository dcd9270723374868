/*
 * Builds the scene graph from a composed stage. The prims are first indexed by path, because
 * material bindings and shader connections are path strings that may point anywhere; then the prim
 * tree is walked into nodes, with the material binding handed down from parent to child. Mesh
 * arrays are checked against each other before one indexes another, and a mismatch ends the read
 * with a SceneFileError, while many unsupported features are logged and passed over. Materials are
 * made at first use and shared by path. The index holds pointers into the stage, so the stage must
 * stay unchanged meanwhile.
 */
#include "Platform/Scene/Files/USD/USDSceneBuilder.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <unordered_map>

#include "Platform/Foundation/Logger.h"
#include "Platform/Scene/Files/GeometryAssembly.h"
#include "Platform/Scene/Files/NodeLimits.h"
#include "Platform/Scene/Files/SceneFileError.h"

namespace platform::scene::detail::usd {

namespace {

constexpr const char* logCategory = "USD";

// Primvar names that tools write texture coordinates under, in the order they are looked for.
constexpr const char* texcoordNames[] = {"primvars:st", "primvars:st0",  "primvars:UVMap",
                                         "primvars:uv", "primvars:map1", "primvars:st1"};

// The preview surface's inputs and the slot each fills; colour inputs are linear RGB.
struct SurfaceInput {
    const char* input;
    MaterialSlot slot;
    bool isColor;
};
// Opacity is not in the table because it sets the material's transparency and not a slot. The
// normal entry takes effect through a texture alone; applySurface() passes over a constant one.
constexpr SurfaceInput surfaceInputs[] = {
    {"inputs:diffuseColor", MaterialSlot::diffuse, true},
    {"inputs:emissiveColor", MaterialSlot::emission, true},
    {"inputs:roughness", MaterialSlot::roughness, false},
    {"inputs:metallic", MaterialSlot::metalness, false},
    {"inputs:occlusion", MaterialSlot::ambientOcclusion, false},
    {"inputs:clearcoat", MaterialSlot::clearCoat, false},
    {"inputs:clearcoatRoughness", MaterialSlot::clearCoatRoughness, false},
    {"inputs:normal", MaterialSlot::normal, false},
    {"inputs:displacement", MaterialSlot::displacement, false},
};

// The inverse of linear() in USDLayer.cpp. NaN and the infinities count as 0, and the rest is
// clamped: a linear 0.214 comes back as about 0.5.
double srgbEncoded(double linear) {
    const double c = std::clamp(std::isfinite(linear) ? linear : 0.0, 0.0, 1.0);
    if (c >= 1.0) return 1.0; // exactly, where the formula rounds to just below
    return c <= 0.0031308 ? c * 12.92 : 1.055 * std::pow(c, 1.0 / 2.4) - 0.055;
}

// Fewer than three numbers give white; numbers past the third are ignored.
Color colorFromLinear(const std::vector<double>& rgb) {
    if (rgb.size() < 3) return Color::white();
    return Color::sRGB(srgbEncoded(rgb[0]), srgbEncoded(rgb[1]), srgbEncoded(rgb[2]));
}

double radians(double degrees) {
    return degrees * std::numbers::pi / 180.0;
}

// The letter switches on one component of the axis, so it has to be X, Y or Z: another one would
// leave a zero axis. opMatrix() checks this before it calls.
Transform axisRotation(char axis, double degrees) {
    return Transform::rotation(radians(degrees), axis == 'X', axis == 'Y', axis == 'Z');
}

// A unit quaternion (real part first) as a row-vector matrix.
Transform quaternionMatrix(const std::vector<double>& q) {
    double w = q[0], x = q[1], y = q[2], z = q[3];
    const double n = std::sqrt(w * w + x * x + y * y + z * z);
    // Written as a negated comparison so that a NaN length is caught too. A quaternion of length 0
    // has no direction to normalise and counts as no rotation.
    if (!(n > 0) || !std::isfinite(n)) return Transform::identity();
    w /= n, x /= n, y /= n, z /= n;
    Transform m;
    // A quarter turn about Z has w = z = 0.7071, which gives m11 = 0 and m12 = 1: the row vector
    // (1, 0, 0) goes to (0, 1, 0).
    m.m11 = 1 - 2 * (y * y + z * z), m.m12 = 2 * (x * y + w * z), m.m13 = 2 * (x * z - w * y);
    m.m21 = 2 * (x * y - w * z), m.m22 = 1 - 2 * (x * x + z * z), m.m23 = 2 * (y * z + w * x);
    m.m31 = 2 * (x * z + w * y), m.m32 = 2 * (y * z - w * x), m.m33 = 1 - 2 * (x * x + y * y);
    return m;
}

// Gauss-Jordan elimination: the matrix stands in the left half and the identity in the right, and
// the row steps that turn the left half into the identity turn the right one into the inverse.
// None for a singular matrix.
std::optional<Transform> inverse(const Transform& t) {
    double a[4][8];
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 8; ++c)
            a[r][c] = c < 4 ? t.at(r, c) : (c - 4 == r ? 1.0 : 0.0);
    for (int col = 0; col < 4; ++col) {
        // The row with the largest entry in this column becomes the pivot. That avoids dividing by
        // a zero on the diagonal of a matrix that can be inverted, and keeps rounding errors
        // small.
        int pivot = col;
        for (int r = col + 1; r < 4; ++r)
            if (std::abs(a[r][col]) > std::abs(a[pivot][col])) pivot = r;
        if (std::abs(a[pivot][col]) < 1e-300) return std::nullopt;
        std::swap(a[col], a[pivot]);
        // Copied first, because the loop below overwrites a[col][col] itself with 1 and the later
        // columns still need the old value.
        const double d = a[col][col];
        for (double& v : a[col])
            v /= d;
        for (int r = 0; r < 4; ++r) {
            if (r == col) continue;
            // Copied for the same reason: the subtraction clears a[r][col] while the columns after
            // it still need the factor.
            const double f = a[r][col];
            for (int c = 0; c < 8; ++c)
                a[r][c] -= f * a[col][c];
        }
    }
    Transform out;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            out.at(r, c) = a[r][c + 4];
    return out;
}

// The pointer leads into the prim and stays valid as long as the stage does. Null means no such
// property or no default value; a value of another kind gives an empty vector, so callers check
// the size as well.
const std::vector<double>* numbersOf(const LayerPrim& prim, const std::string& name) {
    const LayerProperty* p = prim.property(name);
    if (!p || !p->defaultValue) return nullptr;
    return &p->defaultValue->numbers;
}

std::optional<double> number(const LayerPrim& prim, const std::string& name) {
    const auto* n = numbersOf(prim, name);
    if (!n || n->empty()) return std::nullopt;
    return n->front();
}

// A missing property, a missing value and an empty text all read as "", so callers can compare
// with a token directly.
std::string textOf(const LayerPrim& prim, const std::string& name) {
    const LayerProperty* p = prim.property(name);
    return p && p->defaultValue ? p->defaultValue->text() : std::string();
}

std::string metaText(const std::map<std::string, LayerValue>& metadata, const char* key) {
    const auto found = metadata.find(key);
    return found == metadata.end() ? std::string() : found->second.text();
}

// Serves one build() call. The fields are filled as it goes: prims_ and metersPerUnit_ before the
// first node, materials_ and default_ when a mesh first asks for them.
class Builder {
public:
    Builder(const ComposedStage& stage, const AssetContents& assets, const std::filesystem::path& file)
        : stage_(stage), assets_(assets), file_(file) {}

    ScenePtr build() {
        // The whole stage is indexed before the first node is made, since a mesh may bind to a
        // material that comes later in the tree.
        for (const LayerPrim& prim : stage_.prims)
            index(prim, "/" + prim.name, 1);
        double metersPerUnit = 0.01; // the unit USD assumes where a layer says nothing
        if (const auto found = stage_.metadata.find("metersPerUnit");
            found != stage_.metadata.end() && !found->second.numbers.empty())
            metersPerUnit = found->second.numbers.front();
        // A unit that is present but zero, negative or not finite counts as one metre; the
        // centimetre above is just for layers that name none.
        if (!(metersPerUnit > 0) || !std::isfinite(metersPerUnit)) metersPerUnit = 1;
        metersPerUnit_ = metersPerUnit;
        Transform correction = Transform::scaling(metersPerUnit, metersPerUnit, metersPerUnit);
        // The quarter turn carries the file's +Z to +Y. With row vectors the left factor applies
        // first, so the turn comes before the scaling.
        if (metaText(stage_.metadata, "upAxis") == "Z") correction = axisRotation('X', -90) * correction;

        ScenePtr scene = Scene::make();
        for (const LayerPrim& prim : stage_.prims) {
            NodePtr node = makeNode(prim, "/" + prim.name, {}, 1);
            if (!node) continue;
            // The correction goes on the right, after the prim's own transform, and on the top
            // nodes alone: what lies below inherits it and keeps its matrices in file units. In a
            // centimetre scene a top node at y = 250 lands at 2.5.
            node->setTransform(node->transform() * correction);
            scene->rootNode()->addChildNode(node);
        }
        return scene;
    }

private:
    [[noreturn]] void fail(const std::string& reason) const {
        throw SceneFileError(SceneFileError::Code::malformed, file_, reason);
    }

    // Takes in prims of every type and specifier, as materials and shaders are looked up here
    // although they become no nodes. If two siblings share a name, the later one takes the path.
    void index(const LayerPrim& prim, const std::string& path, int depth) {
        if (depth > kMaximumLayerDepth) fail("prims nest too deeply");
        prims_[path] = &prim;
        for (const LayerPrim& child : prim.children)
            index(child, path + "/" + child.name, depth + 1);
    }

    const LayerPrim* primAt(const std::string& path) const {
        const auto found = prims_.find(path);
        return found == prims_.end() ? nullptr : found->second;
    }

    // Overs and classes are opinions for other prims and are not drawn themselves. "active" is a
    // bool held as a number, so 0 switches the prim off; without the entry it is on.
    static bool isShown(const LayerPrim& prim) {
        if (prim.specifier != Specifier::def) return false;
        const LayerValue* active = prim.meta("active");
        return !(active && !active->numbers.empty() && active->numbers.front() == 0);
    }

    // ---- nodes ----------------------------------------------------------------------------------------------------

    NodePtr makeNode(const LayerPrim& prim, const std::string& path, std::string inheritedBinding, int depth) {
        // A null result drops the prim with its whole subtree, and both callers skip it.
        if (!isShown(prim)) return nullptr;
        // Counted from 1 at the top prims and checked before going further down, so the recursion
        // stays bounded.
        if (depth > kMaximumNodeDepth)
            fail("the prim tree is deeper than " + std::to_string(kMaximumNodeDepth) + " levels");
        const std::string& type = prim.typeName;
        // These are no nodes of their own: materials and shaders are reached through bindings, and
        // subsets are read with their mesh in meshElements().
        if (type == "Material" || type == "Shader" || type == "NodeGraph" || type == "GeomSubset") return nullptr;
        const bool isGroup = type.empty() || type == "Xform" || type == "Scope" || type == "SkelRoot";
        const bool isLight = type.ends_with("Light");
        // An unknown type takes its children with it, so the prototype meshes below an instancer
        // do not show up as loose objects.
        if (!isGroup && !isLight && type != "Mesh" && type != "Camera") {
            foundation::logInfo(logCategory, "the " + type + " prim " + path + " is read past");
            return nullptr;
        }
        // A binding on the prim replaces the inherited one for itself and its descendants. The
        // parameter is this call's own copy, so siblings are not affected.
        if (const std::string binding = bindingOf(prim); !binding.empty()) inheritedBinding = binding;

        NodePtr node = Node::make(prim.name);
        node->setTransform(transformOf(prim, path));
        if (textOf(prim, "visibility") == "invisible") node->setHidden(true);
        // mesh() may give null for a mesh without points; the prim still becomes a node, so that
        // its children are kept.
        if (type == "Mesh") node->setGeometry(mesh(prim, path, inheritedBinding));
        if (type == "Camera") node->setCamera(camera(prim));
        if (isLight) node->setLight(light(prim));
        for (const LayerPrim& child : prim.children)
            if (NodePtr c = makeNode(child, path + "/" + child.name, inheritedBinding, depth + 1))
                node->addChildNode(c);
        // A scope that holds only materials or shaders shows nothing.
        if (type == "Scope" && node->childNodes().empty()) return nullptr;
        return node;
    }

    Transform transformOf(const LayerPrim& prim, const std::string& path) const {
        const LayerProperty* order = prim.property("xformOpOrder");
        // Ops that are present but not listed in xformOpOrder do not count, so without the order
        // there is no transform.
        if (!order || !order->defaultValue) return Transform::identity();
        const std::vector<std::string>& ops = order->defaultValue->texts;
        Transform local;
        // The first op is the outermost: with row vectors the last one applies first.
        for (auto it = ops.rbegin(); it != ops.rend(); ++it) {
            std::string name = *it;
            if (name == "!resetXformStack!") {
                foundation::logInfo(logCategory, "a reset of the transform stack is read past at " + path);
                continue;
            }
            // The mark is cut off so that the plain attribute is found. This is how pivots work:
            // "xformOp:translate:pivot" moves to the pivot, and the same op with "!invert!" moves
            // back, both read from one value.
            const bool invert = name.starts_with("!invert!");
            if (invert) name.erase(0, std::strlen("!invert!"));
            Transform m = opMatrix(prim, name, path);
            // An op that cannot be inverted, such as a scale with a zero in it, is treated as
            // none.
            if (invert) m = inverse(m).value_or(Transform::identity());
            // For the order translate, rotate, scale the result is scale * rotate * translate, so
            // a point is scaled and turned about its own origin before it is moved.
            local = local * m;
        }
        return local;
    }

    // Gives the matrix of one op by its full attribute name. An op without a value or of an
    // unknown kind is the identity, while a known kind with the wrong number of values fails the
    // read.
    Transform opMatrix(const LayerPrim& prim, const std::string& name, const std::string& path) const {
        const LayerProperty* p = prim.property(name);
        if (!p || !p->defaultValue) {
            if (p && p->hasTimeSamples)
                foundation::logInfo(logCategory, "the animated transform op " + name + " at " + path + " is read past");
            return Transform::identity();
        }
        const std::vector<double>& v = p->defaultValue->numbers;
        if (!name.starts_with("xformOp:")) return Transform::identity();
        std::string kind = name.substr(std::strlen("xformOp:"));
        // Drops the suffix that tells ops of one kind apart: "translate:pivot" becomes
        // "translate". Without a colon find() gives npos and the whole text is kept.
        kind = kind.substr(0, kind.find(':'));
        // Has to run before v is indexed, since the number of values comes from the file.
        auto need = [&](std::size_t n) {
            if (v.size() != n) fail("the transform op " + name + " at " + path + " has the wrong number of values");
        };
        if (kind == "translate") {
            need(3);
            return Transform::translation(v[0], v[1], v[2]);
        }
        if (kind == "scale") {
            need(3);
            return Transform::scaling(v[0], v[1], v[2]);
        }
        if (kind == "transform") {
            need(16);
            Transform m;
            for (int i = 0; i < 16; ++i)
                m.at(i / 4, i % 4) = v[std::size_t(i)];
            return m;
        }
        if (kind == "orient") {
            need(4);
            return quaternionMatrix(v);
        }
        // The length is tested first, so kind[6] exists; it is the axis letter of "rotateX".
        if (kind.size() == 7 && kind.starts_with("rotate") && std::strchr("XYZ", kind[6])) {
            need(1);
            return axisRotation(kind[6], v[0]);
        }
        if (kind.size() == 9 && kind.starts_with("rotate")) {
            need(3);
            // The angles are (x, y, z); the name's order is the order they apply in.
            Transform m;
            // Each factor goes on the right and so applies after those before it. "rotateZYX" with
            // (10, 20, 30) turns 30 about Z, then 20 about Y, then 10 about X.
            for (int i = 6; i < 9; ++i) {
                const char axis = kind[std::size_t(i)];
                // The letter also picks the angle below, 'Y' - 'X' being 1, so anything but X, Y
                // or Z would index outside the three values.
                if (!std::strchr("XYZ", axis)) fail("an unknown transform op " + name + " at " + path);
                m = m * axisRotation(axis, v[std::size_t(axis - 'X')]);
            }
            return m;
        }
        foundation::logInfo(logCategory, "the transform op " + name + " at " + path + " is read past");
        return Transform::identity();
    }

    // The general binding wins over the preview and full ones, and just its first target counts.
    // An empty result means no binding here, and callers then use the inherited one.
    static std::string bindingOf(const LayerPrim& prim) {
        for (const char* name : {"material:binding", "material:binding:preview", "material:binding:full"}) {
            const LayerProperty* p = prim.property(name);
            if (p && !p->targets.empty()) return p->targets.front();
        }
        return {};
    }

    // ---- meshes ---------------------------------------------------------------------------------------------------

    struct Primvar {
        // Points into the prim's value and is not owned.
        const std::vector<double>* values = nullptr;
        std::vector<std::size_t> indices; // empty: not indexed
        std::string interpolation;
        int components = 0;

        // The vector for point p, face corner c, face f.
        const double* at(std::size_t point, std::size_t corner, std::size_t face) const {
            // Picks the position by interpolation, then passes it through the indices if there are
            // any. For face-varying texture coordinates, corner 7 with indices[7] = 2 reads from
            // values + 4. Nothing is checked here: primvar() has made sure that the lists are long
            // enough.
            std::size_t i = interpolation == "faceVarying" ? corner
                            : interpolation == "uniform"   ? face
                            : interpolation == "constant"  ? 0
                                                           : point;
            if (!indices.empty()) i = indices[i];
            return values->data() + i * std::size_t(components);
        }
    };

    // The primvar (with its interpolation checked against the mesh) or none when it is absent.
    std::optional<Primvar> primvar(const LayerPrim& prim, const std::string& name, int components,
                                   const char* defaultInterpolation, std::size_t points, std::size_t corners,
                                   std::size_t faces, const std::string& path) const {
        const LayerProperty* p = prim.property(name);
        if (!p || !p->defaultValue || p->defaultValue->numbers.empty()) return std::nullopt;
        Primvar v;
        v.values = &p->defaultValue->numbers;
        v.components = components;
        v.interpolation = metaText(p->metadata, "interpolation");
        // The interpolation written in the file wins; the caller's default stands in where it is
        // missing.
        if (v.interpolation.empty()) v.interpolation = defaultInterpolation;
        if (v.values->size() % std::size_t(components) != 0) fail(name + " at " + path + " holds partial vectors");
        const std::size_t count = v.values->size() / std::size_t(components);
        if (const auto* indices = numbersOf(prim, name + ":indices")) {
            for (const double i : *indices) {
                // The negated test also refuses NaN, and it must come before the conversion, which
                // is undefined for values that std::size_t cannot hold.
                if (!(i >= 0 && i < double(count))) fail(name + ":indices at " + path + " points past its values");
                v.indices.push_back(std::size_t(i));
            }
        }
        // How many positions at() may ask for. Words other than these three fall to the points
        // here as they do in at(), so the two choices have to change together.
        const std::size_t needed = v.interpolation == "faceVarying" ? corners
                                   : v.interpolation == "uniform"   ? faces
                                   : v.interpolation == "constant"  ? 1
                                                                    : points;
        // With indices it is their number that counts, not that of the vectors. A cube has 8
        // points and 24 corners: 8 face-varying vectors are too few, unless 24 indices spread them
        // over the corners.
        if ((v.indices.empty() ? count : v.indices.size()) < needed) {
            foundation::logInfo(logCategory,
                                name + " at " + path + " holds fewer values than the mesh needs: read past");
            return std::nullopt;
        }
        return v;
    }

    // The points, face counts and face indices of a mesh, checked against each other.
    struct MeshTopology {
        const std::vector<double>* points = nullptr;
        const std::vector<double>* counts = nullptr;
        const std::vector<double>* indices = nullptr;
        // After meshTopology() cornerTotal is both the sum of the counts and the number of
        // indices.
        std::size_t pointCount = 0, cornerTotal = 0, faces = 0;
    };

    // Checks the arrays, lays out the vertices and cuts the faces into triangles. cornerVertex
    // links the last two steps: it says which vertex each face corner became, so faceFans() need
    // not know which layout was chosen.
    GeometryPtr mesh(const LayerPrim& prim, const std::string& path, const std::string& binding) {
        const auto topology = meshTopology(prim, path);
        if (!topology) return nullptr;
        // Named one by one: the vertex lambda below captures them, which clang 14 refuses for structured bindings.
        const std::vector<double>* points = topology->points;
        const std::vector<double>* counts = topology->counts;
        const std::vector<double>* indices = topology->indices;
        const std::size_t pointCount = topology->pointCount, cornerTotal = topology->cornerTotal,
                          faces = topology->faces;

        // The plain attribute is tried first; the primvar takes its place when that one is absent
        // or too short.
        auto normals = primvar(prim, "normals", 3, "vertex", pointCount, cornerTotal, faces, path);
        if (!normals) normals = primvar(prim, "primvars:normals", 3, "vertex", pointCount, cornerTotal, faces, path);
        std::optional<Primvar> uvs;
        // The first name that yields a usable primvar wins; later ones are not looked at.
        for (const char* name : texcoordNames)
            if (!uvs) uvs = primvar(prim, name, 2, "vertex", pointCount, cornerTotal, faces, path);
        // An absent attribute fits either layout. Indexed values do not count as per point, even
        // with "vertex" interpolation, and neither do constant, uniform or face-varying ones.
        auto byPoint = [](const std::optional<Primvar>& v) {
            return !v || ((v->interpolation == "vertex" || v->interpolation == "varying") && v->indices.empty());
        };
        // One attribute that varies otherwise is enough to split the vertices for the whole mesh,
        // because positions, normals and texture coordinates share one index.
        const bool perPoint = byPoint(normals) && byPoint(uvs);
        const bool leftHanded = textOf(prim, "orientation") == "leftHanded";

        // Vertices: the points themselves, or one per face corner when an attribute varies by corner.
        VertexBlock block;
        std::vector<std::size_t> cornerVertex(cornerTotal);
        // Appends one entry to each array in use, so that the arrays stay parallel and vertexCount
        // is right for them all.
        auto addVertex = [&](std::size_t point, std::size_t corner, std::size_t face) {
            const double* p = points->data() + point * 3;
            appendFloats(block.positions, {float(p[0]), float(p[1]), float(p[2])});
            if (normals) {
                const double* n = normals->at(point, corner, face);
                appendFloats(block.normals, {float(n[0]), float(n[1]), float(n[2])});
            }
            if (uvs) {
                const double* t = uvs->at(point, corner, face);
                // V is turned over, 0.25 becoming 0.75, because USD counts it from the bottom edge
                // of the image.
                appendFloats(block.texcoords0, {float(t[0]), float(1.0 - t[1])});
            }
            ++block.vertexCount;
        };
        // Corner and face are passed as 0 here: at() does not look at them for values that go by
        // point. Vertices keep the numbers of the points, so a corner's vertex is its face index.
        if (perPoint) {
            for (std::size_t p = 0; p < pointCount; ++p)
                addVertex(p, 0, 0);
            for (std::size_t c = 0; c < cornerTotal; ++c)
                cornerVertex[c] = std::size_t((*indices)[c]);
        } else {
            // Runs on across the faces, as it does in faceFans(). Each corner gets a vertex of its
            // own with the same number, so a cube of 8 points becomes 24 vertices.
            std::size_t corner = 0;
            for (std::size_t f = 0; f < faces; ++f)
                for (std::size_t k = 0; k < std::size_t((*counts)[f]); ++k, ++corner) {
                    addVertex(std::size_t((*indices)[corner]), corner, f);
                    cornerVertex[corner] = corner;
                }
        }

        std::vector<VertexBlock> blocks;
        blocks.push_back(std::move(block));
        GeometryPtr geometry = assembleGeometry(
            std::move(blocks), meshElements(prim, path, binding, faceFans(*topology, cornerVertex, leftHanded)));
        geometry->setName(prim.name);
        return geometry;
    }

    // None, with a note, for a mesh without points or faces; fails for one whose counts and indices do not fit.
    std::optional<MeshTopology> meshTopology(const LayerPrim& prim, const std::string& path) {
        MeshTopology t;
        t.points = numbersOf(prim, "points");
        t.counts = numbersOf(prim, "faceVertexCounts");
        t.indices = numbersOf(prim, "faceVertexIndices");
        if (!t.points || !t.counts || !t.indices || t.points->empty()) {
            foundation::logInfo(logCategory, "the mesh " + path + " has no points or faces");
            return std::nullopt;
        }
        if (t.points->size() % 3) fail("the points of " + path + " are not whole vectors");
        // The text form reads "inf" and "nan" as numbers, the crate holds them as any other float.
        if (!std::all_of(t.points->begin(), t.points->end(), [](double v) { return std::isfinite(v); }))
            fail("the points of " + path + " are not all finite numbers");
        t.pointCount = t.points->size() / 3;
        for (const double c : *t.counts) {
            // No single count may exceed the number of indices. The test refuses negative numbers
            // and NaN as well, which keeps the conversion on the next line defined.
            if (!(c >= 0 && c <= double(t.indices->size()))) fail("a face count of " + path + " is out of range");
            t.cornerTotal += std::size_t(c);
        }
        // With this equality, a walk through the corners face by face ends exactly at the end of
        // the indices, so the loops in mesh() and faceFans() need no check of their own.
        if (t.cornerTotal != t.indices->size()) fail("the face counts of " + path + " do not add up to its indices");
        // Lets addVertex() read the points unchecked: with 8 points, 0 to 7 pass.
        for (const double i : *t.indices)
            if (!(i >= 0 && i < double(t.pointCount))) fail("a face index of " + path + " lies past its points");
        t.faces = t.counts->size();
        return t;
    }

    // The triangles of each face, as fans of its corners' vertices.
    static std::vector<std::vector<std::uint32_t>>
    faceFans(const MeshTopology& topology, const std::vector<std::size_t>& cornerVertex, bool leftHanded) {
        // Kept apart by face, because meshElements() hands the triangles out by face number. A
        // face with fewer than three corners keeps an empty list.
        std::vector<std::vector<std::uint32_t>> faceTriangles(topology.faces);
        std::size_t corner = 0;
        for (std::size_t f = 0; f < topology.faces; ++f) {
            const std::size_t n = std::size_t((*topology.counts)[f]);
            // A face of n corners gives n - 2 triangles around its first one: five corners give
            // (0, 1, 2), (0, 2, 3) and (0, 3, 4). The test is k + 1 < n because n - 1 would wrap
            // around for an empty face.
            for (std::size_t k = 1; k + 1 < n; ++k) {
                std::uint32_t a = std::uint32_t(cornerVertex[corner]), b = std::uint32_t(cornerVertex[corner + k]),
                              c = std::uint32_t(cornerVertex[corner + k + 1]);
                // Left-handed meshes wind the other way; swapping two corners turns the triangle's
                // front to the side the scene expects.
                if (leftHanded) std::swap(b, c);
                faceTriangles[f].insert(faceTriangles[f].end(), {a, b, c});
            }
            // Advances for faces without triangles too, or the faces after them would read the
            // wrong corners.
            corner += n;
        }
        return faceTriangles;
    }

    // The elements: each bound subset's faces (a face only once), then the faces no subset holds.
    std::vector<ElementIndices> meshElements(const LayerPrim& prim, const std::string& path, const std::string& binding,
                                             const std::vector<std::vector<std::uint32_t>>& faceTriangles) {
        const std::size_t faces = faceTriangles.size();
        std::vector<ElementIndices> elements;
        // Marks the faces already given out. The first subset to name a face keeps it, and repeats
        // within a subset or in a later one are skipped, so no triangle is drawn twice.
        std::vector<bool> taken(faces, false);
        for (const LayerPrim& child : prim.children) {
            if (child.typeName != "GeomSubset" || !isShown(child)) continue;
            const std::string elementType = textOf(child, "elementType");
            // Subsets of points or edges have no triangles to give. A missing elementType means
            // faces, which is USD's default.
            if (!elementType.empty() && elementType != "face") continue;
            const auto* subsetFaces = numbersOf(child, "indices");
            if (!subsetFaces) continue;
            ElementIndices element;
            for (const double face : *subsetFaces) {
                if (!(face >= 0 && face < double(faces))) fail("a subset of " + path + " names a face past the mesh");
                const auto f = std::size_t(face);
                if (taken[f]) continue;
                taken[f] = true;
                element.indices.insert(element.indices.end(), faceTriangles[f].begin(), faceTriangles[f].end());
            }
            const std::string subsetBinding = bindingOf(child);
            // A subset without a binding of its own takes the mesh's, which may itself be
            // inherited.
            element.material = material(subsetBinding.empty() ? binding : subsetBinding);
            if (!element.indices.empty()) elements.push_back(std::move(element));
        }
        ElementIndices rest;
        for (std::size_t f = 0; f < faces; ++f)
            if (!taken[f]) rest.indices.insert(rest.indices.end(), faceTriangles[f].begin(), faceTriangles[f].end());
        // Also adds an empty element when there is no other, so the result is never empty, even
        // for a mesh without triangles.
        if (!rest.indices.empty() || elements.empty()) {
            rest.material = material(binding);
            elements.push_back(std::move(rest));
        }
        return elements;
    }

    // ---- materials ------------------------------------------------------------------------------------------------

    MaterialPtr defaultMaterial() {
        // Made once and shared by the geometry that has no usable binding, so a change to it shows
        // on all of that geometry.
        if (!default_) {
            default_ = Material::make();
            default_->setLightingModelName(LightingModel::physicallyBased);
        }
        return default_;
    }

    MaterialPtr material(const std::string& path) {
        if (path.empty()) return defaultMaterial();
        // Meshes bound to the same path share one material object.
        if (const auto found = materials_.find(path); found != materials_.end()) return found->second;
        const LayerPrim* prim = primAt(path);
        if (!prim || prim->typeName != "Material") {
            foundation::logInfo(logCategory, "a binding names " + path + ", which is not a material");
            // The default is stored under the bad path too, so the note above is logged once per
            // path and not for each mesh.
            return materials_[path] = defaultMaterial();
        }
        MaterialPtr m = Material::make();
        m->setName(prim->name);
        m->setLightingModelName(LightingModel::physicallyBased);
        // Without a preview surface the material still keeps its name and lighting model, with its
        // slots as they were made.
        if (const LayerPrim* surface = surfaceShader(*prim, path)) applySurface(*m, *surface);
        return materials_[path] = m;
    }

    // The prim and output a connection names ("/Mat/Shader.outputs:rgb").
    std::pair<const LayerPrim*, std::string> connected(const std::string& target) const {
        // Splits at the last dot: "/Mat/Tex.outputs:rgb" gives the prim at "/Mat/Tex" and
        // "outputs:rgb". A target without a dot names no property and leads nowhere; the prim is
        // also null when nothing lies at the path.
        const std::size_t dot = target.rfind('.');
        if (dot == std::string::npos) return {nullptr, {}};
        return {primAt(target.substr(0, dot)), target.substr(dot + 1)};
    }

    // Follows node-graph outputs and interface inputs to the shader behind a connection.
    std::pair<const LayerPrim*, std::string> shaderBehind(const std::string& target) const {
        auto [prim, output] = connected(target);
        // The limit of 16 hops ends chains that run in a circle, such as two node graphs that
        // connect to each other.
        for (int hop = 0; prim && prim->typeName != "Shader" && hop < 16; ++hop) {
            const LayerProperty* p = prim->property(output);
            if (!p || p->targets.empty()) return {nullptr, {}};
            std::tie(prim, output) = connected(p->targets.front());
        }
        // The loop can also end at the hop limit on a prim that is not a shader; that counts as no
        // shader.
        if (prim && prim->typeName != "Shader") return {nullptr, {}};
        return {prim, output};
    }

    const LayerPrim* surfaceShader(const LayerPrim& material, const std::string& path) const {
        // The general output is tried before the "usdz" one, and a shader of another kind behind
        // the first does not keep the second from being tried.
        for (const char* output : {"outputs:surface", "outputs:usdz:surface"}) {
            const LayerProperty* p = material.property(output);
            if (p && !p->targets.empty()) {
                const LayerPrim* shader = shaderBehind(p->targets.front()).first;
                if (shader && textOf(*shader, "info:id") == "UsdPreviewSurface") return shader;
            }
        }
        // When no connection leads to a preview surface, the first one directly inside the
        // material is taken.
        for (const LayerPrim& child : material.children)
            if (child.typeName == "Shader" && textOf(child, "info:id") == "UsdPreviewSurface") return &child;
        foundation::logInfo(logCategory, "the material " + path + " has no UsdPreviewSurface: read past");
        return nullptr;
    }

    void applySurface(Material& m, const LayerPrim& surface) {
        for (const SurfaceInput& input : surfaceInputs) {
            const LayerProperty* p = surface.property(input.input);
            if (!p) continue;
            MaterialProperty& slot = *m.property(input.slot);
            // A connection takes precedence over a value written on the same input. If it leads to
            // something other than a texture, the slot keeps its default and the value is not used
            // instead.
            if (!p->targets.empty()) {
                const auto [texture, output] = shaderBehind(p->targets.front());
                if (texture && textOf(*texture, "info:id") == "UsdUVTexture") applyTexture(slot, *texture);
                continue;
            }
            if (!p->defaultValue || p->defaultValue->numbers.empty()) continue;
            const std::vector<double>& v = p->defaultValue->numbers;
            // Colours arrive linear and are encoded to sRGB for the scene; scalars go in
            // unchanged, as their first number.
            if (input.isColor)
                slot.setContents(Value(colorFromLinear(v)));
            else if (input.slot != MaterialSlot::normal)
                slot.setContents(Value(v.front()));
        }
        // Taken over without inversion, as the scene's transparency has 1 for opaque here. An
        // opacity without a constant value leaves the material's own setting.
        if (const auto opacity = number(surface, "inputs:opacity")) m.setTransparency(std::clamp(*opacity, 0.0, 1.0));
    }

    static WrapMode wrapMode(const std::string& name) {
        if (name == "repeat") return WrapMode::repeat;
        if (name == "mirror") return WrapMode::mirror;
        if (name == "black") return WrapMode::clampToBorder;
        if (name == "clamp") return WrapMode::clamp;
        return WrapMode::repeat; // "useMetadata" and nothing: the texture's own, which is usually repeat
    }

    void applyTexture(MaterialProperty& slot, const LayerPrim& texture) {
        const std::string key = textOf(texture, "inputs:file");
        if (key.empty()) return;
        // The callback resolves the key to an image. If it finds none, the slot keeps its contents
        // and its wrap modes.
        Value contents = assets_(key);
        if (contents.isNone()) return;
        slot.setContents(std::move(contents));
        slot.setWrapS(wrapMode(textOf(texture, "inputs:wrapS")));
        slot.setWrapT(wrapMode(textOf(texture, "inputs:wrapT")));
    }

    // ---- cameras and lights ---------------------------------------------------------------------------------------

    CameraPtr camera(const LayerPrim& prim) const {
        auto c = std::make_shared<Camera>();
        c->name = prim.name;
        // Lengths of the lens and the film are in tenths of a scene unit, which is millimetres in a centimetre scene.
        const double toMillimetres = metersPerUnit_ * 100.0;
        // In a centimetre scene the factor is 1 and 50 stays 50 mm; in a metre scene it is 100, so
        // a length of 0.5 gives 50 mm. The fallbacks are USD's defaults, given in file units, and
        // are scaled like the rest.
        const double focal = number(prim, "focalLength").value_or(50.0) * toMillimetres;
        const double vertical = number(prim, "verticalAperture").value_or(15.2908) * toMillimetres;
        // Lengths that make no lens leave the camera's own defaults in place.
        if (focal > 0 && vertical > 0 && std::isfinite(focal) && std::isfinite(vertical)) {
            c->focalLength = focal;
            c->sensorHeight = vertical;
            // The vertical angle in degrees: 15.2908 mm of film behind a 50 mm lens gives about
            // 17.4.
            c->fieldOfView = 2.0 * std::atan(vertical / (2.0 * focal)) * 180.0 / std::numbers::pi;
        }
        if (const auto* range = numbersOf(prim, "clippingRange"); range && range->size() == 2) {
            // Clipping distances are in whole scene units, not tenths, and so need just the unit
            // to become metres.
            c->zNear = (*range)[0] * metersPerUnit_;
            c->zFar = (*range)[1] * metersPerUnit_;
        } else {
            // USD's default range in file units: 0.01 m to 10000 m in a centimetre scene.
            c->zNear = 1.0 * metersPerUnit_;
            c->zFar = 1000000.0 * metersPerUnit_;
        }
        if (textOf(prim, "projection") == "orthographic") {
            c->usesOrthographicProjection = true;
            // Half the height of the view in metres: an aperture of 2000 mm gives 1.
            c->orthographicScale = vertical / 1000.0 / 2.0;
        }
        return c;
    }

    LightPtr light(const LayerPrim& prim) const {
        auto l = std::make_shared<Light>();
        l->name = prim.name;
        const std::string& type = prim.typeName;
        // Reads the first number of a light input, and none if the file has it under neither name.
        auto input = [&](const char* name) {
            auto v = number(prim, std::string("inputs:") + name);
            return v ? v : number(prim, name); // the names before the "inputs:" namespace
        };
        if (type == "DistantLight")
            l->type = LightType::directional;
        else if (type == "RectLight" || type == "DiskLight" || type == "CylinderLight")
            l->type = LightType::area;
        else if (type == "DomeLight")
            l->type = LightType::ambient;
        else
            l->type = LightType::omni;
        // A cone of 180 degrees or more shuts nothing out, so the light stays a point light.
        // Directional, area and ambient lights keep their type even with a cone.
        if (const auto angle = input("shaping:cone:angle"); angle && l->type == LightType::omni && *angle < 180) {
            l->type = LightType::spot;
            // USD measures the angle from the axis, the scene across the whole cone. An angle of
            // 30 gives an outer angle of 60, and a softness of 0.25 an inner one of 45.
            l->spotOuterAngle = 2 * *angle;
            l->spotInnerAngle = 2 * *angle * (1.0 - std::clamp(input("shaping:cone:softness").value_or(0.0), 0.0, 1.0));
        }
        // Our lights take 1000 as the neutral strength where USD takes 1.
        const double intensity = input("intensity").value_or(1.0) * std::exp2(input("exposure").value_or(0.0));
        // Exposure counts in powers of two: intensity 2 with exposure 3 is 16, which becomes
        // 16000. A result that overflows is dropped for the light's default.
        if (std::isfinite(intensity)) l->intensity = 1000.0 * intensity;
        const LayerProperty* color = prim.property("inputs:color");
        if (!color) color = prim.property("color");
        if (color && color->defaultValue && color->defaultValue->numbers.size() == 3)
            l->color = colorFromLinear(color->defaultValue->numbers);
        // The temperature counts only when it is switched on; 6500 is USD's default for it.
        if (const auto use = input("enableColorTemperature"); use && *use != 0)
            l->temperature = input("colorTemperature").value_or(6500.0);
        if (const auto shadows = input("shadow:enable")) l->castsShadow = *shadows != 0;
        if (type == "DomeLight" && prim.property("inputs:texture:file"))
            foundation::logInfo(logCategory, "the environment image of the dome light " + prim.name + " is read past");
        return l;
    }

    const ComposedStage& stage_;
    const AssetContents& assets_;
    const std::filesystem::path& file_;
    // Set by build() before the nodes are made; camera() needs it because lens and clipping values
    // are converted on their own and not by the root's scaling.
    double metersPerUnit_ = 1;
    // Pointers into stage_, keyed by full path such as "/Root/Materials/Wood".
    std::unordered_map<std::string, const LayerPrim*> prims_;
    std::unordered_map<std::string, MaterialPtr> materials_;
    MaterialPtr default_;
};

} // namespace

// file serves to name the source in errors; nothing is read from it here.
ScenePtr buildScene(const ComposedStage& stage, const AssetContents& assets, const std::filesystem::path& file) {
    return Builder(stage, assets, file).build();
}

} // namespace platform::scene::detail::usd
