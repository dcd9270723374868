// The library's start-up steps under a temporary data home: the first start copies "Library" and "Models" (making
// the support folder with its parents), an existing folder is left alone, a file in the support folder's place and
// a missing resource end in the alert, the program's own resources hold the library and the example scenes, and
// the examples menu's entries show their files through the file manager's bus service. Runs in a session bus of
// its own, with a fake file manager on it.
#include <QMenu>
#include <QTemporaryDir>
#include <QUrl>
#include <fstream>

#include "Lumatex/Lumatex/App/LibraryFolders.h"
#include "Lumatex/Lumatex/App/MaterialLibraryInstaller.h"
#include "SurfkitCore/PBRDocument/URLRequestError.h"
#include "SurfkitCore/PBRLibrary/MaterialLibraryTree.h"
#include "SurfkitUI/Controls/tests/FakeSessionServices.h"
#include "SurfkitUI/Controls/tests/UiTestSupport.h"

using namespace lumatex;
namespace fs = std::filesystem;

namespace {

struct Recorded {
    QStringList alerts;
    MaterialLibraryInstaller::Alert recorder() {
        return [this](const std::string& message, std::exception_ptr error) {
            alerts << QString::fromStdString(message) + QStringLiteral(" | ") +
                          QString::fromStdString(surfkit::errorDescription(error));
        };
    }
};

// Resource folders "Library" (Wood/Oak.pbr) and "Models" (Box.obj) in a folder of the test.
struct Resources {
    QTemporaryDir folder;
    fs::path root{folder.path().toStdString()};
    Resources() {
        fs::create_directories(root / "Library" / "Wood");
        std::ofstream(root / "Library" / "Wood" / "Oak.pbr") << "{}";
        fs::create_directories(root / "Models");
        std::ofstream(root / "Models" / "Box.obj") << "v 0 0 0\n";
    }
    MaterialLibraryInstaller::ResourceFolder finder(bool withModels = true) const {
        const fs::path base = root;
        return [base, withModels](const std::string& name) -> std::optional<fs::path> {
            if (name == "Models" && !withModels) return std::nullopt;
            return base / name;
        };
    }
};

} // namespace

