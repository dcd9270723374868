// Export items: the views of their contents and the texture labels and file names made from node, material and map.
#include <gtest/gtest.h>

#include "Platform/Foundation/UserDefaults.h"
#include "Platform/Imaging/ImageCodec.h"
#include "SurfkitCore/PBRFilter/ExportItem.h"
#include "SurfkitCore/PBRFilter/tests/FilterTestSupport.h"

namespace surfkit {
namespace {

namespace scn = platform::scene;
using platform::foundation::UserDefaults;

scn::NodePtr node(std::optional<std::string> name) {
    return scn::Node::make(std::move(name));
}

scn::MaterialPtr material(std::optional<std::string> name) {
    auto made = scn::Material::make();
    made->setName(std::move(name));
    return made;
}

// The user defaults are shared by the whole process, so the delimiter is unset both before and
// after each test; a value left behind would change the file names another test expects.
class ExportItemTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A failure here is fatal in SetUp, so the test body does not run, though TearDown still
        // does.
        ASSERT_TRUE(testing::testHomeReady);
        UserDefaults::standard().removeObject("ExportDelimter");
    }
    void TearDown() override { UserDefaults::standard().removeObject("ExportDelimter"); }
};

// A label joins node, material and map with "@". A missing node and a node without a name both
// drop their part together with its separator, while a missing material name leaves the
// placeholder "<Material>" in place.
TEST_F(ExportItemTest, LabelsNameTheNodeOnlyWhenItHasAName) {
    struct Case {
        scn::NodePtr node;
        std::optional<std::string> materialName;
        const char* label;
    } cases[] = {
        {node("Chair"), "Wood", "Chair@Wood@albedo"},
        {node(std::nullopt), "Wood", "Wood@albedo"},
        {nullptr, "Wood", "Wood@albedo"},
        {node("Chair"), std::nullopt, "Chair@<Material>@albedo"},
        {nullptr, std::nullopt, "<Material>@albedo"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        ExportItem item;
        item.node = c.node;
        item.materialName = c.materialName;
        item.mapName = "albedo";
        EXPECT_EQ(item.imageName(), c.label);
    }
    // Asked directly, nodeName gives an unnamed node a placeholder, which the labels above leave
    // out.
    EXPECT_EQ(nodeName(*node(std::nullopt)), "<<untitled_node>>");
    EXPECT_EQ(nodeName(*node("Chair")), "Chair");
    EXPECT_EQ(materialName(*material(std::nullopt)), "<Material>");
}

// The delimiter changes the file name only; the label keeps its "@" in every row. Without a
// material name the file name takes "Material", the label's placeholder minus its angle brackets.
TEST_F(ExportItemTest, LabelsAndFileNamesOfAMaterialsMap) {
    struct Case {
        scn::NodePtr node;
        std::optional<std::string> material;
        const char* delimiter; // none: unset
        const char* label;
        const char* fileName;
    } cases[] = {
        {node("Chair"), "Red Paint", nullptr, "Chair@Red Paint@metalness", "Chair_Red Paint_metalness"},
        {node("Chair"), "Red Paint", "-", "Chair@Red Paint@metalness", "Chair-Red Paint-metalness"},
        {node(std::nullopt), "Red Paint", "", "Red Paint@metalness", "Red Paintmetalness"},
        {nullptr, std::nullopt, nullptr, "<Material>@metalness", "Material_metalness"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fileName);
        // Null and "" are different cases: unset gives "_", as in "Material_metalness", while an
        // empty delimiter is honoured and joins the parts directly, as in "Red Paintmetalness".
        // Unsetting it in the loop also keeps the third row's "" from reaching the fourth.
        if (c.delimiter)
            UserDefaults::standard().setString("ExportDelimter", c.delimiter);
        else
            UserDefaults::standard().removeObject("ExportDelimter");
        auto m = material(c.material);
        EXPECT_EQ(ExportItem::imageName(c.node, *m, MaterialKeys::metalness), c.label);
        EXPECT_EQ(ExportItem::textureFileName(c.node, *m, MaterialKeys::metalness), c.fileName);
    }
}

// The property decides what kind of contents the item has, and the item's own bitmap is only a
// fallback for imageContents. The steps below change the contents of one property in turn.
TEST_F(ExportItemTest, ContentViewsFollowTheProperty) {
    auto bitmap = testing::photo(4, 3);
    ExportItem bare;
    bare.contents = bitmap;
    EXPECT_FALSE(bare.hasImageContents());
    EXPECT_FALSE(bare.imageContents()); // without a property the item's own contents are not looked at
    EXPECT_FALSE(bare.stringContents());

    ExportItem item;
    item.property = std::make_shared<scn::MaterialProperty>(scn::Color::sRGB(1, 0, 0));
    item.contents = bitmap;
    EXPECT_TRUE(item.hasColorContents());
    EXPECT_FALSE(item.hasImageContents());
    EXPECT_EQ(item.imageContents(), bitmap); // the property holds no image: the item's own contents stand in

    // A string counts as image contents, yet imageContents still returns the item's own bitmap
    // here, so the two answers need not come from the same source.
    item.property->setContents(std::string("/maps/wood.png"));
    EXPECT_TRUE(item.hasImageContents());
    EXPECT_FALSE(item.hasColorContents());
    EXPECT_EQ(item.stringContents(), "/maps/wood.png");
    EXPECT_EQ(item.imageContents(), bitmap);

    auto other = testing::photo(2, 2, 3);
    // Encoded bytes are decoded on request. The width of 2 shows that the result comes from the
    // property, since the fallback bitmap is 4 wide.
    item.property->setContents(platform::imaging::encodePNG(*other));
    auto decoded = item.imageContents();
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->width(), 2);
    // A bitmap in the property comes back as the same object, ahead of the item's own.
    item.property->setContents(other);
    EXPECT_EQ(item.imageContents(), other);
    EXPECT_FALSE(item.colorContents());
}

// The name is looked up in order: the export name, then the material name, then none.
TEST_F(ExportItemTest, TheExportNameOverridesTheMaterialName) {
    ExportItem item;
    EXPECT_FALSE(item.materialExportName());
    item.materialName = "Wood";
    EXPECT_EQ(item.materialExportName(), "Wood");
    item.exportName = "Oak";
    EXPECT_EQ(item.materialExportName(), "Oak");
}

} // namespace
} // namespace surfkit
