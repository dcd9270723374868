// Material documents: one material cut out as a document of its own, its package written for an export or a copy,
// the copy on a pasteboard, and storing one material property with its live update and colour notice.
#include <gtest/gtest.h>

#include <cstdlib>

#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/Foundation/StandardPaths.h"
#include "SurfkitCore/PBRConfiguration/ColorManager.h"
#include "SurfkitCore/PBRConfiguration/MaterialConfig.h"
#include "SurfkitCore/PBRDocument/MemoryPasteboard.h"
#include "SurfkitCore/PBRDocument/PBRDocument.h"
#include "SurfkitCore/PBRDocument/PBRDocumentError.h"
#include "SurfkitCore/PBRDocument/PBRMaterialVariant.h"
#include "SurfkitCore/PBRDocument/tests/DocumentTestSupport.h"
#include "SurfkitCore/PBRDocument/tests/SceneTestSupport.h"
#include "SurfkitCore/PBRFilter/FilterSet.h"

using namespace surfkit;
using namespace surfkit::testing;
using platform::foundation::Notification;
using platform::foundation::NotificationCenter;
namespace scn = platform::scene;

namespace {

// One string is enough to tell settings apart by comparison, so a test can see whether a setting
// came from the material, the variant, the document or the caller.
PBRConfigurationSetting settingWith(const std::string& geometry) {
    PBRConfigurationSetting setting;
    setting.setProperty(PBRProperty::withString(geometry), PBRConfigurationSetting::SettingKey::selectedGeometry);
    return setting;
}

// Without a photo the result is still a recipe. That differs from a material with no recipe, and
// the two are treated differently when a material is cut out.
FilterConfig photoRecipe(const std::optional<std::string>& photo) {
    FilterConfig config;
    config.imageFile = photo;
    return config;
}

// Remembers what the core hands to the host.
class ReportingDocument : public PBRDocument {
public:
    // Messages and errors are stored at matching positions, so the last entry of one belongs to
    // the last of the other. The completion is left uncalled.
    void handleMessage(const std::string& message, std::exception_ptr error, MessageCompletion) override {
        messages.push_back(message);
        errors.push_back(error);
    }
    std::vector<std::string> messages;
    std::vector<std::exception_ptr> errors;
};

// The materials Tiles (photo "tiles.jpg", a mapped normal map, the variant Blue without a photo) and Wood (no
// recipes), with scenes, thumbnails, node rules and a mapping nothing uses; Tiles is current and has a thumbnail.
struct TilesFixture {
    // The values differ from place to place on purpose: roughness is 0.5 in Tiles and 0.2 in Blue,
    // and each of the three settings has its own text. A test can thus tell where a copied value
    // came from.
    TilesFixture() {
        Configuration configuration;
        configuration.materials = {"Tiles", "Wood"};
        configuration.materialConfig.clear();
        MaterialConfig tiles("Tiles");
        tiles.material = {{"roughness.contents", "0.5"}, {"normal.contents", "tiles_normal.png"}};
        tiles.filterConfig = photoRecipe("tiles.jpg");
        tiles.setting = settingWith("Tiles geometry");
        MaterialVariant blue("Blue", photoRecipe(std::nullopt), {{"roughness.contents", "0.2"}});
        blue.setting = settingWith("Blue geometry");
        tiles.addVariant(blue);
        configuration.materialConfig.insert_or_assign("Tiles", tiles);
        MaterialConfig wood("Wood");
        wood.material = {{"diffuse.contents", "#884400"}};
        configuration.materialConfig.insert_or_assign("Wood", wood);
        // The first mapping belongs to the normal map of Tiles. No material refers to "other.png",
        // so its mapping must not go into a copy.
        configuration.fileMapping = std::vector<FileMapping>{{"tiles_normal.png", "N1.png"}, {"other.png", "O1.png"}};
        configuration.nodeConfig.addIgnoreNode("Lamp");
        configuration.setting = settingWith("Document geometry");
        configuration.destinationFileName = "out.gltf";
        configuration.scenes = std::vector<SceneConfig>{SceneConfig("/m/car.obj")};
        configuration.thumbnails = std::map<std::string, std::string>{{"Tiles", "Tiles_thumbnail.png"}};
        // No scene, material 0, no variant: Tiles itself is current until selectBlue is called.
        configuration.selection = ConfigurationSelection(std::nullopt, 0, std::nullopt);
        document->setConfiguration(configuration);
        // The pictures are members with initialisers of their own, so they exist before this
        // constructor body runs although they are declared below it. Thumbnails are keyed by name,
        // for variants as well as materials.
        document->setThumbnails({{"Tiles", std::make_shared<PBRMaterialVariant>("Tiles", tilesPicture)},
                                 {"Blue", std::make_shared<PBRMaterialVariant>("Blue", bluePicture)}});
        document->setFilterSet(std::make_shared<FilterSet>(document, document, nullptr));
    }

