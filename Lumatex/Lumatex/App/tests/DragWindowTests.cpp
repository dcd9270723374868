// The document windows' shared behaviour: the frame from "MainWindowFrame" (fitted to the screen) or the default
// rule, the clicks refused with a beep while an image edit runs, the close that waits half a second of main-queue
// time after the popovers are put away, and the toolbar refreshed when it is shown.
#include <QGuiApplication>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QToolBar>
#include <chrono>

#include "Lumatex/Lumatex/App/DocumentWindowContent.h"
#include "Lumatex/Lumatex/App/DragWindow.h"
#include "Lumatex/Lumatex/App/RectText.h"
#include "Platform/Foundation/MainQueue.h"
#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/Foundation/UserDefaults.h"
#include "SurfkitUI/Controls/tests/UiTestSupport.h"

using namespace std::chrono_literals;
using lumatex::DragWindow;
using platform::foundation::MainQueue;
using platform::foundation::NotificationCenter;
using platform::foundation::UserDefaults;
using surfkit::ui::testing::beepCount;

namespace {

// Records what the window asks of its toolbar, into a list the test reads.
class RecordingToolbar : public lumatex::DocumentWindowToolbar {
public:
    // The bar and the log are borrowed: the bar belongs to the window that made it, and the tests
    // declare the log ahead of the window so that it outlives this object.
    RecordingToolbar(QToolBar* bar, QStringList* log) : bar_(bar), log_(log) {}
    QToolBar* toolbar() const override { return bar_; }
    void updateToolbar() override { *log_ << QStringLiteral("toolbar.updateToolbar"); }
    void updateSidebarControl() override { *log_ << QStringLiteral("toolbar.updateSidebarControl"); }
    void updateDisplayScale() override { *log_ << QStringLiteral("toolbar.updateDisplayScale"); }
    void prepareForWindowClose() override { *log_ << QStringLiteral("toolbar.prepareForWindowClose"); }

private:
    QToolBar* bar_;
    QStringList* log_;
};

// Writes to the same kind of list as the toolbar double; given one list, the two show the order of
// their calls as well as the calls themselves.
class RecordingContent : public lumatex::DocumentWindowContent {
public:
    explicit RecordingContent(QStringList* log) : log_(log) {}
    void willCloseWindow() override { *log_ << QStringLiteral("content.willCloseWindow"); }

private:
    QStringList* log_;
};

// A scheduler that keeps what is asked of it until the test lets the time pass.
struct ManualScheduler {
    std::vector<std::pair<std::chrono::milliseconds, std::function<void()>>> waiting;
    // The installed lambda keeps a pointer to this object, so the object must stay where it is
    // until the scheduler is replaced.
    void install() {
        DragWindow::setScheduler([this](std::chrono::milliseconds delay, std::function<void()> task) {
            waiting.emplace_back(delay, std::move(task));
        });
    }
    // Runs what is due after `time` of main-queue time.
    void pass(std::chrono::milliseconds time) {
        // The list is moved out before anything runs, so a task that schedules another appends to
        // a fresh list instead of disturbing this loop; the new task waits for a later pass.
        auto due = std::move(waiting);
        waiting.clear();
        for (auto& [delay, task] : due) {
            // A task not yet due goes back with the rest of its delay: 500 ms passed by 499 ms
            // leaves 1 ms, and a following pass of 1 ms runs it.
            if (delay <= time)
                task();
            else
                waiting.emplace_back(delay - time, std::move(task));
        }
    }
};

} // namespace

class DragWindowTests : public QObject {
    Q_OBJECT
private slots:
    // Runs after each test and each data row, also after a failed one. The stored frame, the edit
    // session and the scheduler are reached without a window, so they would otherwise carry over
    // into the next test.
    void cleanup() {
        UserDefaults::standard().removeObject(DragWindow::mainWindowFrameKey);
        NotificationCenter::defaultCenter().post(DragWindow::editEndNotification);
        // By now the test's ManualScheduler is gone, and the lambda it installed would point at a
        // dead object.
        DragWindow::setScheduler(nullptr);
    }

