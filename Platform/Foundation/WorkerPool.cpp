#include "Platform/Foundation/WorkerPool.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "Platform/Foundation/UserDefaults.h"

namespace platform::foundation {

namespace {

// One parallelFor call. Its items are claimed in chunks by any thread that helps: each claim takes a share of
// what is left, so chunks shrink towards minChunk as the loop nears its end and threads that free up late still
// find small pieces, while the early claims stay large enough to keep their cost negligible.
struct Job {
    std::size_t count = 0;
    std::size_t minChunk = 1;
    std::size_t divisor = 1; // a claim takes about 1/divisor of the items left
    const std::function<void(std::size_t, std::size_t)>* body = nullptr;
    std::atomic<std::size_t> next{0};
    std::atomic<std::size_t> done{0}; // items finished
    std::mutex mutex;
    std::condition_variable finished;
    std::exception_ptr error;

    bool hasChunksLeft() const { return next.load() < count; }
    bool isFinished() const { return done.load() == count; }

    // Claims the next chunk into [begin, end); false when every item is claimed.
    bool claim(std::size_t& begin, std::size_t& end) {
        std::size_t at = next.load();
        for (;;) {
            if (at >= count) return false;
            const std::size_t left = count - at;
            const std::size_t take = std::min(left, std::max(minChunk, (left + divisor - 1) / divisor));
            if (next.compare_exchange_weak(at, at + take)) {
                begin = at;
                end = at + take;
                return true;
            }
        }
    }

    // Runs chunks until none is left, or until goOn() answers false before a chunk.
    template <class GoOn> void work(GoOn goOn) {
        for (;;) {
            if (!goOn()) return;
            std::size_t begin = 0, end = 0;
            if (!claim(begin, end)) return;
            try {
                (*body)(begin, end);
            } catch (...) {
                std::lock_guard lock(mutex);
                if (!error) error = std::current_exception();
            }
            if (done.fetch_add(end - begin) + (end - begin) == count) {
                std::lock_guard lock(mutex);
                finished.notify_all();
            }
        }
    }
};

// How many loops of any pool the thread is working in: a thread counts once towards the limit, however deep its
// nested loops go.
thread_local int loopDepth = 0;

} // namespace

struct WorkerPool::State {
    std::mutex mutex;
    std::condition_variable wake; // a job was added, or a thread stopped working
    std::deque<std::shared_ptr<Job>> jobs;
    std::vector<std::thread> threads;
    std::atomic<unsigned> limit{0};
    std::atomic<unsigned> working{0}; // threads inside loops, callers and pool threads; changed under mutex
    bool stopping = false;
    std::function<void()> leftLoopHook; // set before the threads start, never changed

    bool hasRoom() const {
        const unsigned bound = limit.load();
        return bound == 0 || working.load() < bound;
    }
    // A pool thread leaves its loop before its next chunk when callers have come since it joined.
    bool withinLimit() const {
        const unsigned bound = limit.load();
        return bound == 0 || working.load() <= bound;
    }

    // The first job with chunks left, when there is room for one more thread; drops exhausted jobs from the front.
    // Called with mutex held.
    std::shared_ptr<Job> joinable() {
        while (!jobs.empty() && !jobs.front()->hasChunksLeft())
            jobs.pop_front();
        if (jobs.empty() || !hasRoom()) return nullptr;
        for (const auto& job : jobs)
            if (job->hasChunksLeft()) return job;
        return nullptr;
    }

    // A thread starts or stops working in a loop; only its outermost loop counts.
    void enter() {
        if (loopDepth++ > 0) return;
        std::lock_guard lock(mutex);
        ++working;
    }
    void leave() {
        if (--loopDepth > 0) return;
        {
            std::lock_guard lock(mutex);
            --working;
        }
        wake.notify_one();
    }

    void serve() {
        for (;;) {
            std::shared_ptr<Job> job;
            {
                std::unique_lock lock(mutex);
                wake.wait(lock, [&] { return stopping || (job = joinable()) != nullptr; });
                if (stopping) return;
                ++working;
            }
            ++loopDepth;
            job->work([this] { return withinLimit(); });
            leave();
            if (leftLoopHook) leftLoopHook();
        }
    }
};

WorkerPool& WorkerPool::shared() {
    static WorkerPool pool(std::max(1u, std::thread::hardware_concurrency()) - 1);
    static const ObserverToken followsTheDefault = [] {
        auto& defaults = UserDefaults::standard();
        auto apply = [&defaults] {
            const long long limit = defaults.integer(threadLimitKey);
            pool.setThreadLimit(limit >= 1 ? static_cast<unsigned>(std::min<long long>(limit, 1 << 16)) : 0);
        };
        apply();
        return defaults.observe(threadLimitKey, [apply](const std::string&, const auto&) { apply(); });
    }();
    return pool;
}

WorkerPool::WorkerPool(unsigned threadCount, std::function<void()> leftLoopHook) : state_(new State) {
    state_->leftLoopHook = std::move(leftLoopHook);
    for (unsigned i = 0; i < threadCount; ++i)
        state_->threads.emplace_back([state = state_] { state->serve(); });
}

WorkerPool::~WorkerPool() {
    {
        std::lock_guard lock(state_->mutex);
        state_->stopping = true;
    }
    state_->wake.notify_all();
    for (auto& thread : state_->threads)
        thread.join();
    delete state_;
}

unsigned WorkerPool::threadCount() const {
    return static_cast<unsigned>(state_->threads.size());
}

void WorkerPool::setThreadLimit(unsigned limit) {
    {
        // Under the mutex, so that a thread deciding to wait sees either the old limit and the wake-up or the new one.
        std::lock_guard lock(state_->mutex);
        state_->limit.store(limit);
    }
    state_->wake.notify_all();
}

unsigned WorkerPool::threadLimit() const {
    return state_->limit.load();
}

void WorkerPool::parallelFor(std::size_t count, std::size_t minChunk,
                             const std::function<void(std::size_t, std::size_t)>& body) {
    if (count == 0) return;
    minChunk = std::max<std::size_t>(1, minChunk);
    std::size_t workers = state_->threads.size() + 1;
    if (const unsigned limit = state_->limit.load(); limit != 0) workers = std::min<std::size_t>(workers, limit);
    if (count <= minChunk || workers == 1) {
        body(0, count);
        return;
    }
    auto job = std::make_shared<Job>();
    job->count = count;
    job->minChunk = minChunk;
    // The first claims take about a quarter of an even share each, as many as balance uneven items; later ones less.
    job->divisor = workers * 4;
    job->body = &body;
    state_->enter();
    {
        std::lock_guard lock(state_->mutex);
        state_->jobs.push_back(job);
    }
    state_->wake.notify_all();
    job->work([] { return true; });
    {
        std::unique_lock lock(job->mutex);
        job->finished.wait(lock, [&] { return job->isFinished(); });
    }
    {
        std::lock_guard lock(state_->mutex);
        auto it = std::find(state_->jobs.begin(), state_->jobs.end(), job);
        if (it != state_->jobs.end()) state_->jobs.erase(it);
    }
    state_->leave();
    if (job->error) std::rethrow_exception(job->error);
}

} // namespace platform::foundation
