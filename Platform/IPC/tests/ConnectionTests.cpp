// Two connections over a socket pair: calls and replies in order, writes from many threads arriving whole and in
// each thread's order, and every way a connection ends: invalidation, a peer that goes away, a malformed frame and a
// call the table does not have, each running the handlers of both sides once. Spawning: a program that cannot be
// started fails at once; a started one is reaped.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "Platform/IPC/Connection.h"
#include "Platform/IPC/Frame.h"

using namespace platform::ipc;
using platform::foundation::FileDescriptor;
using Kind = Value::Kind;
using namespace std::chrono_literals;

namespace {

std::shared_ptr<const Interface> serviceTable() {
    static const auto table = std::make_shared<const Interface>(
        "Service", std::vector<MethodSignature>{
                       {"add", {{Kind::integer}, {Kind::integer}}, std::vector<ArgumentType>{{Kind::integer}}},
                       {"note", {{Kind::text}}, std::nullopt},
                       {"open", {{Kind::url}}, std::nullopt}});
    return table;
}

std::shared_ptr<const Interface> clientTable() {
    static const auto table = std::make_shared<const Interface>(
        "Client", std::vector<MethodSignature>{{"tick", {{Kind::integer}, {Kind::integer}}, std::nullopt}});
    return table;
}

std::string frame(const std::string& json) {
    std::string bytes;
    for (int i = 0; i < 4; ++i)
        bytes.push_back(static_cast<char>(json.size() >> (8 * i)));
    return bytes + json;
}

// Records what arrives; waits for a count.
struct Recorder : ExportedObject {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<Message> calls;
    bool answerAdds = true;

    void receive(const Message& call, Reply reply) override {
        if (call.method == "add" && answerAdds)
            reply({Value(*call.arguments[0].integer() + *call.arguments[1].integer())});
        std::lock_guard lock(mutex);
        calls.push_back(call);
        changed.notify_all();
    }
    bool waitFor(std::size_t count) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, 5s, [&] { return calls.size() >= count; });
    }
};

// Counts the handlers of one side and keeps the first reason.
struct Ending {
    std::mutex mutex;
    std::condition_variable changed;
    int count = 0;
    std::optional<ConnectionError> reason;

    Connection::ErrorHandler handler() {
        return [this](const ConnectionError& error) {
            std::lock_guard lock(mutex);
            if (!reason) reason = error;
            ++count;
            changed.notify_all();
        };
    }
    bool wait() {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, 5s, [&] { return count > 0; });
    }
};

struct Pair {
    std::shared_ptr<Connection> client, service;
    std::shared_ptr<Recorder> atClient = std::make_shared<Recorder>(), atService = std::make_shared<Recorder>();
    Ending clientEnding, serviceEnding;

    Pair() {
        int ends[2];
        EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
        client = Connection::adopt(FileDescriptor(ends[0]));
        service = Connection::adopt(FileDescriptor(ends[1]));
        client->setExportedInterface(clientTable());
        client->setExportedObject(atClient);
        client->setRemoteObjectInterface(serviceTable());
        client->addInvalidationHandler(clientEnding.handler());
        service->setExportedInterface(serviceTable());
        service->setExportedObject(atService);
        service->setRemoteObjectInterface(clientTable());
        service->addInvalidationHandler(serviceEnding.handler());
        client->resume();
        service->resume();
    }
    ~Pair() {
        client->invalidate();
        service->invalidate();
        client->waitUntilFinished();
        service->waitUntilFinished();
    }
};

} // namespace

TEST(ConnectionTest, CallsAndTheirRepliesArriveInOrder) {
    Pair pair;
    std::mutex mutex;
    std::vector<std::string> events;
    std::condition_variable done;
    pair.client->send("note", {Value("first")});
    pair.client->send(
        "add", {Value(2), Value(3)},
        [&](const std::vector<Value>& reply) {
            std::lock_guard lock(mutex);
            events.push_back("reply " + std::to_string(*reply.at(0).integer()));
            done.notify_all();
        },
        [&](const ConnectionError&) {
            std::lock_guard lock(mutex);
            events.push_back("error");
            done.notify_all();
        });
    {
        std::unique_lock lock(mutex);
        ASSERT_TRUE(done.wait_for(lock, 5s, [&] { return !events.empty(); }));
    }
    EXPECT_EQ(events, std::vector<std::string>{"reply 5"});
    ASSERT_TRUE(pair.atService->waitFor(2));
    EXPECT_EQ(pair.atService->calls[0].method, "note");
    EXPECT_EQ(pair.atService->calls[1].method, "add");
    EXPECT_TRUE(pair.client->isValid());
}

TEST(ConnectionTest, WritesFromManyThreadsArriveWholeAndInEachThreadsOrder) {
    Pair pair;
    constexpr int threads = 6, perThread = 200;
    std::vector<std::thread> senders;
    for (int t = 0; t < threads; ++t)
        senders.emplace_back([&, t] {
            for (int i = 0; i < perThread; ++i)
                pair.service->send("tick", {Value(t), Value(i)});
        });
    for (auto& sender : senders)
        sender.join();
    ASSERT_TRUE(pair.atClient->waitFor(threads * perThread));
    std::map<std::int64_t, std::int64_t> next;
    for (const Message& call : pair.atClient->calls) {
        const std::int64_t thread = *call.arguments[0].integer();
        EXPECT_EQ(*call.arguments[1].integer(), next[thread]++);
    }
    EXPECT_TRUE(pair.client->isValid());
}

