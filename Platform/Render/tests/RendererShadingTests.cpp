/*
 * Renders small scenes to bitmaps and judges the shading by the brightness, colour or coverage of
 * chosen pixel regions. A test builds a scene, often through litSphere, renders a reference frame,
 * changes a material slot, light, camera setting or render option, and renders the same scene
 * again, so the order of changes and renders matters. Regions are given as left, top, right and
 * bottom, with right and bottom excluded, and row 0 is the top of the image. Expected values are
 * encoded bytes from 0 to 255, and most bounds are loose margins between two frames or two regions
 * rather than exact colours.
 */
#include <gtest/gtest.h>

#include <array>
#include <functional>

#include "Platform/Render/tests/RenderFixtures.h"

using namespace fixtures;

namespace {

// The object and material stay null until litSphere fills them. The material is the one the
// object's geometry draws with, so a change made through it shows in the next render without
// touching the node again.
struct LitScene {
    ScenePtr scene = Scene::make();
    NodePtr camera = cameraNode();
    NodePtr object;
    MaterialPtr material;
};

// The direction is the way the light travels, not where it comes from: the default {1, 0, 0}
// lights the sphere's -x side. The scene has no environment and no ambient light, so a side turned
// away from the light stays dark until a test adds one.
LitScene litSphere(Vector3 lightDirection = {1, 0, 0}) {
    LitScene s;
    s.object = Node::make(makeSphere(), std::string("Sphere"));
    s.material = s.object->geometry()->firstMaterial();
    s.material->setLightingModelName(LightingModel::physicallyBased);
    s.material->diffuse()->setContents(Color::sRGB(0.8, 0.8, 0.8));
    s.material->roughness()->setContents(0.5);
    s.scene->rootNode()->addChildNode(s.object);
    s.scene->rootNode()->addChildNode(s.camera);
    // Tests that want only image-based light look this node up by the name "Light" and remove it,
    // so the name given by the fixture must stay in step with those lookups.
    s.scene->rootNode()->addChildNode(directionalLight(lightDirection));
    return s;
}

} // namespace

TEST(RendererShading, LitSphereIsBrighterFacingTheLightAndClearAround) {
    REQUIRE_RENDERER(renderer);
    // Light travelling towards -x: the sphere's +x side (image right) faces it.
    LitScene s = litSphere({-1, 0, 0});
    auto image = renderer->render(s.scene, s.camera, 96, 96);
    ASSERT_TRUE(image);
    ASSERT_EQ(image->width(), 96);
    // The two regions mirror each other about the centre column 48 (60 to 68 against 28 to 36), so
    // the only thing that can make them differ is the side the light comes from.
    const double right = luminance(*image, {60, 44, 68, 52});
    const double left = luminance(*image, {28, 44, 36, 52});
    EXPECT_GT(right, 80);
    EXPECT_LT(left, 10);
    EXPECT_GT(right, left + 60);
    EXPECT_EQ(mean(*image, {0, 0, 6, 6}, 3), 0); // clear background stays transparent
    EXPECT_EQ(mean(*image, {44, 44, 52, 52}, 3), 255);
}

namespace {

// Pixels of the sphere (alpha set) whose luminance passes the threshold.
int brightPixels(const Bitmap& image, double threshold) {
    // The weights apply to the encoded bytes as stored and add up to 1, so a grey pixel of 13
    // passes a threshold of 12, while pure blue at 255 scores only about 18 and fails one of 200.
    // The alpha test keeps pixels of the clear background out of the count.
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const std::uint8_t* p = image.row(y) + x * 4;
            if (p[3] > 0 && 0.2126 * p[0] + 0.7152 * p[1] + 0.0722 * p[2] > threshold) ++count;
        }
    }
    return count;
}

} // namespace

