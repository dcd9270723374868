// The preview scene's set-up: the default camera, the grid floor, the image-based lighting, the highlight of a
// node and the displacement tessellation.
#include <numbers>

#include "Platform/Scene/Transaction.h"
#include "Platform/Scene/URL.h"
#include "SurfkitCore/PBRConfiguration/MaterialBridge.h"
#include "SurfkitCore/PBRConfiguration/PackageResources.h"
#include "SurfkitCore/PBRConfiguration/SceneHelpers.h"
#include "SurfkitCore/PBRDocument/PBRScene.h"
#include "SurfkitCore/PBRDocument/PBRSceneExtensions.h"
#include "SurfkitCore/PBRFilter/Tessellation.h"

namespace surfkit {

namespace fs = std::filesystem;
namespace scene = platform::scene;
using scene::NodePtr;
using scene::Transaction;

namespace {

constexpr double kGridSize = 100; // metres along each side of the floor
constexpr double kGridTransparency = 0.66;
constexpr double kGridDrop = 0.0001;   // just below the model's base, so the floor never covers it
constexpr double kFadeDuration = 0.25; // grid fades and highlights
constexpr const char* kGridImage = "Grid 1m";
constexpr const char* kGridImageExtension = "png";

// Changes made at once, whatever the calling thread's transaction would animate.
void withoutAnimation(const std::function<void()>& changes) {
    Transaction::begin();
    Transaction::setAnimationDuration(0);
    changes();
    Transaction::commit();
}

// A square floor of side size in the xz plane at y = 0, facing up, texture coordinates 0...1 across it.
scene::GeometryPtr makeFloor(double size) {
    const float h = static_cast<float>(size / 2);
    // The corners run along x first, then z: for size 100 they are (-50, -50), (50, -50), (-50,
    // 50) and (50, 50). Triangles 0-2-1 and 1-2-3 share the diagonal and both wind
    // counterclockwise seen from above, in agreement with the normals. A new corner order needs
    // new indices and texture coordinates too.
    const std::vector<float> positions{-h, 0, -h, h, 0, -h, -h, 0, h, h, 0, h};
    const std::vector<float> normals{0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1, 0};
    const std::vector<float> uvs{0, 0, 1, 0, 0, 1, 1, 1};
    auto geometry =
        scene::Geometry::make({scene::GeometrySource::fromFloats(positions, 3, scene::GeometrySourceSemantic::vertex),
                               scene::GeometrySource::fromFloats(normals, 3, scene::GeometrySourceSemantic::normal),
                               scene::GeometrySource::fromFloats(uvs, 2, scene::GeometrySourceSemantic::texcoord)},
                              {scene::GeometryElement::triangles({0, 2, 1, 1, 2, 3})});
    // createGridNode uses the first material without testing for null, so the floor must be made
    // with one.
    geometry->setMaterials({scene::Material::make()});
    return geometry;
}

// A lazily read image: the renderer decodes the file when it first draws it; whether it exists is not tested.
scene::Value imageReferencing(const fs::path& file) {
    return scene::URL::fileURL(file);
}

} // namespace

std::optional<fs::path> PBRScene::resourceURL(const PBRResourceFile& file) {
    return PackageResources::bundle().resourcePath() / file.fileName();
}

// --- Grid ------------------------------------------------------------------------------------------------------

bool PBRScene::gridIsVisible() const {
    return gridNode_ && !gridNode_->isHidden() && gridNode_->opacity() == 1.0;
}

void PBRScene::setWantsGrid(bool wantsGrid) {
    if (!gridNode_) return;
    // The two tests are not opposites. A grid that is not hidden but has opacity 0.4 is neither
    // visible nor hidden, so a request either way goes through. Showing then restores full
    // opacity, while hiding leaves the opacity as it is.
    if (wantsGrid ? gridIsVisible() : gridNode_->isHidden()) return;
    withoutAnimation([&] {
        gridNode_->setHidden(!wantsGrid);
        if (wantsGrid) gridNode_->setOpacity(1.0);
    });
}

void PBRScene::toggleGrid(bool animate) {
    if (!gridNode_) return;
    if (animate) {
        // The hidden state is read before the fade starts and gives its direction: true fades in,
        // false fades out.
        blendWithAnimation(gridNode_, kFadeDuration, gridNode_->isHidden());
        return;
    }
    withoutAnimation([&] { gridNode_->setHidden(!gridNode_->isHidden()); });
}

void PBRScene::createGridNode() {
    if (gridNode_) return;
    const std::optional<fs::path> image = resourceURL(kGridImage, kGridImageExtension);
    NodePtr node;
    Transaction::begin();
    node = scene::Node::make(makeFloor(kGridSize), std::string(GridNodeName));
    const scene::MaterialPtr material = node->geometry()->firstMaterial();
    const scene::MaterialPropertyPtr& diffuse = material->diffuse();
    if (image) diffuse->setContents(imageReferencing(*image));
    material->setTransparency(kGridTransparency);
    diffuse->setWrapS(scene::WrapMode::repeat);
    diffuse->setWrapT(scene::WrapMode::repeat);
    // Stretches the texture coordinates from 0...1 to 0...100, so each metre of the floor spans
    // one whole tile: x = -49 has u = 0.01, which becomes 1, the start of the second tile. This
    // relies on the repeat wrapping set above, and on the scale being equal to the floor's size in
    // metres.
    diffuse->setContentsTransform(scene::scale(diffuse->contentsTransform(), kGridSize, kGridSize, kGridSize));
    Transaction::commit();
    scene::Vector3 position = node->position();
    position.y -= kGridDrop;
    node->setPosition(position);
    // Hidden before it joins the scene, so the grid does not appear until setWantsGrid or
    // toggleGrid shows it.
    node->setHidden(true);
    currentRootNode(*this)->addChildNode(node);
    gridNode_ = node;
}

// --- Camera and lighting -----------------------------------------------------------------------------------------

void PBRScene::setupDefaultScene() {
    const NodePtr camera = defaultCameraNode(*this);
    // A camera that came with the loaded scene also rules out the grid, as both are made in this
    // branch. Content must therefore be copied in before this call. The HDR flags must be set by
    // then too, because they are read here and in the lighting step.
    if (!camera || !camera->camera()) {
        if (previewMode_ != PreviewMode::export_) {
            createDefaultCameraNode(*this, wantsHDRCamera);
            if (previewMode_ == PreviewMode::liveView) createGridNode();
        }
    }
    setupDefaultLighting();
}

void PBRScene::setupDefaultLighting() {
    Transaction::begin();
    const scene::Value clear = scene::Color::grey(0, 0);
    // The lighting environment is left untouched on this path. The early return needs its own
    // commit to close the transaction opened above.
    if (!hasMetalDevice()) {
        background()->setContents(clear);
        Transaction::commit();
        return;
    }
    // Both contents are read before either is set. An existing environment image is reused for the
    // background. When the environment holds something other than an image, the mode's file serves
    // as the image, but the environment itself is filled only if it was empty.
    const scene::Value previousBackground = background()->contents();
    const scene::Value& environment = lightingEnvironment()->contents();
    scene::Value image = liveProperty::hasImageContentsFor(environment) ? environment : scene::Value();
    if (wantsHDRBackground || wantsHDRLighting) {
        if (image.isNone())
            if (const auto url = resourceURL(currentSceneDefaults().lightingEnvironment))
                image = imageReferencing(*url);
        if (wantsHDRLighting && lightingEnvironment()->contents().isNone()) lightingEnvironment()->setContents(image);
        // A background that is already set wins over the image, so choose the flags before the
        // first call. With the initial flags, lighting on and background off, the image lights the
        // scene and the background is made clear.
        if (wantsHDRBackground)
            background()->setContents(previousBackground.isNone() ? image : previousBackground);
        else
            background()->setContents(clear);
    }
    Transaction::commit();
}

void PBRScene::highlightNode(const NodePtr& node) {
    if (!node || !node->geometry()) return;
    const scene::MaterialPtr material = node->geometry()->firstMaterial();
    if (!material) return;
    const scene::MaterialPropertyPtr emission = material->emission();
    scene::Value remembered = emission->contents();
    // Emission without contents returns to black, not to the empty state.
    if (remembered.isNone()) remembered = scene::Color::black();
    // The completion runs after this method has returned, so it holds the property pointer and the
    // old contents by value. The inner change may capture by reference because animate calls it
    // before returning.
    animate(
        kFadeDuration, [&] { emission->setContents(scene::Color::sRGB(1, 0, 0)); },
        [emission, remembered] { animate(kFadeDuration, [&] { emission->setContents(remembered); }); });
}

// --- Tessellation -------------------------------------------------------------------------------------------------

void PBRScene::setTessellationMode(TessellationMode mode, std::optional<double> factor) {
    // Stores the values only. Geometry changes when configTesselation is next called for a node,
    // and that method reads the mode but not the factor.
    tessellationMode_ = mode;
    tessellationFactor_ = factor;
}

void PBRScene::configTesselation(bool enable, const NodePtr& node) {
    if (!node || !node->geometry()) return;
    Transaction::begin();
    // Being enabled is not enough: a node whose materials have no displacement image falls to the
    // other branch and loses its tessellator. With such an image but the mode disabled, the
    // geometry keeps whatever it had. The function called here is the free configTessellation,
    // spelled with a double s, and not this method.
    if (enable && needTessellation(*node)) {
        // Screen and edge modes tessellate alike; the view sets the level it wants afterwards.
        if (tessellationMode_ != TessellationMode::disabled) configTessellation(node, true, true);
    } else {
        node->geometry()->setTessellator(std::nullopt);
    }
    Transaction::commit();
}

} // namespace surfkit
