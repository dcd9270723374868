/*
 * Records handlers that reverse changes, gathers them into named groups, and runs a whole group
 * backwards on undo or redo. Outside a replay, handlers go into the open group, which moves to the
 * undo stack when it closes; during a replay they collect in a separate group that lands on the
 * opposite stack. When grouping by event, the first registration opens a group that a MainQueue
 * callback closes at the end of the turn. Each beginUndoGrouping() needs its endUndoGrouping()
 * before undo or redo will act. State has no lock of its own.
 */
#include "Platform/Foundation/UndoManager.h"

#include <algorithm>
#include <optional>

#include "Platform/Foundation/Logger.h"
#include "Platform/Foundation/MainQueue.h"
#include "Platform/Foundation/NotificationCenter.h"

namespace platform::foundation {

// Must be owned by a shared_ptr, as the constructor arranges, because scheduleClose() hands out a
// weak reference to it.
struct UndoManager::State : std::enable_shared_from_this<State> {
    struct Action {
        // Serves only as an identity for removeAllActions(target); it is compared, never
        // dereferenced.
        const void* target;
        Handler handler;
    };
    struct Group {
        std::vector<Action> actions;
        std::string name;
    };
    enum class Mode { normal, undoing, redoing };

    // Not owned: the center has to outlive this state's use of it.
    NotificationCenter* center = nullptr;
    const void* owner = nullptr;

    std::vector<Group> undoStack;
    std::vector<Group> redoStack;
    // The top-level group being recorded outside undo and redo.
    std::optional<Group> open;
    // Number of beginUndoGrouping() calls not yet ended. Nested calls share the one open group, so
    // only the outermost end can close it.
    int explicitLevel = 0;
    // True when a registration, not beginUndoGrouping(), started the open group; closing it is
    // then left to the end of the turn.
    bool automaticOpen = false;
    bool closeScheduled = false;
    bool groupsByEvent = true;
    // A count, so that disable calls can nest.
    int disabled = 0;

    Mode mode = Mode::normal;
    // What undo (or redo) records while it runs: the redo (or undo) of the group being reverted.
    Group replay;
    // Feeds groupingLevel() only: groups begun during a replay do not split what it records.
    int replayLevel = 0;

    void post(const char* name) { center->post(name, owner); }

    void scheduleClose() {
        if (closeScheduled) return;
        closeScheduled = true;
        // The weak reference lets the callback do nothing if the manager is gone by the end of the
        // turn.
        MainQueue::atEndOfTurn([weak = weak_from_this()] {
            if (auto self = weak.lock()) {
                // Cleared first because endAutomaticGroup() may schedule another close, which
                // would be refused while the flag is set.
                self->closeScheduled = false;
                self->endAutomaticGroup();
            }
        });
    }

    void closeOpen() {
        if (!open) return;
        // The group is moved out and the fields reset before the notification, so an observer
        // finds nothing open and the group already on the stack. An empty group vanishes without a
        // notification.
        Group group = std::move(*open);
        open.reset();
        automaticOpen = false;
        if (group.actions.empty()) return;
        undoStack.push_back(std::move(group));
        post(didCloseUndoGroupNotification);
    }

    void endAutomaticGroup() {
        if (!automaticOpen) return;
        // An explicit group opened inside this turn's group keeps it open; it is closed at a later turn's end.
        if (explicitLevel > 0) {
            scheduleClose();
            return;
        }
        closeOpen();
    }

