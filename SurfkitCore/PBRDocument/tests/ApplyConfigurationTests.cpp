// Which stored configuration belongs to a live material: an edited property with the package's file mappings, a whole
// configuration applied as a new variant with undo, the current material and the reset to the backed-up state.
#include <gtest/gtest.h>

#include <functional>

#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/Foundation/UndoManager.h"
#include "Platform/Scene/Material.h"
#include "SurfkitCore/PBRConfiguration/MaterialCache.h"
#include "SurfkitCore/PBRDocument/PBRDocument.h"
#include "SurfkitCore/PBRDocument/PBRProjectScene.h"
#include "SurfkitCore/PBRDocument/tests/DocumentTestSupport.h"

using namespace surfkit;
using namespace surfkit::testing;
using platform::foundation::Notification;
using platform::foundation::NotificationCenter;
using platform::scene::Color;
using platform::scene::Material;
using platform::scene::MaterialPtr;

namespace {

constexpr const char* kDiffuse = "diffuse.contents";

MaterialPtr namedMaterial(const std::string& name, const Color& diffuse) {
    auto material = Material::make();
    material->setName(name);
    material->diffuse()->setContents(diffuse);
    return material;
}

Color diffuseOf(const MaterialPtr& material) {
    const Color* color = material->diffuse()->contents().color();
    return color ? *color : Color::grey(0, 0);
}

// A document whose own materials are Wood, Wood_1 and Stone (Wood with the variant Oak), with a user scene "car"
// whose only material is Paint; its project scenes are built.
struct MaterialsFixture {
    MaterialsFixture() {
        document->modifyConfiguration([](Configuration& configuration) {
            configuration.materials = {"Wood", "Wood_1", "Stone"};
            configuration.materialConfig.clear();
            for (const auto& name : configuration.materials)
                configuration.materialConfig.insert_or_assign(name, MaterialConfig(name));
            configuration.materialConfig.at("Wood").addVariant("Oak");
            SceneConfig car("/m/car.obj");
            car.materials = {"Paint"};
            car.materialConfig.insert_or_assign("Paint", MaterialConfig("Paint"));
            configuration.scenes = std::vector<SceneConfig>{car};
        });
        document->undoManager()->setGroupsByEvent(false);
        document->initializeProjectScenes(PBRScene::make());
        token = NotificationCenter::defaultCenter().addObserver(
            PBRDocument::MaterialConfigurationChangedNotification, document.get(),
            [this](const Notification& notification) { posted.push_back(notification); });
    }

    std::vector<std::string> paintVariants() const {
        std::vector<std::string> names;
        for (const auto& variant : document->configuration().scenes->front().materialConfig.at("Paint").variants())
            names.push_back(variant.name);
        return names;
    }

    std::shared_ptr<PBRDocument> document = std::make_shared<PBRDocument>();
    std::vector<Notification> posted;
    platform::foundation::ObserverToken token;
};

} // namespace

// --- Storing an edited property ------------------------------------------------------------------------------------

