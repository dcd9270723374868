// Importing a material from a single-material package: its name, its source photo as a member or a mapping, its
// thumbnail, the two modes (a new material, or a new variant in the selected scene), the failures that leave the
// document as it was, and opening a package as a document of its own.
#include <gtest/gtest.h>

#include "Platform/Foundation/DecodingError.h"
#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/Foundation/UndoManager.h"
#include "SurfkitCore/PBRConfiguration/MaterialCache.h"
#include "SurfkitCore/PBRConfiguration/TextSupport.h"
#include "SurfkitCore/PBRDocument/PBRDocument.h"
#include "SurfkitCore/PBRDocument/PBRDocumentError.h"
#include "SurfkitCore/PBRDocument/PBRProjectScene.h"
#include "SurfkitCore/PBRDocument/tests/DocumentTestSupport.h"
#include "SurfkitCore/PBRDocument/tests/SceneTestSupport.h"
#include "SurfkitCore/PBRFilter/FilterSet.h"

using namespace surfkit;
using namespace surfkit::testing;
using platform::foundation::Notification;
using platform::foundation::NotificationCenter;
using Mode = PBRSceneDefaults::PreviewMode;
using Names = std::vector<std::string>;

namespace {

// The filter recipe starts out absent, so emplace has to create it before the photo path can be
// set. The record holds a path here, not the name of a package member; a file mapping connects the
// two.
MaterialConfig withPhoto(const std::string& name, const std::string& photo) {
    MaterialConfig record(name);
    record.filterConfig.emplace().imageFile = photo;
    return record;
}

// A single-material package of Wood, its photo /photos/wood.jpg in the member "ABC.jpg", and its thumbnail.
struct Incoming {
    // The list of names and the map of records are set separately and must agree on "Wood". Tests
    // that empty one of the two get a package with no usable material.
    Incoming() {
        configuration.materials = {"Wood"};
        configuration.materialConfig.clear();
        configuration.materialConfig.insert_or_assign("Wood", withPhoto("Wood", "/photos/wood.jpg"));
        configuration.materialConfig.at("Wood").material = {{"diffuse.intensity", "0.5"}};
        configuration.addFileMapping("/photos/wood.jpg", "ABC.jpg");
        configuration.setThumbnail("Wood_thumbnail.png", "Wood");
    }

    // Builds a fresh package from the configuration as it is at the call, so a test changes the
    // configuration first and calls this afterwards. The photo and the thumbnail go in even when
    // the configuration no longer refers to them.
    FileWrapperPtr wrapper() const {
        auto folder = package({{PBRDocument::ConfigurationFileName, bytesOf(configuration.encodedText(true))},
                               {"ABC.jpg", photo},
                               {"Wood_thumbnail.png", thumbnail}});
        folder->setPreferredFilename("/tmp/CopyMaterial.pbrp");
        return folder;
    }

    Configuration configuration;
    // The sizes tell pictures apart: no other photo made in these tests is 6 by 4 unless it is
    // meant to be the same one, and the thumbnail's 5 is read back as its width.
    Bytes photo = jpegBytes(6, 4);
    Bytes thumbnail = pngBytes(5);
};

// A package document with the given materials, its built-in scenes on a shared scene.
struct Receiver {
    // With packageForm false the document is left without a package, which is the flat case. The
    // configuration is filled before the project scenes are initialised, because those scenes are
    // built for the materials it lists.
    explicit Receiver(const Names& materials, bool packageForm = true) {
        if (packageForm) {
            document->setDocWrapper(package({}));
            document->setFileType(PBRDocument::PBRPackageDocumentType);
        }
        document->modifyConfiguration([&](Configuration& configuration) {
            configuration.materials = materials;
            configuration.materialConfig.clear();
            for (const auto& name : materials)
                configuration.materialConfig.insert_or_assign(name, MaterialConfig(name));
        });
        // Grouping by event is turned off, so that a test's undo() acts on what the document
        // grouped itself and does not depend on an event loop.
        document->undoManager()->setGroupsByEvent(false);
        document->initializeProjectScenes(PBRScene::make(Mode::liveView));
        // Observing starts after the setup, so posted holds just what a test causes. The callback
        // keeps the address of this Receiver, which must therefore stay where it was built.
        token = NotificationCenter::defaultCenter().addObserver(
            PBRDocument::MaterialVariantsChangedNotification, document.get(),
            [this](const Notification& notification) { posted.push_back(notification); });
    }

