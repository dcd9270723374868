#include "SurfkitCore/PBRLibrary/MaterialLibraryTree.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <unistd.h>

using surfkit::DecodingError;
using surfkit::MaterialLibraryNode;
using surfkit::MaterialLibraryTree;
using Type = MaterialLibraryNode::LibraryNodeType;

namespace {

std::vector<std::string> topNames(const MaterialLibraryTree& tree) {
    std::vector<std::string> names;
    for (const auto& node : tree.children())
        names.push_back(node.name());
    return names;
}

MaterialLibraryNode node(const std::string& name, Type type = Type::material) {
    return {name, type};
}

class TemporaryFolder : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ =
            std::filesystem::temp_directory_path() / ("lumatex-library-" + std::to_string(::getpid()) + "-" +
                                                      ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(folder_);
    }
    void TearDown() override { std::filesystem::remove_all(folder_); }
    std::filesystem::path write(const std::string& name, const std::string& text) {
        auto file = folder_ / name;
        std::ofstream(file) << text;
        return file;
    }
    std::filesystem::path folder_;
};

} // namespace

TEST(MaterialLibraryTree, SortsTopLevelStablyByCodePointsOfNfc) {
    auto firstA = node("a"), secondA = node("a");
    firstA.setRepresentedObject(std::filesystem::path("/first"));
    secondA.setRepresentedObject(std::filesystem::path("/second"));
    MaterialLibraryTree tree({node("b"), firstA, node("B"), secondA});
    EXPECT_EQ(topNames(tree), (std::vector<std::string>{"B", "a", "a", "b"}));
    EXPECT_EQ(std::any_cast<std::filesystem::path>(tree.children()[1].representedObject()), "/first");
    EXPECT_EQ(std::any_cast<std::filesystem::path>(tree.children()[2].representedObject()), "/second");

    // "e" + combining acute composes to U+00E9, which sorts after "f"; uncomposed bytes would sort before it.
    MaterialLibraryTree accents({node("e\xCC\x81"), node("f")});
    EXPECT_EQ(topNames(accents), (std::vector<std::string>{"f", "e\xCC\x81"}));

    // Children keep their order.
    auto wood = node("Wood", Type::category);
    wood.addNode(node("z"));
    wood.addNode(node("a"));
    MaterialLibraryTree nested({wood});
    EXPECT_EQ(nested.children()[0].children()[0].name(), "z");
}

TEST(MaterialLibraryTree, DescriptionAndJson) {
    MaterialLibraryTree empty(std::vector<MaterialLibraryNode>{});
    EXPECT_EQ(empty.description(), "Library is Empty");
    EXPECT_EQ(empty.toJson().dump(), R"({"children":[]})");
    EXPECT_TRUE(MaterialLibraryTree::fromJsonData("{}").children().empty());

    MaterialLibraryTree tree({node("Wood", Type::category), node("Metal", Type::category)});
    EXPECT_EQ(tree.description(), "Library:\nMetal <0>\nWood <0>\n");

    // Reading keeps the written order: no sorting.
    auto read = MaterialLibraryTree::fromJsonData(
        R"({"children":[{"name":"Wood","type":0},{"name":"Metal","type":0,"children":[]}]})");
    EXPECT_EQ(topNames(read), (std::vector<std::string>{"Wood", "Metal"}));
    EXPECT_EQ(MaterialLibraryTree::fromJsonData(read.toJson().dump()), read);

    EXPECT_THROW(MaterialLibraryTree::fromJsonData(R"({"children":[{"name":"Wood","type":4}]})"), DecodingError);
    EXPECT_THROW(MaterialLibraryTree::fromJsonData("not json"), DecodingError);
}

TEST_F(TemporaryFolder, LoadingTheLibraryNeverFails) {
    EXPECT_TRUE(MaterialLibraryTree::loadLibrary(std::nullopt).children().empty());
    EXPECT_TRUE(MaterialLibraryTree::loadLibrary(folder_ / "missing.json").children().empty());
    EXPECT_TRUE(MaterialLibraryTree::loadLibrary(write("bad.json", "{\"children\": [")).children().empty());
    EXPECT_TRUE(
        MaterialLibraryTree::loadLibrary(write("wrong.json", R"({"children":[{"type":0}]})")).children().empty());
    EXPECT_TRUE(MaterialLibraryTree::loadLibrary(folder_).children().empty()); // a folder, not a file

    auto tree = MaterialLibraryTree::loadLibrary(
        write("good.json", R"({"children":[{"name":"Wood","type":0},{"name":"Metal","type":0}]})"));
    EXPECT_EQ(topNames(tree), (std::vector<std::string>{"Wood", "Metal"})); // as read, unsorted
}

TEST(MaterialLibraryTree, DefaultLibraryIsTheShippedResourceReadOnce) {
    const auto& library = MaterialLibraryTree::defaultLibrary();
    ASSERT_FALSE(library.children().empty());
    for (const auto& category : library.children()) {
        EXPECT_EQ(category.type(), Type::category) << category.name();
        for (const auto& sub : category.children()) {
            EXPECT_EQ(sub.type(), Type::subCategory) << sub.name();
            for (const auto& material : sub.children())
                EXPECT_EQ(material.type(), Type::material);
        }
    }
    EXPECT_EQ(&MaterialLibraryTree::defaultLibrary(), &library);
}