TEST(ApplyConfiguration, AnImagePathInAPackageGetsOneMappingAndTheReplacedPathLosesItsMappingAndMember) {
    auto document = std::make_shared<PBRDocument>();
    document->setFileType(PBRDocument::PBRPackageDocumentType);
    document->setDocWrapper(package({{"OLD.png", pngBytes(2)}, {"KEEP.png", pngBytes(2)}}));
    document->modifyConfiguration([](Configuration& configuration) {
        configuration.materials = {"Wood", "Stone"};
        configuration.materialConfig.clear();
        for (const auto& name : configuration.materials)
            configuration.materialConfig.insert_or_assign(name, MaterialConfig(name, "/img/old.png", kDiffuse));
        configuration.addFileMapping("/img/old.png", "OLD.png");
        configuration.addFileMapping("/img/kept.png", "KEEP.png");
    });
    const auto wood = namedMaterial("Wood", Color::grey(1, 1));
    const auto stone = namedMaterial("Stone", Color::grey(1, 1));

    document->setMaterialConfig("/img/new.jpg", std::string("/img/old.png"), kDiffuse, {wood, stone});
    const Configuration& configuration = document->configuration();
    EXPECT_FALSE(configuration.fileMappingForPath("/img/old.png"));
    EXPECT_FALSE(document->docWrapper()->fileWrapper("OLD.png"));
    EXPECT_TRUE(document->docWrapper()->fileWrapper("KEEP.png"));
    ASSERT_EQ(configuration.fileMapping->size(), 2u) << "two materials, one new mapping";
    const auto added = configuration.fileMappingForPath("/img/new.jpg");
    ASSERT_TRUE(added);
    EXPECT_EQ(added->identifier.size(), 36u + 4u) << added->identifier;
    EXPECT_TRUE(added->identifier.ends_with(".jpg"));
    EXPECT_EQ(configuration.materialConfig.at("Stone").material.at(kDiffuse), "/img/new.jpg");

    // A path mapped already keeps its mapping; a colour gets none, but the image it replaces loses its own.
    document->setMaterialConfig("/img/kept.png", std::monostate(), kDiffuse, {wood});
    EXPECT_EQ(configuration.fileMappingForPath("/img/kept.png")->identifier, "KEEP.png");
    EXPECT_EQ(configuration.fileMapping->size(), 2u);
    document->setMaterialConfig("#FF0000", std::string("/img/kept.png"), kDiffuse, {wood});
    EXPECT_FALSE(configuration.fileMappingForPath("#FF0000"));
    EXPECT_FALSE(configuration.fileMappingForPath("/img/kept.png"));
    EXPECT_FALSE(document->docWrapper()->fileWrapper("KEEP.png"));
    EXPECT_EQ(configuration.fileMapping->size(), 1u);
}

TEST(ApplyConfiguration, AReplacedImageKeepsItsMappingAndMemberWhileAnotherMaterialNamesIt) {
    // Wood shows "/img/old.png"; so does the other holder of each case, until the last one lets go of it.
    struct Case {
        const char* holder;
        std::function<void(Configuration&)> add;
    };
    const Case cases[] = {
        {"another material's property",
         [](Configuration& c) { c.materialConfig.at("Stone").setValue("/img/old.png", kDiffuse); }},
        {"a variant of the edited material",
         [](Configuration& c) {
             c.materialConfig.at("Wood").addVariant(MaterialVariant("Oak", std::nullopt, {{kDiffuse, "/img/old.png"}}));
         }},
        {"a scene's material",
         [](Configuration& c) {
             SceneConfig car("/m/car.obj");
             car.materials = {"Paint"};
             car.materialConfig.insert_or_assign("Paint", MaterialConfig("Paint", "/img/old.png", kDiffuse));
             c.scenes = std::vector<SceneConfig>{car};
         }},
        {"another material's photo",
         [](Configuration& c) {
             FilterConfig photo;
             photo.imageFile = "/img/old.png";
             c.materialConfig.at("Stone").filterConfig = photo;
         }},
    };
    for (const Case& c : cases) {
        auto document = std::make_shared<PBRDocument>();
        document->setFileType(PBRDocument::PBRPackageDocumentType);
        document->setDocWrapper(package({{"OLD.png", pngBytes(2)}}));
        document->modifyConfiguration([&](Configuration& configuration) {
            configuration.materials = {"Wood", "Stone"};
            configuration.materialConfig.clear();
            configuration.materialConfig.insert_or_assign("Wood", MaterialConfig("Wood", "/img/old.png", kDiffuse));
            configuration.materialConfig.insert_or_assign("Stone", MaterialConfig("Stone"));
            configuration.addFileMapping("/img/old.png", "OLD.png");
            c.add(configuration);
        });
        const auto wood = namedMaterial("Wood", Color::grey(1, 1));

        document->setMaterialConfig("/img/new.png", std::string("/img/old.png"), kDiffuse, {wood});
        const auto kept = document->configuration().fileMappingForPath("/img/old.png");
        ASSERT_TRUE(kept) << c.holder;
        EXPECT_EQ(kept->identifier, "OLD.png") << c.holder;
        EXPECT_TRUE(document->docWrapper()->fileWrapper("OLD.png")) << c.holder;
        EXPECT_TRUE(document->configuration().fileMappingForPath("/img/new.png")) << c.holder;

        // The inspector's undo stores the old path again: it finds its member where it was.
        document->setMaterialConfig("/img/old.png", std::string("/img/new.png"), kDiffuse, {wood});
        EXPECT_EQ(document->configuration().fileMappingForPath("/img/old.png")->identifier, "OLD.png") << c.holder;
        EXPECT_TRUE(document->docWrapper()->fileWrapper("OLD.png")) << c.holder;
        EXPECT_FALSE(document->configuration().fileMappingForPath("/img/new.png"))
            << c.holder << ": nothing names the new path any more";
    }

    // A second path mapped to the same member (a material pasted back into its own document) keeps the member, while
    // the path nothing names any more loses its mapping.
    auto document = std::make_shared<PBRDocument>();
    document->setFileType(PBRDocument::PBRPackageDocumentType);
    document->setDocWrapper(package({{"OLD.png", pngBytes(2)}}));
    document->modifyConfiguration([](Configuration& configuration) {
        configuration.materials = {"Wood", "Stone"};
        configuration.materialConfig.clear();
        configuration.materialConfig.insert_or_assign("Wood", MaterialConfig("Wood", "/img/old.png", kDiffuse));
        configuration.materialConfig.insert_or_assign("Stone", MaterialConfig("Stone", "Stone.png", kDiffuse));
        configuration.addFileMapping("/img/old.png", "OLD.png");
        configuration.addFileMapping("Stone.png", "OLD.png");
    });
    document->setMaterialConfig("/img/new.png", std::string("/img/old.png"), kDiffuse,
                                {namedMaterial("Wood", Color::grey(1, 1))});
    EXPECT_FALSE(document->configuration().fileMappingForPath("/img/old.png"));
    EXPECT_EQ(document->configuration().fileMappingForPath("Stone.png")->identifier, "OLD.png");
    EXPECT_TRUE(document->docWrapper()->fileWrapper("OLD.png"));
}

