/*
 * Sends notifications to the desktop's server over D-Bus without blocking, and turns the server's
 * signals into calls of the delegate. The reply to requestAuthorization fills capabilities_, which
 * send reads to decide on action buttons and on escaping the body, so authorisation belongs before
 * the first add. A successful Notify reply files the content in shown_ under the server's id, and
 * actionInvoked looks it up there until notificationClosed drops it. Replies, timers and signals
 * all arrive through the event loop.
 */
#include "Lumatex/Lumatex/App/FreedesktopNotifier.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QTimer>
#include <QVariantMap>
#include <stdexcept>

#include "Platform/Foundation/Logger.h"

namespace lumatex {

namespace {

constexpr const char* logCategory = "Notifications";

QDBusMessage methodCall(const char* member) {
    return QDBusMessage::createMethodCall(
        QString::fromLatin1(FreedesktopNotifier::service), QString::fromLatin1(FreedesktopNotifier::path),
        QString::fromLatin1(FreedesktopNotifier::interface), QString::fromLatin1(member));
}

} // namespace

FreedesktopNotifier::FreedesktopNotifier() = default;

// Unknown capabilities are treated like a server that reads markup: "a<b" goes out as "a&lt;b".
// Only a server known to lack "body-markup" gets the raw text, since it would show the entity
// literally.
QString FreedesktopNotifier::bodyFor(const QString& text, const std::optional<QStringList>& capabilities) {
    if (capabilities && !capabilities->contains(QStringLiteral("body-markup"))) return text;
    return text.toHtmlEscaped();
}

void FreedesktopNotifier::requestAuthorization(AuthorizationAnswer answer) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        platform::foundation::logInfo(logCategory, "no session bus: notifications are only logged");
        // No bus is reported as a plain refusal with a null error, whereas a failed call below
        // passes an exception.
        if (answer) answer(false, nullptr);
        return;
    }
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(methodCall("GetCapabilities")), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, answer](QDBusPendingCallWatcher* call) {
        const QDBusPendingReply<QStringList> reply = *call;
        // The watcher is still emitting its signal here, so it must not be deleted directly.
        call->deleteLater();
        if (reply.isError()) {
            platform::foundation::logInfo(logCategory,
                                          "no notification server: " + reply.error().message().toStdString());
            if (answer)
                answer(false, std::make_exception_ptr(std::runtime_error(reply.error().message().toStdString())));
            return;
        }
        // Stored before the answer runs, so a notification sent from inside the answer already
        // sees the capabilities.
        capabilities_ = reply.value();
        if (answer) answer(true, nullptr);
    });
}

void FreedesktopNotifier::setNotificationCategories(const QVector<NotificationCategory>& categories) {
    categories_ = categories;
}

void FreedesktopNotifier::setDelegate(ResponseHandler handler) {
    delegate_ = std::move(handler);
    if (delegate_) connectSignals();
}

// Without a bus the flag stays false, so the next setDelegate tries again.
bool FreedesktopNotifier::connectSignals() {
    if (signalsConnected_) return true;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return false;
    const QString name = QString::fromLatin1(service), objectPath = QString::fromLatin1(path),
                  iface = QString::fromLatin1(interface);
    // The slots are looked up by these strings at run time. Renaming a slot or changing its
    // parameter types still compiles, but the connection then fails.
    signalsConnected_ = bus.connect(name, objectPath, iface, QStringLiteral("ActionInvoked"), this,
                                    SLOT(actionInvoked(uint, QString))) &&
                        bus.connect(name, objectPath, iface, QStringLiteral("NotificationClosed"), this,
                                    SLOT(notificationClosed(uint, uint)));
    return signalsConnected_;
}

void FreedesktopNotifier::add(const QString&, const NotificationContent& content, std::chrono::milliseconds delay,
                              std::function<void(std::exception_ptr)> done) {
    // Even a zero delay goes through the event loop, so done does not run inside add. Destroying
    // the notifier drops pending timers, and their done is then not called.
    QTimer::singleShot(delay, Qt::PreciseTimer, this, [this, content, done] { send(content, done); });
}

void FreedesktopNotifier::send(const NotificationContent& content, std::function<void(std::exception_ptr)> done) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        platform::foundation::logInfo(logCategory, (content.title + QStringLiteral(": ") + content.body).toStdString());
        if (done) done(nullptr);
        return;
    }
    QStringList actions;
    // Until the capabilities are known, no actions are offered.
    const bool showsActions = capabilities_ && capabilities_->contains(QStringLiteral("actions"));
    // The protocol wants one flat list of alternating key and label, so two actions give four
    // strings. The key is what comes back in actionInvoked.
    for (const NotificationCategory& category : categories_)
        if (category.identifier == content.categoryIdentifier && showsActions)
            for (const NotificationAction& action : category.actions)
                actions << action.identifier << action.title;
    QVariantMap hints;
    if (content.sound)
        hints.insert(QStringLiteral("sound-name"), QString::fromLatin1(soundName));
    else
        hints.insert(QStringLiteral("suppress-sound"), true);

    QDBusMessage call = methodCall("Notify");
    // Order and D-Bus types must match Notify's signature, hence the explicit uint and int. The 0
    // asks for a new notification instead of replacing one, and -1 leaves the expiry to the
    // server.
    call << QString::fromLatin1(applicationName) << uint(0) << QString::fromLatin1(iconName) << content.title
         << bodyFor(content.body, capabilities_) << actions << hints << int(-1);
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, content, done](QDBusPendingCallWatcher* w) {
        const QDBusPendingReply<uint> reply = *w;
        w->deleteLater();
        if (reply.isError()) {
            platform::foundation::logInfo(logCategory,
                                          "the notification was not shown: " + reply.error().message().toStdString());
            if (done) done(std::make_exception_ptr(std::runtime_error(reply.error().message().toStdString())));
            return;
        }
        shown_.insert(reply.value(), content);
        if (done) done(nullptr);
    });
}

void FreedesktopNotifier::actionInvoked(uint id, const QString& actionKey) {
    const auto it = shown_.constFind(id);
    // An id that is not in shown_, such as one belonging to another program's notification, is
    // ignored.
    if (it == shown_.constEnd() || !delegate_) return;
    NotificationResponse response;
    response.categoryIdentifier = it->categoryIdentifier;
    response.actionIdentifier = actionKey;
    response.userInfo = it->userInfo;
    delegate_(response, [] {});
}

void FreedesktopNotifier::notificationClosed(uint id, uint) {
    shown_.remove(id);
}

} // namespace lumatex
