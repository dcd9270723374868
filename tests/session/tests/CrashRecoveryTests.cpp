// A session that ends with SIGKILL loses nothing that was autosaved: the real program (its own main, in a child
// process with fresh home and data folders) opens a copy of the example, raises the roughness contrast by a click
// and a key, and is killed once the autosave has written the change; the next start offers the autosaved document
// with the raised contrast. A package killed while it is being saved again and again is whole afterwards, holding
// either the last save that finished or the one that was running.
//
// With LUMATEX_SESSION_ROLE set, the program is that child: the application's main() runs, and a driver started
// with the QApplication works its window through events.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "Lumatex/Lumatex/App/Document.h"
#include "Lumatex/Lumatex/App/DocumentController.h"
#include "Lumatex/Lumatex/App/DocumentWindow.h"
#include "Lumatex/Lumatex/FilterViewController/FilterViewController.h"
#include "Lumatex/Lumatex/Workspace/WorkspaceController.h"
#include "SurfkitCore/PBRDocument/PBRDocument.h"
#include "SurfkitUI/Controls/tests/UiTestSupport.h"
#include "tests/session/tests/SessionSupport.h"

using namespace lumatex;
using namespace lumatex::session;
namespace fs = std::filesystem;

namespace {

// The example's window: the Box's maps rendered, Roughness clicked and "]" pressed; then it waits for the autosave
// and reports the contrast it holds. It stays open until it is killed.
void editUntilAutosaved() {
    if (!waitFor([] { return onlyDocument() != nullptr; }, 20000)) return endChild(1, "the example did not open");
    const auto document = onlyDocument();
    DocumentWindow* window = document->windowControllers().front();
    std::string problem;
    // Only an autosave written after the raise holds it (one made earlier, of an edit made at open, does not).
    const auto beforeRaise = fs::file_time_type::clock::now();
    const auto raised = raiseRoughnessContrast(*document, window, problem);
    if (!raised) return endChild(1, problem);
    surfkit::ui::testing::saveScreenshot(window, QStringLiteral("session-before-kill"));
    // The document controller's timer autosaves it (every 30 s).
    const bool autosaved = waitFor(
        [&] {
            const auto url = document->autosavedContentsFileURL();
            std::error_code error;
            return url && fs::last_write_time(*url, error) > beforeRaise && !error &&
                   !document->hasUnautosavedChanges();
        },
        90000);
    if (!autosaved) return endChild(1, "no autosave within 90 s");
    report("autosaved " + std::to_string(*raised));
}

// The next start: the autosaved document comes back, untitled and edited, with the contrast the first run reported.
void checkRecovered() {
    if (!waitFor([] { return onlyDocument() != nullptr; }, 20000)) return endChild(1, "no document was offered");
    const auto document = onlyDocument();
    if (document->fileURL() || !document->isDocumentEdited() || !document->autosavedContentsFileURL())
        return endChild(1, "the document offered is not the untitled, edited autosave");
    if (!waitFor([&] { return roughnessContrast(*document).has_value(); }, 20000))
        return endChild(1, "the offered document has no roughness setting");
    const float expected = qEnvironmentVariable(kExpectKey).toFloat();
    const float found = *roughnessContrast(*document);
    if (std::abs(found - expected) > 1e-4f)
        return endChild(1, "the roughness contrast is " + std::to_string(found) + ", not " + std::to_string(expected));
    DocumentWindow* window = document->windowControllers().front();
    window->resize(1400, 900);
    if (!QTest::qWaitForWindowExposed(window)) return endChild(1, "the window did not show");
    QTest::qWait(500);
    surfkit::ui::testing::saveScreenshot(window, QStringLiteral("session-recovered"));
    endChild(0);
}

// Saves the opened example as a package again and again, each time under a new name, and reports each save that
// finished; it runs until it is killed.
void saveUntilKilled() {
    if (!waitFor([] { return onlyDocument() != nullptr; }, 20000)) return endChild(1, "the example did not open");
    const auto document = onlyDocument();
    const fs::path package = qEnvironmentVariable("LUMATEX_SESSION_PACKAGE").toStdString();
    for (int round = 1;; ++round) {
        document->modifyConfiguration(
            [round](surfkit::Configuration& configuration) { configuration.name = "Round " + std::to_string(round); });
        document->save(package, surfkit::PBRDocument::PBRPackageDocumentType,
                       round == 1 ? platform::foundation::Document::SaveOperation::saveAs
                                  : platform::foundation::Document::SaveOperation::save);
        report("saved " + std::to_string(round));
        QCoreApplication::processEvents();
    }
}

void startDriver() {
    const QByteArray role = qgetenv(kRoleKey);
    QTimer::singleShot(0, [role] {
        try {
            if (role == "edit")
                editUntilAutosaved();
            else if (role == "recover")
                checkRecovered();
            else if (role == "save")
                saveUntilKilled();
            else
                endChild(2, "unknown role");
        } catch (const std::exception& error) {
            endChild(1, error.what());
        }
    });
}

// --- The tests ---------------------------------------------------------------------------------------------------

} // namespace

