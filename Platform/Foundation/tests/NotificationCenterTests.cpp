#include "Platform/Foundation/NotificationCenter.h"

#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <stdexcept>
#include <thread>
#include <vector>

using namespace platform::foundation;

TEST(NotificationCenter, FiltersByNameAndSender) {
    NotificationCenter center;
    int senderA = 0, senderB = 0;
    struct Case {
        const char* name;
        const void* object;
        std::vector<std::pair<const char*, const void*>> posts;
        int expectedCalls;
    };
    const std::vector<Case> cases = {
        {"ColorChanged", nullptr, {{"ColorChanged", &senderA}, {"ColorChanged", nullptr}, {"Other", &senderA}}, 2},
        {"ColorChanged",
         &senderA,
         {{"ColorChanged", &senderA}, {"ColorChanged", &senderB}, {"ColorChanged", nullptr}},
         1},
        {"", &senderB, {{"ColorChanged", &senderB}, {"Other", &senderB}, {"Other", &senderA}}, 2},
        {"", nullptr, {{"ColorChanged", &senderA}, {"Other", nullptr}}, 2},
    };
    for (const auto& c : cases) {
        int calls = 0;
        auto token = center.addObserver(c.name, c.object, [&](const Notification&) { ++calls; });
        for (const auto& [name, object] : c.posts)
            center.post(name, object);
        EXPECT_EQ(calls, c.expectedCalls) << "name \"" << c.name << "\"";
    }
}

TEST(NotificationCenter, DeliversUserInfoSynchronouslyOnThePostingThread) {
    NotificationCenter center;
    std::thread::id calledOn;
    std::string color;
    auto token = center.addObserver("ColorChanged", nullptr, [&](const Notification& n) {
        calledOn = std::this_thread::get_id();
        if (auto text = n.value<std::string>("Color")) color = *text;
        EXPECT_EQ(n.value<int>("Color"), nullptr); // a value of another type is not handed out
        EXPECT_EQ(n.value<std::string>("Missing"), nullptr);
    });
    std::thread poster([&] { center.post("ColorChanged", nullptr, {{"Color", std::string("#FF0000")}}); });
    auto posterId = poster.get_id();
    poster.join();
    EXPECT_EQ(calledOn, posterId);
    EXPECT_EQ(color, "#FF0000");
}

TEST(NotificationCenter, TokensUnregisterWhenDestroyedRemovedOrReplaced) {
    NotificationCenter center;
    int calls = 0;
    auto handler = [&](const Notification&) { ++calls; };
    {
        auto scoped = center.addObserver("N", nullptr, handler);
        center.post("N");
    }
    center.post("N");
    EXPECT_EQ(calls, 1);

    auto token = center.addObserver("N", nullptr, handler);
    ObserverToken moved = std::move(token);
    center.post("N");
    EXPECT_EQ(calls, 2);
    center.removeObserver(moved);
    EXPECT_FALSE(moved.isActive());
    center.post("N");
    EXPECT_EQ(calls, 2);

    auto first = center.addObserver("N", nullptr, handler);
    first = center.addObserver("Other", nullptr, handler); // the first registration ends here
    center.post("N");
    EXPECT_EQ(calls, 2);
}

TEST(NotificationCenter, AnObserverRemovedDuringAPostIsNotCalledLaterInIt) {
    NotificationCenter center;
    std::vector<std::string> calls;
    ObserverToken second;
    ObserverToken self;
    auto first = center.addObserver("N", nullptr, [&](const Notification&) {
        calls.push_back("first");
        second.remove();
        // Added during the post: not called for it.
        self = center.addObserver("N", nullptr, [&](const Notification&) {
            calls.push_back("late");
            self.remove(); // removing itself from inside its own call must not wait for itself
        });
    });
    second = center.addObserver("N", nullptr, [&](const Notification&) { calls.push_back("second"); });
    center.post("N");
    EXPECT_EQ(calls, (std::vector<std::string>{"first"}));
    first.remove();
    center.post("N");
    center.post("N");
    EXPECT_EQ(calls, (std::vector<std::string>{"first", "late"}));
}

TEST(NotificationCenter, AnObserverRemovedOnAnotherThreadIsNeverCalledAfterRemovalReturns) {
    NotificationCenter center;
    std::atomic<bool> stop{false};
    std::atomic<int> lateCalls{0};
    std::vector<std::thread> posters;
    for (int i = 0; i < 3; ++i)
        posters.emplace_back([&] {
            while (!stop.load())
                center.post("Tick");
        });
    for (int round = 0; round < 200; ++round) {
        auto removed = std::make_shared<std::atomic<bool>>(false);
        std::atomic<int> calls{0};
        auto token = center.addObserver("Tick", nullptr, [removed, &calls, &lateCalls](const Notification&) {
            if (removed->load()) ++lateCalls;
            ++calls;
            std::this_thread::sleep_for(std::chrono::microseconds(20));
            if (removed->load()) ++lateCalls;
        });
        while (calls.load() == 0)
            std::this_thread::yield();
        token.remove();
        removed->store(true);
    }
    stop = true;
    for (auto& poster : posters)
        poster.join();
    EXPECT_EQ(lateCalls.load(), 0);
}

TEST(NotificationCenter, AThrowingObserverStillLetsItselfBeRemoved) {
    NotificationCenter center;
    auto token = center.addObserver("N", nullptr, [](const Notification&) { throw std::runtime_error("observer"); });
    EXPECT_THROW(center.post("N"), std::runtime_error);
    token.remove(); // would hang if the failed call were still counted as running
    EXPECT_NO_THROW(center.post("N"));
}

TEST(NotificationCenter, TokensMayOutliveTheirCenter) {
    ObserverToken token;
    {
        NotificationCenter center;
        token = center.addObserver("N", nullptr, [](const Notification&) {});
    }
    token.remove();
    EXPECT_FALSE(token.isActive());
}
