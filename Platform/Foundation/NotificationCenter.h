// Broadcasts named notifications to observers, synchronously on the posting thread. Observers may filter by name
// and by sending object; each registration is an ObserverToken that unregisters when it is destroyed.
#pragma once

#include <any>
#include <functional>
#include <map>
#include <memory>
#include <string>

namespace platform::foundation {

// Extra values of a notification, by key ("Color", "Key" ...).
using UserInfo = std::map<std::string, std::any>;

struct Notification {
    std::string name;
    // The sender, by identity only: it is compared by address and never read through. The poster keeps it alive
    // for the length of the post; an observer must not keep the pointer beyond its call.
    const void* object = nullptr;
    UserInfo userInfo;

    // The user-info value under key when it holds a T; none otherwise.
    template <class T> const T* value(const std::string& key) const {
        auto it = userInfo.find(key);
        return it == userInfo.end() ? nullptr : std::any_cast<T>(&it->second);
    }
};

class NotificationCenter;

// One observer registration. Move-only; destroying it or calling remove() unregisters the observer, and once that
// returns the observer is never called again, also when a post is running on another thread at that moment.
class [[nodiscard]] ObserverToken {
public:
    ObserverToken() = default;
    ObserverToken(ObserverToken&& other) noexcept = default;
    ObserverToken& operator=(ObserverToken&& other) noexcept;
    ObserverToken(const ObserverToken&) = delete;
    ObserverToken& operator=(const ObserverToken&) = delete;
    ~ObserverToken();

    void remove();
    bool isActive() const { return entry_ != nullptr; }

    struct Entry;
    struct Registry;

private:
    friend class NotificationCenter;
    ObserverToken(std::shared_ptr<Entry> entry, std::weak_ptr<Registry> registry)
        : entry_(std::move(entry)), registry_(std::move(registry)) {}

    std::shared_ptr<Entry> entry_;
    std::weak_ptr<Registry> registry_;
};

// Thread-safe. Delivery order is registration order; an observer added during a post is not called for that post.
// Removal waits for a call of the same observer running on another thread to return, so two observers running at
// once on two threads must not remove each other.
class NotificationCenter {
public:
    using Handler = std::function<void(const Notification&)>;

    static NotificationCenter& defaultCenter();

    NotificationCenter();
    ~NotificationCenter();
    NotificationCenter(const NotificationCenter&) = delete;
    NotificationCenter& operator=(const NotificationCenter&) = delete;

    // Observes notifications called name (empty: every name) sent by object (null: any sender).
    ObserverToken addObserver(std::string name, const void* object, Handler handler);
    void removeObserver(ObserverToken& token) { token.remove(); }

    void post(const Notification& notification);
    void post(std::string name, const void* object = nullptr, UserInfo userInfo = {});

private:
    std::shared_ptr<ObserverToken::Registry> registry_;
};

} // namespace platform::foundation