class MaterialLibraryInstallerTests : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { QVERIFY2(QDBusConnection::sessionBus().isConnected(), "run under dbus-run-session"); }

    void install_data() {
        QTest::addColumn<QString>("before"); // what is in the data home before the start
        QTest::addColumn<bool>("withModels");
        QTest::addColumn<QString>("library"); // what is at Library afterwards: "copied", "empty", "none"
        QTest::addColumn<QString>("models");
        QTest::addColumn<QStringList>("alerts");
        const QString failed = QString::fromLatin1(MaterialLibraryInstaller::installFailedMessage);
        QTest::newRow("first start, no data home yet") << "nothing" << true << "copied"
                                                       << "copied" << QStringList{};
        QTest::newRow("an emptied library is kept") << "empty library" << true << "empty"
                                                    << "copied" << QStringList{};
        QTest::newRow("no models resource")
            << "nothing" << false << "copied"
            << "none" << QStringList{failed + QStringLiteral(" | Cannot locate template directory.")};
        QTest::newRow("a file in the support folder's place") << "support file" << true << "none"
                                                              << "none" << QStringList{failed, failed};
    }
    void install() {
        QFETCH(QString, before);
        QFETCH(bool, withModels);
        QFETCH(QString, library);
        QFETCH(QString, models);
        QFETCH(QStringList, alerts);
        Resources resources;
        QTemporaryDir home;
        // The support folder lies two levels below a data home that does not exist yet.
        const fs::path support = fs::path(home.path().toStdString()) / "share" / "Lumatex";
        if (before == "empty library") fs::create_directories(support / "Library");
        if (before == "support file") {
            fs::create_directories(support.parent_path());
            std::ofstream(support) << "not a folder";
        }
        Recorded recorded;
        MaterialLibraryInstaller installer(support, resources.finder(withModels), recorded.recorder());
        installer.installMaterialLibraryIfNeeded();
        installer.installModelsFolderIfNeeded();

        auto state = [](const fs::path& folder, const fs::path& copiedFile) {
            if (!fs::is_directory(folder)) return QStringLiteral("none");
            if (fs::is_empty(folder)) return QStringLiteral("empty");
            return fs::exists(copiedFile) ? QStringLiteral("copied") : QStringLiteral("other");
        };
        QCOMPARE(state(support / "Library", support / "Library" / "Wood" / "Oak.pbr"), library);
        QCOMPARE(state(support / "Models", support / "Models" / "Box.obj"), models);
        // Only the message is fixed for the file's case: the description is the system's.
        QStringList got = recorded.alerts;
        if (before == "support file")
            for (QString& alert : got)
                alert = alert.section(QStringLiteral(" | "), 0, 0);
        QCOMPARE(got, alerts);
    }

    void theProgramsResourcesHoldTheLibraryAndTheExamples() {
        Recorded recorded;
        QTemporaryDir home;
        const fs::path support = fs::path(home.path().toStdString()) / "Lumatex";
        MaterialLibraryInstaller installer(support, &MaterialLibraryInstaller::bundledResourceFolder,
                                           recorded.recorder());
        installer.installMaterialLibraryIfNeeded();
        installer.installModelsFolderIfNeeded();
        QCOMPARE(recorded.alerts, QStringList{});
        // Every category of the default library is a folder, and there are documents to show.
        for (const auto& category : surfkit::MaterialLibraryTree::defaultLibrary().children())
            QVERIFY2(fs::is_directory(support / "Library" / category.name()), category.name().c_str());
        int documents = 0;
        for (const auto& entry : fs::recursive_directory_iterator(support / "Library"))
            if (entry.path().extension() == ".pbr" || entry.path().extension() == ".pbrp") ++documents;
        QVERIFY(documents >= 4);
        QVERIFY(fs::is_regular_file(support / "Models" / "glTF Example.gltf"));
        QVERIFY(fs::is_regular_file(support / "Models" / "OBJ Example.obj"));
    }

    void theDefaultFoldersLieInTheDataHome() {
        const QString home = qEnvironmentVariable("XDG_DATA_HOME");
        QCOMPARE(QString::fromStdString(applicationSupportFolderURL().string()), home + QStringLiteral("/Lumatex"));
        QCOMPARE(QString::fromStdString(libraryFolderURL().string()), home + QStringLiteral("/Lumatex/Library"));
        QCOMPARE(QString::fromStdString(modelsFolderURL().string()), home + QStringLiteral("/Lumatex/Models"));
    }

    void theExampleEntriesShowTheirFiles() {
        surfkit::ui::testing::FakeSessionServices services;
        QVERIFY(services.startFileManager());
        QMenu menu;
        menu.addAction(QStringLiteral("from the menu bar's resources"));
        QObject target;
        MaterialLibraryInstaller installer(fs::path("/data/Lumatex"), {}, {});
        installer.fillExamplesMenu(&menu, &target);
        QStringList titles;
        for (QAction* action : menu.actions())
            titles << action->text();
        QCOMPARE(titles, (QStringList{"glTF Example", "OBJ Example"}));
        menu.actions().at(1)->trigger();
        QTRY_COMPARE(services.fileManager.shownItems.size(), 1);
        QCOMPARE(services.fileManager.shownItems.front(),
                 QStringList{QUrl::fromLocalFile(QStringLiteral("/data/Lumatex/Models/OBJ Example.obj")).toString()});
        menu.actions().at(0)->trigger();
        QTRY_COMPARE(services.fileManager.shownItems.size(), 2);
        QCOMPARE(services.fileManager.shownItems.back(),
                 QStringList{QUrl::fromLocalFile(QStringLiteral("/data/Lumatex/Models/glTF Example.gltf")).toString()});
        // A sender without folder shows nothing.
        QAction bare;
        MaterialLibraryInstaller::revealExampleFile(&bare, "OBJ Example", "obj");
        QTest::qWait(100);
        QCOMPARE(services.fileManager.shownItems.size(), 2);
    }
};

SURFKIT_UI_TEST_MAIN(MaterialLibraryInstallerTests)
#include "MaterialLibraryInstallerTests.moc"
