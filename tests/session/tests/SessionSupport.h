// What the session tests share: the application's own main() under another name, a child run of the test program
// with fresh home and data folders in which a driver works the real window, and the driver's helpers.
#pragma once

#include <QApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Lumatex/Lumatex/App/Document.h"
#include "Lumatex/Lumatex/App/DocumentController.h"
#include "Lumatex/Lumatex/App/DocumentWindow.h"
#include "Lumatex/Lumatex/FilterViewController/FilterViewController.h"
#include "Lumatex/Lumatex/FilterViewController/tests/MapPaneTestSupport.h"
#include "Lumatex/Lumatex/Workspace/WorkspaceController.h"

int lumatexMain(int argc, char** argv);

namespace lumatex::session {

namespace fs = std::filesystem;

inline constexpr const char* kRoleKey = "LUMATEX_SESSION_ROLE";
inline constexpr const char* kReportKey = "LUMATEX_SESSION_REPORT";
inline constexpr const char* kExpectKey = "LUMATEX_SESSION_EXPECT";

inline fs::path example() {
    return fs::path(LUMATEX_BINARY_DIR) / "share/lumatex/Examples";
}

// --- The child's driver ------------------------------------------------------------------------------------------

// The child ends with this status and the reason on stderr.
inline void endChild(int status, const std::string& reason = {}) {
    if (!reason.empty()) std::fprintf(stderr, "session child: %s\n", reason.c_str());
    std::fflush(stderr);
    QCoreApplication::exit(status);
}

inline void report(const std::string& line) {
    QFile file(qEnvironmentVariable(kReportKey));
    if (!file.open(QIODevice::Append | QIODevice::Text)) return;
    file.write(QByteArray::fromStdString(line + "\n"));
    file.flush();
    file.close();
}

inline bool waitFor(const std::function<bool()>& condition, int milliseconds) {
    return QTest::qWaitFor(condition, milliseconds);
}

inline std::shared_ptr<Document> onlyDocument() {
    DocumentController* controller = DocumentController::shared();
    if (!controller || controller->documents().size() != 1) return nullptr;
    return controller->documents().front();
}

using lumatex::testing::allShown;

inline platform::scene::MaterialPtr boxMaterial(const Document& document) {
    if (document.projectScenes().empty()) return nullptr;
    const auto box = document.projectScenes().front()->scene()->nodeWithName("Box");
    if (!box || !box->geometry() || box->geometry()->materials().empty()) return nullptr;
    return box->geometry()->materials().front();
}

inline std::optional<float> roughnessContrast(const Document& document) {
    const auto material = boxMaterial(document);
    if (!material) return std::nullopt;
    const auto setting = document.configuration().filterSetting(surfkit::FilterName::roughness, material);
    if (!setting) return std::nullopt;
    return setting->filterValues.floatValue();
}

// The Box of the example selected as a click on its outline row selects it, its maps rendered, then a click on
// Roughness and "]" twice: the contrast raised and stored. Answers the stored contrast, or none with the problem.
inline std::optional<float> raiseRoughnessContrast(Document& document, DocumentWindow* window, std::string& problem) {
    auto fail = [&problem](std::string text) -> std::optional<float> {
        problem = std::move(text);
        return std::nullopt;
    };
    window->resize(1400, 900);
    if (!QTest::qWaitForWindowExposed(window)) return fail("the window did not show");
    auto* workspace = dynamic_cast<WorkspaceController*>(window->contentViewController());
    auto* maps = workspace ? dynamic_cast<FilterViewController*>(workspace->filterViewController()) : nullptr;
    if (!maps) return fail("the window has no map pane");
    if (!waitFor([&] { return boxMaterial(document) != nullptr; }, 20000)) return fail("no Box in the scene");
    const auto projectScene = document.projectScenes().front();
    // The outline row's click is the project outline's own test; here the node is chosen as that click does.
    workspace->selectNode(projectScene->scene()->nodeWithName("Box"), std::nullopt, projectScene);
    if (!waitFor([&] { return allShown(maps); }, 60000)) return fail("the maps did not render");
    for (int tries = 0; tries < 100 && QApplication::activeWindow() != window; ++tries) {
        window->raise();
        window->activateWindow();
        QTest::qWait(50);
    }
    ImageItem* roughness = maps->itemNamed(surfkit::FilterName::roughness);
    QTest::mouseClick(roughness->view(), Qt::LeftButton, {}, QPoint(2, 2));
    if (!waitFor([&] { return maps->selectedImageItem() == roughness; }, 5000))
        return fail("Roughness was not selected");
    const float before = roughness->imageFilter()->contrast();
    QTest::keyClick(maps->collectionView(), Qt::Key_BracketRight);
    QTest::keyClick(maps->collectionView(), Qt::Key_BracketRight);
    if (!waitFor([&] { return roughnessContrast(document).value_or(before) > before; }, 20000))
        return fail("the contrast was not raised and stored (" + std::to_string(before) + " before, " +
                    std::to_string(roughness->imageFilter()->contrast()) + " in the filter)");
    const auto raised = roughnessContrast(document);
    return raised;
}

// --- The test's side ------------------------------------------------------------------------------------------

// A child run of this program with home, settings, data and cache folders below root; with a wrapper, the wrapper
// runs it (its program and arguments before this program's path).
class Child {
public:
    Child(const QString& root, const QString& role, const QStringList& arguments, QProcessEnvironment extra = {},
          const QStringList& wrapper = {}) {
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
        if (wrapper.isEmpty())
            process_.start(QCoreApplication::applicationFilePath(), arguments);
        else
            process_.start(wrapper.front(), wrapper.mid(1) << QCoreApplication::applicationFilePath() << arguments);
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

inline QString copyOfExample(const QTemporaryDir& root) {
    const fs::path copy = fs::path(root.path().toStdString()) / "work";
    fs::copy(example(), copy, fs::copy_options::recursive);
    return QString::fromStdString((copy / "Example.pbr").string());
}

} // namespace lumatex::session
