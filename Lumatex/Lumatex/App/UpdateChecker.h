// The update check: on the user's command, the version file ("name", "version" and "build", all strings) is fetched
// from the configured server over HTTPS, compared with the program's own version and build, and the outcome shown
// in an alert that offers the configured download page when a newer version exists. Nothing is downloaded or
// installed, and without a configured server no request is ever made.
//
// The pieces are apart so that each is tested alone: the version and build arithmetic, the decision, the alert an
// outcome gives, the fetch (UpdateFetcher; NetworkUpdateFetcher is the real one). Main thread.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Foundation/Error.h"

class QNetworkAccessManager;

namespace lumatex {

struct UpdateVersion {
    static constexpr const char* nameKey = "name";
    static constexpr const char* versionKey = "version";
    static constexpr const char* buildKey = "build";

    std::string name;
    std::string version;
    std::string build;

    bool operator==(const UpdateVersion&) const = default;
    // "P Version 2.1.0 (57)".
    std::string description() const;
    // The version file: one JSON object whose three keys are strings (other keys are ignored); each text trimmed of
    // white space and shortened to maxFieldLength characters. None for anything else.
    static std::optional<UpdateVersion> decode(const QByteArray& data);
    static constexpr int maxFieldLength = 100;
    // The running program's own record, from the build.
    static UpdateVersion current();
};

class UpdateError : public platform::foundation::Error {
public:
    enum class Case { parseError = 0, noNetwork = 1, fatalError = 2 };
    explicit UpdateError(Case which);
    Case which() const { return which_; }

private:
    Case which_;
};

// A version text as numbers: the release components ("2.1.5" is 2, 1, 5) and a beta number (0 for a release) from
// a trailing "bN", either as a component of its own ("2.1.b3") or after the last number ("2.1.5b3").
struct VersionNumber {
    std::vector<std::int64_t> release;
    std::int64_t beta = 0;
    bool operator==(const VersionNumber&) const = default;
};

// What one check came to: whether a newer version or build exists, its message, the remote record, an error.
struct UpdateOutcome {
    bool newer = false;
    std::optional<std::string> message;
    std::optional<UpdateVersion> remote;
    std::exception_ptr error;
};

// What a fetch of the version file gave.
struct UpdateFetchResult {
    enum class Failure { none, transport, timedOut, redirected, tooLarge, insecure };
    std::optional<QByteArray> data;
    Failure failure = Failure::none;
    // The transport's own words for a transport failure.
    std::string transportMessage;
};

class UpdateFetcher {
public:
    using Completion = std::function<void(const UpdateFetchResult& result)>;
    virtual ~UpdateFetcher() = default;
    // Fetches the address; the completion runs once, on the main thread, later.
    virtual void fetch(const QUrl& url, Completion completion) = 0;
};

// The real fetch: HTTPS only, redirects only to the same scheme, host and port, the body at most maxBytes, and a
// request that has not ended after the timeout given up.
class NetworkUpdateFetcher : public UpdateFetcher {
public:
    static constexpr int maxBytes = 64 * 1024;
    static constexpr int defaultTimeoutMs = 15000;

    NetworkUpdateFetcher();
    ~NetworkUpdateFetcher() override;
    void fetch(const QUrl& url, Completion completion) override;

    // Plain HTTP to 127.0.0.1 (the tests' own server); never set by the program.
    void setAllowsLoopbackHTTP(bool allows) { allowsLoopbackHTTP_ = allows; }
    void setTimeout(int milliseconds) { timeoutMs_ = milliseconds; }

private:
    std::unique_ptr<QNetworkAccessManager> manager_;
    bool allowsLoopbackHTTP_ = false;
    int timeoutMs_ = defaultTimeoutMs;
};

// The texts and buttons of an outcome's alert.
struct UpdateAlert {
    enum class Style { warning, informational };
    QString messageText;
    QString informativeText;
    Style style = Style::informational;
    QStringList buttons;
    // The first button opens the download page.
    bool offersDownload = false;
    bool operator==(const UpdateAlert&) const = default;
};

class UpdateChecker {
public:
    // User defaults: the servers (host, optionally with a port) of the version file and of the download page; the
    // paths on them are fixed. Empty or absent: no check and no page.
    static constexpr const char* updateServerKey = "UpdateCheckServer";
    static constexpr const char* downloadServerKey = "UpdateDownloadServer";
    static constexpr const char* versionFilePath = "/assets/download/Lumatex.version";
    static constexpr const char* downloadPagePath = "/index.html";
    static constexpr const char* downloadPageFragment = "download";

    static UpdateChecker& shared();

    // The HTTPS address of the version file or of the download page on the configured server; none when the
    // setting is empty or is no plain host (with an optional port).
    static std::optional<QUrl> versionFileURL();
    static std::optional<QUrl> downloadPageURL();
    static std::optional<QUrl> httpsURL(const std::string& server, const char* path, const char* fragment);

    // None for a text that is not such a version (another character, a component of more than nine digits, more
    // than eight components).
    static std::optional<VersionNumber> versionNumber(std::string_view text);
    // Whole decimal text to a number; 0 for anything else, also for an empty text and more than 18 digits.
    static std::int64_t buildNumber(std::string_view text);
    // Releases compared component by component, missing ones counting 0: negative, 0 or positive.
    static int compareReleases(const VersionNumber& a, const VersionNumber& b);

    // The decision between the remote and the local record.
    static UpdateOutcome decide(const UpdateVersion& remote, const UpdateVersion& local);
    // What a finished fetch comes to.
    static UpdateOutcome evaluate(const UpdateFetchResult& result, const UpdateVersion& local);
    // The alert of an outcome; none when there is nothing to show. The download button only with a page.
    static std::optional<UpdateAlert> alertFor(const UpdateOutcome& outcome, bool hasDownloadPage);

    // The menu command: fetches the configured version file and shows the outcome; nothing without a server.
    void checkForUpdate();
    // Fetches the address and shows the outcome for the local record.
    void check(const QUrl& url, const UpdateVersion& local);
    // Logs an error outcome, shows its alert and, when asked to, opens the download page.
    void showResult(const UpdateOutcome& outcome);

    // Replaceable for tests: the fetch, how an alert is run (its answer: the index of the button chosen), how the
    // page is opened. None restores the real one.
    void setFetcher(std::shared_ptr<UpdateFetcher> fetcher);
    using AlertRunner = std::function<int(const UpdateAlert& alert)>;
    void setAlertRunner(AlertRunner runner);
    using PageOpener = std::function<void(const QUrl& page)>;
    void setPageOpener(PageOpener opener);

private:
    std::shared_ptr<UpdateFetcher> fetcher_;
    AlertRunner alertRunner_;
    PageOpener pageOpener_;
};

} // namespace lumatex
