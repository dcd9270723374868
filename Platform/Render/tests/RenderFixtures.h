// Small scenes for the renderer's tests: meshes made by hand, a camera on +z, lights and environment images.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include <cstdlib>
#include <filesystem>

#include "Platform/Foundation/AtomicFile.h"
#include "Platform/Imaging/ImageCodec.h"
#include "Platform/Render/Capabilities.h"
#include "Platform/Render/OffscreenRenderer.h"
#include "Platform/Scene/Scene.h"

namespace fixtures {

using namespace platform::scene;
using platform::imaging::Bitmap;
using platform::imaging::BitmapPtr;
using platform::imaging::ColorModel;
using platform::imaging::ComponentType;

inline GeometryPtr makeMesh(const std::vector<float>& positions, const std::vector<float>& normals,
                            const std::vector<float>& uvs, const std::vector<std::uint32_t>& indices) {
    auto geometry = Geometry::make({GeometrySource::fromFloats(positions, 3, GeometrySourceSemantic::vertex),
                                    GeometrySource::fromFloats(normals, 3, GeometrySourceSemantic::normal),
                                    GeometrySource::fromFloats(uvs, 2, GeometrySourceSemantic::texcoord)},
                                   {GeometryElement::triangles(indices)});
    geometry->setMaterials({Material::make()});
    return geometry;
}

// A UV sphere; u runs around from -z, v from the top (0) to the bottom (1).
inline GeometryPtr makeSphere(double radius = 1, int rings = 32, int segments = 48) {
    std::vector<float> p, n, uv;
    std::vector<std::uint32_t> idx;
    for (int r = 0; r <= rings; ++r) {
        const double theta = std::numbers::pi * r / rings;
        for (int s = 0; s <= segments; ++s) {
            const double phi = 2 * std::numbers::pi * s / segments;
            const double x = -std::sin(theta) * std::sin(phi), y = std::cos(theta),
                         z = -std::sin(theta) * std::cos(phi);
            p.insert(p.end(), {float(x * radius), float(y * radius), float(z * radius)});
            n.insert(n.end(), {float(x), float(y), float(z)});
            uv.insert(uv.end(), {float(s) / segments, float(r) / rings});
        }
    }
    for (int r = 0; r < rings; ++r) {
        for (int s = 0; s < segments; ++s) {
            const std::uint32_t a = r * (segments + 1) + s, b = a + segments + 1;
            idx.insert(idx.end(), {a, b, a + 1, a + 1, b, b + 1});
        }
    }
    return makeMesh(p, n, uv, idx);
}

// A square in the xy plane facing +z, side 2 centred on the origin, split into cells x cells quads; uv (0,0) at
// the top left (-1, +1).
inline GeometryPtr makeQuad(int cells = 1, double half = 1) {
    std::vector<float> p, n, uv;
    std::vector<std::uint32_t> idx;
    for (int j = 0; j <= cells; ++j) {
        for (int i = 0; i <= cells; ++i) {
            const double u = double(i) / cells, v = double(j) / cells;
            p.insert(p.end(), {float((u * 2 - 1) * half), float((1 - v * 2) * half), 0});
            n.insert(n.end(), {0, 0, 1});
            uv.insert(uv.end(), {float(u), float(v)});
        }
    }
    for (int j = 0; j < cells; ++j) {
        for (int i = 0; i < cells; ++i) {
            const std::uint32_t a = j * (cells + 1) + i, b = a + cells + 1;
            idx.insert(idx.end(), {a, b, a + 1, a + 1, b, b + 1});
        }
    }
    return makeMesh(p, n, uv, idx);
}

// A cube of side 2 centred on the origin, each face with its own vertices and uvs.
inline GeometryPtr makeBox(double half = 1) {
    std::vector<float> p, n, uv;
    std::vector<std::uint32_t> idx;
    const float faces[6][3][3] = {// normal, u axis, v axis (v grows downwards on the face)
                                  {{0, 0, 1}, {1, 0, 0}, {0, -1, 0}},  {{0, 0, -1}, {-1, 0, 0}, {0, -1, 0}},
                                  {{1, 0, 0}, {0, 0, -1}, {0, -1, 0}}, {{-1, 0, 0}, {0, 0, 1}, {0, -1, 0}},
                                  {{0, 1, 0}, {1, 0, 0}, {0, 0, 1}},   {{0, -1, 0}, {1, 0, 0}, {0, 0, -1}}};
    for (const auto& f : faces) {
        const auto base = static_cast<std::uint32_t>(p.size() / 3);
        for (int c = 0; c < 4; ++c) {
            const float u = (c & 1) ? 1.f : 0.f, v = (c & 2) ? 1.f : 0.f;
            for (int k = 0; k < 3; ++k) {
                p.push_back(float(half) * (f[0][k] + (u * 2 - 1) * f[1][k] + (v * 2 - 1) * f[2][k]));
                n.push_back(f[0][k]);
            }
            uv.insert(uv.end(), {u, v});
        }
        idx.insert(idx.end(), {base, base + 2, base + 1, base + 1, base + 2, base + 3});
    }
    return makeMesh(p, n, uv, idx);
}

// A camera node at (0, 0, distance) looking down -z.
inline NodePtr cameraNode(double distance = 3.5, double fov = 45) {
    auto node = Node::make(std::string("Camera"));
    auto camera = std::make_shared<Camera>();
    camera->fieldOfView = fov;
    camera->zNear = 0.05;
    camera->zFar = 50;
    node->setCamera(camera);
    node->setPosition({0, 0, distance});
    return node;
}

// A directional light shining along direction (normalised here) with that strength.
inline NodePtr directionalLight(Vector3 direction, double intensity = 1000) {
    auto node = Node::make(std::string("Light"));
    auto light = std::make_shared<Light>();
    light->type = LightType::directional;
    light->intensity = intensity;
    node->setLight(light);
    // Lights shine down their node's -z axis: build a frame whose third row is -direction.
    const double l = std::sqrt(direction.x * direction.x + direction.y * direction.y + direction.z * direction.z);
    const Vector3 z{-direction.x / l, -direction.y / l, -direction.z / l};
    Vector3 up = std::abs(z.y) < 0.99 ? Vector3{0, 1, 0} : Vector3{1, 0, 0};
    Vector3 x{up.y * z.z - up.z * z.y, up.z * z.x - up.x * z.z, up.x * z.y - up.y * z.x};
    const double xl = std::sqrt(x.x * x.x + x.y * x.y + x.z * x.z);
    x = {x.x / xl, x.y / xl, x.z / xl};
    const Vector3 y{z.y * x.z - z.z * x.y, z.z * x.x - z.x * x.z, z.x * x.y - z.y * x.x};
    Transform t;
    t.m11 = x.x, t.m12 = x.y, t.m13 = x.z;
    t.m21 = y.x, t.m22 = y.y, t.m23 = y.z;
    t.m31 = z.x, t.m32 = z.y, t.m33 = z.z;
    node->setTransform(t);
    return node;
}

inline BitmapPtr solidBitmap(int w, int h, std::initializer_list<std::uint8_t> rgba) {
    auto bitmap = Bitmap::allocate(w, h, 4, ComponentType::UInt8, ColorModel::sRGB);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x)
            std::copy(rgba.begin(), rgba.end(), bitmap->mutableRow(y) + x * 4);
    }
    return bitmap;
}

