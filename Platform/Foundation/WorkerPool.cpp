#include "Platform/Foundation/WorkerPool.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace platform::foundation {

namespace {

// One parallelFor call: its chunks are claimed by index from any thread that helps.
struct Job {
    std::size_t count = 0;
    std::size_t chunk = 1;
    std::size_t chunks = 0;
    const std::function<void(std::size_t, std::size_t)>* body = nullptr;
    std::atomic<std::size_t> next{0};
    std::atomic<std::size_t> done{0};
    std::mutex mutex;
    std::condition_variable finished;
    std::exception_ptr error;

    // Runs chunks until none is left; answers whether this thread finished the last one.
    void work() {
        for (;;) {
            std::size_t index = next.fetch_add(1);
            if (index >= chunks) return;
            std::size_t begin = index * chunk;
            std::size_t end = std::min(count, begin + chunk);
            try {
                (*body)(begin, end);
            } catch (...) {
                std::lock_guard lock(mutex);
                if (!error) error = std::current_exception();
            }
            if (done.fetch_add(1) + 1 == chunks) {
                std::lock_guard lock(mutex);
                finished.notify_all();
            }
        }
    }
};

} // namespace

struct WorkerPool::State {
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::shared_ptr<Job>> jobs;
    std::vector<std::thread> threads;
    bool stopping = false;
};

WorkerPool& WorkerPool::shared() {
    static WorkerPool pool(std::max(1u, std::thread::hardware_concurrency()) - 1);
    return pool;
}

WorkerPool::WorkerPool(unsigned threadCount) : state_(new State) {
    for (unsigned i = 0; i < threadCount; ++i) {
        state_->threads.emplace_back([state = state_] {
            for (;;) {
                std::shared_ptr<Job> job;
                {
                    std::unique_lock lock(state->mutex);
                    state->wake.wait(lock, [&] { return state->stopping || !state->jobs.empty(); });
                    if (state->stopping) return;
                    job = state->jobs.front();
                    if (job->next.load() >= job->chunks) {
                        state->jobs.pop_front();
                        continue;
                    }
                }
                job->work();
            }
        });
    }
}

WorkerPool::~WorkerPool() {
    {
        std::lock_guard lock(state_->mutex);
        state_->stopping = true;
    }
    state_->wake.notify_all();
    for (auto& thread : state_->threads) thread.join();
    delete state_;
}

unsigned WorkerPool::threadCount() const { return static_cast<unsigned>(state_->threads.size()); }

void WorkerPool::parallelFor(std::size_t count, std::size_t minChunk,
                             const std::function<void(std::size_t, std::size_t)>& body) {
    if (count == 0) return;
    minChunk = std::max<std::size_t>(1, minChunk);
    std::size_t workers = state_->threads.size() + 1;
    // About four chunks per thread balances uneven strips without much overhead.
    std::size_t chunk = std::max(minChunk, (count + workers * 4 - 1) / (workers * 4));
    std::size_t chunks = (count + chunk - 1) / chunk;
    if (chunks == 1 || state_->threads.empty()) {
        body(0, count);
        return;
    }
    auto job = std::make_shared<Job>();
    job->count = count;
    job->chunk = chunk;
    job->chunks = chunks;
    job->body = &body;
    {
        std::lock_guard lock(state_->mutex);
        state_->jobs.push_back(job);
    }
    state_->wake.notify_all();
    job->work();
    {
        std::unique_lock lock(job->mutex);
        job->finished.wait(lock, [&] { return job->done.load() == job->chunks; });
    }
    {
        std::lock_guard lock(state_->mutex);
        auto it = std::find(state_->jobs.begin(), state_->jobs.end(), job);
        if (it != state_->jobs.end()) state_->jobs.erase(it);
    }
    if (job->error) std::rethrow_exception(job->error);
}

} // namespace platform::foundation
