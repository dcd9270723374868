// Speed of the OpenGL renderer on the machine's GL (llvmpipe here): one 1280x720 frame, 4x multisampled, of a box
// with 4096x4096 diffuse, normal, roughness and displacement maps under an HDR environment, without tessellation,
// with adaptive screen-space tessellation and with fixed factors 15 (snapshots); the live view's own box (32 x 32
// quads a face) tessellated as the live view does (adaptive, edges measured in the world) at its three levels;
// the frame after a new roughness map (its upload and mipmaps); and the first frame with a new environment image,
// which pays for the image-based lighting precomputation. BM_EmptyFrame is the floor the same GL sets: a frame of
// the same size and samples with nothing in it.
// Figures are milliseconds per frame. Skips (with the reason) where no GL context can be made.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "Platform/Foundation/MainQueue.h"
#include "Platform/Foundation/WorkerPool.h"
#include "Platform/Render/OffscreenRenderer.h"
#include "Platform/Scene/Scene.h"
#include "bench/BenchSupport.h"

using namespace platform::scene;
using platform::imaging::Bitmap;
using platform::imaging::BitmapPtr;
using platform::imaging::ColorModel;
using platform::imaging::ComponentType;
using platform::render::OffscreenRenderer;

namespace {

constexpr int kWidth = 1280, kHeight = 720, kMapSize = 4096;

OffscreenRenderer* renderer(std::string& reason) {
    static std::string failure;
    static std::unique_ptr<OffscreenRenderer> shared = OffscreenRenderer::create(&failure);
    reason = failure;
    return shared.get();
}

// The shared renderer; none, with the benchmark skipped and the reason given, when there is no renderer.
OffscreenRenderer* rendererOrSkip(benchmark::State& state) {
    std::string reason;
    OffscreenRenderer* r = renderer(reason);
    if (!r) state.SkipWithError(("no renderer: " + reason).c_str());
    return r;
}

// A map of channels at the bench size, filled by fill(x, y, out).
template <typename Fill> BitmapPtr map(int channels, ColorModel model, Fill fill) {
    return bench::filledMap(kMapSize, channels, model, fill);
}

BitmapPtr sky(int w, int h, float tint) {
    auto bitmap = Bitmap::allocate(w, h, 3, ComponentType::Float32, ColorModel::sRGB);
    for (int y = 0; y < h; ++y) {
        auto* row = reinterpret_cast<float*>(bitmap->mutableRow(y));
        for (int x = 0; x < w; ++x) {
            const float up = y < h / 2 ? 1.0f : 0.1f;
            row[x * 3] = up * tint;
            row[x * 3 + 1] = up;
            row[x * 3 + 2] = up * (1.5f - tint * 0.5f);
        }
    }
    return bitmap;
}

// A cube of side 2 * half centred on the origin, each face with its own vertices and split into cells x cells quads.
GeometryPtr box(int cells = 1, float half = 1) {
    std::vector<float> p, n, uv;
    std::vector<std::uint32_t> idx;
    const float faces[6][3][3] = {{{0, 0, 1}, {1, 0, 0}, {0, -1, 0}},  {{0, 0, -1}, {-1, 0, 0}, {0, -1, 0}},
                                  {{1, 0, 0}, {0, 0, -1}, {0, -1, 0}}, {{-1, 0, 0}, {0, 0, 1}, {0, -1, 0}},
                                  {{0, 1, 0}, {1, 0, 0}, {0, 0, 1}},   {{0, -1, 0}, {1, 0, 0}, {0, 0, -1}}};
    for (const auto& f : faces) {
        const auto base = std::uint32_t(p.size() / 3);
        for (int j = 0; j <= cells; ++j) {
            for (int i = 0; i <= cells; ++i) {
                const float u = float(i) / float(cells), v = float(j) / float(cells);
                for (int k = 0; k < 3; ++k) {
                    p.push_back(half * (f[0][k] + (u * 2 - 1) * f[1][k] + (v * 2 - 1) * f[2][k]));
                    n.push_back(f[0][k]);
                }
                uv.insert(uv.end(), {u, v});
            }
        }
        for (int j = 0; j < cells; ++j) {
            for (int i = 0; i < cells; ++i) {
                const std::uint32_t a = base + std::uint32_t(j * (cells + 1) + i), b = a + 1,
                                    c = a + std::uint32_t(cells) + 1, d = c + 1;
                idx.insert(idx.end(), {a, c, b, b, c, d});
            }
        }
    }
    return Geometry::make({GeometrySource::fromFloats(p, 3, GeometrySourceSemantic::vertex),
                           GeometrySource::fromFloats(n, 3, GeometrySourceSemantic::normal),
                           GeometrySource::fromFloats(uv, 2, GeometrySourceSemantic::texcoord)},
                          {GeometryElement::triangles(idx)});
}

struct BoxScene {
    ScenePtr scene = Scene::make();
    NodePtr camera = Node::make(std::string("Camera"));
    NodePtr node;
};

// The material of both scenes: 4096x4096 diffuse, normal, roughness and displacement maps.
MaterialPtr boxMaterial() {
    static MaterialPtr material = [] {
        auto m = Material::make();
        m->setLightingModelName(LightingModel::physicallyBased);
        m->diffuse()->setContents(map(3, ColorModel::sRGB, [](int x, int y, std::uint8_t* o) {
            o[0] = std::uint8_t(x * 7 ^ y * 3);
            o[1] = std::uint8_t(x ^ y);
            o[2] = std::uint8_t(y);
        }));
        m->normal()->setContents(map(3, ColorModel::sRGB, [](int x, int y, std::uint8_t* o) {
            o[0] = std::uint8_t(128 + 60 * std::sin(x * 0.05));
            o[1] = std::uint8_t(128 + 60 * std::sin(y * 0.05));
            o[2] = 220;
        }));
        m->roughness()->setContents(map(1, ColorModel::linearGrey, [](int x, int y, std::uint8_t* o) {
            o[0] = std::uint8_t(100 + ((x / 64 + y / 64) % 2) * 100);
        }));
        m->displacement()->setContents(map(1, ColorModel::linearGrey, [](int x, int y, std::uint8_t* o) {
            o[0] = std::uint8_t(127.5 + 127.5 * std::sin(x * 0.01) * std::cos(y * 0.01));
        }));
        m->displacement()->setIntensity(0.05);
        return m;
    }();
    return material;
}

BoxScene makeBoxScene(GeometryPtr geometry, double cameraDistance) {
    BoxScene b;
    b.node = Node::make(std::move(geometry), std::string("Box"));
    b.node->geometry()->setMaterials({boxMaterial()});
    b.node->setTransform(Transform::rotation(0.6, 0, 1, 0) * Transform::rotation(0.4, 1, 0, 0));
    b.scene->rootNode()->addChildNode(b.node);
    auto camera = std::make_shared<Camera>();
    camera->fieldOfView = 40;
    camera->zNear = 0.1;
    camera->zFar = 50;
    camera->wantsHDR = true;
    b.camera->setCamera(camera);
    b.camera->setPosition({0, 0, cameraDistance});
    b.scene->rootNode()->addChildNode(b.camera);
    b.scene->lightingEnvironment()->setContents(sky(1024, 512, 1.0f));
    b.scene->background()->setContents(b.scene->lightingEnvironment()->contents());
    return b;
}

// A box of side 2 made of 12 triangles.
BoxScene& boxScene() {
    static BoxScene s = makeBoxScene(box(), 5);
    return s;
}

// The live view's box: side 1, each face 32 x 32 quads, seen as large as the box above.
BoxScene& liveViewScene() {
    static BoxScene s = makeBoxScene(box(32, 0.5f), 2.5);
    return s;
}

void setTessellation(BoxScene& s, int mode) {
    if (mode == 0) {
        s.node->geometry()->setTessellator(std::nullopt);
        return;
    }
    GeometryTessellator t;
    if (mode == 1) {
        t.isAdaptive = true;
        t.isScreenSpace = true;
        t.maximumEdgeLength = 0.005;
    } else {
        t.edgeTessellationFactor = 15;
        t.insideTessellationFactor = 15;
    }
    s.node->geometry()->setTessellator(t);
}

// The reference for the frames below, in the same run on the same GL: a frame of the same size and samples of a
// scene with nothing but its camera (a clear, the resolve and the read-back wait).
void BM_EmptyFrame(benchmark::State& state) {
    OffscreenRenderer* r = rendererOrSkip(state);
    if (!r) return;
    static BoxScene empty = [] {
        BoxScene b;
        auto camera = std::make_shared<Camera>();
        camera->wantsHDR = true;
        b.camera->setCamera(camera);
        b.scene->rootNode()->addChildNode(b.camera);
        return b;
    }();
    r->draw(empty.scene, empty.camera, kWidth, kHeight);
    for (auto _ : state)
        r->draw(empty.scene, empty.camera, kWidth, kHeight);
}
BENCHMARK(BM_EmptyFrame)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

// Arg: 0 no tessellation, 1 adaptive on screen (maximum edge 0.005), 2 fixed factors 15.
void BM_FrameBox4KMaps(benchmark::State& state) {
    OffscreenRenderer* r = rendererOrSkip(state);
    if (!r) return;
    BoxScene& s = boxScene();
    setTessellation(s, int(state.range(0)));
    r->draw(s.scene, s.camera, kWidth, kHeight); // uploads and environment maps happen here, not in the loop
    const std::size_t recorded = r->renderer().tessellationRecordings();
    for (auto _ : state)
        r->draw(s.scene, s.camera, kWidth, kHeight);
    // How many of the frames tessellated anew and kept what they made: one at most, for a view that stands.
    state.counters["recordings"] = double(r->renderer().tessellationRecordings() - recorded);
    state.SetLabel(state.range(0) == 0   ? "no tessellation"
                   : state.range(0) == 1 ? "adaptive screen 0.005"
                                         : "fixed 15");
}
BENCHMARK(BM_FrameBox4KMaps)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

// Arg 1 of the above while the camera circles the box, a little further every frame: the tessellation is kept while
// the levels of the box's edges stand ("recordings" counts the frames that tessellated anew and kept it).
void BM_FrameBox4KMapsMovingCamera(benchmark::State& state) {
    OffscreenRenderer* r = rendererOrSkip(state);
    if (!r) return;
    BoxScene& s = boxScene();
    setTessellation(s, 1);
    r->draw(s.scene, s.camera, kWidth, kHeight);
    const std::size_t recorded = r->renderer().tessellationRecordings();
    double angle = 0;
    for (auto _ : state) {
        angle += 0.01;
        s.camera->setTransform(Transform::translation(0, 0, 5) * Transform::rotation(angle, 0, 1, 0));
        r->draw(s.scene, s.camera, kWidth, kHeight);
    }
    state.counters["recordings"] = double(r->renderer().tessellationRecordings() - recorded);
    s.camera->setTransform(Transform::translation(0, 0, 5));
    state.SetLabel("adaptive screen 0.005, camera moving");
}
BENCHMARK(BM_FrameBox4KMapsMovingCamera)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

// The live view's default: its box with the same maps, tessellated as a displacement map makes it (adaptive,
// edges measured in the world), at the edge length of the user default "DefaultTesselation". Arg: the edge length
// in ten-thousandths: 25 when no level was ever chosen (its fallback, also "Smooth"), 50 "Normal", 100 "Low"; 0 the
// same box without tessellation.
void BM_FrameLiveViewBox(benchmark::State& state) {
    OffscreenRenderer* r = rendererOrSkip(state);
    if (!r) return;
    BoxScene& s = liveViewScene();
    GeometryTessellator t;
    t.isAdaptive = true;
    t.maximumEdgeLength = double(state.range(0)) / 10000;
    if (state.range(0) > 0) {
        s.node->geometry()->setTessellator(t);
    } else {
        s.node->geometry()->setTessellator(std::nullopt);
    }
    r->draw(s.scene, s.camera, kWidth, kHeight);
    for (auto _ : state)
        r->draw(s.scene, s.camera, kWidth, kHeight);
    state.SetLabel(state.range(0) > 0
                       ? "live view box, adaptive in the world, edge " + std::to_string(t.maximumEdgeLength)
                       : "live view box, no tessellation");
}
BENCHMARK(BM_FrameLiveViewBox)
    ->Arg(0)
    ->Arg(25)
    ->Arg(50)
    ->Arg(100)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(2.0);

// A new roughness map (8-bit grey, like every one-value map the filters make) every iteration, as a slider
// dragged in the map pane gives the material: the frame uploads it and makes its mipmaps. Arg: the map's width (its
// height is three quarters of it; 4032 is a 12 MP photo's).
void BM_FrameAfterANewRoughnessMap(benchmark::State& state) {
    OffscreenRenderer* r = rendererOrSkip(state);
    if (!r) return;
    BoxScene& s = boxScene();
    setTessellation(s, 0);
    const int width = int(state.range(0)), height = width * 3 / 4;
    MaterialPtr material = boxMaterial();
    const Value kept = material->roughness()->contents();
    r->draw(s.scene, s.camera, kWidth, kHeight);
    int level = 100;
    for (auto _ : state) {
        state.PauseTiming();
        auto roughness = Bitmap::allocate(width, height, 1, ComponentType::UInt8, ColorModel::linearGrey);
        std::memset(roughness->mutableData(), level, std::size_t(width) * std::size_t(height));
        level = level == 100 ? 160 : 100;
        material->roughness()->setContents(BitmapPtr(roughness));
        state.ResumeTiming();
        r->draw(s.scene, s.camera, kWidth, kHeight);
    }
    material->roughness()->setContents(kept);
    state.SetLabel(std::to_string(width) + "x" + std::to_string(height) + " roughness map");
}
BENCHMARK(BM_FrameAfterANewRoughnessMap)->Arg(4032)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

// A new environment image every iteration: cube, irradiance and prefiltered maps are made before the frame.
void BM_FirstFrameWithNewEnvironment(benchmark::State& state) {
    OffscreenRenderer* r = rendererOrSkip(state);
    if (!r) return;
    BoxScene& s = boxScene();
    setTessellation(s, 0);
    const int width = int(state.range(0));
    r->draw(s.scene, s.camera, kWidth, kHeight);
    float tint = 0.5f;
    for (auto _ : state) {
        state.PauseTiming();
        BitmapPtr environment = sky(width, width / 2, tint);
        tint = tint > 1.4f ? 0.5f : tint + 0.1f;
        s.scene->lightingEnvironment()->setContents(environment);
        s.scene->background()->setContents(environment);
        state.ResumeTiming();
        r->draw(s.scene, s.camera, kWidth, kHeight);
    }
    state.SetLabel(std::to_string(width) + "x" + std::to_string(width / 2) + " environment");
}
BENCHMARK(BM_FirstFrameWithNewEnvironment)->Arg(1024)->Arg(2048)->Unit(benchmark::kMillisecond)->UseRealTime();

// The first frame with a new environment whose bake is in a cache file (read and uploaded, not made), and with the
// bake left to a worker (the frame is drawn without it; "bake_ms" is how long the worker takes, from that frame to
// the bake being in). 2048 x 1024 environments.
void BM_FirstFrameWithNewEnvironmentNotWaiting(benchmark::State& state) {
    OffscreenRenderer* r = rendererOrSkip(state);
    if (!r) return;
    const bool background = state.range(0) == 1;
    BoxScene& s = boxScene();
    setTessellation(s, 0);
    const auto folder = std::filesystem::temp_directory_path() / ("bench-environments-" + std::to_string(getpid()));
    const platform::render::RendererOptions kept = r->renderer().options();
    platform::render::RendererOptions options = kept;
    options.environmentCacheFolder = background ? std::string() : folder.string();
    options.bakeEnvironmentInBackground = background;
    r->renderer().setOptions(options);
    bool baked = false;
    r->renderer().setEnvironmentBakedHandler([&baked] { baked = true; });
    std::vector<BitmapPtr> skies;
    for (float tint = 0.5f; tint < 1.45f; tint += 0.2f)
        skies.push_back(sky(2048, 1024, tint));
    // The files, made once.
    if (!background) {
        for (const BitmapPtr& environment : skies) {
            s.scene->lightingEnvironment()->setContents(environment);
            r->draw(s.scene, s.camera, kWidth, kHeight);
        }
    }
    r->draw(s.scene, s.camera, kWidth, kHeight);
    std::size_t next = 0;
    double bakeSeconds = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // A new bitmap of the same pixels: a new image to the renderer, the same file to the cache.
        const BitmapPtr& original = skies[next++ % skies.size()];
        auto environment = Bitmap::allocate(original->width(), original->height(), original->channels(),
                                            original->componentType(), original->colorModel());
        std::memcpy(environment->mutableData(), original->data(), original->byteCount());
        s.scene->lightingEnvironment()->setContents(BitmapPtr(environment));
        s.scene->background()->setContents(BitmapPtr(environment));
        baked = false;
        state.ResumeTiming();
        r->draw(s.scene, s.camera, kWidth, kHeight);
        if (background) {
            state.PauseTiming();
            const auto began = std::chrono::steady_clock::now();
            platform::foundation::MainQueue::runUntil([&baked] { return baked; }, std::chrono::seconds(60));
            bakeSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
            r->draw(s.scene, s.camera, kWidth, kHeight);
            state.ResumeTiming();
        }
    }
    if (background) state.counters["bake_ms"] = benchmark::Counter(bakeSeconds * 1000 / double(state.iterations()));
    r->renderer().setOptions(kept);
    r->renderer().setEnvironmentBakedHandler({});
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    state.SetLabel(background ? "baked on a worker" : "read from the cache file");
}
BENCHMARK(BM_FirstFrameWithNewEnvironmentNotWaiting)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(10);

} // namespace

BENCHMARK_MAIN();
