// Screenshots of a document window with the workspace as the application shows it today (the panes of later parts
// are empty, disabled places), in the light and the dark palette; CTest runs the program again with
// QT_SCALE_FACTOR=2. The pictures go to the build tree's screenshot folder.
#include <QPalette>
#include <QStyleFactory>
#include <filesystem>

#include "Lumatex/Lumatex/App/Application.h"
#include "Lumatex/Lumatex/App/Document.h"
#include "Lumatex/Lumatex/App/DocumentController.h"
#include "Lumatex/Lumatex/App/DocumentWindow.h"
#include "Lumatex/Lumatex/App/ProcessSetup.h"
#include "Lumatex/Lumatex/TreeViewController/LeftViewController.h"
#include "Lumatex/Lumatex/Workspace/WorkspaceController.h"
#include "SurfkitUI/Controls/tests/UiTestSupport.h"

using namespace lumatex;

namespace {

QPalette darkPalette() {
    QPalette palette;
    const QColor window(45, 45, 48), base(30, 30, 32), text(230, 230, 230), button(60, 60, 64);
    palette.setColor(QPalette::Window, window);
    palette.setColor(QPalette::WindowText, text);
    palette.setColor(QPalette::Base, base);
    palette.setColor(QPalette::AlternateBase, window);
    palette.setColor(QPalette::Text, text);
    palette.setColor(QPalette::Button, button);
    palette.setColor(QPalette::ButtonText, text);
    palette.setColor(QPalette::Highlight, QColor(61, 125, 216));
    palette.setColor(QPalette::HighlightedText, Qt::white);
    palette.setColor(QPalette::Mid, QColor(85, 85, 90));
    palette.setColor(QPalette::Dark, QColor(25, 25, 27));
    palette.setColor(QPalette::ToolTipBase, base);
    palette.setColor(QPalette::ToolTipText, text);
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        palette.setColor(QPalette::Disabled, role, QColor(130, 130, 130));
    return palette;
}

} // namespace

class WorkspaceScreenshotTests : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        setUpProcess();
        WorkspaceController::registerScene();
        application_ = std::make_unique<Application>();
    }
    void cleanupTestCase() { application_.reset(); }

    void theWindowWithTheWorkspaceInBothPalettes() {
        const std::filesystem::path example =
            std::filesystem::path(LUMATEX_BINARY_DIR) / "share/lumatex/Examples/Example.pbr";
        if (!std::filesystem::exists(example)) QSKIP("the build's example document is missing");
        auto document = application_->documentController().openDocument(example);
        QVERIFY(document);
        DocumentWindow* window = document->windowControllers().front();
        const QRect area = window->screen()->availableGeometry();
        window->resize(std::min(1180, area.width() - 40), std::min(760, area.height() - 40));
        QVERIFY(QTest::qWaitForWindowExposed(window));
        auto* workspace = dynamic_cast<WorkspaceController*>(window->contentViewController());
        QVERIFY(workspace);
        const QString suffix = qgetenv("QT_SCALE_FACTOR") == "2" ? QStringLiteral("-x2") : QString();
        QTest::qWait(100);
        surfkit::ui::testing::saveScreenshot(window, QStringLiteral("workspace-light") + suffix);

        const QPalette light = QApplication::palette();
        QApplication::setPalette(darkPalette());
        workspace->showLeftTab(1);
        QTest::qWait(100);
        surfkit::ui::testing::saveScreenshot(window, QStringLiteral("workspace-dark") + suffix);
        QApplication::setPalette(light);
        QVERIFY(workspace->leftViewController()->isLibraryTabSelected());
    }

private:
    std::unique_ptr<Application> application_;
};

SURFKIT_UI_TEST_MAIN(WorkspaceScreenshotTests)
#include "WorkspaceScreenshotTests.moc"
