#include "Platform/IPC/Connection.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "Platform/Foundation/Logger.h"
#include "Platform/IPC/Frame.h"

extern char** environ;

namespace platform::ipc {

namespace {

using platform::foundation::FileDescriptor;
using Code = ConnectionError::Code;

constexpr const char* kLogCategory = "IPC";
// How long a service may take to end once its connection has ended before it is killed.
constexpr auto kReapGracePeriod = std::chrono::seconds(2);

std::string systemError(const std::string& what, int error) {
    return what + ": " + std::strerror(error);
}

// The message checked against the interface, for our own sends: a mismatch is the caller's mistake.
const MethodSignature& checkedOutgoing(const Interface* interface, const Message& call) {
    if (!interface) throw std::invalid_argument("a call on a connection without a remote interface");
    try {
        return interface->checkCall(call);
    } catch (const ConnectionError& error) {
        throw std::invalid_argument(error.failureReason());
    }
}

} // namespace

std::shared_ptr<Connection> Connection::spawn(const std::filesystem::path& program,
                                              const std::vector<std::string>& arguments) {
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
        throw ConnectionError(Code::cannotStart, systemError("no socket pair", errno));
    FileDescriptor ours(ends[0]);
    FileDescriptor theirs(ends[1]);
    // dup2 onto the same number would leave close-on-exec set: move the child's end out of the way first.
    if (theirs.get() == kServiceDescriptor) {
        const int moved = ::fcntl(theirs.get(), F_DUPFD_CLOEXEC, kServiceDescriptor + 1);
        if (moved < 0) throw ConnectionError(Code::cannotStart, systemError("no descriptor", errno));
        theirs = FileDescriptor(moved);
    }

    std::vector<std::string> words{program.string()};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, theirs.get(), kServiceDescriptor);
    pid_t child = -1;
    const int spawned = ::posix_spawn(&child, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        throw ConnectionError(Code::cannotStart, systemError(program.string() + " could not be started", spawned));
    return std::shared_ptr<Connection>(new Connection(std::move(ours), child));
}

std::shared_ptr<Connection> Connection::adopt(FileDescriptor socket) {
    // Programs the service starts in turn must not hold the connection open.
    if (socket) ::fcntl(socket.get(), F_SETFD, FD_CLOEXEC);
    return std::shared_ptr<Connection>(new Connection(std::move(socket), std::nullopt));
}

Connection::Connection(FileDescriptor socket, std::optional<pid_t> child) : socket_(std::move(socket)), child_(child) {}

Connection::~Connection() {
    bool finishHere = false;
    {
        std::lock_guard lock(mutex_);
        finishHere = !resumed_ && !finished_;
    }
    if (finishHere) {
        end(ConnectionError(Code::invalidated));
        finish();
    }
    if (reader_.joinable()) {
        if (reader_.get_id() == std::this_thread::get_id())
            reader_.detach();
        else
            reader_.join();
    }
}

void Connection::setExportedInterface(std::shared_ptr<const Interface> interface) {
    exportedInterface_ = std::move(interface);
}

void Connection::setExportedObject(std::shared_ptr<ExportedObject> object) {
    exportedObject_ = std::move(object);
}

void Connection::setRemoteObjectInterface(std::shared_ptr<const Interface> interface) {
    remoteInterface_ = std::move(interface);
}

void Connection::addInvalidationHandler(ErrorHandler handler) {
    std::lock_guard lock(mutex_);
    invalidationHandlers_.push_back(std::move(handler));
}

void Connection::resume() {
    std::lock_guard lock(mutex_);
    if (resumed_) return;
    resumed_ = true;
    if (finished_) return;
    reader_ = std::thread([self = shared_from_this()] {
        self->readLoop();
        self->finish();
    });
}

bool Connection::send(const std::string& method, std::vector<Value> arguments) {
    Message call{Message::Kind::call, method, std::move(arguments), std::nullopt};
    const MethodSignature& signature = checkedOutgoing(remoteInterface_.get(), call);
    if (signature.reply) throw std::invalid_argument("\"" + method + "\" waits for a reply: send it with its handlers");
    return write(call);
}

void Connection::send(const std::string& method, std::vector<Value> arguments, ReplyHandler replyHandler,
                      ErrorHandler errorHandler) {
    Message call{Message::Kind::call, method, std::move(arguments), std::int64_t(0)};
    const MethodSignature* signature = remoteInterface_ ? remoteInterface_->method(method) : nullptr;
    if (!signature || !signature->reply) throw std::invalid_argument("\"" + method + "\" has no reply");
    std::optional<ConnectionError> endedWith;
    {
        std::lock_guard lock(mutex_);
        if (finished_ || ended_) {
            endedWith = endReason_.value_or(ConnectionError(Code::invalidated));
        } else {
            call.replyID = nextReplyID_++;
            checkedOutgoing(remoteInterface_.get(), call);
            // Waiting before the frame goes out, so that the reply cannot come first.
            pending_.emplace(*call.replyID, Pending{signature, std::move(replyHandler), std::move(errorHandler)});
        }
    }
    if (endedWith) {
        if (errorHandler) errorHandler(*endedWith);
        return;
    }
    write(call);
}

void Connection::invalidate() {
    end(ConnectionError(Code::invalidated));
    bool finishHere = false;
    {
        std::lock_guard lock(mutex_);
        finishHere = !resumed_ && !finished_;
    }
    if (finishHere) finish();
}

bool Connection::isValid() const {
    std::lock_guard lock(mutex_);
    return !ended_;
}

std::optional<int> Connection::terminationStatus() const {
    std::lock_guard lock(mutex_);
    return terminationStatus_;
}

void Connection::waitUntilFinished() {
    if (reader_.get_id() == std::this_thread::get_id())
        throw std::logic_error("Connection::waitUntilFinished called on the connection's own thread");
    std::unique_lock lock(mutex_);
    finishedCondition_.wait(lock, [this] { return finished_; });
}

void Connection::end(const ConnectionError& error) {
    std::lock_guard lock(mutex_);
    if (ended_) return;
    ended_ = true;
    endReason_ = error;
    // Wakes the reader, and tells the peer. Under the lock, so that finish() cannot close the socket meanwhile.
    if (socket_) ::shutdown(socket_.get(), SHUT_RDWR);
}

void Connection::readLoop() {
    FrameReader reader;
    std::vector<std::uint8_t> buffer(65536);
    for (;;) {
        const ssize_t count = ::recv(socket_.get(), buffer.data(), buffer.size(), 0);
        if (count < 0 && errno == EINTR) continue;
        if (count < 0) {
            end(ConnectionError(Code::interrupted, systemError("the connection failed", errno)));
            return;
        }
        if (count == 0) {
            end(ConnectionError(Code::interrupted, reader.pendingBytes() > 0
                                                       ? "the peer went away in the middle of a frame"
                                                       : "the peer closed the connection"));
            return;
        }
        reader.append(std::span<const std::uint8_t>(buffer.data(), static_cast<std::size_t>(count)));
        try {
            while (auto message = reader.next()) {
                if (!isValid()) return;
                deliver(*message);
            }
        } catch (const ConnectionError& error) {
            platform::foundation::logWarning(kLogCategory, "connection ended: " + error.failureReason());
            end(error);
            return;
        }
    }
}

void Connection::deliver(const Message& message) {
    if (message.kind == Message::Kind::reply) {
        Pending pending;
        {
            std::lock_guard lock(mutex_);
            const auto found = pending_.find(*message.replyID);
            if (found == pending_.end())
                throw ConnectionError(Code::malformedMessage, "a reply that no call waits for");
            Interface::checkReply(*found->second.method, message);
            pending = std::move(found->second);
            pending_.erase(found);
        }
        if (pending.replyHandler) pending.replyHandler(message.arguments);
        return;
    }
    if (!exportedInterface_ || !exportedObject_)
        throw ConnectionError(Code::malformedMessage, "a call, but this side exports nothing");
    const MethodSignature& signature = exportedInterface_->checkCall(message);
    ExportedObject::Reply reply;
    if (message.replyID) {
        reply = [weak = weak_from_this(), interface = exportedInterface_, method = &signature, id = *message.replyID,
                 sent = std::make_shared<std::atomic<bool>>(false)](std::vector<Value> arguments) {
            if (sent->exchange(true)) return;
            const auto connection = weak.lock();
            if (!connection) return;
            Message answer{Message::Kind::reply, {}, std::move(arguments), id};
            try {
                Interface::checkReply(*method, answer);
            } catch (const ConnectionError& error) {
                throw std::invalid_argument(error.failureReason());
            }
            connection->write(answer);
        };
    }
    try {
        exportedObject_->receive(message, std::move(reply));
    } catch (const std::exception& error) {
        platform::foundation::logError(kLogCategory, "\"" + message.method + "\" failed: " + error.what());
    }
}

bool Connection::write(const Message& message) {
    const std::vector<std::uint8_t> frame = encodeFrame(message);
    std::unique_lock lock(writeMutex_);
    if (!isValid()) return false;
    std::size_t sent = 0;
    while (sent < frame.size()) {
        const ssize_t count = ::send(socket_.get(), frame.data() + sent, frame.size() - sent, MSG_NOSIGNAL);
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) {
            const int error = errno;
            lock.unlock();
            end(ConnectionError(Code::interrupted, systemError("a message could not be sent", error)));
            return false;
        }
        sent += static_cast<std::size_t>(count);
    }
    return true;
}

