#include <gtest/gtest.h>

#include "SurfkitCore/PBRDocument/FileTypeMenu.h"
#include "SurfkitCore/PBRDocument/PBRDocument.h"

using namespace surfkit;
using FileType = PBRDocument::FileType;

TEST(FileType, TypeForEveryExtensionAndRawValue) {
    struct Case {
        const char* text;
        FileType type;
    } cases[] = {
        {"pbr", FileType::pbr},
        {"pbrp", FileType::pbrPackage},
        {"gltf", FileType::glTFEmbedded},
        {"glb", FileType::glTFBinary},
        {"maps", FileType::maps},
        {"jpg", FileType::jpg},
        {"png", FileType::png},
        {"usdz", FileType::usdz},
        {"usda", FileType::usda},
        {"usdc", FileType::usdc},
        {"obj", FileType::obj},
        {"dae", FileType::dae},
        {"scn", FileType::scn},
        {"c3dmat", FileType::c3dmat},
        {"unknown", FileType::unknown},
        {"PBRMaterial", FileType::pbr},
        {"PBRMaterialPackage", FileType::pbrPackage},
        {"GLTFEmbedded", FileType::glTFEmbedded},
        {"GLTFPlusBin", FileType::glTFPlusBin},
        {"GLTFBinary", FileType::glTFBinary},
        {"", FileType::unknown},
        {"json", FileType::unknown},
        {"PBR", FileType::unknown},
        {"JPG", FileType::unknown},
        {"jpeg", FileType::unknown},
        {" pbr", FileType::unknown},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(fileTypes::fileTypeFor(c.text), c.type);
        EXPECT_EQ(PBRDocument::fileTypeForURL(std::string("/docs/Wood.") + c.text), c.type);
    }
    EXPECT_EQ(PBRDocument::fileTypeForURL("/docs/Wood"), FileType::unknown);
    EXPECT_EQ(PBRDocument::fileTypeForURL("/docs/Wood.pbrp/"), FileType::pbrPackage);
    EXPECT_EQ(PBRDocument::fileTypeForURL("/docs.pbr/Wood"), FileType::unknown);
}

TEST(FileType, RawValuesAndExtensionsOfEveryCase) {
    for (int i = 0; i <= static_cast<int>(FileType::unknown); ++i) {
        const auto type = static_cast<FileType>(i);
        SCOPED_TRACE(rawValue(type));
        EXPECT_EQ(fromRawValue<FileType>(rawValue(type)), type);
        // Every extension leads back to its case, except the second text form of glTF.
        const FileType back = type == FileType::glTFPlusBin ? FileType::glTFEmbedded : type;
        EXPECT_EQ(fileTypes::fileTypeFor(fileTypes::fileExtension(type)), back);
    }
    EXPECT_FALSE(fromRawValue<FileType>("pbr"));
    EXPECT_FALSE(fromRawValue<FileType>("Jpg"));
    EXPECT_EQ(rawValue(FileType::pbrPackage), "PBRMaterialPackage");
    EXPECT_EQ(fileTypes::fileExtension(FileType::glTFPlusBin), "gltf");
    EXPECT_EQ(fileTypes::localizedString(FileType::glTFPlusBin), "glTF + bin + textures");
    EXPECT_EQ(fileTypes::infoString(FileType::unknown), "Export a .unknown file.");
}

TEST(FileType, ListsAndMenus) {
    using List = std::vector<FileType>;
    EXPECT_EQ(fileTypes::documentTypes(), (List{FileType::pbrPackage, FileType::pbr}));
    EXPECT_EQ(fileTypes::sceneTypes(),
              (List{FileType::scn, FileType::obj, FileType::dae, FileType::usdz, FileType::usda, FileType::usdc}));
    EXPECT_EQ(fileTypes::mapsTypes(), List{FileType::maps});
    EXPECT_EQ(fileTypes::imageTypes(), (List{FileType::jpg, FileType::png}));
    EXPECT_EQ(fileTypes::usdTypes(), (List{FileType::usdz, FileType::usda, FileType::usdc}));
    EXPECT_EQ(fileTypes::gltfTypes(), (List{FileType::glTFEmbedded, FileType::glTFPlusBin, FileType::glTFBinary}));
    EXPECT_EQ(fileTypes::cheetahTypes(), List{FileType::c3dmat});
    const List imports{FileType::scn,          FileType::obj,         FileType::dae,
                       FileType::usdz,         FileType::usda,        FileType::usdc,
                       FileType::glTFEmbedded, FileType::glTFPlusBin, FileType::glTFBinary};
    EXPECT_EQ(fileTypes::importTypes(), imports);
    fileTypes::setImportTypes({FileType::obj});
    EXPECT_EQ(fileTypes::importTypes(), List{FileType::obj});
    fileTypes::setImportTypes(imports);

    EXPECT_TRUE(fileTypes::menu({}).items.empty());
    Menu images = fileTypes::menu(fileTypes::imageTypes());
    EXPECT_TRUE(images.title.empty());
    ASSERT_EQ(images.items.size(), 2u);
    const char* titles[] = {"JPEG", "PNG"};
    const char* tips[] = {"JPEG image files", "PNG image files"};
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(images.items[i].title, titles[i]);
        EXPECT_EQ(images.items[i].toolTip, tips[i]);
        EXPECT_TRUE(images.items[i].keyEquivalent.empty());
        EXPECT_EQ(std::any_cast<FileType>(images.items[i].representedObject), fileTypes::imageTypes()[i]);
    }
    Menu repeated = fileTypes::menu({FileType::usdz, FileType::usdz});
    ASSERT_EQ(repeated.items.size(), 2u);
    EXPECT_EQ(repeated.items[0].title, repeated.items[1].title);
    EXPECT_EQ(repeated.items[1].toolTip, "Export a Pixar USD package (.usdz).");
    EXPECT_EQ(std::any_cast<FileType>(repeated.items[1].representedObject), FileType::usdz);
}
