// Node export states: a node's three states, applying batches of changes, and the document's undo of a batch.
#include <gtest/gtest.h>

#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/Foundation/UndoManager.h"
#include "Platform/Scene/Node.h"
#include "SurfkitCore/PBRDocument/PBRDocument.h"
#include "SurfkitCore/PBRDocument/PBRNodeState.h"

using namespace surfkit;
using platform::foundation::Notification;
using platform::foundation::NotificationCenter;
using Type = PBRNodeState::ChangeType;

namespace {

// Reduces states to pairs of type and flag, which can be compared directly; the node is dropped. A
// missing list and an empty one both give an empty result, so tests that care about the difference
// check the optional itself.
std::vector<std::pair<Type, bool>> summary(const std::optional<std::vector<PBRNodeState>>& states) {
    std::vector<std::pair<Type, bool>> result;
    if (states)
        for (const auto& state : *states)
            result.emplace_back(state.type, state.flag);
    return result;
}

} // namespace

TEST(NodeStates, ThreeStatesInOrderAndBatchesOfChanges) {
    NodeConfig rules;
    rules.keepNodes = {"Body"};
    // Body is listed twice on purpose, so that the removal below can show how duplicates are
    // treated.
    rules.hiddenNodes = {"Body", "Lamp", "Body"};
    const auto body = platform::scene::Node::make(std::string("Body"));
    const auto twin = platform::scene::Node::make(std::string("Body"));
    const auto unnamed = platform::scene::Node::make(std::nullopt);

    // The order is fixed as ignore, keep, hidden, and each flag tells whether the node's name is
    // in the matching list. Body is kept and hidden but not ignored.
    EXPECT_EQ(summary(nodeStates(rules, body)),
              (std::vector<std::pair<Type, bool>>{
                  {Type::ignoreNode, false}, {Type::keepNode, true}, {Type::isHidden, true}}));
    EXPECT_EQ(summary(nodeStates(rules, twin)), summary(nodeStates(rules, body))) << "states go by name";
    // Rules refer to nodes by name, so a node without one has no states at all, which differs from
    // three states that are off.
    EXPECT_FALSE(nodeStates(rules, unnamed));
    // A state is on for a type only if the type matches and the flag is set.
    EXPECT_FALSE(PBRNodeState(body, Type::ignoreNode, true).isOn(Type::keepNode));
    EXPECT_TRUE(PBRNodeState(body, Type::keepNode, true).isOn(Type::keepNode));
    EXPECT_FALSE(PBRNodeState(body, Type::keepNode, true).inverse().flag);

    const auto lamp = platform::scene::Node::make(std::string("Lamp"));
    // Of five changes two take effect. The repeated ignore finds Lamp already listed, the unnamed
    // node is skipped, and Lamp was not in keepNodes. Unhiding Body removes the first entry from
    // Body, Lamp, Body, so it is still hidden by the second.
    const auto changed = updateNodeStateChanges(
        rules, {PBRNodeState(lamp, Type::ignoreNode, true), PBRNodeState(lamp, Type::ignoreNode, true),
                PBRNodeState(body, Type::isHidden, false), PBRNodeState(unnamed, Type::keepNode, true),
                PBRNodeState(lamp, Type::keepNode, false)});
    EXPECT_EQ(rules.ignoreNodes, std::vector<std::string>{"Lamp"}) << "listed once";
    EXPECT_EQ(rules.hiddenNodes, (std::vector<std::string>{"Lamp", "Body"})) << "one occurrence removed";
    EXPECT_EQ(rules.keepNodes, std::vector<std::string>{"Body"});
    // The return value holds just the effective changes, in batch order.
    EXPECT_EQ(summary(changed),
              (std::vector<std::pair<Type, bool>>{{Type::ignoreNode, true}, {Type::isHidden, false}}));
}

TEST(NodeStates, TheDocumentUndoesOnlyWhatABatchChanged) {
    auto document = std::make_shared<PBRDocument>();
    document->undoManager()->setGroupsByEvent(false);
    const auto body = platform::scene::Node::make(std::string("Body"));
    std::vector<std::vector<PBRNodeState>> posted;
    auto token = NotificationCenter::defaultCenter().addObserver(
        PBRDocument::NodeStateChangedNotification, document.get(), [&](const Notification& notification) {
            posted.push_back(*notification.value<std::vector<PBRNodeState>>(PBRDocument::ChangesKey));
        });

    // Without a selected user scene: no states, nothing changed, but announced.
    EXPECT_FALSE(document->nodeStates(body));
    // A batch that changes nothing is still posted, but the empty batch after it is not, so the
    // count stays at 1.
    document->updateNodeStateChanges({PBRNodeState(body, Type::keepNode, true)});
    EXPECT_EQ(posted.size(), 1u);
    document->updateNodeStateChanges({});
    EXPECT_EQ(posted.size(), 1u);

    document->modifyConfiguration([](Configuration& configuration) {
        configuration.scenes = std::vector<SceneConfig>{SceneConfig("/m/car.obj")};
        configuration.scenes->at(0).nodeConfig.hiddenNodes = {"Body"};
        configuration.selection = ConfigurationSelection(0, std::nullopt, std::nullopt);
    });
    auto* undo = document->undoManager();
    // Empties the undo stack after the setup, so the undo below can only concern the batch.
    undo->removeAllActions();
    // Hiding an already hidden node changes nothing; ignoring it does.
    document->updateNodeStateChanges(
        {PBRNodeState(body, Type::isHidden, true), PBRNodeState(body, Type::ignoreNode, true)});
    // This reference is read again after undo and redo, so the scene's nodeConfig must stay at the
    // same place in memory throughout.
    const auto& rules = document->configuration().scenes->at(0).nodeConfig;
    EXPECT_EQ(rules.ignoreNodes, std::vector<std::string>{"Body"});
    EXPECT_EQ(summary(document->nodeStates(body)),
              (std::vector<std::pair<Type, bool>>{
                  {Type::ignoreNode, true}, {Type::keepNode, false}, {Type::isHidden, true}}));
    EXPECT_EQ(undo->undoActionName(), "Update Export State");
    EXPECT_EQ(posted.back().size(), 2u) << "the batch as received";

    // Undo applies the inverse of the effective changes only. Body was hidden before the batch, so
    // inverting the whole batch would wrongly unhide it; the posted batch therefore has one entry,
    // ignore off.
    undo->undo();
    EXPECT_TRUE(rules.ignoreNodes.empty());
    EXPECT_EQ(rules.hiddenNodes, std::vector<std::string>{"Body"}) << "the rule that was there stays";
    EXPECT_EQ(summary(posted.back()), (std::vector<std::pair<Type, bool>>{{Type::ignoreNode, false}}));
    undo->redo();
    EXPECT_EQ(rules.ignoreNodes, std::vector<std::string>{"Body"});
}
