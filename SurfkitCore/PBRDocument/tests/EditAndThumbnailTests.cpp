// Crop and recipe edits, removing masks, and the thumbnails' names and look-ups.
#include <gtest/gtest.h>

#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/Foundation/UndoManager.h"
#include "SurfkitCore/PBRDocument/PBRDocument.h"
#include "SurfkitCore/PBRDocument/PBRMaterialVariant.h"
#include "SurfkitCore/PBRDocument/tests/DocumentTestSupport.h"
#include "SurfkitCore/PBRFilter/FilterSet.h"
#include "SurfkitCore/PBRFilter/ImageFilterMask.h"

using namespace surfkit;
using namespace surfkit::testing;
using platform::foundation::NotificationCenter;
namespace img = platform::imaging;
namespace scn = platform::scene;

namespace {

const Crop half(*Crop::fromVectors({{"0.0", "1.0"}, {"0.5", "1.0"}, {"0.5", "0.0"}, {"0.0", "0.0"}}));
const Crop quarter(*Crop::fromVectors({{"0.0", "0.5"}, {"0.5", "0.5"}, {"0.5", "0.0"}, {"0.0", "0.0"}}));

// Counts MaterialImageChangedNotification and keeps the last user info.
struct ImageChanges {
    int count = 0;
    platform::foundation::UserInfo last;
    platform::foundation::ObserverToken token = NotificationCenter::defaultCenter().addObserver(
        PBRDocument::MaterialImageChangedNotification, nullptr, [this](const auto& notification) {
            ++count;
            last = notification.userInfo;
        });
    std::string text(const char* key) const { return std::any_cast<std::string>(last.at(key)); }
};

scn::MaterialPtr material(std::optional<std::string> name) {
    auto result = scn::Material::make();
    if (name) result->setName(*name);
    return result;
}

// A package document of "Stone" (not saved) with a filter set whose roughness mask the user painted and whose
// metallic mask is untouched; undo steps are not grouped by main-loop turn.
struct StoneDocument {
    std::shared_ptr<PBRDocument> document = std::make_shared<PBRDocument>();
    std::shared_ptr<FilterSet> filters;
    std::shared_ptr<ImageFilterMask> painted, untouched;

    StoneDocument() {
        document->modifyConfiguration([](Configuration& configuration) {
            configuration.materials = {"Stone"};
            configuration.materialConfig = {{"Stone", MaterialConfig("Stone")}};
        });
        document->undoManager()->setGroupsByEvent(false);
        document->setFileType(PBRDocument::PBRPackageDocumentType);
        filters = std::make_shared<FilterSet>(document, document, nullptr);
        painted = mask(80);
        painted->setEdited(true);
        untouched = mask(160);
        filters->filterNamed(FilterName::roughness)->setImageFilterMask(painted);
        filters->filterNamed(FilterName::metallic)->setImageFilterMask(untouched);
        document->setFilterSet(filters);
        // Both masks are saved in the package, from where the filters load them again after a change of source.
        document->setDocWrapper(
            package({{painted->imageMask().filename, pngBytes(4)}, {untouched->imageMask().filename, pngBytes(4)}}));
        painted->setImageProvider(document);
        untouched->setImageProvider(document);
    }

    static std::shared_ptr<ImageFilterMask> mask(std::uint8_t level) {
        auto bitmap = img::Bitmap::allocate(4, 4, 1, img::ComponentType::UInt8, img::ColorModel::grey);
        std::fill(bitmap->mutableData(), bitmap->mutableData() + 16, level);
        return std::make_shared<ImageFilterMask>(bitmap, std::nullopt, img::ColorModel::grey);
    }
    std::optional<Crop> storedCrop() const { return filters->sourceImageCrop(material("Stone")); }
};

} // namespace

TEST(CropEdits, TheSameCropOrNoneOverNoneDoesNothing) {
    StoneDocument stone;
    ImageChanges changes;
    auto wood = material("Stone");
    stone.document->updateCrop(std::nullopt, wood, true);
    EXPECT_FALSE(stone.document->undoManager()->canUndo());
    stone.document->updateCrop(half, wood, true);
    stone.document->undoManager()->removeAllActions();
    EXPECT_EQ(changes.count, 1);
    stone.document->updateCrop(half, wood, true);
    EXPECT_FALSE(stone.document->undoManager()->canUndo());
    EXPECT_EQ(changes.count, 1);
}

