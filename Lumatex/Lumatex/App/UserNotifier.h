// The desktop's user notifications as the application delegate uses them: asking whether notifications may be shown,
// the categories with their actions, notifications that show after a delay, and the user's answer to one. The
// application uses FreedesktopNotifier; tests use their own.
#pragma once

#include <QMap>
#include <QString>
#include <QVector>
#include <chrono>
#include <exception>
#include <functional>
#include <optional>

namespace lumatex {

struct NotificationAction {
    QString identifier;
    QString title;
};

struct NotificationCategory {
    QString identifier;
    QVector<NotificationAction> actions;
};

struct NotificationContent {
    QString title;
    QString body;
    QMap<QString, QString> userInfo;
    QString categoryIdentifier;
    std::optional<int> badge;
    // The default notification sound.
    bool sound = false;
};

// The user's answer: the action chosen (defaultActionIdentifier for a click on the notification itself) of a
// notification of that category and user info.
struct NotificationResponse {
    QString categoryIdentifier;
    QString actionIdentifier;
    QMap<QString, QString> userInfo;
};

class UserNotifier {
public:
    static constexpr const char* defaultActionIdentifier = "default";
    using AuthorizationAnswer = std::function<void(bool granted, std::exception_ptr error)>;
    // Called with the answer and a completion the delegate calls once it is done.
    using ResponseHandler = std::function<void(const NotificationResponse& response, std::function<void()> done)>;

    virtual ~UserNotifier() = default;
    // The answer may come later, on the main thread.
    virtual void requestAuthorization(AuthorizationAnswer answer) = 0;
    // Replaces every category.
    virtual void setNotificationCategories(const QVector<NotificationCategory>& categories) = 0;
    // None: no delegate, answers are dropped.
    virtual void setDelegate(ResponseHandler handler) = 0;
    // Shows the notification once the delay has passed; done gets an error when it could not be shown.
    virtual void add(const QString& identifier, const NotificationContent& content, std::chrono::milliseconds delay,
                     std::function<void(std::exception_ptr error)> done) = 0;
};

} // namespace lumatex
