// The materials' source photos: reading their paths, and the undoable edit that changes one.
#include <gtest/gtest.h>

#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/Foundation/UndoManager.h"
#include "SurfkitCore/PBRDocument/PBRDocument.h"
#include "SurfkitCore/PBRDocument/tests/DocumentTestSupport.h"
#include "SurfkitCore/PBRFilter/FilterSet.h"

using namespace surfkit;
using namespace surfkit::testing;
using platform::foundation::Document;
using platform::foundation::NotificationCenter;

namespace {

struct ImageChanges {
    std::vector<std::tuple<std::string, std::string, std::string>> posted; // material, new, old
    platform::foundation::ObserverToken token = NotificationCenter::defaultCenter().addObserver(
        PBRDocument::MaterialImageChangedNotification, nullptr, [this](const auto& notification) {
            auto text = [&](const char* key) { return std::any_cast<std::string>(notification.userInfo.at(key)); };
            posted.emplace_back(text(PBRDocument::MaterialKey), text(PBRDocument::NewValueKey),
                                text(PBRDocument::OldValueKey));
        });
};

// Materials "Wood" (photo "/photos/wood.jpg", a variant "Light" with "/photos/light.jpg") and "Oak" (no photo), and a
// scene whose "Wood" has "/scenes/wood.jpg"; undo steps are not grouped by main-loop turn.
std::shared_ptr<PBRDocument> woodDocument() {
    Configuration configuration;
    configuration.materials = {"Wood", "Oak"};
    MaterialConfig wood("Wood");
    wood.setImageFile(std::string("/photos/wood.jpg"));
    MaterialVariant light("Light", FilterConfig());
    light.filterConfig->imageFile = "/photos/light.jpg";
    wood.setVariants({light});
    configuration.materialConfig = {{"Wood", wood}, {"Oak", MaterialConfig("Oak")}};
    configuration.addScene("/scenes/room.obj");
    SceneConfig& scene = (*configuration.scenes)[0];
    scene.materials = {"Wood"};
    MaterialConfig sceneWood("Wood");
    sceneWood.setImageFile(std::string("/scenes/wood.jpg"));
    scene.materialConfig = {{"Wood", sceneWood}};
    auto document = std::make_shared<PBRDocument>(configuration);
    document->undoManager()->setGroupsByEvent(false);
    return document;
}

// Records autosaves instead of writing them.
class AutosaveRecorder : public PBRDocument {
public:
    int writes = 0;
    bool writeForReal = false;
    void write(const fs::path& url, const std::string& typeName) override {
        ++writes;
        if (writeForReal) return PBRDocument::write(url, typeName);
        fs::create_directory(url);
    }
};

} // namespace

TEST(SourceImages, PathsOfMaterialsAndSelections) {
    auto document = woodDocument();
    EXPECT_EQ(document->imageFileFor("Wood"), "/photos/wood.jpg");
    EXPECT_FALSE(document->imageFileFor("Oak"));
    EXPECT_FALSE(document->imageFileFor("Pine"));
    EXPECT_EQ(document->currentImageFile(), "/photos/wood.jpg");
    EXPECT_EQ(document->imageURL(), fs::path("/photos/wood.jpg"));
    struct Case {
        ConfigurationSelection selection;
        std::optional<std::string> expected;
    } cases[] = {
        {{std::nullopt, 0, std::nullopt}, "/photos/wood.jpg"},
        {{std::nullopt, 0, 0}, "/photos/light.jpg"},
        {{std::nullopt, 0, 1}, std::nullopt}, // no such variant
        {{std::nullopt, 1, std::nullopt}, std::nullopt},
        {{std::nullopt, std::nullopt, std::nullopt}, std::nullopt},
        {{0, 0, std::nullopt}, "/scenes/wood.jpg"},
        {{1, 0, std::nullopt}, std::nullopt}, // a scene the list lacks
        {{0, std::nullopt, std::nullopt}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.selection.description());
        EXPECT_EQ(document->imageFileFor(c.selection), c.expected);
        EXPECT_EQ(document->imageURLFor(c.selection), c.expected ? std::optional<fs::path>(*c.expected) : std::nullopt);
    }
}

TEST(SourceImages, TheSamePathChangesNothing) {
    auto document = woodDocument();
    ImageChanges changes;
    document->modifyConfiguration([](Configuration& configuration) { configuration.setCurrentMaterial("Oak", {}); });
    document->updateImage("Wood", std::nullopt, std::string("/photos/wood.jpg"));
    document->updateImage("Oak", std::nullopt, std::nullopt);
    EXPECT_FALSE(document->undoManager()->canUndo());
    EXPECT_TRUE(changes.posted.empty());
    EXPECT_EQ(document->configuration().currentMaterialName(), "Oak");
}