    // Needs the package form, since the member goes straight into the document's package. The
    // material's record is replaced as a whole by one that has nothing but the photo, and the
    // mapping makes the path lead to the member.
    void storePhoto(const std::string& material, const std::string& path, const std::string& member,
                    const Bytes& contents) {
        document->docWrapper()->addRegularFile(contents, member);
        document->modifyConfiguration([&](Configuration& configuration) {
            configuration.setMaterialConfig(withPhoto(material, path), material);
            configuration.addFileMapping(path, member);
        });
    }
    // The photo members; an autosave also puts the configuration and thumbnails into the package.
    Names photoMembers() const {
        Names names;
        for (const auto& [name, member] : *document->docWrapper()->fileWrappers())
            if (text::pathExtension(name) == "jpg") names.push_back(name);
        return names;
    }
    // Gives the path in the material's own recipe, as no variant is named. To get from there to
    // the package member a test still has to go through mappedMember.
    std::optional<std::string> photoOf(const std::string& material) const {
        return document->configuration().filterImageFile(material, std::nullopt);
    }

    std::shared_ptr<PBRDocument> document = std::make_shared<PBRDocument>();
    std::vector<Notification> posted;
    // Declared last and so destroyed first, before the vector its callback writes to.
    platform::foundation::ObserverToken token;
};

// Passes for a library import error alone. A PBRDocumentError with another code fails the
// comparison, and an exception of another type is not caught here, so it ends the test as a
// failure.
void expectImportError(const std::function<void()>& import) {
    try {
        import();
        ADD_FAILURE() << "no error";
    } catch (const PBRDocumentError& error) {
        EXPECT_EQ(error.errorCode(), PBRDocumentError::Code::libraryImportError);
    }
}

} // namespace

// The name is kept if it is free, otherwise a number is added and counted up: with Wood and Wood_1
// taken, the new material becomes Wood_2. The photo, the scene and the thumbnail must all follow
// that final name, not the one in the package.
TEST(ImportMaterial, ANewMaterialUnderAFreeNameWithItsPhotoAndThumbnail) {
    struct Case {
        Names materials;
        std::string expected;
    } cases[] = {{{"Stone"}, "Wood"}, {{"Wood", "Wood_1"}, "Wood_2"}};
    for (const auto& c : cases) {
        Incoming incoming;
        // A variant with a photo of its own, which stays where the package had it.
        FilterConfig dark;
        dark.imageFile = "/photos/dark.jpg";
        incoming.configuration.materialConfig.at("Wood").setVariants({MaterialVariant("Dark", dark, {})});
        incoming.configuration.addFileMapping("/photos/dark.jpg", "DEF.jpg");
        auto wrapper = incoming.wrapper();
        wrapper->addRegularFile(jpegBytes(2, 2), "DEF.jpg");
        Receiver receiver(c.materials);
        auto& document = *receiver.document;
        std::vector<Notification> added;
        // Registered once the receiver has made its first scenes, so the count of one at the end
        // belongs to the import.
        auto token = NotificationCenter::defaultCenter().addObserver(
            PBRDocument::AddedProjectScenesNotification, &document,
            [&](const Notification& notification) { added.push_back(notification); });

        document.addMaterialFrom(wrapper);
        const std::string& name = c.expected;
        Names expected = c.materials;
        expected.push_back(name);
        // The new name goes at the end of the list and the names already there keep their places,
        // so indexes into the list stay valid.
        EXPECT_EQ(document.configuration().materials, expected);
        const auto* stored = findMaterial(document.configuration().materialConfig, name);
        ASSERT_TRUE(stored);
        EXPECT_EQ(stored->material.at("diffuse.intensity"), "0.5");
        // The photo is a new member named after the material, mapped from a path of the same name.
        const std::string photo = name + ".jpg";
        EXPECT_EQ(receiver.photoOf(name), photo);
        EXPECT_EQ(mappedMember(document, photo), photo);
        EXPECT_EQ(document.imageData(photo), incoming.photo);
        EXPECT_EQ(receiver.photoMembers(), Names{photo}) << "the variant's photo is not carried over";
        ASSERT_EQ(stored->variants().size(), 1u);
        // The variant's record comes over unchanged, path included, but no mapping comes with it,
        // so the path leads to no member of the receiving package.
        EXPECT_EQ(stored->variants()[0].filterConfig->imageFile, "/photos/dark.jpg");
        EXPECT_FALSE(mappedMember(document, "/photos/dark.jpg"));
        // Its own built-in scene on the shared scene, with the package's thumbnail.
        const auto scene = document.projectScenes().back();
        EXPECT_EQ(scene->label(), name);
        // Compared with the scene of the first project scene: the import adds a project scene, not
        // a second underlying scene.
        EXPECT_EQ(scene->scene(), document.projectScenes().front()->scene());
        EXPECT_TRUE(scene->isLoaded());
        ASSERT_TRUE(scene->thumbnail());
        EXPECT_EQ(scene->thumbnail()->width(), 5);
        EXPECT_EQ(document.thumbnails().at(name), scene);
        // The thumbnail's file is renamed along with the material: for Wood_2 the package's
        // "Wood_thumbnail.png" is recorded as "Wood_2_thumbnail.png".
        EXPECT_EQ(document.configuration().thumbnails->at(name), name + "_thumbnail.png");
        EXPECT_EQ(added.size(), 1u);

        EXPECT_EQ(document.undoManager()->undoActionName(), "Add Project Scenes");
        // A single undo is enough to take the imported material out of the list again.
        document.undoManager()->undo();
        EXPECT_EQ(document.configuration().materials, c.materials);
    }
}

