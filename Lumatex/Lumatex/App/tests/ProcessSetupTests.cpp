// What the process sets up before any window: numbers back in the C locale, the program's names and folders, the
// main queue on the Qt loop, and the clipboard as the general pasteboard, through which a copied material package
// is written and read back. Without a session bus, notifications are only logged.
#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QThread>
#include <clocale>
#include <cstdio>
#include <thread>

#include "Lumatex/Lumatex/App/FreedesktopNotifier.h"
#include "Lumatex/Lumatex/App/ProcessSetup.h"
#include "Platform/Foundation/Bundle.h"
#include "Platform/Foundation/Logger.h"
#include "Platform/Foundation/MainQueue.h"
#include "Platform/Foundation/StandardPaths.h"
#include "Platform/Foundation/UserDefaults.h"
#include "SurfkitCore/PBRDocument/PBRDocument.h"
#include "SurfkitUI/Controls/QtPasteboard.h"
#include "SurfkitUI/Controls/tests/UiTestSupport.h"

using namespace lumatex;

// The tests run in one process that initTestCase prepares first, because the environment, the
// numeric locale, the program names and the clipboard are process-wide. Most tests then read one
// result of that preparation back through the call other code would use: the C library, the
// defaults, the bundle, the main queue or the pasteboard. The notifier tests make their own call
// instead, and the logging one depends on the bus variables being gone before its notifier is
// made.
class ProcessSetupTests : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        // No session bus here, not even one found through the display or the runtime folder.
        qunsetenv("DBUS_SESSION_BUS_ADDRESS");
        qunsetenv("DISPLAY");
        // QApplication took the user's locale for the C library; the process set-up puts numbers back.
        if (!std::setlocale(LC_NUMERIC, "de_DE.UTF-8")) std::setlocale(LC_NUMERIC, "C.UTF-8");
        // Comes last so that it meets a numeric locale not named "C"; otherwise the next test
        // could pass without any reset.
        setUpProcess();
    }

    void numbersAreWrittenInTheCLocale() {
        // A null locale only asks for the current name. The name matters when C.UTF-8 was the
        // fallback above, since 1.5 prints with a point there too; under de_DE it would print as
        // "1,5".
        QCOMPARE(QByteArray(std::setlocale(LC_NUMERIC, nullptr)), QByteArray("C"));
        char text[16];
        std::snprintf(text, sizeof text, "%.1f", 1.5);
        QCOMPARE(QByteArray(text), QByteArray("1.5"));
    }

    void theProgramIsNamedLumatex() {
        QCOMPARE(platform::foundation::UserDefaults::programName(), std::string("lumatex"));
        QCOMPARE(platform::foundation::UserDefaults::standard().filePath().filename().string(),
                 std::string("lumatex.json"));
        QCOMPARE(platform::foundation::Bundle::main().name(), std::string("Lumatex"));
        const auto support = platform::foundation::applicationSupportFolder();
        QVERIFY(support);
        // The expected path is built from the environment, so XDG_DATA_HOME must be set, or it
        // would shrink to "/Lumatex".
        QCOMPARE(QString::fromStdString(support->string()),
                 qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/Lumatex"));
        QCOMPARE(QGuiApplication::desktopFileName(), QStringLiteral("lumatex"));
    }

    void theMainQueueIsTheQtLoop() {
        bool ranOnMain = false;
        std::thread([&] {
            // The main thread is blocked in join() meanwhile, so the work can run there only once
            // the wait below turns the loop. The flag stays false both for work that never ran and
            // for work run on another thread.
            platform::foundation::MainQueue::async([&] { ranOnMain = QThread::currentThread() == qApp->thread(); });
        }).join();
        QTRY_VERIFY(ranOnMain);
    }

    void aCopiedMaterialComesBackThroughTheClipboard() {
        auto general = surfkit::Pasteboard::general();
        QVERIFY(dynamic_cast<surfkit::ui::QtPasteboard*>(general.get()));
        auto document = std::make_shared<surfkit::PBRDocument>(surfkit::Configuration::withName("Brick"));
        QVERIFY(document->copyMaterial(surfkit::ConfigurationSelection(std::nullopt, 0, std::nullopt), std::nullopt,
                                       *general));
        // Looks at Qt's clipboard directly, so the copy is checked as other programs would be
        // offered it: the package's contents and also a file URL.
        const QMimeData* data = QGuiApplication::clipboard()->mimeData();
        QVERIFY(data->hasFormat(surfkit::Pasteboard::fileContentsType));
        QCOMPARE(data->urls().size(), 1);
        QVERIFY(data->urls().front().toLocalFile().endsWith(QStringLiteral("/CopyMaterial.pbrp")));
        auto read = surfkit::Pasteboard::general()->readFileWrapper();
        QVERIFY(read);
        QVERIFY(read->fileWrapper("Configuration.json"));
        // The package is a document of that material.
        auto pasted = std::make_shared<surfkit::PBRDocument>();
        pasted->readPBRConfiguration(read, surfkit::PBRDocument::PBRPackageDocumentType);
        // Comparing the whole list also shows that the new document kept no material of its own
        // beside "Brick".
        QCOMPARE(pasted->configuration().materials, std::vector<std::string>{"Brick"});
    }

    void withoutASessionBusNotificationsAreOnlyLogged() {
        std::vector<std::string> lines;
        auto previous = platform::foundation::Logger::setSink([&](platform::foundation::LogLevel, const std::string&,
                                                                  const std::string& line) { lines.push_back(line); });
        FreedesktopNotifier notifier;
        std::optional<bool> granted;
        notifier.requestAuthorization([&](bool answer, std::exception_ptr) { granted = answer; });
        // Checked without turning the event loop: with no bus, the answer has to come before
        // requestAuthorization returns. An unanswered request would leave the optional empty,
        // which is not equal to false.
        QCOMPARE(granted, std::optional(false));
        NotificationContent content{
            QStringLiteral("Export finished"), QStringLiteral("/exports/a.glb"), {}, {}, 1, true};
        bool done = false;
        notifier.add(QStringLiteral("id"), content, std::chrono::milliseconds(0),
                     [&](std::exception_ptr) { done = true; });
        QTRY_VERIFY(done);
        // Put back before the last check, which may leave the function while the sink still refers
        // to the local lines.
        platform::foundation::Logger::setSink(previous);
        QVERIFY(std::find(lines.begin(), lines.end(), "Export finished: /exports/a.glb") != lines.end());
    }

    // Escaping is the default: capabilities not yet known (nullopt) count like a server that lists
    // "body-markup". Only a known list without it gets the raw path, as such a server would show
    // "&amp;" literally.
    void theBodyIsEscapedUnlessTheServerReadsNoMarkup() {
        const QString path = QStringLiteral("/exports/<b>Tom & Jerry</b>.glb");
        QCOMPARE(FreedesktopNotifier::bodyFor(path, std::nullopt),
                 QStringLiteral("/exports/&lt;b&gt;Tom &amp; Jerry&lt;/b&gt;.glb"));
        QCOMPARE(FreedesktopNotifier::bodyFor(path, QStringList{"body", "body-markup"}),
                 QStringLiteral("/exports/&lt;b&gt;Tom &amp; Jerry&lt;/b&gt;.glb"));
        QCOMPARE(FreedesktopNotifier::bodyFor(path, QStringList{"body"}), path);
    }
};

SURFKIT_UI_TEST_MAIN(ProcessSetupTests)
#include "ProcessSetupTests.moc"
