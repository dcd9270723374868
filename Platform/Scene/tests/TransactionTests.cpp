#include "Platform/Scene/Transaction.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <thread>

using namespace platform::scene;

TEST(Transaction, NestedTransactionsKeepTheirOwnSettings) {
    std::string log;
    Transaction::begin();
    Transaction::setAnimationDuration(2.0);
    Transaction::setCompletionBlock([&] { log += "outer;"; });
    Transaction::begin();
    EXPECT_EQ(Transaction::depth(), 2);
    Transaction::setAnimationDuration(0.0);
    Transaction::setCompletionBlock([&] { log += "inner;"; });
    Transaction::commit();
    EXPECT_EQ(log, "inner;");
    EXPECT_EQ(Transaction::animationDuration(), 2.0);
    Transaction::commit();
    EXPECT_EQ(log, "inner;outer;");
    EXPECT_EQ(Transaction::depth(), 0);
    Transaction::commit(); // nothing open: no effect
    EXPECT_EQ(log, "inner;outer;");
}

TEST(Transaction, AScopeCommitsOnEveryWayOutAndAClosedOneOpensNothing) {
    std::string log;
    {
        TransactionScope outer;
        Transaction::setAnimationDuration(0.0);
        Transaction::setCompletionBlock([&] { log += "outer;"; });
        try {
            TransactionScope inner;
            EXPECT_EQ(Transaction::depth(), 2);
            Transaction::setAnimationDuration(0.0);
            Transaction::setCompletionBlock([&] { log += "inner;"; });
            throw std::runtime_error("a change failed");
        } catch (const std::runtime_error&) {
        }
        EXPECT_EQ(log, "inner;");
        TransactionScope none(false);
        EXPECT_EQ(Transaction::depth(), 1);
    }
    EXPECT_EQ(log, "inner;outer;");
    EXPECT_EQ(Transaction::depth(), 0);
}

TEST(Transaction, ImplicitTransactionRunsItsCompletionOnFlush) {
    int calls = 0;
    Transaction::setAnimationDuration(0.0);
    Transaction::setCompletionBlock([&] { ++calls; });
    Transaction::flush();
    Transaction::flush();
    EXPECT_EQ(calls, 1);
}

TEST(Transaction, TransactionsArePerThread) {
    Transaction::begin();
    int otherDepth = -1;
    std::thread([&] { otherDepth = Transaction::depth(); }).join();
    EXPECT_EQ(otherDepth, 0);
    Transaction::commit();
}

TEST(Transaction, LockIsRecursiveAndExcludesOtherThreads) {
    TransactionLock outer;
    TransactionLock inner; // the same thread may take it again
    std::atomic<bool> otherGotIt{false};
    std::thread other([&] {
        if (Transaction::mutex().try_lock()) {
            otherGotIt = true;
            Transaction::mutex().unlock();
        }
    });
    other.join();
    EXPECT_FALSE(otherGotIt);
}
