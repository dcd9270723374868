// The export job record: reading items in turn, replacing them by key, finding one by its contents, and texture files
// beside the destination.
#include <gtest/gtest.h>

#include "SurfkitCore/Export/ExportInfo.h"
#include "SurfkitCore/Export/tests/ExportTestSupport.h"

namespace surfkit {
namespace {

namespace fs = std::filesystem;
namespace scn = platform::scene;
using platform::foundation::UserDefaults;
using testing::ExportTest;
using testing::mapItem;

// Provides a job with three items, one for each kind of contents the search has to tell apart: a
// number, a bitmap and a file path.
class ExportInfoTest : public ExportTest {
protected:
    ExportInfo threeItems() {
        ExportInfo made = info("/Exports/Car Paint.gltf");
        // The first and third item share the key "diffuse" but differ in map name, so a test can
        // see which of the two was hit.
        made.items = {mapItem(nullptr, "Red", "albedo", "diffuse", scn::Value(1.0)),
                      mapItem(nullptr, "Red", "roughness", "roughness", scn::Value(bitmap)),
                      mapItem(nullptr, "Blue", "albedo2", "diffuse", scn::Value(std::string("/maps/blue.png")))};
        return made;
    }
    platform::imaging::BitmapPtr bitmap = testing::photo(2, 2);
};

// The index counts the items handed out. It stops at 3, the number of items, however often popItem
// is called after that.
TEST_F(ExportInfoTest, PopItemReadsEachItemOnceThenNothing) {
    ExportInfo record = threeItems();
    EXPECT_EQ(record.index, 0u);
    for (const char* map : {"albedo", "roughness", "albedo2"}) {
        auto item = record.popItem();
        ASSERT_TRUE(item);
        EXPECT_EQ(item->mapName, map);
    }
    EXPECT_FALSE(record.popItem());
    EXPECT_FALSE(record.popItem());
    EXPECT_EQ(record.index, 3u);
}

// "diffuse" occurs at 0 and 2, and only the item at 0 is replaced. "metalness" matches no item and
// is dropped, not appended, so the count stays 3.
TEST_F(ExportInfoTest, ReplaceOverwritesTheFirstItemOfEachKey) {
    ExportInfo record = threeItems();
    record.replace({mapItem(nullptr, "Green", "new", "diffuse", scn::Value()),
                    mapItem(nullptr, "Green", "stray", "metalness", scn::Value())});
    ASSERT_EQ(record.items.size(), 3u);
    EXPECT_EQ(record.items[0].mapName, "new");
    EXPECT_EQ(record.items[1].mapName, "roughness");
    EXPECT_EQ(record.items[2].mapName, "albedo2");
}

TEST_F(ExportInfoTest, ItemWithFindsContentsBitmapsByIdentity) {
    ExportInfo record = threeItems();
    EXPECT_EQ(record.itemWith(scn::Value(bitmap))->mapName, "roughness");
    EXPECT_FALSE(record.itemWith(scn::Value(testing::photo(2, 2)))); // equal pixels, another image
    EXPECT_EQ(record.itemWith(scn::Value(std::string("/maps/blue.png")))->mapName, "albedo2");
    EXPECT_EQ(record.itemWith(scn::Value(1.0))->mapName, "albedo");
    // Now an item without contents exists, so the next line shows that an empty value is refused
    // and not matched with it.
    record.items[0].contents = scn::Value();
    EXPECT_FALSE(record.itemWith(scn::Value())); // no value finds nothing, even an item without contents
}

// The MIME type is compared with its case: "image/png" gives ".png", while "IMAGE/PNG" falls to
// ".jpg" like "image/jpeg". The slash in "Body/Left" becomes "_" and so opens no subfolder, and a
// material without a name is called "Material". With no node, the name starts at the material.
TEST_F(ExportInfoTest, TextureURLsLieInTheTextureFolder) {
    const ExportInfo record = info("/Exports/Car Paint.gltf");
    auto red = scn::Material::make();
    red->setName(std::string("Red Paint"));
    auto unnamed = scn::Material::make();
    struct Case {
        scn::NodePtr node;
        scn::MaterialPtr material;
        MaterialKeys key;
        const char* mimeType;
        const char* url;
    } cases[] = {
        {nullptr, red, MaterialKeys::metallicRoughnessOcclusion, "image/png",
         "/Exports/Car_Paint_textures/Red_Paint_metallicRoughnessOcclusion.png"},
        {nullptr, red, MaterialKeys::diffuse, "image/jpeg", "/Exports/Car_Paint_textures/Red_Paint_diffuse.jpg"},
        {nullptr, red, MaterialKeys::diffuse, "IMAGE/PNG", "/Exports/Car_Paint_textures/Red_Paint_diffuse.jpg"},
        {scn::Node::make(std::string("Body/Left")), unnamed, MaterialKeys::normal, "image/png",
         "/Exports/Car_Paint_textures/Body_Left_Material_normal.png"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(record.textureURL(c.node, *c.material, c.key, c.mimeType), fs::path(c.url));
    }
}

} // namespace
} // namespace surfkit