    // Index 0 is Blue, the one variant of the current material Tiles.
    void selectBlue() {
        document->modifyConfiguration([](Configuration& configuration) { configuration.setVariantIndex(0); });
    }

    std::shared_ptr<ReportingDocument> document = std::make_shared<ReportingDocument>();
    platform::imaging::BitmapPtr tilesPicture = photo(4, 4);
    platform::imaging::BitmapPtr bluePicture = photo(6, 6);
};

// Decodes the JSON stored in the package and does not ask a document, so the tests see what was
// really written.
Configuration configurationOf(const FileWrapperPtr& package) {
    const auto json = package->fileWrapper(PBRDocument::ConfigurationFileName);
    EXPECT_TRUE(json && json->isRegularFile());
    const auto& bytes = *json->regularFileContents();
    return Configuration::read(std::string(bytes.begin(), bytes.end()));
}

} // namespace

// The copy takes the material and what it needs, and leaves out what belongs to the larger
// document: scenes, the list of thumbnails, the destination file, the selection and the other
// material.
TEST(MaterialDocuments, TheCurrentMaterialAsADocumentOfItsOwn) {
    TilesFixture fixture;
    const auto copy = fixture.document->documentForCurrentSelection(std::nullopt, std::nullopt);
    ASSERT_TRUE(copy);
    const Configuration& made = copy->configuration();
    const Configuration& source = fixture.document->configuration();
    // The copy keeps the identifier of its source, though it is a separate document with its own
    // list of materials.
    EXPECT_EQ(made.identifier(), source.identifier());
    EXPECT_EQ(made.asset.version, "2.0");
    EXPECT_EQ(made.name, "Tiles");
    EXPECT_EQ(made.materials, std::vector<std::string>{"Tiles"});
    ASSERT_EQ(made.materialConfig.size(), 1u);
    const MaterialConfig& record = made.materialConfig.at("Tiles");
    EXPECT_EQ(record.material, source.materialConfig.at("Tiles").material);
    EXPECT_EQ(record.filterConfig->imageFile, "tiles.jpg");
    EXPECT_EQ(record.setting, settingWith("Tiles geometry"));
    // The variant Blue is dropped: a cut-out material stands alone, with no variants and no
    // variant index.
    EXPECT_TRUE(record.variants().empty());
    EXPECT_FALSE(record.variantIndex());
    EXPECT_EQ(made.nodeConfig.ignoreNodes, std::vector<std::string>{"Lamp"});
    EXPECT_EQ(made.setting, settingWith("Document geometry"));
    ASSERT_TRUE(made.fileMapping);
    ASSERT_EQ(made.fileMapping->size(), 1u) << "only the mappings of the material's own files";
    EXPECT_EQ(made.fileMapping->front().identifier, "N1.png");
    EXPECT_FALSE(made.scenes);
    EXPECT_FALSE(made.thumbnails);
    EXPECT_FALSE(made.destinationFileName);
    // The material index 0 of the source is not carried over; the copy starts with nothing
    // selected.
    EXPECT_EQ(made.selection, ConfigurationSelection(std::nullopt, std::nullopt, std::nullopt));
    EXPECT_FALSE(made.syncMaterials);
    EXPECT_FALSE(made.runAnimation);

    EXPECT_EQ(copy->filterSet(), fixture.document->filterSet()) << "shared, not copied";
    ASSERT_EQ(copy->thumbnails().size(), 1u);
    EXPECT_EQ(copy->thumbnails().at("Tiles")->thumbnail(), fixture.tilesPicture);
    // The copy has neither a place on disk nor a package until it is written.
    EXPECT_FALSE(copy->fileURL());
    EXPECT_FALSE(copy->docWrapper());
    EXPECT_FALSE(copy->projectScenes().size());

    // A name and a setting of the caller's.
    const auto named = fixture.document->documentForCurrentSelection("Floor", settingWith("Mine"));
    EXPECT_EQ(named->configuration().materials, std::vector<std::string>{"Floor"});
    EXPECT_EQ(named->configuration().materialConfig.at("Floor").setting, settingWith("Mine"));
    EXPECT_EQ(named->thumbnails().at("Floor")->label(), "Floor") << "the thumbnail of Tiles, under the new name";
}