TEST(CropEdits, UndoAndRedoThroughTheSameEdit) {
    StoneDocument stone;
    ImageChanges changes;
    auto* undo = stone.document->undoManager();
    auto wood = material("Stone");
    stone.document->updateCrop(half, wood, true);
    EXPECT_EQ(stone.storedCrop(), half);
    EXPECT_EQ(changes.count, 1);
    EXPECT_EQ(changes.text(PBRDocument::MaterialKey), "Stone");
    stone.document->updateCrop(quarter, wood, true);
    EXPECT_EQ(undo->undoActionName(), "Update Crop");

    undo->undo();
    EXPECT_EQ(stone.storedCrop(), half);
    undo->undo();
    EXPECT_FALSE(stone.storedCrop());
    EXPECT_EQ(undo->redoActionName(), "Update Crop");
    undo->redo();
    EXPECT_EQ(stone.storedCrop(), half);
    undo->redo();
    EXPECT_EQ(stone.storedCrop(), quarter);
    EXPECT_EQ(changes.count, 6);
}

TEST(CropEdits, NoUndoWhenAskedNotToOrSuppressed) {
    for (bool suppressed : {false, true}) {
        StoneDocument stone;
        stone.document->setSupressUndo(suppressed);
        stone.document->updateCrop(half, material("Stone"), /*registerUndo=*/suppressed);
        EXPECT_EQ(stone.storedCrop(), half);
        EXPECT_FALSE(stone.document->undoManager()->canUndo());
    }
}

// The filter set keeps no crop for a material without a name (it has no record to keep it in); the document then
// stores no masks and posts nothing.
TEST(CropEdits, AMaterialWithoutNameChangesNothingVisible) {
    StoneDocument stone;
    ImageChanges changes;
    const auto before = stone.document->docWrapper()->fileWrappers()->size();
    stone.document->updateCrop(half, material(std::nullopt), true);
    EXPECT_EQ(changes.count, 0);
    EXPECT_EQ(stone.document->docWrapper()->fileWrappers()->size(), before);
    EXPECT_FALSE(stone.filters->filterNamed(FilterName::roughness)->crop());
}

TEST(CropEdits, OnlyEditedMasksAreStoredAgainAndEveryFilterTakesTheCrop) {
    StoneDocument stone;
    auto members = stone.document->docWrapper();
    const auto painted = members->fileWrapper(stone.painted->imageMask().filename);
    const auto untouched = members->fileWrapper(stone.untouched->imageMask().filename);
    stone.document->updateCrop(half, material("Stone"), true);
    auto stored = members->fileWrapper(stone.painted->imageMask().filename);
    ASSERT_TRUE(stored);
    EXPECT_NE(stored, painted);
    EXPECT_TRUE(isPNG(*stored->regularFileContents()));
    EXPECT_EQ(members->fileWrapper(stone.untouched->imageMask().filename), untouched);
    for (const auto& filter : *stone.filters->filters())
        EXPECT_EQ(filter->crop(), half) << rawValue(filter->identifier());
}

TEST(CropEdits, ARecipeIsStoredWithOrWithoutANode) {
    for (bool withNode : {false, true}) {
        StoneDocument stone;
        FilterSetting setting = stone.filters->filterNamed(FilterName::roughness)->defaultFilterSetting();
        setting.useFilter = !setting.useFilter;
        stone.document->updateFilterSetting(setting, FilterName::roughness, material("Stone"),
                                            withNode ? scn::Node::make() : nullptr);
        auto stored = stone.document->configuration().filterSetting(FilterName::roughness, "Stone", std::nullopt);
        ASSERT_TRUE(stored);
        EXPECT_EQ(stored->useFilter, setting.useFilter);
        EXPECT_FALSE(stone.document->undoManager()->canUndo());
    }
}

