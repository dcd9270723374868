// A FIFO for the tests of readers that must take nothing but a regular file. A reader that opens it the way it
// opens a file waits for a writer for ever; so that its test fails instead of hanging, a guard thread, once it has
// waited a while, opens the FIFO for writing and closes it again, again and again until the FIFO goes: the stuck
// reader then sees an empty file. wasNeeded() says whether the guard had to, or whether a reader is stuck right now
// (which it then lets go).
//
//   GuardedFIFO fifo(folder / "photo.jpg");
//   EXPECT_THROW(readFileBytes(fifo.path()), FileError);
//   EXPECT_FALSE(fifo.wasNeeded());
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform::foundation::testing {

class GuardedFIFO {
public:
    explicit GuardedFIFO(std::filesystem::path path, std::chrono::milliseconds patience = std::chrono::seconds(5))
        : path_(std::move(path)) {
        if (::mkfifo(path_.c_str(), 0600) != 0) throw std::runtime_error("no FIFO at " + path_.string());
        guard_ = std::thread([this, patience] {
            std::unique_lock lock(mutex_);
            if (stopped_.wait_for(lock, patience, [this] { return stop_; })) return;
            while (!stop_) {
                letReadersGo();
                stopped_.wait_for(lock, std::chrono::milliseconds(20), [this] { return stop_; });
            }
        });
    }
    ~GuardedFIFO() {
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        stopped_.notify_all();
        guard_.join();
        std::error_code ignored;
        std::filesystem::remove(path_, ignored);
    }
    GuardedFIFO(const GuardedFIFO&) = delete;
    GuardedFIFO& operator=(const GuardedFIFO&) = delete;

    const std::filesystem::path& path() const { return path_; }
    // Whether a reader was stuck on the FIFO and the guard had to let it go, or one is stuck now.
    bool wasNeeded() {
        letReadersGo();
        return needed_;
    }

private:
    void letReadersGo() {
        // Opening for writing succeeds only while a reader has the FIFO open (or waits in its open).
        const int writer = ::open(path_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (writer < 0) return;
        needed_ = true;
        ::close(writer);
    }

    std::filesystem::path path_;
    std::mutex mutex_;
    std::condition_variable stopped_;
    bool stop_ = false;
    std::atomic<bool> needed_{false};
    std::thread guard_;
};

} // namespace platform::foundation::testing
