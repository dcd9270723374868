#include "Resources/Generator/SceneResources.h"

#include <cmath>
#include <numbers>

#include "Platform/Scene/Material.h"

namespace lumatex::resources {

using namespace platform::scene;

namespace {

constexpr int kCells = 32;

struct Axis {
    float x, y, z;
};
Axis cross(Axis a, Axis b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
float dot(Axis a, Axis b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

std::shared_ptr<GeometrySource> source(const std::vector<float>& values, int components,
                                       GeometrySourceSemantic semantic) {
    return GeometrySource::fromFloats(values, components, semantic);
}

} // namespace

GeometryPtr makeBox(LightingModel lightingModel) {
    // Per face: the outward normal, the direction of increasing u and of increasing v (v runs down the side faces).
    struct Face {
        Axis normal, u, v;
    };
    const Face faces[] = {{{0, 0, 1}, {1, 0, 0}, {0, -1, 0}},  {{0, 0, -1}, {-1, 0, 0}, {0, -1, 0}},
                          {{1, 0, 0}, {0, 0, -1}, {0, -1, 0}}, {{-1, 0, 0}, {0, 0, 1}, {0, -1, 0}},
                          {{0, 1, 0}, {1, 0, 0}, {0, 0, 1}},   {{0, -1, 0}, {1, 0, 0}, {0, 0, -1}}};
    std::vector<float> positions, normals, texcoords, tangents;
    std::vector<std::uint32_t> indices;
    for (const Face& f : faces) {
        const auto base = static_cast<std::uint32_t>(positions.size() / 3);
        // The bitangent follows increasing v: its sign against normal x tangent goes into the tangent's w.
        const float sign = dot(cross(f.normal, f.u), f.v) < 0 ? -1.0f : 1.0f;
        for (int j = 0; j <= kCells; ++j) {
            for (int i = 0; i <= kCells; ++i) {
                const float s = float(i) / kCells, t = float(j) / kCells;
                // Centre of the face is half a metre out along its normal; the cube sits on y = 0.
                const float x = 0.5f * f.normal.x + (s - 0.5f) * f.u.x + (t - 0.5f) * f.v.x;
                const float y = 0.5f * f.normal.y + (s - 0.5f) * f.u.y + (t - 0.5f) * f.v.y + 0.5f;
                const float z = 0.5f * f.normal.z + (s - 0.5f) * f.u.z + (t - 0.5f) * f.v.z;
                positions.insert(positions.end(), {x, y, z});
                normals.insert(normals.end(), {f.normal.x, f.normal.y, f.normal.z});
                texcoords.insert(texcoords.end(), {s, t});
                tangents.insert(tangents.end(), {f.u.x, f.u.y, f.u.z, sign});
            }
        }
        // Counter-clockwise seen from outside: (a, b, c) faces along u x v and (a, c, b) the other way; the face
        // takes whichever faces its normal.
        const bool flip = dot(cross(f.u, f.v), f.normal) > 0;
        for (int j = 0; j < kCells; ++j) {
            for (int i = 0; i < kCells; ++i) {
                const std::uint32_t a = base + std::uint32_t(j * (kCells + 1) + i), b = a + 1, c = a + kCells + 1,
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

} // namespace lumatex::resources
