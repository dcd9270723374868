/*
 * Pins down the MaterialLibraryNode tree: its type numbers, equality, text form and JSON form.
 * Trees are built with addNode, written with toJson and read back with fromJson, which throws a
 * DecodingError if a node is malformed. The type numbers matter beyond the first test, since both
 * the description and the JSON contain them.
 */
#include "SurfkitCore/PBRLibrary/MaterialLibraryNode.h"

#include <filesystem>
#include <gtest/gtest.h>

using surfkit::DecodingError;
using surfkit::Json;
using surfkit::MaterialLibraryNode;
using Type = MaterialLibraryNode::LibraryNodeType;

TEST(MaterialLibraryNode, TypeRawValues) {
    struct Case {
        std::int64_t raw;
        std::optional<Type> type;
    };
    // The value unknown has the number -1, outside the run from 0 to 3, so a plain range check
    // from 0 would lose it. The numbers -2 and 4 give no type at all, which is not the same as
    // unknown.
    const Case cases[] = {{0, Type::category}, {1, Type::subCategory}, {2, Type::material}, {3, Type::image},
                          {-1, Type::unknown}, {4, std::nullopt},      {-2, std::nullopt}};
    for (const auto& c : cases) {
        EXPECT_EQ(MaterialLibraryNode::typeFromRawValue(c.raw), c.type) << c.raw;
        if (c.type) {
            EXPECT_EQ(MaterialLibraryNode::rawValue(*c.type), c.raw);
        }
    }
}

TEST(MaterialLibraryNode, EqualityByPathWhenBothHaveOneElseByName) {
    // woodB never gets a path, so it later serves as the side without one.
    MaterialLibraryNode woodA("Wood", Type::category), woodB("Wood", Type::material), oak("Oak", Type::material);
    EXPECT_EQ(woodA, woodB); // type and children play no part
    EXPECT_NE(woodA, oak);

    woodA.setRepresentedObject(std::filesystem::path("/lib/Wood"));
    oak.setRepresentedObject(std::filesystem::path("/lib/Wood"));
    // Equality is not transitive: at this point woodA equals oak by path and woodB by name, but
    // oak and woodB differ. Containers that rely on transitive equality cannot use it for their
    // keys.
    EXPECT_EQ(woodA, oak); // same path, whatever the names
    oak.setRepresentedObject(std::filesystem::path("/lib/Oak"));
    EXPECT_NE(woodA, oak);

    // A path on one side only: names decide.
    EXPECT_EQ(woodA, woodB);
    EXPECT_NE(woodA, MaterialLibraryNode("Oak", Type::material));
    // A represented object that is no path is not compared.
    MaterialLibraryNode tagged("Wood", Type::category);
    // An int is no path, so this node counts as having none, and the names decide even though
    // woodA has a path.
    tagged.setRepresentedObject(42);
    EXPECT_EQ(tagged, woodA);
}

TEST(MaterialLibraryNode, AddNodeAppendsAndDescriptionNestsChildren) {
    MaterialLibraryNode wood("Wood", Type::category);
    EXPECT_EQ(wood.description(), "Wood <0>");
    wood.addNode(MaterialLibraryNode("Pine", Type::material));
    wood.addNode(MaterialLibraryNode("Bark", Type::image));
    ASSERT_EQ(wood.children().size(), 2u);
    EXPECT_EQ(wood.children()[0].name(), "Pine");
    EXPECT_EQ(wood.children()[1].name(), "Bark");
    // Compared character by character: the space after the first line break comes before the first
    // child only. A node without children has no colon and no line break.
    EXPECT_EQ(wood.description(), "Wood <0>:\n \tPine <2>\n\tBark <3>\n");
}

TEST(MaterialLibraryNode, JsonWritesChildrenAlwaysAndReadsWithoutThem) {
    MaterialLibraryNode wood("Wood", Type::category);
    wood.addNode(MaterialLibraryNode("Pine", Type::material));
    // The comparison is on text, so the key order name, type, children is fixed too.
    EXPECT_EQ(wood.toJson().dump(), R"({"name":"Wood","type":0,"children":[{"name":"Pine","type":2,"children":[]}]})");

    auto leaf = MaterialLibraryNode::fromJson(Json::parse(R"({"name":"Odd","type":-1})"));
    EXPECT_EQ(leaf.name(), "Odd");
    EXPECT_EQ(leaf.type(), Type::unknown);
    EXPECT_TRUE(leaf.children().empty());
    EXPECT_FALSE(leaf.representedObject().has_value());

    // Goes through text instead of handing the Json object over, so it is the written form that
    // has to read back.
    auto back = MaterialLibraryNode::fromJson(Json::parse(wood.toJson().dump()));
    ASSERT_EQ(back.children().size(), 1u);
    EXPECT_EQ(back.children()[0].type(), Type::material);
}

TEST(MaterialLibraryNode, MalformedNodesFailToDecode) {
    // Each text is valid JSON, so parsing succeeds and the exception has to come from fromJson.
    const char* cases[] = {
        R"({"type":0})",                                                     // no name
        R"({"name":"Wood"})",                                                // no type
        R"({"name":"Wood","type":4})",                                       // type outside the table
        R"({"name":"Wood","type":"0"})",                                     // type as text
        R"({"name":"Wood","type":0.5})",                                     // not a whole number
        R"({"name":7,"type":0})",                                            // name not a string
        R"({"name":"Wood","type":0,"children":{}})",                         // children not an array
        R"({"name":"Wood","type":0,"children":[{"name":"Pine","type":9}]})", // a bad child fails the whole
        R"([])",
    };
    for (const char* text : cases)
        EXPECT_THROW(MaterialLibraryNode::fromJson(Json::parse(text)), DecodingError) << text;
}
