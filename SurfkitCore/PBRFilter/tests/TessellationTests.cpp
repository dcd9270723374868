// The tessellation switch of a node: removed when off, configured when on, reusing a tessellator the geometry has.
#include <gtest/gtest.h>

#include "SurfkitCore/PBRFilter/Tessellation.h"
#include "SurfkitCore/PBRFilter/tests/FakeDocument.h"

namespace surfkit {
namespace {

namespace scn = platform::scene;

TEST(ConfigTessellation, OffRemovesOnConfiguresAndKeepsTheRest) {
    auto bare = scn::Node::make();
    configTessellation(bare, true, true, 0.3); // no geometry: nothing to do
    EXPECT_FALSE(bare->geometry());

    auto node = testing::boxNode({scn::Material::make()});
    configTessellation(node, true, false);
    ASSERT_TRUE(node->geometry()->tessellator());
    EXPECT_FALSE(node->geometry()->tessellator()->isAdaptive);
    EXPECT_EQ(node->geometry()->tessellator()->edgeTessellationFactor, 15);

    // Switched on again, the same settings are configured anew: what configuring does not touch stays.
    scn::GeometryTessellator own = *node->geometry()->tessellator();
    own.partitionMode = scn::TessellationPartitionMode::fractionalOdd;
    own.smoothingMode = scn::TessellationSmoothingMode::phong;
    node->geometry()->setTessellator(own);
    configTessellation(node, true, true, 0.3);
    const auto reused = node->geometry()->tessellator();
    ASSERT_TRUE(reused);
    EXPECT_TRUE(reused->isAdaptive);
    EXPECT_FALSE(reused->isScreenSpace);
    EXPECT_DOUBLE_EQ(reused->maximumEdgeLength, 0.3);
    EXPECT_EQ(reused->partitionMode, scn::TessellationPartitionMode::fractionalOdd);
    EXPECT_EQ(reused->smoothingMode, scn::TessellationSmoothingMode::phong);

    configTessellation(node, false, true);
    EXPECT_FALSE(node->geometry()->tessellator());
}

} // namespace
} // namespace surfkit
