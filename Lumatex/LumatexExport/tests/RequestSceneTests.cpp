// The scene of a request from its options, in the test's process: which project scene and node the options select,
// which failure ends a request before its export, and which options reach the service's settings.
#include <gtest/gtest.h>

#include "Lumatex/LumatexExport/RequestScene.h"
#include "Lumatex/LumatexExport/tests/ServiceTestSupport.h"
#include "Platform/Foundation/MainQueue.h"
#include "Platform/Foundation/UserDefaults.h"
#include "SurfkitCore/PBRDocument/ExporterError.h"
#include "SurfkitCore/PBRLibrary/ExportOptions.h"

using namespace lumatex;
using namespace lumatex::testing;
using platform::foundation::MainQueue;
using platform::foundation::UserDefaults;
using surfkit::ExporterError;
using surfkit::ExportUserInfo;

namespace {

struct Opened {
    std::shared_ptr<ExportRequest> request;
    std::optional<ExporterError> error;
};

class RequestSceneTest : public ServiceTest {
protected:
    void SetUp() override {
        ServiceTest::SetUp();
        for (const char* key : {"ExportImageSize", "JPGQuality"})
            if (UserDefaults::standard().object(key)) UserDefaults::standard().removeObject(key);
    }

    Opened open(const fs::path& source, std::optional<ExportUserInfo> options) {
        Opened opened{std::make_shared<ExportRequest>(), std::nullopt};
        opened.request->sourceURL = source;
        opened.request->destinationURL = folder_ / "out.obj";
        opened.request->documentType = source.extension() == ".pbrp" ? surfkit::PBRDocument::PBRPackageDocumentType
                                                                     : surfkit::PBRDocument::PBRDocumentType;
        opened.request->userInfo = std::move(options);
        bool done = false;
        openRequestScene(opened.request, [&](std::exception_ptr failure) {
            done = true;
            if (!failure) return;
            try {
                std::rethrow_exception(failure);
            } catch (const ExporterError& error) {
                opened.error = error;
            }
        });
        EXPECT_TRUE(MainQueue::runUntil([&] { return done; }, std::chrono::seconds(60)));
        return opened;
    }
};

} // namespace

TEST_F(RequestSceneTest, TheOptionsSelectTheProjectSceneAndTheNode) {
    struct Case {
        const char* name;
        ExportUserInfo options;
        std::optional<std::string> label; // none: the request fails before its export
    };
    const std::string chair = scene().string();
    const std::vector<Case> cases{
        {"material", {{"material", "Wood"}}, "Wood"},
        {"projectScene", {{"projectScene", chair}}, "Chair"},
        {"projectScene beats material", {{"projectScene", chair}, {"material", "Wood"}}, "Chair"},
        {"projectScene beats material even when it selects nothing",
         {{"projectScene", (folder_ / "none.obj").string()}, {"material", "Wood"}},
         std::nullopt},
        {"a number as projectScene: material is used", {{"projectScene", 5}, {"material", "Wood"}}, "Wood"},
        {"a material the document does not have", {{"material", "Glass"}}, std::nullopt},
        {"no options", {}, std::nullopt},
    };
    for (const Case& item : cases) {
        SCOPED_TRACE(item.name);
        const Opened opened = open(packageDocument(), item.options);
        if (!item.label) {
            ASSERT_TRUE(opened.error);
            EXPECT_EQ(opened.error->errorCode(), ExporterError::Code::internalError);
            EXPECT_EQ(opened.error->text(), "Cannot config project scene");
        } else {
            ASSERT_FALSE(opened.error) << opened.error->errorDescription();
            ASSERT_TRUE(opened.request->projectScene);
            EXPECT_EQ(opened.request->projectScene->label(), *item.label);
            ASSERT_TRUE(opened.request->projectScene->scene());
            EXPECT_EQ(opened.request->projectScene->materialTree()->state(),
                      surfkit::MaterialTree::TreeState::filtered);
            // No "nodeName": the scene's root node.
            EXPECT_EQ(requestExportNode(*opened.request), opened.request->projectScene->scene()->rootNode());
        }
        closeRequestDocument(*opened.request);
        EXPECT_FALSE(opened.request->document);
    }
}

