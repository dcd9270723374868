#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <thread>

#include "Platform/Render/tests/RenderFixtures.h"
#include "Platform/Scene/ImplicitAnimation.h"
#include "Platform/Scene/Transaction.h"

using namespace fixtures;

namespace {

// A red constant quad at the back and a blue one in front of it, both facing the camera.
struct LayeredScene {
    ScenePtr scene = Scene::make();
    NodePtr camera = cameraNode(3.0);
    NodePtr back = Node::make(makeQuad(), std::string("Back"));
    NodePtr front = Node::make(makeQuad(1, 0.6), std::string("Front"));

    LayeredScene() {
        back->geometry()->firstMaterial()->setLightingModelName(LightingModel::constant);
        back->geometry()->firstMaterial()->diffuse()->setContents(Color::sRGB(1, 0, 0));
        back->setPosition({0, 0, -0.5});
        front->geometry()->firstMaterial()->setLightingModelName(LightingModel::constant);
        front->geometry()->firstMaterial()->diffuse()->setContents(Color::sRGB(0, 0, 1));
        scene->rootNode()->addChildNode(back);
        scene->rootNode()->addChildNode(front);
        scene->rootNode()->addChildNode(camera);
    }
    MaterialPtr frontMaterial() const { return front->geometry()->firstMaterial(); }
};

const Region kMiddle{28, 28, 36, 36};

} // namespace