// Four packages give an import error: one that lists no material, one that lists Wood without a
// record for it, one without a configuration file, and a null pointer. The state is compared once,
// after every failure has happened, so a change left by any of them would show.
TEST(ImportMaterial, APackageWithoutAMaterialLeavesTheDocumentAsItWas) {
    Incoming empty;
    empty.configuration.materials.clear();
    Incoming unstored;
    unstored.configuration.materialConfig.clear();
    Incoming valid;
    auto withoutJSON = valid.wrapper();
    withoutJSON->removeFileWrapper(withoutJSON->fileWrapper(PBRDocument::ConfigurationFileName));

    Receiver receiver({"Stone"});
    auto& document = *receiver.document;
    const std::string before = document.configuration().encodedText();
    const Names members = receiver.photoMembers();
    for (const auto& wrapper : {empty.wrapper(), unstored.wrapper(), withoutJSON, FileWrapperPtr()})
        expectImportError([&] { document.addMaterialFrom(wrapper); });
    // A configuration that does not decode is the read's error.
    auto corrupt = valid.wrapper();
    // The good configuration is taken out first, so that the broken one can stand under the same
    // member name.
    corrupt->removeFileWrapper(corrupt->fileWrapper(PBRDocument::ConfigurationFileName));
    // The JSON breaks off after its first key, so the failure comes from decoding and not from a
    // missing material.
    corrupt->addRegularFile(bytesOf("{\"materials\": "), PBRDocument::ConfigurationFileName);
    EXPECT_THROW(document.addMaterialFrom(corrupt), platform::foundation::DecodingError);
    // No scene to show a new material.
    document.setProjectScenes({});
    expectImportError([&] { document.addMaterialFrom(valid.wrapper()); });

    EXPECT_EQ(document.configuration().encodedText(), before);
    EXPECT_EQ(receiver.photoMembers(), members);
    EXPECT_FALSE(document.undoManager()->canUndo());
}