    void registerUndo(const void* target, Handler handler) {
        // This test precedes the replay branch, so undoing while registration is disabled leaves
        // nothing to redo.
        if (disabled > 0 || !handler) return;
        if (mode != Mode::normal) {
            replay.actions.push_back({target, std::move(handler)});
            return;
        }
        // A new change makes the redo groups obsolete, since their handlers expect the state
        // before it. Replays returned above, so undo and redo do not wipe the stack here.
        redoStack.clear();
        if (open) {
            open->actions.push_back({target, std::move(handler)});
            return;
        }
        if (groupsByEvent) {
            open = Group{};
            automaticOpen = true;
            open->actions.push_back({target, std::move(handler)});
            scheduleClose();
            return;
        }
        // With no open group and no grouping by event, each action becomes a group of its own. It
        // bypasses closeOpen(), hence the separate notification.
        undoStack.push_back(Group{{Action{target, std::move(handler)}}, {}});
        post(didCloseUndoGroupNotification);
    }

    // Runs the group's actions last first; what they register lands in replay. When an action throws, what was
    // recorded so far is kept so the part already reverted can still be re-applied.
    void revert(Group group, Mode runMode, std::vector<Group>& destination) {
        mode = runMode;
        // The name carries over so that redo shows the same title as undo; a handler can still
        // change it through setActionName().
        replay = Group{{}, group.name};
        replayLevel = 0;
        auto finish = [&] {
            mode = Mode::normal;
            if (!replay.actions.empty()) destination.push_back(std::move(replay));
            replay = Group{};
        };
        try {
            // Actions A, B run as B, A and record their inverses in that order; the opposite
            // replay reverses them again, so the changes come back as A, B.
            for (auto it = group.actions.rbegin(); it != group.actions.rend(); ++it)
                it->handler();
        } catch (...) {
            finish();
            throw;
        }
        finish();
    }