// An equirectangular float image: a bright warm sky above the horizon and a dark ground below, with a bright patch
// straight behind the camera (+z) so that mirrors show it.
inline BitmapPtr environmentImage(int w = 128, int h = 64) {
    auto bitmap = Bitmap::allocate(w, h, 3, ComponentType::Float32, ColorModel::sRGB);
    for (int y = 0; y < h; ++y) {
        auto* row = reinterpret_cast<float*>(bitmap->mutableRow(y));
        for (int x = 0; x < w; ++x) {
            const bool sky = y < h / 2;
            float r = sky ? 1.0f : 0.05f, g = sky ? 0.9f : 0.05f, b = sky ? 0.8f : 0.05f;
            // u = 0.5 is -z (in front of the camera); u = 0 and 1 are +z, behind it.
            const double u = (x + 0.5) / w;
            if ((u < 0.04 || u > 0.96) && std::abs(y + 0.5 - h / 2.0) < h / 12.0) r = g = b = 8.0f;
            row[x * 3] = r;
            row[x * 3 + 1] = g;
            row[x * 3 + 2] = b;
        }
    }
    return bitmap;
}

struct Region {
    int x0, y0, x1, y1; // pixel box, top-left origin, exclusive ends
};

// The mean of one channel (0 red ... 3 alpha) over a region, 0...255.
inline double mean(const Bitmap& image, Region r, int channel) {
    double sum = 0;
    int count = 0;
    for (int y = r.y0; y < r.y1; ++y) {
        for (int x = r.x0; x < r.x1; ++x) {
            sum += image.row(y)[x * 4 + channel];
            ++count;
        }
    }
    return count ? sum / count : 0;
}
inline double luminance(const Bitmap& image, Region r) {
    return 0.2126 * mean(image, r, 0) + 0.7152 * mean(image, r, 1) + 0.0722 * mean(image, r, 2);
}

// The pixels more than half covered (alpha above 128) of an RGBA8 render.
inline int opaquePixels(const Bitmap& image) {
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x)
            count += image.row(y)[x * 4 + 3] > 128;
    }
    return count;
}

// Writes the image as name.png into the folder LUMATEX_RENDER_TEST_OUTPUT names, when it is set: a way to look
// at what a failing test saw.
inline void saveForInspection(const BitmapPtr& image, const std::string& name) {
    const char* folder = std::getenv("LUMATEX_RENDER_TEST_OUTPUT");
    if (!folder || !image) return;
    std::filesystem::create_directories(folder);
    platform::foundation::writeFileAtomically(std::filesystem::path(folder) / (name + ".png"),
                                              platform::imaging::encodePNG(*image));
}

// One offscreen renderer per test program: making EGL contexts is slow on software GL.
inline platform::render::OffscreenRenderer* sharedRenderer(std::string& reason) {
    static std::string failure;
    static std::unique_ptr<platform::render::OffscreenRenderer> renderer =
        platform::render::OffscreenRenderer::create(&failure);
    reason = failure;
    return renderer.get();
}

} // namespace fixtures

// Skips the test, with the reason, where no GL context can be had.
#define REQUIRE_RENDERER(var)                                                                                          \
    std::string var##Reason;                                                                                           \
    auto* var = fixtures::sharedRenderer(var##Reason);                                                                 \
    if (!var) GTEST_SKIP() << "no renderer: " << var##Reason
