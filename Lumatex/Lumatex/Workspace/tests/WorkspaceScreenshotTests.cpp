// Screenshots of a document window with the workspace as the application shows it today (the panes of later parts
// are empty, disabled places), in the light and the dark palette; CTest runs the program again with
// QT_SCALE_FACTOR=2. The pictures go to the build tree's screenshot folder.
#include <QPalette>
#include <QStyleFactory>
#include <filesystem>

#include "Lumatex/Lumatex/App/Document.h"
#include "Lumatex/Lumatex/App/DocumentController.h"
#include "Lumatex/Lumatex/App/DocumentWindow.h"
#include "Lumatex/Lumatex/App/tests/ProgramFixture.h"
#include "Lumatex/Lumatex/TreeViewController/LeftViewController.h"
#include "Lumatex/Lumatex/Workspace/WorkspaceController.h"
#include "SurfkitUI/Controls/tests/UiTestSupport.h"

using namespace lumatex;

namespace {} // namespace

class WorkspaceScreenshotTests : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        // The program as lumatex builds it.
        program_ = std::make_unique<testing::ProgramFixture>();
        application_ = &program_->application();
    }
    void cleanupTestCase() {
        application_ = nullptr;
        program_.reset();
    }

    void theWindowWithTheWorkspaceInBothPalettes() {
        const std::filesystem::path example =
            std::filesystem::path(LUMATEX_BINARY_DIR) / "share/lumatex/Examples/Example.pbr";
        if (!std::filesystem::exists(example)) QSKIP("the build's example document is missing");
        auto [document, window, workspace] = program_->open(example, QSize(1180, 760));
        QVERIFY(window && workspace);
        const QString suffix = qgetenv("QT_SCALE_FACTOR") == "2" ? QStringLiteral("-x2") : QString();
        QTest::qWait(100);
        surfkit::ui::testing::saveScreenshot(window, QStringLiteral("workspace-light") + suffix);

        const QPalette light = QApplication::palette();
        QApplication::setPalette(surfkit::ui::testing::darkPalette());
        workspace->showLeftTab(1);
        QTest::qWait(100);
        surfkit::ui::testing::saveScreenshot(window, QStringLiteral("workspace-dark") + suffix);
        QApplication::setPalette(light);
        QVERIFY(workspace->leftViewController()->isLibraryTabSelected());
    }

private:
    std::unique_ptr<testing::ProgramFixture> program_;
    Application* application_ = nullptr;
};

SURFKIT_UI_TEST_MAIN(WorkspaceScreenshotTests)
#include "WorkspaceScreenshotTests.moc"
