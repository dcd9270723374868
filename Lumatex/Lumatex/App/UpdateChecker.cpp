/*
 * Finds out whether a newer version of the program exists and tells the user. checkForUpdate
 * builds the address from a stored server name and check hands it to a fetcher; the result passes
 * through evaluate, which decodes the JSON record, and decide, which compares it with the local
 * version, to showResult, which logs errors, shows an alert and may open the download page.
 * Failures travel as exception pointers inside UpdateOutcome and are rethrown to tell their kind.
 * The fetcher, alert runner and page opener can be replaced; without them the network, the
 * program's own alert and the desktop's browser are used.
 */
#include "Lumatex/Lumatex/App/UpdateChecker.h"

#include <QApplication>
#include <QDesktopServices>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <algorithm>
#include <cctype>

#include "Lumatex/Lumatex/App/BuildInfo.h"
#include "Platform/Foundation/Localized.h"
#include "Platform/Foundation/Logger.h"
#include "Platform/Foundation/UserDefaults.h"
#include "SurfkitUI/Controls/Alert.h"

namespace lumatex {

using platform::foundation::localized;

namespace {

constexpr std::size_t maxComponents = 8;
constexpr std::size_t maxComponentDigits = 9;
// Eighteen digits stay below the largest 64-bit value, about 9.22e18, so number() cannot overflow.
constexpr std::size_t maxBuildDigits = 18;
constexpr const char* logCategory = "Update";

bool allDigits(std::string_view text) {
    // Empty text needs its own test, since all_of is true for an empty range. The unsigned char
    // matters: isdigit is undefined for most negative values.
    return !text.empty() && std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c); });
}

// Digits only, at most the count given.
std::optional<std::int64_t> number(std::string_view text, std::size_t maxDigits) {
    if (!allDigits(text) || text.size() > maxDigits) return std::nullopt;
    std::int64_t value = 0;
    for (const char c : text)
        value = value * 10 + (c - '0');
    return value;
}

std::string trimmed(const QString& text) {
    return text.trimmed().left(UpdateVersion::maxFieldLength).toStdString();
}

const char* messageOf(UpdateError::Case which) {
    switch (which) {
    case UpdateError::Case::parseError:
        return "Cannot check version.";
    case UpdateError::Case::noNetwork:
        return "Network error.";
    case UpdateError::Case::fatalError:
        return "Current version corrupt.";
    }
    return "";
}

std::string descriptionOf(UpdateError::Case which) {
    switch (which) {
    case UpdateError::Case::parseError:
        return localized("Cannot check version.", "Error - parseError - short description");
    case UpdateError::Case::noNetwork:
        return localized("Network error.", "Error - noNetwork - short description");
    case UpdateError::Case::fatalError:
        return localized("Current version corrupt.", "Error - fatalError - short description");
    }
    return messageOf(which);
}

std::string reasonOf(UpdateError::Case which) {
    switch (which) {
    case UpdateError::Case::parseError:
        return localized("Cannot check version.", "Error - parseError - short description");
    case UpdateError::Case::noNetwork:
        return localized("Cannot connect server.", "Error - noNetwork - long description");
    case UpdateError::Case::fatalError:
        return localized("Current version corrupt.", "Error - fatalError - long description");
    }
    return messageOf(which);
}

// An exception pointer lets one field carry both the checker's own errors and a request's failure;
// alertFor and showResult rethrow it to tell them apart.
UpdateOutcome failed(std::exception_ptr error) {
    UpdateOutcome outcome;
    outcome.error = std::move(error);
    return outcome;
}

UpdateOutcome failed(UpdateError::Case which) {
    return failed(std::make_exception_ptr(UpdateError(which)));
}

// A request that failed, in words the alert shows.
UpdateOutcome requestFailed(const std::string& description) {
    return failed(std::make_exception_ptr(platform::foundation::Error("UpdateRequestError", 0, description)));
}

} // namespace

// --- The record and its errors -----------------------------------------------------------------------------------

std::string UpdateVersion::description() const {
    return name + " Version " + version + " (" + build + ")";
}

