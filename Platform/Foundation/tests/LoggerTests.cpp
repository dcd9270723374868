#include "Platform/Foundation/Logger.h"

#include <gtest/gtest.h>

#include "LogCapture.h"

using namespace platform::foundation;
using platform::foundation::testing::LogCapture;

TEST(Logger, DropsLinesBelowTheMinimumAndEscapesControlCharacters) {
    LogCapture capture;
    auto level = Logger::minimumLevel();
    Logger::setMinimumLevel(LogLevel::warning);
    logInfo("Test", "hidden");
    logWarning("Test", "first line\nforged line\x1b[2J");
    logError("Test", "failure");
    Logger::setMinimumLevel(level);

    auto lines = capture.lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].level, LogLevel::warning);
    EXPECT_EQ(lines[0].category, "Test");
    EXPECT_EQ(lines[0].message, "first line\\x0aforged line\\x1b[2J");
    EXPECT_EQ(lines[1].message, "failure");
}

TEST(Logger, ACaptureHandsBackThePreviousSink) {
    std::vector<std::string> outer;
    auto original = Logger::setSink([&](LogLevel, const std::string&, const std::string& m) { outer.push_back(m); });
    {
        LogCapture inner;
        logError("Test", "to the inner capture");
        EXPECT_EQ(inner.lines().size(), 1u);
    }
    logError("Test", "to the outer sink");
    Logger::setSink(std::move(original));
    EXPECT_EQ(outer, std::vector<std::string>{"to the outer sink"});
}