    // On the test's screen, 800 x 800 points: a stored frame is fitted to it.
    void theFrameComesFromTheDefaultsOnlyWhenLargerThan1024By720_data() {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QRect>("applied");
        // A null text stores nothing, and a null rectangle means that the default rule is
        // expected.
        QTest::newRow("none") << QString() << QRect();
        QTest::newRow("1024 x 720") << QStringLiteral("{{40, 30}, {1024, 720}}") << QRect();
        // Both sides must exceed the limit: here only the height does, in the next row only the
        // width.
        QTest::newRow("1024 x 721") << QStringLiteral("{{40, 30}, {1024, 721}}") << QRect();
        QTest::newRow("1025 x 720") << QStringLiteral("{{40, 30}, {1025, 720}}") << QRect();
        // The width of 1025 is cut to 800, which forces x from 40 to 0; the height stays, since 30
        // + 721 = 751 still fits.
        QTest::newRow("1025 x 721") << QStringLiteral("{{40, 30}, {1025, 721}}") << QRect(0, 30, 800, 721);
        // The height of 760.6 is rounded to 761, not truncated to 760.
        QTest::newRow("fractions") << QStringLiteral("{{40.4, 30}, {1100.6, 760.6}}") << QRect(0, 30, 800, 761);
        // 500 + 760 = 1260 passes the bottom edge at 800, so the frame keeps its height and moves
        // up to 800 - 760 = 40.
        QTest::newRow("off the screen's bottom") << QStringLiteral("{{0, 500}, {1100, 760}}") << QRect(0, 40, 800, 760);
        QTest::newRow("from a larger screen") << QStringLiteral("{{0, 0}, {3200, 1962}}") << QRect(0, 0, 800, 800);
        // A size alone does not parse as a frame, so the window falls back to the default rule.
        QTest::newRow("not a rectangle") << QStringLiteral("{1100, 800}") << QRect();
    }
    void theFrameComesFromTheDefaultsOnlyWhenLargerThan1024By720() {
        QFETCH(QString, stored);
        QFETCH(QRect, applied);
        const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
        if (area != QRect(0, 0, 800, 800)) QSKIP("the rows are for a screen of 800 x 800 points");
        // The frame has to be stored before the window is constructed: the window is never shown
        // here, and its first resize is already checked right after construction.
        if (!stored.isNull()) UserDefaults::standard().setString(DragWindow::mainWindowFrameKey, stored.toStdString());
        DragWindow window;
        QVERIFY(window.didInitialResize());
        if (!applied.isNull()) {
            QCOMPARE(window.geometry(), applied);
            return;
        }
        // 61.8 % by 75 % of the primary screen's free area, from 19.1 % of its width and 12.5 % of its height.
        const QRect expected(area.x() + int(area.width() * 0.191), area.y() + int(area.height() * 0.125),
                             int(area.width() * 0.618), int(area.height() * 0.75));
        // The products are truncated: for 800 x 800 points, 152.8 gives x 152, 100 gives y 100,
        // 494.4 gives width 494 and 600 gives height 600.
        QCOMPARE(window.geometry(), expected);
    }

    void theFrameTextReadsWhatItWrites() {
        const QRect rect(-20, 35, 1280, 900);
        QCOMPARE(lumatex::stringFromRect(rect), QStringLiteral("{{-20, 35}, {1280, 900}}"));
        QCOMPARE(lumatex::rectFromString(lumatex::stringFromRect(rect)), std::optional<QRect>(rect));
        // A negative width is refused with an empty optional rather than normalized.
        QVERIFY(!lumatex::rectFromString(QStringLiteral("{{0, 0}, {-5, 10}}")));
    }