// Gives a record only when all three keys hold strings: a missing key, or a build written as the
// number 12 instead of "12", refuses the whole file. Other keys are ignored, and empty strings
// pass here, to be judged later by decide.
std::optional<UpdateVersion> UpdateVersion::decode(const QByteArray& data) {
    QJsonParseError parseError;
    const QJsonDocument json = QJsonDocument::fromJson(data, &parseError);
    if (parseError.error != QJsonParseError::NoError || !json.isObject()) return std::nullopt;
    const QJsonObject object = json.object();
    UpdateVersion record;
    for (auto [key, field] : {std::pair{nameKey, &record.name}, std::pair{versionKey, &record.version},
                              std::pair{buildKey, &record.build}}) {
        const QJsonValue value = object.value(QLatin1String(key));
        if (!value.isString()) return std::nullopt;
        *field = trimmed(value.toString());
    }
    return record;
}

UpdateVersion UpdateVersion::current() {
    return {buildinfo::productName, buildinfo::version, buildinfo::build};
}

UpdateError::UpdateError(Case which)
    : Error("UpdateError", static_cast<int>(which), descriptionOf(which), reasonOf(which)), which_(which) {}

// --- Numbers -----------------------------------------------------------------------------------------------------

std::optional<VersionNumber> UpdateChecker::versionNumber(std::string_view text) {
    // Splitting keeps empty pieces, so "1..2" and "1." fail in number() below instead of reading
    // as 1.2 and 1.
    std::vector<std::string_view> components;
    for (std::size_t start = 0;;) {
        const std::size_t dot = text.find('.', start);
        components.push_back(text.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
        if (dot == std::string_view::npos) break;
        start = dot + 1;
    }
    if (components.size() > maxComponents) return std::nullopt;
    VersionNumber result;
    // Both "1.2b3" and "1.2.b3" give release {1, 2} and beta 3; "b3" alone is refused for want of
    // a release number.
    for (std::size_t i = 0; i < components.size(); ++i) {
        std::string_view component = components[i];
        const bool last = i + 1 == components.size();
        // Only the last component may carry the beta: "b3" alone, or after its number ("5b3").
        const std::size_t b = component.find('b');
        if (b != std::string_view::npos) {
            if (!last) return std::nullopt;
            const auto beta = number(component.substr(b + 1), maxComponentDigits);
            // Beta 0 is refused because a beta of 0 in the result means a finished release.
            if (!beta || *beta == 0) return std::nullopt;
            result.beta = *beta;
            component = component.substr(0, b);
            if (component.empty()) {
                if (result.release.empty()) return std::nullopt;
                break;
            }
        }
        const auto value = number(component, maxComponentDigits);
        if (!value) return std::nullopt;
        result.release.push_back(*value);
    }
    return result;
}

// Unreadable text counts as build 0, so a broken build number does not fail a check: it ranks
// below every positive build.
std::int64_t UpdateChecker::buildNumber(std::string_view text) {
    return number(text, maxBuildDigits).value_or(0);
}

// A missing component counts as 0, so 1.2 equals 1.2.0. The first difference decides, by value:
// 1.10 is above 1.9 because 10 is more than 9. Betas are left to decide.
int UpdateChecker::compareReleases(const VersionNumber& a, const VersionNumber& b) {
    const std::size_t count = std::max(a.release.size(), b.release.size());
    for (std::size_t i = 0; i < count; ++i) {
        const std::int64_t left = i < a.release.size() ? a.release[i] : 0;
        const std::int64_t right = i < b.release.size() ? b.release[i] : 0;
        if (left != right) return left < right ? -1 : 1;
    }
    return 0;
}

// --- The decision ------------------------------------------------------------------------------------------------

UpdateOutcome UpdateChecker::decide(const UpdateVersion& remote, const UpdateVersion& local) {
    const auto remoteVersion = versionNumber(remote.version);
    // A bad remote version is a parseError, but a bad local one is a fatalError, since the fault
    // then lies in this program's own record.
    if (!remoteVersion) return failed(UpdateError::Case::parseError);
    const auto localVersion = versionNumber(local.version);
    if (!localVersion) return failed(UpdateError::Case::fatalError);
    const std::int64_t remoteBuild = buildNumber(remote.build);
    const std::int64_t localBuild = buildNumber(local.build);

    auto outcome = [&remote](bool newer, const char* message) {
        UpdateOutcome made;
        made.newer = newer;
        made.message = message;
        made.remote = remote;
        return made;
    };
    // Negative means the local release is older. Betas and builds count only past these two tests,
    // so local 1.2 against remote 1.3b1 is already answered as newer.
    const int releases = compareReleases(*localVersion, *remoteVersion);
    if (releases < 0) return outcome(true, "A new version is available.");
    if (releases > 0) return outcome(false, "Are you the developer?");
    // The releases are equal from here on. Local 1.2b3 against remote 1.2 has betas 3 and 0, so
    // the finished release wins whatever the builds say.
    if (remoteVersion->beta == 0 && localVersion->beta > 0)
        return outcome(true, "You have a beta and the release is available");
    if (localVersion->beta > 0 && localVersion->beta < remoteVersion->beta)
        return outcome(true, "A new beta version is available");
    // Equal betas, such as 1.2b3 on both sides, come down to the builds: local 41 against remote
    // 42 is answered as newer.
    if (localBuild < remoteBuild) return outcome(true, "A new build for this version is available");
    if (localBuild > remoteBuild) return outcome(false, "You must be the developer");
    return outcome(false, "Your version is up-to-date");
}

UpdateOutcome UpdateChecker::evaluate(const UpdateFetchResult& result, const UpdateVersion& local) {
    using Failure = UpdateFetchResult::Failure;
    // The fetch's own failure is settled before any data is looked at. A file over the size limit
    // is reported like one that cannot be read.
    switch (result.failure) {
    case Failure::none:
        break;
    case Failure::transport:
        return requestFailed(result.transportMessage);
    case Failure::timedOut:
        return requestFailed("The server did not answer in time.");
    case Failure::redirected:
        return requestFailed("The server sent the request to another address.");
    case Failure::insecure:
        return requestFailed("The address of the version file is not a secure one.");
    case Failure::tooLarge:
        return failed(UpdateError::Case::parseError);
    }
    // A request can succeed and bring nothing: NetworkUpdateFetcher leaves data unset for an empty
    // body, which is reported as noNetwork.
    if (!result.data) return failed(UpdateError::Case::noNetwork);
    const auto remote = UpdateVersion::decode(*result.data);
    if (!remote) return failed(UpdateError::Case::parseError);
    return decide(*remote, local);
}

std::optional<UpdateAlert> UpdateChecker::alertFor(const UpdateOutcome& outcome, bool hasDownloadPage) {
    UpdateAlert alert;
    if (outcome.error) {
        alert.style = UpdateAlert::Style::warning;
        alert.buttons = {QStringLiteral("OK")};
        // The exception's type picks the title. UpdateError must be caught before std::exception,
        // which would take it as well.
        try {
            std::rethrow_exception(outcome.error);
        } catch (const UpdateError& error) {
            alert.messageText = QStringLiteral("Error");
            alert.informativeText = QString::fromStdString(error.failureReason());
        } catch (const std::exception& error) {
            alert.messageText = QStringLiteral("Error while checking for update");
            alert.informativeText = QString::fromStdString(error.what());
        }
        return alert;
    }
    if (!outcome.remote) return std::nullopt;
    alert.informativeText = QString::fromStdString(outcome.remote->description());
    if (outcome.newer) {
        alert.messageText = QString::fromStdString(outcome.message.value_or("A new version is available"));
        alert.offersDownload = hasDownloadPage;
        // The order matters: showResult takes button 0 of an alert with offersDownload as the wish
        // to open the page. Without a page only OK is offered.
        alert.buttons = hasDownloadPage ? QStringList{QStringLiteral("Visit Website"), QStringLiteral("Cancel")}
                                        : QStringList{QStringLiteral("OK")};
    } else {
        alert.messageText = QString::fromStdString(outcome.message.value_or("This Version is up-to-date"));
        alert.buttons = {QStringLiteral("OK")};
    }
    return alert;
}

// --- Addresses ---------------------------------------------------------------------------------------------------

std::optional<QUrl> UpdateChecker::httpsURL(const std::string& server, const char* path, const char* fragment) {
    const QString host = QString::fromStdString(server).trimmed();
    if (host.isEmpty()) return std::nullopt;
    QUrl url;
    url.setScheme(QStringLiteral("https"));
    url.setAuthority(host, QUrl::StrictMode);
    // The host must read back as it was written, apart from capitals: "Host:8443" becomes
    // "host:8443" and passes, while a user name before the host is refused.
    if (!url.isValid() || url.host().isEmpty() || !url.userInfo().isEmpty() || url.authority() != host.toLower())
        return std::nullopt;
    url.setPath(QLatin1String(path));
    if (fragment) url.setFragment(QLatin1String(fragment));
    return url;
}

std::optional<QUrl> UpdateChecker::versionFileURL() {
    const auto server = platform::foundation::UserDefaults::standard().string(updateServerKey);
    // Without the setting there is no address, and checkForUpdate ends without a message.
    return server ? httpsURL(*server, versionFilePath, nullptr) : std::nullopt;
}

std::optional<QUrl> UpdateChecker::downloadPageURL() {
    const auto server = platform::foundation::UserDefaults::standard().string(downloadServerKey);
    return server ? httpsURL(*server, downloadPagePath, downloadPageFragment) : std::nullopt;
}

// --- Running a check ---------------------------------------------------------------------------------------------

UpdateChecker& UpdateChecker::shared() {
    static UpdateChecker checker;
    return checker;
}

void UpdateChecker::setFetcher(std::shared_ptr<UpdateFetcher> fetcher) {
    fetcher_ = std::move(fetcher);
}

void UpdateChecker::setAlertRunner(AlertRunner runner) {
    alertRunner_ = std::move(runner);
}

void UpdateChecker::setPageOpener(PageOpener opener) {
    pageOpener_ = std::move(opener);
}

void UpdateChecker::checkForUpdate() {
    if (const auto url = versionFileURL()) check(*url, UpdateVersion::current());
}

void UpdateChecker::check(const QUrl& url, const UpdateVersion& local) {
    // The program's own record is checked before the network is used; an empty field ends the
    // check as a fatalError without a request.
    if (local.name.empty() || local.version.empty() || local.build.empty()) {
        showResult(failed(UpdateError::Case::fatalError));
        return;
    }
    if (!fetcher_) fetcher_ = std::make_shared<NetworkUpdateFetcher>();
    // The fetcher lives as long as one of its requests runs.
    std::shared_ptr<UpdateFetcher> fetcher = fetcher_;
    // The callback holds this as a plain pointer, so the checker must outlive the request; the one
    // from shared() is static. It holds its own copy of local, as the caller's record may be gone
    // by then.
    fetcher->fetch(url,
                   [this, local, fetcher](const UpdateFetchResult& result) { showResult(evaluate(result, local)); });
}

void UpdateChecker::showResult(const UpdateOutcome& outcome) {
    if (outcome.error) {
        try {
            std::rethrow_exception(outcome.error);
        } catch (const UpdateError& error) {
            const char* prefix = error.which() == UpdateError::Case::fatalError ? "fatal error: " : "error: ";
            platform::foundation::logInfo(logCategory, prefix + error.failureReason());
        } catch (const std::exception& error) {
            platform::foundation::logInfo(logCategory, std::string("error while checking for update: ") + error.what());
        }
    }
    const auto page = downloadPageURL();
    const auto alert = alertFor(outcome, page.has_value());
    if (!alert) return;
    int chosen = 0;
    if (alertRunner_) {
        chosen = alertRunner_(*alert);
    } else {
        surfkit::ui::Alert shown;
        shown.messageText = alert->messageText;
        shown.informativeText = alert->informativeText;
        shown.style = alert->style == UpdateAlert::Style::warning ? surfkit::ui::Alert::Style::warning
                                                                  : surfkit::ui::Alert::Style::informational;
        shown.buttons = alert->buttons;
        // Turns the alert's return code into an index from 0, the form alertRunner_ gives.
        chosen = shown.runModal(QApplication::activeWindow()) - surfkit::ui::Alert::firstButtonReturn;
    }
    if (alert->offersDownload && chosen == 0 && page) {
        if (pageOpener_)
            pageOpener_(*page);
        else
            QDesktopServices::openUrl(*page);
    }
}

// --- The network fetch -------------------------------------------------------------------------------------------

NetworkUpdateFetcher::NetworkUpdateFetcher() : manager_(std::make_unique<QNetworkAccessManager>()) {}

NetworkUpdateFetcher::~NetworkUpdateFetcher() = default;

void NetworkUpdateFetcher::fetch(const QUrl& url, Completion completion) {
    using Failure = UpdateFetchResult::Failure;
    // Plain http passes only with allowsLoopbackHTTP_ set and the host written in numbers; the
    // name localhost does not match.
    const bool loopbackHTTP =
        allowsLoopbackHTTP_ && url.scheme() == QLatin1String("http") && url.host() == QLatin1String("127.0.0.1");
    if (url.scheme() != QLatin1String("https") && !loopbackHTTP) {
        // Queued rather than called at once, so the caller gets its answer after fetch returns, as
        // with a network request. Tied to manager_, the call is dropped if the manager is
        // destroyed first.
        QMetaObject::invokeMethod(
            manager_.get(),
            [completion] {
                completion({std::nullopt, Failure::insecure, {}});
            },
            Qt::QueuedConnection);
        return;
    }
    QNetworkRequest request(url);
    request.setTransferTimeout(timeoutMs_);
    // Under this policy Qt follows a redirect only after redirectAllowed(), which the handler
    // below emits for the same scheme, host and port.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    QNetworkReply* reply = manager_->get(request);
    struct State {
        QByteArray body;
        Failure failure = Failure::none;
    };
    auto state = std::make_shared<State>();
    QObject::connect(reply, &QNetworkReply::redirected, reply, [reply, url, state](const QUrl& target) {
        // A redirect may be relative, so it is resolved first. port() gives -1 when none is
        // written, so spelling out the default port counts as a different address.
        const QUrl resolved = url.resolved(target);
        if (resolved.scheme() == url.scheme() && resolved.host() == url.host() && resolved.port() == url.port()) {
            emit reply->redirectAllowed();
            return;
        }
        // Set before abort(), which leads to finished: that handler must find the reason here, or
        // it would take the cancelled reply for a time-out.
        state->failure = Failure::redirected;
        reply->abort();
    });
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [reply, state] {
        if (state->failure != Failure::none) return;
        // Reads at most one byte past the limit, enough to prove the body too large without
        // holding all of it. With a limit of 100 and 90 bytes held it asks for 11, and 101 is
        // over.
        state->body += reply->read(NetworkUpdateFetcher::maxBytes + 1 - state->body.size());
        if (state->body.size() > NetworkUpdateFetcher::maxBytes) {
            state->failure = Failure::tooLarge;
            reply->abort();
        }
    });
    QObject::connect(reply, &QNetworkReply::finished, reply, [reply, state, completion] {
        // Deletion waits for the event loop, as the reply is still emitting. Its connections hold
        // the completion, and through it the fetcher of a check, until then.
        reply->deleteLater();
        UpdateFetchResult result;
        if (state->failure == Failure::none && reply->error() == QNetworkReply::NoError) {
            // Takes what the readyRead handler has not read, so the limit is tested once more.
            state->body += reply->readAll();
            if (state->body.size() > NetworkUpdateFetcher::maxBytes) state->failure = Failure::tooLarge;
        }
        // The recorded reason comes first because a reply aborted above also reports
        // OperationCanceledError, the sign of a time-out below.
        if (state->failure != Failure::none) {
            result.failure = state->failure;
        } else if (reply->error() == QNetworkReply::OperationCanceledError) {
            // Nothing here cancels a request but the transfer time-out.
            result.failure = Failure::timedOut;
        } else if (reply->error() != QNetworkReply::NoError) {
            result.failure = Failure::transport;
            result.transportMessage = reply->errorString().toStdString();
        } else if (!state->body.isEmpty()) {
            result.data = state->body;
        }
        completion(result);
    });
}

} // namespace lumatex
