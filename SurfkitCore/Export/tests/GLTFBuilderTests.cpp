// The glTF builder: the node walk, cameras, geometry with its buffers, materials with their textures and the packed
// channel images.
#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <numbers>

#include "Platform/Imaging/ImageCodec.h"
#include "Platform/Imaging/ImageConversions.h"
#include "SurfkitCore/Export/GLTFBuilder.h"
#include "SurfkitCore/Export/PackedChannelImage.h"
#include "SurfkitCore/Export/tests/ExportTestSupport.h"

namespace surfkit {
namespace {

namespace fs = std::filesystem;
namespace scn = platform::scene;
namespace img = platform::imaging;
using scn::Color;
using scn::GeometrySource;
using scn::GeometrySourceSemantic;
using scn::Value;

scn::SharedBytes bytesOf(std::vector<std::uint8_t> bytes) {
    return std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes));
}

std::shared_ptr<GeometrySource> positionsOf(const std::vector<float>& values) {
    return GeometrySource::fromFloats(values, 3, GeometrySourceSemantic::vertex);
}

const std::vector<float> triangle{0, 0, 0, 1, 0, 0, 0, 2, -1};

scn::GeometryPtr triangleGeometry(std::vector<scn::GeometryElementPtr> elements = {},
                                  std::vector<scn::GeometrySourcePtr> extra = {}) {
    if (elements.empty()) elements.push_back(scn::GeometryElement::triangles({0, 1, 2}));
    std::vector<scn::GeometrySourcePtr> sources{positionsOf(triangle)};
    sources.insert(sources.end(), extra.begin(), extra.end());
    return scn::Geometry::make(sources, elements);
}

img::BitmapPtr greyBitmap(int width, int height, std::uint8_t value) {
    auto bitmap = img::Bitmap::allocate(width, height, 1, img::ComponentType::UInt8, img::ColorModel::grey);
    std::memset(bitmap->mutableRow(0), value, bitmap->byteCount());
    return bitmap;
}

class GLTFBuilderTests : public testing::ExportTest {
protected:
    GLTFAsset build(const scn::NodePtr& node, PBRDocumentFileType type = PBRDocumentFileType::glTFBinary,
                    std::vector<ExportItem> items = {}) {
        exportInfo_ = std::make_unique<ExportInfo>(info(folder_ / "scene.gltf"));
        exportInfo_->fileType = type;
        exportInfo_->items = std::move(items);
        return GLTFBuilder(*exportInfo_, buffers_).asset(node);
    }
    GLTFMaterialPtr buildMaterial(const scn::MaterialPtr& material,
                                  PBRDocumentFileType type = PBRDocumentFileType::glTFBinary,
                                  std::vector<ExportItem> items = {}) {
        auto geometry = triangleGeometry();
        geometry->setMaterials({material});
        asset_ = build(scn::Node::make(geometry), type, std::move(items));
        return asset_.materials.at(0);
    }
    std::vector<std::uint8_t> viewBytes(const GLTFBufferViewPtr& view) {
        const auto& data = buffers_.currentStore().data();
        return {data.begin() + view->byteOffset, data.begin() + view->byteOffset + view->byteLength};
    }
    img::BitmapPtr decoded(const GLTFTextureInfoPtr& reference) {
        return img::decodeImage(viewBytes(reference->texture->source->bufferView));
    }

    std::unique_ptr<ExportInfo> exportInfo_;
    GLTFBufferCoordinator buffers_;
    GLTFAsset asset_;
};

