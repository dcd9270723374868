// Stand-ins of the desktop's session services for tests that run in a session bus of their own (dbus-run-session):
// a file manager (org.freedesktop.FileManager1) that records what it was asked to show, and a notification server
// (org.freedesktop.Notifications) that records the notifications it gets and can report a clicked action. They live
// on a second connection of the test's own process, so the code under test reaches them over the real bus.
#pragma once

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QDateTime>
#include <QStringList>
#include <QVariantMap>

namespace surfkit::ui::testing {

class FakeFileManager : public QDBusVirtualObject {
public:
    QList<QStringList> shownItems;

    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        if (message.member() != QLatin1String("ShowItems")) return false;
        shownItems << message.arguments().value(0).toStringList();
        connection.send(message.createReply());
        return true;
    }
};

class FakeNotificationServer : public QDBusVirtualObject {
public:
    struct Notice {
        uint id = 0;
        QString appName;
        QString summary;
        QString body;
        QStringList actions;
        QVariantMap hints;
        qint64 receivedAt = 0; // ms since the epoch
    };

    QStringList capabilities{QStringLiteral("actions"), QStringLiteral("body"), QStringLiteral("body-markup")};
    QList<Notice> notices;
    QList<uint> closed;
    int capabilityQueries = 0;

    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        const QString member = message.member();
        if (member == QLatin1String("GetCapabilities")) {
            ++capabilityQueries;
            connection.send(message.createReply(QVariant(capabilities)));
        } else if (member == QLatin1String("Notify")) {
            const QVariantList args = message.arguments();
            Notice notice;
            notice.id = nextId_++;
            notice.appName = args.value(0).toString();
            notice.summary = args.value(3).toString();
            notice.body = args.value(4).toString();
            notice.actions = args.value(5).toStringList();
            notice.hints = qdbus_cast<QVariantMap>(args.value(6));
            notice.receivedAt = QDateTime::currentMSecsSinceEpoch();
            notices << notice;
            connection.send(message.createReply(QVariant::fromValue(notice.id)));
        } else if (member == QLatin1String("CloseNotification")) {
            closed << message.arguments().value(0).toUInt();
            connection.send(message.createReply());
        } else if (member == QLatin1String("GetServerInformation")) {
            connection.send(message.createReply(QVariantList{QStringLiteral("fake"), QStringLiteral("tests"),
                                                             QStringLiteral("1"), QStringLiteral("1.2")}));
        } else {
            return false;
        }
        return true;
    }

    // Reports that the user chose the action of the notification, as a server does.
    void invokeAction(uint id, const QString& actionKey) {
        QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/Notifications"),
                                                         QStringLiteral("org.freedesktop.Notifications"),
                                                         QStringLiteral("ActionInvoked"));
        signal << id << actionKey;
        connection_.send(signal);
    }
    void setConnection(const QDBusConnection& connection) { connection_ = connection; }

private:
    uint nextId_ = 1;
    QDBusConnection connection_{QString()};
};

// Both services on a connection of their own; each can be withdrawn to test what happens without it.
class FakeSessionServices {
public:
    FakeSessionServices() : connection_(QDBusConnection::connectToBus(QDBusConnection::SessionBus, name())) {
        notifications.setConnection(connection_);
    }
    ~FakeSessionServices() { QDBusConnection::disconnectFromBus(name()); }

    bool connected() const { return connection_.isConnected(); }
    bool startFileManager() {
        return connection_.registerVirtualObject(QStringLiteral("/org/freedesktop/FileManager1"), &fileManager) &&
               connection_.registerService(QStringLiteral("org.freedesktop.FileManager1"));
    }
    void stopFileManager() {
        connection_.unregisterService(QStringLiteral("org.freedesktop.FileManager1"));
        connection_.unregisterObject(QStringLiteral("/org/freedesktop/FileManager1"));
    }
    bool startNotifications() {
        return connection_.registerVirtualObject(QStringLiteral("/org/freedesktop/Notifications"), &notifications) &&
               connection_.registerService(QStringLiteral("org.freedesktop.Notifications"));
    }

    FakeFileManager fileManager;
    FakeNotificationServer notifications;

private:
    static QString name() { return QStringLiteral("lumatex-fake-session-services"); }
    QDBusConnection connection_;
};

} // namespace surfkit::ui::testing
