#include "Platform/Scene/Files/SceneArchive.h"
#include "Platform/Scene/Files/SceneFileError.h"
#include "Platform/Scene/Files/SceneSource.h"
#include "Platform/Scene/tests/SceneFileFixtures.h"

#include <cmath>
#include <limits>

using namespace platform::scene;
using namespace fixtures;
using platform::imaging::Bitmap;
using platform::imaging::BitmapPtr;
using platform::imaging::ColorModel;
using platform::imaging::ComponentType;

namespace {

BitmapPtr floatBitmap() {
    auto bitmap = Bitmap::allocate(3, 2, 3, ComponentType::Float32, ColorModel::sRGB);
    auto* values = reinterpret_cast<float*>(bitmap->mutableData());
    for (int i = 0; i < 18; ++i)
        values[i] = 0.25f * static_cast<float>(i) - 1.0f;
    return bitmap;
}

// A scene that uses every kind of thing the scene graph holds, none left at its default.
ScenePtr richScene() {
    ScenePtr scene = Scene::make();
    scene->background()->setContents(Color::sRGB(0.1, 0.2, 0.3, 0.4));
    const BitmapPtr sky = floatBitmap();
    scene->lightingEnvironment()->setContents(sky);
    scene->lightingEnvironment()->setIntensity(2.5);

    // Interleaved positions and texture coordinates in one block, two sources over it; normals of their own.
    const std::vector<float> interleaved = {0, 0, 0, 0, 1, 1, 0, 0, 1, 1, 1, 1, 0, 1, 0, 0, 1, 0, 0, 0};
    auto block = std::make_shared<const std::vector<std::uint8_t>>(packed(interleaved));
    auto positions = std::make_shared<GeometrySource>(block, GeometrySourceSemantic::vertex, 4, true, 3, 4, 0, 20);
    auto uvs = std::make_shared<GeometrySource>(block, GeometrySourceSemantic::texcoord, 4, true, 2, 4, 12, 20);
    auto colors = std::make_shared<GeometrySource>(
        std::make_shared<const std::vector<std::uint8_t>>(std::vector<std::uint8_t>(16, 200)),
        GeometrySourceSemantic::color, 4, false, 4, 1, 0, 4);
    auto strip = std::make_shared<GeometryElement>(
        std::make_shared<const std::vector<std::uint8_t>>(packed(std::vector<std::uint16_t>{0, 1, 2, 3})),
        GeometryPrimitiveType::triangleStrip, 2, 2);
    GeometryPtr geometry =
        Geometry::make({positions, uvs, colors}, {GeometryElement::triangles({0, 1, 2}, true), strip});
    geometry->setName(std::string("Quad"));
    GeometryTessellator tessellator;
    tessellator.isAdaptive = true;
    tessellator.maximumEdgeLength = 0.0025;
    tessellator.edgeTessellationFactor = 15;
    tessellator.partitionMode = TessellationPartitionMode::fractionalOdd;
    tessellator.smoothingMode = TessellationSmoothingMode::phong;
    geometry->setTessellator(tessellator);
    geometry->setSubdivisionLevel(2);

    MaterialPtr material = Material::make();
    material->setName(std::string("Everything"));
    int n = 0;
    for (const Material::Slot slot : Material::allSlots()) {
        const MaterialPropertyPtr& p = material->property(slot);
        switch (n % 8) {
        case 0:
            p->setContents(Color::extendedSRGB(1.5, -0.25, 0.5, 1));
            break;
        case 1:
            p->setContents(0.375);
            break;
        case 2:
            p->setContents(std::int64_t(7));
            break;
        case 3:
            p->setContents(std::string("/maps/a map.png"));
            break;
        case 4:
            p->setContents(URL("file:///maps/b.glb?offset=12&size=34"));
            break;
        case 5:
            p->setContents(Bytes{1, 2, 3, 0, 255});
            break;
        case 6:
            p->setContents(sky);
            break; // the sky bitmap again: stored once, shared after reading
        case 7:
            p->setContents(Color::grey(0.5, 0.75));
            break;
        }
        p->setIntensity(0.5 + n);
        p->setContentsTransform(Transform::translation(n, 0.5, 0) * Transform::scaling(2, 3, 1));
        p->setWrapS(WrapMode::mirror);
        p->setWrapT(WrapMode::clampToBorder);
        p->setMinificationFilter(FilterMode::nearest);
        p->setMagnificationFilter(FilterMode::none);
        p->setMipFilter(FilterMode::linear);
        p->setMappingChannel(n % 3);
        p->setTextureComponents(ColorMask::green);
        p->setMaxAnisotropy(8);
        ++n;
    }
    material->normal()->setValue(std::string("custom text"), "note");
    material->setLightingModelName(LightingModel::lambert);
    material->setTransparencyMode(TransparencyMode::dualLayer);
    material->setTransparency(0.25);
    material->setShininess(40);
    material->setFresnelExponent(std::numeric_limits<double>::infinity());
    material->setDoubleSided(true);
    material->setLitPerPixel(false);
    material->setFillMode(FillMode::lines);
    material->setCullMode(CullMode::front);
    material->setBlendMode(BlendMode::screen);
    material->setLocksAmbientWithDiffuse(false);
    material->setWritesToDepthBuffer(false);
    material->setReadsFromDepthBuffer(false);
    material->setColorBufferWriteMask(ColorMask::red | ColorMask::alpha);
    material->setValue(0.3, "alphaCutoff");
    MaterialPtr plain = Material::make();
    geometry->setMaterials({material, plain});

    NodePtr root = scene->rootNode();
    NodePtr group = Node::make(std::string("Group"));
    group->setTransform(Transform::rotation(0.3, 1, 2, 3) * Transform::translation(1e-300, -2, 1e300));
    group->setHidden(true);
    group->setOpacity(0.5);
    group->setCastsShadow(false);
    group->setCategoryBitMask(6);
    root->addChildNode(group);
    group->addChildNode(Node::make(geometry, std::string("First")));
    group->addChildNode(Node::make(geometry)); // unnamed, sharing the geometry

    auto camera = std::make_shared<Camera>();
    camera->name = "Lens";
    camera->zNear = 0.005, camera->zFar = 1000, camera->automaticallyAdjustsZRange = true, camera->fieldOfView = 33.5;
    camera->projectionDirection = ProjectionDirection::horizontal, camera->focalLength = 28, camera->sensorHeight = 20;
    camera->usesOrthographicProjection = true, camera->orthographicScale = 3, camera->wantsHDR = true;
    camera->wantsExposureAdaptation = false, camera->exposureOffset = -1.5;
    NodePtr eye = Node::make(std::string("Eye"));
    eye->setCamera(camera);
    root->addChildNode(eye);
    auto light = std::make_shared<Light>();
    light->type = LightType::spot, light->color = Color::sRGB(1, 0.5, 0.25), light->intensity = 1500;
    light->temperature = 4000, light->castsShadow = true, light->shadowRadius = 2,
    light->shadowColor = Color::grey(0.1, 0.9);
    light->attenuationStartDistance = 1, light->attenuationEndDistance = 10, light->spotInnerAngle = 10;
    light->spotOuterAngle = 60, light->categoryBitMask = 3;
    NodePtr lamp = Node::make();
    lamp->setLight(light);
    eye->addChildNode(lamp);
    return scene;
}

void expectSameProperty(const MaterialProperty& a, const MaterialProperty& b, const std::string& where) {
    for (const auto& field : MaterialProperty::fields) {
        if (field.kind == FieldKind::contents) continue; // below: bitmaps compare by their pixels
        EXPECT_EQ(field.get(a), field.get(b)) << where << " " << field.name;
    }
    if (const BitmapPtr bitmap = a.contents().bitmap()) {
        const BitmapPtr other = b.contents().bitmap();
        ASSERT_TRUE(other) << where;
        EXPECT_EQ(other->width(), bitmap->width());
        EXPECT_EQ(other->componentType(), bitmap->componentType());
        EXPECT_EQ(std::memcmp(other->data(), bitmap->data(), bitmap->byteCount()), 0) << where;
    } else {
        EXPECT_EQ(a.contents(), b.contents()) << where;
    }
    EXPECT_EQ(a.customValues(), b.customValues()) << where;
}

void expectSameMaterial(const Material& a, const Material& b) {
    for (const auto& slot : materialSlots)
        expectSameProperty(*a.property(slot.slot), *b.property(slot.slot), std::string(slot.name));
    for (const auto& field : Material::fields)
        EXPECT_EQ(field.get(a), field.get(b)) << field.name;
    EXPECT_EQ(a.customValues(), b.customValues());
}

void expectSameTree(const Node& a, const Node& b) {
    for (const auto& field : Node::fields) {
        if (field.kind == FieldKind::reference) continue;
        EXPECT_EQ(field.get(a), field.get(b)) << field.name;
    }
    ASSERT_EQ(!a.camera(), !b.camera());
    if (a.camera()) {
        EXPECT_EQ(*a.camera(), *b.camera());
    }
    ASSERT_EQ(!a.light(), !b.light());
    if (a.light()) {
        EXPECT_EQ(*a.light(), *b.light());
    }
    ASSERT_EQ(!a.geometry(), !b.geometry());
    if (const GeometryPtr g = a.geometry()) {
        const GeometryPtr h = b.geometry();
        EXPECT_EQ(g->name(), h->name());
        EXPECT_EQ(g->tessellator(), h->tessellator());
        EXPECT_EQ(g->subdivisionLevel(), h->subdivisionLevel());
        ASSERT_EQ(g->sources().size(), h->sources().size());
        for (std::size_t i = 0; i < g->sources().size(); ++i) {
            const GeometrySource &s = *g->sources()[i], &t = *h->sources()[i];
            EXPECT_EQ(*s.data(), *t.data());
            EXPECT_EQ(s.semantic(), t.semantic());
            EXPECT_EQ(s.vectorCount(), t.vectorCount());
            EXPECT_EQ(s.usesFloatComponents(), t.usesFloatComponents());
            EXPECT_EQ(s.componentsPerVector(), t.componentsPerVector());
            EXPECT_EQ(s.bytesPerComponent(), t.bytesPerComponent());
            EXPECT_EQ(s.dataOffset(), t.dataOffset());
            EXPECT_EQ(s.dataStride(), t.dataStride());
        }
        ASSERT_EQ(g->elements().size(), h->elements().size());
        for (std::size_t i = 0; i < g->elements().size(); ++i) {
            EXPECT_EQ(*g->elements()[i]->data(), *h->elements()[i]->data());
            EXPECT_EQ(g->elements()[i]->primitiveType(), h->elements()[i]->primitiveType());
            EXPECT_EQ(g->elements()[i]->primitiveCount(), h->elements()[i]->primitiveCount());
            EXPECT_EQ(g->elements()[i]->bytesPerIndex(), h->elements()[i]->bytesPerIndex());
        }
        ASSERT_EQ(g->materials().size(), h->materials().size());
        for (std::size_t i = 0; i < g->materials().size(); ++i)
            expectSameMaterial(*g->materials()[i], *h->materials()[i]);
    }
    const auto ac = a.childNodes(), bc = b.childNodes();
    ASSERT_EQ(ac.size(), bc.size());
    for (std::size_t i = 0; i < ac.size(); ++i)
        expectSameTree(*ac[i], *bc[i]);
}

} // namespace