TEST_F(GLTFBuilderTests, WalksTheTreeInPreOrder) {
    auto a = scn::Node::make();
    auto b = scn::Node::make("B");
    auto c = scn::Node::make("C");
    auto d = scn::Node::make("C");
    auto unnamed = scn::Node::make();
    a->addChildNode(b);
    a->addChildNode(c);
    b->addChildNode(d);
    c->addChildNode(unnamed);
    const GLTFAsset asset = build(a);
    ASSERT_EQ(asset.nodes.size(), 5u);
    EXPECT_EQ(asset.nodes[0]->name, "root");
    EXPECT_EQ(asset.nodes[1]->name, "B");
    EXPECT_EQ(asset.nodes[2], asset.nodes[1]->children.at(0));
    EXPECT_EQ(asset.nodes[3]->name, "C");
    EXPECT_EQ(asset.nodes[4]->name, std::nullopt);
    EXPECT_EQ(asset.nodes[0]->children, (std::vector<GLTFNodePtr>{asset.nodes[1], asset.nodes[3]}));
    ASSERT_EQ(asset.scenes.size(), 1u);
    EXPECT_EQ(asset.scenes[0]->nodes, (std::vector<GLTFNodePtr>{asset.nodes[0]}));
    EXPECT_EQ(asset.extensionsUsed, (std::vector<std::string>{"KHR_materials_clearcoat"}));
}

TEST_F(GLTFBuilderTests, WritesTransformsColumnByColumnAndCamerasWithTheirRequiredValues) {
    auto node = scn::Node::make("N");
    node->setTransform(scn::Transform::translation(1, 2, 3));
    auto perspective = std::make_shared<scn::Camera>();
    perspective->fieldOfView = 60;
    node->setCamera(perspective);
    auto child = scn::Node::make("O");
    auto orthographic = std::make_shared<scn::Camera>();
    orthographic->usesOrthographicProjection = true;
    orthographic->orthographicScale = 3;
    child->setCamera(orthographic);
    node->addChildNode(child);
    const GLTFAsset asset = build(node);
    EXPECT_EQ(asset.nodes[0]->matrix, (std::array<float, 16>{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 1, 2, 3, 1}));
    ASSERT_EQ(asset.cameras.size(), 2u);
    EXPECT_EQ(asset.cameras[0]->type, GLTFCameraType::perspective);
    EXPECT_FLOAT_EQ(asset.cameras[0]->yfov, float(std::numbers::pi / 3));
    EXPECT_EQ(asset.cameras[0]->znear, 1);
    EXPECT_EQ(asset.cameras[0]->zfar, 100);
    EXPECT_EQ(asset.cameras[1]->type, GLTFCameraType::orthographic);
    EXPECT_EQ(asset.cameras[1]->xmag, 3);
    EXPECT_EQ(asset.cameras[1]->ymag, 3);
}

TEST_F(GLTFBuilderTests, ASingleTriangleGetsInterleavedVerticesAndItsIndices) {
    const GLTFAsset asset = build(scn::Node::make(triangleGeometry()));
    ASSERT_EQ(asset.meshes.size(), 1u);
    ASSERT_EQ(asset.meshes[0]->primitives.size(), 1u);
    const GLTFPrimitive& primitive = asset.meshes[0]->primitives[0];
    EXPECT_EQ(primitive.mode, GLTFPrimitiveMode::triangles);
    EXPECT_EQ(primitive.material, nullptr);
    ASSERT_EQ(asset.bufferViews.size(), 2u);
    const auto vertices = asset.bufferViews[0];
    EXPECT_EQ(vertices->byteLength, 96);
    EXPECT_EQ(vertices->byteStride, 32);
    EXPECT_EQ(vertices->target, 34962);
    ASSERT_EQ(asset.accessors.size(), 4u);
    EXPECT_EQ(primitive.attributes[0].first, "POSITION");
    EXPECT_EQ(primitive.attributes[0].second->min, (std::vector<float>{0, 0, -1}));
    EXPECT_EQ(primitive.attributes[0].second->max, (std::vector<float>{1, 2, 0}));
    EXPECT_EQ(primitive.attributes[1].second->byteOffset, 12);
    EXPECT_EQ(primitive.attributes[2].second->byteOffset, 24);
    EXPECT_EQ(primitive.attributes[2].second->dimension, 2);
    EXPECT_EQ(primitive.indices, asset.accessors[3]);
    EXPECT_EQ(primitive.indices->count, 3);
    std::vector<float> second(8);
    std::memcpy(second.data(), viewBytes(vertices).data() + 32, 32);
    EXPECT_EQ(second, (std::vector<float>{1, 0, 0, 1, 0, 0, 0, 0}));
}