    void clicksDuringAnEditBeepAndAreRefusedUntilItEnds() {
        DragWindow first;
        DragWindow second;
        auto* button = new QPushButton(QStringLiteral("Press"));
        second.setCentralWidget(button);
        first.show();
        second.show();
        QSignalSpy presses(button, &QPushButton::clicked);
        // Only differences from this count are compared, so beeps from earlier tests do not
        // matter.
        const int beepsBefore = beepCount();

        NotificationCenter::defaultCenter().post(DragWindow::editStartNotification);
        QVERIFY(DragWindow::editingSessionActive());
        QTest::mouseClick(button, Qt::LeftButton);
        QCOMPARE(presses.count(), 0);
        QCOMPARE(beepCount(), beepsBefore + 1);
        // Becoming main is refused with a beep too.
        second.makeMainWindow();
        QCOMPARE(beepCount(), beepsBefore + 2);

        NotificationCenter::defaultCenter().post(DragWindow::editEndNotification);
        QTest::mouseClick(button, Qt::LeftButton);
        QCOMPARE(presses.count(), 1);
        QCOMPARE(beepCount(), beepsBefore + 2);
    }

    // The session is a flag, not a counter: two starts followed by a single end leave it inactive.
    void theLatestEditNotificationWins() {
        DragWindow window;
        auto& center = NotificationCenter::defaultCenter();
        center.post(DragWindow::editStartNotification);
        center.post(DragWindow::editStartNotification);
        center.post(DragWindow::editEndNotification);
        QVERIFY(!DragWindow::editingSessionActive());
    }

    void theCloseButtonClosesHalfASecondAfterThePopoversArePutAway() {
        ManualScheduler scheduler;
        scheduler.install();
        QStringList log;
        auto* window = new DragWindow;
        // The test still asks the window for its visibility after the close and deletes it itself,
        // so Qt must not delete it on closing.
        window->setAttribute(Qt::WA_DeleteOnClose, false);
        auto* bar = window->addToolBar(QStringLiteral("Toolbar"));
        window->setToolbarController(std::make_unique<RecordingToolbar>(bar, &log));
        surfkit::ui::ViewControllerPtr content(new RecordingContent(&log));
        window->setCentralWidget(content->view());
        window->show();

        // The first close is refused, so close() returns false; the window hides only when the
        // scheduled task runs.
        QVERIFY(!window->close());
        QVERIFY(window->isVisible());
        // Nothing before the main queue runs; a second click meanwhile adds nothing.
        QVERIFY(log.isEmpty());
        window->close();
        MainQueue::drain();
        QCOMPARE(log, (QStringList{QStringLiteral("toolbar.prepareForWindowClose"),
                                   QStringLiteral("content.willCloseWindow")}));
        // Two close requests have led to one scheduled task, just as each preparation was logged
        // once.
        QCOMPARE(scheduler.waiting.size(), std::size_t(1));
        scheduler.pass(499ms);
        QVERIFY(window->isVisible());
        scheduler.pass(1ms);
        QVERIFY(!window->isVisible());
        // The delayed close does not run the preparations a second time.
        QCOMPARE(log.size(), 2);
        // The content is released while the window, which holds its view as central widget, still
        // exists.
        content.reset();
        delete window;
    }

    void showingTheToolbarRefreshesItAndHidingDoesNot() {
        QStringList log;
        DragWindow window;
        auto* bar = window.addToolBar(QStringLiteral("Toolbar"));
        window.setToolbarController(std::make_unique<RecordingToolbar>(bar, &log));
        // Hidden first, so that the first toggle shows the bar; the single log entry below also
        // proves that showing the window with a hidden bar refreshes nothing.
        bar->hide();
        window.show();
        window.toggleToolbarShown();
        QVERIFY(bar->isVisible());
        QCOMPARE(log, QStringList{QStringLiteral("toolbar.updateToolbar")});
        window.toggleToolbarShown();
        QVERIFY(!bar->isVisible());
        QCOMPARE(log.size(), 1);
        // A window without a toolbar controller refreshes nothing and does not fail.
        DragWindow bare;
        bare.toggleToolbarShown();
        bare.updateToolbarIfVisible();
    }
};

SURFKIT_UI_TEST_MAIN(DragWindowTests)
#include "DragWindowTests.moc"
