// The variants of a document's materials: adding a copy with the selection moving to it, the variants of a node in a
// user scene, replacing a list with undo, and removing the variants of outline items. Dropped variants take their
// thumbnails and the files they alone referred to along, and an undo puts those back, so a save after it keeps them.
#include <gtest/gtest.h>

#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/Foundation/UndoManager.h"
#include "SurfkitCore/PBRConfiguration/MaterialCache.h"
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

const ConfigurationSelection kWood(std::nullopt, 0, std::nullopt);
const ConfigurationSelection kPaint(0, 0, std::nullopt);

ConfigurationSelection withVariant(ConfigurationSelection selection, std::optional<Index> variant) {
    selection.variantIndex = variant;
    return selection;
}

MaterialVariant variantWithPhoto(const std::string& name) {
    FilterConfig recipes;
    recipes.imageFile = "/photos/" + name + ".jpg";
    return MaterialVariant(name, recipes, {{"diffuse.contents", name}});
}

Names namesOf(const std::vector<MaterialVariant>& variants) {
    Names names;
    for (const auto& variant : variants)
        names.push_back(variant.name);
    return names;
}

// Records what a document reports through its message hook.
class ReportingDocument : public PBRDocument {
public:
    void handleMessage(const std::string& message, std::exception_ptr error,
                       MessageCompletion completionHandler) override {
        messages.emplace_back(message, error);
        PBRDocument::handleMessage(message, error, std::move(completionHandler));
    }
    std::vector<std::pair<std::string, std::exception_ptr>> messages;
};

// A package document: Wood with the variants Oak, Ash, Elm and Fir and Stone without any; the user scene /m/car.obj
// whose Paint has Red and Blue. Each variant has its photo as a mapped member "<name>.jpg" and a thumbnail member.
// Wood's built-in scene is on display with the node Board, and the materials have been on display (they have
// backups), so selections can move to them.
struct VariantsFixture {
    VariantsFixture() {
        document->setDocWrapper(package({}));
        document->modifyConfiguration([](Configuration& configuration) {
            configuration.materials = {"Wood", "Stone"};
            configuration.materialConfig.clear();
            MaterialConfig wood("Wood");
            wood.setVariants(
                {variantWithPhoto("Oak"), variantWithPhoto("Ash"), variantWithPhoto("Elm"), variantWithPhoto("Fir")});
            configuration.materialConfig.insert_or_assign("Wood", wood);
            configuration.materialConfig.insert_or_assign("Stone", MaterialConfig("Stone"));
            SceneConfig car("/m/car.obj");
            car.materials = {"Paint"};
            MaterialConfig paint("Paint");
            paint.setVariants({variantWithPhoto("Red"), variantWithPhoto("Blue")});
            car.materialConfig.insert_or_assign("Paint", paint);
            configuration.scenes = std::vector<SceneConfig>{car};
            configuration.selection = kWood;
        });
        for (const std::string name : {"Oak", "Ash", "Elm", "Fir", "Red", "Blue"}) {
            photos[name] = jpegBytes(4 + static_cast<int>(photos.size()), 4);
            document->docWrapper()->addRegularFile(photos[name], name + ".jpg");
            document->docWrapper()->addRegularFile(pngBytes(static_cast<int>(name.size())), name + "_thumbnail.png");
            document->modifyConfiguration([&](Configuration& configuration) {
                configuration.addFileMapping("/photos/" + name + ".jpg", name + ".jpg");
                configuration.setThumbnail(name + "_thumbnail.png", name);
            });
        }
        document->undoManager()->setGroupsByEvent(false);
        document->initializeProjectScenes(PBRScene::make(Mode::liveView));
        wood = document->projectScenes()[0];
        car = document->userScenes()[0];
        wood->scene()->setSelectedNode(board);
        document->setSelectedProjectScene(wood);
        for (const auto& selection : {kWood, kPaint})
            MaterialCache::shared().configuration(live, selection.materialKey(document->identifier()), nullptr);
        token = NotificationCenter::defaultCenter().addObserver(
            PBRDocument::MaterialVariantsChangedNotification, document.get(),
            [this](const Notification& notification) { posted.push_back(notification); });
    }

