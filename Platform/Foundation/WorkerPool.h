// The process-wide pool of worker threads for data-parallel work (image strips and the like). parallelFor splits
// a range into chunks and runs them on the pool and on the calling thread; it returns when all chunks are done.
#pragma once

#include <cstddef>
#include <functional>

namespace platform::foundation {

class WorkerPool {
public:
    // The shared pool, one thread per hardware thread less the caller's; made on first use.
    static WorkerPool& shared();

    explicit WorkerPool(unsigned threadCount);
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    unsigned threadCount() const;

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