// A selected variant is turned into a full material: its name, properties, recipe and setting
// become those of the single record, and nothing of Tiles' roughness 0.5 is left.
TEST(MaterialDocuments, TheSelectedVariantBecomesTheOnlyMaterial) {
    TilesFixture fixture;
    fixture.selectBlue();
    EXPECT_EQ(fixture.document->selectedConfigurationName(), "Blue");

    // Goes through the written package, so the result is checked after encoding and decoding
    // again.
    const Configuration made = configurationOf(fixture.document->createFileWrapper(std::nullopt));
    EXPECT_EQ(made.name, "Blue");
    EXPECT_EQ(made.materials, std::vector<std::string>{"Blue"});
    const MaterialConfig& record = made.materialConfig.at("Blue");
    EXPECT_EQ(record.material.at("roughness.contents"), "0.2");
    EXPECT_EQ(record.filterConfig->imageFile, "Blue") << "a recipe without a photo takes the document's name";
    EXPECT_EQ(record.setting, settingWith("Blue geometry"));
    EXPECT_TRUE(record.variants().empty());
    EXPECT_EQ(made.identifier(), fixture.document->configuration().identifier());
    EXPECT_FALSE(made.scenes);

    // The two pictures differ in size, 6 by 6 for Blue and 4 by 4 for Tiles, and are compared as
    // pointers, so a fallback to the material's thumbnail would be noticed.
    const auto blue = fixture.document->documentForCurrentSelection(std::nullopt, std::nullopt);
    EXPECT_EQ(blue->thumbnails().at("Blue")->thumbnail(), fixture.bluePicture) << "the variant's own thumbnail";
}

TEST(MaterialDocuments, ASelectionCopiesTheMaterialItselfOrNothing) {
    TilesFixture fixture;
    // Blue is made current so that a mix-up between the document's own selection and the one
    // passed in would show.
    fixture.selectBlue();
    auto& document = *fixture.document;

    // The selection asks for variant 0, yet the result is Tiles with its own values. Variants are
    // cut out through the current selection, not through this call.
    const auto tiles =
        document.documentForSelection(ConfigurationSelection(std::nullopt, 0, 0), std::nullopt, std::nullopt);
    ASSERT_TRUE(tiles);
    EXPECT_EQ(tiles->configuration().materials, std::vector<std::string>{"Tiles"});
    EXPECT_EQ(tiles->configuration().materialConfig.at("Tiles").material.at("roughness.contents"), "0.5")
        << "never the variant, whatever the variant index";
    EXPECT_EQ(tiles->configuration().materialConfig.at("Tiles").setting, settingWith("Tiles geometry"));

    // Wood has index 1 and is renamed on the way. It has no recipe, and the rename must not invent
    // one; this is unlike Blue, whose recipe without a photo is given the document's name.
    const auto wood =
        document.documentForSelection(ConfigurationSelection(std::nullopt, 1, std::nullopt), "Oak", std::nullopt);
    ASSERT_TRUE(wood);
    const MaterialConfig& oak = wood->configuration().materialConfig.at("Oak");
    EXPECT_FALSE(oak.filterConfig) << "a material without recipes gets no photo";
    EXPECT_EQ(oak.material.at("diffuse.contents"), "#884400");
    EXPECT_TRUE(wood->thumbnails().empty());

    // Three selections without a result: index 2 is past the two materials, the second names no
    // material, and the third means a material of scene 0, for which the fixture sets up none. The
    // answer is null, not an exception.
    for (const auto& selection : {ConfigurationSelection(std::nullopt, 2, std::nullopt),
                                  ConfigurationSelection(std::nullopt, std::nullopt, std::nullopt),
                                  ConfigurationSelection(0, 0, std::nullopt)}) {
        EXPECT_FALSE(document.documentForSelection(selection, std::nullopt, std::nullopt));
        EXPECT_FALSE(document.createFileWrapper(selection, std::nullopt));
    }
}

