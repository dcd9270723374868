/*
 * Exercises the undo manager through a small document whose setter registers its own inverse, then
 * checks the value that undo and redo bring back. Registrations collect in a group that opens by
 * itself and closes when the main queue is drained, so endTurn separates one undo step from the
 * next. Other tests open groups explicitly, switch grouping or registration off, remove actions by
 * target and listen to the notifications.
 */
#include "Platform/Foundation/UndoManager.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "LogCapture.h"
#include "Platform/Foundation/MainQueue.h"
#include "Platform/Foundation/NotificationCenter.h"

using namespace platform::foundation;
using platform::foundation::testing::LogCapture;

namespace {

// The pattern every document edit follows: store the new value and register a call of the same setter with the
// previous one, so undo registers the redo and redo registers the undo.
struct Document {
    UndoManager& undo;
    std::string crop = "none";

    void setCrop(const std::string& value, const std::string& actionName = "Update Crop") {
        // Taken before the assignment, since the registered call must carry the old value. The
        // lambda holds its own copies of value and name, so undoing from "b" to "a" registers a
        // call that sets "b" again under the same name.
        auto previous = crop;
        crop = value;
        // The lambda keeps a bare pointer to this document, which must therefore outlive its
        // registrations or have them removed by target.
        undo.registerUndo(this, [this, previous, actionName] { setCrop(previous, actionName); });
        undo.setActionName(actionName);
    }
};

class UndoManagerTest : public ::testing::Test {
protected:
    // Runs while the fixture's members still exist, so work left in the queue neither reaches a
    // destroyed manager nor spills into the next test.
    void TearDown() override { MainQueue::drain(); }
    // Ends the current main-loop turn, which closes the automatic undo group.
    static void endTurn() { MainQueue::drain(); }

    // Declaration order matters: the manager is built from the center and the document from the
    // manager, and destruction runs the other way round.
    NotificationCenter center;
    UndoManager undo{center};
    Document document{undo};
};

} // namespace

TEST_F(UndoManagerTest, UndoRegistersTheRedoAndRedoTheUndo) {
    document.setCrop("a");
    endTurn();
    document.setCrop("b");
    endTurn();

    // Each cycle goes b, a, none, a, b and ends where it began, so an entry lost or added in one
    // pass shows up in the next.
    for (int cycle = 0; cycle < 3; ++cycle) {
        undo.undo();
        EXPECT_EQ(document.crop, "a");
        ASSERT_TRUE(undo.canRedo()) << "redo lost after undo, cycle " << cycle;
        EXPECT_EQ(undo.redoActionName(), "Update Crop");
        undo.undo();
        EXPECT_EQ(document.crop, "none");
        EXPECT_FALSE(undo.canUndo());
        undo.redo();
        EXPECT_EQ(document.crop, "a");
        undo.redo();
        EXPECT_EQ(document.crop, "b");
        EXPECT_FALSE(undo.canRedo());
        EXPECT_TRUE(undo.canUndo());
    }
}

TEST_F(UndoManagerTest, ANewEditAfterUndoDropsTheRedo) {
    document.setCrop("a");
    endTurn();
    undo.undo();
    ASSERT_TRUE(undo.canRedo());
    document.setCrop("c");
    // The turn has not ended yet: registering the edit is enough to drop the redo.
    EXPECT_FALSE(undo.canRedo());
    undo.undo();
    EXPECT_EQ(document.crop, "none");
}

TEST_F(UndoManagerTest, OneGroupPerMainLoopTurnUnlessOpenedExplicitly) {
    document.setCrop("a", "First");
    document.setCrop("b", "Second"); // same turn: the same group, named by the last name set
    EXPECT_EQ(undo.groupingLevel(), 1);
    endTurn();
    EXPECT_EQ(undo.groupingLevel(), 0);
    document.setCrop("c", "Third");
    endTurn();

    EXPECT_EQ(undo.undoActionName(), "Third");
    undo.undo();
    EXPECT_EQ(document.crop, "b");
    EXPECT_EQ(undo.undoActionName(), "Second");
    // The group runs backwards: "Second" puts back "a", then "First" puts back "none".
    undo.undo();
    EXPECT_EQ(document.crop, "none");
    undo.redo(); // the redo of a group is one group too
    EXPECT_EQ(document.crop, "b");
}

