// The one small logger of the tree: levelled lines to stderr, or to a capture installed by tests. Callers pass
// only what a user may read in a terminal: never passwords, keys or tokens, and never whole user-info payloads.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace platform::foundation {

enum class LogLevel { debug, info, warning, error };

class Logger {
public:
    // Receives every line at or above the minimum level instead of stderr.
    using Sink = std::function<void(LogLevel level, const std::string& category, const std::string& message)>;

    static void log(LogLevel level, std::string_view category, std::string_view message);

    // Lines below the minimum level are dropped (default: info).
    static void setMinimumLevel(LogLevel level);
    static LogLevel minimumLevel();

    // Installs a sink in place of stderr; an empty sink restores stderr. Returns the sink it replaces. Lines reach
    // the sink one at a time under the logger's lock, so a sink must not log itself.
    static Sink setSink(Sink sink);

    static const char* levelName(LogLevel level);
};

inline void logDebug(std::string_view category, std::string_view message) {
    Logger::log(LogLevel::debug, category, message);
}
inline void logInfo(std::string_view category, std::string_view message) {
    Logger::log(LogLevel::info, category, message);
}
inline void logWarning(std::string_view category, std::string_view message) {
    Logger::log(LogLevel::warning, category, message);
}
inline void logError(std::string_view category, std::string_view message) {
    Logger::log(LogLevel::error, category, message);
}

} // namespace platform::foundation