TEST(RendererShading, MetalReflectsTheEnvironment) {
    REQUIRE_RENDERER(renderer);
    LitScene s = litSphere();
    // With the directional light gone the environment is the only light left, so whatever the
    // sphere shows comes from the image.
    s.scene->rootNode()->childNode("Light")->removeFromParentNode();
    s.scene->lightingEnvironment()->setContents(environmentImage());
    // Full metalness leaves no diffuse part, and the white diffuse colour then serves as an
    // untinted reflection colour. The low roughness keeps the mirror image sharp enough for the
    // three regions to see different parts of the environment.
    s.material->metalness()->setContents(1.0);
    s.material->roughness()->setContents(0.05);
    s.material->diffuse()->setContents(Color::white());
    auto metal = renderer->render(s.scene, s.camera, 96, 96);
    ASSERT_TRUE(metal);
    saveForInspection(metal, "metal");
    // The sphere's middle mirrors what is behind the camera (the bright patch); its upper part the sky, its lower
    // part the dark ground.
    const double middle = luminance(*metal, {44, 44, 52, 52});
    const double upper = luminance(*metal, {44, 24, 52, 30});
    const double lower = luminance(*metal, {44, 66, 52, 72});
    EXPECT_GT(middle, 240);
    EXPECT_GT(upper, lower + 80);

    // A rough dielectric shows no mirror image: its middle is no brighter than its upper part.
    s.material->metalness()->setContents(0.0);
    s.material->roughness()->setContents(1.0);
    s.material->diffuse()->setContents(Color::sRGB(0.5, 0.5, 0.5));
    auto matte = renderer->render(s.scene, s.camera, 96, 96);
    EXPECT_LT(luminance(*matte, {44, 44, 52, 52}), middle - 60);
    // Only the material changed between the two frames, so the environment must be found again
    // instead of being prepared a second time.
    EXPECT_EQ(renderer->renderer().environmentCount(), 1u); // the maps were made once for both frames
}

TEST(RendererShading, RoughnessWidensTheHighlight) {
    REQUIRE_RENDERER(renderer);
    // Light from behind the camera onto a black dielectric: only the specular highlight is lit.
    LitScene s = litSphere({0, 0, -1});
    s.material->diffuse()->setContents(Color::black());
    std::vector<int> areas;
    // The roughness values must rise, because the checks below compare neighbours by index. If the
    // first area were 100 pixels, the second would need at least 151 and the third at least 227.
    for (double roughness : {0.15, 0.35, 0.6}) {
        s.material->roughness()->setContents(roughness);
        auto image = renderer->render(s.scene, s.camera, 96, 96);
        // The low threshold of 12 lets the dim outskirts of a wide highlight count. A rougher
        // surface spreads the light thinner, so a high threshold could make the area shrink
        // instead of grow.
        areas.push_back(brightPixels(*image, 12));
    }
    EXPECT_GT(areas[0], 0);
    EXPECT_GT(areas[1], areas[0] * 1.5);
    EXPECT_GT(areas[2], areas[1] * 1.5);
}

TEST(RendererShading, NormalMapTiltsTheShadingGreenUp) {
    REQUIRE_RENDERER(renderer);
    auto scene = Scene::make();
    auto camera = cameraNode(3.0);
    auto quad = Node::make(makeQuad(), std::string("Quad"));
    auto material = quad->geometry()->firstMaterial();
    material->setLightingModelName(LightingModel::physicallyBased);
    material->roughness()->setContents(1.0);
    scene->rootNode()->addChildNode(quad);
    scene->rootNode()->addChildNode(camera);
    // Light coming down from above at a grazing angle.
    scene->rootNode()->addChildNode(directionalLight({0, -1, -0.3}));
    // An empty list puts a plain colour in the slot instead of an image, which gives the reference
    // shade. The material is shared by the calls, so each call has to replace what the one before
    // left in the slot.
    auto shade = [&](std::initializer_list<std::uint8_t> normal) {
        if (normal.size() == 0) {
            material->normal()->setContents(Color::white());
        } else {
            material->normal()->setContents(solidBitmap(8, 8, normal));
        }
        auto image = renderer->render(scene, camera, 64, 64);
        return luminance(*image, {24, 24, 40, 40});
    };
    const double flat = shade({});
    // A byte b stands for b / 255 * 2 - 1, so 218 is about 0.71 and 128 about 0: the normal leans
    // 45 degrees up. Its cosine to the light rises from about 0.29 for the flat quad to about
    // 0.88.
    const double towardsTop = shade({128, 218, 218, 255}); // green up: the normal leans to the image's top
    // Green 38 decodes to about -0.70, which leans the normal down and away from the light. The
    // cosine becomes negative, so the quad gets darker than the flat one. A map read with green
    // pointing down would swap these two results.
    const double towardsBottom = shade({128, 38, 218, 255});
    EXPECT_GT(towardsTop, flat + 25);
    EXPECT_LT(towardsBottom, flat - 10);
    // A neutral map changes nothing.
    EXPECT_NEAR(shade({128, 128, 255, 255}), flat, 3);
}