TEST(ConnectionTest, InvalidationRunsBothSidesHandlersAndTheWaitingErrorHandler) {
    Pair pair;
    pair.atService->answerAdds = false;
    Ending waiting;
    pair.client->send(
        "add", {Value(1), Value(1)}, [](const std::vector<Value>&) { ADD_FAILURE() << "a reply"; }, waiting.handler());
    ASSERT_TRUE(pair.atService->waitFor(1));
    pair.client->invalidate();
    ASSERT_TRUE(waiting.wait());
    ASSERT_TRUE(pair.clientEnding.wait());
    ASSERT_TRUE(pair.serviceEnding.wait());
    EXPECT_EQ(waiting.reason->errorCode(), ConnectionError::Code::invalidated);
    EXPECT_EQ(pair.serviceEnding.reason->errorCode(), ConnectionError::Code::interrupted);
    pair.client->waitUntilFinished();
    EXPECT_EQ(pair.clientEnding.count, 1);
    EXPECT_FALSE(pair.client->send("note", {Value("late")}));
    // A call after the end gets its error handler at once.
    Ending late;
    pair.client->send("add", {Value(1), Value(1)}, nullptr, late.handler());
    EXPECT_EQ(late.count, 1);
}

TEST(ConnectionTest, ACallTheTableDoesNotHaveEndsTheConnectionOnBothSides) {
    Pair pair;
    // The client believes in a method the service does not export.
    auto wrongTable = std::make_shared<const Interface>(
        "Service", std::vector<MethodSignature>{{"remove", {{Kind::url}}, std::nullopt}});
    pair.client->setRemoteObjectInterface(wrongTable);
    pair.client->send("remove", {Value(FileURL{"/x"})});
    ASSERT_TRUE(pair.serviceEnding.wait());
    ASSERT_TRUE(pair.clientEnding.wait());
    EXPECT_EQ(pair.serviceEnding.reason->errorCode(), ConnectionError::Code::malformedMessage);
    EXPECT_EQ(pair.clientEnding.reason->errorCode(), ConnectionError::Code::interrupted);
    EXPECT_TRUE(pair.atService->calls.empty());
}

TEST(ConnectionTest, OurOwnCallsAreCheckedBeforeTheyGoOut) {
    Pair pair;
    EXPECT_THROW(pair.client->send("note", {Value(1)}), std::invalid_argument);
    EXPECT_THROW(pair.client->send("add", {Value(1), Value(2)}), std::invalid_argument);
    EXPECT_TRUE(pair.client->isValid());
}

TEST(ConnectionTest, MalformedFramesFromAPeerEndTheConnectionCleanly) {
    const std::string tooLong = {'\xff', '\xff', '\xff', '\x7f'};
    const std::vector<std::pair<const char*, std::string>> cases{
        {"over the limit", tooLong},
        {"not JSON", std::string("\x05\0\0\0hello", 9)},
        {"a reply nobody waits for", std::string("\x1a\0\0\0{\"reply\":9,\"arguments\":[]}", 30)},
        {"short: the peer goes away inside a frame", std::string("\x20\0\0\0{\"call\"", 12)},
        {"an unknown method", frame("{\"call\":\"remove\",\"arguments\":[]}")},
        {"wrong kinds", frame("{\"call\":\"note\",\"arguments\":[{\"flag\":true}]}")},
        {"an integer where a URL belongs", frame("{\"call\":\"open\",\"arguments\":[{\"integer\":1}]}")},
    };
    for (const auto& [name, bytes] : cases) {
        SCOPED_TRACE(name);
        int ends[2];
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
        FileDescriptor peer(ends[1]);
        auto connection = Connection::adopt(FileDescriptor(ends[0]));
        connection->setExportedInterface(serviceTable());
        connection->setExportedObject(std::make_shared<Recorder>());
        Ending ending;
        connection->addInvalidationHandler(ending.handler());
        connection->resume();
        ASSERT_EQ(::send(peer.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL), ssize_t(bytes.size()));
        ::shutdown(peer.get(), SHUT_WR);
        ASSERT_TRUE(ending.wait());
        // The peer learns it: its end reads to its end.
        char byte;
        EXPECT_EQ(::recv(peer.get(), &byte, 1, 0), 0);
        connection->waitUntilFinished();
        EXPECT_EQ(ending.count, 1);
        EXPECT_FALSE(connection->isValid());
    }
}

TEST(ConnectionTest, AProgramThatCannotBeStartedFailsAtOnce) {
    try {
        Connection::spawn("/nonexistent/lumatex-missing-service");
        ADD_FAILURE() << "started";
    } catch (const ConnectionError& error) {
        EXPECT_EQ(error.errorCode(), ConnectionError::Code::cannotStart);
    }
}

TEST(ConnectionTest, ASpawnedProgramFindsItsEndOnTheFixedDescriptorAndIsReaped) {
    // The shell answers on descriptor 3 with a frame of its own, then ends.
    auto connection =
        Connection::spawn("/bin/sh", {"-c", "printf '\\036\\000\\000\\000{\"call\":\"tick\",\"arguments\":[]}' >&3"});
    auto recorder = std::make_shared<Recorder>();
    auto table = std::make_shared<const Interface>("Client", std::vector<MethodSignature>{{"tick", {}, std::nullopt}});
    connection->setExportedInterface(table);
    connection->setExportedObject(recorder);
    Ending ending;
    connection->addInvalidationHandler(ending.handler());
    connection->resume();
    ASSERT_TRUE(recorder->waitFor(1));
    ASSERT_TRUE(ending.wait());
    EXPECT_EQ(ending.reason->errorCode(), ConnectionError::Code::interrupted);
    connection->waitUntilFinished();
    const pid_t child = *connection->processIdentifier();
    EXPECT_EQ(::waitpid(child, nullptr, WNOHANG), -1); // reaped already
    EXPECT_EQ(errno, ECHILD);
}
