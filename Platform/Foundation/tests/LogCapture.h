// Test helper: collects the logger's lines while it lives, then gives stderr back the previous sink.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "Platform/Foundation/Logger.h"

namespace platform::foundation::testing {

class LogCapture {
public:
    struct Line {
        LogLevel level;
        std::string category;
        std::string message;
    };

    LogCapture() {
        previous_ = Logger::setSink([this](LogLevel level, const std::string& category, const std::string& message) {
            std::lock_guard lock(mutex_);
            lines_.push_back({level, category, message});
        });
    }
    ~LogCapture() { Logger::setSink(std::move(previous_)); }

    std::vector<Line> lines() const {
        std::lock_guard lock(mutex_);
        return lines_;
    }
    bool contains(LogLevel level, const std::string& fragment) const {
        std::lock_guard lock(mutex_);
        for (const auto& line : lines_)
            if (line.level == level && line.message.find(fragment) != std::string::npos) return true;
        return false;
    }

private:
    mutable std::mutex mutex_;
    std::vector<Line> lines_;
    Logger::Sink previous_;
};

} // namespace platform::foundation::testing
