#include "Platform/Render/HitTest.h"

#include <cmath>
#include <limits>

#include "Platform/Render/MeshData.h"
#include "Platform/Render/ViewSetup.h"
#include "Platform/Scene/Material.h"
#include "Platform/Scene/Transaction.h"

namespace platform::render {

using namespace detail;
using scene::Node;
using scene::NodePtr;

namespace {

struct Ray {
    Vector3 origin, direction;
};

bool hitsBox(const Ray& ray, const scene::BoundingBox& box) {
    double tMin = 0, tMax = std::numeric_limits<double>::infinity();
    const double o[3] = {ray.origin.x, ray.origin.y, ray.origin.z};
    const double d[3] = {ray.direction.x, ray.direction.y, ray.direction.z};
    const double lo[3] = {box.min.x, box.min.y, box.min.z};
    const double hi[3] = {box.max.x, box.max.y, box.max.z};
    for (int a = 0; a < 3; ++a) {
        if (std::abs(d[a]) < 1e-300) {
            if (o[a] < lo[a] || o[a] > hi[a]) return false;
            continue;
        }
        double t0 = (lo[a] - o[a]) / d[a], t1 = (hi[a] - o[a]) / d[a];
        if (t0 > t1) std::swap(t0, t1);
        tMin = std::max(tMin, t0);
        tMax = std::min(tMax, t1);
        if (tMin > tMax) return false;
    }
    return true;
}

Vector3 vec(const float* p) {
    return {p[0], p[1], p[2]};
}

struct Search {
    Ray worldRay;
    bool presentation = false;
    HitResult best;
    double bestDistance = std::numeric_limits<double>::infinity();
};

void testNode(const NodePtr& node, const Transform& parentWorld, Search& search) {
    if (node->isHidden()) return;
    const Transform world = nodeTransform(*node, search.presentation) * parentWorld;
    const auto geometry = node->geometry();
    const auto inverseWorld = inverse(world);
    if (geometry && inverseWorld) {
        const Vector3 localOrigin = inverseWorld->transformPoint(search.worldRay.origin);
        const Vector3 localDirection = transformDirection(*inverseWorld, search.worldRay.direction);
        const Ray local{localOrigin, localDirection};
        const auto box = geometry->boundingBox();
        if (box && hitsBox(local, *box)) {
            const MeshData mesh = extractMesh(*geometry);
            const auto materials = geometry->materials();
            // A mirrored transform turns the winding over.
            const Transform& w = world;
            const double det = w.m11 * (w.m22 * w.m33 - w.m23 * w.m32) - w.m12 * (w.m21 * w.m33 - w.m23 * w.m31) +
                               w.m13 * (w.m21 * w.m32 - w.m22 * w.m31);
            for (const auto& element : mesh.elements) {
                if (element.primitive != MeshPrimitive::triangles) continue;
                bool doubleSided = false, cullsFront = false;
                if (!materials.empty()) {
                    const auto& material = materials[static_cast<std::size_t>(element.elementIndex) % materials.size()];
                    if (material) {
                        doubleSided = material->isDoubleSided();
                        cullsFront = material->cullMode() == scene::CullMode::front;
                    }
                }
                for (std::size_t t = 0; t + 2 < element.indices.size(); t += 3) {
                    const Vector3 a = vec(mesh.vertices[element.indices[t]].position);
                    const Vector3 b = vec(mesh.vertices[element.indices[t + 1]].position);
                    const Vector3 c = vec(mesh.vertices[element.indices[t + 2]].position);
                    const Vector3 e1 = b - a, e2 = c - a;
                    const Vector3 p = cross(local.direction, e2);
                    const double determinant = dot(e1, p);
                    if (std::abs(determinant) < 1e-300) continue;
                    // A positive determinant means the ray meets the counter-clockwise (front) side.
                    const bool front = (determinant > 0) == (det >= 0);
                    if (!doubleSided && front == cullsFront) continue;
                    const double inv = 1.0 / determinant;
                    const Vector3 s = local.origin - a;
                    const double u = dot(s, p) * inv;
                    if (u < 0 || u > 1) continue;
                    const Vector3 q = cross(s, e1);
                    const double v = dot(local.direction, q) * inv;
                    if (v < 0 || u + v > 1) continue;
                    const double tHit = dot(e2, q) * inv;
                    if (tHit <= 0) continue;
                    const Vector3 localPoint = local.origin + local.direction * tHit;
                    const Vector3 worldPoint = world.transformPoint(localPoint);
                    const double distance = length(worldPoint - search.worldRay.origin);
                    if (distance < search.bestDistance) {
                        search.bestDistance = distance;
                        search.best = {node,     worldPoint,           localPoint,
                                       distance, element.elementIndex, static_cast<int>(t / 3)};
                    }
                }
            }
        }
    }
    for (const auto& child : node->childNodes())
        testNode(child, world, search);
}

} // namespace

std::vector<HitResult> hitTest(const scene::Scene& scene, const NodePtr& pointOfView, double x, double y,
                               double viewWidth, double viewHeight, bool presentation) {
    if (!(viewWidth > 0) || !(viewHeight > 0)) return {};
    scene::TransactionLock lock;
    const ViewSetup setup = makeViewSetup(scene, pointOfView, viewWidth / viewHeight, presentation);
    const auto inverseViewProjection = inverse(setup.viewProjection);
    if (!inverseViewProjection) return {};
    const double ndcX = 2 * x / viewWidth - 1, ndcY = 2 * y / viewHeight - 1;
    auto unproject = [&](double z) {
        const auto v = transformVector4(*inverseViewProjection, {ndcX, ndcY, z, 1});
        return Vector3{v[0] / v[3], v[1] / v[3], v[2] / v[3]};
    };
    const Vector3 nearPoint = unproject(-1), farPoint = unproject(1);
    Search search;
    search.presentation = presentation;
    search.worldRay = {nearPoint, normalize(farPoint - nearPoint)};
    const NodePtr& root = scene.rootNode();
    testNode(root, Transform::identity(), search);
    if (!search.best.node) return {};
    return {search.best};
}

} // namespace platform::render
