// The "Export finished" notification over the real session bus (a bus of the test's own, with a fake notification
// server and file manager on it): asked for after start-up, shown 2 s after the export with the "Show" action and
// the path escaped; choosing "Show" reveals the exported file in the file manager, a click on the notification does
// not. Without a server, nothing is registered and start-up goes on.
#include <QDateTime>
#include <QUrl>

#include "Lumatex/Lumatex/App/AppDelegate.h"
#include "Lumatex/Lumatex/App/Application.h"
#include "Lumatex/Lumatex/App/DocumentController.h"
#include "Lumatex/Lumatex/App/FreedesktopNotifier.h"
#include "Lumatex/Lumatex/App/ProcessSetup.h"
#include "SurfkitUI/Controls/tests/FakeSessionServices.h"
#include "SurfkitUI/Controls/tests/UiTestSupport.h"

using namespace lumatex;
using namespace surfkit::ui::testing;

class NotificationTests : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        QVERIFY2(QDBusConnection::sessionBus().isConnected(), "run under dbus-run-session");
        setUpProcess();
        QApplication::setQuitOnLastWindowClosed(false);
    }

    void showRevealsTheExportedFile() {
        FakeSessionServices services;
        QVERIFY(services.startNotifications());
        QVERIFY(services.startFileManager());
        Application application;
        application.appDelegate().applicationDidFinishLaunching();
        QTRY_COMPARE(services.notifications.capabilityQueries, 1);

        const QString exported = QStringLiteral("/tmp/exports/Tom & <Jerry>.glb");
        const qint64 posted = QDateTime::currentMSecsSinceEpoch();
        application.appDelegate().postExportFinishedNotification(exported.toStdString(), true);
        QTest::qWait(1500);
        QVERIFY(services.notifications.notices.isEmpty()); // not yet
        QTRY_COMPARE_WITH_TIMEOUT(services.notifications.notices.size(), 1, 3000);
        const auto notice = services.notifications.notices.front();
        QVERIFY(notice.receivedAt - posted >= 1995);
        QCOMPARE(notice.appName, QStringLiteral("Lumatex"));
        QCOMPARE(notice.summary, QStringLiteral("Export finished"));
        QCOMPARE(notice.body, QStringLiteral("/tmp/exports/Tom &amp; &lt;Jerry&gt;.glb"));
        QCOMPARE(notice.actions, (QStringList{"SHOW_ACTION", "Show"}));
        QCOMPARE(notice.hints.value(QStringLiteral("sound-name")).toString(), QStringLiteral("complete"));

        services.notifications.invokeAction(notice.id, QStringLiteral("default"));
        QTest::qWait(100);
        QVERIFY(services.fileManager.shownItems.isEmpty());
        services.notifications.invokeAction(notice.id, QStringLiteral("SHOW_ACTION"));
        QTRY_COMPARE(services.fileManager.shownItems.size(), 1);
        QCOMPARE(services.fileManager.shownItems.front(), QStringList{QUrl::fromLocalFile(exported).toString()});
        QVERIFY(closeAll(application));
    }

    void withoutAServerNothingIsRegistered() {
        FakeSessionServices services; // no notification server on the bus
        Application application;
        auto notifier = std::make_shared<FreedesktopNotifier>();
        application.appDelegate().setUserNotifier(notifier);
        std::optional<bool> granted;
        notifier->requestAuthorization([&](bool answer, std::exception_ptr) { granted = answer; });
        QTRY_VERIFY(granted.has_value());
        QVERIFY(!*granted);
        application.appDelegate().applicationDidFinishLaunching();
        application.appDelegate().postExportFinishedNotification("/tmp/a.glb", false);
        QTest::qWait(2300);
        QVERIFY(services.notifications.notices.isEmpty());
        QVERIFY(closeAll(application));
    }

private:
    static bool closeAll(Application& application) {
        bool closed = false;
        application.documentController().closeAllDocuments([&](bool all) { closed = all; });
        return QTest::qWaitFor([&] { return closed; });
    }
};

SURFKIT_UI_TEST_MAIN(NotificationTests)
#include "NotificationTests.moc"
