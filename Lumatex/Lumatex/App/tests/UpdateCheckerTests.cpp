// The update check: version and build texts as numbers (with the cases the old arithmetic got wrong), the decision
// table, the alert of every outcome, the addresses formed from the settings, a check run through a fake fetcher,
// and the real network fetch against a server of the test's own on 127.0.0.1.
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include "Lumatex/Lumatex/App/AppDelegate.h"
#include "Lumatex/Lumatex/App/Application.h"
#include "Lumatex/Lumatex/App/CommandRouter.h"
#include "Lumatex/Lumatex/App/MainMenu.h"
#include "Lumatex/Lumatex/App/UpdateChecker.h"
#include "Platform/Foundation/UserDefaults.h"
#include "SurfkitUI/Controls/tests/UiTestSupport.h"

using namespace lumatex;
using platform::foundation::UserDefaults;
using Failure = UpdateFetchResult::Failure;

namespace {

// The name is the same throughout, so two records differ just in version and build.
UpdateVersion record(const char* version, const char* build) {
    return {"Lumatex", version, build};
}

// Both values are written as JSON strings, as the checker expects; a build given as a number is
// refused in the alert table below. The texts go in unescaped, so they must hold no quotes or
// backslashes.
QByteArray versionFile(const char* version, const char* build) {
    return QByteArray(R"({"name": "Lumatex", "version": ")") + version + R"(", "build": ")" + build + R"("})";
}

// Answers every fetch with the result given, later, as the network does.
class FakeFetcher : public UpdateFetcher {
public:
    // May be changed between checks to script the next answer.
    UpdateFetchResult result;
    QList<QUrl> fetched;
    void fetch(const QUrl& url, Completion completion) override {
        fetched << url;
        // The answer is copied when fetch is called and delivered from the event loop after fetch
        // has returned. Changing result afterwards does not alter an answer already on its way,
        // and a test must run events to receive it.
        QTimer::singleShot(0, [completion, answer = result] { completion(answer); });
    }
};

// A small HTTP server: each path gets its own answer; "/silent" is accepted and never answered.
class TestServer : public QObject {
public:
    QTcpServer server;
    // Maps a path to the complete response, status line and headers included, as ok() and
    // redirect() build it.
    QMap<QString, QByteArray> answers;
    // Connections left open without an answer, which make a fetch run into its timeout. The
    // sockets belong to the QTcpServer.
    QList<QTcpSocket*> held;

    TestServer() {
        // No port is given, so the system picks a free one and url() asks for it. Test runs side
        // by side therefore do not collide.
        QVERIFY(server.listen(QHostAddress(QStringLiteral("127.0.0.1"))));
        connect(&server, &QTcpServer::newConnection, this, [this] {
            // One signal can stand for several waiting connections, so the loop takes them until
            // none is left.
            while (QTcpSocket* socket = server.nextPendingConnection()) {
                // One buffer for each connection, kept alive by the lambda that captures it.
                auto buffer = std::make_shared<QByteArray>();
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] {
                    *buffer += socket->readAll();
                    // A request can arrive in pieces. The blank line ends its headers, and until
                    // it is there the handler waits for the next readyRead.
                    if (!buffer->contains("\r\n\r\n")) return;
                    // "GET /version HTTP/1.1" split at its spaces has the path at index 1.
                    // value(1) gives an empty array when there is no such part, and the path then
                    // gets the 404 below.
                    const QString path = QString::fromLatin1(buffer->split(' ').value(1));
                    if (path == QLatin1String("/silent")) {
                        held << socket;
                        return;
                    }
                    // A path without an entry gets a 404 with no body, which is what "/missing"
                    // relies on. disconnectFromHost sends the bytes still waiting before it
                    // closes.
                    socket->write(answers.value(path, "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n"));
                    socket->disconnectFromHost();
                });
            }
        });
    }
    QUrl url(const QString& path) const {
        return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(server.serverPort()).arg(path));
    }
    // Content-Length is counted from the body, so the client knows where it ends even for the
    // large answers.
    static QByteArray ok(const QByteArray& body) {
        return "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
               QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
    }
    static QByteArray redirect(const QString& to) {
        return "HTTP/1.1 302 Found\r\nLocation: " + to.toLatin1() +
               "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    }
};

