// The real program for the window tests: the application object with its delegate, menus, document controller and
// windows as `lumatex` builds them (makeProgram, the function main() calls), in a home folder of its own (the test
// main has given it fresh XDG folders already), and the documents it opens shown in their real document windows.
//
// Life: made in initTestCase (after the QApplication), destroyed in cleanupTestCase; destroying it closes every
// document without saving, then the application. Main thread only; needs an X server for the windows.
#pragma once

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <chrono>
#include <filesystem>
#include <memory>

#include "Lumatex/Lumatex/App/Application.h"
#include "Lumatex/Lumatex/App/Document.h"
#include "Lumatex/Lumatex/App/DocumentController.h"
#include "Lumatex/Lumatex/App/DocumentWindow.h"
#include "Lumatex/Lumatex/App/ProcessSetup.h"
#include "Lumatex/Lumatex/App/Program.h"
#include "Lumatex/Lumatex/App/tests/AppTestSupport.h"
#include "Lumatex/Lumatex/Workspace/WorkspaceController.h"
#include "Platform/Render/FrameWorker.h"
#include "SurfkitUI/Controls/MenuItem.h"

namespace lumatex::testing {

// Saves the widget's screenshots in the light and the dark palette, as <name>-light and <name>-dark ("-x2" follows at
// twice the scale).
inline void saveScreenshotsInBothPalettes(QWidget* widget, const QString& name) {
    const QString suffix = qgetenv("QT_SCALE_FACTOR") == "2" ? QStringLiteral("-x2") : QString();
    surfkit::ui::testing::saveScreenshot(widget, name + QStringLiteral("-light") + suffix);
    const QPalette light = QApplication::palette();
    QApplication::setPalette(surfkit::ui::testing::darkPalette());
    QTest::qWait(100);
    surfkit::ui::testing::saveScreenshot(widget, name + QStringLiteral("-dark") + suffix);
    QApplication::setPalette(light);
    QTest::qWait(50);
}

// Chooses the item of that command in a menu of the window's menu bar by clicks, as a user would; false when it is
// not there or not enabled. shownTitle, when given, gets the item's title as the open menu showed it.
inline bool chooseMenuItem(DocumentWindow* window, const QString& menuTitle, const char* selector,
                           QString* shownTitle = nullptr) {
    QMenu* menu = openMenu(window, menuTitle);
    if (!menu) return false;
    for (QAction* item : menu->actions())
        if (surfkit::ui::menuItem::selector(item) == QLatin1String(selector)) {
            if (shownTitle) *shownTitle = surfkit::ui::menuItem::title(item);
            if (!item->isEnabled()) break;
            QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(item).center());
            return true;
        }
    menu->close();
    return false;
}

class ProgramFixture {
public:
    // A document shown in its window.
    struct Opened {
        std::shared_ptr<Document> document;
        DocumentWindow* window = nullptr;
        WorkspaceController* workspace = nullptr;
        explicit operator bool() const { return document && window && workspace; }
    };

    ProgramFixture() {
        const QString home = folder_.path() + QStringLiteral("/home");
        QDir().mkpath(home);
        qputenv("HOME", home.toLocal8Bit());
        setUpProcess();
        // The tests close and open documents; the program itself quits with its last window.
        QApplication::setQuitOnLastWindowClosed(false);
        application_ = makeProgram();
    }
    ~ProgramFixture() {
        closeAllDiscarding(application_->documentController());
        application_.reset();
        // As the program ends: the closed windows go, and their 3D views' frame threads end with the frame they
        // draw, so that none still draws (in the GL driver's compiler) while the process's statics are destroyed.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        if (!platform::render::FrameWorker::finishAll(std::chrono::seconds(60)))
            qWarning("a 3D view's frame thread still draws as the program ends");
    }
    ProgramFixture(const ProgramFixture&) = delete;
    ProgramFixture& operator=(const ProgramFixture&) = delete;

    Application& application() const { return *application_; }
    DocumentController& documentController() const { return application_->documentController(); }
    // A folder that lives as long as the fixture.
    std::filesystem::path folder() const { return folder_.path().toStdString(); }

    // Start-up as the program runs it once its event loop turns: the delegate's start-up, then the files (none: a
    // new untitled document).
    void launch(const QStringList& files = {}) { application_->finishLaunching(files); }

    // The example document the build makes.
    static std::filesystem::path example() {
        return std::filesystem::path(LUMATEX_BINARY_DIR) / "share/lumatex/Examples/Example.pbr";
    }
    // A copy of the example with its photo, in a new folder of the fixture's (a flat one-material document written
    // there when the build has made no example).
    std::filesystem::path copyOfTheExample() {
        const std::filesystem::path target = folder() / ("Examples " + std::to_string(++copies_));
        if (std::filesystem::exists(example())) {
            std::filesystem::copy(example().parent_path(), target, std::filesystem::copy_options::recursive);
            return target / example().filename();
        }
        std::filesystem::create_directories(target);
        return writeFlatDocument(target / example().filename());
    }

    // Opens the file in its window at that size (within the screen) and waits for it to show; with activate, also
    // for it to be the active window (shortcuts need one). Empty when anything of that failed.
    Opened open(const std::filesystem::path& file, QSize size = QSize(1100, 760), bool activate = true) {
        return show(documentController().openDocument(file), size, activate);
    }
    // The same for a new untitled document.
    Opened openUntitled(QSize size = QSize(1100, 760), bool activate = true) {
        return show(documentController().newDocument(), size, activate);
    }
    // The window active, asked again until it is (without a window manager nothing hands the focus back).
    static bool activate(QWidget* window) {
        for (int tries = 0; tries < 20 && QApplication::activeWindow() != window; ++tries) {
            window->raise();
            window->activateWindow();
            (void)QTest::qWaitForWindowActive(window, 250);
        }
        return QApplication::activeWindow() == window;
    }
    // Closes every document, answering "Don't Save"; true when all closed.
    bool closeAll() { return closeAllDiscarding(documentController()); }

private:
    static Opened show(const std::shared_ptr<Document>& document, QSize size, bool activate) {
        Opened opened;
        if (!document || document->windowControllers().empty()) return opened;
        DocumentWindow* window = document->windowControllers().front();
        if (QScreen* screen = window->screen()) size = size.boundedTo(screen->availableGeometry().size());
        window->resize(size);
        if (!QTest::qWaitForWindowExposed(window)) return opened;
        if (activate && !ProgramFixture::activate(window)) return opened;
        opened.document = document;
        opened.window = window;
        opened.workspace = dynamic_cast<WorkspaceController*>(window->contentViewController());
        return opened;
    }

    QTemporaryDir folder_;
    std::unique_ptr<Application> application_;
    int copies_ = 0;
};

} // namespace lumatex::testing