TEST(RendererTransparency, ModesAndTransparency) {
    REQUIRE_RENDERER(renderer);
    struct Case {
        const char* name;
        TransparencyMode mode;
        Value transparent;
        double transparency;
        double blueShare; // expected share of the front colour in the middle, 0...1
    };
    const Case cases[] = {
        {"opaque by default", TransparencyMode::aOne, Color::white(), 1.0, 1.0},
        {"transparency one half", TransparencyMode::aOne, Color::white(), 0.5, 0.5},
        {"A one, alpha one quarter", TransparencyMode::aOne, Color::grey(1, 0.25), 1.0, 0.25},
        {"RGB zero, black is opaque", TransparencyMode::rgbZero, Color::black(), 1.0, 1.0},
        {"RGB zero, white is clear", TransparencyMode::rgbZero, Color::white(), 1.0, 0.0},
        {"single layer", TransparencyMode::singleLayer, Color::grey(1, 0.5), 1.0, 0.5},
        {"dual layer", TransparencyMode::dualLayer, Color::grey(1, 0.5), 1.0, 0.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LayeredScene s;
        s.frontMaterial()->setTransparencyMode(c.mode);
        s.frontMaterial()->transparent()->setContents(c.transparent);
        s.frontMaterial()->setTransparency(c.transparency);
        auto image = renderer->render(s.scene, s.camera, 64, 64);
        // Blending happens on linear light: compare the linear shares of blue and red.
        auto linear = [](double v) {
            v /= 255;
            return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
        };
        EXPECT_NEAR(linear(mean(*image, kMiddle, 2)), c.blueShare, 0.03);
        EXPECT_NEAR(linear(mean(*image, kMiddle, 0)), 1 - c.blueShare, 0.03);
        EXPECT_EQ(mean(*image, kMiddle, 3), 255);
    }
}

TEST(RendererTransparency, NodeOpacityMultipliesDownTheTree) {
    REQUIRE_RENDERER(renderer);
    LayeredScene s;
    s.back->removeFromParentNode();
    auto group = Node::make(std::string("Group"));
    s.front->removeFromParentNode();
    group->addChildNode(s.front);
    s.scene->rootNode()->addChildNode(group);
    group->setOpacity(0.5);
    s.front->setOpacity(0.5);
    auto image = renderer->render(s.scene, s.camera, 64, 64);
    EXPECT_NEAR(mean(*image, kMiddle, 3), 64, 2);  // over a clear background the alpha is the opacity
    EXPECT_NEAR(mean(*image, kMiddle, 2), 255, 1); // straight alpha: the colour itself is unchanged

    group->setHidden(true);
    image = renderer->render(s.scene, s.camera, 64, 64);
    EXPECT_EQ(mean(*image, kMiddle, 3), 0);
}

// A node on its way out (its opacity below 1) lets what is behind it through by that share, whatever its material's
// blend mode: a material that replaces what is behind it (as scene files' opaque materials do) would otherwise draw
// its colour times the opacity over nothing, a black hole that deepens as it fades.
TEST(RendererTransparency, AFadingNodeBlendsOverWhatIsBehindIt) {
    REQUIRE_RENDERER(renderer);
    for (const BlendMode mode : {BlendMode::alpha, BlendMode::replace}) {
        SCOPED_TRACE(static_cast<int>(mode));
        LayeredScene s;
        s.frontMaterial()->setBlendMode(mode);
        s.front->setOpacity(0.25);
        auto image = renderer->render(s.scene, s.camera, 64, 64);
        auto linear = [](double v) {
            v /= 255;
            return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
        };
        // A quarter of the blue front over three quarters of the red back, in linear light, and fully covered.
        EXPECT_NEAR(linear(mean(*image, kMiddle, 2)), 0.25, 0.03);
        EXPECT_NEAR(linear(mean(*image, kMiddle, 0)), 0.75, 0.03);
        EXPECT_EQ(mean(*image, kMiddle, 3), 255);
    }
}

TEST(RendererCulling, DoubleSidedAndCullModes) {
    REQUIRE_RENDERER(renderer);
    struct Case {
        bool facingAway;
        bool doubleSided;
        CullMode cull;
        bool visible;
    };
    const Case cases[] = {{false, false, CullMode::back, true},
                          {true, false, CullMode::back, false},
                          {true, true, CullMode::back, true},
                          {false, false, CullMode::front, false},
                          {true, false, CullMode::front, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "away " << c.facingAway << " double " << c.doubleSided << " cull "
                                        << static_cast<int>(c.cull));
        LayeredScene s;
        s.back->removeFromParentNode();
        if (c.facingAway) s.front->setTransform(Transform::rotation(std::numbers::pi, 0, 1, 0));
        s.frontMaterial()->setDoubleSided(c.doubleSided);
        s.frontMaterial()->setCullMode(c.cull);
        auto image = renderer->render(s.scene, s.camera, 64, 64);
        EXPECT_EQ(mean(*image, kMiddle, 3), c.visible ? 255 : 0);
    }
}

TEST(RendererTextures, UploadedOncePerImageAndFreedWhenTheImageIsGone) {
    REQUIRE_RENDERER(renderer);
    LayeredScene s;
    auto& cache = renderer->renderer().textureCache();
    BitmapPtr green = solidBitmap(4, 4, {0, 255, 0, 255});
    const Bitmap* address = green.get();
    s.frontMaterial()->diffuse()->setContents(green);
    s.back->geometry()->firstMaterial()->diffuse()->setContents(green); // the same image twice
    auto image = renderer->render(s.scene, s.camera, 64, 64);
    EXPECT_EQ(mean(*image, kMiddle, 1), 255);
    EXPECT_TRUE(cache.contains(address));
    const std::size_t held = cache.size();
    renderer->render(s.scene, s.camera, 64, 64);
    EXPECT_EQ(cache.size(), held);

    s.frontMaterial()->diffuse()->setContents(Color::white());
    s.back->geometry()->firstMaterial()->diffuse()->setContents(Color::white());
    green.reset();
    renderer->render(s.scene, s.camera, 64, 64);
    EXPECT_FALSE(cache.contains(address));
    EXPECT_EQ(cache.size(), held - 1);
}

TEST(RendererTextures, FirstUseOfSeveralMapsInOneMaterialKeepsEachInItsSlot) {
    REQUIRE_RENDERER(renderer);
    LayeredScene s;
    s.back->removeFromParentNode();
    auto material = s.frontMaterial();
    material->setLightingModelName(LightingModel::lambert);
    material->setLocksAmbientWithDiffuse(false);
    s.scene->rootNode()->addChildNode(directionalLight({0, 0, -1}));
    // Fresh images, uploaded during this very frame: the white roughness map must not end up as the diffuse.
    material->diffuse()->setContents(solidBitmap(2, 2, {255, 0, 0, 255}));
    material->roughness()->setContents(solidBitmap(2, 2, {255, 255, 255, 255}));
    material->metalness()->setContents(solidBitmap(2, 2, {0, 0, 0, 255}));
    auto image = renderer->render(s.scene, s.camera, 64, 64);
    EXPECT_GT(mean(*image, kMiddle, 0), 200);
    EXPECT_LT(mean(*image, kMiddle, 1), 10);
}

TEST(RendererTextures, EightSixteenBitAndFloatImagesReadAlike) {
    REQUIRE_RENDERER(renderer);
    // Encoded mid grey in 8 and 16 bits, and its linear value as float or as linear grey, all show as encoded 128:
    // only encoded images are decoded.
    auto grey16 = Bitmap::allocate(2, 2, 1, ComponentType::UInt16, ColorModel::grey);
    auto grey8 = Bitmap::allocate(2, 2, 1, ComponentType::UInt8, ColorModel::grey);
    auto linear8 = Bitmap::allocate(2, 2, 1, ComponentType::UInt8, ColorModel::linearGrey);
    auto float3 = Bitmap::allocate(2, 2, 3, ComponentType::Float32, ColorModel::sRGB);
    for (int i = 0; i < 4; ++i) {
        const std::uint16_t half = 32896; // 128/255 of 65535
        std::memcpy(grey16->mutableData() + i * 2, &half, 2);
        grey8->mutableData()[i] = 128;
        linear8->mutableData()[i] = 55; // 0.2156 linear, encoded 128
        const float v = 0.2158f;
        for (int c = 0; c < 3; ++c)
            std::memcpy(float3->mutableData() + (i * 3 + c) * 4, &v, 4);
    }
    for (const BitmapPtr& bitmap : {BitmapPtr(grey8), BitmapPtr(grey16), BitmapPtr(linear8), BitmapPtr(float3)}) {
        LayeredScene s;
        s.frontMaterial()->diffuse()->setContents(bitmap);
        auto image = renderer->render(s.scene, s.camera, 64, 64);
        EXPECT_NEAR(mean(*image, kMiddle, 1), 128, 1.5) << static_cast<int>(bitmap->componentType());
    }
}

// The encoded value (0...255) of a linear one, as the frame's output stores it.
double encoded(double linear) {
    return 255 * (linear <= 0.0031308 ? linear * 12.92 : 1.055 * std::pow(linear, 1 / 2.4) - 0.055);
}

TEST(RendererTextures, EightBitMapsReadAsTheirChannelsSay) {
    REQUIRE_RENDERER(renderer);
    // Grey with alpha, as values: grey in every colour channel, the second channel as alpha over the red quad.
    {
        auto greyAlpha = Bitmap::allocate(3, 3, 2, ComponentType::UInt8, ColorModel::linearGrey);
        for (int i = 0; i < 9; ++i) {
            greyAlpha->mutableData()[i * 2] = 100;
            greyAlpha->mutableData()[i * 2 + 1] = 128;
        }
        LayeredScene s;
        s.frontMaterial()->diffuse()->setContents(BitmapPtr(greyAlpha));
        auto image = renderer->render(s.scene, s.camera, 64, 64);
        const double grey = 100 / 255.0, alpha = 128 / 255.0;
        EXPECT_NEAR(mean(*image, kMiddle, 0), encoded(grey * alpha + (1 - alpha)), 3);
        EXPECT_NEAR(mean(*image, kMiddle, 1), encoded(grey * alpha), 3);
        EXPECT_NEAR(mean(*image, kMiddle, 2), encoded(grey * alpha), 3);
    }
    // Encoded colour three texels wide (rows of 9 bytes, not a multiple of 4): each texel reads as itself, opaque.
    // The middle column is seen; its neighbours differ, so rows read from the wrong offset show.
    {
        auto rows = Bitmap::allocate(3, 2, 3, ComponentType::UInt8, ColorModel::sRGB);
        const std::uint8_t top[3] = {200, 100, 50}, bottom[3] = {20, 60, 220};
        for (int x = 0; x < 3; ++x) {
            std::memcpy(rows->mutableRow(0) + x * 3, top, 3);
            std::memcpy(rows->mutableRow(1) + x * 3, bottom, 3);
            rows->mutableRow(0)[x * 3 + 1] = static_cast<std::uint8_t>(60 + 40 * x);
            rows->mutableRow(1)[x * 3 + 1] = static_cast<std::uint8_t>(20 + 40 * x);
        }
        LayeredScene s;
        s.front->setGeometry(makeQuad(1, 1.0));
        auto material = s.front->geometry()->firstMaterial();
        material->setLightingModelName(LightingModel::constant);
        material->diffuse()->setContents(BitmapPtr(rows));
        material->diffuse()->setMagnificationFilter(FilterMode::nearest);
        auto image = renderer->render(s.scene, s.camera, 64, 64);
        for (int c = 0; c < 3; ++c) {
            EXPECT_NEAR(mean(*image, {24, 14, 40, 26}, c), top[c], 1.5) << "top, channel " << c;
            EXPECT_NEAR(mean(*image, {24, 38, 40, 50}, c), bottom[c], 1.5) << "bottom, channel " << c;
        }
        EXPECT_EQ(mean(*image, {24, 14, 40, 50}, 3), 255);
    }
}

TEST(RendererTextures, ContentsTransformWrapAndFilter) {
    REQUIRE_RENDERER(renderer);
    LayeredScene s;
    s.back->removeFromParentNode();
    s.front->setGeometry(makeQuad(1, 1.0));
    auto material = s.front->geometry()->firstMaterial();
    material->setLightingModelName(LightingModel::constant);
    // Left half black, right half white.
    auto halves = Bitmap::allocate(2, 1, 1, ComponentType::UInt8, ColorModel::grey);
    halves->mutableRow(0)[1] = 255;
    material->diffuse()->setContents(BitmapPtr(halves));
    material->diffuse()->setMagnificationFilter(FilterMode::nearest);
    // The quad fills x 10...54 of 64 at this distance; sample well inside each quarter.
    auto quarters = [&](const BitmapPtr& image) {
        std::vector<int> values;
        for (int x : {16, 27, 37, 48})
            values.push_back(image->row(32)[x * 4] > 128 ? 1 : 0);
        return values;
    };
    EXPECT_EQ(quarters(renderer->render(s.scene, s.camera, 64, 64)), (std::vector<int>{0, 0, 1, 1}));
    // Twice the coordinates, repeating: the pattern shows twice.
    material->diffuse()->setContentsTransform(Transform::scaling(2, 1, 1));
    material->diffuse()->setWrapS(WrapMode::repeat);
    EXPECT_EQ(quarters(renderer->render(s.scene, s.camera, 64, 64)), (std::vector<int>{0, 1, 0, 1}));
    material->diffuse()->setWrapS(WrapMode::mirror);
    EXPECT_EQ(quarters(renderer->render(s.scene, s.camera, 64, 64)), (std::vector<int>{0, 1, 1, 0}));
    material->diffuse()->setWrapS(WrapMode::clamp);
    EXPECT_EQ(quarters(renderer->render(s.scene, s.camera, 64, 64)), (std::vector<int>{0, 1, 1, 1}));
}

TEST(RendererTextures, MapsSeenSmallAreFilteredThroughTheirMipmapsUnlessTheMipFilterIsOff) {
    REQUIRE_RENDERER(renderer);
    LayeredScene s;
    s.back->removeFromParentNode();
    // A checkerboard of single texels, shown about six times smaller than it is.
    auto checker = Bitmap::allocate(256, 256, 1, ComponentType::UInt8, ColorModel::grey);
    for (int y = 0; y < 256; ++y) {
        for (int x = 0; x < 256; ++x)
            checker->mutableRow(y)[x] = (x + y) % 2 ? 255 : 0;
    }
    s.front->setGeometry(makeQuad(1, 1.0));
    auto material = s.front->geometry()->firstMaterial();
    material->setLightingModelName(LightingModel::constant);
    material->diffuse()->setContents(BitmapPtr(checker));
    const Region inside{22, 22, 42, 42};
    // The spread of the pixels' luminance over the region, and their mean.
    auto spread = [&](double& average) {
        auto image = renderer->render(s.scene, s.camera, 64, 64);
        average = luminance(*image, inside);
        double sum = 0;
        for (int y = inside.y0; y < inside.y1; ++y) {
            for (int x = inside.x0; x < inside.x1; ++x) {
                const double d = luminance(*image, {x, y, x + 1, y + 1}) - average;
                sum += d * d;
            }
        }
        return std::sqrt(sum / ((inside.x1 - inside.x0) * (inside.y1 - inside.y0)));
    };
    // Left open, the filter is trilinear: an even grey of half the light (linear 0.5, encoded 188).
    double average = 0;
    EXPECT_LT(spread(average), 4);
    EXPECT_NEAR(average, 188, 4);
    // Switched off, the finest level alone is read: the pattern breaks up into sparkles.
    material->diffuse()->setMipFilter(FilterMode::none);
    EXPECT_GT(spread(average), 30);
}

TEST(RendererTextures, ImagesNamedByPathAreDecodedOnce) {
    REQUIRE_RENDERER(renderer);
    const auto folder = std::filesystem::path(LUMATEX_BINARY_DIR) / "render-test-files";
    std::filesystem::create_directories(folder);
    const auto path = folder / "green.png";
    platform::foundation::writeFileAtomically(path, platform::imaging::encodePNG(*solidBitmap(2, 2, {0, 255, 0, 255})));
    LayeredScene s;
    s.frontMaterial()->diffuse()->setContents(URL::fileURL(path));
    auto image = renderer->render(s.scene, s.camera, 64, 64);
    EXPECT_EQ(mean(*image, kMiddle, 1), 255);
    auto& cache = renderer->renderer().textureCache();
    const std::size_t withFile = cache.size();
    // A file that cannot be read leaves the slot empty (white) rather than failing the frame.
    s.frontMaterial()->diffuse()->setContents((folder / "missing.png").string());
    image = renderer->render(s.scene, s.camera, 64, 64);
    EXPECT_EQ(mean(*image, kMiddle, 0), 255);
    EXPECT_EQ(mean(*image, kMiddle, 3), 255);
    // Once no frame names the file, its image and texture are let go.
    renderer->render(s.scene, s.camera, 64, 64);
    EXPECT_EQ(cache.size(), withFile - 1);
}

TEST(RendererTextures, ImagesAreResolvedWithoutTheSceneLock) {
    REQUIRE_RENDERER(renderer);
    LayeredScene s;
    s.frontMaterial()->diffuse()->setContents("green by name");
    const BitmapPtr green = solidBitmap(2, 2, {0, 255, 0, 255});
    bool resolved = false, lockFree = false;
    renderer->renderer().setImageResolver([&](const Value& contents) -> BitmapPtr {
        const std::string* name = contents.text();
        if (!name || *name != "green by name") return nullptr;
        resolved = true;
        // Another thread (the main thread editing the scene, say) can take the lock while images are read.
        std::thread([&] {
            if (!Transaction::mutex().try_lock()) return;
            lockFree = true;
            Transaction::mutex().unlock();
        }).join();
        return green;
    });
    auto image = renderer->render(s.scene, s.camera, 64, 64);
    renderer->renderer().setImageResolver(nullptr);
    EXPECT_TRUE(resolved);
    EXPECT_TRUE(lockFree);
    EXPECT_EQ(mean(*image, kMiddle, 1), 255);
}

TEST(RendererLights, OmniSpotAmbientAndCategoryMasks) {
    REQUIRE_RENDERER(renderer);
    LayeredScene s;
    s.back->removeFromParentNode();
    auto material = s.frontMaterial();
    material->setLightingModelName(LightingModel::lambert);
    material->diffuse()->setContents(Color::white());
    auto lightNode = Node::make(std::string("Lamp"));
    auto light = std::make_shared<Light>();
    lightNode->setLight(light);
    s.scene->rootNode()->addChildNode(lightNode);
    auto middle = [&] { return luminance(*renderer->render(s.scene, s.camera, 64, 64), kMiddle); };

    light->type = LightType::omni;
    lightNode->setPosition({0, 0, 1});
    const double omni = middle();
    EXPECT_GT(omni, 200);
    light->attenuationStartDistance = 0.2;
    light->attenuationEndDistance = 0.5; // the quad is 1 away: out of reach
    EXPECT_LT(middle(), 5);
    light->attenuationEndDistance = 0;

    light->type = LightType::spot; // shines down -z of its node, at the quad
    light->spotOuterAngle = 40;
    EXPECT_GT(middle(), 200);
    lightNode->setTransform(Transform::rotation(std::numbers::pi, 0, 1, 0) * Transform::translation(0, 0, 1));
    EXPECT_LT(middle(), 5); // turned away

    light->type = LightType::ambient;
    light->intensity = 500;
    const double ambient = middle();
    EXPECT_GT(ambient, 150);
    EXPECT_LT(ambient, omni);
    light->categoryBitMask = 2; // the quad's node is in category 1
    EXPECT_LT(middle(), 5);
}

TEST(RendererAnimation, OnScreenDrawsPresentationValuesSnapshotsTheModel) {
    REQUIRE_RENDERER(renderer);
    auto now = ImplicitAnimation::Clock::now();
    ImplicitAnimation::setClock([&] { return now; });
    LayeredScene s;
    s.back->removeFromParentNode();
    Transaction::begin();
    Transaction::setAnimationDuration(1.0);
    s.front->setOpacity(0.0);
    s.front->setPosition({0.5, 0, 0});
    Transaction::commit();
    now += std::chrono::milliseconds(500);

    auto image = renderer->render(s.scene, s.camera, 64, 64); // snapshots: the model, already gone
    EXPECT_EQ(mean(*image, kMiddle, 3), 0);
    auto options = renderer->renderer().options();
    options.presentationValues = true;
    renderer->renderer().setOptions(options);
    image = renderer->render(s.scene, s.camera, 64, 64);
    options.presentationValues = false;
    renderer->renderer().setOptions(options);
    ImplicitAnimation::setClock(nullptr);
    // Halfway: half opaque, and moved a quarter unit (about 6 pixels) to the right: x 17...48 became 23...54.
    EXPECT_NEAR(mean(*image, {40, 30, 44, 34}, 3), 128, 3);
    EXPECT_EQ(mean(*image, {18, 30, 22, 34}, 3), 0);
    EXPECT_NEAR(mean(*image, {49, 30, 53, 34}, 3), 128, 3);
}
