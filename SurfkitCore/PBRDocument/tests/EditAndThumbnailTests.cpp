// Crop and recipe edits, removing masks, the thumbnails' names and look-ups, and finding project scenes.
#include <gtest/gtest.h>

#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/Foundation/UndoManager.h"
#include "SurfkitCore/PBRDocument/PBRDocument.h"
#include "SurfkitCore/PBRDocument/PBRMaterialVariant.h"
#include "SurfkitCore/PBRDocument/PBRProjectScene.h"
#include "SurfkitCore/PBRDocument/PBRScene.h"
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

// Materials "Wood" (variants "Light" and "room") and "Oak" on their built-in scenes, which share one preview scene,
// and the user scene "room" of the scene record "/scenes/room.obj"; "Wood" is selected.
struct SceneDocument {
    std::shared_ptr<PBRDocument> document = std::make_shared<PBRDocument>();
    PBRScenePtr preview = std::make_shared<PBRScene>();
    PBRProjectScenePtr wood = builtIn("Wood"), oak = builtIn("Oak");
    PBRProjectScenePtr room = std::make_shared<PBRProjectScene>(fs::path("/scenes/room.obj"), nullptr, "room", nullptr);
    std::shared_ptr<PBRMaterialVariant> light = std::make_shared<PBRMaterialVariant>("Light", photo(2, 2));

