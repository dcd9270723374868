// The package's resources: found over the three folders in order (the first that holds them wins, the third alone
// is enough), a process without them stops with the package's own message, and its images and string table are
// read from them.
#include <QProcess>
#include <QTest>
#include <filesystem>
#include <unistd.h>

#include "Platform/Foundation/Bundle.h"
#include "Platform/Foundation/Localized.h"
#include "SurfkitCore/PBRConfiguration/PackageResources.h"
#include "SurfkitUI/Controls/tests/UiTestSupport.h"
#include "SurfkitUI/PBRInspector/ImageDrop.h"
#include "SurfkitUI/PBRInspector/PackageBundle.h"

using namespace surfkit::ui;
namespace fs = std::filesystem;
using platform::foundation::Bundle;

namespace {
// Set in the child process that must stop for want of the bundle.
constexpr const char* missingBundleVariable = "LUMATEX_TEST_MISSING_PACKAGE_BUNDLE";
} // namespace

class PackageBundleTests : public QObject {
    Q_OBJECT
private slots:
    void theBundleLiesInTheProgramsShareFolder() {
        // The test program holds the package's code itself, so the second place is the program's share folder.
        QCOMPARE(packageBundleCandidates(),
                 (std::vector<fs::path>{Bundle::shareFolder(), Bundle::shareFolder(), Bundle::programFolder()}));
        QCOMPARE(packageBundle().resourcePath(), Bundle::shareFolder() / "SurfkitUI");
        QCOMPARE(packageBundle().name(), std::string("SurfkitUI"));
    }

    void theFirstPlaceWinsAndTheThirdAloneIsEnough() {
        const fs::path root = fs::temp_directory_path() / ("lumatex-ui-bundle-" + std::to_string(::getpid()));
        const std::vector<fs::path> places{root / "share", root / "library", root / "program"};
        fs::create_directories(root / "share/SurfkitUI");
        fs::create_directories(root / "library/SurfkitUI");
        QCOMPARE(surfkit::PackageResources::locate(packageBundleName, places)->resourcePath(),
                 root / "share/SurfkitUI");
        fs::remove_all(root / "share/SurfkitUI");
        QCOMPARE(surfkit::PackageResources::locate(packageBundleName, places)->resourcePath(),
                 root / "library/SurfkitUI");

        // With the share folder empty, the program's own folder holds the only copy.
        const fs::path third = Bundle::programFolder() / "SurfkitUI";
        QVERIFY(!fs::exists(third));
        fs::create_directories(third);
        Bundle::setShareFolder(root / "share");
        const auto found = surfkit::PackageResources::locate(packageBundleName, packageBundleCandidates());
        Bundle::setShareFolder({});
        fs::remove_all(third);
        fs::remove_all(root);
        QVERIFY(found);
        QCOMPARE(found->resourcePath(), third);
    }

    void withoutTheBundleTheProcessStops() {
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QString::fromLatin1(missingBundleVariable), QStringLiteral("1"));
        child.setProcessEnvironment(environment);
        child.start(QCoreApplication::applicationFilePath(), {});
        QVERIFY(child.waitForFinished(30000));
        QCOMPARE(child.exitStatus(), QProcess::CrashExit);
        QVERIFY2(child.readAllStandardError().contains("unable to find bundle named SurfkitUI_SurfkitUI"),
                 "the message names the package");
    }

    void itsImagesAndTextsAreRead() {
        for (const char* name : {"Plus", "Minus"}) {
            const auto path = packageImagePath(name);
            QVERIFY(path);
            QCOMPARE(path->extension().string(), std::string(".svg"));
        }
        QVERIFY(!packageImagePath("NoSuchImage"));
        // The package's English texts stand behind its descriptive keys; a key it lacks reads as itself.
        QCOMPARE(packageLocalized(okTitleKey), QStringLiteral("OK"));
        QVERIFY(!packageLocalized(cannotImportTitleKey).isEmpty());
        QVERIFY(packageLocalized(cannotImportTitleKey) != QLatin1String(cannotImportTitleKey));
        QCOMPARE(packageLocalized("No such key"), QStringLiteral("No such key"));
        // The program's own translation comes first.
        platform::foundation::StringTable::load({{okTitleKey, "Gut"}});
        QCOMPARE(packageLocalized(okTitleKey), QStringLiteral("Gut"));
        platform::foundation::StringTable::clear();
    }
};

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsSet(missingBundleVariable)) {
        Bundle::setShareFolder("/nonexistent/lumatex-share");
        packageBundle();
        return 0;
    }
    return surfkit::ui::testing::runTest<PackageBundleTests>(argc, argv);
}
#include "PackageBundleTests.moc"
