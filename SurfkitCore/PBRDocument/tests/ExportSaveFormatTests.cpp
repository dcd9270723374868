// The export formats: what the save panel offers for each, and the choices each remembers in the user defaults.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <unistd.h>

#include "Platform/Foundation/UserDefaults.h"
#include "Platform/Foundation/tests/TestHome.h"
#include "SurfkitCore/PBRDocument/ExportSaveFormat.h"

namespace surfkit {
namespace {

namespace fs = std::filesystem;
using platform::foundation::UserDefaults;
using FileType = PBRDocumentFileType;
using Texts = std::vector<std::string>;
using Types = std::vector<FileType>;

// The settings and data folders of this test program, set before the first use of the defaults.
const fs::path& testHome() {
    static const platform::foundation::testing::TestHome home("lumatex-document-tests");
    return home.path();
}
const bool testHomeReady = !testHome().empty();

const Types sceneTypes{FileType::scn, FileType::obj, FileType::dae, FileType::usdz, FileType::usda, FileType::usdc};
const Types gltfTypes{FileType::glTFEmbedded, FileType::glTFPlusBin, FileType::glTFBinary};

TEST(ExportSaveFormat, WhatEachFormatOffers) {
    struct Case {
        const char* rawValue;
        ExportSaveFormat format;
        std::optional<std::string> fileExtension;
        Texts allowed;
        Types fileTypes;
    } cases[] = {
        {"gltf", ExportSaveFormat::gltf, "gltf", {"gltf", "glb"}, gltfTypes},
        {"glb", ExportSaveFormat::glb, "glb", {"gltf", "glb"}, gltfTypes},
        {"png", ExportSaveFormat::maps, std::nullopt, {"jpg", "png"}, {FileType::maps}},
        {"scn", ExportSaveFormat::scene, "scn", {"scn"}, sceneTypes},
        {"dae", ExportSaveFormat::collada, "dae", {"dae"}, sceneTypes},
        {"usdz",
         ExportSaveFormat::usdz,
         "usdz",
         {"usdz", "usdc", "usda"},
         {FileType::usdz, FileType::usda, FileType::usdc}},
        {"obj", ExportSaveFormat::wavefront, "obj", {"obj"}, sceneTypes},
        {"c3dmat", ExportSaveFormat::c3d, "c3dmat", {"c3dmat"}, {FileType::c3dmat}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rawValue);
        EXPECT_EQ(fromRawValue<ExportSaveFormat>(c.rawValue), c.format);
        EXPECT_EQ(rawValue(c.format), c.rawValue);
        EXPECT_EQ(exportSaveFormats::fileExtension(c.format), c.fileExtension);
        EXPECT_EQ(exportSaveFormats::allowedFileTypes(c.format), c.allowed);
        EXPECT_EQ(exportSaveFormats::allowedFileTypes(std::string_view(c.rawValue)), c.allowed);
        EXPECT_EQ(exportSaveFormats::fileTypes(c.format), c.fileTypes);
        EXPECT_EQ(exportSaveFormats::imageTypes(c.format), (Types{FileType::jpg, FileType::png}));
    }
    for (const char* other : {"maps", "GLTF", "usda", "", "jpg"}) {
        SCOPED_TRACE(other);
        EXPECT_FALSE(fromRawValue<ExportSaveFormat>(other));
        EXPECT_EQ(exportSaveFormats::allowedFileTypes(std::string_view(other)), Texts{other});
    }
}

class ExportPreferencesTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(testHomeReady);
        clear();
    }
    void TearDown() override { clear(); }
    static void clear() {
        for (const char* format : {"dae", "c3dmat", "usdz", "png"})
            for (const char* suffix : {"", ".fileType", ".imageType", ".textureSize"})
                UserDefaults::standard().removeObject(std::string(format) + suffix);
    }
};

TEST_F(ExportPreferencesTest, RegisteredChoicesReadBackUnderTheFormatsKeys) {
    using namespace exportSaveFormats;
    registerExport(fs::path("/exports/renders"), FileType::usdc, FileType::png, 2048, "usdz");
    EXPECT_EQ(UserDefaults::standard().string("usdz"), "/exports/renders");
    EXPECT_EQ(UserDefaults::standard().string("usdz.fileType"), "usdc");
    EXPECT_EQ(UserDefaults::standard().string("usdz.imageType"), "png");
    EXPECT_TRUE(UserDefaults::standard().object("usdz.textureSize")->is_number_integer());
    EXPECT_EQ(exportFolder("usdz"), fs::path("/exports/renders"));
    EXPECT_EQ(exportFileType("usdz"), FileType::usdc);
    EXPECT_EQ(exportImageType("usdz"), FileType::png);
    EXPECT_EQ(exportTextureSize("usdz"), 2048);

    // Absent values store nothing and keep what was there.
    registerExport(std::nullopt, std::nullopt, std::nullopt, std::nullopt, "usdz");
    EXPECT_EQ(preferredExportFileType(ExportSaveFormat::usdz), FileType::usdc);
    EXPECT_EQ(preferredExportTextureSize(ExportSaveFormat::usdz), 2048);

    // A text that names no format stores and reads nothing.
    registerExport(fs::path("/elsewhere"), FileType::obj, FileType::jpg, 512, "USDZ");
    registerExportFolder(fs::path("/elsewhere"), "maps");
    EXPECT_EQ(exportFolder("usdz"), fs::path("/exports/renders"));
    EXPECT_FALSE(exportFolder("USDZ"));
    EXPECT_FALSE(exportFileType("maps"));
    EXPECT_FALSE(UserDefaults::standard().object("USDZ"));
    EXPECT_FALSE(UserDefaults::standard().object("maps"));
}

TEST_F(ExportPreferencesTest, StoredValuesThatNameNothingReadAsNone) {
    using namespace exportSaveFormats;
    UserDefaults::standard().setString("dae.fileType", "DAE");
    UserDefaults::standard().setString("dae.imageType", "gif");
    UserDefaults::standard().setString("dae.textureSize", "large");
    EXPECT_FALSE(preferredExportFileType(ExportSaveFormat::collada));
    EXPECT_FALSE(preferredExportImageType(ExportSaveFormat::collada));
    EXPECT_FALSE(preferredExportTextureSize(ExportSaveFormat::collada));
    UserDefaults::standard().setString("dae.textureSize", "1024");
    EXPECT_EQ(preferredExportTextureSize(ExportSaveFormat::collada), 1024);
    // The maps format keeps its choices under its raw value "png".
    registerPreferredExportImageType(ExportSaveFormat::maps, FileType::jpg);
    EXPECT_EQ(UserDefaults::standard().string("png.imageType"), "jpg");
}

TEST_F(ExportPreferencesTest, OnlyCheetahHasAFolderWithoutAStoredOne) {
    using namespace exportSaveFormats;
    EXPECT_FALSE(preferredExportFolder(ExportSaveFormat::collada));
    EXPECT_EQ(preferredExportFolder(ExportSaveFormat::c3d), testHome() / "data" / "Cheetah3D" / "Materials");
    EXPECT_FALSE(fs::exists(testHome() / "data" / "Cheetah3D"));
    registerPreferredExportFolder(ExportSaveFormat::c3d, fs::path("/materials"));
    EXPECT_EQ(preferredExportFolder(ExportSaveFormat::c3d), fs::path("/materials"));
}

} // namespace
} // namespace surfkit