    std::vector<MaterialVariant> woodVariants() const { return document->configuration().variants(kWood); }
    std::vector<MaterialVariant> paintVariants() const { return document->configuration().variants(kPaint); }
    bool holds(const std::string& member) const { return document->docWrapper()->fileWrapper(member) != nullptr; }
    bool maps(const std::string& name) const {
        return document->configuration().fileMappingForPath("/photos/" + name + ".jpg").has_value();
    }
    bool hasThumbnail(const std::string& key) const {
        const auto& stored = document->configuration().thumbnails;
        return stored && stored->count(key) && holds(key + "_thumbnail.png");
    }
    std::shared_ptr<VariantNode> item(std::optional<ConfigurationSelection> selection) const {
        return std::make_shared<VariantNode>(MaterialVariant("row"), nullptr, selection);
    }
    const ConfigurationSelection* postedSelection(std::size_t k) const {
        return posted.at(k).value<ConfigurationSelection>(PBRDocument::SelectionKey);
    }
    PBRProjectScenePtr postedScene(std::size_t k) const {
        const auto* scene = posted.at(k).value<PBRProjectScenePtr>(PBRDocument::ProjectSceneKey);
        return scene ? *scene : nullptr;
    }

    std::shared_ptr<ReportingDocument> document = std::make_shared<ReportingDocument>();
    platform::scene::MaterialPtr live = platform::scene::Material::make();
    platform::scene::NodePtr board = platform::scene::Node::make(triangle("Wood"), std::string("Board"));
    PBRProjectScenePtr wood;
    PBRProjectScenePtr car;
    std::map<std::string, Bytes> photos;
    std::vector<Notification> posted;
    platform::foundation::ObserverToken token;
};

} // namespace

TEST(Variants, AddingCopiesTheCurrentOneAndSelectsIt) {
    VariantsFixture fixture;
    auto& document = *fixture.document;

    document.addVariant();
    const auto list = fixture.woodVariants();
    ASSERT_EQ(namesOf(list), (Names{"Oak", "Ash", "Elm", "Fir", "Wood_1"}));
    EXPECT_FALSE(list[4].filterConfig) << "a copy of the material itself, which has no recipes";
    EXPECT_EQ(document.configuration().selection, withVariant(kWood, 4));
    EXPECT_EQ(document.currentVariant(), "Wood_1");
    ASSERT_EQ(fixture.posted.size(), 1u);
    EXPECT_EQ(fixture.postedScene(0), fixture.wood);
    EXPECT_EQ(*fixture.posted[0].value<platform::scene::NodePtr>(PBRDocument::NodeKey), fixture.board);
    EXPECT_EQ(*fixture.postedSelection(0), withVariant(kWood, 4));

    // From variant 1 the copy is Ash's.
    document.addVariant(fixture.board, withVariant(kWood, 1));
    EXPECT_EQ(fixture.woodVariants()[5].material.at("diffuse.contents"), "Ash");
    ASSERT_TRUE(fixture.woodVariants()[5].filterConfig);
    EXPECT_EQ(fixture.woodVariants()[5].filterConfig->imageFile, "/photos/Ash.jpg");
    EXPECT_EQ(document.configuration().selection.variantIndex, 5);
    EXPECT_FALSE(document.undoManager()->canUndo()) << "adding registers no undo";

    // A selection without a stored material, and no node on display, change nothing.
    document.addVariant(fixture.board, ConfigurationSelection(std::nullopt, 7, std::nullopt));
    fixture.wood->scene()->setSelectedNode(nullptr);
    document.addVariant();
    EXPECT_EQ(fixture.woodVariants().size(), 6u);
    EXPECT_EQ(fixture.posted.size(), 2u);
}

// A variant added or a list replaced is selected as selecting does it: the filter set is made current for the
// variant on display and the live material shows that variant's stored values.
TEST(Variants, TheNewSelectionIsMadeCurrentAndTheLiveMaterialShowsIt) {
    VariantsFixture fixture;
    auto& document = *fixture.document;
    document.modifyConfiguration([](Configuration& configuration) {
        configuration.syncMaterials = true;
        MaterialConfig& wood = configuration.materialConfig.at("Wood");
        wood.setValue("0.625", "roughness.contents");
        MaterialVariant ash = wood.variants()[1];
        ash.material.insert_or_assign("roughness.contents", "0.375");
        wood.replaceVariant(1, ash);
    });
    fixture.live->setName(std::string("Wood"));
    const auto filters = std::make_shared<FilterSet>(fixture.document, fixture.document, fixture.live);
    document.setFilterSet(filters);
    auto roughness = [&] {
        const auto* number = fixture.live->roughness()->contents().get<double>();
        return number ? *number : -1;
    };

    document.addVariant(fixture.board, withVariant(kWood, 1));
    ASSERT_EQ(document.configuration().selection, withVariant(kWood, 4));
    EXPECT_FALSE(filters->needsReset()) << "made current again after the reset";
    EXPECT_EQ(filters->currentMaterialName(), "Wood");
    EXPECT_EQ(filters->currentVariant(), "Wood_1");
    EXPECT_EQ(roughness(), 0.375) << "the copy of Ash is on display";

    // The list without the variant on display: the material itself comes back.
    auto list = fixture.woodVariants();
    list.pop_back();
    document.setVariants(list, fixture.board, withVariant(kWood, 4));
    ASSERT_EQ(document.configuration().selection, kWood);
    EXPECT_FALSE(filters->needsReset());
    EXPECT_EQ(filters->currentMaterialName(), "Wood");
    EXPECT_EQ(filters->currentVariant(), std::nullopt);
    EXPECT_EQ(roughness(), 0.625);
}