    SceneDocument() {
        document->modifyConfiguration([](Configuration& configuration) {
            configuration.materials = {"Wood", "Oak"};
            MaterialConfig wood("Wood");
            wood.setVariants({MaterialVariant("Light", FilterConfig()), MaterialVariant("room", FilterConfig())});
            configuration.materialConfig = {{"Wood", wood}, {"Oak", MaterialConfig("Oak")}};
            configuration.addScene("/scenes/room.obj");
        });
        wood->setThumbnail(photo(3, 3));
        room->setThumbnail(photo(4, 4));
        document->setProjectScenes({wood, oak, room});
        document->setThumbnails({{"Wood", wood}, {"Oak", oak}, {"room", room}, {"Light", light}});
        document->setSelectedProjectScene(wood);
    }
    PBRProjectScenePtr builtIn(const std::string& label) const {
        auto scene = std::make_shared<PBRProjectScene>(std::nullopt, preview, label, nullptr);
        scene->setLoaded(true);
        return scene;
    }
    void setCurrentVariant(std::optional<std::string> variant) {
        document->modifyConfiguration(
            [&](Configuration& configuration) { configuration.setCurrentMaterial("Wood", variant); });
    }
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

TEST(ProjectScenes, LookUpByFileAndBySelection) {
    SceneDocument scenes;
    const auto& document = *scenes.document;
    EXPECT_EQ(document.projectSceneFor(fs::path("/scenes/room.obj")), scenes.room);
    EXPECT_FALSE(document.projectSceneFor(fs::path("/scenes/hall.obj")));
    struct Case {
        ConfigurationSelection selection;
        PBRProjectScenePtr expected;
    } cases[] = {
        {{std::nullopt, 0, std::nullopt}, scenes.wood},
        {{std::nullopt, 1, 0}, scenes.oak},
        {{std::nullopt, 2, std::nullopt}, nullptr},
        {{std::nullopt, -1, std::nullopt}, nullptr},
        {{std::nullopt, std::nullopt, std::nullopt}, nullptr},
        {{0, std::nullopt, std::nullopt}, scenes.room},
        {{0, 5, std::nullopt}, scenes.room},
        {{1, 0, std::nullopt}, nullptr},
        {{-1, 0, std::nullopt}, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.selection.description());
        EXPECT_EQ(document.projectSceneFor(c.selection), c.expected);
    }
    // A record whose file has no project scene, and a scene index without any records.
    scenes.document->modifyConfiguration(
        [](Configuration& configuration) { configuration.addScene("/scenes/hall.obj"); });
    EXPECT_FALSE(document.projectSceneFor(ConfigurationSelection(1, 0, std::nullopt)));
    scenes.document->modifyConfiguration([](Configuration& configuration) { configuration.scenes.reset(); });
    EXPECT_FALSE(document.projectSceneFor(ConfigurationSelection(0, 0, std::nullopt)));
}

TEST(Thumbnails, OfASelectionAndOfTheSelectedScene) {
    SceneDocument scenes;
    const auto& document = *scenes.document;
    struct Case {
        ConfigurationSelection selection;
        img::BitmapPtr expected;
    } cases[] = {
        {{std::nullopt, 0, std::nullopt}, scenes.wood->thumbnail()},
        {{std::nullopt, 0, 0}, scenes.light->thumbnail()},
        {{std::nullopt, 0, 1}, scenes.room->thumbnail()}, // the variant "room" shares the user scene's key
        {{std::nullopt, 0, 2}, scenes.wood->thumbnail()}, // no such variant: the scene's own
        {{std::nullopt, 1, 0}, nullptr},                  // "Oak" has no variants and no picture
        {{0, 0, 0}, scenes.room->thumbnail()},            // a user scene has no variant pictures
        {{1, 0, std::nullopt}, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.selection.description());
        EXPECT_EQ(document.thumbnailFor(c.selection), c.expected);
    }

    EXPECT_EQ(document.currentThumbnail(), scenes.wood->thumbnail());
    scenes.setCurrentVariant("Light");
    EXPECT_EQ(document.currentThumbnail(), scenes.light->thumbnail());
    scenes.light->setThumbnail(nullptr); // a variant without a picture yet has none, not the material's
    EXPECT_FALSE(document.currentThumbnail());
    scenes.document->setSelectedProjectScene(scenes.room);
    EXPECT_EQ(document.currentThumbnail(), scenes.room->thumbnail());
    scenes.document->setSelectedProjectScene(nullptr);
    EXPECT_FALSE(document.currentThumbnail());
}

TEST(Thumbnails, APictureIsTakenOnlyForTheSelectedScene) {
    SceneDocument scenes;
    auto& document = *scenes.document;
    const auto picture = photo(5, 5);
    document.updateThumbnail(picture, scenes.oak, true);
    document.updateThumbnail(picture, scenes.room, true);
    EXPECT_FALSE(scenes.oak->thumbnail());
    EXPECT_NE(scenes.room->thumbnail(), picture);
    EXPECT_FALSE(document.configuration().thumbnails);
    EXPECT_FALSE(document.isDocumentEdited());

    // The scene's picture, under its label; an equal scene object counts as the selected one.
    document.setThumbnails({});
    document.updateThumbnail(picture, scenes.builtIn("Wood"), false);
    EXPECT_EQ(document.thumbnailFor("Wood"), picture);
    EXPECT_EQ(document.configuration().thumbnails->at("Wood"), "Wood_thumbnail.png");
    EXPECT_FALSE(document.isDocumentEdited());
    document.updateThumbnail(photo(6, 6), scenes.wood, true);
    EXPECT_EQ(scenes.wood->thumbnail()->width(), 6);
    EXPECT_TRUE(document.isDocumentEdited());
}

TEST(Thumbnails, APictureOfABuiltInSceneGoesToTheCurrentVariant) {
    SceneDocument scenes;
    auto& document = *scenes.document;
    const auto woodPicture = scenes.wood->thumbnail();
    scenes.setCurrentVariant("Light");
    const auto picture = photo(5, 5);
    document.updateThumbnail(picture, scenes.wood, false);
    EXPECT_EQ(scenes.light->thumbnail(), picture); // the entry there takes it
    EXPECT_EQ(document.thumbnails().at("Light"), scenes.light);
    EXPECT_EQ(scenes.wood->thumbnail(), woodPicture);
    EXPECT_EQ(document.configuration().thumbnails,
              (std::map<std::string, std::string>{{"Light", "Light_thumbnail.png"}}));

    // A variant named like a user scene: a new variant entry takes the key, the scene keeps its own picture.
    const auto roomPicture = scenes.room->thumbnail();
    scenes.setCurrentVariant("room");
    document.updateThumbnail(picture, scenes.wood, false);
    auto entry = std::dynamic_pointer_cast<PBRMaterialVariant>(document.thumbnails().at("room"));
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->label(), "room");
    EXPECT_EQ(entry->thumbnail(), picture);
    EXPECT_EQ(scenes.room->thumbnail(), roomPicture);
}
