// Material names: the naming rule and the names it counts as taken, adding a material, and renaming a material or a
// variant everywhere at once with undo.
#include <gtest/gtest.h>

#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/Foundation/UndoManager.h"
#include "Platform/Scene/Node.h"
#include "SurfkitCore/PBRConfiguration/MaterialConfig.h"
#include "SurfkitCore/PBRDocument/PBRDocument.h"
#include "SurfkitCore/PBRDocument/PBRMaterialVariant.h"
#include "SurfkitCore/PBRDocument/PBRProjectScene.h"
#include "SurfkitCore/PBRDocument/tests/DocumentTestSupport.h"
#include "SurfkitCore/PBRDocument/tests/SceneTestSupport.h"

using namespace surfkit;
using namespace surfkit::testing;
using platform::foundation::Notification;
using platform::foundation::NotificationCenter;
using Mode = PBRSceneDefaults::PreviewMode;

namespace {

// Fills materials and materialConfig in step: each name becomes a list entry and also the key and
// stored name of its own config. Clearing the map first drops whatever a default Configuration
// holds, so the taken names are exactly the ones passed in.
Configuration withMaterials(const std::vector<std::string>& names) {
    Configuration configuration;
    configuration.materials = names;
    configuration.materialConfig.clear();
    for (const auto& name : names)
        configuration.materialConfig.insert_or_assign(name, MaterialConfig(name));
    return configuration;
}

} // namespace