// Two kinds of name are taken: members of the package and paths in the file mapping. "Wood.jpg" is
// a member and "Wood_1.jpg" a mapped path, so the search ends at "Wood_2.jpg".
TEST(ImportMaterial, APhotoNeverTakesANameTheDocumentUses) {
    // Stone's photo lives in the member "Wood.jpg"; another path is mapped from "Wood_1.jpg".
    Incoming incoming;
    Receiver receiver({"Stone"});
    auto& document = *receiver.document;
    const Bytes stonePhoto = jpegBytes(3, 3);
    receiver.storePhoto("Stone", "/photos/stone.jpg", "Wood.jpg", stonePhoto);
    // No member "XYZ.jpg" exists; the mapped path alone must be enough to block the name. Reusing
    // it would make one path stand for two files.
    document.modifyConfiguration(
        [](Configuration& configuration) { configuration.addFileMapping("Wood_1.jpg", "XYZ.jpg"); });

    document.addMaterialFrom(incoming.wrapper());
    EXPECT_EQ(receiver.photoOf("Wood"), "Wood_2.jpg");
    EXPECT_EQ(document.imageData("Wood_2.jpg"), incoming.photo);
    EXPECT_EQ(document.imageData("/photos/stone.jpg"), stonePhoto) << "Stone keeps its photo";

    // The receiver maps the incoming photo's path already: the same rule.
    Receiver mapping({"Tiles"});
    // The incoming path "/photos/wood.jpg" already leads to the photo of Tiles here. Had the
    // import kept that path, Wood would show the wrong picture or Tiles would lose its own, so
    // Wood gets the new path "Wood.jpg".
    mapping.storePhoto("Tiles", "/photos/wood.jpg", "Tiles.jpg", stonePhoto);
    mapping.document->addMaterialFrom(incoming.wrapper());
    EXPECT_EQ(mapping.photoOf("Wood"), "Wood.jpg");
    EXPECT_EQ(mapping.document->imageData("/photos/wood.jpg"), stonePhoto);

    // A material name from the package that is no file name gives its photo a member name of its own.
    for (const std::string hostile : {"../../etc/x", ".."}) {
        Incoming named;
        named.configuration.materials = {hostile};
        named.configuration.materialConfig.clear();
        // The record is stored under the same odd name, as the import would otherwise stop for
        // want of a record and not reach the photo.
        named.configuration.materialConfig.insert_or_assign(hostile, withPhoto(hostile, "/photos/wood.jpg"));
        Receiver other({"Stone"});
        other.document->addMaterialFrom(named.wrapper());
        // The material keeps its name as given; only the name of the photo's member has to be a
        // valid one. That is why the check goes through the mapping and does not expect a
        // particular member name.
        EXPECT_EQ(other.document->configuration().materials.back(), hostile);
        const auto photo = other.photoOf(hostile);
        ASSERT_TRUE(photo);
        EXPECT_TRUE(platform::foundation::FileWrapper::isValidMemberName(*mappedMember(*other.document, *photo)));
        EXPECT_EQ(other.document->imageData(*photo), named.photo);
    }
}

// When the package comes from the document it is imported into, the photo is already there. The
// import then adds a path for the new material and maps it to the existing member, so two paths
// share one file.
TEST(ImportMaterial, FromTheSameDocumentOnlyAMappingToTheMemberItHolds) {
    Receiver receiver({"Wood"});
    auto& document = *receiver.document;
    const Bytes woodPhoto = jpegBytes(6, 4);
    receiver.storePhoto("Wood", "/photos/wood.jpg", "ABC.jpg", woodPhoto);
    Incoming incoming;
    // Equal asset data is what marks the package as coming from this document. In the other tests
    // the asset data is left as it was made, and the photo is copied in as a new member.
    incoming.configuration.asset = document.configuration().asset;

    document.addMaterialFrom(incoming.wrapper());
    EXPECT_EQ(receiver.photoOf("Wood_1"), "Wood_1.jpg");
    EXPECT_EQ(mappedMember(document, "Wood_1.jpg"), "ABC.jpg");
    EXPECT_EQ(receiver.photoMembers(), Names{"ABC.jpg"}) << "no second copy of the photo";

    // The member is shared: neither a new photo for the copy nor removing the copy takes it from Wood.
    document.updateImage("Wood_1", std::nullopt, std::nullopt);
    EXPECT_EQ(document.imageData("/photos/wood.jpg"), woodPhoto);
    // The last project scene is that of Wood_1, since an import appends.
    document.removeProjects(std::vector<PBRProjectScenePtr>{document.projectScenes().back()});
    EXPECT_EQ(document.imageData("/photos/wood.jpg"), woodPhoto);
}