TEST(ApplyConfiguration, AFlatDocumentKeepsItsMappingsAndMembersWhenAnImageIsReplaced) {
    auto document = std::make_shared<PBRDocument>();
    document->setFileType(PBRDocument::PBRDocumentType);
    document->setDocWrapper(package({{"OLD.png", pngBytes(2)}}));
    document->modifyConfiguration([](Configuration& configuration) {
        configuration.materials = {"Wood"};
        configuration.materialConfig.clear();
        configuration.materialConfig.insert_or_assign("Wood", MaterialConfig("Wood", "/img/old.png", kDiffuse));
        configuration.addFileMapping("/img/old.png", "OLD.png");
    });
    document->setMaterialConfig("/img/new.png", std::string("/img/old.png"), kDiffuse,
                                {namedMaterial("Wood", Color::grey(1, 1))});
    EXPECT_TRUE(document->configuration().fileMappingForPath("/img/old.png"));
    EXPECT_FALSE(document->configuration().fileMappingForPath("/img/new.png"));
    EXPECT_TRUE(document->docWrapper()->fileWrapper("OLD.png"));
    EXPECT_EQ(document->configuration().materialConfig.at("Wood").material.at(kDiffuse), "/img/new.png");
}

// --- A configuration applied as a new variant ----------------------------------------------------------------------

TEST(ApplyConfiguration, AnAppliedConfigurationBecomesAVariantUnderAFreeNameAndUndoTakesItOutAgain) {
    MaterialsFixture fixture;
    auto& document = *fixture.document;
    auto* undo = document.undoManager();

    MaterialConfig wood("Wood", "0.5", "roughness.contents");
    document.applyConfiguration(wood, "Wood", 0, 0);
    EXPECT_EQ(fixture.paintVariants(), (std::vector<std::string>{"Wood_2"})) << "Wood and Wood_1 are taken";
    ASSERT_EQ(fixture.posted.size(), 1u);
    const Notification& applied = fixture.posted[0];
    EXPECT_EQ(*applied.value<std::string>(PBRDocument::MaterialKey), "Wood");
    EXPECT_EQ(applied.value<MaterialConfig>(PBRDocument::NewValueKey)->name, "Wood");
    EXPECT_EQ(applied.value<MaterialConfig>(PBRDocument::OldValueKey)->name, "Paint");
    EXPECT_EQ(*applied.value<Index>(PBRDocument::SceneIndexKey), 0);
    EXPECT_EQ(*applied.value<Index>(PBRDocument::MaterialIndexKey), 0);
    EXPECT_EQ(*applied.value<Index>(PBRDocument::VariantIndexKey), 0);
    EXPECT_EQ(*applied.value<PBRProjectScenePtr>(PBRDocument::ProjectSceneKey), document.userScenes().front());
    EXPECT_EQ(undo->undoActionName(), PBRDocument::ApplyMaterialActionName);

    undo->undo();
    EXPECT_TRUE(fixture.paintVariants().empty()) << "undo removes what was added and appends nothing";
    ASSERT_EQ(fixture.posted.size(), 2u);
    EXPECT_EQ(*fixture.posted[1].value<std::string>(PBRDocument::NewValueKey), "");
    EXPECT_EQ(undo->redoActionName(), PBRDocument::ApplyMaterialActionName);
    undo->redo();
    EXPECT_EQ(fixture.paintVariants(), (std::vector<std::string>{"Wood_2"}));
    undo->undo();
    EXPECT_TRUE(fixture.paintVariants().empty());

    // A variant put in its place meanwhile is not the one to take out.
    undo->redo();
    document.modifyConfiguration([](Configuration& c) {
        c.scenes->front().materialConfig.at("Paint").replaceVariant(0, MaterialVariant("Edited"));
    });
    undo->undo();
    EXPECT_EQ(fixture.paintVariants(), (std::vector<std::string>{"Edited"}));
}