TEST_F(GLTFBuilderTests, NormalsAreWrittenUnitLength) {
    auto normals = GeometrySource::fromFloats({0, 0, 2, 0, 3, 4, 0, 0, 0}, 3, GeometrySourceSemantic::normal);
    const GLTFAsset asset = build(scn::Node::make(triangleGeometry({}, {normals})));
    std::vector<float> data(24);
    std::memcpy(data.data(), viewBytes(asset.bufferViews[0]).data(), 96);
    EXPECT_EQ((std::vector<float>{data[3], data[4], data[5]}), (std::vector<float>{0, 0, 1}));
    EXPECT_EQ((std::vector<float>{data[11], data[12], data[13]}), (std::vector<float>{0, 0.6f, 0.8f}));
    EXPECT_EQ((std::vector<float>{data[19], data[20], data[21]}), (std::vector<float>{1, 0, 0}));
}

TEST_F(GLTFBuilderTests, IndexWidthsGiveTheirComponentTypesAndOthersAreSkipped) {
    struct Case {
        int bytesPerIndex;
        int componentType; // 0: skipped
        std::int64_t byteLength;
    };
    for (const Case c : {Case{1, 5121, 3}, Case{2, 5123, 6}, Case{4, 5125, 12}, Case{3, 0, 0}}) {
        std::vector<std::uint8_t> data(static_cast<std::size_t>(3 * c.bytesPerIndex), 0);
        for (int i = 0; i < 3; ++i)
            data[static_cast<std::size_t>(i * c.bytesPerIndex)] = static_cast<std::uint8_t>(i);
        auto element = std::make_shared<scn::GeometryElement>(bytesOf(data), scn::GeometryPrimitiveType::triangles, 1,
                                                              c.bytesPerIndex);
        buffers_.clear();
        const GLTFAsset asset = build(scn::Node::make(triangleGeometry({element})));
        if (c.componentType == 0) {
            EXPECT_TRUE(asset.meshes.empty());
            EXPECT_TRUE(asset.accessors.empty());
            EXPECT_TRUE(asset.bufferViews.empty());
            continue;
        }
        const auto& indices = asset.meshes.at(0)->primitives.at(0).indices;
        EXPECT_EQ(indices->componentType, c.componentType);
        EXPECT_EQ(indices->min, (std::vector<float>{0}));
        EXPECT_EQ(indices->max, (std::vector<float>{2}));
        EXPECT_EQ(indices->bufferView->byteLength, c.byteLength);
        EXPECT_EQ(indices->bufferView->byteOffset, 96);
        EXPECT_EQ(buffers_.currentStore().byteOffset(), 96 + (c.byteLength + 3) / 4 * 4);
    }
}

TEST_F(GLTFBuilderTests, ElementsWithoutDataOrDrawableTypeMakeNoPrimitive) {
    const auto element = [](scn::GeometryPrimitiveType type, std::int64_t count, std::vector<std::uint8_t> data) {
        return std::make_shared<scn::GeometryElement>(bytesOf(std::move(data)), type, count, 1);
    };
    using T = scn::GeometryPrimitiveType;
    const std::vector<scn::GeometryElementPtr> elements{
        element(T::triangles, 0, {}), element(T::polygon, 1, {3, 0, 1, 2}),    element(T::point, 3, {0, 1, 2}),
        element(T::line, 1, {0, 2}),  element(T::triangleStrip, 1, {0, 1, 2}), element(T::triangles, 1, {0, 1, 7}),
    };
    const GLTFAsset asset = build(scn::Node::make(triangleGeometry(elements)));
    const auto& primitives = asset.meshes.at(0)->primitives;
    ASSERT_EQ(primitives.size(), 3u);
    EXPECT_EQ(primitives[0].mode, GLTFPrimitiveMode::points);
    EXPECT_EQ(primitives[0].indices->count, 3);
    EXPECT_EQ(primitives[1].mode, GLTFPrimitiveMode::lines);
    EXPECT_EQ(primitives[1].indices->count, 2);
    EXPECT_EQ(primitives[2].mode, GLTFPrimitiveMode::triangleStrip);
    EXPECT_EQ(primitives[2].indices->count, 3);
    EXPECT_EQ(asset.accessors.size(), 12u);
    for (const auto& view : asset.bufferViews)
        EXPECT_GE(view->byteLength, 1);

    // A geometry with nothing glTF can draw gives no mesh and its node names none.
    const auto undrawable = {
        scn::Geometry::make({}, {scn::GeometryElement::triangles({0, 1, 2})}),
        triangleGeometry({element(T::polygon, 1, {3, 0, 1, 2})}),
    };
    for (const auto& geometry : undrawable) {
        buffers_.clear();
        const GLTFAsset empty = build(scn::Node::make(geometry));
        EXPECT_TRUE(empty.meshes.empty());
        ASSERT_EQ(empty.nodes.size(), 1u);
        EXPECT_EQ(empty.nodes[0]->mesh, nullptr);
        EXPECT_TRUE(empty.accessors.empty());
        EXPECT_TRUE(buffers_.currentStore().data().empty());
    }
}