TEST_F(TemporaryFolderTest, RemovingAMaskTakesTheMemberElseTheFile) {
    StoneDocument stone;
    const fs::path url = folder_ / "Stone.pbrp";
    fs::create_directory(url);
    stone.document->setFileURL(url);
    const std::string member = stone.untouched->imageMask().filename;
    EXPECT_TRUE(stone.document->removeImageFilterMask(*stone.untouched));
    EXPECT_FALSE(stone.document->docWrapper()->fileWrapper(member));

    // A mask that only lies on disk, in the package folder.
    writeBytes(url / "painted.png", pngBytes(4));
    stone.document->modifyConfiguration(
        [](Configuration& configuration) { configuration.addFileMapping("painted.png", "painted.png"); });
    ImageFilterMask onDisk(FilterImageFile(std::string("painted.png"), true), stone.document, std::nullopt,
                           img::ColorModel::grey);
    EXPECT_TRUE(stone.document->removeImageFilterMask(onDisk));
    EXPECT_FALSE(fs::exists(url / "painted.png"));
    EXPECT_FALSE(stone.document->removeImageFilterMask(onDisk));

    // A file name that is a path never leads to deleting a file elsewhere.
    writeBytes(folder_ / "precious.jpg", bytesOf("keep"));
    ImageFilterMask pointing(FilterImageFile((folder_ / "precious.jpg").string(), true), stone.document, std::nullopt,
                             img::ColorModel::grey);
    EXPECT_FALSE(stone.document->removeImageFilterMask(pointing));
    EXPECT_TRUE(fs::exists(folder_ / "precious.jpg"));
}

TEST(Thumbnails, NamesAreFreedAndReusedPerKey) {
    auto document = std::make_shared<PBRDocument>();
    document->registerThumbnail("Wood"); // no package: the plain name
    EXPECT_EQ(document->configuration().thumbnails->at("Wood"), "Wood_thumbnail.png");

    document->setDocWrapper(package({{"Wood_thumbnail.png", pngBytes(2)}, {"Oak_thumbnail.png", pngBytes(2)}}));
    document->registerThumbnail("Wood"); // recorded for the key: its member goes and the name is taken again
    EXPECT_EQ(document->configuration().thumbnails->at("Wood"), "Wood_thumbnail.png");
    EXPECT_FALSE(document->docWrapper()->fileWrapper("Wood_thumbnail.png"));

    document->docWrapper()->addRegularFile(pngBytes(2), "Pine_thumbnail.png");
    document->docWrapper()->addRegularFile(pngBytes(2), "Pine_1_thumbnail.png");
    document->registerThumbnail("Pine"); // a file of that name that was not recorded for the key stays
    EXPECT_EQ(document->configuration().thumbnails->at("Pine"), "Pine_2_thumbnail.png");
    EXPECT_TRUE(document->docWrapper()->fileWrapper("Pine_thumbnail.png"));
    EXPECT_EQ(document->configuration().thumbnails->size(), 2u);
}

TEST(Thumbnails, LookUpPrefersMemoryThenThePackageFile) {
    auto document = std::make_shared<PBRDocument>();
    const auto picture = photo(3, 3);
    document->setThumbnails({{"Wood", std::make_shared<PBRMaterialVariant>("Wood", picture)},
                             {"Oak", std::make_shared<PBRMaterialVariant>("Oak", nullptr)}});
    document->modifyConfiguration([](Configuration& configuration) {
        configuration.setThumbnail("Oak_thumbnail.png", "Oak");
        configuration.setThumbnail("Ash_thumbnail.png", "Ash");
        configuration.setThumbnail("Elm_thumbnail.png", "Elm");
    });
    EXPECT_EQ(document->thumbnailFor("Wood"), picture);
    EXPECT_FALSE(document->thumbnailFor("Oak")); // no package yet

    document->setDocWrapper(package({{"Oak_thumbnail.png", pngBytes(5)}, {"Elm_thumbnail.png", bytesOf("junk")}}));
    auto oak = document->thumbnailFor("Oak");
    ASSERT_TRUE(oak);
    EXPECT_EQ(oak->width(), 5);
    EXPECT_FALSE(document->thumbnailFor("Ash")); // recorded, but no member
    EXPECT_FALSE(document->thumbnailFor("Elm")); // not an image
    EXPECT_FALSE(document->thumbnailFor("Pine"));
}
