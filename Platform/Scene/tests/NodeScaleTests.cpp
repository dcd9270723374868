// A node's scale along its own axes, set without moving or turning the node.
#include <gtest/gtest.h>

#include <cmath>

#include "Platform/Scene/Node.h"

namespace platform::scene {
namespace {

void expectNear(const Vector3& a, const Vector3& b) {
    EXPECT_NEAR(a.x, b.x, 1e-12);
    EXPECT_NEAR(a.y, b.y, 1e-12);
    EXPECT_NEAR(a.z, b.z, 1e-12);
}

TEST(NodeScale, SettingTheScaleKeepsRotationAndPosition) {
    NodePtr node = Node::make();
    // The leftmost factor applies first: scale, then turn, then move. That is why the position
    // reads back as (5, -1, 2), untouched by the scale.
    const Transform placed =
        Transform::scaling(2, 3, 4) * Transform::rotation(0.7, 0, 1, 0) * Transform::translation(5, -1, 2);
    node->setTransform(placed);
    expectNear(node->scale(), {2, 3, 4});

    node->setScale({0.01, 0.01, 0.01});
    expectNear(node->scale(), {0.01, 0.01, 0.01});
    expectNear(node->position(), {5, -1, 2});
    // The same rotation at the new scale.
    const Transform expected =
        Transform::scaling(0.01, 0.01, 0.01) * Transform::rotation(0.7, 0, 1, 0) * Transform::translation(5, -1, 2);
    // Scale and position alone would not reveal a lost rotation, so the whole matrix is compared.
    for (int row = 0; row < 4; ++row)
        for (int column = 0; column < 4; ++column)
            EXPECT_NEAR(node->transform().at(row, column), expected.at(row, column), 1e-12);
}

TEST(NodeScale, AFlattenedAxisTakesTheUnitAxis) {
    NodePtr node = Node::make();
    // Scaling y by 0 leaves an axis of zero length with no direction to stretch. setScale must
    // fall back to the unit axis instead of dividing by zero, which makes the result the exact
    // identity.
    node->setTransform(Transform::scaling(1, 0, 2));
    node->setScale({1, 1, 1});
    EXPECT_TRUE(node->transform().isIdentity());
}

} // namespace
} // namespace platform::scene
