#include "Platform/Scene/Transaction.h"

#include <atomic>

#include "Platform/Scene/ImplicitAnimation.h"

#include <vector>

namespace platform::scene {

namespace {

struct Frame {
    double animationDuration = 0.25;
    bool disableActions = false;
    std::function<void()> completion;
};

struct ThreadState {
    Frame implicit{0.0, false, {}};
    std::vector<Frame> open;

    Frame& current() { return open.empty() ? implicit : open.back(); }
};

ThreadState& threadState() {
    thread_local ThreadState state;
    return state;
}

} // namespace

void Transaction::begin() {
    threadState().open.emplace_back();
    ImplicitAnimation::transactionDidBegin(depth());
}

void Transaction::commit() {
    ThreadState& state = threadState();
    if (state.open.empty()) return;
    std::function<void()> completion = std::move(state.open.back().completion);
    const int closing = depth();
    state.open.pop_back();
    ImplicitAnimation::transactionDidEnd(closing, std::move(completion));
}

void Transaction::flush() {
    std::function<void()> completion = std::move(threadState().implicit.completion);
    threadState().implicit.completion = nullptr;
    ImplicitAnimation::transactionDidEnd(0, std::move(completion));
}

int Transaction::depth() {
    return static_cast<int>(threadState().open.size());
}

double Transaction::animationDuration() {
    return threadState().current().animationDuration;
}
void Transaction::setAnimationDuration(double seconds) {
    threadState().current().animationDuration = seconds;
}
void Transaction::setCompletionBlock(std::function<void()> block) {
    threadState().current().completion = std::move(block);
}
bool Transaction::disableActions() {
    return threadState().current().disableActions;
}
void Transaction::setDisableActions(bool disable) {
    threadState().current().disableActions = disable;
}

std::recursive_mutex& Transaction::mutex() {
    static std::recursive_mutex m;
    return m;
}

namespace {
std::atomic<std::uint64_t> changes{0};
// How many new objects this thread is making: setting up an object no scene holds yet changes nothing a reader
// has seen.
thread_local int making = 0;
} // namespace

std::uint64_t Transaction::changeCount() {
    return changes.load(std::memory_order_acquire);
}

void Transaction::noteChange() {
    if (making == 0) changes.fetch_add(1, std::memory_order_acq_rel);
}

Transaction::MakingNewObject::MakingNewObject() {
    ++making;
}

Transaction::MakingNewObject::~MakingNewObject() {
    --making;
}

void Transaction::lock() {
    mutex().lock();
}
void Transaction::unlock() {
    mutex().unlock();
}

} // namespace platform::scene