class CrashRecoveryTests : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { QVERIFY2(fs::exists(example() / "Example.pbr"), "the build makes the example"); }

    void aKilledSessionComesBackFromItsAutosave() {
        QTemporaryDir root;
        QVERIFY(root.isValid());
        const QString file = copyOfExample(root);
        QString raised;
        {
            Child editing(root.path(), QStringLiteral("edit"), {file});
            QVERIFY(editing.process().waitForStarted());
            QTRY_VERIFY_WITH_TIMEOUT(!editing.reported().isEmpty() || editing.process().state() == QProcess::NotRunning,
                                     180000);
            QCOMPARE(editing.process().state(), QProcess::Running);
            const QString line = editing.reported().front();
            QVERIFY2(line.startsWith(QStringLiteral("autosaved ")), qPrintable(line));
            raised = line.section(QLatin1Char(' '), 1);
            editing.killHard();
            QCOMPARE(editing.process().exitStatus(), QProcess::CrashExit);
        }
        // The document's own file was never saved.
        QVERIFY(QFile(file).exists());
        QProcessEnvironment expect;
        expect.insert(QString::fromLatin1(kExpectKey), raised);
        Child recovering(root.path(), QStringLiteral("recover"), {}, expect);
        QVERIFY(recovering.process().waitForFinished(120000));
        QCOMPARE(recovering.process().exitStatus(), QProcess::NormalExit);
        QCOMPARE(recovering.process().exitCode(), 0);
    }

    void aPackageKilledWhileSavingIsTheOldOrTheNewOne() {
        for (int kill = 0; kill < 3; ++kill) {
            QTemporaryDir root;
            QVERIFY(root.isValid());
            const QString file = copyOfExample(root);
            const QString package = root.path() + QStringLiteral("/Saved.pbrp");
            QProcessEnvironment extra;
            extra.insert(QStringLiteral("LUMATEX_SESSION_PACKAGE"), package);
            Child saving(root.path(), QStringLiteral("save"), {file}, extra);
            QVERIFY(saving.process().waitForStarted());
            // A few saves in, at a moment that moves from run to run.
            QTRY_VERIFY_WITH_TIMEOUT(saving.reported().size() >= 2 + kill, 120000);
            QTest::qWait(7 * kill);
            saving.killHard();
            const QStringList saves = saving.reported();
            const int finished = saves.back().section(QLatin1Char(' '), 1).toInt();

            surfkit::PBRDocument reader;
            try {
                reader.readContents(package.toStdString(), surfkit::PBRDocument::PBRPackageDocumentType);
            } catch (const std::exception& error) {
                QFAIL(error.what());
            }
            const std::string name = reader.configuration().name.value_or("");
            const bool oldOrNew =
                name == "Round " + std::to_string(finished) || name == "Round " + std::to_string(finished + 1);
            QVERIFY2(oldOrNew, qPrintable(QStringLiteral("after save %1 the package holds \"%2\"")
                                              .arg(finished)
                                              .arg(QString::fromStdString(name))));
        }
    }
};

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsSet(kRoleKey)) {
        qAddPreRoutine(startDriver);
        return lumatexMain(argc, argv);
    }
    QApplication application(argc, argv);
    CrashRecoveryTests tests;
    return QTest::qExec(&tests, argc, argv);
}

#include "CrashRecoveryTests.moc"
