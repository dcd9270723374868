#include "Platform/Foundation/Logger.h"

#include <atomic>
#include <cstdio>
#include <mutex>

namespace platform::foundation {
namespace {

std::mutex sinkMutex;
Logger::Sink& currentSink() {
    static Logger::Sink sink;
    return sink;
}
std::atomic<LogLevel> minimum{LogLevel::info};

// Control characters in a message could forge extra lines or move the terminal's cursor; they are shown escaped.
std::string printable(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (unsigned char c : text) {
        if (c < 0x20 || c == 0x7f) {
            static const char hex[] = "0123456789abcdef";
            out += "\\x";
            out += hex[c >> 4];
            out += hex[c & 0xf];
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

} // namespace

const char* Logger::levelName(LogLevel level) {
    switch (level) {
    case LogLevel::debug:
        return "debug";
    case LogLevel::info:
        return "info";
    case LogLevel::warning:
        return "warning";
    case LogLevel::error:
        return "error";
    }
    return "?";
}

void Logger::log(LogLevel level, std::string_view category, std::string_view message) {
    if (level < minimum.load(std::memory_order_relaxed)) return;
    std::string cat(category);
    std::string text = printable(message);
    // The sink is called under the lock so lines from several threads never interleave and a sink being replaced
    // is never called after setSink returned.
    std::lock_guard lock(sinkMutex);
    if (auto& sink = currentSink()) {
        sink(level, cat, text);
        return;
    }
    std::fprintf(stderr, "lumatex %s [%s] %s\n", levelName(level), cat.c_str(), text.c_str());
}

void Logger::setMinimumLevel(LogLevel level) {
    minimum.store(level);
}
LogLevel Logger::minimumLevel() {
    return minimum.load();
}

Logger::Sink Logger::setSink(Sink sink) {
    std::lock_guard lock(sinkMutex);
    auto previous = std::move(currentSink());
    currentSink() = std::move(sink);
    return previous;
}

} // namespace platform::foundation
