// Baked environment lighting: what a bake holds, read back; the cache files it is kept in (a cached bake is the
// fresh bake, a damaged file is ignored and baked again); and the bake on a worker, whose frames once it is in are
// the frames of a renderer that waited for it.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>

#include "Platform/Foundation/AtomicFile.h"
#include "Platform/Foundation/MainQueue.h"
#include "Platform/Render/Environment.h"
#include "Platform/Render/EnvironmentCache.h"
#include "Platform/Render/OffscreenContext.h"
#include "Platform/Render/tests/RenderFixtures.h"

using namespace fixtures;
using namespace platform::render;
using namespace platform::render::detail;
using namespace std::chrono_literals;
using platform::foundation::MainQueue;
namespace fs = std::filesystem;

namespace {

float halfToFloat(std::uint16_t h) {
    const int exponent = (h >> 10) & 0x1f, mantissa = h & 0x3ff;
    const float sign = (h & 0x8000) ? -1.f : 1.f;
    if (exponent == 0) return sign * std::ldexp(float(mantissa), -24);
    if (exponent == 31) return sign * INFINITY;
    return sign * std::ldexp(float(mantissa + 1024), exponent - 25);
}

// The RGBA of the middle texel of a face of a cube level of that size.
std::array<float, 4> faceCentre(const std::vector<std::uint16_t>& level, int size, int face) {
    const std::size_t at = (std::size_t(face) * size * size + std::size_t(size / 2) * size + size / 2) * 4;
    return {halfToFloat(level[at]), halfToFloat(level[at + 1]), halfToFloat(level[at + 2]), halfToFloat(level[at + 3])};
}

constexpr int kPlusY = 2, kMinusY = 3;

// An equirectangular image: the upper half one colour, the lower half another.
BitmapPtr twoToneSky(std::array<float, 3> top, std::array<float, 3> bottom, int w = 64, int h = 32) {
    auto bitmap = Bitmap::allocate(w, h, 3, ComponentType::Float32, ColorModel::sRGB);
    for (int y = 0; y < h; ++y) {
        auto* row = reinterpret_cast<float*>(bitmap->mutableRow(y));
        const auto& c = y < h / 2 ? top : bottom;
        for (int x = 0; x < w; ++x)
            std::copy(c.begin(), c.end(), row + x * 3);
    }
    return bitmap;
}

// A context of the test's own for the baker's direct use.
class EnvironmentBakeTest : public ::testing::Test {
protected:
    void SetUp() override {
        static std::string failure;
        static std::unique_ptr<OffscreenContext> shared = OffscreenContext::create(&failure);
        if (!shared) GTEST_SKIP() << "no GL context: " << failure;
        context_ = shared.get();
        ASSERT_TRUE(context_->makeCurrent());
        folder_ = fs::temp_directory_path() / ("environment-bake-" + std::to_string(::getpid()) + "-" +
                                               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder_);
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
    }