// A free template comes back unchanged; otherwise _1, _2 and so on are tried and the first free
// one wins. With Material, Material_1 and Material_3 taken, the gap at Material_2 is filled. A
// number already in the template is not counted on: Material_2 becomes Material_2_1. Case matters,
// and an empty template follows the same rule, so with "" and _1 taken the result is _2.
TEST(MaterialNames, TheNamingRule) {
    struct Case {
        std::vector<std::string> taken;
        std::string nameTemplate;
        std::string expected;
    } cases[] = {
        {{}, "Material", "Material"},
        {{}, "", ""},
        {{"Material", "Material_1", "Material_3"}, "Material", "Material_2"},
        {{"Material_2"}, "Material_2", "Material_2_1"},
        {{"material"}, "Material", "Material"},
        {{"", "_1"}, "", "_2"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(withMaterials(c.taken).newMaterialName(c.nameTemplate, std::nullopt, std::nullopt), c.expected)
            << c.nameTemplate;
    // The overload with a list treats its entries as further taken names, not as templates, and
    // starts from Material: the configuration takes Material, the list takes Material_1, so
    // Material_2 is next.
    EXPECT_EQ(withMaterials({"Material"}).newMaterialName(std::vector<std::string>{"Material_1"}, std::nullopt),
              "Material_2");
}

TEST(MaterialNames, WhichNamesAreTaken) {
    Configuration configuration = withMaterials({"Wood"});
    // Blue exists only as a variant of Wood and is not in materials, so finding it among the used
    // names shows that variants and materials share one set of names.
    configuration.materialConfig.at("Wood").addVariant("Blue");
    SceneConfig scene("/m/car.obj");
    scene.materials = {"Paint"};
    scene.materialConfig.insert_or_assign("Paint", MaterialConfig("Paint"));
    configuration.scenes = std::vector<SceneConfig>{scene};
    // Takes its argument by value and sorts that copy, so the check below does not depend on the
    // order in which names are collected.
    auto sorted = [](std::vector<std::string> names) {
        std::sort(names.begin(), names.end());
        return names;
    };
    const ConfigurationSelection document(std::nullopt, std::nullopt, std::nullopt);
    const ConfigurationSelection car(0, std::nullopt, std::nullopt);
    EXPECT_EQ(sorted(configuration.usedMaterialNames(std::nullopt)), (std::vector<std::string>{"Blue", "Wood"}));
    EXPECT_EQ(configuration.usedMaterialNames(car), std::vector<std::string>{"Paint"});
    // Index 5 lies past the single scene. The result is empty; it does not fall back to the
    // document's names.
    EXPECT_TRUE(configuration.usedMaterialNames(ConfigurationSelection(5, std::nullopt, std::nullopt)).empty());

    // The configuration's own selection counts without a given one; a given one without scene index means the
    // document's names.
    configuration.selection = car;
    EXPECT_EQ(configuration.usedMaterialNames(std::nullopt), std::vector<std::string>{"Paint"});
    EXPECT_EQ(configuration.newMaterialName("Paint", std::nullopt, std::nullopt), "Paint_1");
    // The given selection wins over the stored one. Under the stored car selection only Paint is
    // taken, and Blue would come back without a suffix.
    EXPECT_EQ(configuration.newMaterialName("Blue", std::nullopt, document), "Blue_1") << "a variant's name is taken";
    // The stored selection still points at scene 0, but there is no scene list any more. That
    // counts as no names, not as the document's Wood and Blue.
    configuration.scenes.reset();
    EXPECT_TRUE(configuration.usedMaterialNames(std::nullopt).empty());

    // Without a scene index, material index 0 makes Wood the current material. Its name is the
    // starting point for a new variant, and as Wood itself is taken, the first suffix is added.
    configuration.selection = ConfigurationSelection(std::nullopt, 0, std::nullopt);
    EXPECT_EQ(configuration.newVariantName(std::nullopt, std::nullopt), "Wood_1") << "a material's name is taken";
}

namespace {

// A document on the shared scene with the built-in scenes Wood and Stone, Wood's material filed in its scene's tree.
struct NamesFixture {
    NamesFixture() {
        Configuration configuration = withMaterials({"Wood", "Stone"});
        configuration.syncMaterials = true;
        configuration.materialConfig.at("Stone").addVariant("Blue");
        configuration.scenes = std::vector<SceneConfig>{SceneConfig("/m/car.obj")};
        configuration.scenes->at(0).materials = {"Paint"};
        configuration.scenes->at(0).materialConfig.insert_or_assign("Paint", MaterialConfig("Paint"));
        // The configuration has to be in place before the project scenes are initialized: the
        // tests rely on index 0 being Wood and index 1 being Stone, the order of materials.
        document->setConfiguration(configuration);
        // With grouping by event off, the tests can call undo() straight after an operation,
        // without an event loop having to close the group first.
        document->undoManager()->setGroupsByEvent(false);
        document->initializeProjectScenes(PBRScene::make(Mode::liveView));
        wood->setName("Wood");
        // The geometry gets the fixture's own wood object, so a rename that goes through the tree
        // can be checked on the same material the test passes in.
        auto node = platform::scene::Node::make(triangle("Wood"), std::string("Board"));
        node->geometry()->setMaterials({wood});
        tree = std::make_shared<MaterialTree>(node);
        document->projectScenes()[0]->setMaterialTree(tree);
        // Listens to this document only and records each pair as old name, then new name. The
        // callback writes through this, so a fixture must stay where it was built. As the last
        // member, token is destroyed before posted.
        token = NotificationCenter::defaultCenter().addObserver(
            PBRDocument::MaterialNameChangedNotification, document.get(), [this](const Notification& notification) {
                posted.emplace_back(*notification.value<std::string>(PBRDocument::OldValueKey),
                                    *notification.value<std::string>(PBRDocument::NewValueKey));
            });
    }

    std::shared_ptr<PBRDocument> document = std::make_shared<PBRDocument>();
    platform::scene::MaterialPtr wood = platform::scene::Material::make();
    std::shared_ptr<MaterialTree> tree;
    std::vector<std::pair<std::string, std::string>> posted;
    platform::foundation::ObserverToken token;
};

} // namespace

TEST(MaterialNames, AddingAMaterialTakesAFreeNameOfTheDocument) {
    NamesFixture fixture;
    auto& document = *fixture.document;
    // Material is taken in the document, while the selected user scene 0 knows only Paint. If the
    // selection decided, the new material would be called plain Material.
    document.modifyConfiguration([](Configuration& configuration) {
        configuration.materials.push_back("Material");
        configuration.materialConfig.insert_or_assign("Material", MaterialConfig("Material"));
        configuration.selection = ConfigurationSelection(0, std::nullopt, std::nullopt);
    });
    document.addMaterial();
    // The new project scene goes to the end of the list, matching the new last entry in materials,
    // and it shares the underlying scene with the existing project scenes.
    const auto added = document.projectScenes().back();
    EXPECT_EQ(added->label(), "Material_1") << "the document's names count, not the selected scene's";
    EXPECT_TRUE(added->isBuildInScene());
    EXPECT_TRUE(added->isLoaded());
    EXPECT_EQ(added->scene(), document.projectScenes()[0]->scene());
    EXPECT_EQ(document.configuration().materials.back(), "Material_1");
    EXPECT_EQ(document.undoManager()->undoActionName(), "Add Project Scenes");

    // A document whose project scenes were never initialized gets none from adding a material.
    auto empty = std::make_shared<PBRDocument>();
    empty->addMaterial();
    EXPECT_TRUE(empty->projectScenes().empty());
}

TEST(MaterialNames, RenamingAMaterialEverywhereWithUndo) {
    NamesFixture fixture;
    auto& document = *fixture.document;
    // The thumbnail exists twice, as a file in the package and as the configuration's entry for
    // Wood, so the rename has to deal with both.
    document.setDocWrapper(package({{"Wood_thumbnail.png", pngBytes(2)}}));
    document.modifyConfiguration([](Configuration& configuration) {
        configuration.setThumbnail("Wood_thumbnail.png", "Wood");
        configuration.selection = ConfigurationSelection(std::nullopt, 0, std::nullopt);
    });
    const auto woodScene = document.projectScenes()[0];
    const auto diffuse = photo(2, 2);
    // The image name starts with the material's name, followed by @ and the slot. A rename must
    // rewrite that prefix, or the image would still refer to Wood.
    fixture.wood->diffuse()->setContents(diffuse);
    fixture.wood->diffuse()->setImageName(std::string("Wood@diffuse.contents"));

    EXPECT_FALSE(document.canRenameMaterial(fixture.wood, nullptr, ""));
    // A material's own current name is allowed although it is in the list of taken names.
    EXPECT_TRUE(document.canRenameMaterial(fixture.wood, nullptr, "Wood"));
    EXPECT_FALSE(document.canRenameMaterial(fixture.wood, nullptr, "Blue")) << "a variant's name";
    // A refused rename reports the name that stays in force, so a caller can show the result
    // whether or not the rename went through.
    EXPECT_EQ(document.renameMaterial(fixture.wood, nullptr, "Blue"), "Wood");
    EXPECT_EQ(document.renameMaterial(fixture.wood, nullptr, ""), "Wood");
    const auto unnamed = platform::scene::Material::make();
    EXPECT_TRUE(document.canRenameMaterial(unnamed, nullptr, "Oak"));
    EXPECT_EQ(document.renameMaterial(unnamed, nullptr, "Oak"), "Material") << "nothing to rename";
    EXPECT_TRUE(fixture.posted.empty());
    EXPECT_FALSE(document.undoManager()->canUndo());

    // One call has to reach the configuration, the material object, the project scene's label, the
    // tree, the image names, the thumbnails and the package. The checks below go through them one
    // by one.
    EXPECT_EQ(document.renameMaterial(fixture.wood, nullptr, "Oak"), "Oak");
    const auto& configuration = document.configuration();
    EXPECT_EQ(configuration.materials, (std::vector<std::string>{"Oak", "Stone"}));
    EXPECT_TRUE(findMaterial(configuration.materialConfig, "Oak"));
    EXPECT_EQ(fixture.wood->name(), "Oak");
    EXPECT_EQ(woodScene->label(), "Oak");
    EXPECT_EQ(fixture.tree->materialNames(), std::vector<std::string>{"Oak"});
    EXPECT_EQ(fixture.wood->diffuse()->imageName(), "Oak@diffuse.contents") << "the tree's images follow the name";
    EXPECT_EQ(document.thumbnails().count("Wood"), 0u);
    ASSERT_EQ(document.thumbnails().count("Oak"), 1u);
    EXPECT_EQ(document.thumbnails().at("Oak")->label(), "Oak");
    EXPECT_EQ(configuration.thumbnails->count("Oak"), 1u);
    EXPECT_FALSE(document.docWrapper()->fileWrapper("Wood_thumbnail.png")) << "the old name's member leaves";
    EXPECT_EQ(fixture.posted, (std::vector<std::pair<std::string, std::string>>{{"Wood", "Oak"}}));
    EXPECT_EQ(document.undoManager()->undoActionName(), "Rename Material");

    // A single undo reverses the whole rename and posts the swapped pair, Oak to Wood, so
    // observers follow an undo just as they follow a rename.
    document.undoManager()->undo();
    EXPECT_EQ(document.configuration().materials, (std::vector<std::string>{"Wood", "Stone"}));
    EXPECT_EQ(woodScene->label(), "Wood");
    EXPECT_EQ(fixture.wood->diffuse()->imageName(), "Wood@diffuse.contents");
    EXPECT_EQ(fixture.posted.back(), std::make_pair(std::string("Oak"), std::string("Wood")));
    EXPECT_TRUE(document.undoManager()->canRedo());
}

TEST(MaterialNames, RenamingTheCurrentVariantOrInAUserScene) {
    NamesFixture fixture;
    auto& document = *fixture.document;
    auto stone = platform::scene::Material::make();
    stone->setName("Stone");
    // Selects Stone by index 1 and then its variant Blue. With a variant current, renaming the
    // material renames that variant: the posted old name is Blue, while the material object and
    // the scene label remain Stone.
    document.modifyConfiguration([](Configuration& configuration) {
        configuration.selection = ConfigurationSelection(std::nullopt, 1, std::nullopt);
        configuration.setVariantIndex(0);
    });
    EXPECT_EQ(document.renameMaterial(stone, nullptr, "Navy"), "Navy");
    EXPECT_EQ(fixture.posted.back(), std::make_pair(std::string("Blue"), std::string("Navy")));
    EXPECT_EQ(document.configuration().materialConfig.at("Stone").variants().at(0).name, "Navy");
    EXPECT_EQ(stone->name(), "Stone");
    EXPECT_EQ(document.projectScenes()[1]->label(), "Stone");
    EXPECT_EQ(document.undoManager()->undoActionName(), "Rename Variant");
    document.undoManager()->undo();
    EXPECT_EQ(document.configuration().materialConfig.at("Stone").variants().at(0).name, "Blue");

    // In a user scene the stored name changes; the built-in scenes and their trees stay.
    auto paint = platform::scene::Material::make();
    paint->setName("Paint");
    document.modifyConfiguration(
        [](Configuration& configuration) { configuration.selection = ConfigurationSelection(0, 0, std::nullopt); });
    EXPECT_EQ(document.renameMaterial(paint, nullptr, "Lacquer"), "Lacquer");
    // The config stays filed under the key Paint and only its name field changes, so key and name
    // differ after a rename in a user scene.
    EXPECT_EQ(document.configuration().scenes->at(0).materialConfig.at("Paint").name, "Lacquer");
    EXPECT_EQ(document.projectScenes()[0]->label(), "Wood");
    EXPECT_EQ(fixture.tree->materialNames(), std::vector<std::string>{"Wood"});
    // The stored name is the old name from now on.
    EXPECT_EQ(document.renameMaterial(paint, nullptr, "Enamel"), "Enamel");
    // The second rename reports Lacquer as the old name, not the key Paint.
    EXPECT_EQ(fixture.posted.back(), std::make_pair(std::string("Lacquer"), std::string("Enamel")));
}