TEST_F(RequestSceneTest, AUserSceneThatDoesNotLoadEndsTheRequestAsAFailure) {
    // The package's scene record names a file that is gone, or one that no reader takes: the scene loads without
    // any of the file's nodes, which is no scene to export.
    writeText(folder_ / "broken.obj", "this is no scene\n\x01\x02");
    for (const fs::path& file : {folder_ / "gone.obj", folder_ / "broken.obj"}) {
        SCOPED_TRACE(file.filename().string());
        surfkit::Configuration configuration = surfkit::Configuration::withName("Wood");
        surfkit::SceneConfig record(file.string());
        record.name = "Lost";
        configuration.scenes = std::vector<surfkit::SceneConfig>{record};
        const fs::path package = folder_ / "Lost.pbrp";
        fs::create_directories(package);
        writeText(package / "Configuration.json", configuration.encodedText(true));
        Opened opened = open(package, ExportUserInfo{{"projectScene", file.string()}});
        ASSERT_TRUE(opened.error);
        EXPECT_EQ(opened.error->errorCode(), ExporterError::Code::internalError);
        EXPECT_EQ(opened.error->text(), "Cannot config project scene");
        closeRequestDocument(*opened.request);
    }
}

TEST_F(RequestSceneTest, ANodeNameSelectsThatNodeAndAnUnknownOneTheRoot) {
    Opened named = open(packageDocument(), ExportUserInfo{{"projectScene", scene().string()}, {"nodeName", "Chair"}});
    ASSERT_FALSE(named.error);
    EXPECT_EQ(requestExportNode(*named.request)->name(), "Chair");
    Opened unknown = open(packageDocument(), ExportUserInfo{{"projectScene", scene().string()}, {"nodeName", "Sofa"}});
    ASSERT_FALSE(unknown.error);
    EXPECT_EQ(requestExportNode(*unknown.request), unknown.request->projectScene->scene()->rootNode());
}

TEST_F(RequestSceneTest, AnUnreadableSnapshotIsAFileErrorWithItsPath) {
    const fs::path missing = folder_ / "Missing.pbr";
    const Opened opened = open(missing, ExportUserInfo{{"material", "Wood"}, {"textureSize", 512}});
    ASSERT_TRUE(opened.error);
    EXPECT_EQ(opened.error->errorCode(), ExporterError::Code::fileError);
    EXPECT_EQ(opened.error->text(), missing.string());
    // Nothing of its options was stored.
    EXPECT_FALSE(UserDefaults::standard().object("ExportImageSize"));
}

TEST_F(RequestSceneTest, TheSizeAndQualityOptionsCountOnlyInTheirKinds) {
    open(flatDocument(), ExportUserInfo{{"material", "Wood"}, {"textureSize", 512}, {"imageQuality", 62.5}});
    EXPECT_EQ(surfkit::exportOptions::maxImageSize(), 512);
    EXPECT_DOUBLE_EQ(UserDefaults::standard().doubleValue("JPGQuality"), 62.5);
    // Text and a flag are other kinds: the settings stay as they were, also for a request that selects nothing.
    open(flatDocument(), ExportUserInfo{{"material", "Glass"}, {"textureSize", "256"}, {"imageQuality", true}});
    EXPECT_EQ(surfkit::exportOptions::maxImageSize(), 512);
    EXPECT_DOUBLE_EQ(UserDefaults::standard().doubleValue("JPGQuality"), 62.5);
    open(flatDocument(), ExportUserInfo{{"material", "Glass"}, {"textureSize", 128}});
    EXPECT_EQ(surfkit::exportOptions::maxImageSize(), 128);
}