    bool mayReplay(const char* what) const {
        // A handler that calls undo() or redo() itself is refused here, which keeps a replay from
        // starting inside another.
        if (mode != Mode::normal) return false;
        if (explicitLevel > 0) {
            logWarning("UndoManager", std::string(what) + " ignored while an undo group is open");
            return false;
        }
        return true;
    }
};

UndoManager::UndoManager() : UndoManager(NotificationCenter::defaultCenter()) {}

UndoManager::UndoManager(NotificationCenter& center) : state_(std::make_shared<State>()) {
    state_->center = &center;
    state_->owner = this;
}

UndoManager::~UndoManager() = default;

void UndoManager::registerUndo(const void* target, Handler handler) {
    state_->registerUndo(target, std::move(handler));
}

// Names the group being recorded, or the latest closed one when none is open, so a name set just
// after a group closed still reaches it. With no group at all the name is dropped.
void UndoManager::setActionName(const std::string& actionName) {
    auto& s = *state_;
    if (s.mode != State::Mode::normal)
        s.replay.name = actionName;
    else if (s.open)
        s.open->name = actionName;
    else if (!s.undoStack.empty())
        s.undoStack.back().name = actionName;
}

void UndoManager::beginUndoGrouping() {
    auto& s = *state_;
    if (s.mode != State::Mode::normal) {
        ++s.replayLevel;
        return;
    }
    // An automatic group already open is joined, not nested, so earlier changes of the turn end up
    // in the same undo step.
    if (!s.open) s.open = State::Group{};
    ++s.explicitLevel;
}

void UndoManager::endUndoGrouping() {
    auto& s = *state_;
    if (s.mode != State::Mode::normal) {
        if (s.replayLevel > 0) --s.replayLevel;
        return;
    }
    if (s.explicitLevel == 0) {
        logWarning("UndoManager", "endUndoGrouping without an open group");
        return;
    }
    // A group that began automatically stays open here, and later changes in the same turn still
    // join it.
    if (--s.explicitLevel == 0 && !s.automaticOpen) s.closeOpen();
}

int UndoManager::groupingLevel() const {
    const auto& s = *state_;
    // The replay itself counts as one level, just as an automatic group does outside it.
    if (s.mode != State::Mode::normal) return s.replayLevel + 1;
    return s.explicitLevel + (s.automaticOpen ? 1 : 0);
}

bool UndoManager::groupsByEvent() const {
    return state_->groupsByEvent;
}
void UndoManager::setGroupsByEvent(bool value) {
    state_->groupsByEvent = value;
}
void UndoManager::endAutomaticGroup() {
    state_->endAutomaticGroup();
}

void UndoManager::undo() {
    auto& s = *state_;
    if (!s.mayReplay("undo")) return;
    // Closing first puts this turn's changes on top of the stack, so they are what gets undone.
    // The close still scheduled then finds no automatic group and does nothing.
    s.closeOpen();
    if (s.undoStack.empty()) return;
    // The group leaves the stack before it runs, so a handler that clears the stacks cannot
    // destroy the group being run.
    auto group = std::move(s.undoStack.back());
    s.undoStack.pop_back();
    s.revert(std::move(group), State::Mode::undoing, s.redoStack);
    s.post(didUndoChangeNotification);
}

void UndoManager::redo() {
    auto& s = *state_;
    if (!s.mayReplay("redo")) return;
    s.closeOpen();
    if (s.redoStack.empty()) return;
    auto group = std::move(s.redoStack.back());
    s.redoStack.pop_back();
    // The replay is pushed straight onto the undo stack without passing the clearing in
    // registerUndo(), so the remaining redo groups survive.
    s.revert(std::move(group), State::Mode::redoing, s.undoStack);
    s.post(didRedoChangeNotification);
}

bool UndoManager::canUndo() const {
    const auto& s = *state_;
    if (s.mode != State::Mode::normal || s.explicitLevel > 0) return false;
    // An open group with actions counts because undo() closes it before looking at the stack.
    return !s.undoStack.empty() || (s.open && !s.open->actions.empty());
}

bool UndoManager::canRedo() const {
    const auto& s = *state_;
    if (s.mode != State::Mode::normal || s.explicitLevel > 0) return false;
    // Closing a non-empty open group on undo would not clear redo: registering it already did.
    return !s.redoStack.empty();
}

bool UndoManager::isUndoing() const {
    return state_->mode == State::Mode::undoing;
}
bool UndoManager::isRedoing() const {
    return state_->mode == State::Mode::redoing;
}

std::string UndoManager::undoActionName() const {
    const auto& s = *state_;
    if (s.open && !s.open->actions.empty()) return s.open->name;
    return s.undoStack.empty() ? std::string() : s.undoStack.back().name;
}

std::string UndoManager::redoActionName() const {
    const auto& s = *state_;
    return s.redoStack.empty() ? std::string() : s.redoStack.back().name;
}

void UndoManager::disableUndoRegistration() {
    ++state_->disabled;
}

void UndoManager::enableUndoRegistration() {
    // An unmatched call is only logged; a count below zero would throw off the next disable.
    if (state_->disabled == 0) {
        logWarning("UndoManager", "enableUndoRegistration without a matching disable");
        return;
    }
    --state_->disabled;
}

bool UndoManager::isUndoRegistrationEnabled() const {
    return state_->disabled == 0;
}

void UndoManager::removeAllActions() {
    auto& s = *state_;
    s.undoStack.clear();
    s.redoStack.clear();
    // The open group is emptied but kept, so a pending endUndoGrouping() still finds its match.
    if (s.open) s.open->actions.clear();
    s.post(didRemoveAllActionsNotification);
}

void UndoManager::removeAllActions(const void* target) {
    auto& s = *state_;
    auto strip = [target](State::Group& group) {
        std::erase_if(group.actions, [target](const State::Action& action) { return action.target == target; });
    };
    for (auto* stack : {&s.undoStack, &s.redoStack}) {
        for (auto& group : *stack)
            strip(group);
        // Groups left empty are dropped so that an undo step always has something to run. The open
        // group may stay empty, as closeOpen() discards it later.
        std::erase_if(*stack, [](const State::Group& group) { return group.actions.empty(); });
    }
    if (s.open) strip(*s.open);
}

} // namespace platform::foundation
