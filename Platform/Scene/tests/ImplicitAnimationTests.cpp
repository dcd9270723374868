/*
 * Checks that property changes made inside a Transaction reach the model at once, while the drawn
 * (presentation) values travel there over the transaction's duration. The fixture hands
 * ImplicitAnimation a clock that reads its own field `now`, so a test steps to an exact moment by
 * adding to that field and then asks for the presentation value. Duration, disabled actions and
 * completion block are set after begin and before the changes they govern. Nodes meant to animate
 * are first hung under the fixture's root.
 */
#include "Platform/Scene/ImplicitAnimation.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <numbers>

#include "Platform/Foundation/MainQueue.h"
#include "Platform/Scene/Material.h"
#include "Platform/Scene/Node.h"
#include "Platform/Scene/Transaction.h"

using namespace platform::scene;
using platform::foundation::MainQueue;
using namespace std::chrono_literals;

namespace {

// Time stands still unless the test moves it.
class ImplicitAnimationTest : public testing::Test {
protected:
    void SetUp() override {
        ImplicitAnimation::setClock([this] { return now; });
    }
    // The clock lambda holds the fixture's `this`, so it has to be taken out before the fixture is
    // destroyed; a later reading would go through a dangling pointer.
    void TearDown() override { ImplicitAnimation::setClock(nullptr); }

    NodePtr attachedNode() {
        auto node = Node::make(std::string("Node"));
        root->addChildNode(node);
        return node;
    }

    ImplicitAnimation::Clock::time_point now = ImplicitAnimation::Clock::now();
    NodePtr root = Node::make();
};

} // namespace

TEST_F(ImplicitAnimationTest, ModelChangesAtOncePresentationMovesOverTheDuration) {
    auto node = attachedNode();
    Transaction::begin();
    Transaction::setAnimationDuration(1.0);
    node->setOpacity(0.0);
    node->setPosition({4, 0, 0});
    Transaction::commit();
    EXPECT_EQ(node->opacity(), 0.0);
    EXPECT_EQ(node->position().x, 4);
    EXPECT_DOUBLE_EQ(ImplicitAnimation::presentationOpacity(*node), 1.0);
    EXPECT_TRUE(ImplicitAnimation::isAnimating());
    now += 250ms;
    // A quarter of the second has passed: opacity on its way from 1 to 0 stands at 0.75, and x on
    // its way from 0 to 4 stands at 1.
    EXPECT_NEAR(ImplicitAnimation::presentationOpacity(*node), 0.75, 1e-9);
    EXPECT_NEAR(ImplicitAnimation::presentationTransform(*node).m41, 1.0, 1e-9);
    // 1.25 s is past the end of the 1 s animation, so the drawn values must now equal the model
    // exactly, not just nearly.
    now += 1s;
    EXPECT_EQ(ImplicitAnimation::presentationOpacity(*node), 0.0);
    EXPECT_EQ(ImplicitAnimation::presentationTransform(*node).m41, 4);
    EXPECT_FALSE(ImplicitAnimation::isAnimating());
}

TEST_F(ImplicitAnimationTest, NoDurationDisabledActionsOrDetachedNodesJump) {
    auto node = attachedNode();
    Transaction::begin();
    Transaction::setAnimationDuration(1.0);
    node->setOpacity(0.5);
    Transaction::commit();
    // At 100 ms the fade from 1 to 0.5 would be drawn at 0.95, so reading 0.2 after the next
    // change shows that the fade no longer counts.
    now += 100ms;
    // A change without a duration ends the running animation: the drawn value follows the model at once.
    node->setOpacity(0.2);
    EXPECT_EQ(ImplicitAnimation::presentationOpacity(*node), 0.2);

    Transaction::begin();
    Transaction::setAnimationDuration(1.0);
    Transaction::setDisableActions(true);
    node->setOpacity(0.9);
    auto loose = Node::make();
    loose->setOpacity(0.1);
    Transaction::commit();
    EXPECT_EQ(ImplicitAnimation::presentationOpacity(*node), 0.9);
    EXPECT_EQ(ImplicitAnimation::presentationOpacity(*loose), 0.1);
}

TEST_F(ImplicitAnimationTest, RotationsTurnRatherThanShrink) {
    auto node = attachedNode();
    Transaction::begin();
    Transaction::setAnimationDuration(1.0);
    node->setTransform(Transform::rotation(std::numbers::pi / 2, 0, 1, 0));
    Transaction::commit();
    now += 500ms;
    const Transform half = ImplicitAnimation::presentationTransform(*node);
    // Half of 90 degrees is 45, with a cosine of about 0.707. Blending the matrices entry by entry
    // would give 0.5 there and shrink the node midway.
    const Transform expected = Transform::rotation(std::numbers::pi / 4, 0, 1, 0);
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(half.at(r, c), expected.at(r, c), 1e-9) << r << c;
    }
}

TEST_F(ImplicitAnimationTest, ColoursAndIntensitiesOfMaterialProperties) {
    MaterialProperty emission(Color::black());
    Transaction::begin();
    Transaction::setAnimationDuration(0.5);
    emission.setContents(Color::sRGB(1, 0, 0));
    emission.setIntensity(3.0);
    Transaction::commit();
    // Halfway through 0.5 s: red from 0 to 1 is at 0.5, and intensity from its initial 1 to 3 is
    // at 2.
    now += 250ms;
    const Value drawn = ImplicitAnimation::presentationContents(emission);
    ASSERT_TRUE(drawn.color());
    EXPECT_NEAR(drawn.color()->usingColorSpace(Color::ColorSpace::sRGB).components()[0], 0.5, 1e-9);
    EXPECT_NEAR(ImplicitAnimation::presentationIntensity(emission), 2.0, 1e-9);
    // Contents that are no colour replace the drawn ones at once.
    Transaction::begin();
    Transaction::setAnimationDuration(0.5);
    emission.setContents(std::string("/a/path.png"));
    Transaction::commit();
    EXPECT_EQ(ImplicitAnimation::presentationContents(emission), Value(std::string("/a/path.png")));
}

TEST_F(ImplicitAnimationTest, CompletionWaitsForTheAnimationsOnTheMainQueue) {
    auto node = attachedNode();
    bool animatedDone = false, plainDone = false;
    Transaction::begin();
    // Kept short because the wait at the end passes in real time: `now` is not moved in this test.
    Transaction::setAnimationDuration(0.05);
    Transaction::setCompletionBlock([&] { animatedDone = true; });
    node->setOpacity(0.0);
    Transaction::begin(); // a nested transaction without animations completes at its commit
    Transaction::setCompletionBlock([&] { plainDone = true; });
    Transaction::commit();
    // The inner block has run although the outer transaction is still open and has an opacity
    // change of its own pending.
    EXPECT_TRUE(plainDone);
    Transaction::commit();
    EXPECT_FALSE(animatedDone);
    EXPECT_TRUE(MainQueue::runUntil([&] { return animatedDone; }, 5s));
}
