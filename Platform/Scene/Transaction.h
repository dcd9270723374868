// Groups changes of the scene graph and guards it across threads. Begin/commit nest per thread and carry the
// animation duration and completion block of the group; the transaction lock is one process-wide recursive mutex.
// Every change of a scene object takes the lock for its duration, so a reader on another thread (an export copying
// nodes, a snapshot) that holds the lock sees no change half made. The main thread, the only writer, reads without it.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>

namespace platform::scene {

class Transaction {
public:
    // Opens a transaction on this thread; transactions nest.
    static void begin();
    // Closes the innermost transaction of this thread. Its completion block runs now when the transaction
    // started no animations (ImplicitAnimation), else on the main queue once they have ended. A commit without
    // an open transaction does nothing.
    static void commit();
    // Commits the implicit transaction of this thread: its completion block runs (as for commit) and is cleared.
    static void flush();
    // How many transactions this thread has open.
    static int depth();

    // Settings of the innermost open transaction, or of the implicit one when none is open.
    static double animationDuration();
    static void setAnimationDuration(double seconds);
    static void setCompletionBlock(std::function<void()> block);
    static bool disableActions();
    static void setDisableActions(bool disable);

    // The transaction lock. Recursive: a thread holding it may take it again.
    static void lock();
    static void unlock();
    static std::recursive_mutex& mutex();

    // How many changes scene objects (nodes, geometries, materials and their properties) have had in this process:
    // a reader on another thread that keeps what it drew can tell whether anything changed since. Cameras and
    // lights are plain records whose fields are set directly, and are not counted.
    static std::uint64_t changeCount();
    static void noteChange();
    // While one lives, the changes this thread makes set up new objects (a copy being made) and are not counted.
    class MakingNewObject {
    public:
        MakingNewObject();
        ~MakingNewObject();
        MakingNewObject(const MakingNewObject&) = delete;
        MakingNewObject& operator=(const MakingNewObject&) = delete;
    };
};

// Opens a transaction and commits it on every way out of the scope, an exception's included. With open false it
// opens nothing (a group that only some calls want).
class TransactionScope {
public:
    explicit TransactionScope(bool open = true) : open_(open) {
        if (open_) Transaction::begin();
    }
    ~TransactionScope() {
        if (open_) Transaction::commit();
    }
    TransactionScope(const TransactionScope&) = delete;
    TransactionScope& operator=(const TransactionScope&) = delete;

private:
    bool open_;
};

// Holds the transaction lock while a scene object changes, and counts the change.
class ChangeGuard {
public:
    ChangeGuard() {
        Transaction::lock();
        Transaction::noteChange();
    }
    ~ChangeGuard() { Transaction::unlock(); }
    ChangeGuard(const ChangeGuard&) = delete;
    ChangeGuard& operator=(const ChangeGuard&) = delete;
};

// Holds the transaction lock for its lifetime.
class TransactionLock {
public:
    TransactionLock() { Transaction::lock(); }
    ~TransactionLock() { Transaction::unlock(); }
    TransactionLock(const TransactionLock&) = delete;
    TransactionLock& operator=(const TransactionLock&) = delete;
};

} // namespace platform::scene
