// The main queue on the Qt event loop: work from other threads arrives in order on the GUI thread, delayed work never
// runs early, end-of-turn work runs after the event in hand and the work queued before it, and so the undo manager
// makes one group of what one event registers.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QPushButton>
#include <QThread>
#include <atomic>
#include <thread>
#include <vector>

#include "Lumatex/Lumatex/App/QtMainQueueBackend.h"
#include "Platform/Foundation/MainQueue.h"
#include "Platform/Foundation/UndoManager.h"
#include "SurfkitUI/Controls/tests/UiTestSupport.h"

using namespace std::chrono_literals;
using platform::foundation::MainQueue;

// The tests drive the static MainQueue calls with only the Qt backend installed, not the whole
// process set-up. Work is queued from worker threads or from a button's click handler, and it runs
// when a test turns the Qt loop, by a QTRY wait, processEvents or the queue's own runUntil and
// drain. The queued blocks write to locals of the test by reference, so each test waits for them
// before it compares.
class QtMainQueueBackendTests : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { MainQueue::installBackend(std::make_shared<lumatex::QtMainQueueBackend>()); }

    void workFromManyThreadsKeepsEachThreadsOrderAndRunsOnTheGuiThread() {
        // Plain variables are enough here, as only the queued blocks on the GUI thread write them;
        // workersSeeMain is atomic because four threads may set it.
        std::vector<std::pair<int, int>> ran;
        bool allOnGuiThread = true;
        std::atomic<bool> workersSeeMain{false};
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t)
            threads.emplace_back([&, t] {
                if (MainQueue::isMain()) workersSeeMain = true;
                for (int i = 0; i < 200; ++i)
                    MainQueue::async([&, t, i] {
                        allOnGuiThread = allOnGuiThread && QThread::currentThread() == qApp->thread();
                        ran.emplace_back(t, i);
                    });
            });
        for (auto& thread : threads)
            thread.join();
        QTRY_COMPARE(ran.size(), std::size_t(800));
        QVERIFY(allOnGuiThread);
        QVERIFY(!workersSeeMain);
        // next[t] is the number expected next from thread t. Threads may interleave freely: (0,0),
        // (2,0), (0,1) passes, while (0,1) before (0,0) fails.
        std::vector<int> next(4, 0);
        for (auto [t, i] : ran) {
            QCOMPARE(i, next[t]);
            ++next[t];
        }
        QVERIFY(MainQueue::isMain());
    }

    void delayedWorkNeverRunsEarly_data() {
        QTest::addColumn<int>("delayMs");
        QTest::newRow("zero") << 0;
        QTest::newRow("short") << 15;
        QTest::newRow("longer") << 120;
    }
    void delayedWorkNeverRunsEarly() {
        QFETCH(int, delayMs);
        const auto started = std::chrono::steady_clock::now();
        // The clock's epoch stands for "not run yet", which the wait below looks for.
        std::chrono::steady_clock::time_point ranAt{};
        std::thread([&] {
            MainQueue::asyncAfter(std::chrono::milliseconds(delayMs),
                                  [&] { ranAt = std::chrono::steady_clock::now(); });
        }).join();
        QTRY_VERIFY(ranAt != std::chrono::steady_clock::time_point{});
        // Only earliness fails; lateness is bounded just by the wait above. A coarse Qt timer may
        // fire about 5% early, so 120 ms could end at 114 ms and fail here.
        QVERIFY(ranAt - started >= std::chrono::milliseconds(delayMs));
    }

    void endOfTurnWorkRunsAfterTheEventAndTheWorkQueuedBeforeIt() {
        QStringList order;
        QPushButton button;
        QObject::connect(&button, &QPushButton::clicked, [&] {
            // Registered first but expected last, so the order cannot come from plain queueing.
            MainQueue::atEndOfTurn([&] { order << QStringLiteral("end of turn"); });
            MainQueue::async([&] { order << QStringLiteral("queued"); });
            order << QStringLiteral("event");
        });
        QTest::mouseClick(&button, Qt::LeftButton);
        QTRY_COMPARE(order.size(), 3);
        QCOMPARE(order,
                 (QStringList{QStringLiteral("event"), QStringLiteral("queued"), QStringLiteral("end of turn")}));
    }

    void theUndoManagerGroupsWhatOneEventRegisters() {
        platform::foundation::UndoManager manager;
        int value = 0;
        QPushButton button;
        QObject::connect(&button, &QPushButton::clicked, [&] {
            for (int step = 0; step < 3; ++step) {
                ++value;
                manager.registerUndo([&] { --value; });
            }
        });
        QTest::mouseClick(&button, Qt::LeftButton);
        // Ends the turn, which closes the undo group. Without it both clicks could share one
        // group, and the first undo would take value from 6 straight to 0.
        QCoreApplication::processEvents();
        QTest::mouseClick(&button, Qt::LeftButton);
        QCoreApplication::processEvents();
        QCOMPARE(value, 6);
        manager.undo();
        QCOMPARE(value, 3); // one click, one step
        manager.undo();
        QCOMPARE(value, 0);
        // Two clicks made six registrations but only two groups, so two undos must leave nothing.
        QVERIFY(!manager.canUndo());
    }

    void theRunLoopCallsTurnTheQtLoop() {
        bool done = false;
        MainQueue::asyncAfter(30ms, [&] { done = true; });
        QVERIFY(MainQueue::runUntil([&] { return done; }, 2s));
        int count = 0;
        for (int i = 0; i < 5; ++i)
            MainQueue::async([&] { ++count; });
        // No wait follows, so drain() itself must have run all five queued blocks before it
        // returns.
        MainQueue::drain();
        QCOMPARE(count, 5);
        QElapsedTimer timer;
        timer.start();
        // A condition that never holds makes runUntil give up with false, and not before its time:
        // elapsed() counts whole milliseconds, so 49.9 ms would read as 49 and fail.
        QVERIFY(!MainQueue::runUntil([] { return false; }, 50ms));
        QVERIFY(timer.elapsed() >= 50);
    }
};

SURFKIT_UI_TEST_MAIN(QtMainQueueBackendTests)
#include "QtMainQueueBackendTests.moc"