TEST(SceneArchive, EverythingTheSceneGraphHoldsReadsBackEqual) {
    TempFolder folder;
    const ScenePtr scene = richScene();
    std::vector<double> progress;
    SceneArchive::write(*scene, folder.path / "rich.scn", [&](double p) { progress.push_back(p); });
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.back(), 1.0);
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    const Bytes bytes = platform::foundation::readFileBytes(folder.path / "rich.scn");
    addFuzzSeed("scene_archive", "rich.scn", bytes);

    const ScenePtr back = SceneSource::read(folder.path / "rich.scn");
    expectSameTree(*scene->rootNode(), *back->rootNode());
    expectSameProperty(*scene->background(), *back->background(), "background");
    expectSameProperty(*scene->lightingEnvironment(), *back->lightingEnvironment(), "lighting environment");
    // Written again, the scene read back gives the same text: nothing was lost or changed on the way.
    EXPECT_EQ(SceneArchive::encode(*back), std::string(bytes.begin(), bytes.end()));

    // What was shared stays shared.
    const auto group = back->nodeWithName("Group")->childNodes();
    ASSERT_EQ(group.size(), 2u);
    EXPECT_EQ(group[0]->geometry(), group[1]->geometry());
    const auto sources = group[0]->geometry()->sources();
    EXPECT_EQ(sources[0]->data(), sources[1]->data());
    const MaterialPtr material = group[0]->geometry()->firstMaterial();
    EXPECT_EQ(material->property(Material::allSlots()[6])->contents().bitmap(),
              back->lightingEnvironment()->contents().bitmap());
}

