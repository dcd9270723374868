// Records the closures that revert a document's changes, in groups with action names, and runs them for Undo and
// Redo. Registrations made while undoing become the redo of that group, so redo re-applies through the same code.
// Used on the main thread only.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace platform::foundation {

class NotificationCenter;

class UndoManager {
public:
    using Handler = std::function<void()>;

    // Posted on the center given at construction, with this manager as the object.
    static constexpr const char* didCloseUndoGroupNotification = "UndoManagerDidCloseUndoGroupNotification";
    static constexpr const char* didUndoChangeNotification = "UndoManagerDidUndoChangeNotification";
    static constexpr const char* didRedoChangeNotification = "UndoManagerDidRedoChangeNotification";
    static constexpr const char* didRemoveAllActionsNotification = "UndoManagerDidRemoveAllActionsNotification";

    UndoManager();
    explicit UndoManager(NotificationCenter& center);
    ~UndoManager();
    UndoManager(const UndoManager&) = delete;
    UndoManager& operator=(const UndoManager&) = delete;

    // Records handler as the revert of a change. target identifies the object the handler works on, by address
    // only, so that removeAllActions(withTarget) can drop its actions when it goes away. Outside undo and redo a
    // registration clears the redo stack. With no group open, the registration opens the automatic group of this
    // main-loop turn, which the main queue closes at the end of the turn (groupsByEvent, the default); without
    // groupsByEvent the handler forms a group of its own.
    void registerUndo(const void* target, Handler handler);
    void registerUndo(Handler handler) { registerUndo(nullptr, std::move(handler)); }

    // The name shown as "Undo <name>" for the group being recorded (or, while undoing, for the redo being
    // recorded; with nothing being recorded, for the last group).
    void setActionName(const std::string& actionName);

    // Explicit groups; nested groups fold into the outermost one, which is one step of undo.
    void beginUndoGrouping();
    void endUndoGrouping();
    int groupingLevel() const;

    bool groupsByEvent() const;
    void setGroupsByEvent(bool value);
    // Closes the automatic group of the turn; the main queue calls it at the end of each turn in which one opened.
    void endAutomaticGroup();

    // Reverts the last group (the open automatic group is closed first). Does nothing while an explicit group is
    // open, or while undoing or redoing.
    void undo();
    void redo();
    bool canUndo() const;
    bool canRedo() const;
    bool isUndoing() const;
    bool isRedoing() const;
    std::string undoActionName() const;
    std::string redoActionName() const;

    // Registration is ignored while disabled; the calls nest.
    void disableUndoRegistration();
    void enableUndoRegistration();
    bool isUndoRegistrationEnabled() const;

    void removeAllActions();
    void removeAllActions(const void* target);

private:
    struct State;
    std::shared_ptr<State> state_;
};

} // namespace platform::foundation