TEST_F(GLTFBuilderTests, ElementsUseTheirOwnMaterialAndNamesAreShared) {
    auto first = scn::Material::make();
    first->setName("First");
    auto second = scn::Material::make();
    second->setName("Second");
    auto geometry =
        triangleGeometry({scn::GeometryElement::triangles({0, 1, 2}), scn::GeometryElement::triangles({2, 1, 0}),
                          scn::GeometryElement::triangles({0, 2, 1})});
    geometry->setMaterials({first, second});
    auto namesake = scn::Material::make();
    namesake->setName("Second");
    auto other = triangleGeometry();
    other->setMaterials({namesake});
    auto node = scn::Node::make(geometry, "A");
    node->addChildNode(scn::Node::make(other, "B"));
    const GLTFAsset asset = build(node);
    ASSERT_EQ(asset.materials.size(), 2u);
    const auto& primitives = asset.meshes.at(0)->primitives;
    ASSERT_EQ(primitives.size(), 3u);
    EXPECT_EQ(primitives[0].material, asset.materials[0]);
    EXPECT_EQ(primitives[1].material, asset.materials[1]);
    EXPECT_EQ(primitives[2].material, asset.materials[0]);
    EXPECT_NE(primitives[0].attributes[0].second->bufferView, primitives[1].attributes[0].second->bufferView);
    EXPECT_EQ(asset.meshes.at(1)->primitives.at(0).material, asset.materials[1]);
}

TEST_F(GLTFBuilderTests, BaseColourAlphaAndAlphaMode) {
    struct Case {
        scn::TransparencyMode mode;
        scn::BlendMode blend;
        float alpha;
        GLTFAlphaMode alphaMode;
    };
    for (const Case c : {Case{scn::TransparencyMode::aOne, scn::BlendMode::alpha, 0.25f, GLTFAlphaMode::blend},
                         Case{scn::TransparencyMode::rgbZero, scn::BlendMode::alpha, 0.75f, GLTFAlphaMode::blend},
                         Case{scn::TransparencyMode::aOne, scn::BlendMode::replace, 0.25f, GLTFAlphaMode::opaque}}) {
        auto material = scn::Material::make();
        material->diffuse()->setContents(Color::sRGB(0.5, 0.5, 0.5, 1));
        material->setTransparency(0.25);
        material->setTransparencyMode(c.mode);
        material->setBlendMode(c.blend);
        const auto made = buildMaterial(material);
        EXPECT_EQ(made->baseColorFactor, (std::array<float, 4>{0.5f, 0.5f, 0.5f, c.alpha}));
        EXPECT_EQ(made->alphaMode, c.alphaMode);
        EXPECT_EQ(made->baseColorTexture, nullptr);
    }
}