// The filter set holds one source image, that of the material it stands for. A cut-out document
// may share it only when it is for that same material, or its package would store the wrong photo.
TEST_F(TemporaryFolderTest, OnlyTheMaterialTheFilterSetStandsForTakesItsPhoto) {
    TilesFixture fixture;
    auto& document = *fixture.document;
    const fs::path tilesPhoto = folder_ / "tiles.jpg";
    // A real file is needed, because the filter set has to load the image when Tiles becomes its
    // current material.
    writeBytes(tilesPhoto, jpegBytes(5, 3));
    document.modifyConfiguration([&](Configuration& configuration) {
        configuration.materialConfig.at("Tiles").filterConfig = photoRecipe(tilesPhoto.string());
        // Names a file that does not exist, so any photo found for Wood later could only have come
        // from the filter set.
        configuration.materialConfig.at("Wood").filterConfig = photoRecipe("wood-that-is-not-here.jpg");
    });
    const auto filterSet = document.filterSet();
    filterSet->setCurrentMaterial("Tiles", std::nullopt);
    ASSERT_TRUE(filterSet->sourceImage());

    const auto tiles = document.documentForSelection(ConfigurationSelection(std::nullopt, 0, std::nullopt),
                                                     std::nullopt, std::nullopt);
    EXPECT_EQ(tiles->filterSet(), filterSet);
    // Writing the package is what stores the photo and records its mapping in the document, so the
    // mapping can be looked up only after this call.
    const FileWrapperPtr tilesPackage = tiles->fileWrapper(PBRDocument::PBRPackageDocumentType);
    const auto member = mappedMember(*tiles, tilesPhoto.string());
    ASSERT_TRUE(member) << "the material the filter set stands for has its photo";
    EXPECT_TRUE(tilesPackage->fileWrapper(*member));

    const auto wood = document.documentForSelection(ConfigurationSelection(std::nullopt, 1, std::nullopt), std::nullopt,
                                                    std::nullopt);
    EXPECT_FALSE(wood->filterSet());
    // Without a filter set there is no image to write, and the package must contain neither a
    // member nor a mapping for the missing file.
    const FileWrapperPtr woodPackage = wood->fileWrapper(PBRDocument::PBRPackageDocumentType);
    EXPECT_FALSE(woodPackage->fileWrapper("wood-that-is-not-here.jpg")) << "never the photo of Tiles under its name";
    EXPECT_FALSE(mappedMember(*wood, "wood-that-is-not-here.jpg"));

    // A variant in the filter set is not the material itself.
    filterSet->setCurrentMaterial("Tiles", "Blue");
    EXPECT_FALSE(
        document
            .documentForSelection(ConfigurationSelection(std::nullopt, 0, std::nullopt), std::nullopt, std::nullopt)
            ->filterSet());
}

// Two outcomes are kept apart. Without a name from the caller or the document, writing a package
// throws; with a name but no record behind it, the result is simply null.
TEST(MaterialDocuments, WithoutAnyMaterialThereIsNothingToCut) {
    auto document = std::make_shared<PBRDocument>();
    document->modifyConfiguration([](Configuration& configuration) {
        configuration.materials.clear();
        configuration.materialConfig.clear();
    });
    EXPECT_FALSE(document->documentForCurrentSelection(std::nullopt, std::nullopt));
    EXPECT_FALSE(document->selectedConfigurationName());
    try {
        document->createFileWrapper(std::nullopt);
        ADD_FAILURE() << "no name at all is a library import error";
    } catch (const PBRDocumentError& error) {
        EXPECT_EQ(error.errorCode(), PBRDocumentError::Code::libraryImportError);
    }
    // A name but no stored material gives none.
    EXPECT_FALSE(document->createFileWrapper("Named"));
}