// Turns the asynchronous fetch into a plain call. It waits in steps of 10 ms, up to 10 s, and
// qWait runs the event loop, which the TestServer on this same thread needs in order to answer. If
// nothing comes, the result is a transport failure with its own message, so a test expecting
// another outcome fails instead of hanging.
UpdateFetchResult fetchNow(NetworkUpdateFetcher& fetcher, const QUrl& url) {
    std::optional<UpdateFetchResult> got;
    fetcher.fetch(url, [&got](const UpdateFetchResult& result) { got = result; });
    for (int waited = 0; !got && waited < 10000; waited += 10)
        QTest::qWait(10);
    return got.value_or(UpdateFetchResult{std::nullopt, Failure::transport, "no answer within 10 s"});
}

} // namespace

// The first tests call the checker's static functions with tables of input, from reading a text up
// to the finished alert. The later ones run a whole check with a fake fetcher, alert runner and
// page opener, look at the menu item, and last use the real fetcher against TestServer.
class UpdateCheckerTests : public QObject {
    Q_OBJECT
private slots:
    // Qt Test calls this before each test function. The settings are shared by the whole process,
    // so without it a server set by one test would still be configured in the next.
    void init() {
        UserDefaults::standard().removeObject(UpdateChecker::updateServerKey);
        UserDefaults::standard().removeObject(UpdateChecker::downloadServerKey);
    }

    void versionTextsAreNumbersComponentByComponentWithATrailingBeta() {
        struct Case {
            const char* text;
            std::optional<VersionNumber> expected;
        };
        // A VersionNumber holds the components and a beta number, where 0 stands for a release;
        // that is why "2.1.b0" is refused. The beta may follow a dot or a digit, so "2.1.b3" and
        // "2.1b12" both parse. The pairs at the limits show nine digits accepted in a component
        // and ten refused, eight components accepted and nine refused.
        const Case cases[] = {
            {"2.1.0", VersionNumber{{2, 1, 0}, 0}},
            {"2.1", VersionNumber{{2, 1}, 0}},
            {"2", VersionNumber{{2}, 0}},
            {"1.10", VersionNumber{{1, 10}, 0}},
            {"2.1.b3", VersionNumber{{2, 1}, 3}},
            {"2.1.5b3", VersionNumber{{2, 1, 5}, 3}},
            {"2.1b12", VersionNumber{{2, 1}, 12}},
            {"999999999.0", VersionNumber{{999999999, 0}, 0}},
            {"1.2.3.4.5.6.7.8", VersionNumber{{1, 2, 3, 4, 5, 6, 7, 8}, 0}},
            // Not versions: left for the caller to report.
            {"", std::nullopt},
            {"2..1", std::nullopt},
            {"2.1.", std::nullopt},
            {"-2.1", std::nullopt},
            {"2.x", std::nullopt},
            {"b3", std::nullopt},
            {"2.b3.1", std::nullopt},
            {"2.1.b", std::nullopt},
            {"2.1.b0", std::nullopt},
            {" 2.1", std::nullopt},
            {"1000000000.0", std::nullopt},
            {"1.2.3.4.5.6.7.8.9", std::nullopt},
            {"99999999999999999999999.1", std::nullopt},
        };
        for (const Case& c : cases)
            QVERIFY2(UpdateChecker::versionNumber(c.text) == c.expected, c.text);

        const std::tuple<const char*, const char*, int> order[] = {
            {"1.10", "2.0", -1},   {"1.10", "1.9", 1},    {"2.1", "2.1.0", 0},
            {"1.10.0", "1.10", 0}, {"2.1.5b3", "2.1", 1}, {"2.1.1", "2.1.0.9", 1},
        };
        for (const auto& [a, b, sign] : order)
            QVERIFY2(UpdateChecker::compareReleases(*UpdateChecker::versionNumber(a),
                                                    *UpdateChecker::versionNumber(b)) == sign,
                     qPrintable(QStringLiteral("%1 against %2").arg(QLatin1String(a), QLatin1String(b))));
    }

