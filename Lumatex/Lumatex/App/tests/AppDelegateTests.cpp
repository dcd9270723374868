// The application delegate: the start-up steps in order, the last export command's key, the debug item, the
// notification category and what the user's answers to a notification do, the alert asked for from any thread,
// termination and the debug window.
#include <QAction>
#include <QMainWindow>
#include <QMenu>
#include <QMessageBox>
#include <QThread>
#include <QUuid>
#include <thread>

#include "Lumatex/Lumatex/App/AppDelegate.h"
#include "Lumatex/Lumatex/App/Application.h"
#include "Lumatex/Lumatex/App/CommandRouter.h"
#include "Lumatex/Lumatex/App/Document.h"
#include "Lumatex/Lumatex/App/DocumentController.h"
#include "Lumatex/Lumatex/App/ExportDriver.h"
#include "Lumatex/Lumatex/App/MainMenu.h"
#include "Lumatex/Lumatex/App/MaterialLibraryServices.h"
#include "Lumatex/Lumatex/App/ProcessSetup.h"
#include "Lumatex/Lumatex/App/tests/AppTestSupport.h"
#include "Platform/Foundation/FileError.h"
#include "Platform/Foundation/UserDefaults.h"
#include "SurfkitUI/Controls/MenuItem.h"
#include "SurfkitUI/Controls/Storyboard.h"

using namespace lumatex;
using namespace lumatex::testing;
using namespace surfkit::ui::testing;
using platform::foundation::UserDefaults;
namespace menuItem = surfkit::ui::menuItem;

namespace {

// Tests look for this key in two places: shortcut(), where an item really holds it, and
// menuItem::displayedShortcut(), where an item may only show it.
const QKeySequence lastExportKey(QStringLiteral("Ctrl+Shift+E"));

// Notes each call as a word in a list that the test also writes to, so that the order of library
// calls and other start-up steps can be compared in one go. The list is only pointed to and has to
// outlive the recorder.
class RecordingLibrary : public MaterialLibraryServices {
public:
    explicit RecordingLibrary(QStringList* steps) : steps_(steps) {}
    void installMaterialLibraryIfNeeded() override { *steps_ << QStringLiteral("library"); }
    void installModelsFolderIfNeeded() override { *steps_ << QStringLiteral("models"); }
    // Adds nothing to the menu; it keeps the two arguments, so that a test can tell whether the
    // delegate passed the right menu and itself.
    void fillExamplesMenu(QMenu* menu, AppDelegate* target) override {
        *steps_ << QStringLiteral("examples");
        filledMenu = menu;
        filledFor = target;
    }
    QMenu* filledMenu = nullptr;
    AppDelegate* filledFor = nullptr;

private:
    QStringList* steps_;
};

// Answers inside requestAuthorization(), before that call returns. The tests can therefore look at
// the categories and the delegate as soon as applicationDidFinishLaunching() is back, without
// turning the event loop.
class FakeNotifier : public UserNotifier {
public:
    struct Added {
        QString identifier;
        NotificationContent content;
        std::chrono::milliseconds delay;
    };
    bool grant = true;
    std::exception_ptr error;
    // Runs just before the answer is given, which lets a test look at the application at the
    // moment start-up reaches the notifications. Empty unless a test sets it.
    std::function<void()> atAuthorization;
    QVector<NotificationCategory> categories;
    ResponseHandler delegate;
    QList<Added> added;

    void requestAuthorization(AuthorizationAnswer answer) override {
        if (atAuthorization) atAuthorization();
        answer(grant, error);
    }
    void setNotificationCategories(const QVector<NotificationCategory>& value) override { categories = value; }
    void setDelegate(ResponseHandler handler) override { delegate = std::move(handler); }
    // Only records: the delay is kept as a value and not waited for, and the completion is never
    // called.
    void add(const QString& identifier, const NotificationContent& content, std::chrono::milliseconds delay,
             std::function<void(std::exception_ptr)>) override {
        added << Added{identifier, content, delay};
    }
};

// The count lives in the test, because the driver itself is given away in a unique_ptr when the
// factory makes it.
class CountingExportDriver : public ExportDriver {
public:
    explicit CountingExportDriver(int* removals) : removals_(removals) {}
    void removeAllExportItems() override { ++*removals_; }

private:
    int* removals_;
};

// Looks at the shortcut an item holds, so one that merely displays the key is not in the result.
// Submenus are not searched.
QList<QAction*> itemsWithShortcut(QMenu* menu, const QKeySequence& key) {
    QList<QAction*> items;
    for (QAction* item : menu->actions())
        if (item->shortcut() == key) items << item;
    return items;
}

// Goes by the tag, not the title, and looks only at the menu's own items.
bool hasDebugItem(QMenu* menu) {
    for (QAction* item : menu->actions())
        if (menuItem::tag(item) == AppDelegate::debugWindowItemTag) return true;
    return false;
}

} // namespace

