// Finding a scene writer by the extension of the file to write.
#include <gtest/gtest.h>

#include "Platform/Scene/Files/SceneWriters.h"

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

} // namespace
} // namespace platform::scene