TEST_F(UndoManagerTest, UndoClosesTheOpenGroupOfTheTurnFirst) {
    document.setCrop("a");
    document.setCrop("b");
    EXPECT_TRUE(undo.canUndo());
    undo.undo();
    EXPECT_EQ(document.crop, "none");
}

TEST_F(UndoManagerTest, ExplicitGroupsNestIntoOneStepAndSpanTurns) {
    undo.beginUndoGrouping();
    document.setCrop("a");
    endTurn(); // an explicit group outlives the turn
    undo.beginUndoGrouping();
    document.setCrop("b");
    undo.endUndoGrouping();
    EXPECT_EQ(undo.groupingLevel(), 1);
    EXPECT_FALSE(undo.canUndo()); // not while the group is open
    {
        // With an explicit group open, undo must leave the document alone, unlike the automatic
        // group, which undo closes itself.
        LogCapture capture;
        undo.undo();
        EXPECT_EQ(document.crop, "b");
    }
    undo.endUndoGrouping();
    EXPECT_EQ(undo.groupingLevel(), 0);
    document.setCrop("c");
    endTurn();

    undo.undo();
    EXPECT_EQ(document.crop, "b");
    // The inner group became part of the outer one, so a single step goes from "b" through "a" to
    // "none".
    undo.undo();
    EXPECT_EQ(document.crop, "none");
    LogCapture capture;
    undo.endUndoGrouping(); // unbalanced: reported, not fatal
    EXPECT_TRUE(capture.contains(LogLevel::warning, "endUndoGrouping"));
}

TEST_F(UndoManagerTest, WithoutGroupingByEventEachRegistrationIsAStep) {
    undo.setGroupsByEvent(false);
    document.setCrop("a");
    document.setCrop("b");
    // Both edits fall in one turn and would form one step if grouping by event were still on.
    undo.undo();
    EXPECT_EQ(document.crop, "a");
    undo.undo();
    EXPECT_EQ(document.crop, "none");
}

TEST_F(UndoManagerTest, DisabledRegistrationNestsAndRecordsNothing) {
    undo.disableUndoRegistration();
    undo.disableUndoRegistration();
    document.setCrop("a");
    undo.enableUndoRegistration();
    // Two disables need two enables, so this edit is still not recorded.
    document.setCrop("b");
    EXPECT_FALSE(undo.isUndoRegistrationEnabled());
    undo.enableUndoRegistration();
    EXPECT_TRUE(undo.isUndoRegistrationEnabled());
    EXPECT_FALSE(undo.canUndo());
    document.setCrop("c");
    undo.undo();
    // The only recorded edit replaced "b", so undo stops there.
    EXPECT_EQ(document.crop, "b");
}

TEST_F(UndoManagerTest, RemovingActionsByTargetOrAll) {
    Document other{undo};
    document.setCrop("a");
    other.setCrop("x");
    endTurn();
    other.setCrop("y");
    endTurn();
    undo.removeAllActions(&other); // its only-own group disappears, the mixed group keeps the rest
    undo.undo();
    EXPECT_EQ(document.crop, "none");
    EXPECT_EQ(other.crop, "y");
    EXPECT_FALSE(undo.canUndo());

    document.setCrop("b");
    endTurn();
    // Leaves a redo behind, so that the clearing below has one to remove.
    undo.undo();
    undo.removeAllActions();
    EXPECT_FALSE(undo.canUndo());
    EXPECT_FALSE(undo.canRedo());
}

TEST_F(UndoManagerTest, PostsItsChangesWithItselfAsSender) {
    std::vector<std::string> names;
    auto token = center.addObserver("", &undo, [&](const Notification& n) { names.push_back(n.name); });
    document.setCrop("a");
    endTurn();
    undo.undo();
    undo.redo();
    undo.removeAllActions();
    // The whole list is compared in order, so an extra post, such as a group closing reported
    // during undo, would fail too.
    EXPECT_EQ(names, (std::vector<std::string>{
                         UndoManager::didCloseUndoGroupNotification, UndoManager::didUndoChangeNotification,
                         UndoManager::didRedoChangeNotification, UndoManager::didRemoveAllActionsNotification}));
}

TEST_F(UndoManagerTest, AManagerGoneBeforeTheEndOfTheTurnIsNotReached) {
    {
        UndoManager shortLived{center};
        // Opens an automatic group that is still due to close at the end of the turn when the
        // manager is destroyed.
        shortLived.registerUndo([] {});
    }
    EXPECT_NO_FATAL_FAILURE(endTurn());
}
