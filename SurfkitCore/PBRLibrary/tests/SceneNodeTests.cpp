#include "SurfkitCore/PBRLibrary/SceneNode.h"

#include <gtest/gtest.h>

using surfkit::ConfigurationSelection;
using surfkit::MaterialVariant;
using surfkit::SceneNode;

TEST(SceneNode, SelectedVariantOnlyForAnIndexInsideTheVariants) {
    auto node = platform::scene::Node::make("Cube");
    std::vector<MaterialVariant> variants{MaterialVariant("Dark"), MaterialVariant("Light")};
    struct Case {
        std::optional<ConfigurationSelection> selection;
        std::optional<std::string> variant;
    };
    const Case cases[] = {
        {std::nullopt, std::nullopt},
        {ConfigurationSelection(0, 1, std::nullopt), std::nullopt},
        {ConfigurationSelection(0, 1, 0), "Dark"},
        {ConfigurationSelection(std::nullopt, 1, 1), "Light"},
        {ConfigurationSelection(0, 1, 2), std::nullopt}, // equal to the number of variants
        {ConfigurationSelection(0, 1, -1), std::nullopt},
    };
    for (const auto& c : cases) {
        SceneNode row(node, variants, c.selection);
        auto selected = row.selectedVariant();
        EXPECT_EQ(selected ? std::optional<std::string>(selected->name) : std::nullopt, c.variant);
    }
}

TEST(SceneNode, KeepsAnsweringAfterItsNodeIsGone) {
    auto node = platform::scene::Node::make("Cube");
    SceneNode row(node, {MaterialVariant("Dark")}, ConfigurationSelection(0, 0, 0));
    EXPECT_EQ(row.node(), node);
    node.reset(); // the row does not keep the node alive
    EXPECT_EQ(row.node(), nullptr);
    ASSERT_EQ(row.variants().size(), 1u);
    EXPECT_EQ(row.selection(), ConfigurationSelection(0, 0, 0));
    EXPECT_EQ(row.selectedVariant()->name, "Dark");
}