TEST(Variants, TheVariantsOfANodeInAUserScene) {
    VariantsFixture fixture;
    auto& document = *fixture.document;
    auto paintNode = platform::scene::Node::make(triangle("Paint"), std::string("Body"));
    document.modifyConfiguration([](Configuration& configuration) {
        configuration.scenes->at(0).materialConfig.at("Paint").setVariantIndex(1);
    });

    const auto found = document.variants(paintNode, fixture.car);
    ASSERT_TRUE(found.variants && found.selection);
    EXPECT_EQ(namesOf(*found.variants), (Names{"Red", "Blue"}));
    EXPECT_EQ(*found.selection, withVariant(kPaint, 1));

    const auto none = [&](const platform::scene::NodePtr& node, const PBRProjectScenePtr& scene) {
        const auto result = document.variants(node, scene);
        return !result.variants && !result.selection;
    };
    EXPECT_TRUE(none(fixture.board, fixture.wood)) << "a built-in scene";
    EXPECT_TRUE(none(fixture.board, fixture.car)) << "no Wood in the car";
    EXPECT_TRUE(none(platform::scene::Node::make(triangle(std::nullopt), std::string("Unnamed")), fixture.car));
    EXPECT_TRUE(none(namedNode("Empty"), fixture.car));
    EXPECT_TRUE(none(paintNode, std::make_shared<PBRProjectScene>(fs::path("/m/boat.dae"), nullptr, "boat", nullptr)));
}

TEST(Variants, SettingTheStoredListAgainDoesNothing) {
    VariantsFixture fixture;
    fixture.document->setVariants(fixture.woodVariants(), fixture.board, withVariant(kWood, 2));
    EXPECT_FALSE(fixture.document->undoManager()->canUndo());
    EXPECT_TRUE(fixture.posted.empty());
    EXPECT_EQ(fixture.document->configuration().selection, kWood);
}

TEST(Variants, DroppingVariantsTakesTheirFilesAndUndoPutsThemBackForTheNextSave) {
    VariantsFixture fixture;
    auto& document = *fixture.document;
    auto list = fixture.woodVariants();
    list.pop_back();

    // Fir is on display and goes.
    document.setVariants(list, fixture.board, withVariant(kWood, 3));
    EXPECT_EQ(namesOf(fixture.woodVariants()), (Names{"Oak", "Ash", "Elm"}));
    EXPECT_FALSE(fixture.holds("Fir.jpg") || fixture.maps("Fir") || fixture.hasThumbnail("Fir"));
    EXPECT_EQ(document.thumbnails().count("Fir"), 0u);
    EXPECT_TRUE(fixture.holds("Elm.jpg") && fixture.maps("Elm") && fixture.hasThumbnail("Elm"));
    EXPECT_EQ(document.configuration().selection, kWood) << "the displayed variant is gone";
    ASSERT_EQ(fixture.posted.size(), 1u);
    EXPECT_EQ(*fixture.postedSelection(0), withVariant(kWood, 3)) << "the notification has the given selection";
    EXPECT_EQ(document.undoManager()->undoActionName(), "Set Variants");

    document.undoManager()->undo();
    EXPECT_EQ(namesOf(fixture.woodVariants()), (Names{"Oak", "Ash", "Elm", "Fir"}));
    EXPECT_TRUE(fixture.holds("Fir.jpg") && fixture.maps("Fir") && fixture.hasThumbnail("Fir"));
    EXPECT_EQ(document.thumbnails().count("Fir"), 1u);

    // The next save writes Fir's photo again, and the saved document finds it.
    const fs::path saved =
        fs::temp_directory_path() / ("variants-" + platform::foundation::UUID().uuidString() + ".pbrp");
    document.writePBRDocument(saved, PBRDocument::PBRPackageDocumentType);
    EXPECT_EQ(readBytes(saved / "Fir.jpg"), fixture.photos.at("Fir"));
    auto reopened = std::make_shared<PBRDocument>();
    reopened->readPBRConfiguration(saved, PBRDocument::PBRPackageDocumentType);
    EXPECT_EQ(reopened->imageData("/photos/Fir.jpg"), fixture.photos.at("Fir"));
    fs::remove_all(saved);

    document.undoManager()->redo();
    EXPECT_EQ(namesOf(fixture.woodVariants()), (Names{"Oak", "Ash", "Elm"}));
    EXPECT_FALSE(fixture.holds("Fir.jpg") || fixture.maps("Fir"));
    document.undoManager()->undo();
    EXPECT_TRUE(fixture.holds("Fir.jpg") && fixture.maps("Fir"));
}

