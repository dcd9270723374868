// The process-wide pool of worker threads for data-parallel work (image strips and the like). parallelFor splits
// a range into chunks and runs them on the pool and on the calling thread; it returns when all chunks are done.
#pragma once

#include <cstddef>
#include <functional>

namespace platform::foundation {

class WorkerPool {
public:
    // The user default that bounds the shared pool; the render queue takes its width from it as well, so that one
    // number says how many threads rendering may keep busy.
    static constexpr const char* threadLimitKey = "MaxConcurrentOperationCount";

    // The shared pool, one thread per hardware thread less the caller's; made on first use. Its thread limit follows
    // the program's user default threadLimitKey (1 or more: that many threads; below 1, absent or not a number: no
    // limit), read when the pool is made and again whenever the value in force changes.
    static WorkerPool& shared();

    // leftLoopHook is for tests: when given, a pool thread calls it each time it has stopped helping a loop (it no
    // longer counts towards the limit), before it looks for another, whether the loop ran out of chunks or the
    // limit sent the thread away.
    explicit WorkerPool(unsigned threadCount, std::function<void()> leftLoopHook = {});
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    unsigned threadCount() const;

    // At most limit threads work in the pool's loops at once, the callers of parallelFor and the pool's own threads
    // together; 0 (the start) is no limit. A caller always works through its own loop, so callers beyond the limit
    // still finish, with no pool thread helping them. A change holds for chunks claimed after it. Thread-safe.
    void setThreadLimit(unsigned limit);
    unsigned threadLimit() const;

    // Calls body(begin, end) for consecutive sub-ranges of [0, count) of at least minChunk items, in parallel.
    // The first exception a body throws is rethrown here after every chunk has finished. Safe to call from inside
    // a body (nested calls run on the calling thread when the pool is busy, so they never deadlock).
    void parallelFor(std::size_t count, std::size_t minChunk,
                     const std::function<void(std::size_t begin, std::size_t end)>& body);

private:
    struct State;
    State* state_;
};

// WorkerPool::shared().parallelFor(...)
inline void parallelFor(std::size_t count, std::size_t minChunk,
                        const std::function<void(std::size_t begin, std::size_t end)>& body) {
    WorkerPool::shared().parallelFor(count, minChunk, body);
}

} // namespace platform::foundation
