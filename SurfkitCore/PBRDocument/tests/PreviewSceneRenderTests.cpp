// The preview scene of the default resources as the renderer draws it in each mode: the model in view, lit, neither
// black nor blown out, on the clear background the preview leaves to its host.
#include <gtest/gtest.h>

#include "Platform/Render/tests/RenderFixtures.h"
#include "SurfkitCore/PBRDocument/PBRScene.h"
#include "SurfkitCore/PBRDocument/PBRSceneExtensions.h"
#include "SurfkitCore/PBRDocument/tests/SceneTestSupport.h"

using namespace surfkit;
using namespace surfkit::testing;
using platform::imaging::BitmapPtr;
using platform::scene::NodePtr;
using Mode = PBRSceneDefaults::PreviewMode;

namespace {

constexpr int kWidth = 320, kHeight = 240;

// The default scene of the mode, set up as the preview does, and the point of view it is seen from (the default
// camera; an export scene has none, so it is seen from where that camera would be).
std::pair<PBRScenePtr, NodePtr> previewScene(Mode mode) {
    const auto url = PBRScene::resourceURL(PBRSceneDefaults::defaultResource(mode));
    const PBRScenePtr scene = PBRScene::make(*url, mode, std::nullopt, {}, {});
    scene->setupDefaultScene();
    scene->setWantsGrid(true);
    NodePtr pointOfView = defaultCameraNode(*scene);
    if (!pointOfView) {
        const PBRScenePtr scratch = PBRScene::make(Mode::export_);
        pointOfView = createDefaultCameraNode(*scratch, false);
        pointOfView->removeFromParentNode();
    }
    return {scene, pointOfView};
}

struct Coverage {
    double fraction = 0;           // of the frame's pixels that something was drawn on
    double meanRGB[3] = {0, 0, 0}; // over those pixels, 0...255
};

// Pixels count as drawn on from the given opacity up.
Coverage measure(const platform::imaging::Bitmap& image, const fixtures::Region& region, float opacity = 0.5f) {
    Coverage coverage;
    int count = 0;
    for (int y = region.y0; y < region.y1; ++y) {
        for (int x = region.x0; x < region.x1; ++x) {
            if (image.valueAt(x, y, 3) < opacity) continue;
            ++count;
            for (int c = 0; c < 3; ++c)
                coverage.meanRGB[c] += image.valueAt(x, y, c) * 255;
        }
    }
    coverage.fraction = double(count) / ((region.x1 - region.x0) * (region.y1 - region.y0));
    for (double& channel : coverage.meanRGB)
        channel /= std::max(count, 1);
    return coverage;
}

} // namespace

TEST(PreviewSceneRender, TheDefaultSceneIsAPlausiblePictureInEveryMode) {
    REQUIRE_RENDERER(renderer);
    for (const bool gpu : {true, false}) {
        GPUAnswer answer(gpu);
        for (const Mode mode : {Mode::liveView, Mode::thumbnail, Mode::preview, Mode::export_}) {
            SCOPED_TRACE(std::string(gpu ? "default scene, mode " : "fallback scene, mode ") +
                         std::to_string(int(mode)));
            auto [scene, pointOfView] = previewScene(mode);
            const BitmapPtr image = renderer->render(scene, pointOfView, kWidth, kHeight);
            ASSERT_TRUE(image);
            fixtures::saveForInspection(image, std::string("preview-") + (gpu ? "gpu-" : "fallback-") +
                                                   std::to_string(int(mode)));
            // The box faces the camera in the middle of the frame; above it nothing but the clear background.
            const Coverage middle =
                measure(*image, {kWidth / 2 - 30, kHeight / 2 - 20, kWidth / 2 + 30, kHeight / 2 + 20});
            const Coverage whole = measure(*image, {0, 0, kWidth, kHeight});
            const Coverage corner = measure(*image, {0, 0, 40, 20}, 0.01f);
            EXPECT_EQ(middle.fraction, 1) << "the model fills the middle";
            EXPECT_GT(whole.fraction, 0.1);
            EXPECT_EQ(corner.fraction, 0) << "the background is left clear";
            const double brightness = (middle.meanRGB[0] + middle.meanRGB[1] + middle.meanRGB[2]) / 3;
            EXPECT_GT(brightness, 40) << "lit";
            EXPECT_LT(brightness, 240) << "not blown out";
            EXPECT_LT(std::abs(middle.meanRGB[0] - middle.meanRGB[2]), 50) << "a neutral model stays near grey";
            if (mode == Mode::liveView) {
                // The grid floor's lines (the floor is partly transparent) reach the bottom of the frame.
                EXPECT_GT(measure(*image, {0, kHeight - 20, kWidth, kHeight}, 0.01f).fraction, 0.05);
            }
        }
    }
}
