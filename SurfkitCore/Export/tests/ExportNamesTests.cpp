// Cleaned export names, base names and texture folders, the option keys of a request, and the error records the
// export callbacks carry.
#include <gtest/gtest.h>

#include "Platform/Foundation/Localized.h"
#include "SurfkitCore/Export/ExportErrorRecord.h"
#include "SurfkitCore/Export/ExportNames.h"
#include "SurfkitCore/Export/ExportUserInfoKey.h"
#include "SurfkitCore/Export/tests/ExportTestSupport.h"
#include "SurfkitCore/PBRDocument/ExporterError.h"

namespace surfkit {
namespace {

namespace fs = std::filesystem;
namespace scn = platform::scene;
using platform::foundation::UserDefaults;
using testing::ExportTest;

class ExportNamesTest : public ExportTest {};

TEST_F(ExportNamesTest, NamesAreCleanedIntoOneSafeComponent) {
    struct Case {
        const char* delimiter; // none: unset
        std::string name;
        std::string cleaned;
    } cases[] = {
        {nullptr, "Red Car@Paint (2), light", "Red_Car_Paint_(2)_light"},
        {"-", "Red Car@Paint (2), light", "Red-Car-Paint-(2)-light"},
        {"", "Red Car@Paint (2), light", "RedCarPaint(2)light"},
        {nullptr, "a\tb\nc\r\nd", "a_b_c__d"},
        {nullptr, "<Material>@diffuse", "Material_diffuse"},
        {nullptr, "<>,", ""},
        {nullptr, "wood/oak", "wood_oak"},
        {nullptr, "../../x", ".._.._x"},
        {"", "../../x", "....x"},
        {nullptr,
         std::string("a\0b\x1f"
                     "c\x7f",
                     6),
         "a_b_c_"},
        {nullptr,
         "no\xc2\xa0"
         "break\xe2\x80\x83"
         "em\xe3\x80\x80"
         "wide",
         "no_break_em_wide"},
        {nullptr, "caf\xc3\xa9 \xe6\x9c\xa8", "caf\xc3\xa9_\xe6\x9c\xa8"},
        {nullptr, "bad\xff byte", "bad\xff_byte"},
        // The delimiter loses what no name may hold: "/", control characters, and the removed "<", ">" and ",".
        {"/", "a b", "ab"},
        {"<->", "a b", "a-b"},
        {"\t_", "a b", "a_b"},
        {"@", "a b", "a@b"},
        // It goes in as it is, with no template meaning.
        {"$1", "a b", "a$1b"},
        {"\\", "a b", "a\\b"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cleaned);
        if (c.delimiter)
            setDelimiter(c.delimiter);
        else
            UserDefaults::standard().removeObject("ExportDelimter");
        EXPECT_EQ(exportSafeName(c.name), c.cleaned);
    }
}

TEST_F(ExportNamesTest, BaseNamesAndTextureFolders) {
    EXPECT_EQ(exportBaseName("/Exports/My Scene.gltf"), "My_Scene");
    EXPECT_EQ(exportBaseName("/Exports/Car@Paint <v2>, final.usdz"), "Car_Paint_v2_final");
    EXPECT_EQ(exportBaseName("/Exports/archive.tar.gz"), "archive.tar");
    EXPECT_EQ(exportBaseName("/Exports/scene"), "scene");
    EXPECT_EQ(textureFolderURL("/Exports/Car@Paint <v2>, final.usdz"),
              fs::path("/Exports/Car_Paint_v2_final_textures"));
    setDelimiter("-");
    EXPECT_EQ(textureFolderName("/Exports/My Scene.gltf"), "My-Scene_textures");
}

TEST(ExportUserInfoKey, KeysMatchExactly) {
    struct Case {
        ExportUserInfoKey key;
        const char* text;
    } cases[] = {{ExportUserInfoKey::textureSize, "textureSize"},   {ExportUserInfoKey::nodeName, "nodeName"},
                 {ExportUserInfoKey::material, "material"},         {ExportUserInfoKey::variant, "variant"},
                 {ExportUserInfoKey::projectScene, "projectScene"}, {ExportUserInfoKey::imageFormat, "imageFormat"},
                 {ExportUserInfoKey::imageQuality, "imageQuality"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(rawValue(c.key), c.text);
        EXPECT_EQ(fromRawValue<ExportUserInfoKey>(c.text), c.key);
    }
    EXPECT_FALSE(fromRawValue<ExportUserInfoKey>("NodeName"));
    EXPECT_FALSE(fromRawValue<ExportUserInfoKey>("imageformat"));
}

TEST(ExportErrorRecord, CarriesTheErrorsTexts) {
    platform::foundation::StringTable::clear();
    const auto record = ExportErrorRecord::from(ExporterError::fileError("/tmp/a/b.png"));
    EXPECT_EQ(record.domain, "ExporterError");
    EXPECT_EQ(record.code, static_cast<int>(ExporterError::Code::fileError));
    EXPECT_EQ(record.localizedDescription, "File operation error b.png.");
    EXPECT_EQ(record.localizedFailureReason, "A problem happend while processing file:  b.png.");
    const auto bare = ExportErrorRecord::from(platform::foundation::Error("SceneFileError", 6, "Not written."));
    EXPECT_FALSE(bare.localizedFailureReason);
    EXPECT_EQ(bare.localizedDescription, "Not written.");
}

} // namespace
} // namespace surfkit
