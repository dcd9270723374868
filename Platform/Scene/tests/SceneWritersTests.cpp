// Finding a scene writer by the extension of the file to write.
#include <gtest/gtest.h>

#include "Platform/Scene/Files/SceneWriters.h"
#include "Platform/Scene/tests/SceneWriteFixture.h"

namespace platform::scene {
namespace {

class NoWriter : public SceneWriter {
public:
    bool write(const Scene&, const std::filesystem::path&, SceneExportDelegate*,
               const SceneWriteProgressHandler&) override {
        return false;
    }
};

class NoAssetWriter : public SceneAssetWriter {
public:
    void write(const Node&, const std::filesystem::path&) override {}
};

TEST(SceneWriters, ExtensionsMatchInAnyLetterCase) {
    SceneWriters writers;
    auto usdz = std::make_shared<NoWriter>();
    auto obj = std::make_shared<NoWriter>();
    auto usdc = std::make_shared<NoAssetWriter>();
    writers.setWriter("usdz", usdz);
    writers.setWriter("OBJ", obj);
    writers.setAssetWriter("usdc", usdc);
    struct Case {
        const char* path;
        std::shared_ptr<SceneWriter> writer;
    } cases[] = {
        {"/out/Car.usdz", usdz}, {"/out/Car.USDZ", usdz},   {"/out/Car.Obj", obj},  {"/out/Car.obj", obj},
        {"/out/Car", nullptr},   {"/out/Car.dae", nullptr}, {"/out/usdz", nullptr}, {"/out/.usdz", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(writers.writerFor(c.path), c.writer);
    }
    EXPECT_EQ(writers.assetWriterFor("/out/Car.USDC"), usdc);
    EXPECT_FALSE(writers.assetWriterFor("/out/Car.usdz"));
    EXPECT_FALSE(writers.writerFor("/out/Car.usdc"));
}

// What every standard writer promises: a failed write reports its error and no completion, a stopped write ends at
// the report that stopped it, and neither leaves a file.
TEST(SceneWriters, EveryStandardWriterReportsFailuresAndHonoursStop) {
    fixtures::TempFolder folder;
    fixtures::WriterScene fixture(folder.path);
    for (const char* extension : {"scn", "dae", "obj", "usda", "usdc", "usdz"}) {
        SCOPED_TRACE(extension);
        const auto writer = SceneWriters::standard()->writerFor(std::string("x.") + extension);
        ASSERT_TRUE(writer);
        fixtures::ReportLog failed;
        EXPECT_FALSE(writer->write(*fixture.scene, folder.path / "missing" / (std::string("x.") + extension), nullptr,
                                   failed.handler()));
        ASSERT_FALSE(failed.reports.empty());
        EXPECT_FALSE(failed.reports.back().second.empty()) << "the last report is the error";
        for (const auto& [progress, error] : failed.reports)
            EXPECT_LT(progress, 1.0f);

        fixtures::ReportLog stopped;
        stopped.stopProgress = 0;
        const auto url = folder.path / (std::string("stopped.") + extension);
        EXPECT_FALSE(writer->write(*fixture.scene, url, nullptr, stopped.handler()));
        EXPECT_EQ(stopped.reports.size(), 1u);
        EXPECT_TRUE(stopped.errors().empty());
        EXPECT_FALSE(std::filesystem::exists(url));
    }
    EXPECT_FALSE(std::filesystem::exists(folder.path / "missing"));
}

} // namespace
} // namespace platform::scene
