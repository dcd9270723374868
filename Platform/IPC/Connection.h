// One connection between a client and a service over a Unix stream socket, in frames (Frame.h). Each side exports
// an object described by one interface table and calls the other side's through its remote interface table; every
// message that arrives is checked against the tables, and one that fails ends the connection on both sides, never the
// process. A client makes a connection by starting the service program with its end of a new socket pair on a fixed
// descriptor (spawn), so nobody else can reach the service; the service takes that end (adopt).
//
// Threads: after resume(), a reader thread of the connection's own delivers the calls, the replies and the handlers,
// one after another, in order. Sending is allowed from any thread: whole frames go out one at a time, in the order of
// the calls. The connection keeps itself alive from resume() until it has ended and its handlers have run.
//
// Ending: invalidate() on either side, the peer closing its end or going away, a write that fails, or a message that
// breaks the protocol. Then, on the reader thread: every call still waiting for a reply gets its error handler, then
// the invalidation handlers run, each once, with why the connection ended. A spawned service learns the end from its
// socket and ends with it; the client then reaps it (killing it when it does not end within a grace period).
#pragma once

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <sys/types.h>

#include "Platform/Foundation/FileDescriptor.h"
#include "Platform/IPC/ConnectionError.h"
#include "Platform/IPC/ExportedObject.h"
#include "Platform/IPC/Interface.h"

namespace platform::ipc {

class Connection : public std::enable_shared_from_this<Connection> {
public:
    using ReplyHandler = std::function<void(const std::vector<Value>& arguments)>;
    using ErrorHandler = std::function<void(const ConnectionError& error)>;

    // The descriptor a spawned service finds its end of the connection on.
    static constexpr int kServiceDescriptor = 3;

    // Starts the program (arguments after its name) with its end on kServiceDescriptor, in the environment of this
    // process. Throws ConnectionError (cannotStart) at once when the program cannot be started.
    static std::shared_ptr<Connection> spawn(const std::filesystem::path& program,
                                             const std::vector<std::string>& arguments = {});
    // A connection over a socket that is already open: the service's inherited end, or a test's.
    static std::shared_ptr<Connection> adopt(platform::foundation::FileDescriptor socket);

    // Ends the connection if it still runs; waits for the reader thread unless called on it.
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Set before resume().
    void setExportedInterface(std::shared_ptr<const Interface> interface);
    void setExportedObject(std::shared_ptr<ExportedObject> object);
    void setRemoteObjectInterface(std::shared_ptr<const Interface> interface);
    void addInvalidationHandler(ErrorHandler handler);

    // Starts delivering. Once only.
    void resume();

    // Calls a method of the peer's exported object without waiting; false when the connection has ended. A call that
    // does not fit the remote interface is a programming error: std::invalid_argument.
    bool send(const std::string& method, std::vector<Value> arguments);
    // Calls one that replies: exactly one of the handlers runs once, on the reader thread: the reply handler with the
    // reply, or the error handler when the connection ends before it (at once, when it has ended already).
    void send(const std::string& method, std::vector<Value> arguments, ReplyHandler replyHandler,
              ErrorHandler errorHandler);

    // Ends the connection; the handlers then run on the reader thread. Any thread, any number of times.
    void invalidate();
    bool isValid() const;
    // The spawned service's process; none for an adopted socket.
    std::optional<pid_t> processIdentifier() const { return child_; }
    // How the spawned service ended (a wait status), once it has been reaped; none before and for an adopted socket.
    std::optional<int> terminationStatus() const;
    // Waits until the connection has ended, its handlers have run and a spawned service has been reaped. Not on the
    // reader thread.
    void waitUntilFinished();

private:
    Connection(platform::foundation::FileDescriptor socket, std::optional<pid_t> child);

    void readLoop();
    void deliver(const Message& message);
    // Records why the connection ends (the first reason counts) and wakes the reader.
    void end(const ConnectionError& error);
    void finish();
    bool write(const Message& message);
    void reap();

    platform::foundation::FileDescriptor socket_;
    std::optional<pid_t> child_;
    std::shared_ptr<const Interface> exportedInterface_;
    std::shared_ptr<ExportedObject> exportedObject_;
    std::shared_ptr<const Interface> remoteInterface_;
    std::vector<ErrorHandler> invalidationHandlers_;

    // Guards the state below.
    mutable std::mutex mutex_;
    std::condition_variable finishedCondition_;
    bool resumed_ = false;
    bool ended_ = false;
    bool finished_ = false;
    std::optional<ConnectionError> endReason_;
    struct Pending {
        const MethodSignature* method;
        ReplyHandler replyHandler;
        ErrorHandler errorHandler;
    };
    std::map<std::int64_t, Pending> pending_;
    std::int64_t nextReplyID_ = 1;
    std::optional<int> terminationStatus_;

    // Serialises the frames written.
    std::mutex writeMutex_;
    std::thread reader_;
};

} // namespace platform::ipc
