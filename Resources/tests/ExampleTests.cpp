// The Examples package as the build leaves it in the share folder: the flat document opens with the core's reader,
// its one material shows on the default scene with the floor's crop and two tuned maps, and every map renders from
// the photo it names.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "Platform/Imaging/ImageCodec.h"
#include "Platform/Imaging/tests/IndependentPNGReaders.h"
#include "SurfkitCore/PBRConfiguration/Crop.h"
#include "SurfkitCore/PBRConfiguration/DefaultFilterSettings.h"
#include "SurfkitCore/PBRDocument/PBRDocument.h"
#include "SurfkitCore/PBRDocument/tests/SceneTestSupport.h"

using namespace surfkit;
using surfkit::testing::GPUAnswer;
using surfkit::testing::ImmediateMainQueue;
namespace fs = std::filesystem;

namespace {

const fs::path& examples() {
    static const fs::path folder = fs::path(LUMATEX_BINARY_DIR) / "share" / "lumatex" / "Examples";
    return folder;
}

const std::string material = "Tiles";

// A recipe's sliders as "identifier=value" texts.
std::vector<std::string> sliders(const FilterSetting& setting) {
    std::vector<std::string> texts;
    for (const auto& control : setting.controls)
        texts.push_back(control.identifier + "=" + control.value);
    return texts;
}

class ExampleDocument : public ::testing::Test {
protected:
    void SetUp() override {
        document = std::make_shared<PBRDocument>();
        ASSERT_NO_THROW(document->readPBRConfiguration(examples() / "Example.pbr", PBRDocument::PBRDocumentType));
    }

    // The box of the default scene, with the document's material selected on it.
    platform::scene::MaterialPtr showOnDefaultScene() {
        const PBRScenePtr scene = document->defaultScene(PBRSceneDefaults::PreviewMode::liveView, std::nullopt);
        if (!scene || document->projectScenes().size() != 1) return nullptr;
        box = scene->nodeWithName("Box");
        if (!box) return nullptr;
        bool selected = false;
        document->select(box, std::nullopt, document->projectScenes().front(), std::nullopt,
                         [&](PBRProjectScenePtr shown, std::exception_ptr error, std::optional<bool>) {
                             selected = shown && !error;
                         });
        return selected ? box->geometry()->firstMaterial() : nullptr;
    }

    ImmediateMainQueue mainQueue;
    GPUAnswer gpu{true};
    std::shared_ptr<PBRDocument> document;
    platform::scene::NodePtr box;
};

} // namespace

TEST(Example, ThePhotoDecodesAtItsFullSize) {
    const auto photo = platform::imaging::decodeImageFile(examples() / "Example.jpg");
    ASSERT_TRUE(photo);
    EXPECT_EQ(photo->width(), 2048);
    EXPECT_EQ(photo->height(), 1536);
}

TEST_F(ExampleDocument, HoldsOneMaterialMadeFromThePhotoBesideIt) {
    const Configuration& configuration = document->configuration();
    EXPECT_EQ(document->fileType(), PBRDocument::PBRDocumentType);
    EXPECT_EQ(configuration.materials, std::vector<std::string>{material});
    EXPECT_FALSE(configuration.scenes) << "the material is shown on the default scene";
    EXPECT_EQ(configuration.currentMaterialName(), material);

    // A flat document names its photo by an absolute path, which opens from any working folder and from a copy of
    // the document.
    const auto imageFile = configuration.filterImageFile(material, std::nullopt);
    ASSERT_TRUE(imageFile);
    EXPECT_TRUE(fs::path(*imageFile).is_absolute()) << *imageFile;
    EXPECT_TRUE(fs::equivalent(*imageFile, examples() / "Example.jpg")) << *imageFile;
}

// Opened, the example has the picture of its material already, so that it opens unchanged: the thumbnailer's render
// of it, kept beside the document.
TEST_F(ExampleDocument, HoldsThePictureOfItsMaterial) {
#if !defined(LUMATEX_EXAMPLE_HAS_THUMBNAIL)
    GTEST_SKIP() << "a build without the programs has no thumbnailer to draw the example's picture";
#endif
    const fs::path file = examples() / "Example" / "Tiles_thumbnail.png";
    EXPECT_TRUE(platform::imaging::testing::independentReadersAcceptPNG(file));
    const auto picture = document->thumbnailFor(material);
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->width(), 144);
    EXPECT_EQ(picture->height(), 144);
    // The tiles' brown on the box, not a grey default material: over the middle, red well above blue.
    double red = 0, blue = 0;
    for (int y = 40; y < 104; ++y)
        for (int x = 40; x < 104; ++x) {
            const std::uint8_t* pixel = picture->row(y) + x * picture->channels();
            red += pixel[0];
            blue += pixel[2];
        }
    EXPECT_GT(red, blue * 1.3);
}