// Both packages have the same file name, so it is the folder around each that must differ.
// Otherwise a second export would overwrite one that the host may still be reading.
TEST(MaterialDocuments, EveryExportGetsAPackageOfItsOwn) {
    TilesFixture fixture;
    const auto first = fixture.document->createExportDocument(std::nullopt);
    const auto second = fixture.document->createExportDocument("Second");
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->filename(), "ExportMaterial.pbrp");
    EXPECT_EQ(second->filename(), "ExportMaterial.pbrp");
    EXPECT_NE(first->parent_path(), second->parent_path());
    // Read after the second export was made, which is what gives the check its meaning.
    EXPECT_EQ(Configuration::readFile(*first / PBRDocument::ConfigurationFileName).name, "Tiles")
        << "the second export left the first one's snapshot alone";
    EXPECT_EQ(Configuration::readFile(*second / PBRDocument::ConfigurationFileName).name, "Second");
    // An export stays on disk after the call, so the test removes both folders itself.
    fs::remove_all(first->parent_path());
    fs::remove_all(second->parent_path());

    auto empty = std::make_shared<PBRDocument>();
    // With the records gone there is nothing to write, even though a name is given; the result is
    // empty and no error is thrown.
    empty->modifyConfiguration([](Configuration& configuration) { configuration.materialConfig.clear(); });
    EXPECT_FALSE(empty->createExportDocument("Named"));
}

// A copy consists of a package folder on disk and an entry on the pasteboard. Each new copy that
// succeeds removes the folder of the copy before, so these folders do not pile up.
TEST(MaterialDocuments, ACopyGoesOnThePasteboardAndReplacesTheCopyBefore) {
    TilesFixture fixture;
    MemoryPasteboard pasteboard;
    ASSERT_TRUE(fixture.document->copyMaterial(std::nullopt, pasteboard));
    EXPECT_EQ(pasteboard.types(), std::vector<std::string>{Pasteboard::fileContentsType});
    EXPECT_EQ(PBRDocument::writableTypes(pasteboard), std::vector<std::string>{Pasteboard::fileContentsType});
    const FileWrapperPtr pasted = pasteboard.readFileWrapper();
    ASSERT_TRUE(pasted);
    EXPECT_EQ(configurationOf(pasted).name, "Tiles");
    ASSERT_TRUE(pasted->preferredFilename());
    // The preferred filename of the pasted wrapper is the full path of the folder on disk, which
    // lets the test check that the folder is there.
    const fs::path first(*pasted->preferredFilename());
    EXPECT_EQ(first.filename(), "CopyMaterial.pbrp");
    EXPECT_TRUE(fs::is_directory(first));

    ASSERT_TRUE(
        fixture.document->copyMaterial(ConfigurationSelection(std::nullopt, 1, std::nullopt), "Oak", pasteboard));
    const FileWrapperPtr again = pasteboard.readFileWrapper();
    EXPECT_EQ(configurationOf(again).name, "Oak");
    const fs::path second(*again->preferredFilename());
    EXPECT_TRUE(fs::is_directory(second));
    // The folder that held the first package is gone as well, not just the package in it.
    EXPECT_FALSE(fs::exists(first.parent_path())) << "the copy before was replaced";

    // Nothing to copy: false, nothing reported, the pasteboard as it was.
    EXPECT_FALSE(fixture.document->copyMaterial(ConfigurationSelection(std::nullopt, 7, std::nullopt), std::nullopt,
                                                pasteboard));
    EXPECT_TRUE(fixture.document->messages.empty());
    EXPECT_EQ(configurationOf(pasteboard.readFileWrapper()).name, "Oak");

    // The general pasteboard.
    auto general = std::make_shared<MemoryPasteboard>();
    Pasteboard::setGeneral(general);
    EXPECT_TRUE(fixture.document->copyMaterial(std::string("Floor")));
    // The general pasteboard is shared by the whole process, so it is reset before the checks and
    // later tests do not find this one. The local pointer keeps its contents readable.
    Pasteboard::setGeneral(nullptr);
    EXPECT_EQ(configurationOf(general->readFileWrapper()).name, "Floor");
    // The copy before was put on another pasteboard and its folder is still replaced: there is one
    // current copy, not one for each pasteboard.
    EXPECT_FALSE(fs::exists(second.parent_path()));
}