TEST(ApplyConfiguration, WithoutASceneIndexOrAStoredMaterialNothingIsStored) {
    MaterialsFixture fixture;
    auto& document = *fixture.document;
    const Configuration before = document.configuration();

    document.applyConfiguration(MaterialConfig("Wood"), "Wood", std::nullopt, 0);
    EXPECT_FALSE(document.undoManager()->canUndo());
    EXPECT_TRUE(fixture.posted.empty());

    // Material index 4 of the scene holds nothing: variant index 0, "" as old value, nothing stored.
    document.applyConfiguration(MaterialConfig("Wood"), "Wood", 0, 4);
    EXPECT_EQ(document.configuration().toJson(), before.toJson());
    ASSERT_EQ(fixture.posted.size(), 1u);
    EXPECT_EQ(*fixture.posted[0].value<std::string>(PBRDocument::OldValueKey), "");
    EXPECT_EQ(*fixture.posted[0].value<Index>(PBRDocument::VariantIndexKey), 0);

    // A scene index outside the list names no scene: nothing stored (the document's own Wood keeps its variant Oak),
    // nothing posted.
    document.applyConfiguration(MaterialConfig("Wood"), "Wood", 3, 0);
    EXPECT_EQ(fixture.posted.size(), 1u);
    EXPECT_EQ(document.configuration().toJson(), before.toJson());
}

TEST(ApplyConfiguration, TheCurrentMaterialTakesTheConfigurationOnlyInTheSelectedUserScene) {
    struct Reporter : PBRDocument {
        void handleMessage(const std::string& message, std::exception_ptr, MessageCompletion) override {
            messages.push_back(message);
        }
        std::vector<std::string> messages;
    };
    auto document = std::make_shared<Reporter>();
    document->modifyConfiguration([](Configuration& configuration) {
        SceneConfig car("/m/car.obj");
        car.materials = {"Paint"};
        car.materialConfig.insert_or_assign("Paint", MaterialConfig("Paint"));
        configuration.scenes = std::vector<SceneConfig>{car};
    });
    document->initializeProjectScenes(PBRScene::make());
    const MaterialConfig applied("Material");

    document->applyConfiguration(applied); // no selected scene
    document->setSelectedProjectScene(document->buildInScenes().front());
    document->applyConfiguration(applied); // a built-in scene
    EXPECT_TRUE(document->messages.empty());

    document->setSelectedProjectScene(document->userScenes().front());
    document->modifyConfiguration([](Configuration& c) { c.selection = ConfigurationSelection(0, std::nullopt, {}); });
    document->applyConfiguration(applied);
    EXPECT_EQ(document->messages, (std::vector<std::string>{PBRDocument::SelectGeometryNodeMessage}));

    document->modifyConfiguration([](Configuration& c) { c.selection = ConfigurationSelection(0, 0, {}); });
    document->applyConfiguration(applied);
    const auto& variants = document->configuration().scenes->front().materialConfig.at("Paint").variants();
    ASSERT_EQ(variants.size(), 1u);
    EXPECT_EQ(variants[0].name, "Material") << "the scene's names count, not the document's own";
}