TEST(Variants, AUserScenesVariantsKeepTheirThumbnailsAndDropOnlyTheirOwnFiles) {
    VariantsFixture fixture;
    auto& document = *fixture.document;
    // Stone's photo is Red's.
    document.modifyConfiguration([](Configuration& configuration) {
        configuration.materialConfig.at("Stone").filterConfig.emplace().imageFile = "/photos/Red.jpg";
    });

    document.setVariants({}, fixture.board, withVariant(kPaint, 1));
    EXPECT_TRUE(fixture.paintVariants().empty());
    EXPECT_TRUE(fixture.hasThumbnail("Red") && fixture.hasThumbnail("Blue"));
    EXPECT_FALSE(fixture.holds("Blue.jpg") || fixture.maps("Blue"));
    EXPECT_TRUE(fixture.holds("Red.jpg") && fixture.maps("Red")) << "Stone still uses it";
    EXPECT_EQ(document.configuration().selection, kPaint) << "an empty list shows the material";
    EXPECT_EQ(document.selectedProjectScene(), fixture.car);
}

TEST(Variants, ACopysRecipesStayWithItsSourceWhenTheCopyGoes) {
    VariantsFixture fixture;
    auto& document = *fixture.document;
    // Oak paints its normal map with a mask; a copy of Oak refers to the same mask and photo.
    document.docWrapper()->addRegularFile(pngBytes(3), "mask.png");
    document.modifyConfiguration([](Configuration& configuration) {
        FilterSetting normal;
        normal.filterValues.imageMask = FilterImageFile("mask.png", true);
        auto list = configuration.variants(kWood);
        list[0].filterConfig->filterSetting.insert_or_assign(rawValue(FilterName::normal), normal);
        configuration.setVariants(list, kWood);
    });
    document.addVariant(fixture.board, withVariant(kWood, 0));
    ASSERT_EQ(fixture.woodVariants().size(), 5u);

    auto list = fixture.woodVariants();
    list.pop_back();
    document.setVariants(list, fixture.board, withVariant(kWood, 4));
    EXPECT_TRUE(fixture.holds("mask.png"));
    EXPECT_TRUE(fixture.holds("Oak.jpg") && fixture.maps("Oak"));

    // Two dropped variants that share a file take it along.
    document.modifyConfiguration([](Configuration& configuration) {
        auto shared = configuration.variants(kWood);
        shared[2].filterConfig->imageFile = "/photos/Ash.jpg";
        configuration.setVariants(shared, kWood);
    });
    list = fixture.woodVariants();
    document.setVariants({list[0], list[3]}, fixture.board, kWood);
    EXPECT_FALSE(fixture.holds("Ash.jpg") || fixture.maps("Ash"));
}