TEST_F(GLTFBuilderTests, AMaterialThatCannotBeSeeThroughIsOpaque) {
    const auto rgba = [](std::uint8_t alpha, std::uint8_t lowest) {
        auto bitmap = img::Bitmap::allocate(3, 2, 4, img::ComponentType::UInt8, img::ColorModel::sRGB);
        std::memset(bitmap->mutableRow(0), alpha, bitmap->byteCount());
        bitmap->mutableRow(1)[7] = lowest; // the alpha of the second pixel of the last row
        return img::BitmapPtr(bitmap);
    };
    const fs::path opaqueFile = folder_ / "opaque.png";
    const fs::path alphaFile = folder_ / "alpha.png";
    img::pngWrite(greyBitmap(2, 2, 90), opaqueFile);
    img::pngWrite(rgba(255, 255), alphaFile);
    struct Case {
        const char* name;
        Value diffuse;
        double transparency;
        Value transparent;
        GLTFAlphaMode alphaMode;
        PBRDocumentFileType type = PBRDocumentFileType::glTFBinary;
    };
    const Case cases[] = {
        {"an opaque colour", Value(Color::sRGB(0.5, 0.5, 0.5, 1)), 1, Value(Color::white()), GLTFAlphaMode::opaque},
        {"a colour that is see-through", Value(Color::sRGB(0.5, 0.5, 0.5, 0.5)), 1, Value(Color::white()),
         GLTFAlphaMode::blend},
        {"a transparency below 1", Value(Color::sRGB(0.5, 0.5, 0.5, 1)), 0.99, Value(Color::white()),
         GLTFAlphaMode::blend},
        {"a transparent map", Value(Color::sRGB(0.5, 0.5, 0.5, 1)), 1, Value(greyBitmap(2, 2, 128)),
         GLTFAlphaMode::blend},
        {"an image without alpha", Value(greyBitmap(2, 2, 90)), 1, Value(Color::white()), GLTFAlphaMode::opaque},
        {"an image whose alpha is full", Value(rgba(255, 255)), 1, Value(Color::white()), GLTFAlphaMode::opaque},
        {"an image with one pixel less than full", Value(rgba(255, 254)), 1, Value(Color::white()),
         GLTFAlphaMode::blend},
        {"a file without alpha, referred to", Value(opaqueFile.string()), 1, Value(Color::white()),
         GLTFAlphaMode::opaque, PBRDocumentFileType::glTFPlusBin},
        {"a file with alpha, referred to", Value(alphaFile.string()), 1, Value(Color::white()), GLTFAlphaMode::blend,
         PBRDocumentFileType::glTFPlusBin},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        buffers_.clear();
        auto material = scn::Material::make();
        material->setName("Wall");
        material->diffuse()->setContents(c.diffuse);
        material->setTransparency(c.transparency);
        material->transparent()->setContents(c.transparent);
        std::vector<ExportItem> items;
        if (c.diffuse.text()) {
            ExportItem item = testing::mapItem(nullptr, "Wall", "albedo", "diffuse", c.diffuse);
            item.path = *c.diffuse.text();
            items.push_back(item);
        }
        EXPECT_EQ(buildMaterial(material, c.type, items)->alphaMode, c.alphaMode);
    }
}

TEST_F(GLTFBuilderTests, MapsBecomeTexturesAndNumbersFactors) {
    auto material = scn::Material::make();
    material->diffuse()->setContents(greyBitmap(4, 4, 100));
    material->metalness()->setContents(0.3);
    material->roughness()->setContents(0.6);
    material->roughness()->setIntensity(0.5);
    material->emission()->setContents(greyBitmap(2, 2, 10));
    const auto made = buildMaterial(material);
    ASSERT_NE(made->baseColorTexture, nullptr);
    EXPECT_EQ(made->baseColorFactor, (std::array<float, 4>{1, 1, 1, 1}));
    EXPECT_EQ(decoded(made->baseColorTexture)->width(), 4);
    EXPECT_EQ(made->baseColorTexture->texture->source->mimeType, "image/png");
    EXPECT_FLOAT_EQ(made->metallicFactor, 0.3f);
    EXPECT_FLOAT_EQ(made->roughnessFactor, 0.3f);
    EXPECT_EQ(made->metallicRoughnessTexture, nullptr);
    ASSERT_NE(made->emissiveTexture, nullptr);
    EXPECT_EQ(made->emissiveFactor, (std::array<float, 3>{1, 1, 1}));
    EXPECT_EQ(asset_.images.size(), 2u);
    EXPECT_EQ(asset_.textures.size(), 2u);
    EXPECT_EQ(asset_.samplers.size(), 2u);
}