TEST(RendererShading, LightingModels) {
    REQUIRE_RENDERER(renderer);
    // The light comes from the right and from the camera's side, so the highlight falls on the
    // visible half of the sphere, and the left rim still lies in the dark.
    LitScene s = litSphere({-1, 0, -1});
    s.material->diffuse()->setContents(Color::sRGB(0.6, 0.2, 0.2));
    s.material->specular()->setContents(Color::white());
    // One material goes through the whole list of models, so it carries the settings of the
    // classic highlight (specular and shininess) as well as the roughness used by the physically
    // based model.
    s.material->setShininess(0.3);
    s.material->roughness()->setContents(0.2);
    // The two flags are independent: lambert has a lit side but no highlight, and constant has
    // neither.
    struct Case {
        LightingModel model;
        bool litSideBrighter;
        bool highlight;
    };
    const Case cases[] = {{LightingModel::constant, false, false},
                          {LightingModel::lambert, true, false},
                          {LightingModel::blinn, true, true},
                          {LightingModel::phong, true, true},
                          {LightingModel::physicallyBased, true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(lightingModelName(c.model)));
        s.material->setLightingModelName(c.model);
        auto image = renderer->render(s.scene, s.camera, 96, 96);
        saveForInspection(image, "model-" + std::string(lightingModelName(c.model)));
        const double lit = luminance(*image, {64, 44, 70, 52});
        const double dark = luminance(*image, {22, 44, 28, 52});
        if (c.litSideBrighter) {
            EXPECT_GT(lit, dark + 30);
        } else {
            // Without lighting both regions show the plain diffuse colour, so they may differ only
            // by rounding.
            EXPECT_NEAR(lit, dark, 2);
        }
        // A highlight is a near-white spot: green rises far above what the reddish diffuse gives.
        int whitish = 0;
        // The diffuse green of 0.2 encodes as 51 under full white light, so a green above 170 can
        // only come from the white specular part. The comparison below works both ways: models
        // without a highlight must not have a single such pixel.
        for (int y = 0; y < 96; ++y) {
            for (int x = 0; x < 96; ++x)
                whitish += image->row(y)[x * 4 + 1] > 170;
        }
        EXPECT_EQ(whitish > 0, c.highlight) << whitish;
    }
}

TEST(RendererShading, OneValueSlotsReadTheChannelTheirMaskNames) {
    REQUIRE_RENDERER(renderer);
    LitScene s = litSphere({0, 0, -1});
    s.material->diffuse()->setContents(Color::black());
    // A packed map: red says smooth, green says rough.
    s.material->roughness()->setContents(solidBitmap(2, 2, {38, 230, 0, 255}));
    // This frame reads the slot with its mask untouched and gets the red byte, 38 of 255 or about
    // 0.15. After the mask is changed the same image yields the green byte, 230 or about 0.9.
    const int smooth = brightPixels(*renderer->render(s.scene, s.camera, 96, 96), 12);
    // Only the mask changes and the image stays the same, so a renderer that ignored the mask
    // would produce equal counts and fail the check below.
    s.material->roughness()->setTextureComponents(ColorMask::green);
    const int rough = brightPixels(*renderer->render(s.scene, s.camera, 96, 96), 12);
    EXPECT_GT(rough, smooth * 2);
}

TEST(RendererShading, ClearCoatAddsASharpReflectionOverARoughBase) {
    REQUIRE_RENDERER(renderer);
    LitScene s = litSphere({0, 0, -1});
    s.material->diffuse()->setContents(Color::sRGB(0.1, 0.1, 0.4));
    s.material->roughness()->setContents(1.0);
    // The uncoated frame has to be rendered before the coat is set, since both frames use the same
    // material.
    auto base = renderer->render(s.scene, s.camera, 96, 96);
    s.material->clearCoat()->setContents(1.0);
    s.material->clearCoatRoughness()->setContents(0.1);
    auto coated = renderer->render(s.scene, s.camera, 96, 96);
    // A threshold of 200 separates the two layers: the fully rough base spreads its light too thin
    // to reach it anywhere, so pixels above it belong to the coat's narrow highlight.
    EXPECT_GT(brightPixels(*coated, 200), 0);
    EXPECT_EQ(brightPixels(*base, 200), 0);
    // Away from the highlight the coat takes a little of the light: never brighter there.
    EXPECT_LE(luminance(*coated, {20, 44, 26, 52}), luminance(*base, {20, 44, 26, 52}) + 1);
}

