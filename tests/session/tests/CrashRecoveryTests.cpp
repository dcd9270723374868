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

int lumatexMain(int argc, char** argv);

namespace fs = std::filesystem;
using namespace lumatex;

namespace {

constexpr const char* kRoleKey = "LUMATEX_SESSION_ROLE";
constexpr const char* kReportKey = "LUMATEX_SESSION_REPORT";
constexpr const char* kExpectKey = "LUMATEX_SESSION_EXPECT";

fs::path example() {
    return fs::path(LUMATEX_BINARY_DIR) / "share/lumatex/Examples";
}

// --- The child's driver ------------------------------------------------------------------------------------------

// The child ends with this status and the reason on stderr.
void endChild(int status, const std::string& reason = {}) {
    if (!reason.empty()) std::fprintf(stderr, "session child: %s\n", reason.c_str());
    std::fflush(stderr);
    QCoreApplication::exit(status);
}

void report(const std::string& line) {
    QFile file(qEnvironmentVariable(kReportKey));
    if (!file.open(QIODevice::Append | QIODevice::Text)) return;
    file.write(QByteArray::fromStdString(line + "\n"));
    file.flush();
    file.close();
}

bool waitFor(const std::function<bool()>& condition, int milliseconds) {
    return QTest::qWaitFor(condition, milliseconds);
}

std::shared_ptr<Document> onlyDocument() {
    DocumentController* controller = DocumentController::shared();
    if (!controller || controller->documents().size() != 1) return nullptr;
    return controller->documents().front();
}

bool allShown(const FilterViewController* maps) {
    for (ImageItem* item : maps->imageItems())
        if (!item || item->shownImage().isNull()) return false;
    return true;
}

platform::scene::MaterialPtr boxMaterial(const Document& document) {
    if (document.projectScenes().empty()) return nullptr;
    const auto box = document.projectScenes().front()->scene()->nodeWithName("Box");
    if (!box || !box->geometry() || box->geometry()->materials().empty()) return nullptr;
    return box->geometry()->materials().front();
}

std::optional<float> roughnessContrast(const Document& document) {
    const auto material = boxMaterial(document);
    if (!material) return std::nullopt;
    const auto setting = document.configuration().filterSetting(surfkit::FilterName::roughness, material);
    if (!setting) return std::nullopt;
    return setting->filterValues.floatValue();
}

// The example's window: the Box's maps rendered, Roughness clicked and "]" pressed; then it waits for the autosave
// and reports the contrast it holds. It stays open until it is killed.
void editUntilAutosaved() {
    if (!waitFor([] { return onlyDocument() != nullptr; }, 20000)) return endChild(1, "the example did not open");
    const auto document = onlyDocument();
    DocumentWindow* window = document->windowControllers().front();
    window->resize(1400, 900);
    if (!QTest::qWaitForWindowExposed(window)) return endChild(1, "the window did not show");
    auto* workspace = dynamic_cast<WorkspaceController*>(window->contentViewController());
    auto* maps = workspace ? dynamic_cast<FilterViewController*>(workspace->filterViewController()) : nullptr;
    if (!maps) return endChild(1, "the window has no map pane");
    if (!waitFor([&] { return boxMaterial(*document) != nullptr; }, 20000)) return endChild(1, "no Box in the scene");
    const auto projectScene = document->projectScenes().front();
    // The outline row's click is the project outline's own test; here the node is chosen as that click does.
    workspace->selectNode(projectScene->scene()->nodeWithName("Box"), std::nullopt, projectScene);
    if (!waitFor([&] { return allShown(maps); }, 60000)) return endChild(1, "the maps did not render");
    for (int tries = 0; tries < 100 && QApplication::activeWindow() != window; ++tries) {
        window->raise();
        window->activateWindow();
        QTest::qWait(50);
    }
    ImageItem* roughness = maps->itemNamed(surfkit::FilterName::roughness);
    QTest::mouseClick(roughness->view(), Qt::LeftButton, {}, QPoint(2, 2));
    if (!waitFor([&] { return maps->selectedImageItem() == roughness; }, 5000))
        return endChild(1, "Roughness was not selected");
    const float before = roughness->imageFilter()->contrast();
    QTest::keyClick(maps->collectionView(), Qt::Key_BracketRight);
    QTest::keyClick(maps->collectionView(), Qt::Key_BracketRight);
    if (!waitFor([&] { return roughnessContrast(*document).value_or(before) > before; }, 10000))
        return endChild(1, "the contrast was not raised and stored (" + std::to_string(before) + " before, " +
                               std::to_string(roughness->imageFilter()->contrast()) + " in the filter)");
    const auto raised = roughnessContrast(*document);
    surfkit::ui::testing::saveScreenshot(window, QStringLiteral("session-before-kill"));
    // The document controller's timer autosaves it (every 30 s).
    const bool autosaved = waitFor(
        [&] { return document->autosavedContentsFileURL().has_value() && !document->hasUnautosavedChanges(); }, 90000);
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

// A child run of this program with home, settings, data and cache folders below root.
class Child {
public:
    Child(const QString& root, const QString& role, const QStringList& arguments, QProcessEnvironment extra = {}) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("HOME"), root + QStringLiteral("/home"));
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), root + QStringLiteral("/config"));
        environment.insert(QStringLiteral("XDG_DATA_HOME"), root + QStringLiteral("/data"));
        environment.insert(QStringLiteral("XDG_CACHE_HOME"), root + QStringLiteral("/cache"));
        environment.insert(QStringLiteral("XDG_STATE_HOME"), root + QStringLiteral("/state"));
        environment.insert(QString::fromLatin1(kRoleKey), role);
        reportPath_ = root + QStringLiteral("/report-") + role;
        QFile::remove(reportPath_);
        environment.insert(QString::fromLatin1(kReportKey), reportPath_);
        for (const QString& key : extra.keys())
            environment.insert(key, extra.value(key));
        process_.setProcessEnvironment(environment);
        process_.setProcessChannelMode(QProcess::ForwardedChannels);
        process_.start(QCoreApplication::applicationFilePath(), arguments);
    }
    ~Child() {
        if (process_.state() != QProcess::NotRunning) {
            process_.kill();
            process_.waitForFinished();
        }
    }
    QStringList reported() const {
        QFile file(reportPath_);
        if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) return {};
        return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
    void killHard() {
        ::kill(static_cast<pid_t>(process_.processId()), SIGKILL);
        process_.waitForFinished(10000);
    }
    QProcess& process() { return process_; }

private:
    QProcess process_;
    QString reportPath_;
};

QString copyOfExample(const QTemporaryDir& root) {
    const fs::path copy = fs::path(root.path().toStdString()) / "work";
    fs::copy(example(), copy, fs::copy_options::recursive);
    return QString::fromStdString((copy / "Example.pbr").string());
}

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