TEST(ImportMaterial, AFlatDocumentGetsAPackageForThePhoto) {
    Incoming incoming;
    // The PNG is still a member of the package; only the record of it is gone. The check further
    // down shows that the thumbnail is found through the configuration, not by its file name.
    incoming.configuration.thumbnails.reset();
    Receiver receiver({"Stone"}, false);
    auto& document = *receiver.document;
    ASSERT_FALSE(document.docWrapper());

    document.addMaterialFrom(incoming.wrapper());
    ASSERT_TRUE(document.docWrapper());
    EXPECT_EQ(receiver.photoMembers(), Names{"Wood.jpg"});
    // Read from the package itself and not through imageData, to show that the bytes really are in
    // the member that was created.
    EXPECT_EQ(*document.docWrapper()->fileWrapper("Wood.jpg")->regularFileContents(), incoming.photo);
    EXPECT_FALSE(document.projectScenes().back()->thumbnail()) << "the package records no thumbnail";

    // A material without a photo merges without any file.
    Incoming plain;
    // "ABC.jpg" is still in this package, but no recipe refers to it, so it must not be copied.
    plain.configuration.materialConfig.at("Wood").filterConfig.reset();
    Receiver other({"Stone"});
    other.document->addMaterialFrom(plain.wrapper());
    EXPECT_TRUE(other.photoMembers().empty());
}

// The selection gives the scene, the material and the variant by index. With scene 0 and material
// 0 chosen, the import adds to the variants of Tiles and leaves the document's list of materials
// alone.
TEST(ImportMaterial, WithASceneSelectedTheMaterialBecomesTheLastVariantOfTheCurrentOne) {
    Incoming incoming;
    Receiver receiver({"Stone"});
    auto& document = *receiver.document;
    document.modifyConfiguration([](Configuration& configuration) {
        SceneConfig hall("/m/hall.obj");
        hall.materials = {"Tiles"};
        hall.materialConfig.insert_or_assign("Tiles", MaterialConfig("Tiles"));
        hall.materialConfig.at("Tiles").addVariant("Blue");
        configuration.scenes = std::vector<SceneConfig>{hall};
        configuration.selection = ConfigurationSelection(0, 0, std::nullopt);
    });
    const std::string before = document.configuration().encodedText();
    // The configuration points at a scene, but no project scene is selected yet. That mismatch has
    // to be refused before anything is stored.
    expectImportError([&] { document.addMaterialFrom(incoming.wrapper()); });
    EXPECT_EQ(document.configuration().encodedText(), before) << "no scene on display";

    // Has the same path as the scene in the configuration, which ties the project scene to that
    // entry.
    auto hall =
        std::make_shared<PBRProjectScene>(fs::path("/m/hall.obj"), PBRScene::make(Mode::liveView), "hall", nullptr);
    document.setProjectScenes({document.projectScenes()[0], hall});
    document.setSelectedProjectScene(hall);

    document.addMaterialFrom(incoming.wrapper());
    const auto variants = document.configuration().variants(ConfigurationSelection(0, 0, std::nullopt));
    // Blue keeps index 0 and the import is appended as index 1, so selections that name an
    // existing variant still mean the same one.
    ASSERT_EQ(variants.size(), 2u);
    EXPECT_EQ(variants[1].name, "Wood");
    EXPECT_EQ(variants[1].material.at("diffuse.intensity"), "0.5");
    EXPECT_EQ(variants[1].filterConfig->imageFile, "Wood.jpg");
    EXPECT_EQ(document.imageData("Wood.jpg"), incoming.photo);
    EXPECT_FALSE(document.thumbnailFor("Wood")) << "the thumbnail is not taken";
    // Unlike a new material, a new variant registers nothing to undo.
    EXPECT_FALSE(document.undoManager()->canUndo());
    // The count also covers the refused import above, which must not have posted anything.
    ASSERT_EQ(receiver.posted.size(), 1u);
    EXPECT_EQ(*receiver.posted[0].value<PBRProjectScenePtr>(PBRDocument::ProjectSceneKey), hall);
    // The notification names the new variant as index 1, while the document's own selection keeps
    // no variant, because no node is selected in the scene.
    EXPECT_EQ(*receiver.posted[0].value<ConfigurationSelection>(PBRDocument::SelectionKey),
              ConfigurationSelection(0, 0, 1));
    EXPECT_FALSE(receiver.posted[0].value<platform::scene::NodePtr>(PBRDocument::NodeKey));
    EXPECT_EQ(document.configuration().selection, ConfigurationSelection(0, 0, std::nullopt));

    // With a node on display (whose material has been shown), the selection moves to the new variant.
    auto node = platform::scene::Node::make(triangle("Tiles"), std::string("Floor"));
    hall->scene()->setSelectedNode(node);
    auto live = platform::scene::Material::make();
    live->setName(std::string("Tiles"));
    // Index 2 is the place the next import will take, after Blue at 0 and Wood at 1. Registering
    // the live material under that key beforehand lets the import find it and apply the new
    // variant to it.
    MaterialCache::shared().configuration(live, ConfigurationSelection(0, 0, 2).materialKey(document.identifier()),
                                          nullptr);
    document.modifyConfiguration([](Configuration& configuration) { configuration.syncMaterials = true; });
    const auto filters = std::make_shared<FilterSet>(receiver.document, receiver.document, live);
    document.setFilterSet(filters);
    document.addMaterialFrom(incoming.wrapper());
    // Wood is now a variant of Tiles, so the second import of the same package is numbered in the
    // same way as a material would be.
    EXPECT_EQ(document.configuration().variants(ConfigurationSelection(0, 0, std::nullopt))[2].name, "Wood_1");
    EXPECT_EQ(*receiver.posted[1].value<platform::scene::NodePtr>(PBRDocument::NodeKey), node);
    EXPECT_EQ(document.configuration().selection, ConfigurationSelection(0, 0, 2));
    // Selected as selecting does it: the filter set is current for the new variant, which the live material shows.
    EXPECT_FALSE(filters->needsReset());
    EXPECT_EQ(filters->currentMaterialName(), "Tiles");
    EXPECT_EQ(filters->currentVariant(), "Wood_1");
    // The value comes from "diffuse.intensity" in the package, so the variant's properties went
    // all the way to the material on display.
    EXPECT_EQ(live->diffuse()->intensity(), 0.5);
}