TEST(RendererShading, HDRExposureAndToneMapping) {
    REQUIRE_RENDERER(renderer);
    // HDR rendering needs a buffer that holds values above 1 until tone mapping, so the test has
    // nothing to check where float colour buffers are missing.
    if (!renderer->renderer().capabilities().floatColorBuffers) GTEST_SKIP() << "no float colour buffers";
    LitScene s = litSphere({0, 0, -1});
    s.material->roughness()->setContents(1.0);
    s.material->diffuse()->setContents(Color::sRGB(0.5, 0.5, 0.5));
    // This frame is taken before any camera setting changes and is the reference for the last
    // check.
    auto plain = renderer->render(s.scene, s.camera, 64, 64);
    s.camera->camera()->wantsHDR = true;
    auto hdr = renderer->render(s.scene, s.camera, 64, 64);
    s.camera->camera()->exposureOffset = 2;
    auto brighter = renderer->render(s.scene, s.camera, 64, 64);
    s.camera->camera()->exposureOffset = -2;
    auto darker = renderer->render(s.scene, s.camera, 64, 64);
    const Region middle{28, 28, 36, 36};
    EXPECT_GT(luminance(*brighter, middle), luminance(*hdr, middle) + 30);
    EXPECT_LT(luminance(*darker, middle), luminance(*hdr, middle) - 30);
    // The exposure only applies with HDR on.
    s.camera->camera()->wantsHDR = false;
    // The exposure offset is still -2 here. Matching the plain frame therefore shows that the
    // offset is ignored, not merely that it was put back to zero.
    auto off = renderer->render(s.scene, s.camera, 64, 64);
    EXPECT_NEAR(luminance(*off, middle), luminance(*plain, middle), 1);
}

TEST(RendererShading, BackgroundColourEnvironmentOrClear) {
    REQUIRE_RENDERER(renderer);
    LitScene s = litSphere();
    const Region corner{0, 0, 8, 8};
    s.scene->background()->setContents(Color::sRGB(0, 0, 1));
    auto blue = renderer->render(s.scene, s.camera, 48, 48);
    EXPECT_EQ(mean(*blue, corner, 3), 255);
    EXPECT_EQ(mean(*blue, corner, 2), 255);
    EXPECT_EQ(mean(*blue, corner, 0), 0);
    // The sky behind the sphere: looking down -z at the horizon, the upper corners see the bright sky.
    s.scene->background()->setContents(environmentImage());
    auto sky = renderer->render(s.scene, s.camera, 48, 48);
    EXPECT_EQ(mean(*sky, corner, 3), 255);
    EXPECT_GT(luminance(*sky, corner), 200);
    // The lower left corner looks below the horizon, at the dark ground. Together with the check
    // above it fails if the background is drawn upside down.
    EXPECT_LT(luminance(*sky, {0, 40, 8, 48}), 90);
    // An empty value takes the background away again, and the corner returns to alpha 0 instead of
    // keeping the sky of the previous frame.
    s.scene->background()->setContents(Value());
    auto clear = renderer->render(s.scene, s.camera, 48, 48);
    EXPECT_EQ(mean(*clear, corner, 3), 0);
}

TEST(RendererDisplacement, TessellationRaisesAFlatQuadSeenEdgeOn) {
    REQUIRE_RENDERER(renderer);
    auto scene = Scene::make();
    // Seen exactly edge-on from +x, the flat quad covers almost nothing; the displaced bump in its middle stands
    // up towards +z and shows as a silhouette.
    auto camera = cameraNode(0);
    // The rotation applies first and the translation second: the camera, which looks along -z by
    // default, is turned to look along -x and then moved to x = 3. In the other order the turn
    // would swing its position off the x axis.
    camera->setTransform(Transform::rotation(std::numbers::pi / 2, 0, 1, 0) * Transform::translation(3, 0, 0));
    auto quad = Node::make(makeQuad(), std::string("Quad"));
    auto material = quad->geometry()->firstMaterial();
    // Seen from the side, parts of the bump may turn their back to the camera, and culling them
    // would eat into the silhouette being counted.
    material->setDoubleSided(true);
    material->setLightingModelName(LightingModel::constant);
    // Linear grey keeps the bytes as plain heights, 0 or 1, with no colour decoding.
    auto bump = Bitmap::allocate(64, 64, 1, ComponentType::UInt8, ColorModel::linearGrey);
    // The bump is a disc of radius 12 texels around (32, 32). In row 32, x = 43 gives 121 < 144
    // and is raised, while x = 44 gives exactly 144 and stays flat. The corners of the map are
    // therefore zero.
    for (int y = 0; y < 64; ++y) {
        for (int x = 0; x < 64; ++x)
            bump->mutableRow(y)[x] = (x - 32) * (x - 32) + (y - 32) * (y - 32) < 144 ? 255 : 0;
    }
    material->displacement()->setContents(BitmapPtr(bump));
    material->displacement()->setIntensity(0.6);
    scene->rootNode()->addChildNode(quad);
    scene->rootNode()->addChildNode(camera);

    // Renders with the given tessellator and path and returns the number of covered pixels. The
    // tessellator stays on the geometry until the next call replaces it, but the hardware option
    // is switched back on before returning, so it does not carry over into later renders.
    auto renderWith = [&](std::optional<GeometryTessellator> tessellator, bool hardware) {
        quad->geometry()->setTessellator(tessellator);
        auto options = renderer->renderer().options();
        options.hardwareTessellation = hardware;
        renderer->renderer().setOptions(options);
        auto image = renderer->render(scene, camera, 64, 64);
        saveForInspection(image, std::string("edge-on-") + (tessellator ? "tessellated" : "flat") +
                                     (hardware ? "-gpu" : "-cpu"));
        options.hardwareTessellation = true;
        renderer->renderer().setOptions(options);
        return opaquePixels(*image);
    };
    const int untessellated = renderWith(std::nullopt, true);
    EXPECT_LT(untessellated, 70); // the corners carry no height: at most the quad's edge line
    // The adaptive tessellator splits edges until they are short enough, while the fixed one below
    // gives edges and interior a set factor. Both must place vertices inside the disc, because the
    // quad's own corners miss it.
    GeometryTessellator adaptive;
    adaptive.isAdaptive = true;
    adaptive.maximumEdgeLength = 0.05;
    GeometryTessellator fixed;
    fixed.edgeTessellationFactor = 15;
    fixed.insideTessellationFactor = 15;
    for (bool hardware : {true, false}) {
        // Without hardware support only the GPU round is left out. The CPU round still runs, so
        // displacement is checked on such machines too.
        if (hardware && !renderer->renderer().capabilities().tessellation) continue;
        SCOPED_TRACE(hardware ? "GPU tessellation" : "CPU subdivision");
        EXPECT_GT(renderWith(adaptive, hardware), untessellated + 150);
        EXPECT_GT(renderWith(fixed, hardware), untessellated + 150);
    }
}