TEST(Variants, RemovingTheVariantsOfItemsReportsTheNextSelection) {
    struct Case {
        std::vector<Index> positions;
        std::optional<Index> reported;
        Names kept;
    } cases[] = {
        {{2}, 1, {"Oak", "Ash", "Fir"}},
        {{3}, 2, {"Oak", "Ash", "Elm"}},
        {{0}, std::nullopt, {"Ash", "Elm", "Fir"}},
        {{0, 1, 2, 3}, std::nullopt, {}},
        {{2, 9}, 1, {"Oak", "Ash", "Fir"}},
    };
    for (const auto& c : cases) {
        VariantsFixture fixture;
        auto& document = *fixture.document;
        document.modifyConfiguration(
            [](Configuration& configuration) { configuration.materialConfig.at("Wood").setVariantIndex(2); });
        std::vector<std::shared_ptr<VariantNode>> items{fixture.item(std::nullopt)};
        for (Index position : c.positions)
            items.push_back(fixture.item(withVariant(kWood, position)));

        document.removeVariants(items);
        EXPECT_EQ(namesOf(fixture.woodVariants()), c.kept);
        ASSERT_EQ(fixture.posted.size(), 1u);
        EXPECT_EQ(*fixture.postedSelection(0), withVariant(kWood, c.reported)) << c.positions.size();
        EXPECT_EQ(fixture.postedScene(0), fixture.wood);
        EXPECT_EQ(document.configuration().selection, kWood) << "the selection is left to the observers";
        for (const std::string name : {"Oak", "Ash", "Elm", "Fir"}) {
            const bool kept = std::find(c.kept.begin(), c.kept.end(), name) != c.kept.end();
            EXPECT_EQ(fixture.holds(name + ".jpg") && fixture.maps(name) && fixture.hasThumbnail(name), kept) << name;
        }
        if (c.kept.empty()) {
            EXPECT_FALSE(document.configuration().materialConfig.at("Wood").variantIndex());
        }
    }
}

TEST(Variants, RemovingVariantsCanBeUndone) {
    VariantsFixture fixture;
    auto& document = *fixture.document;
    document.removeVariants({fixture.item(withVariant(kWood, 1)), fixture.item(withVariant(kPaint, 0))});
    EXPECT_EQ(namesOf(fixture.woodVariants()), (Names{"Oak", "Elm", "Fir"}));
    EXPECT_EQ(namesOf(fixture.paintVariants()), Names{"Blue"});
    EXPECT_FALSE(fixture.holds("Ash.jpg") || fixture.holds("Red.jpg") || fixture.hasThumbnail("Red"));
    EXPECT_EQ(fixture.postedScene(0), fixture.car) << "the last group that found its scene";

    document.undoManager()->undo();
    EXPECT_EQ(namesOf(fixture.woodVariants()), (Names{"Oak", "Ash", "Elm", "Fir"}));
    EXPECT_EQ(namesOf(fixture.paintVariants()), (Names{"Red", "Blue"}));
    for (const std::string name : {"Ash", "Red"})
        EXPECT_TRUE(fixture.holds(name + ".jpg") && fixture.maps(name) && fixture.hasThumbnail(name)) << name;
    EXPECT_EQ(fixture.posted.size(), 2u);

    document.undoManager()->redo();
    EXPECT_EQ(namesOf(fixture.woodVariants()), (Names{"Oak", "Elm", "Fir"}));
    EXPECT_FALSE(fixture.holds("Red.jpg"));
}

TEST(Variants, RemovingWithoutASelectionReportsAndChangesNothing) {
    VariantsFixture fixture;
    auto& document = *fixture.document;
    for (const auto& items : {std::vector<std::shared_ptr<VariantNode>>{},
                              std::vector<std::shared_ptr<VariantNode>>{fixture.item(std::nullopt), nullptr}})
        document.removeVariants(items);
    ASSERT_EQ(document.messages.size(), 2u);
    for (const auto& [message, error] : document.messages) {
        EXPECT_EQ(message, "Remove Variant");
        try {
            std::rethrow_exception(error);
        } catch (const PBRDocumentError& thrown) {
            EXPECT_EQ(thrown.errorCode(), PBRDocumentError::Code::variantStoringError);
        }
    }
    EXPECT_TRUE(fixture.posted.empty());
    EXPECT_EQ(fixture.woodVariants().size(), 4u);

    // A selection whose scene cannot be found leaves its variants; the notification comes all the same.
    document.removeProject(fixture.car);
    document.modifyConfiguration([](Configuration& configuration) {
        configuration.scenes = std::vector<SceneConfig>{SceneConfig("/m/car.obj")};
        configuration.scenes->at(0).materials = {"Paint"};
        configuration.scenes->at(0).materialConfig.insert_or_assign("Paint", MaterialConfig("Paint"));
        configuration.scenes->at(0).materialConfig.at("Paint").setVariants({variantWithPhoto("Red")});
    });
    document.removeVariants({fixture.item(withVariant(kPaint, 0))});
    EXPECT_EQ(fixture.paintVariants().size(), 1u);
    ASSERT_EQ(fixture.posted.size(), 1u);
    EXPECT_FALSE(fixture.postedScene(0));
    EXPECT_FALSE(document.undoManager()->canUndo());
}