TEST_F(GLTFBuilderTests, PacksOcclusionRoughnessAndMetalnessIntoOneTexture) {
    auto material = scn::Material::make();
    material->roughness()->setContents(greyBitmap(6, 3, 77));
    material->ambientOcclusion()->setContents(Color::white());
    material->ambientOcclusion()->setIntensity(0.5);
    material->metalness()->setContents(Color::black());
    const auto made = buildMaterial(material);
    ASSERT_NE(made->metallicRoughnessTexture, nullptr);
    EXPECT_EQ(made->occlusionTexture, made->metallicRoughnessTexture);
    EXPECT_FLOAT_EQ(made->occlusionStrength, 0.5f);
    const auto packed = decoded(made->metallicRoughnessTexture);
    ASSERT_EQ(packed->width(), 6);
    ASSERT_EQ(packed->height(), 3);
    ASSERT_EQ(packed->channels(), 3);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 6; ++x) {
            EXPECT_EQ(packed->row(y)[x * 3], 128); // white at intensity 0.5
            EXPECT_EQ(packed->row(y)[x * 3 + 1], 77);
            EXPECT_EQ(packed->row(y)[x * 3 + 2], 0);
        }
}

TEST_F(GLTFBuilderTests, PlanesOfAnotherSizeAreScaledToThePackedSize) {
    auto material = scn::Material::make();
    material->metalness()->setContents(greyBitmap(8, 8, 200));
    material->roughness()->setContents(greyBitmap(4, 2, 50));
    const auto packed = decoded(buildMaterial(material)->metallicRoughnessTexture);
    ASSERT_EQ(packed->width(), 8);
    ASSERT_EQ(packed->height(), 8);
    EXPECT_NEAR(packed->row(4)[4 * 3 + 1], 50, 1);
    EXPECT_EQ(packed->row(4)[4 * 3 + 2], 200);
    EXPECT_EQ(packed->row(4)[4 * 3], 255);
}

TEST_F(GLTFBuilderTests, ClearCoat) {
    auto imaged = scn::Material::make();
    imaged->clearCoat()->setContents(greyBitmap(5, 4, 90));
    imaged->clearCoat()->setIntensity(0.8);
    imaged->clearCoatRoughness()->setContents(Color::white());
    auto made = buildMaterial(imaged);
    EXPECT_FLOAT_EQ(made->clearcoatFactor, 0.8f);
    EXPECT_FLOAT_EQ(made->clearcoatRoughnessFactor, 1);
    ASSERT_NE(made->clearcoatTexture, nullptr);
    const auto packed = decoded(made->clearcoatTexture);
    ASSERT_EQ(packed->width(), 5);
    EXPECT_EQ(packed->row(2)[0], 90);
    EXPECT_EQ(packed->row(2)[1], 255);
    EXPECT_EQ(packed->row(2)[2], 255);

    auto numbers = scn::Material::make();
    numbers->clearCoat()->setContents(0.7);
    numbers->clearCoatRoughness()->setContents(0.2);
    made = buildMaterial(numbers);
    EXPECT_FLOAT_EQ(made->clearcoatFactor, 0.7f);
    EXPECT_FLOAT_EQ(made->clearcoatRoughnessFactor, 0.2f);
    EXPECT_EQ(made->clearcoatTexture, nullptr);

    EXPECT_EQ(buildMaterial(scn::Material::make())->clearcoatFactor, 0);
    auto off = scn::Material::make();
    off->clearCoat()->setContents(0.7);
    off->clearCoat()->setIntensity(0);
    EXPECT_EQ(buildMaterial(off)->clearcoatFactor, 0);
}