TEST(SceneArchive, AVersionItDoesNotKnowIsAClearError) {
    const ScenePtr scene = richScene();
    std::string text = SceneArchive::encode(*scene);
    const std::string marker = "\"version\": 1";
    const auto at = text.find(marker);
    ASSERT_NE(at, std::string::npos);
    text.replace(at, marker.size(), "\"version\": 2");
    try {
        SceneArchive::decode(bytesOf(text), "/somewhere/new.scn");
        FAIL() << "a newer archive must not read";
    } catch (const SceneFileError& e) {
        EXPECT_EQ(e.codeValue(), SceneFileError::Code::unsupportedVersion);
        EXPECT_EQ(e.errorDescription(), "The scene file \"/somewhere/new.scn\" could not be read.");
        EXPECT_NE(e.failureReason().find("version 2"), std::string::npos) << e.failureReason();
    }
}

TEST(SceneSource, USDFilesAreReadAndOtherKindsAreNot) {
    TempFolder folder;
    for (const char* name : {"a.usda", "a.USDC"}) {
        SCOPED_TRACE(name);
        writeText(folder.path / name, "#usda 1.0\ndef Xform \"Root\" {}\n");
        const ScenePtr scene = SceneSource::read(folder.path / name);
        ASSERT_EQ(scene->rootNode()->childNodes().size(), 1u);
        EXPECT_EQ(scene->rootNode()->childNodes()[0]->name(), "Root");
    }
    for (const char* name : {"a.GLB", "a.usd", "a.txt"}) {
        SCOPED_TRACE(name);
        writeText(folder.path / name, "#usda 1.0\n");
        try {
            SceneSource::read(folder.path / name);
            FAIL();
        } catch (const SceneFileError& e) {
            EXPECT_EQ(e.codeValue(), SceneFileError::Code::unsupportedFormat);
        }
    }
}

TEST(SceneArchive, AStrayByteInATextDoesNotStopTheArchive) {
    ScenePtr scene = Scene::make();
    scene->background()->setContents(std::string("/photos/caf\xe9.png"));
    const std::string text = SceneArchive::encode(*scene);
    const ScenePtr back = SceneArchive::decode(bytesOf(text));
    EXPECT_EQ(back->background()->contents(), Value(std::string("/photos/caf\xef\xbf\xbd.png")));
}