    void buildTextsAreWholeNumbersOrZero() {
        // Only digits count: a sign, a space or a letter makes the whole text 0, while leading
        // zeros do no harm. Eighteen nines fit a 64-bit integer; nineteen exceed its maximum of
        // 9223372036854775807 and give 0 rather than a wrapped number.
        const std::pair<const char*, std::int64_t> cases[] = {
            {"57", 57},
            {"0057", 57},
            {"", 0},
            {"12a", 0},
            {"-5", 0},
            {"+5", 0},
            {" 5", 0},
            {"999999999999999999", 999999999999999999},
            {"9999999999999999999", 0},
        };
        for (const auto& [text, expected] : cases)
            QVERIFY2(UpdateChecker::buildNumber(text) == expected, text);
    }

    void theDecisionTable() {
        struct Case {
            UpdateVersion remote;
            UpdateVersion local;
            bool newer;
            const char* message;
        };
        // The release numbers come first and settle the matter if they differ: 2.2 (1) is newer
        // than 2.1 (99). If they are equal, a release beats an installed beta, and of two betas
        // the higher number wins, b4 over b3. For the remaining rows the builds decide; a local
        // "12a" counts as 0, so 57 is newer.
        const Case cases[] = {
            {record("2.1.0", "57"), record("2.1", "57"), false, "Your version is up-to-date"},
            {record("2.1.0", "57"), record("2.1.b3", "57"), true, "You have a beta and the release is available"},
            {record("2.1.5", "60"), record("2.1.5b3", "57"), true, "You have a beta and the release is available"},
            {record("2.1.b4", "57"), record("2.1.b3", "57"), true, "A new beta version is available"},
            // A release installed against a remote beta: the builds decide.
            {record("2.1.b3", "58"), record("2.1.0", "57"), true, "A new build for this version is available"},
            {record("2.1.b3", "57"), record("2.1.0", "57"), false, "Your version is up-to-date"},
            {record("2.1", "57"), record("2.1", "58"), false, "You must be the developer"},
            {record("2.1", "57"), record("2.1", "12a"), true, "A new build for this version is available"},
            {record("2.2", "1"), record("2.1", "99"), true, "A new version is available."},
            {record("2.1", "99"), record("2.2", "1"), false, "Are you the developer?"},
            // The old arithmetic took 1.10 for 2.0, and a beta of 2.1.5 for older than 2.1.
            {record("2.0", "1"), record("1.10", "1"), true, "A new version is available."},
            {record("1.10", "1"), record("2.0", "1"), false, "Are you the developer?"},
            {record("2.1", "57"), record("2.1.5b3", "57"), false, "Are you the developer?"},
        };
        for (const Case& c : cases) {
            const UpdateOutcome outcome = UpdateChecker::decide(c.remote, c.local);
            const QString label =
                QStringLiteral("%1 (%2) against local %3 (%4)")
                    .arg(QString::fromStdString(c.remote.version), QString::fromStdString(c.remote.build),
                         QString::fromStdString(c.local.version), QString::fromStdString(c.local.build));
            QVERIFY2(!outcome.error, qPrintable(label));
            QVERIFY2(outcome.newer == c.newer, qPrintable(label));
            // The expected text is wrapped in an optional, so an outcome without a message fails
            // the comparison and nothing empty is dereferenced.
            QVERIFY2(outcome.message == std::optional<std::string>(c.message), qPrintable(label));
            // The outcome has to carry the remote record unchanged, since the alert takes its
            // name, version and build from there.
            QVERIFY2(outcome.remote == c.remote, qPrintable(label));
        }
    }