TEST_F(GLTFBuilderTests, SamplersFollowTheProperty) {
    struct Case {
        scn::WrapMode wrap;
        scn::FilterMode filter;
        int wrapCode;
        int filterCode;
    };
    for (const Case c : {Case{scn::WrapMode::repeat, scn::FilterMode::nearest, 10497, 9728},
                         Case{scn::WrapMode::mirror, scn::FilterMode::linear, 33648, 9729},
                         Case{scn::WrapMode::clamp, scn::FilterMode::none, 33071, 9729},
                         Case{scn::WrapMode::clampToBorder, scn::FilterMode::linear, 33071, 9729}}) {
        scn::MaterialProperty property;
        property.setWrapS(c.wrap);
        property.setWrapT(c.wrap);
        property.setMinificationFilter(c.filter);
        property.setMagnificationFilter(c.filter);
        GLTFSampler sampler;
        GLTFBuilder::configureSampler(sampler, &property);
        EXPECT_EQ(sampler.wrapS, c.wrapCode);
        EXPECT_EQ(sampler.wrapT, c.wrapCode);
        EXPECT_EQ(sampler.minFilter, c.filterCode);
        EXPECT_EQ(sampler.magFilter, c.filterCode);
    }
    GLTFSampler untouched;
    GLTFBuilder::configureSampler(untouched, nullptr);
    EXPECT_EQ(untouched.minFilter, 9986);
}