TEST(RendererDisplacement, DisplacementChangesTheSilhouette) {
    REQUIRE_RENDERER(renderer);
    LitScene s = litSphere();
    const int plain = opaquePixels(*renderer->render(s.scene, s.camera, 64, 64));
    s.material->displacement()->setContents(solidBitmap(4, 4, {255, 255, 255, 255}));
    // The map is white throughout, so the surface moves outwards by the full 0.3 everywhere and
    // the sphere grows without changing shape. The bound of 1.5 below leaves slack under the
    // expected area factor of 1.3 * 1.3 = 1.69.
    s.material->displacement()->setIntensity(0.3);
    const int displaced = opaquePixels(*renderer->render(s.scene, s.camera, 64, 64));
    // The radius grows by 30 %, the covered area by about 70 %.
    EXPECT_GT(displaced, plain * 1.5);
}

TEST(RendererDisplacement, ADisplacedBoxStaysClosed) {
    REQUIRE_RENDERER(renderer);
    // A box whose faces each have their own vertices, normals and uvs, turned to show three faces and their edges.
    auto scene = Scene::make();
    auto box = Node::make(makeBox(), std::string("Box"));
    box->setTransform(Transform::rotation(0.6, 0, 1, 0) * Transform::rotation(0.35, 1, 0, 0));
    auto material = box->geometry()->firstMaterial();
    material->setLightingModelName(LightingModel::constant);
    auto camera = cameraNode(5.0, 40);
    scene->rootNode()->addChildNode(box);
    scene->rootNode()->addChildNode(camera);
    // Bricks whose mortar runs along the map's right and bottom edges: the heights on the two sides of most edges of
    // the box differ, as they do for a photo that does not tile.
    auto bricks = Bitmap::allocate(64, 64, 1, ComponentType::UInt8, ColorModel::linearGrey);
    // The pattern repeats every 16 texels with mortar in the last two, 14 and 15. Column 63 gives
    // 63 % 16 = 15 and is mortar, while column 0 is brick, so the left and right edges of the map
    // never agree in height, nor do most of its top and bottom.
    for (int y = 0; y < 64; ++y) {
        for (int x = 0; x < 64; ++x)
            bricks->mutableRow(y)[x] = x % 16 >= 14 || y % 16 >= 14 ? 0 : 255;
    }
    // This frame has to come before the displacement is set: it is the silhouette that the
    // displaced frames are held against.
    const auto flat = renderer->render(scene, camera, 96, 96);
    ASSERT_TRUE(flat);
    material->displacement()->setContents(BitmapPtr(bricks));
    material->displacement()->setIntensity(0.15);

    GeometryTessellator fixed;
    fixed.edgeTessellationFactor = 16;
    fixed.insideTessellationFactor = 16;
    GeometryTessellator adaptive;
    adaptive.isAdaptive = true;
    adaptive.maximumEdgeLength = 0.1;
    // A copy of the adaptive settings with a different edge length and spacing, so changes to the
    // adaptive tessellator above carry over to this case.
    GeometryTessellator fractional = adaptive;
    fractional.maximumEdgeLength = 0.07;
    fractional.partitionMode = TessellationPartitionMode::fractionalOdd;
    struct Case {
        const char* name;
        std::optional<GeometryTessellator> tessellator;
        bool hardware;
    };
    const Case cases[] = {{"corners displaced", std::nullopt, true},
                          {"GPU fixed factors", fixed, true},
                          {"GPU adaptive", adaptive, true},
                          {"GPU adaptive, fractional spacing", fractional, true},
                          {"CPU subdivision", fixed, false}};
    for (const Case& c : cases) {
        // Only cases that need GPU tessellation are skipped. The case without a tessellator has
        // its hardware flag set but needs no support, so it runs everywhere.
        if (c.tessellator && c.hardware && !renderer->renderer().capabilities().tessellation) continue;
        SCOPED_TRACE(c.name);
        box->geometry()->setTessellator(c.tessellator);
        auto options = renderer->renderer().options();
        options.hardwareTessellation = c.hardware;
        renderer->renderer().setOptions(options);
        const auto displaced = renderer->render(scene, camera, 96, 96);
        // The option is put back before the checks, so a later use of this renderer does not
        // inherit the CPU path from the last case.
        options.hardwareTessellation = true;
        renderer->renderer().setOptions(options);
        saveForInspection(displaced, std::string("closed-box-") + c.name);
        // Every height is zero or outwards, so whatever the box covered the displaced box covers: the background
        // showing within the box's silhouette means the surface has come apart.
        int holes = 0;
        // A pixel counts as a hole only where the flat box covers it fully. Pixels on the flat
        // outline with partial alpha are left out, since they would blur the result.
        for (int y = 0; y < 96; ++y) {
            for (int x = 0; x < 96; ++x)
                holes += flat->row(y)[x * 4 + 3] == 255 && displaced->row(y)[x * 4 + 3] < 255;
        }
        EXPECT_EQ(holes, 0);
        // A renderer that ignored the displacement would leave no holes either. Asking for 5 %
        // more covered pixels proves that the surface really moved.
        EXPECT_GT(opaquePixels(*displaced), opaquePixels(*flat) * 1.05);
    }
}