    void everyOutcomeGivesItsAlert() {
        struct Case {
            const char* name;
            UpdateFetchResult fetched;
            UpdateVersion local;
            std::optional<UpdateAlert> expected;
        };
        const QStringList ok{QStringLiteral("OK")};
        // The warnings in the table share their style, the single "OK" and no download offer, so
        // the rows give just the two texts. ok is captured by reference and must outlive the
        // lambda.
        auto warning = [&ok](const char* message, const char* text) {
            return UpdateAlert{QString::fromUtf8(message), QString::fromUtf8(text), UpdateAlert::Style::warning, ok,
                               false};
        };
        const UpdateVersion local = record("2.1", "57");
        // A transport failure passes its own message through, while the other failures have fixed
        // sentences; an answer that is too large reads like one that cannot be parsed. In the
        // trimming row the raw string keeps \n and \t as JSON escapes, so they become real white
        // space when parsed and are trimmed after that. The unknown key "x" is ignored.
        const Case cases[] = {
            {"newer",
             {versionFile("2.2", "60"), Failure::none, {}},
             local,
             UpdateAlert{QStringLiteral("A new version is available."),
                         QStringLiteral("Lumatex Version 2.2 (60)"),
                         UpdateAlert::Style::informational,
                         {QStringLiteral("Visit Website"), QStringLiteral("Cancel")},
                         true}},
            {"up to date, texts trimmed",
             {R"({"name": " Lumatex\n", "version": " 2.1.0 ", "build": "57\t", "x": 1})", Failure::none, {}},
             local,
             UpdateAlert{QStringLiteral("Your version is up-to-date"), QStringLiteral("Lumatex Version 2.1.0 (57)"),
                         UpdateAlert::Style::informational, ok, false}},
            {"no data, no error", {std::nullopt, Failure::none, {}}, local, warning("Error", "Cannot connect server.")},
            {"refused",
             {std::nullopt, Failure::transport, "Connection refused"},
             local,
             warning("Error while checking for update", "Connection refused")},
            {"timed out",
             {std::nullopt, Failure::timedOut, {}},
             local,
             warning("Error while checking for update", "The server did not answer in time.")},
            {"redirected",
             {std::nullopt, Failure::redirected, {}},
             local,
             warning("Error while checking for update", "The server sent the request to another address.")},
            {"plain address",
             {std::nullopt, Failure::insecure, {}},
             local,
             warning("Error while checking for update", "The address of the version file is not a secure one.")},
            {"too large", {std::nullopt, Failure::tooLarge, {}}, local, warning("Error", "Cannot check version.")},
            {"missing build",
             {R"({"name": "Lumatex", "version": "2.2"})", Failure::none, {}},
             local,
             warning("Error", "Cannot check version.")},
            {"build as a number",
             {R"({"name": "Lumatex", "version": "2.2", "build": 60})", Failure::none, {}},
             local,
             warning("Error", "Cannot check version.")},
            {"an array", {"[]", Failure::none, {}}, local, warning("Error", "Cannot check version.")},
            {"a web page",
             {"<html>Not found</html>", Failure::none, {}},
             local,
             warning("Error", "Cannot check version.")},
            {"remote version no version",
             {versionFile("two", "60"), Failure::none, {}},
             local,
             warning("Error", "Cannot check version.")},
            {"own version no version",
             {versionFile("2.2", "60"), Failure::none, {}},
             record("2.x", "57"),
             warning("Error", "Current version corrupt.")},
        };
        for (const Case& c : cases) {
            // Each row goes through both halves: evaluate turns the fetched result into an
            // outcome, and alertFor words it. The true says that a download page is configured,
            // without which the first row could not offer "Visit Website".
            const auto alert = UpdateChecker::alertFor(UpdateChecker::evaluate(c.fetched, c.local), true);
            QVERIFY2(alert.has_value() == c.expected.has_value(), c.name);
            // Two empty optionals pass the check above, and the lines below dereference both.
            if (!alert) continue;
            // The two texts are compared first so that a failure prints what was really shown. The
            // full comparison after them adds the style, the buttons and the download offer.
            QVERIFY2(alert->messageText == c.expected->messageText, qPrintable(alert->messageText));
            QVERIFY2(alert->informativeText == c.expected->informativeText, qPrintable(alert->informativeText));
            QVERIFY2(*alert == *c.expected, c.name);
        }
        // Without a download page there is nothing to visit; an outcome without record or error shows nothing.
        const auto newer = UpdateChecker::decide(record("3.0", "1"), local);
        // The same newer outcome as with a page, but passing false leaves a single "OK" and no
        // offer.
        QCOMPARE(UpdateChecker::alertFor(newer, false)->buttons, ok);
        QVERIFY(!UpdateChecker::alertFor(newer, false)->offersDownload);
        QVERIFY(!UpdateChecker::alertFor(UpdateOutcome{}, true));
    }

