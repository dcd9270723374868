// Cleaned export names, base names, texture folders and every writer class's texture paths, the option keys of a
// request, and the error records the export callbacks carry.
#include <gtest/gtest.h>

#include "Platform/Foundation/Localized.h"
#include "SurfkitCore/Export/ExportErrorRecord.h"
#include "SurfkitCore/Export/ExportNames.h"
#include "SurfkitCore/Export/ExportUserInfoKey.h"
#include "SurfkitCore/Export/SCNExporter.h"
#include "SurfkitCore/Export/tests/ExportTestSupport.h"
#include "SurfkitCore/PBRDocument/ExporterError.h"

namespace surfkit {
namespace {

namespace fs = std::filesystem;
namespace scn = platform::scene;
using platform::foundation::UserDefaults;
using testing::ExportTest;
using testing::mapItem;

class ExportNamesTest : public ExportTest {};

// In "Red Car@Paint (2), light" the blanks and the "@" turn into the delimiter, the comma is
// dropped and the brackets stay. Replacement goes character by character: "\r\n" gives two
// delimiters, and a wide blank of two or three UTF-8 bytes gives one. Other bytes pass through,
// even one that is not valid UTF-8. A name of removed characters only comes out empty.
TEST_F(ExportNamesTest, NamesAreCleanedIntoOneSafeComponent) {
    struct Case {
        const char* delimiter; // none: unset
        // A std::string, because one case contains a zero byte and gives its length, 6, to the
        // constructor. Some literals are split after a hex escape, as a following letter such as
        // "c" or "b" would otherwise be read as part of it.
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
        {nullptr, "wood\\oak", "wood_oak"},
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
        // The delimiter loses what no name may hold: "/" and "\\", control characters, and the removed "<", ">"
        // and ",".
        {"/", "a b", "ab"},
        {"..\\", "a b", "a..b"},
        {"<->", "a b", "a-b"},
        {"\t_", "a b", "a_b"},
        {"@", "a b", "a@b"},
        // It goes in as it is, with no template meaning.
        {"$1", "a b", "a$1b"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cleaned);
        // Unset and empty are two cases: without a setting "a b" would be joined with "_", with an
        // empty one nothing is put in between. The setting has to be removed explicitly, since the
        // case before may have left its own.
        if (c.delimiter)
            setDelimiter(c.delimiter);
        else
            UserDefaults::standard().removeObject("ExportDelimter");
        EXPECT_EQ(exportSafeName(c.name), c.cleaned);
    }
}

// "Car@Paint <v2>, final" loses "<", ">" and "," and gets "_" for the "@" and both blanks. Only
// the last extension is cut off, so "archive.tar.gz" keeps ".tar" and its dot.
TEST_F(ExportNamesTest, BaseNamesAndTextureFolders) {
    EXPECT_EQ(exportBaseName("/Exports/My Scene.gltf"), "My_Scene");
    EXPECT_EQ(exportBaseName("/Exports/Car@Paint <v2>, final.usdz"), "Car_Paint_v2_final");
    EXPECT_EQ(exportBaseName("/Exports/archive.tar.gz"), "archive.tar");
    EXPECT_EQ(exportBaseName("/Exports/scene"), "scene");
    EXPECT_EQ(textureFolderURL("/Exports/Car@Paint <v2>, final.usdz"),
              fs::path("/Exports/Car_Paint_v2_final_textures"));
    // The delimiter changes the cleaned part only: "My Scene" becomes "My-Scene", while the "_"
    // before "textures" is fixed.
    setDelimiter("-");
    EXPECT_EQ(textureFolderName("/Exports/My Scene.gltf"), "My-Scene_textures");
}

// Each key is checked in both directions, so text and enumerator cannot drift apart on one side
// only. Text in another case is no key.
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
    // Emptied so that the built-in texts are compared, whatever table another test may have
    // loaded.
    platform::foundation::StringTable::clear();
    // Both texts mention only "b.png", the last component, and not the folder.
    const auto record = ExportErrorRecord::from(ExporterError::fileError("/tmp/a/b.png"));
    EXPECT_EQ(record.domain, "ExporterError");
    EXPECT_EQ(record.code, static_cast<int>(ExporterError::Code::fileError));
    EXPECT_EQ(record.localizedDescription, "File operation error b.png.");
    EXPECT_EQ(record.localizedFailureReason, "A problem happend while processing file:  b.png.");
    // An error made without a failure reason gives a record without one, not one with an empty
    // text.
    const auto bare = ExportErrorRecord::from(platform::foundation::Error("SceneFileError", 6, "Not written."));
    EXPECT_FALSE(bare.localizedFailureReason);
    EXPECT_EQ(bare.localizedDescription, "Not written.");
}

// The texture path every writer class gives each kind of item, in its own form and with each pair of flags. "@T" is
// the exporter's texture folder (for a package, the textures folder of the package being written). The delimiter
// "-" shows where a name joins with "_" as it stands and where the cleaning puts the delimiter.
TEST_F(ExportNamesTest, EveryWriterClassNamesItsTexturesAsBefore) {
    // With the default "_" the two kinds of join would look the same. With "-", "Red-Paint_albedo"
    // shows a fixed "_" between cleaned parts, and "Body-Red-Paint-albedo" a name that went
    // through the cleaning as a whole.
    setDelimiter("-");
    const auto body = scn::Node::make(std::string("Body"));
    const ExportItem image = mapItem(body, "Red Paint", "albedo", "diffuse", scn::Value(testing::photo(2, 2)));
    // A string as contents is a source file: writers that build a path keep its ".tif", the others
    // return the source path itself.
    const ExportItem source = mapItem(body, "Red Paint", "albedo", "diffuse", scn::Value("/src/wood.tif"));
    ExportItem unnamed = image;
    // Neither material nor node is left, so "Material" stands in and the node part is dropped
    // along with its delimiter.
    unnamed.materialName.reset();
    unnamed.node = nullptr;
    ExportItem preset = mapItem(body, "Red Paint", "albedo", "diffuse", scn::Value(scn::Color::white()));
    // A path already on the item is returned as it is by every writer but "c3dmat", which always
    // names files inside its own package.
    preset.path = "/preset/red.png";
    // "My Car" has a blank, so the texture folder name in the expected paths shows the delimiter
    // too. No user info is passed, and images then get ".png".
    const auto exporterFor = [&](const std::string& extension) {
        const fs::path url = folder_ / ("My Car." + extension);
        return SCNExporter::exporterFor(scn::Scene::make(), body, info(url), std::nullopt);
    };
    // Cuts only the two characters "@T" and keeps the slash: "@T/a.png" becomes the folder
    // followed by "/a.png". Relative paths, preset paths and a missing path come back unchanged.
    const auto expanded = [](std::optional<std::string> path, const fs::path& textures) {
        if (path && path->starts_with("@T/")) return std::optional(textures.string() + path->substr(2));
        return path;
    };
    struct Own {
        const char* extension;
        // A reference, so the items above must outlive the table.
        const ExportItem& item;
        // No value means that the writer gives the item no path. "scn" and the unknown extension
        // "x" do so for images in memory, and both return only a source or preset path.
        std::optional<std::string> path;
    } ownForms[] = {
        {"scn", image, std::nullopt},
        {"scn", source, "/src/wood.tif"},
        {"scn", unnamed, std::nullopt},
        {"scn", preset, "/preset/red.png"},
        {"dae", image, "@T/Red-Paint_albedo.png"},
        {"dae", source, "@T/Red-Paint_albedo.tif"},
        {"dae", unnamed, "@T/Material_albedo.png"},
        {"dae", preset, "/preset/red.png"},
        {"obj", image, " ./My-Car_textures/Red-Paint_albedo.png"},
        {"obj", source, " ./My-Car_textures/Red-Paint_albedo.tif"},
        {"obj", unnamed, " ./My-Car_textures/Material_albedo.png"},
        {"obj", preset, "/preset/red.png"},
        {"usdc", image, "@T/Body-Red-Paint-albedo.png"},
        {"usdc", source, "@T/Body-Red-Paint-albedo.tif"},
        {"usdc", unnamed, "@T/Material-albedo.png"},
        {"usdc", preset, "/preset/red.png"},
        {"usda", image, "@T/Body-Red-Paint-albedo.png"},
        {"usda", source, "@T/Body-Red-Paint-albedo.tif"},
        {"usda", unnamed, "@T/Material-albedo.png"},
        {"usda", preset, "/preset/red.png"},
        {"usdz", image, "@T/Red-Paint_albedo.png"},
        {"usdz", source, "@T/Red-Paint_albedo.tif"},
        {"usdz", unnamed, "@T/Material_albedo.png"},
        {"usdz", preset, "/preset/red.png"},
        {"c3dmat", image, "@T/Red-Paint-albedo.png"},
        {"c3dmat", source, "@T/Red-Paint-albedo.tif"},
        {"c3dmat", unnamed, "@T/Material-albedo.png"},
        {"c3dmat", preset, "@T/Red-Paint-albedo.png"},
        {"gltf", image, "@T/Body-Red-Paint-albedo.png"},
        {"gltf", source, "@T/Body-Red-Paint-albedo.tif"},
        {"gltf", unnamed, "@T/Material-albedo.png"},
        {"gltf", preset, "/preset/red.png"},
        {"glb", image, "@T/Body-Red-Paint-albedo.png"},
        {"glb", source, "@T/Body-Red-Paint-albedo.tif"},
        {"glb", unnamed, "@T/Material-albedo.png"},
        {"glb", preset, "/preset/red.png"},
        {"x", image, std::nullopt},
        {"x", source, "/src/wood.tif"},
        {"x", unnamed, std::nullopt},
        {"x", preset, "/preset/red.png"},
    };
    for (const auto& c : ownForms) {
        const auto exporter = exporterFor(c.extension);
        SCOPED_TRACE(std::string(c.extension) + " " + c.path.value_or("none"));
        // Called without flags, so each writer uses its own form. The folder is asked from the
        // same exporter, since the working package of "c3dmat" differs from one exporter to the
        // next.
        EXPECT_EQ(exporter->imagePath(c.item), expanded(c.path, exporter->textureFolderURL()));
    }
    // Explicit flags override a writer's own form: "obj" gives an absolute path here although its
    // own form is relative. "c3dmat" ignores the node flag, so its columns repeat in pairs, and
    // "scn" and "x" give no path for any pair.
    struct Flags {
        const char* extension;
        // By useRelative and includeNodeName: neither, relative, node name, both.
        std::optional<std::string> absolute, relative, absoluteWithNode, relativeWithNode;
    } flagForms[] = {
        {"scn", std::nullopt, std::nullopt, std::nullopt, std::nullopt},
        {"dae", "@T/Red-Paint_albedo.png", " ./My-Car_textures/Red-Paint_albedo.png", "@T/Body-Red-Paint-albedo.png",
         " ./My-Car_textures/Body-Red-Paint-albedo.png"},
        {"obj", "@T/Red-Paint_albedo.png", " ./My-Car_textures/Red-Paint_albedo.png", "@T/Body-Red-Paint-albedo.png",
         " ./My-Car_textures/Body-Red-Paint-albedo.png"},
        {"usdc", "@T/Red-Paint_albedo.png", " ./My-Car_textures/Red-Paint_albedo.png", "@T/Body-Red-Paint-albedo.png",
         " ./My-Car_textures/Body-Red-Paint-albedo.png"},
        {"usda", "@T/Red-Paint_albedo.png", " ./My-Car_textures/Red-Paint_albedo.png", "@T/Body-Red-Paint-albedo.png",
         " ./My-Car_textures/Body-Red-Paint-albedo.png"},
        {"usdz", "@T/Red-Paint_albedo.png", " ./My-Car_textures/Red-Paint_albedo.png", "@T/Body-Red-Paint-albedo.png",
         " ./My-Car_textures/Body-Red-Paint-albedo.png"},
        {"c3dmat", "@T/Red-Paint-albedo.png", "./Resources/textures/Red-Paint-albedo.png", "@T/Red-Paint-albedo.png",
         "./Resources/textures/Red-Paint-albedo.png"},
        {"gltf", "@T/Red-Paint_albedo.png", " ./My-Car_textures/Red-Paint_albedo.png", "@T/Body-Red-Paint-albedo.png",
         " ./My-Car_textures/Body-Red-Paint-albedo.png"},
        {"glb", "@T/Red-Paint_albedo.png", " ./My-Car_textures/Red-Paint_albedo.png", "@T/Body-Red-Paint-albedo.png",
         " ./My-Car_textures/Body-Red-Paint-albedo.png"},
        {"x", std::nullopt, std::nullopt, std::nullopt, std::nullopt},
    };
    for (const auto& c : flagForms) {
        const auto exporter = exporterFor(c.extension);
        const fs::path textures = exporter->textureFolderURL();
        SCOPED_TRACE(c.extension);
        // The second argument is useRelative and the third includeNodeName, in the order of the
        // table's columns.
        EXPECT_EQ(exporter->imagePath(image, false, false), expanded(c.absolute, textures));
        EXPECT_EQ(exporter->imagePath(image, true, false), expanded(c.relative, textures));
        EXPECT_EQ(exporter->imagePath(image, false, true), expanded(c.absoluteWithNode, textures));
        EXPECT_EQ(exporter->imagePath(image, true, true), expanded(c.relativeWithNode, textures));
    }
}

} // namespace
} // namespace surfkit