TEST(RendererShading, EmissiveReflectiveAndMultiplyingSlots) {
    REQUIRE_RENDERER(renderer);
    struct Case {
        const char* name;
        // Runs after the common scene and material are built, so a case may override the defaults,
        // such as the black diffuse and the lighting model.
        std::function<void(Scene&, Material&)> setUp;
        std::array<double, 3> expected; // mean red, green, blue in the middle, 0...255
    };
    const Case cases[] = {
        {"emission", [](Scene&, Material& m) { m.emission()->setContents(Color::sRGB(1, 0, 0)); }, {255, 0, 0}},
        {"emission intensity",
         [](Scene&, Material& m) {
             m.emission()->setContents(Color::sRGB(1, 0, 0));
             // The intensity scales linear light: 1.0 * 0.214 encodes to about 0.5, or 128 of 255.
             // Scaling the encoded value instead would give about 55 and fail.
             m.emission()->setIntensity(0.2140); // linear 0.214 encodes as sRGB 0.5
         },
         {128, 0, 0}},
        {"self-illumination",
         [](Scene&, Material& m) { m.selfIllumination()->setContents(Color::sRGB(0, 1, 0)); },
         {0, 255, 0}},
        {"multiply",
         [](Scene&, Material& m) {
             m.setLightingModelName(LightingModel::constant);
             m.diffuse()->setContents(Color::white());
             // The slot multiplies the finished colour per channel: white (1, 1, 1) times blue (0,
             // 0, 1) leaves only blue.
             m.multiply()->setContents(Color::sRGB(0, 0, 1));
         },
         {0, 0, 255}},
        {"ambient under an ambient light",
         [](Scene& s, Material& m) {
             m.setLightingModelName(LightingModel::lambert);
             // While the lock is on, the ambient slot follows the diffuse one, which is black
             // here, and the quad would stay black under the ambient light.
             m.setLocksAmbientWithDiffuse(false);
             m.ambient()->setContents(Color::sRGB(0, 1, 1));
             auto light = std::make_shared<Light>();
             light->type = LightType::ambient;
             auto node = Node::make(std::string("Ambient"));
             node->setLight(light);
             s.rootNode()->addChildNode(node);
         },
         {0, 255, 255}},
        {"reflective mirrors the environment",
         [](Scene& s, Material& m) {
             m.setLightingModelName(LightingModel::blinn);
             m.reflective()->setContents(Color::white());
             s.lightingEnvironment()->setContents(environmentImage());
         },
         {255, 255, 255}}, // the middle mirrors the bright patch behind the camera; black diffuse adds nothing
        {"reflective under a dimmed environment",
         [](Scene& s, Material& m) {
             m.setLightingModelName(LightingModel::blinn);
             m.reflective()->setContents(Color::white());
             s.lightingEnvironment()->setContents(environmentImage());
             // The same set-up as the case before, with the environment turned down to nothing. A
             // black result shows that the reflection follows the environment's intensity.
             s.lightingEnvironment()->setIntensity(0.0);
         },
         {0, 0, 0}},
        {"reflective image",
         [](Scene&, Material& m) {
             m.setLightingModelName(LightingModel::blinn);
             // Here the image sits in the material's own slot and the scene has no environment, so
             // the reflection can only come from the slot.
             m.reflective()->setContents(environmentImage());
         },
         {255, 255, 255}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a fresh scene and material, so lights, environments and slots set by one
        // case cannot leak into the next.
        auto scene = Scene::make();
        auto camera = cameraNode(3.0);
        auto quad = Node::make(makeQuad(), std::string("Quad"));
        auto material = quad->geometry()->firstMaterial();
        material->setLightingModelName(LightingModel::physicallyBased);
        // Black diffuse adds no light of its own, which leaves the slot under test as the only
        // source of colour unless the case changes it.
        material->diffuse()->setContents(Color::black());
        scene->rootNode()->addChildNode(quad);
        scene->rootNode()->addChildNode(camera);
        c.setUp(*scene, *material);
        auto image = renderer->render(scene, camera, 64, 64);
        for (int channel = 0; channel < 3; ++channel) {
            EXPECT_NEAR(mean(*image, {28, 28, 36, 36}, channel), c.expected[static_cast<std::size_t>(channel)], 3)
                << "channel " << channel;
        }
    }
}

TEST(RendererShading, EnvironmentIntensityAndOcclusionScaleImageBasedLight) {
    REQUIRE_RENDERER(renderer);
    LitScene s = litSphere();
    s.scene->rootNode()->childNode("Light")->removeFromParentNode();
    s.scene->lightingEnvironment()->setContents(environmentImage());
    s.material->roughness()->setContents(1.0);
    const Region upper{44, 24, 52, 30};
    const double full = luminance(*renderer->render(s.scene, s.camera, 96, 96), upper);
    // A quarter of the linear light is not a quarter of the byte: linear 0.5 encodes as 188 and
    // 0.125 as about 99. The check below therefore asks for a drop of 50 and not for a ratio.
    s.scene->lightingEnvironment()->setIntensity(0.25);
    const double quarter = luminance(*renderer->render(s.scene, s.camera, 96, 96), upper);
    // The intensity goes back to full before occlusion is set, so the last frame differs from the
    // first in the occlusion alone.
    s.scene->lightingEnvironment()->setIntensity(1.0);
    s.material->ambientOcclusion()->setContents(Color::black());
    const double occluded = luminance(*renderer->render(s.scene, s.camera, 96, 96), upper);
    EXPECT_GT(full, 150);
    EXPECT_LT(quarter, full - 50);
    EXPECT_LT(occluded, 3);
}

namespace {

// An even sky of radiance 1 with a small sun of 5000 (real outdoor skies reach 10^3 to 10^5) on the horizon, behind
// the camera and to its left, along (-0.6, 0, 1).
BitmapPtr skyWithSun(int w, int h) {
    auto bitmap = Bitmap::allocate(w, h, 3, ComponentType::Float32, ColorModel::sRGB);
    // The longitude becomes a horizontal position from 0 to 1. Here atan2 gives about -2.60, so
    // sunU is 0.5 - 0.414 = 0.086, which is about texel 22 of 256. A sunV of 0.5 is the horizon.
    const double sunU = 0.5 + std::atan2(-0.6, -1.0) / (2 * std::numbers::pi), sunV = 0.5;
    for (int y = 0; y < h; ++y) {
        auto* row = reinterpret_cast<float*>(bitmap->mutableRow(y));
        for (int x = 0; x < w; ++x) {
            // Distances run from texel centres, hence the added halves. At 256 by 128 the limit of
            // 2.5 on the squared distance selects 8 texels around (22, 64), a tiny but very bright
            // spot.
            const double du = (x + 0.5) - sunU * w, dv = (y + 0.5) - sunV * h;
            const float value = du * du + dv * dv < 2.5 ? 5000.0f : 1.0f;
            for (int c = 0; c < 3; ++c)
                row[x * 3 + c] = value;
        }
    }
    return bitmap;
}

} // namespace

TEST(RendererShading, ARoughSphereUnderABrightSunShadesSmoothly) {
    REQUIRE_RENDERER(renderer);
    LitScene s = litSphere();
    s.scene->rootNode()->childNode("Light")->removeFromParentNode();
    s.scene->lightingEnvironment()->setContents(skyWithSun(256, 128));
    s.scene->lightingEnvironment()->setIntensity(0.02); // keeps the sun's highlight below white
    s.material->diffuse()->setContents(Color::sRGB(0.5, 0.5, 0.5));
    for (double roughness : {0.3, 0.6}) {
        SCOPED_TRACE(testing::Message() << "roughness " << roughness);
        s.material->roughness()->setContents(roughness);
        auto image = renderer->render(s.scene, s.camera, 128, 128);
        saveForInspection(image, "sun-on-roughness-" + std::to_string(int(roughness * 10)));
        // Along the middle row, inside the rim: the light rises to one peak towards the sun and falls away from it,
        // with no ring or ripple stepping back on the way.
        std::vector<int> line;
        // Reads 60 single pixels along row 64. Rounding to whole values lets differences of less
        // than one step pass as equal, so tiny noise does not count as a ripple.
        for (int x = 34; x < 94; ++x)
            line.push_back(static_cast<int>(std::lround(luminance(*image, {x, 64, x + 1, 65}))));
        const auto peak = std::max_element(line.begin(), line.end());
        EXPECT_TRUE(std::is_sorted(line.begin(), peak + 1)) << testing::PrintToString(line);
        EXPECT_TRUE(std::is_sorted(peak, line.end(), std::greater<>())) << testing::PrintToString(line);
        // A flat line would pass both order checks, so the peak must also stand clear of the right
        // end, the side away from the sun.
        EXPECT_GT(*peak, line.back() + 15); // the sun shows
    }
}

// Two materials in one frame, one slot a map in each where the other has a colour; then the same materials with
// the two swapped, so that each is drawn by a program sampling other slots than in the frame before.
TEST(RendererShading, SlotsShowTheirMapOrColourAsTheyChangeBetweenFrames) {
    REQUIRE_RENDERER(renderer);
    auto scene = Scene::make();
    auto camera = cameraNode(3.0);
    scene->rootNode()->addChildNode(camera);
    const BitmapPtr red = solidBitmap(4, 4, {255, 0, 0, 255});
    const BitmapPtr blue = solidBitmap(4, 4, {0, 0, 255, 255});
    MaterialPtr materials[2];
    for (int side = 0; side < 2; ++side) {
        auto quad = Node::make(makeQuad(1, 0.5), std::string("Quad"));
        quad->setPosition({side == 0 ? -0.6 : 0.6, 0, 0});
        materials[side] = quad->geometry()->firstMaterial();
        materials[side]->setLightingModelName(LightingModel::constant);
        scene->rootNode()->addChildNode(quad);
    }
    // The red map and the blue emission colour add up to magenta. If a slot kept the contents or
    // sampling of another frame or material, at least one channel would be wrong.
    const auto mapsOnDiffuse = [&](Material& m) {
        m.diffuse()->setContents(red);
        m.emission()->setContents(Color::sRGB(0, 0, 1));
    };
    // The counterpart, with a colour on diffuse and a map on emission: green plus blue gives cyan.
    // Its diffuse colour is not the other material's red, so a mix-up between the two materials
    // also shows.
    const auto mapsOnEmission = [&](Material& m) {
        m.diffuse()->setContents(Color::sRGB(0, 1, 0));
        m.emission()->setContents(blue);
    };
    const std::array<double, 3> magenta{255, 0, 255}, cyan{0, 255, 255};
    // In frame 0 the left quad (index 0) has its map on diffuse and the right one on emission. In
    // frame 1 the index 1 - frame swaps them, so the regions expected to be magenta and cyan swap
    // as well.
    for (int frame = 0; frame < 2; ++frame) {
        SCOPED_TRACE(frame);
        mapsOnDiffuse(*materials[frame]);
        mapsOnEmission(*materials[1 - frame]);
        auto image = renderer->render(scene, camera, 64, 64);
        const Region left{14, 29, 20, 35}, right{44, 29, 50, 35};
        for (int channel = 0; channel < 3; ++channel) {
            const auto c = static_cast<std::size_t>(channel);
            EXPECT_NEAR(mean(*image, frame == 0 ? left : right, channel), magenta[c], 3) << "channel " << channel;
            EXPECT_NEAR(mean(*image, frame == 0 ? right : left, channel), cyan[c], 3) << "channel " << channel;
        }
    }
}
