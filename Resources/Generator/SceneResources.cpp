#include "Resources/Generator/SceneResources.h"

#include <cmath>
#include <cstdlib>
#include <numbers>

#include "Platform/Scene/Material.h"

namespace lumatex::resources {

using namespace platform::scene;

namespace {

// Each face is kCells x kCells quads between its rounded edges, and each edge rounds off over kBevelCells quads on
// either side of the line where two faces meet, so that a quarter turn takes 2 kBevelCells steps.
constexpr int kCells = 32;
constexpr int kBevelCells = 4;
constexpr int kSteps = kCells + 2 * kBevelCells; // quads along a face, its half edges included
constexpr double kRadius = 0.04;                 // of the rounded edges and corners
constexpr double kInner = 0.5 - kRadius;         // half the side of the box the rounding is laid round
// Half a face's width measured on the surface, from its middle to the middle of its edge's rounding.
constexpr double kUnrolledHalf = kInner + kRadius * std::numbers::pi / 4;

struct Axis {
    float x, y, z;
};
Axis cross(Axis a, Axis b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
float dot(Axis a, Axis b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

// Which axis a face direction runs along (0 x, 1 y, 2 z) and which way.
int axisOf(Axis a) {
    return a.x != 0 ? 0 : a.y != 0 ? 1 : 2;
}
int signOf(Axis a) {
    return a.x + a.y + a.z < 0 ? -1 : 1;
}

// Step k (-kSteps / 2 ... kSteps / 2) along one axis of a face, counted the way the axis points: the coordinate of
// the inner box's point the surface point lies out from, the slope of the surface normal towards the axis (the
// tangent of its angle from the face's normal: 0 on the flat part, 1 where the rounding meets the next face's), and
// the distance from the face's middle along the surface. A step is computed from its size alone, then signed, so
// that every face meeting at a point computes the same coordinates there, bit for bit.
struct AxisStep {
    double centre, slope, unrolled;
};
AxisStep axisStep(int k) {
    const double sign = k < 0 ? -1 : 1;
    const int m = std::abs(k);
    if (m <= kCells / 2) {
        const double c = kInner * m / (kCells / 2);
        return {sign * c, 0, sign * c};
    }
    const int b = m - kCells / 2;
    const double angle = std::numbers::pi / 4 * b / kBevelCells;
    const double slope = b == kBevelCells ? 1 : std::tan(angle);
    return {sign * kInner, sign * slope, sign * (kInner + kRadius * angle)};
}

// A face: the outward normal, the direction of increasing u and of increasing v (v runs down the side faces).
struct Face {
    Axis normal, u, v;
};

struct SurfacePoint {
    double position[3], normal[3], texcoord[2], tangent[3];
};

// The point at step (i, j) of a face's grid (0 ... kSteps each way). It lies out from the inner box by the radius,
// along a normal that leans towards u and v by the slopes of its steps: on the flat, on a quarter cylinder along an
// edge, or at a corner on the face's share of an eighth of a sphere (the three faces meet on its diagonals).
SurfacePoint surfacePoint(const Face& f, int i, int j) {
    const int n = axisOf(f.normal), u = axisOf(f.u), v = axisOf(f.v);
    const int su = signOf(f.u), sv = signOf(f.v);
    const AxisStep along = axisStep(su * (i - kSteps / 2)), down = axisStep(sv * (j - kSteps / 2));
    double centre[3], slope[3];
    centre[n] = signOf(f.normal) * kInner;
    slope[n] = signOf(f.normal);
    centre[u] = along.centre;
    slope[u] = along.slope;
    centre[v] = down.centre;
    slope[v] = down.slope;
    SurfacePoint p;
    const double length = std::sqrt(slope[0] * slope[0] + slope[1] * slope[1] + slope[2] * slope[2]);
    for (int c = 0; c < 3; ++c) {
        p.normal[c] = slope[c] / length;
        p.position[c] = centre[c] + kRadius * p.normal[c];
    }
    p.position[1] += 0.5; // the box sits on y = 0
    // The texture runs over the flat and on round the edges to their middles at one rate, 0...1 from one middle to
    // the other.
    p.texcoord[0] = (su * along.unrolled + kUnrolledHalf) / (2 * kUnrolledHalf);
    p.texcoord[1] = (sv * down.unrolled + kUnrolledHalf) / (2 * kUnrolledHalf);
    // The tangent is u turned with the surface: u less its part along the normal.
    const double uAxis[3] = {f.u.x, f.u.y, f.u.z};
    const double across = uAxis[0] * p.normal[0] + uAxis[1] * p.normal[1] + uAxis[2] * p.normal[2];
    for (int c = 0; c < 3; ++c)
        p.tangent[c] = uAxis[c] - across * p.normal[c];
    const double tangentLength =
        std::sqrt(p.tangent[0] * p.tangent[0] + p.tangent[1] * p.tangent[1] + p.tangent[2] * p.tangent[2]);
    for (double& c : p.tangent)
        c /= tangentLength;
    return p;
}

std::shared_ptr<GeometrySource> source(const std::vector<float>& values, int components,
                                       GeometrySourceSemantic semantic) {
    return GeometrySource::fromFloats(values, components, semantic);
}

} // namespace

GeometryPtr makeBox(LightingModel lightingModel) {
    const Face faces[] = {{{0, 0, 1}, {1, 0, 0}, {0, -1, 0}},  {{0, 0, -1}, {-1, 0, 0}, {0, -1, 0}},
                          {{1, 0, 0}, {0, 0, -1}, {0, -1, 0}}, {{-1, 0, 0}, {0, 0, 1}, {0, -1, 0}},
                          {{0, 1, 0}, {1, 0, 0}, {0, 0, 1}},   {{0, -1, 0}, {1, 0, 0}, {0, 0, -1}}};
    std::vector<float> positions, normals, texcoords, tangents;
    std::vector<std::uint32_t> indices;
    for (const Face& f : faces) {
        const auto base = static_cast<std::uint32_t>(positions.size() / 3);
        // The bitangent follows increasing v: its sign against normal x tangent goes into the tangent's w.
        const float sign = dot(cross(f.normal, f.u), f.v) < 0 ? -1.0f : 1.0f;
        for (int j = 0; j <= kSteps; ++j) {
            for (int i = 0; i <= kSteps; ++i) {
                const SurfacePoint p = surfacePoint(f, i, j);
                positions.insert(positions.end(), {float(p.position[0]), float(p.position[1]), float(p.position[2])});
                normals.insert(normals.end(), {float(p.normal[0]), float(p.normal[1]), float(p.normal[2])});
                texcoords.insert(texcoords.end(), {float(p.texcoord[0]), float(p.texcoord[1])});
                tangents.insert(tangents.end(), {float(p.tangent[0]), float(p.tangent[1]), float(p.tangent[2]), sign});
            }
        }
        // Counter-clockwise seen from outside: (a, b, c) faces along u x v and (a, c, b) the other way; the face
        // takes whichever faces its normal.
        const bool flip = dot(cross(f.u, f.v), f.normal) > 0;
        for (int j = 0; j < kSteps; ++j) {
            for (int i = 0; i < kSteps; ++i) {
                const std::uint32_t a = base + std::uint32_t(j * (kSteps + 1) + i), b = a + 1, c = a + kSteps + 1,
                                    d = c + 1;
                if (flip) {
                    indices.insert(indices.end(), {a, b, c, b, d, c});
                } else {
                    indices.insert(indices.end(), {a, c, b, b, c, d});
                }
            }
        }
    }
    GeometryPtr box = Geometry::make(
        {source(positions, 3, GeometrySourceSemantic::vertex), source(normals, 3, GeometrySourceSemantic::normal),
         source(texcoords, 2, GeometrySourceSemantic::texcoord), source(tangents, 4, GeometrySourceSemantic::tangent)},
        {GeometryElement::triangles(indices, true)});
    box->setName(std::string("Box"));
    MaterialPtr material = Material::make();
    material->setName(std::string("Material"));
    material->setLightingModelName(lightingModel);
    material->diffuse()->setContents(Color::sRGB(0.8, 0.8, 0.8));
    if (lightingModel == LightingModel::physicallyBased) {
        material->roughness()->setContents(0.5);
        material->metalness()->setContents(0.0);
    } else {
        material->specular()->setContents(Color::grey(0.25));
        material->setShininess(0.25);
    }
    box->setMaterials({material});
    return box;
}

ScenePtr makeDefaultScene() {
    ScenePtr scene = Scene::make();
    scene->rootNode()->addChildNode(Node::make(makeBox(LightingModel::physicallyBased), std::string("Box")));
    return scene;
}

ScenePtr makeFallbackScene() {
    ScenePtr scene = Scene::make();
    scene->rootNode()->addChildNode(Node::make(makeBox(LightingModel::blinn), std::string("Box")));
    // Without an environment image nothing else lights it: a sun from above, left and in front of the default
    // camera (which looks along +x from x = -2), and a soft fill. Unnamed, so node searches pass them by.
    auto sun = std::make_shared<Light>();
    sun->type = LightType::directional;
    sun->intensity = 1000;
    NodePtr sunNode = Node::make();
    sunNode->setLight(sun);
    // Lights shine down their node's -z axis: turn it down by 50 degrees, then towards +x and a little +z.
    sunNode->setTransform(Transform::rotation(-50 * std::numbers::pi / 180, 1, 0, 0) *
                          Transform::rotation(-120 * std::numbers::pi / 180, 0, 1, 0));
    scene->rootNode()->addChildNode(sunNode);
    auto fill = std::make_shared<Light>();
    fill->type = LightType::ambient;
    fill->intensity = 400;
    NodePtr fillNode = Node::make();
    fillNode->setLight(fill);
    scene->rootNode()->addChildNode(fillNode);
    return scene;
}

ScenePtr makeExportScene() {
    return Scene::make();
}

} // namespace lumatex::resources