namespace {

// Points the temporary folder at a folder that does not exist for the length of a test (the process's own folder,
// made before, goes first).
class NoTemporaryFolder {
public:
    // The old values are saved in the initialiser list, before the body changes the environment.
    // The process's folder has to go first, because one that already exists would still be used
    // whatever the variables say.
    NoTemporaryFolder() : runtime_(saved("XDG_RUNTIME_DIR")), tmp_(saved("TMPDIR")) {
        platform::foundation::removeProcessTemporaryFolder();
        ::unsetenv("XDG_RUNTIME_DIR");
        ::setenv("TMPDIR", "/nonexistent-lumatex-folder", 1);
    }
    // Runs at the end of the scope even if an exception leaves it early, so the changed
    // environment cannot reach later tests.
    ~NoTemporaryFolder() {
        restore("XDG_RUNTIME_DIR", runtime_);
        restore("TMPDIR", tmp_);
    }

private:
    // The value is copied at once, because the pointer from getenv may stop being valid when the
    // environment changes. A variable that is not set gives an empty optional, which is not the
    // same as an empty string.
    static std::optional<std::string> saved(const char* name) {
        const char* value = std::getenv(name);
        return value ? std::optional<std::string>(value) : std::nullopt;
    }
    // A variable that was not set before is removed again and not set to an empty value, so the
    // environment ends as it began.
    static void restore(const char* name, const std::optional<std::string>& value) {
        if (value)
            ::setenv(name, value->c_str(), 1);
        else
            ::unsetenv(name);
    }
    std::optional<std::string> runtime_, tmp_;
};

} // namespace

TEST(MaterialDocuments, AFailedCopyIsReportedAndLeavesThePasteboardAlone) {
    TilesFixture fixture;
    MemoryPasteboard pasteboard;
    // This copy succeeds while temporary folders still work; it is the content that the failures
    // below must leave in place.
    ASSERT_TRUE(fixture.document->copyMaterial(std::nullopt, pasteboard));
    {
        // The inner scope limits the broken environment to the two calls that should fail.
        NoTemporaryFolder noFolder;
        EXPECT_FALSE(fixture.document->copyMaterial(ConfigurationSelection(std::nullopt, 1, std::nullopt), std::nullopt,
                                                    pasteboard));
        // An export passes its failure to the caller as an exception, while a copy returns false
        // and reports it. That is why just one message is expected below, although two calls
        // failed.
        EXPECT_THROW(fixture.document->createExportDocument(std::nullopt), std::exception);
    }
    ASSERT_EQ(fixture.document->messages, std::vector<std::string>{"Copy Material"});
    EXPECT_TRUE(fixture.document->errors.front());
    EXPECT_EQ(configurationOf(pasteboard.readFileWrapper()).name, "Tiles");

    // No material at all: the library import error goes the same way.
    fixture.document->modifyConfiguration([](Configuration& configuration) {
        configuration.materials.clear();
        configuration.materialConfig.clear();
    });
    EXPECT_FALSE(fixture.document->copyMaterial(std::nullopt, pasteboard));
    ASSERT_EQ(fixture.document->messages.size(), 2u);
    EXPECT_EQ(fixture.document->messages.back(), "Copy Material");
    try {
        // The stored error can be examined only by throwing it again. The last handler makes an
        // error of another type a plain test failure.
        std::rethrow_exception(fixture.document->errors.back());
    } catch (const PBRDocumentError& error) {
        EXPECT_EQ(error.errorCode(), PBRDocumentError::Code::libraryImportError);
    } catch (...) {
        ADD_FAILURE() << "another error";
    }
    EXPECT_EQ(configurationOf(pasteboard.readFileWrapper()).name, "Tiles");
}