TEST_F(GLTFBuilderTests, ContentsTransformsBecomeTextureTransforms) {
    scn::MaterialProperty property;
    EXPECT_EQ(GLTFBuilder::textureTransform(&property), nullptr);
    property.setMappingChannel(1);
    EXPECT_EQ(GLTFBuilder::textureTransform(&property), nullptr);
    property.setMappingChannel(0);
    property.setContentsTransform(scn::Transform::scaling(2, 2, 1));
    auto transform = GLTFBuilder::textureTransform(&property);
    ASSERT_NE(transform, nullptr);
    EXPECT_EQ(transform->scale, (std::array<float, 2>{2, 2}));
    EXPECT_EQ(transform->offset, (std::array<float, 2>{0, 0}));
    EXPECT_EQ(transform->rotation, 0);
    property.setContentsTransform(scn::Transform::rotation(-std::numbers::pi / 2, 0, 0, 1));
    transform = GLTFBuilder::textureTransform(&property);
    ASSERT_NE(transform, nullptr);
    EXPECT_FLOAT_EQ(transform->rotation, float(3 * std::numbers::pi / 2));
    // An offset, a scale of one axis, and both: the offset is where the scaled coordinates are moved to.
    const struct {
        const char* name;
        scn::Transform transform;
        std::array<float, 2> offset;
        std::array<float, 2> scale;
    } cases[] = {
        {"offset", scn::Transform::translation(0.25, -0.5, 0), {0.25f, -0.5f}, {1, 1}},
        {"scale along u", scn::Transform::scaling(3, 1, 1), {0, 0}, {3, 1}},
        {"scale along v", scn::Transform::scaling(1, 0.5, 1), {0, 0}, {1, 0.5f}},
        {"scaled, then moved",
         scn::Transform::scaling(2, 1, 1) * scn::Transform::translation(0.5, 0.125, 0),
         {0.5f, 0.125f},
         {2, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        property.setContentsTransform(c.transform);
        transform = GLTFBuilder::textureTransform(&property);
        ASSERT_NE(transform, nullptr);
        EXPECT_EQ(transform->offset, c.offset);
        EXPECT_EQ(transform->scale, c.scale);
        EXPECT_EQ(transform->rotation, 0);
    }

    auto material = scn::Material::make();
    material->diffuse()->setContents(greyBitmap(2, 2, 1));
    material->diffuse()->setContentsTransform(scn::Transform::scaling(2, 2, 1));
    ASSERT_NE(buildMaterial(material)->baseColorTexture->textureTransform, nullptr);
    EXPECT_EQ(asset_.extensionsUsed, (std::vector<std::string>{"KHR_materials_clearcoat", "KHR_texture_transform"}));
}

TEST_F(GLTFBuilderTests, ImagePlacementFollowsTheForm) {
    const fs::path file = folder_ / "map.jpg";
    img::pngWrite(greyBitmap(3, 3, 40), file); // a PNG under a ".jpg" name: decoded by its signature
    const fs::path other = folder_ / "map.JPG";
    fs::copy_file(file, other);
    auto material = scn::Material::make();
    material->setName("Wood");
    material->diffuse()->setContents(file.string());
    material->normal()->setContents(other.string());
    material->emission()->setContents(scn::Bytes{1, 2, 3}); // not an image: dropped

    auto made = buildMaterial(material, PBRDocumentFileType::glTFEmbedded);
    EXPECT_EQ(made->baseColorTexture->texture->source->mimeType, "image/jpeg");
    EXPECT_EQ(made->normalTexture->texture->source->mimeType, "image/png");
    EXPECT_EQ(made->emissiveTexture, nullptr);
    EXPECT_EQ(asset_.images.size(), 2u);
    EXPECT_EQ(asset_.textures.size(), 2u);

    buffers_.clear();
    ExportItem item = testing::mapItem(nullptr, "Wood", "Diffuse", "diffuse", Value(greyBitmap(2, 2, 1)));
    item.path = (folder_ / "scene_textures" / "Wood_diffuse.jpg").string();
    made = buildMaterial(material, PBRDocumentFileType::glTFPlusBin, {item});
    const auto& byPath = made->baseColorTexture->texture->source;
    EXPECT_EQ(byPath->uri, fs::path(*item.path));
    EXPECT_TRUE(byPath->data.empty());
    EXPECT_EQ(byPath->mimeType, std::nullopt);
    const auto& written = made->normalTexture->texture->source;
    EXPECT_EQ(written->uri, folder_ / "scene_textures" / "Wood_normal.png");
    EXPECT_FALSE(written->data.empty());
    EXPECT_EQ(written->bufferView, nullptr);
    EXPECT_TRUE(buffers_.currentStore().bufferViews().size() == 2u); // vertices and indices only
}

TEST(PackedChannelImageTests, InterleavesPlanes) {
    const std::vector<std::uint8_t> red{255, 0}, green{0, 255}, blue{10, 20};
    const auto rgb = packedImage(2, 1, red, green, blue);
    ASSERT_NE(rgb, nullptr);
    EXPECT_EQ(std::vector<std::uint8_t>(rgb->data(), rgb->data() + 6),
              (std::vector<std::uint8_t>{255, 0, 10, 0, 255, 20}));

    std::vector<std::uint8_t> padded(32, 0);
    for (int x = 0; x < 10; ++x)
        padded[16 + x] = static_cast<std::uint8_t>(x + 1);
    const auto rows = packedImage(10, 2, padded, padded, padded);
    ASSERT_NE(rows, nullptr);
    EXPECT_EQ(rows->bytesPerRow(), 30u);
    EXPECT_EQ(rows->row(1)[0], 1);
    EXPECT_EQ(rows->row(1)[27], 10);

    const std::vector<std::uint8_t> half(2, 128);
    const auto rgba = packedImage(2, 1, red, green, blue, half);
    ASSERT_NE(rgba, nullptr);
    EXPECT_EQ(std::vector<std::uint8_t>(rgba->data(), rgba->data() + 8),
              (std::vector<std::uint8_t>{255, 0, 10, 128, 0, 255, 20, 128}));

    // Tall enough to be packed in several pieces at once: every row still takes its own planes' rows.
    const int height = 300;
    std::vector<std::uint8_t> tallRed(16 * height, 0), tallGreen(16 * height, 0), tallBlue(16 * height, 0);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < 3; ++x) {
            tallRed[16 * y + x] = static_cast<std::uint8_t>(y);
            tallGreen[16 * y + x] = static_cast<std::uint8_t>(x);
            tallBlue[16 * y + x] = static_cast<std::uint8_t>(y / 2 + x);
        }
    const auto tall = packedImage(3, height, tallRed, tallGreen, tallBlue);
    ASSERT_NE(tall, nullptr);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < 3; ++x) {
            const std::uint8_t* pixel = tall->row(y) + 3 * x;
            ASSERT_EQ(std::vector<std::uint8_t>(pixel, pixel + 3),
                      (std::vector<std::uint8_t>{static_cast<std::uint8_t>(y), static_cast<std::uint8_t>(x),
                                                 static_cast<std::uint8_t>(y / 2 + x)}))
                << x << ", " << y;
        }

    EXPECT_EQ(packedImage(3, 1, red, green, blue), nullptr);
    EXPECT_EQ(packedImage(0, 1, red, green, blue), nullptr);
}

} // namespace
} // namespace surfkit
