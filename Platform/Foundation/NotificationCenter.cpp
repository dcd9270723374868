#include "Platform/Foundation/NotificationCenter.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace platform::foundation {

struct ObserverToken::Entry {
    std::string name;
    const void* object = nullptr;
    NotificationCenter::Handler handler;

    // Guards removed and callers: the threads inside handler right now, once per nested call.
    std::mutex mutex;
    std::condition_variable idle;
    bool removed = false;
    std::vector<std::thread::id> callers;

    bool calledByOtherThread(std::thread::id self) const {
        return std::any_of(callers.begin(), callers.end(), [&](auto id) { return id != self; });
    }
};

struct ObserverToken::Registry {
    std::mutex mutex;
    std::vector<std::shared_ptr<Entry>> entries;
};

namespace {

// Marks the entry removed, then waits until no other thread is inside its handler. A call on this thread (the
// observer removing itself, or being removed from a nested post) is up the stack and cannot be waited for.
void retire(ObserverToken::Entry& entry) {
    std::unique_lock lock(entry.mutex);
    entry.removed = true;
    auto self = std::this_thread::get_id();
    entry.idle.wait(lock, [&] { return !entry.calledByOtherThread(self); });
}

} // namespace

ObserverToken& ObserverToken::operator=(ObserverToken&& other) noexcept {
    if (this != &other) {
        remove();
        entry_ = std::move(other.entry_);
        registry_ = std::move(other.registry_);
    }
    return *this;
}

ObserverToken::~ObserverToken() {
    remove();
}

void ObserverToken::remove() {
    auto entry = std::move(entry_);
    entry_ = nullptr;
    if (!entry) return;
    retire(*entry);
    if (auto registry = registry_.lock()) {
        std::lock_guard lock(registry->mutex);
        std::erase(registry->entries, entry);
    }
    registry_.reset();
}

NotificationCenter& NotificationCenter::defaultCenter() {
    static NotificationCenter center;
    return center;
}

NotificationCenter::NotificationCenter() : registry_(std::make_shared<ObserverToken::Registry>()) {}

NotificationCenter::~NotificationCenter() {
    // Tokens that outlive the center keep their entries; retire them so no late post can reach them.
    std::vector<std::shared_ptr<ObserverToken::Entry>> entries;
    {
        std::lock_guard lock(registry_->mutex);
        entries.swap(registry_->entries);
    }
    for (auto& entry : entries)
        retire(*entry);
}

ObserverToken NotificationCenter::addObserver(std::string name, const void* object, Handler handler) {
    auto entry = std::make_shared<ObserverToken::Entry>();
    entry->name = std::move(name);
    entry->object = object;
    entry->handler = std::move(handler);
    {
        std::lock_guard lock(registry_->mutex);
        registry_->entries.push_back(entry);
    }
    return ObserverToken(std::move(entry), registry_);
}

void NotificationCenter::post(const Notification& notification) {
    std::vector<std::shared_ptr<ObserverToken::Entry>> targets;
    {
        std::lock_guard lock(registry_->mutex);
        for (const auto& entry : registry_->entries) {
            if (!entry->name.empty() && entry->name != notification.name) continue;
            if (entry->object && entry->object != notification.object) continue;
            targets.push_back(entry);
        }
    }
    auto self = std::this_thread::get_id();
    for (const auto& entry : targets) {
        {
            std::lock_guard lock(entry->mutex);
            if (entry->removed) continue;
            entry->callers.push_back(self);
        }
        // Leaves the callers list also when the handler throws, so a removal never waits forever.
        struct Leave {
            ObserverToken::Entry& entry;
            std::thread::id self;
            ~Leave() {
                std::lock_guard lock(entry.mutex);
                entry.callers.erase(std::find(entry.callers.begin(), entry.callers.end(), self));
                entry.idle.notify_all();
            }
        } leave{*entry, self};
        entry->handler(notification);
    }
}

void NotificationCenter::post(std::string name, const void* object, UserInfo userInfo) {
    post(Notification{std::move(name), object, std::move(userInfo)});
}

} // namespace platform::foundation
