// A document used the way the application uses it, through its public operations only: open a package with a photo,
// show its material on the default scene, move a slider of the normal map, save and open again.
#include <gtest/gtest.h>

#include "SurfkitCore/PBRDocument/PBRDocument.h"
#include "SurfkitCore/PBRDocument/PBRProjectScene.h"
#include "SurfkitCore/PBRDocument/tests/DocumentTestSupport.h"
#include "SurfkitCore/PBRDocument/tests/SceneTestSupport.h"

using namespace surfkit;
using namespace surfkit::testing;
using platform::scene::MaterialPtr;
using platform::scene::NodePtr;
using Mode = PBRSceneDefaults::PreviewMode;

namespace {

class DocumentWorkflow : public TemporaryFolderTest {
protected:
    // A package "Wood.pbrp" whose only material, Wood, is made from a photo that the package holds.
    std::filesystem::path writePackage() {
        const auto photoFile = folder_ / "oak.jpg";
        writeBytes(photoFile, jpegBytes(64, 48));
        auto author = std::make_shared<PBRDocument>();
        author->modifyConfiguration([&](Configuration& configuration) {
            configuration.materials = {"Wood"};
            configuration.materialConfig.clear();
            MaterialConfig wood("Wood");
            wood.filterConfig = FilterConfig();
            wood.filterConfig->imageFile = photoFile.string();
            configuration.materialConfig.insert_or_assign("Wood", wood);
        });
        const auto url = folder_ / "Wood.pbrp";
        author->writePBRDocument(url, PBRDocument::PBRPackageDocumentType);
        std::filesystem::remove(photoFile); // from now on only the package has it
        return url;
    }

    static std::shared_ptr<PBRDocument> open(const std::filesystem::path& url) {
        auto document = std::make_shared<PBRDocument>();
        document->readPBRConfiguration(url, PBRDocument::PBRPackageDocumentType);
        return document;
    }

    ImmediateMainQueue mainQueue;
    GPUAnswer gpu{true};
};

} // namespace

TEST_F(DocumentWorkflow, ASliderOfTheNormalMapReRendersTheMapOfTheBoxAndTheRecipeIsSaved) {
    const auto url = writePackage();
    auto document = open(url);
    ASSERT_TRUE(document->filterSet());

    const PBRScenePtr scene = document->defaultScene(Mode::liveView, std::nullopt);
    ASSERT_TRUE(scene);
    const NodePtr box = scene->nodeWithName("Box");
    ASSERT_TRUE(box);
    ASSERT_EQ(document->projectScenes().size(), 1u);
    bool selected = false;
    document->select(
        box, std::nullopt, document->projectScenes().front(), std::nullopt,
        [&](PBRProjectScenePtr shown, std::exception_ptr error, std::optional<bool>) { selected = shown && !error; });
    ASSERT_TRUE(selected);
    const MaterialPtr material = box->geometry()->firstMaterial();
    EXPECT_EQ(material->name(), "Wood");
    EXPECT_EQ(document->currentMaterial(), "Wood");

    // The normal map on at its starting recipe, then its first slider moved; each time the map is rendered again.
    const auto filterSet = document->filterSet();
    const auto normalFilter = filterSet->filterNamed(FilterName::normal);
    ASSERT_TRUE(normalFilter);
    // As the map editor does: the recipe stored, the filter's cached map dropped, the material's map rendered.
    auto render = [&](const FilterSetting& setting) {
        document->updateFilterSetting(setting, FilterName::normal, material, box);
        normalFilter->clearImage();
        filterSet->configMaterial(
            material,
            FilterSet::hintDictionary(FilterSet::filterHint(FilterSet::ChangedHint::controlEdited, FilterName::normal)),
            false, std::nullopt);
        return material->normal()->contents().bitmap();
    };
    FilterSetting setting = filterSet->filterSetting(material, *normalFilter);
    setting.useFilter = true;
    const auto before = render(setting);
    ASSERT_TRUE(before);
    ASSERT_FALSE(setting.controls.empty());
    const std::string moved = setting.controls.front().value == "4.0" ? "2.0" : "4.0";
    setting.controls.front().value = moved;
    setting.syncControls();
    const auto after = render(setting);
    ASSERT_TRUE(after);
    EXPECT_NE(after, before);
    EXPECT_EQ(after->width(), before->width());
    bool differs = false;
    for (int y = 0; y < after->height() && !differs; ++y)
        for (int x = 0; x < after->width() && !differs; ++x)
            differs = after->valueAt(x, y, 0) != before->valueAt(x, y, 0);
    EXPECT_TRUE(differs) << "the moved slider shows in the map";

    document->writePBRDocument(url, PBRDocument::PBRPackageDocumentType);
    const auto reopened = open(url);
    const auto stored = reopened->configuration().filterSetting(FilterName::normal, "Wood", std::nullopt);
    ASSERT_TRUE(stored);
    EXPECT_EQ(*stored, setting);
    EXPECT_EQ(stored->controls.front().value, moved);
    EXPECT_EQ(reopened->configuration().filterImageFile("Wood", std::nullopt),
              document->configuration().filterImageFile("Wood", std::nullopt));
}