    void theAddressesComeFromTheSettingsAndAreHTTPSOnly() {
        // init() has removed both settings, so each function must return nothing instead of an
        // address without a host.
        QVERIFY(!UpdateChecker::versionFileURL());
        QVERIFY(!UpdateChecker::downloadPageURL());
        UserDefaults::standard().setString(UpdateChecker::updateServerKey, "updates.example.org");
        // A port is part of what the setting may hold, and it must come through into the finished
        // address.
        UserDefaults::standard().setString(UpdateChecker::downloadServerKey, "www.example.org:8443");
        QCOMPARE(UpdateChecker::versionFileURL()->toString(),
                 QStringLiteral("https://updates.example.org/assets/download/Lumatex.version"));
        QCOMPARE(UpdateChecker::downloadPageURL()->toString(),
                 QStringLiteral("https://www.example.org:8443/index.html#download"));
        // A setting may name a host and a port, nothing else. Blank text, a scheme, a path, a user
        // name, a query, a space inside or a fragment each make the whole value invalid; no part
        // of it is used.
        for (const char* bad : {"", "  ", "http://example.org", "example.org/other", "me@example.org",
                                "example.org?x=1", "exa mple.org", "example.org#x"})
            QVERIFY2(!UpdateChecker::httpsURL(bad, UpdateChecker::versionFilePath, nullptr), bad);
    }

    void aCheckShowsItsOutcomeAndOpensTheConfiguredPageOnRequest() {
        auto fetcher = std::make_shared<FakeFetcher>();
        fetcher->result = {versionFile("9.0", "1"), Failure::none, {}};
        UpdateChecker checker;
        // The fetcher, the alert runner and the page opener are all replaced before the first
        // check, so that no network, dialog or browser is involved.
        checker.setFetcher(fetcher);
        QList<UpdateAlert> shown;
        // The returned 0 is the index of the pressed button. In the newer alert that is "Visit
        // Website", ahead of "Cancel".
        checker.setAlertRunner([&shown](const UpdateAlert& alert) {
            shown << alert;
            return 0;
        });
        QList<QUrl> opened;
        checker.setPageOpener([&opened](const QUrl& page) { opened << page; });
        UserDefaults::standard().setString(UpdateChecker::updateServerKey, "updates.example.org");
        UserDefaults::standard().setString(UpdateChecker::downloadServerKey, "www.example.org");

        checker.checkForUpdate();
        // The fake answers from the event loop, so nothing is shown yet when checkForUpdate
        // returns; the macro runs events until the alert is there.
        QTRY_COMPARE(shown.size(), 1);
        QCOMPARE(fetcher->fetched, QList<QUrl>{*UpdateChecker::versionFileURL()});
        QCOMPARE(shown[0].messageText, QStringLiteral("A new version is available."));
        QCOMPARE(opened, QList<QUrl>{QUrl(QStringLiteral("https://www.example.org/index.html#download"))});

        // Up to date: one "OK", and the page stays closed.
        fetcher->result = {
            versionFile(UpdateVersion::current().version.c_str(), UpdateVersion::current().build.c_str()),
            Failure::none,
            {}};
        // The answer repeats the running program's own version and build, so the test holds
        // whatever they are. The runner returns 0 again, but this alert offers no download, so its
        // button 0 is "OK" and opens nothing.
        checker.checkForUpdate();
        QTRY_COMPARE(shown.size(), 2);
        QCOMPARE(shown[1].messageText, QStringLiteral("Your version is up-to-date"));
        QCOMPARE(opened.size(), 1);

        // The program's own record lacking its build: no request, the error at once.
        checker.check(QUrl(QStringLiteral("https://updates.example.org/x")), record("2.1", ""));
        // Compared without waiting, since this alert must be shown before check() returns. The
        // fetch count staying at 2 shows that the corrupt record stopped the check before any
        // request.
        QCOMPARE(shown.size(), 3);
        QCOMPARE(shown[2].informativeText, QStringLiteral("Current version corrupt."));
        QCOMPARE(fetcher->fetched.size(), 2);

        // No server configured: nothing is fetched at all.
        UserDefaults::standard().removeObject(UpdateChecker::updateServerKey);
        checker.checkForUpdate();
        // Something that must not happen cannot be polled for, so the event loop gets 20 ms in
        // which a stray fetch would show.
        QTest::qWait(20);
        QCOMPARE(fetcher->fetched.size(), 2);
    }