void Connection::finish() {
    std::map<std::int64_t, Pending> pending;
    std::vector<ErrorHandler> handlers;
    ConnectionError reason(Code::invalidated);
    {
        std::lock_guard lock(mutex_);
        pending.swap(pending_);
        handlers.swap(invalidationHandlers_);
        if (endReason_) reason = *endReason_;
    }
    for (auto& [_, waiting] : pending)
        if (waiting.errorHandler) waiting.errorHandler(reason);
    for (auto& handler : handlers)
        if (handler) handler(reason);
    // What the handlers and the exported object hold may hold this connection.
    exportedObject_.reset();
    {
        std::lock_guard writing(writeMutex_);
        std::lock_guard lock(mutex_);
        socket_ = FileDescriptor();
    }
    reap();
    {
        std::lock_guard lock(mutex_);
        finished_ = true;
    }
    finishedCondition_.notify_all();
}

void Connection::reap() {
    if (!child_) return;
    const auto deadline = std::chrono::steady_clock::now() + kReapGracePeriod;
    int status = 0;
    bool reaped = false;
    for (;;) {
        const pid_t done = ::waitpid(*child_, &status, WNOHANG);
        if (done == *child_) reaped = true;
        if (reaped || (done < 0 && errno != EINTR)) break;
        if (std::chrono::steady_clock::now() >= deadline) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (!reaped && ::kill(*child_, 0) == 0) {
        platform::foundation::logWarning(kLogCategory, "the service did not end with its connection: killed");
        ::kill(*child_, SIGKILL);
        pid_t done;
        while ((done = ::waitpid(*child_, &status, 0)) < 0 && errno == EINTR) {
        }
        reaped = done == *child_;
    }
    if (!reaped) return;
    std::lock_guard lock(mutex_);
    terminationStatus_ = status;
}

} // namespace platform::ipc