class AppDelegateTests : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        setUpProcess();
        // Tests close their windows as they end; with Qt's default, closing the last one could ask
        // the application to quit while later tests still have to run.
        QApplication::setQuitOnLastWindowClosed(false);
    }
    void init() {
        // The standard defaults outlive a single test, so a key stored by the one before would
        // change this one's start-up. Both are removed before the Application is made. Qt Test
        // calls init() and cleanup() around each data row too, so rows do not affect one another
        // either.
        UserDefaults::standard().removeObject(AppDelegate::lastExportMenuItemKey);
        UserDefaults::standard().removeObject(AppDelegate::debugWindowKey);
        application = std::make_unique<Application>();
        notifier = std::make_shared<FakeNotifier>();
        application->appDelegate().setUserNotifier(notifier);
        // The list is emptied rather than replaced, since recorders hold its address.
        steps.clear();
        library = std::make_shared<RecordingLibrary>(&steps);
        application->appDelegate().setMaterialLibraryServices(library);
    }
    void cleanup() {
        // Documents are closed, their changes discarded, while the Application that holds their
        // controller still exists.
        if (application) QVERIFY(closeAllDiscarding(application->documentController()));
        application.reset();
    }

    // The library calls leave words in the list, but the export key and the debug item do not.
    // Their state is therefore sampled from within the authorization request: both must be settled
    // by then, while their order relative to the library steps is left open.
    void startUpRunsItsStepsInOrder() {
        AppDelegate& delegate = application->appDelegate();
        UserDefaults::standard().setString(AppDelegate::lastExportMenuItemKey, "dae");
        bool exportKeyBeforeNotifications = false, debugItemGoneBeforeNotifications = false;
        // The lambda refers to locals of this test. It goes no further than this test's notifier,
        // as init() makes a new one each time.
        notifier->atAuthorization = [&] {
            steps << QStringLiteral("notifications");
            exportKeyBeforeNotifications = itemsWithShortcut(delegate.exportMenu, lastExportKey).size() == 1;
            debugItemGoneBeforeNotifications = !hasDebugItem(delegate.windowsMenu);
        };
        delegate.applicationDidFinishLaunching();
        QCOMPARE(steps, (QStringList{"library", "models", "examples", "notifications"}));
        QCOMPARE(library->filledMenu, application->mainMenu().examplesMenu());
        QCOMPARE(library->filledFor, &delegate);
        QVERIFY(exportKeyBeforeNotifications);
        QVERIFY(debugItemGoneBeforeNotifications);
    }

    // With no services set, start-up has to skip all three library steps. The notifier adds no
    // word by itself, so the list stays empty even though the notifications are still asked for.
    void withoutTheLibraryTheStepsStayIdle() {
        application->appDelegate().setMaterialLibraryServices(nullptr);
        application->appDelegate().applicationDidFinishLaunching();
        QVERIFY(steps.isEmpty());
        QVERIFY(application->mainMenu().examplesMenu()->actions().isEmpty());
    }

    void theLastExportCommandGetsItsKey_data() {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QStringList>("withKey");
        // A null text stands for "write nothing": init() has removed the key, so this row starts
        // with it absent.
        QTest::newRow("none stored") << QString() << QStringList{};
        QTest::newRow("COLLADA") << "dae" << QStringList{"dae"};
        QTest::newRow("the maps") << "png" << QStringList{"png"};
        // A stored identifier that matches no item must leave the whole menu without the key, not
        // fall back to some other item.
        QTest::newRow("an identifier no item has") << "fbx" << QStringList{};
    }
    void theLastExportCommandGetsItsKey() {
        QFETCH(QString, stored);
        QFETCH(QStringList, withKey);
        if (!stored.isNull())
            UserDefaults::standard().setString(AppDelegate::lastExportMenuItemKey, stored.toStdString());
        application->appDelegate().applicationDidFinishLaunching();
        QStringList found;
        for (QAction* item : itemsWithShortcut(application->mainMenu().exportMenu(), lastExportKey))
            found << menuItem::identifier(item);
        QCOMPARE(found, withKey);
    }

    // In Qt, a shortcut held by two enabled actions of one window is ambiguous and triggers
    // neither. So the first "dae" item gets the real shortcut and the second only shows it, while
    // the item without an identifier gets neither.
    void twoItemsOfTheIdentifierBothShowTheKeyButOneHoldsIt() {
        QMenu menu;
        QAction* first = menu.addAction(QStringLiteral("COLLADA…"));
        QAction* unnamed = menu.addAction(QStringLiteral("Other"));
        QAction* second = menu.addAction(QStringLiteral("COLLADA again…"));
        menuItem::setIdentifier(first, QStringLiteral("dae"));
        menuItem::setIdentifier(second, QStringLiteral("dae"));
        // Start-up works on the menu this member points to, so a small menu with a repeated
        // identifier can stand in for the main menu's.
        application->appDelegate().exportMenu = &menu;
        UserDefaults::standard().setString(AppDelegate::lastExportMenuItemKey, "dae");
        application->appDelegate().applicationDidFinishLaunching();
        QCOMPARE(first->shortcut(), lastExportKey);
        QVERIFY(second->shortcut().isEmpty());
        QCOMPARE(menuItem::displayedShortcut(second), lastExportKey);
        QVERIFY(unnamed->shortcut().isEmpty() && menuItem::displayedShortcut(unnamed).isEmpty());
    }

    void theDebugItemStaysOnlyWhenAskedFor_data() {
        QTest::addColumn<bool>("debugWindow");
        QTest::addColumn<bool>("kept");
        QTest::newRow("off") << false << false;
        QTest::newRow("on") << true << true;
    }
    void theDebugItemStaysOnlyWhenAskedFor() {
        QFETCH(bool, debugWindow);
        QFETCH(bool, kept);
        UserDefaults::standard().setBool(AppDelegate::debugWindowKey, debugWindow);
        // The item is there before start-up in both rows. What is tested is thus its removal when
        // the setting is off, not that it is added when on.
        QVERIFY(hasDebugItem(application->mainMenu().windowsMenu()));
        application->appDelegate().applicationDidFinishLaunching();
        QCOMPARE(hasDebugItem(application->mainMenu().windowsMenu()), kept);
    }

    // Start-up finds no item with the debug tag here and must not take another in its place:
    // "Minimize" is still the one item left.
    void aWindowMenuWithoutTheDebugItemChangesNothing() {
        QMenu windows;
        windows.addAction(QStringLiteral("Minimize"));
        application->appDelegate().windowsMenu = &windows;
        application->appDelegate().applicationDidFinishLaunching();
        QCOMPARE(windows.actions().size(), 1);
        QCOMPARE(steps.last(), QStringLiteral("examples")); // and start-up went on to the notifications
        QVERIFY(notifier->delegate);
    }

    void theCategoryIsRegisteredOnlyWhenAllowed_data() {
        QTest::addColumn<bool>("grant");
        QTest::addColumn<bool>("withError");
        QTest::addColumn<bool>("registered");
        QTest::newRow("allowed") << true << false << true;
        QTest::newRow("refused") << false << false << false;
        // The error outweighs the grant: even with granted true, neither a category nor a delegate
        // may be set.
        QTest::newRow("allowed with an error") << true << true << false;
    }
    void theCategoryIsRegisteredOnlyWhenAllowed() {
        QFETCH(bool, grant);
        QFETCH(bool, withError);
        QFETCH(bool, registered);
        notifier->grant = grant;
        if (withError) notifier->error = std::make_exception_ptr(std::runtime_error("no server"));
        application->appDelegate().applicationDidFinishLaunching();
        // An empty std::function converts to false, so this tells whether a handler was ever set.
        QCOMPARE(bool(notifier->delegate), registered);
        if (!registered) {
            QVERIFY(notifier->categories.isEmpty());
            return;
        }
        QCOMPARE(notifier->categories.size(), 1);
        QCOMPARE(notifier->categories[0].identifier, QStringLiteral("Export_Message"));
        QCOMPARE(notifier->categories[0].actions.size(), 1);
        QCOMPARE(notifier->categories[0].actions[0].identifier, QStringLiteral("SHOW_ACTION"));
        QCOMPARE(notifier->categories[0].actions[0].title, QStringLiteral("Show"));
    }

    void theExportFinishedNotification_data() {
        QTest::addColumn<bool>("sound");
        QTest::newRow("with sound") << true;
        QTest::newRow("silent") << false;
    }
    // Posts without running start-up first, so the delegate must be able to hand over a
    // notification before any authorization was asked for. The angle brackets in the path show
    // that body and user info carry it unchanged, not escaped as markup.
    void theExportFinishedNotification() {
        QFETCH(bool, sound);
        application->appDelegate().postExportFinishedNotification("/exports/Brick <1>.glb", sound);
        QCOMPARE(notifier->added.size(), 1);
        const FakeNotifier::Added& added = notifier->added.front();
        // QUuid::fromString() gives a null id for text it cannot parse, so this demands a
        // well-formed UUID.
        QVERIFY(!QUuid::fromString(added.identifier).isNull());
        QCOMPARE(added.delay, std::chrono::milliseconds(2000));
        QCOMPARE(added.content.title, QStringLiteral("Export finished"));
        QCOMPARE(added.content.body, QStringLiteral("/exports/Brick <1>.glb"));
        QCOMPARE(added.content.userInfo.value(QStringLiteral("URL")), QStringLiteral("/exports/Brick <1>.glb"));
        QCOMPARE(added.content.categoryIdentifier, QStringLiteral("Export_Message"));
        QCOMPARE(added.content.badge, std::optional(1));
        QCOMPARE(added.content.sound, sound);
        application->appDelegate().postExportFinishedNotification("/exports/other.usdz", sound);
        QVERIFY(notifier->added[1].identifier != added.identifier);
    }

    void onlyShowOnAnExportNotificationWithAPathReveals_data() {
        QTest::addColumn<QString>("category");
        QTest::addColumn<QString>("action");
        QTest::addColumn<bool>("withURL");
        QTest::addColumn<bool>("reveals");
        QTest::newRow("Show") << "Export_Message"
                              << "SHOW_ACTION" << true << true;
        // A click on the notification itself arrives as the default action and, unlike the Show
        // button, reveals nothing.
        QTest::newRow("a click on the notification") << "Export_Message"
                                                     << "default" << true << false;
        QTest::newRow("another category") << "Other"
                                          << "SHOW_ACTION" << true << false;
        QTest::newRow("no path") << "Export_Message"
                                 << "SHOW_ACTION" << false << false;
    }
    // Start-up is run only to have the handler set; the test then calls it as a notifier would.
    // Each row differs from the first in one respect, so each condition is shown to matter by
    // itself.
    void onlyShowOnAnExportNotificationWithAPathReveals() {
        QFETCH(QString, category);
        QFETCH(QString, action);
        QFETCH(bool, withURL);
        QFETCH(bool, reveals);
        QStringList revealed;
        // Takes the place of the real way of revealing a file, and notes the path instead.
        application->appDelegate().setRevealer([&](const QString& path) { revealed << path; });
        application->appDelegate().applicationDidFinishLaunching();
        // Calling an empty std::function throws, so the test stops here if start-up set no
        // handler.
        QVERIFY(notifier->delegate);
        NotificationResponse response{category, action, {}};
        if (withURL) response.userInfo.insert(QStringLiteral("URL"), QStringLiteral("/exports/Brick.glb"));
        int completions = 0;
        notifier->delegate(response, [&] { ++completions; });
        // The completion is owed exactly once in every row, also when the answer is ignored.
        QCOMPARE(completions, 1);
        QCOMPARE(revealed, reveals ? QStringList{"/exports/Brick.glb"} : QStringList{});
    }

    void anAlertAskedForOnAWorkerShowsOnTheMainThread_data() {
        QTest::addColumn<bool>("withError");
        QTest::newRow("with an error") << true;
        QTest::newRow("without") << false;
    }
    void anAlertAskedForOnAWorkerShowsOnTheMainThread() {
        QFETCH(bool, withError);
        const auto error = withError ? std::make_exception_ptr(platform::foundation::FileError("/x/y.png", "full"))
                                     : std::exception_ptr();
        QString text, informative;
        bool shownOnMain = false;
        // Text and thread are noted while the box exists, for the comparisons made after the
        // completion has run.
        pressAlertButtonLater(QStringLiteral("OK"), [&](QMessageBox* box) {
            text = box->text();
            informative = box->informativeText();
            shownOnMain = QThread::currentThread() == qApp->thread();
        });
        std::string message;
        std::exception_ptr received;
        bool completedOnMain = false;
        int completions = 0;
        const AppDelegate* delegate = &application->appDelegate();
        // join() blocks the main thread, so showAlert() must hand the alert over and return
        // without waiting for it: a worker that waited for the main thread would never end. The
        // alert and its completion come later, when QTRY_COMPARE turns the event loop.
        std::thread([&] {
            delegate->showAlert("Export failed", error, [&](const std::string& m, std::exception_ptr e) {
                message = m;
                received = e;
                completedOnMain = QThread::currentThread() == qApp->thread();
                ++completions;
            });
        }).join();
        QTRY_COMPARE(completions, 1);
        QVERIFY(shownOnMain && completedOnMain);
        QCOMPARE(text, QStringLiteral("Export failed"));
        // The informative text comes from the error and names its path; the reason given to
        // FileError, "full", does not appear in it. Without an error the text is empty.
        QCOMPARE(informative, withError ? QStringLiteral("The file \"/x/y.png\" could not be written.") : QString());
        QCOMPARE(message, std::string("Export failed"));
        // Equal exception pointers refer to the same exception object, so the error was passed on
        // and not rebuilt on its way between the threads.
        QVERIFY(received == error);
    }

    void terminationRemovesTheExportJobs() {
        AppDelegate& delegate = application->appDelegate();
        delegate.applicationWillTerminate(); // no export window yet: nothing to make, nothing to remove
        QVERIFY(!delegate.exportViewController());
        int made = 0, removals = 0;
        // With a factory set, termination itself makes the driver and clears it: one made, one
        // removal. Asking for the controller afterwards leaves the count at 1, so the driver is
        // kept and not made again.
        delegate.setExportDriverFactory([&] {
            ++made;
            return std::make_unique<CountingExportDriver>(&removals);
        });
        delegate.applicationWillTerminate();
        QCOMPARE(made, 1); // made now, for its list to be cleared
        QCOMPARE(removals, 1);
        QVERIFY(delegate.exportViewController());
        QCOMPARE(made, 1);
    }

    void theDebugWindowShowsTheMainWindowsDocument() {
        AppDelegate& delegate = application->appDelegate();
        // This has to come before the scene is registered below, as nothing in the test takes the
        // registration out again.
        delegate.showDebug(nullptr); // no debug scene: nothing happens
        QVERIFY(!delegate.debugController());

        surfkit::ui::Storyboard::registerScene(QString::fromLatin1(AppDelegate::debugStoryboard),
                                               QString::fromLatin1(AppDelegate::debugWindowScene), [] {
                                                   auto window = std::make_unique<QMainWindow>();
                                                   auto* inspector = new surfkit::ui::ViewController;
                                                   window->setCentralWidget(inspector->view());
                                                   return window;
                                               });
        delegate.showDebug(nullptr);
        QVERIFY(delegate.debugController());
        QVERIFY(delegate.debugController()->representedObject().isEmpty()); // no main window
        auto document = application->documentController().newDocument();
        surfkit::ui::ViewController* inspector = delegate.debugController();
        // The second call keeps the controller and its window and only gives it the document that
        // is now the main window's.
        delegate.showDebug(nullptr);
        QCOMPARE(delegate.debugController(), inspector);
        // QCOMPARE needs both sides to be of one type, hence the cast to the base class the
        // represented object returns.
        QCOMPARE(inspector->representedObject().document(),
                 std::static_pointer_cast<platform::foundation::Document>(document));
        QVERIFY(inspector->view()->window()->isVisible());
        // cleanup() is given only the document controller, so the debug window is closed here.
        inspector->view()->window()->close();
    }

    void theUpdateCheckIsOfferedOnceThereIsOne() {
        QAction* item = application->mainMenu().item(QString::fromLatin1(AppDelegate::checkForUpdateSelector));
        QVERIFY(item);
        // The item's state is worked out when it is validated. Setting the check later does not
        // enable it by itself; the second validate() does, and it has to precede trigger(), which
        // does nothing on a disabled action.
        application->router().validate(item);
        QVERIFY(!item->isEnabled());
        int checks = 0;
        application->appDelegate().setUpdateCheck([&] { ++checks; });
        application->router().validate(item);
        QVERIFY(item->isEnabled());
        item->trigger();
        QCOMPARE(checks, 1);
    }

private:
    // Made afresh by init() and destroyed in cleanup(), before the notifier, the library and the
    // list that its delegate uses.
    std::unique_ptr<Application> application;
    std::shared_ptr<FakeNotifier> notifier;
    std::shared_ptr<RecordingLibrary> library;
    QStringList steps;
};

SURFKIT_UI_TEST_MAIN(AppDelegateTests)
#include "AppDelegateTests.moc"