    void theMenuItemIsDisabledUntilAServerIsConfigured() {
        QTemporaryDir home;
        Application application;
        QAction* item = application.mainMenu().item(QString::fromLatin1(AppDelegate::checkForUpdateSelector));
        QVERIFY(item);
        // The enabled state is worked out when the router validates the item. Each change of the
        // setting therefore needs a new validate call before it can be seen.
        application.router().validate(item);
        QVERIFY(!item->isEnabled());
        UserDefaults::standard().setString(UpdateChecker::updateServerKey, "updates.example.org");
        application.router().validate(item);
        QVERIFY(item->isEnabled());
        // Having some text in the setting is not enough: with a scheme in front it is no valid
        // host, so the item goes back to disabled.
        UserDefaults::standard().setString(UpdateChecker::updateServerKey, "http://updates.example.org");
        application.router().validate(item);
        QVERIFY(!item->isEnabled());
    }

    void theNetworkFetchKeepsToItsLimits() {
        TestServer server;
        const QByteArray file = versionFile("2.2", "60");
        server.answers[QStringLiteral("/version")] = TestServer::ok(file);
        server.answers[QStringLiteral("/moved")] =
            TestServer::redirect(server.url(QStringLiteral("/version")).toString());
        server.answers[QStringLiteral("/away")] =
            TestServer::redirect(QStringLiteral("http://localhost:%1/version").arg(server.server.serverPort()));
        server.answers[QStringLiteral("/large")] = TestServer::ok(QByteArray(NetworkUpdateFetcher::maxBytes + 1, ' '));
        // Padded with spaces to exactly maxBytes. Together with "/large", one byte longer, it
        // fixes the limit as inclusive.
        server.answers[QStringLiteral("/limit")] =
            TestServer::ok(file + QByteArray(NetworkUpdateFetcher::maxBytes - file.size(), ' '));

        NetworkUpdateFetcher fetcher;
        // Plain HTTP, even to the test's own server, only once allowed.
        QCOMPARE(fetchNow(fetcher, server.url(QStringLiteral("/version"))).failure, Failure::insecure);
        fetcher.setAllowsLoopbackHTTP(true);
        // The permission covers the loopback address alone; plain HTTP to another host is still
        // refused.
        QCOMPARE(fetchNow(fetcher, QUrl(QStringLiteral("http://example.org/version"))).failure, Failure::insecure);

        UpdateFetchResult got = fetchNow(fetcher, server.url(QStringLiteral("/version")));
        QCOMPARE(got.failure, Failure::none);
        QCOMPARE(got.data, std::optional<QByteArray>(file));
        got = fetchNow(fetcher, server.url(QStringLiteral("/moved")));
        // The data is that of "/version", which shows that the redirect was followed to its end.
        QCOMPARE(got.data, std::optional<QByteArray>(file));
        QCOMPARE(fetchNow(fetcher, server.url(QStringLiteral("/away"))).failure, Failure::redirected);
        QCOMPARE(fetchNow(fetcher, server.url(QStringLiteral("/large"))).failure, Failure::tooLarge);
        got = fetchNow(fetcher, server.url(QStringLiteral("/limit")));
        QCOMPARE(got.failure, Failure::none);
        QCOMPARE(got.data->size(), NetworkUpdateFetcher::maxBytes);
        // Just the absence of data is checked for a 404; which failure it is reported as stays
        // open here.
        got = fetchNow(fetcher, server.url(QStringLiteral("/missing")));
        QVERIFY(!got.data);
        // Set after the other fetches so that they keep the default limit. 300 ms lies far below
        // the 10 s of fetchNow, whose own giving up would show as transport and not as timedOut.
        fetcher.setTimeout(300);
        QCOMPARE(fetchNow(fetcher, server.url(QStringLiteral("/silent"))).failure, Failure::timedOut);
        // With the listener closed the connection cannot be made. This is the failure that carries
        // a message, and the alert shows that message to the user, so it must not be empty.
        server.server.close();
        got = fetchNow(fetcher, server.url(QStringLiteral("/version")));
        QCOMPARE(got.failure, Failure::transport);
        QVERIFY(!got.transportMessage.empty());
    }
};

// The test class with Q_OBJECT is declared in this .cpp and not in a header, so the moc output has
// to be included here, after the class.
SURFKIT_UI_TEST_MAIN(UpdateCheckerTests)
#include "UpdateCheckerTests.moc"