// --- The current material and its backup ---------------------------------------------------------------------------

TEST(ApplyConfiguration, TheLiveMaterialReturnsToItsBackupOnAVariantToggleOrWhenAsked) {
    MaterialsFixture fixture;
    auto& document = *fixture.document;
    const auto wood = namedMaterial("Wood", Color::sRGB(1, 0, 0));
    document.modifyConfiguration([](Configuration& c) { c.selection = ConfigurationSelection({}, 0, {}); });
    MaterialCache::shared().configuration(wood, document.materialKey(std::nullopt), &document);

    wood->diffuse()->setContents(Color::sRGB(0, 0, 1));
    document.setCurrentMaterial(wood, std::string("Oak"), std::nullopt);
    EXPECT_EQ(document.configuration().selection, ConfigurationSelection({}, 0, 0));
    EXPECT_EQ(diffuseOf(wood), Color::sRGB(1, 0, 0)) << "another variant of the same material";

    wood->diffuse()->setContents(Color::sRGB(0, 1, 0));
    document.setCurrentMaterial(wood, std::string("Oak"), std::nullopt);
    EXPECT_EQ(diffuseOf(wood), Color::sRGB(0, 1, 0)) << "nothing toggled";
    document.setCurrentMaterial(wood, std::string("Oak"), true);
    EXPECT_EQ(diffuseOf(wood), Color::sRGB(1, 0, 0));

    // Another material is restored only when asked.
    const auto stone = namedMaterial("Stone", Color::sRGB(0, 1, 0));
    MaterialCache::shared().configuration(stone, document.materialKey(std::nullopt), &document);
    stone->diffuse()->setContents(Color::sRGB(0, 0, 1));
    document.setCurrentMaterial(stone, std::nullopt, false);
    EXPECT_EQ(document.configuration().selection, ConfigurationSelection({}, 2, {}));
    EXPECT_EQ(diffuseOf(stone), Color::sRGB(0, 0, 1));

    const auto unnamed = Material::make();
    document.setCurrentMaterial(unnamed, std::nullopt, true);
    EXPECT_EQ(document.configuration().selection, ConfigurationSelection({}, 2, {}));
    EXPECT_EQ(document.currentMaterial(), "Stone");
}

TEST(ApplyConfiguration, ResettingAMaterialRestoresItsBackupAndStoresAnEmptyConfiguration) {
    MaterialsFixture fixture;
    auto& document = *fixture.document;
    document.modifyConfiguration([](Configuration& c) {
        c.selection = ConfigurationSelection({}, 2, {});
        MaterialConfig& stone = c.materialConfig.at("Stone");
        stone.setValue("0.25", "roughness.contents");
        stone.setFilterImageFile(std::string("/img/stone.jpg"), std::nullopt);
    });

    // Never backed up: the backup is made now, so the material keeps its state.
    const auto stone = namedMaterial("Stone", Color::sRGB(0, 1, 0));
    document.resetMaterial(stone);
    EXPECT_EQ(diffuseOf(stone), Color::sRGB(0, 1, 0));
    const MaterialConfig& stored = document.configuration().materialConfig.at("Stone");
    EXPECT_TRUE(stored.material.empty());
    EXPECT_FALSE(stored.filterImageFile());
    EXPECT_TRUE(stored.variants().empty());

    stone->diffuse()->setContents(Color::sRGB(0, 0, 1));
    document.resetMaterial(stone);
    EXPECT_EQ(diffuseOf(stone), Color::sRGB(0, 1, 0)) << "back to the state first met";
}

TEST(ApplyConfiguration, ResettingInASceneThatIsNotThereKeepsTheDocumentsOwnMaterial) {
    MaterialsFixture fixture;
    auto& document = *fixture.document;
    document.modifyConfiguration([](Configuration& c) {
        c.materialConfig.at("Stone").setValue("0.25", "roughness.contents");
        c.selection = ConfigurationSelection(4, 0, {});
    });
    const auto stone = namedMaterial("Stone", Color::sRGB(0, 1, 0));
    document.resetMaterial(stone);
    EXPECT_EQ(document.configuration().materialConfig.at("Stone").material.at("roughness.contents"), "0.25");
}