TEST(SourceImages, ChangingAndRemovingAPhotoWithUndo) {
    auto document = woodDocument();
    auto filters = std::make_shared<FilterSet>(document, document, nullptr);
    document->setFilterSet(filters);
    document->modifyConfiguration([](Configuration& configuration) { configuration.setCurrentMaterial("Oak", {}); });
    ImageChanges changes;
    auto* undo = document->undoManager();

    document->updateImage("Wood", std::nullopt, std::nullopt);
    EXPECT_FALSE(document->imageFileFor("Wood"));
    EXPECT_EQ(document->configuration().currentMaterialName(), "Wood");
    EXPECT_EQ(filters->currentMaterialName(), "Wood");
    EXPECT_EQ(undo->undoActionName(), "Set Image File");
    undo->undo();
    EXPECT_EQ(document->imageFileFor("Wood"), "/photos/wood.jpg");
    undo->redo();
    EXPECT_FALSE(document->imageFileFor("Wood"));
    using Posted = std::tuple<std::string, std::string, std::string>;
    EXPECT_EQ(changes.posted, (std::vector<Posted>{{"Wood", "", "/photos/wood.jpg"},
                                                   {"Wood", "/photos/wood.jpg", ""},
                                                   {"Wood", "", "/photos/wood.jpg"}}));

    // A variant that does not exist: the path goes to the material itself.
    document->updateImage("Wood", std::string("Dark"), std::string("/photos/dark.jpg"));
    EXPECT_EQ(document->configuration().materialConfig.at("Wood").imageFile(), "/photos/dark.jpg");
}

TEST(SourceImages, ImportingStoresTheAbsolutePath) {
    auto document = woodDocument();
    document->importImage("./photos/../new.jpg");
    const auto stored = document->imageFileFor("Wood");
    ASSERT_TRUE(stored);
    EXPECT_EQ(*stored, (fs::current_path() / "new.jpg").string());

    auto empty = std::make_shared<PBRDocument>();
    empty->modifyConfiguration([](Configuration& configuration) {
        configuration.materials.clear();
        configuration.materialConfig.clear();
    });
    empty->importImage("/photos/x.jpg");
    EXPECT_FALSE(empty->undoManager()->canUndo());
}

// Replacing the photo of a package takes its member and mapping out and the new file in; undo puts the old member
// and mapping back, so that a save after undo still holds the photo, although its original file is gone.
TEST_F(TemporaryFolderTest, ReplacingAPackagePhotoAndUndoingKeepsThePhoto) {
    writeBytes(folder_ / "old.jpg", jpegBytes(24, 16));
    writeBytes(folder_ / "new.jpg", jpegBytes(16, 24));
    const std::string oldPath = (folder_ / "old.jpg").string(), newPath = (folder_ / "new.jpg").string();
    const fs::path url = folder_ / "Wood.pbrp";
    {
        auto first = std::make_shared<PBRDocument>();
        first->modifyConfiguration([&](Configuration& configuration) {
            configuration.materials = {"Wood"};
            configuration.materialConfig = {{"Wood", MaterialConfig("Wood")}};
            configuration.setFilterImageFile(oldPath, "Wood", std::nullopt);
        });
        first->save(url, PBRDocument::PBRPackageDocumentType, Document::SaveOperation::saveAs);
    }
    fs::remove(folder_ / "old.jpg");
    const Bytes photo = readBytes(url / "old.jpg");

    auto document = std::make_shared<AutosaveRecorder>();
    document->readContents(url, PBRDocument::PBRPackageDocumentType);
    document->undoManager()->setGroupsByEvent(false);
    const auto oldMember = document->docWrapper()->fileWrapper("old.jpg");
    ASSERT_TRUE(oldMember);

    document->updateImage("Wood", std::nullopt, newPath);
    EXPECT_FALSE(document->docWrapper()->fileWrapper("old.jpg"));
    EXPECT_FALSE(document->configuration().fileMappingForPath(oldPath));
    EXPECT_TRUE(document->docWrapper()->fileWrapper("new.jpg"));
    EXPECT_EQ(mappedMember(*document, newPath), "new.jpg");
    EXPECT_EQ(document->writes, 1); // the autosave after the new member came in

    document->undoManager()->undo();
    EXPECT_EQ(document->imageFileFor("Wood"), oldPath);
    EXPECT_EQ(document->docWrapper()->fileWrapper("old.jpg"), oldMember);
    EXPECT_EQ(mappedMember(*document, oldPath), "old.jpg");
    EXPECT_FALSE(document->configuration().fileMappingForPath(newPath));

    document->writeForReal = true;
    document->save(url, PBRDocument::PBRPackageDocumentType, Document::SaveOperation::save);
    EXPECT_EQ(readBytes(url / "old.jpg"), photo);
    EXPECT_FALSE(fs::exists(url / "new.jpg"));

    document->undoManager()->redo();
    EXPECT_EQ(mappedMember(*document, newPath), "new.jpg");
    EXPECT_FALSE(document->configuration().fileMappingForPath(oldPath));
}

TEST_F(TemporaryFolderTest, APhotoWithoutMappingTakesNoMemberOut) {
    auto document = std::make_shared<AutosaveRecorder>();
    document->setFileType(PBRDocument::PBRPackageDocumentType);
    document->setDocWrapper(package({{"wood.jpg", bytesOf("unrelated")}}));
    document->modifyConfiguration([](Configuration& configuration) {
        configuration.materials = {"Wood"};
        configuration.materialConfig = {{"Wood", MaterialConfig("Wood")}};
        configuration.setFilterImageFile(std::string("/photos/wood.jpg"), "Wood", std::nullopt);
    });
    document->updateImage("Wood", std::nullopt, (folder_ / "missing.jpg").string());
    EXPECT_TRUE(document->docWrapper()->fileWrapper("wood.jpg"));
    EXPECT_EQ(document->docWrapper()->fileWrappers()->size(), 1u); // the missing file adds nothing
    EXPECT_EQ(document->writes, 0);
}