    OffscreenContext* context_ = nullptr;
    fs::path folder_;
};

TEST_F(EnvironmentBakeTest, ABakeHoldsTheSkyAndItsLightFaceByFace) {
    const std::array<float, 3> top{2.0f, 1.5f, 1.0f}, bottom{0.25f, 0.125f, 0.0625f};
    EnvironmentBaker baker;
    const auto baked = baker.bake(*twoToneSky(top, bottom));
    ASSERT_TRUE(baked);
    ASSERT_TRUE(baked->isComplete());
    EXPECT_EQ(baked->skySize, 16);    // a quarter of 64 texels
    EXPECT_EQ(baked->sky.size(), 5u); // 16, 8, 4, 2, 1

    struct Case {
        const char* what;
        const std::vector<std::uint16_t>& level;
        int size;
        float tolerance; // relative
    };
    const Case cases[] = {
        {"sky", baked->sky[0], 16, 0.0f},
        {"sky, level 2", baked->sky[2], 4, 0.0f},
        // A surface facing straight up or down sees one half only: its irradiance over pi is that half's light.
        {"irradiance", baked->irradiance, kIrradianceSize, 0.03f},
        // Roughness 0 mirrors the sky.
        {"prefiltered, roughness 0", baked->prefiltered[0], kPrefilterSize, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto up = faceCentre(c.level, c.size, kPlusY), down = faceCentre(c.level, c.size, kMinusY);
        for (int k = 0; k < 3; ++k) {
            EXPECT_NEAR(up[k], top[k], top[k] * c.tolerance + 1e-6);
            EXPECT_NEAR(down[k], bottom[k], bottom[k] * c.tolerance + 1e-6);
        }
        EXPECT_EQ(up[3], 1.0f);
    }
    // The roughest level blurs the two halves together: less than the top, more than the bottom.
    const auto roughUp = faceCentre(baked->prefiltered.back(), kPrefilterSize >> (kPrefilterLevels - 1), kPlusY);
    EXPECT_LT(roughUp[0], top[0]);
    EXPECT_GT(roughUp[0], bottom[0]);
    // The BRDF table's scale and bias add up to at most one.
    for (std::size_t i = 0; i < baked->brdf.size(); i += 2)
        ASSERT_LE(halfToFloat(baked->brdf[i]) + halfToFloat(baked->brdf[i + 1]), 1.001f) << "texel " << i / 2;
}

TEST_F(EnvironmentBakeTest, UploadedBakesReadBackUnchangedAndTheFileKeepsThem) {
    const BitmapPtr sky = environmentImage();
    std::optional<BakedEnvironment> fresh;
    {
        EnvironmentBaker baker;
        fresh = baker.bake(*sky);
    }
    ASSERT_TRUE(fresh);
    // In a baker of its own, which has no BRDF table yet: that too comes from the bake.
    EnvironmentBaker other;
    const auto maps = other.upload(*fresh);
    ASSERT_TRUE(maps);
    EXPECT_EQ(other.readBack(*maps), *fresh);

    const EnvironmentFileCache files(folder_);
    const std::uint64_t key = environmentKey(*sky);
    EXPECT_FALSE(files.read(key));
    ASSERT_TRUE(files.write(key, *fresh));
    EXPECT_EQ(files.read(key), fresh);
    // Another image's key finds nothing.
    EXPECT_FALSE(files.read(environmentKey(*environmentImage(128, 32))));
    // A file far larger than any bake is not taken.
    fs::resize_file(files.pathFor(key), std::uintmax_t(64) << 20);
    EXPECT_FALSE(files.read(key));
}

TEST(EnvironmentKey, FollowsThePixelsNotTheBitmap) {
    const BitmapPtr a = environmentImage(), b = environmentImage();
    EXPECT_EQ(environmentKey(*a), environmentKey(*b));
    auto changed = Bitmap::allocate(a->width(), a->height(), a->channels(), a->componentType(), a->colorModel());
    std::memcpy(changed->mutableData(), a->data(), a->byteCount());
    reinterpret_cast<float*>(changed->mutableRow(40))[17] += 0.001f;
    EXPECT_NE(environmentKey(*changed), environmentKey(*a));
    // The same bytes seen as another size are another image.
    const auto reshaped = Bitmap::make(a->height(), a->width(), a->channels(), a->componentType(), a->colorModel(),
                                       std::vector<std::uint8_t>(a->data(), a->data() + a->byteCount()));
    EXPECT_NE(environmentKey(*reshaped), environmentKey(*a));
}

TEST_F(EnvironmentBakeTest, ADamagedFileIsIgnoredAndBakedAgain) {
    const BitmapPtr sky = environmentImage();
    const std::uint64_t key = environmentKey(*sky);
    std::optional<BakedEnvironment> fresh;
    {
        EnvironmentBaker baker;
        fresh = baker.bake(*sky);
    }
    ASSERT_TRUE(fresh);
    const std::vector<std::uint8_t> good = encodeBakedEnvironment(*fresh, key);
    ASSERT_EQ(decodeBakedEnvironment(good, key), fresh);

    struct Damage {
        const char* what;
        std::function<void(std::vector<std::uint8_t>&)> apply;
    };
    const Damage damages[] = {
        {"empty", [](auto& bytes) { bytes.clear(); }},
        {"cut short", [](auto& bytes) { bytes.resize(bytes.size() - 100); }},
        {"a texel changed", [](auto& bytes) { bytes[bytes.size() / 2] ^= 0x40; }},
        {"a byte too many", [](auto& bytes) { bytes.push_back(0); }},
        {"another image's key", [](auto& bytes) { bytes[8] ^= 1; }},
        {"a sky size too large",
         [](auto& bytes) {
             bytes[16] = 0;
             bytes[17] = 2;
         }},
        {"another magic", [](auto& bytes) { bytes[0] = 'X'; }},
    };
    const EnvironmentFileCache files(folder_);
    for (const Damage& damage : damages) {
        SCOPED_TRACE(damage.what);
        std::vector<std::uint8_t> bytes = good;
        damage.apply(bytes);
        EXPECT_FALSE(decodeBakedEnvironment(bytes, key));

        // The renderer's baker finds the damaged file, bakes afresh and puts a good file in its place.
        fs::create_directories(folder_);
        platform::foundation::writeFileAtomically(files.pathFor(key), bytes);
        EnvironmentBaker baker;
        EnvironmentBakeOptions options;
        options.cacheFolder = folder_;
        const EnvironmentMaps* maps = baker.maps(sky, true, options);
        ASSERT_TRUE(maps && maps->lightingReady);
        EXPECT_EQ(baker.readBack(*maps), *fresh);
        EXPECT_EQ(files.read(key), fresh);
    }
}

TEST_F(EnvironmentBakeTest, ABakeFromTheFileNeedsNoBaking) {
    const BitmapPtr sky = environmentImage();
    std::optional<BakedEnvironment> fresh;
    {
        EnvironmentBaker baker;
        fresh = baker.bake(*sky);
    }
    ASSERT_TRUE(fresh);
    // A file whose sky is all one value shows that the maps come from it, not from a bake.
    BakedEnvironment marked = *fresh;
    for (auto& level : marked.sky)
        std::fill(level.begin(), level.end(), std::uint16_t(0x3c00)); // 1.0
    ASSERT_TRUE(EnvironmentFileCache(folder_).write(environmentKey(*sky), marked));
    EnvironmentBaker baker;
    EnvironmentBakeOptions options;
    options.cacheFolder = folder_;
    const EnvironmentMaps* maps = baker.maps(sky, true, options);
    ASSERT_TRUE(maps);
    EXPECT_EQ(baker.readBack(*maps), marked);
}

TEST_F(EnvironmentBakeTest, OnlyTheNewestFilesAreKept) {
    const BitmapPtr sky = environmentImage(64, 32);
    std::optional<BakedEnvironment> baked;
    {
        EnvironmentBaker baker;
        baked = baker.bake(*sky);
    }
    ASSERT_TRUE(baked);
    const EnvironmentFileCache files(folder_);
    const auto start = fs::file_time_type::clock::now() - std::chrono::hours(1);
    for (std::uint64_t key = 1; key <= EnvironmentFileCache::keptFiles + 2; ++key) {
        ASSERT_TRUE(files.write(key, *baked));
        fs::last_write_time(files.pathFor(key), start + std::chrono::minutes(key));
    }
    ASSERT_TRUE(files.write(100, *baked));
    EXPECT_FALSE(fs::exists(files.pathFor(1)));
    EXPECT_FALSE(fs::exists(files.pathFor(2)));
    EXPECT_FALSE(fs::exists(files.pathFor(3)));
    EXPECT_TRUE(fs::exists(files.pathFor(4)));
    EXPECT_TRUE(fs::exists(files.pathFor(100)));
}

// A metal sphere that mirrors the environment, which is also the background.
struct MirrorScene {
    ScenePtr scene = Scene::make();
    NodePtr camera = cameraNode();
    MirrorScene() {
        auto sphere = Node::make(makeSphere(), std::string("Sphere"));
        auto material = sphere->geometry()->firstMaterial();
        material->setLightingModelName(LightingModel::physicallyBased);
        material->metalness()->setContents(1.0);
        material->roughness()->setContents(0.3);
        material->diffuse()->setContents(Color::white());
        scene->rootNode()->addChildNode(sphere);
        scene->rootNode()->addChildNode(camera);
        const BitmapPtr sky = environmentImage();
        scene->lightingEnvironment()->setContents(sky);
        scene->background()->setContents(sky);
    }
};

bool samePixels(const Bitmap& a, const Bitmap& b) {
    return a.width() == b.width() && a.height() == b.height() && a.byteCount() == b.byteCount() &&
           std::memcmp(a.data(), b.data(), a.byteCount()) == 0;
}

TEST(EnvironmentBackgroundBake, FramesShowTheSceneAtOnceAndTheSameFrameAsAWaitingRendererOnceTheBakeIsIn) {
    REQUIRE_RENDERER(waiting);
    std::string reason;
    auto renderer = OffscreenRenderer::create(&reason);
    ASSERT_TRUE(renderer) << reason;
    const fs::path folder = fs::temp_directory_path() / ("environment-background-" + std::to_string(::getpid()));
    fs::remove_all(folder);
    RendererOptions options = renderer->renderer().options();
    options.bakeEnvironmentInBackground = true;
    options.environmentCacheFolder = folder.string();
    renderer->renderer().setOptions(options);
    int handled = 0;
    renderer->renderer().setEnvironmentBakedHandler([&] { ++handled; });

    const MirrorScene s;
    const BitmapPtr expected = waiting->render(s.scene, s.camera, 64, 64);
    ASSERT_TRUE(expected);

    // Without the sky behind and under the stand-in's light: the sphere is drawn and lit, the rest clear.
    const BitmapPtr first = renderer->render(s.scene, s.camera, 64, 64);
    ASSERT_TRUE(first);
    EXPECT_EQ(renderer->renderer().backgroundEnvironmentBakes(), 1u);
    EXPECT_EQ(first->row(2)[2 * 4 + 3], 0) << "a clear corner";
    EXPECT_EQ(first->row(32)[32 * 4 + 3], 255) << "the sphere";
    EXPECT_GT(luminance(*first, {28, 28, 36, 36}), 20);
    EXPECT_FALSE(samePixels(*first, *expected));

    ASSERT_TRUE(MainQueue::runUntil([&] { return handled > 0; }, 60s));
    const BitmapPtr baked = renderer->render(s.scene, s.camera, 64, 64);
    ASSERT_TRUE(baked);
    saveForInspection(baked, "background-bake");
    EXPECT_TRUE(samePixels(*baked, *expected));
    EXPECT_EQ(renderer->renderer().backgroundEnvironmentBakes(), 0u);
    EXPECT_EQ(handled, 1);
    // The worker kept its bake for the next run.
    EXPECT_TRUE(EnvironmentFileCache(folder).read(environmentKey(*environmentImage())));
    fs::remove_all(folder);
}

// While the bake runs, a matte sphere is lit as a sky of the image's mean light everywhere would light it.
TEST(EnvironmentBackgroundBake, TheStandInLightsWithTheImagesMeanRadiance) {
    REQUIRE_RENDERER(waiting);
    std::string reason;
    auto renderer = OffscreenRenderer::create(&reason);
    ASSERT_TRUE(renderer) << reason;
    RendererOptions options = renderer->renderer().options();
    options.bakeEnvironmentInBackground = true;
    renderer->renderer().setOptions(options);

    auto matteSphere = [](const BitmapPtr& sky) {
        MirrorScene s;
        auto material = s.scene->rootNode()->childNode("Sphere")->geometry()->firstMaterial();
        material->metalness()->setContents(0.0);
        material->roughness()->setContents(1.0);
        material->diffuse()->setContents(Color::sRGB(0.8, 0.8, 0.8));
        s.scene->lightingEnvironment()->setContents(sky);
        s.scene->background()->setContents(Color::grey(0, 0));
        return s;
    };
    // Upper and lower halves take the same solid angle: the mean is halfway.
    const MirrorScene halves = matteSphere(twoToneSky({0.9f, 0.6f, 0.3f}, {0.1f, 0.2f, 0.3f}, 256, 128));
    const MirrorScene even = matteSphere(twoToneSky({0.5f, 0.4f, 0.3f}, {0.5f, 0.4f, 0.3f}, 256, 128));
    const BitmapPtr standIn = renderer->render(halves.scene, halves.camera, 48, 48);
    const BitmapPtr reference = waiting->render(even.scene, even.camera, 48, 48);
    ASSERT_TRUE(standIn && reference);
    ASSERT_EQ(renderer->renderer().backgroundEnvironmentBakes(), 1u);
    saveForInspection(standIn, "stand-in");
    // Lit the same from every side: the top and the bottom of the sphere alike, and as the even sky lights it.
    for (const Region r : {Region{20, 8, 28, 12}, Region{20, 20, 28, 28}, Region{20, 36, 28, 40}}) {
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(mean(*standIn, r, c), mean(*reference, r, c), 6) << "region at " << r.y0 << ", channel " << c;
    }
}

TEST(EnvironmentBackgroundBake, ARendererGoneBeforeTheBakeIsInIsNotCalledBack) {
    std::string reason;
    auto renderer = OffscreenRenderer::create(&reason);
    if (!renderer) GTEST_SKIP() << reason;
    RendererOptions options = renderer->renderer().options();
    options.bakeEnvironmentInBackground = true;
    renderer->renderer().setOptions(options);
    auto handled = std::make_shared<int>(0);
    renderer->renderer().setEnvironmentBakedHandler([handled] { ++*handled; });
    const MirrorScene s;
    ASSERT_TRUE(renderer->render(s.scene, s.camera, 32, 32));
    ASSERT_TRUE(renderer->makeCurrent());
    renderer.reset();
    MainQueue::runFor(1500ms);
    EXPECT_EQ(*handled, 0);
}

} // namespace
