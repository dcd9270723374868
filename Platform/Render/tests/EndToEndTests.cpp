/*
 * Runs the whole path from a picture to a rendered material and back through a PNG file. A
 * generated brick photo yields a height map, which in turn yields the normal and roughness maps,
 * so all the maps line up texel for texel. They go on a tessellated box lit by a generated sky and
 * one directional light. The checks compare regions of the frame with loose margins instead of
 * matching exact pixels.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "Platform/Foundation/AtomicFile.h"
#include "Platform/Imaging/Context.h"
#include "Platform/Imaging/Filter.h"
#include "Platform/Imaging/Image.h"
#include "Platform/Imaging/ImageCodec.h"
#include "Platform/Imaging/NormalMapFilters.h"
#include "Platform/Render/tests/RenderFixtures.h"

using namespace fixtures;
namespace imaging = platform::imaging;

namespace {

// A synthetic photo of a brick wall: reddish bricks with speckles, grey mortar lines.
BitmapPtr brickPhoto(int size) {
    auto photo = Bitmap::allocate(size, size, 3, ComponentType::UInt8, ColorModel::sRGB);
    // At size 256 the rows are 32 pixels high and the bricks 64 wide. A size below 8 would make
    // rowHeight 0 and the modulus below divide by zero.
    const int rowHeight = size / 8, brickWidth = size / 4;
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            const int row = y / rowHeight;
            // Odd rows move by half a brick, 32 pixels at size 256, for a running bond.
            const int shifted = x + (row % 2) * brickWidth / 2;
            const bool mortar = y % rowHeight < 3 || shifted % brickWidth < 3;
            // Unsigned arithmetic wraps by definition, so the speckles are the same on every run.
            // The result is 0 to 39, which keeps each channel below within 8 bits.
            const unsigned noise = (static_cast<unsigned>(x) * 73856093u ^ static_cast<unsigned>(y) * 19349663u) % 40;
            std::uint8_t* p = photo->mutableRow(y) + x * 3;
            if (mortar) {
                // Mortar is exactly grey, while a brick has red of at least 150 and green of at
                // most 79. heightFrom tells them apart by this, so new colours must keep red and
                // green equal in mortar only.
                p[0] = p[1] = p[2] = static_cast<std::uint8_t>(150 + noise / 2);
            } else {
                p[0] = static_cast<std::uint8_t>(150 + noise);
                p[1] = static_cast<std::uint8_t>(60 + noise / 2);
                p[2] = static_cast<std::uint8_t>(45 + noise / 3);
            }
        }
    }
    return photo;
}

// Mortar is low, bricks are high: the height is the inverted mortar mask, softened.
BitmapPtr heightFrom(const BitmapPtr& photo) {
    auto height = Bitmap::allocate(photo->width(), photo->height(), 1, ComponentType::UInt8, ColorModel::linearGrey);
    for (int y = 0; y < photo->height(); ++y) {
        for (int x = 0; x < photo->width(); ++x) {
            const std::uint8_t* p = photo->row(y) + x * 3;
            height->mutableRow(y)[x] = p[0] == p[1] ? 0 : 255;
        }
    }
    // Clamping extends the edge pixels outwards so that the blur has values beyond the border. The
    // crop then restores the photo's size, which the roughness loop in the test relies on when it
    // indexes the result.
    auto blurred =
        imaging::Image::fromBitmap(height)->clampedToExtent()->applyingFilter("CIGaussianBlur", {{"inputRadius", 2.0}});
    return imaging::Context().render(blurred->cropped(imaging::Image::fromBitmap(height)->extent()),
                                     imaging::PixelFormat::L8, ColorModel::linearGrey);
}

// An outdoor sky: blue overhead fading to a pale horizon, a brown ground, and a small sun up to the left behind the
// camera, where the scene's light comes from.
BitmapPtr outdoorSky(int w, int h) {
    auto sky = Bitmap::allocate(w, h, 3, ComponentType::Float32, ColorModel::sRGB);
    for (int y = 0; y < h; ++y) {
        auto* row = reinterpret_cast<float*>(sky->mutableRow(y));
        // Taken at the row's centre, so no row falls exactly on the horizon when h is even: with
        // 256 rows, row 127 is just above it and row 128 just below.
        const double elevation = 0.5 - (y + 0.5) / h; // 0.5 straight up, -0.5 straight down
        for (int x = 0; x < w; ++x) {
            float rgb[3];
            if (elevation > 0) {
                // Reaches 1 at elevation 1/3, which is 60 degrees up; above that the blue stays
                // constant.
                const float t = static_cast<float>(std::min(1.0, elevation * 3));
                rgb[0] = 0.9f - 0.6f * t, rgb[1] = 0.9f - 0.4f * t, rgb[2] = 1.0f - 0.1f * t;
            } else {
                rgb[0] = 0.25f, rgb[1] = 0.2f, rgb[2] = 0.15f;
            }
            const double u = (x + 0.5) / w;
            // Covers 20 x 15 pixels at 512 x 256. The value 40 is far above white, which is why
            // the bitmap holds floats.
            if (std::abs(u - 0.15) < 0.02 && std::abs(elevation - 0.3) < 0.03) rgb[0] = rgb[1] = rgb[2] = 40.0f;
            for (int c = 0; c < 3; ++c)
                row[x * 3 + c] = rgb[c];
        }
    }
    return sky;
}

} // namespace

TEST(EndToEnd, MaterialFromAPhotoOnABoxUnderAnHDREnvironment) {
    REQUIRE_RENDERER(renderer);
    // Has to come before the filter is asked for by its name, "NormalMap", below.
    imaging::registerNormalMapFilters();
    const BitmapPtr photo = brickPhoto(256);
    const BitmapPtr height = heightFrom(photo);
    ASSERT_TRUE(height);
    const BitmapPtr normal =
        imaging::Context().render(imaging::Image::fromBitmap(height)->applyingFilter("NormalMap", {{"scale", 4.0}}),
                                  imaging::PixelFormat::RGBA8, ColorModel::sRGB);
    ASSERT_TRUE(normal);
    // Mortar is rough, brick faces a little smoother.
    auto roughness = Bitmap::allocate(256, 256, 1, ComponentType::UInt8, ColorModel::linearGrey);
    // The blurred height is split at 128 into two roughness values: 140 / 255 is about 0.55 for
    // brick, 240 / 255 about 0.94 for mortar.
    for (int y = 0; y < 256; ++y) {
        for (int x = 0; x < 256; ++x)
            roughness->mutableRow(y)[x] = height->row(y)[x] > 128 ? 140 : 240;
    }

    auto scene = Scene::make();
    auto box = Node::make(makeBox(), std::string("Box"));
    auto material = box->geometry()->firstMaterial();
    material->setLightingModelName(LightingModel::physicallyBased);
    material->diffuse()->setContents(photo);
    material->normal()->setContents(normal);
    material->roughness()->setContents(BitmapPtr(roughness));
    material->displacement()->setContents(height);
    material->displacement()->setIntensity(0.04);
    // Displacement moves vertices, so the faces need many more of them for the mortar lines to
    // sink in.
    GeometryTessellator tessellator;
    tessellator.edgeTessellationFactor = 16;
    tessellator.insideTessellationFactor = 16;
    box->geometry()->setTessellator(tessellator);
    // The left factor applies first: a turn of about 34 degrees around y, then a tilt of about 20
    // around x.
    box->setTransform(Transform::rotation(0.6, 0, 1, 0) * Transform::rotation(0.35, 1, 0, 0));
    scene->rootNode()->addChildNode(box);
    auto camera = cameraNode(5.0, 40);
    camera->camera()->wantsHDR = true;
    scene->rootNode()->addChildNode(camera);
    scene->rootNode()->addChildNode(directionalLight({-0.5, -1, -0.6}, 1500));
    const BitmapPtr environment = outdoorSky(512, 256);
    scene->lightingEnvironment()->setContents(environment);
    scene->background()->setContents(environment);

    const BitmapPtr image = renderer->render(scene, camera, 256, 256);
    ASSERT_TRUE(image);
    const auto folder = std::filesystem::path(LUMATEX_BINARY_DIR) / "render-output";
    std::filesystem::create_directories(folder);
    const auto path = folder / "material-box.png";
    platform::foundation::writeFileAtomically(path, imaging::encodePNG(*image));
    std::cout << "picture written to " << path.string() << "\n";

    // Decoding the file again shows that what was encoded and written is a readable picture of the
    // right width.
    const BitmapPtr back = imaging::decodeImageFile(path);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->width(), 256);
    // The sky fills the background, the box the middle; the box shows the bricks' red, and its mortar lines make
    // the middle far from uniform.
    EXPECT_EQ(mean(*image, {0, 0, 16, 16}, 3), 255);
    // The 32 x 32 pixels around the centre of the frame, given as left, top, right and bottom with
    // the last two exclusive.
    const Region middle{112, 112, 144, 144};
    EXPECT_GT(mean(*image, middle, 0), mean(*image, middle, 2) + 20);
    // Starts the wrong way round so that the first pixel replaces both.
    double minimum = 255, maximum = 0;
    for (int y = 112; y < 144; ++y) {
        for (int x = 112; x < 144; ++x) {
            // One pixel at a time, because a mean over a larger region would even out the thin
            // mortar lines this looks for.
            const double l = luminance(*image, {x, y, x + 1, y + 1});
            minimum = std::min(minimum, l);
            maximum = std::max(maximum, l);
        }
    }
    EXPECT_GT(maximum - minimum, 40);
}