namespace {
// Adds nothing but the inherited constructors; it exists to show that opening a package gives the
// class that was asked for.
class LibraryDocument : public PBRDocument {
public:
    using PBRDocument::PBRDocument;
};
} // namespace

TEST(ImportMaterial, APackageOpensAsADocumentOfTheClassAsked) {
    Incoming incoming;
    auto wrapper = incoming.wrapper();
    wrapper->setPreferredFilename("/library/Wood.pbrp");
    const std::shared_ptr<LibraryDocument> document = PBRDocument::fromFileWrapper<LibraryDocument>(wrapper);
    EXPECT_EQ(document->fileURL(), fs::path("/library/Wood.pbrp"));
    // The document takes over this very wrapper and does not copy it, so later changes to the
    // wrapper are changes to the document's package.
    EXPECT_EQ(document->docWrapper(), wrapper);
    EXPECT_EQ(document->configuration().materials, Names{"Wood"});
    EXPECT_EQ(document->imageData("/photos/wood.jpg"), incoming.photo);

    // The preferred filename supplies the document's URL, so a wrapper without one is refused just
    // as a null one is.
    wrapper->setPreferredFilename(std::nullopt);
    expectImportError([&] { PBRDocument::fromFileWrapper(wrapper); });
    expectImportError([&] { PBRDocument::fromFileWrapper(nullptr); });
    auto corrupt = package({{PBRDocument::ConfigurationFileName, bytesOf("[")}});
    // The name is given so that opening gets as far as the configuration, where the unfinished
    // array is a decoding error and not an import error.
    corrupt->setPreferredFilename("Broken.pbrp");
    EXPECT_THROW(PBRDocument::fromFileWrapper(corrupt), platform::foundation::DecodingError);
}
