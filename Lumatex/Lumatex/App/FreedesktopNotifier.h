// User notifications through the desktop's notification server (org.freedesktop.Notifications on the session bus).
// Authorisation is the server answering; actions are sent only when it shows actions. The body is escaped unless the
// server says it reads no markup, so a file name never becomes markup. The server's ActionInvoked signal becomes the
// delegate's response. Without a session bus nothing is shown: notifications are only logged.
#pragma once

#include <QMap>
#include <QObject>
#include <QStringList>
#include <optional>

#include "Lumatex/Lumatex/App/UserNotifier.h"

namespace lumatex {

class FreedesktopNotifier : public QObject, public UserNotifier {
    Q_OBJECT
public:
    static constexpr const char* service = "org.freedesktop.Notifications";
    static constexpr const char* path = "/org/freedesktop/Notifications";
    static constexpr const char* interface = "org.freedesktop.Notifications";
    static constexpr const char* applicationName = "Lumatex";
    static constexpr const char* iconName = "lumatex";
    static constexpr const char* soundName = "complete";

    FreedesktopNotifier();

    void requestAuthorization(AuthorizationAnswer answer) override;
    void setNotificationCategories(const QVector<NotificationCategory>& categories) override;
    void setDelegate(ResponseHandler handler) override;
    void add(const QString& identifier, const NotificationContent& content, std::chrono::milliseconds delay,
             std::function<void(std::exception_ptr error)> done) override;

    // The body as sent to a server with these capabilities (none: not known).
    static QString bodyFor(const QString& text, const std::optional<QStringList>& capabilities);

private slots:
    void actionInvoked(uint id, const QString& actionKey);
    void notificationClosed(uint id, uint reason);

private:
    void send(const NotificationContent& content, std::function<void(std::exception_ptr)> done);
    bool connectSignals();

    std::optional<QStringList> capabilities_;
    QVector<NotificationCategory> categories_;
    ResponseHandler delegate_;
    bool signalsConnected_ = false;
    // What the server's ids stand for, until the server closes them.
    QMap<uint, NotificationContent> shown_;
};

} // namespace lumatex