namespace {

// Two nodes with their own copies of "Tiles" and one with "Wood" in the selected project scene's tree.
struct LiveFixture : TilesFixture {
    // The base has already built the document when this runs, and the materials have initialisers
    // of their own. They are attached to the nodes as pointers, so the names given after the loop
    // apply to the same objects.
    LiveFixture() {
        auto root = namedNode("root");
        for (const auto& [name, material] :
             std::vector<std::pair<std::string, scn::MaterialPtr>>{{"a", tilesA}, {"b", tilesB}, {"c", wood}}) {
            auto node = scn::Node::make(triangle(std::nullopt), name);
            node->geometry()->setMaterials({material});
            root->addChildNode(node);
        }
        tilesA->setName("Tiles");
        tilesB->setName("Tiles");
        wood->setName("Wood");
        // This project scene has no path and no scene behind it, just a material tree over the
        // root. The tree is how live materials are found by name.
        scene = std::make_shared<PBRProjectScene>(std::nullopt, nullptr, "Tiles", std::make_shared<MaterialTree>(root));
        document->setSelectedProjectScene(scene);
    }

    void setSync(bool on) {
        document->modifyConfiguration([on](Configuration& configuration) { configuration.syncMaterials = on; });
    }

    scn::MaterialPtr tilesA = scn::Material::make(), tilesB = scn::Material::make(), wood = scn::Material::make();
    PBRProjectScenePtr scene;
};

} // namespace

// A property is stored in the configuration in any case, but it reaches the live materials only if
// syncing is on and a project scene is selected. The three calls check first one condition
// missing, then the other, then both met.
TEST(MaterialDocuments, AStoredPropertyReachesTheLiveMaterialsOnlyWithSync) {
    LiveFixture fixture;
    auto& document = *fixture.document;
    const std::string key = "roughness.intensity";
    // The order is the first Tiles, the second Tiles, Wood; the expected lists below depend on it.
    auto intensities = [&] {
        return std::vector<double>{fixture.tilesA->roughness()->intensity(), fixture.tilesB->roughness()->intensity(),
                                   fixture.wood->roughness()->intensity()};
    };
    const auto before = intensities();

    fixture.setSync(false);
    // The material passed in supplies the name under which the value is stored, here the record of
    // Tiles.
    document.addMaterialConfig("0.25", key, {fixture.tilesA});
    EXPECT_EQ(document.configuration().materialConfig.at("Tiles").material.at(key), "0.25") << "stored in any case";
    EXPECT_EQ(intensities(), before);

    fixture.setSync(true);
    // Syncing is on now, but without a project scene there is no tree to search. Even the material
    // that was passed in keeps its value.
    document.setSelectedProjectScene(nullptr);
    document.addMaterialConfig("0.3", key, {fixture.tilesA});
    EXPECT_EQ(intensities(), before) << "no selected project scene";

    document.setSelectedProjectScene(fixture.scene);
    document.addMaterialConfig("0.5", key, {fixture.tilesA});
    // Only the first Tiles was passed in, yet the second changes to 0.5 too, because the live
    // materials are found by name. Wood has another name and keeps its old value.
    EXPECT_EQ(intensities(), (std::vector<double>{0.5, 0.5, before[2]})) << "every like-named material";
}

// Three properties are stored and one notice is expected. Host code that follows colours must not
// be told about numbers or about text that merely contains a "#".
TEST(MaterialDocuments, OnlyAColourIsAnnounced) {
    LiveFixture fixture;
    std::vector<std::pair<std::string, std::string>> posted;
    // Observes this document alone, so notices from other documents are not counted. Each one is
    // recorded as a pair of the colour and its key path.
    auto token = NotificationCenter::defaultCenter().addObserver(
        ColorManager::ColorChangedNotification, fixture.document.get(), [&](const Notification& notification) {
            posted.emplace_back(*notification.value<std::string>(ColorManager::colorKey),
                                *notification.value<std::string>(ColorManager::keyPathKey));
        });
    fixture.setSync(true);
    fixture.document->addMaterialConfig("#FF0000", "diffuse.contents", {fixture.wood});
    EXPECT_TRUE(fixture.wood->diffuse()->contents().color()) << "the live material shows the colour";
    // The key also ends in "contents", so it is the value and not the key that decides whether
    // there is a colour to announce.
    fixture.document->addMaterialConfig("0.5", "roughness.contents", {fixture.wood});
    // The "#" stands at the end here, so the text is no colour even though it contains the sign.
    fixture.document->addMaterialConfig("red#", "emission.contents", {fixture.wood});
    EXPECT_EQ(posted, (std::vector<std::pair<std::string, std::string>>{{"#FF0000", "diffuse.contents"}}));
}