TEST_F(ExampleDocument, CropsThePhotoToTheFourCornersOfTheFloor) {
    const auto config = document->configuration().filterConfigFor(material, std::nullopt);
    ASSERT_TRUE(config && config->crop);
    const auto crop = Crop::fromVectors(*config->crop);
    ASSERT_TRUE(crop);
    EXPECT_NE(crop->cropPoints, Crop::defaultCrop()) << "the floor does not fill the photo";
    for (const auto& corner : crop->cropPoints) {
        EXPECT_GT(corner.vector.x, 0.0) << corner.name;
        EXPECT_LT(corner.vector.x, 1.0) << corner.name;
        EXPECT_GT(corner.vector.y, 0.0) << corner.name;
        EXPECT_LT(corner.vector.y, 1.0) << corner.name;
    }
    // Top-left, top-right, bottom-right, bottom-left: the top corners above the bottom ones, the left ones left.
    const auto& p = crop->cropPoints;
    EXPECT_GT(p[0].vector.y, p[3].vector.y);
    EXPECT_GT(p[1].vector.y, p[2].vector.y);
    EXPECT_LT(p[0].vector.x, p[1].vector.x);
    EXPECT_LT(p[3].vector.x, p[2].vector.x);
}

TEST_F(ExampleDocument, StoresTheRoughnessAndDisplacementMapsTunedAwayFromTheirFactoryRecipes) {
    const auto config = document->configuration().filterConfigFor(material, std::nullopt);
    ASSERT_TRUE(config);
    std::set<std::string> stored;
    for (const auto& [name, setting] : config->filterSetting)
        stored.insert(name);
    EXPECT_EQ(stored, (std::set<std::string>{rawValue(FilterName::roughness), rawValue(FilterName::displacement)}));

    const auto& factory = DefaultFilterSettings::shared();
    for (FilterName map : {FilterName::roughness, FilterName::displacement}) {
        SCOPED_TRACE(rawValue(map));
        const auto recipe = config->recipe(map);
        ASSERT_TRUE(recipe);
        ASSERT_TRUE(factory.count(rawValue(map)));
        EXPECT_TRUE(recipe->useFilter);
        EXPECT_NE(sliders(*recipe), sliders(factory.at(rawValue(map)))) << "a slider moved";
    }
}

TEST_F(ExampleDocument, RendersEveryMapOfItsMaterialOnTheDefaultSceneFromTheCroppedPhoto) {
    const auto shown = showOnDefaultScene();
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->name(), material);
    const auto filterSet = document->filterSet();
    ASSERT_TRUE(filterSet);
    EXPECT_TRUE(filterSet->isCropped());
    EXPECT_EQ(filterSet->currentSourceImageFile(), document->configuration().filterImageFile(material, std::nullopt));

    const auto maps = filterSet->renderMaps(shown, std::nullopt);
    std::map<FilterName, platform::imaging::BitmapPtr> rendered;
    for (const auto& map : maps)
        if (map.filtered) rendered[map.map] = map.contents.bitmap();
    for (FilterName map : {FilterName::diffuse, FilterName::normal, FilterName::roughness, FilterName::displacement}) {
        SCOPED_TRACE(rawValue(map));
        ASSERT_TRUE(rendered.count(map)) << "the map is switched on";
        ASSERT_TRUE(rendered[map]);
        EXPECT_GT(rendered[map]->width(), 0);
        EXPECT_EQ(rendered[map]->width(), rendered[FilterName::diffuse]->width());
        EXPECT_EQ(rendered[map]->height(), rendered[FilterName::diffuse]->height());
    }

    // The relief is gentle: displacement moves the surface out by the map's value at the stored intensity the box
    // shows it with; even where the map is highest that is less than the box's edges are rounded (4 cm), so the box
    // does not swell out over its own edges, while the grout still lies lower than the tiles.
    const auto& height = rendered[FilterName::displacement];
    double lowest = 1, highest = 0;
    for (int y = 0; y < height->height(); y += 2)
        for (int x = 0; x < height->width(); x += 2) {
            lowest = std::min(lowest, double(height->valueAt(x, y, 0)));
            highest = std::max(highest, double(height->valueAt(x, y, 0)));
        }
    EXPECT_GT(highest - lowest, 0.2) << "the grout lies lower than the tiles";
    const double intensity = shown->displacement()->intensity();
    EXPECT_GT(intensity, 0.0);
    EXPECT_LT(highest * intensity, 0.04) << "highest " << highest << ", intensity " << intensity;

    // The tuned sliders reach the render: the factory recipe gives another roughness map.
    const auto roughness = filterSet->filterNamed(FilterName::roughness);
    ASSERT_TRUE(roughness);
    document->updateFilterSetting(DefaultFilterSettings::shared().at(rawValue(FilterName::roughness)),
                                  FilterName::roughness, shown, box);
    roughness->clearImage();
    const auto factoryMaps = filterSet->renderMaps(shown, FilterName::roughness);
    platform::imaging::BitmapPtr factoryRoughness;
    for (const auto& map : factoryMaps)
        if (map.map == FilterName::roughness) factoryRoughness = map.contents.bitmap();
    ASSERT_TRUE(factoryRoughness);
    const auto& tuned = rendered[FilterName::roughness];
    ASSERT_EQ(factoryRoughness->width(), tuned->width());
    bool differs = false;
    for (int y = 0; y < tuned->height() && !differs; y += 7)
        for (int x = 0; x < tuned->width() && !differs; x += 7)
            differs = tuned->valueAt(x, y, 0) != factoryRoughness->valueAt(x, y, 0);
    EXPECT_TRUE(differs);
}
