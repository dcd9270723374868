// The real application under an X server, started as main() starts it, on a copy of the example document: one
// window with "Undo" disabled; opening the file again brings that window to the front; after a change, Close asks
// and Cancel keeps the window. Also the program itself, started on the copy, draws its window and quits.
#include <QAction>
#include <QDir>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <filesystem>

#include "Lumatex/Lumatex/App/Application.h"
#include "Lumatex/Lumatex/App/CommandRouter.h"
#include "Lumatex/Lumatex/App/Document.h"
#include "Lumatex/Lumatex/App/DocumentController.h"
#include "Lumatex/Lumatex/App/DocumentWindow.h"
#include "Lumatex/Lumatex/App/MainMenu.h"
#include "Lumatex/Lumatex/App/ProcessSetup.h"
#include "Lumatex/Lumatex/App/tests/AppTestSupport.h"
#include "SurfkitUI/Controls/MenuItem.h"

using namespace lumatex;
using namespace lumatex::testing;
using namespace surfkit::ui::testing;
namespace fs = std::filesystem;
namespace menuItem = surfkit::ui::menuItem;

namespace {

// Runs a real Application in this process, then the built binary as a child process, both on one
// example file that is prepared before the tests in a temporary folder. The first test sends keys
// to real windows and judges the result by the visible document windows, the controller's document
// list and the state of the Undo item. Its steps build on one another: the untitled window makes
// bringing the first one forward observable, and the later change gives Close something to ask
// about. The second test sees just the child's exit and what it prints.
QList<DocumentWindow*> visibleDocumentWindows() {
    QList<DocumentWindow*> windows;
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* window = qobject_cast<DocumentWindow*>(widget); window && window->isVisible()) windows << window;
    return windows;
}

} // namespace

class ApplicationWindowTests : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        QVERIFY(folder.isValid());
        // Depends on the folder checked above, and both tests read the path set here. A check that
        // fails in initTestCase makes Qt Test skip the tests themselves.
        example = copyOfTheExample();
        QVERIFY(fs::exists(example));
        setUpProcess();
        // Closing the last window would otherwise make Qt ask the whole test process to quit.
        QApplication::setQuitOnLastWindowClosed(false);
    }

    void theApplicationOpensTheExampleInOneWindow() {
        Application application;
        application.finishLaunching({QString::fromStdString(example.string())});
        QCOMPARE(visibleDocumentWindows().size(), 1);
        DocumentWindow* window = visibleDocumentWindows().front();
        window->activateWindow();
        // Shortcuts reach the window's actions while it is the active one, so the key presses
        // below have to wait for this.
        QVERIFY(QTest::qWaitForWindowActive(window));
        // windowTitle() returns the raw text, including the "[*]" placeholder that Qt replaces
        // with the modified mark on screen: Example.pbr gives "Example[*]".
        QCOMPARE(window->windowTitle(), QString::fromStdString(example.stem().string()) + QStringLiteral("[*]"));
        QVERIFY(!window->isWindowModified());

        // "Undo" is disabled, as the opened Edit menu shows.
        QMenu* edit = openMenu(window, QStringLiteral("Edit"));
        QVERIFY(edit);
        QAction* undo = application.mainMenu().item(QStringLiteral("undo:"));
        QVERIFY(edit->actions().contains(undo));
        QVERIFY(!undo->isEnabled());
        QCOMPARE(menuItem::title(undo), QStringLiteral("Undo"));
        QTest::keyClick(edit, Qt::Key_Escape);
        // An open popup takes the keyboard, so Ctrl+N below would go to the menu if it were sent
        // before the menu has closed.
        QTRY_VERIFY(!QApplication::activePopupWidget());

        // Opening the file again, through the open panel, brings its window to the front.
        auto document = window->document();
        QTest::keyClick(window, Qt::Key_N, Qt::ControlModifier);
        QTRY_COMPARE(visibleDocumentWindows().size(), 2);
        DocumentWindow* untitled = nullptr;
        for (DocumentWindow* each : visibleDocumentWindows())
            if (each != window) untitled = each;
        // With the untitled window active first, the later check on the active window proves a
        // real switch.
        QVERIFY(QTest::qWaitForWindowActive(untitled));
        // Queued before the shortcut, so that the answer is already polling if the panel blocks in
        // an event loop of its own.
        answerFileDialogLater(QStringLiteral("OpenPanel"), QString::fromStdString(example.string()));
        QTest::keyClick(untitled, Qt::Key_O, Qt::ControlModifier);
        QTRY_COMPARE(QApplication::activeWindow(), static_cast<QWidget*>(window));
        QCOMPARE(visibleDocumentWindows().size(), 2);
        QCOMPARE(application.documentController().documents().size(), std::size_t(2));
        // The same document object, so the file was not loaded a second time in its place.
        QCOMPARE(window->document(), document);

        // After a change, Close asks, and Cancel keeps the window.
        const std::string material = document->configuration().materials.front();
        // Nothing in this test writes photo.jpg; naming a new path is enough to change the
        // document.
        document->updateImage(material, std::nullopt, (fs::path(folder.path().toStdString()) / "photo.jpg").string());
        QTRY_VERIFY(window->isWindowModified());
        QTRY_VERIFY(undo->isEnabled());
        QCOMPARE(menuItem::title(undo), QStringLiteral("Undo Set Image File"));
        QString question;
        // Also queued ahead of its shortcut. The text is copied out while the box exists, into a
        // local that the waits below keep alive.
        pressAlertButtonLater(QStringLiteral("Cancel"), [&](QMessageBox* box) { question = box->text(); });
        QTest::keyClick(window, Qt::Key_W, Qt::ControlModifier);
        QTRY_VERIFY(!question.isEmpty());
        // The alert has to be gone before the checks below can tell what Cancel left behind.
        QTRY_VERIFY(!activeAlert());
        QVERIFY(question.startsWith(QStringLiteral("Do you want to save the changes")));
        QVERIFY(window->isVisible());
        QCOMPARE(application.documentController().documents().size(), std::size_t(2));

        // Undone, the document has nothing to save, and Close closes at once.
        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window));
        QTest::keyClick(window, Qt::Key_Z, Qt::ControlModifier);
        QTRY_VERIFY(!window->isWindowModified());
        QTest::keyClick(window, Qt::Key_W, Qt::ControlModifier);
        // Down from two windows to one: the untitled window remains and is closed by the last
        // line, before the Application goes out of scope.
        QTRY_COMPARE(visibleDocumentWindows().size(), 1);
        QVERIFY(!activeAlert());
        QVERIFY(closeAllDiscarding(application.documentController()));
    }

    void theProgramDrawsItsWindowAndQuits() {
        QProcess program;
        // Starts from the test's own environment so the child keeps what it needs to reach the X
        // server, then adds two variables.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("LUMATEX_STARTUP_BENCH"), QStringLiteral("1"));
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        program.setProcessEnvironment(environment);
        program.start(QStringLiteral(LUMATEX_BINARY_DIR "/bin/lumatex"), {QString::fromStdString(example.string())});
        // Nothing here closes the child's window, so the program has to quit by itself within 30
        // seconds. A failed start also ends here.
        QVERIFY(program.waitForFinished(30000));
        // Checked first because an exit code has no meaning after a crash.
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 0);
        const QString output = QString::fromLocal8Bit(program.readAllStandardOutput());
        // The pattern is anchored at both ends, so the four lines must come in this order and
        // other text on standard output fails the test, with the output shown as the message.
        QVERIFY2(QRegularExpression(QStringLiteral("^first window drawn after \\d+ ms\\ncomplete window after \\d+ "
                                                   "ms\\ninput waited at most \\d+ ms\\nquitting after \\d+ ms\\n$"))
                     .match(output)
                     .hasMatch(),
                 qPrintable(output));
    }

private:
    // The example of the build tree with what lies beside it, else a flat document written here.
    fs::path copyOfTheExample() {
        const fs::path examples = fs::path(LUMATEX_BINARY_DIR) / "share" / "lumatex" / "Examples";
        const fs::path target = fs::path(folder.path().toStdString()) / "Examples";
        if (fs::exists(examples / "Example.pbr")) {
            // Creates the target directory itself, so the other branch alone needs
            // create_directories. Working on a copy keeps the build tree's example unchanged.
            fs::copy(examples, target, fs::copy_options::recursive);
            return target / "Example.pbr";
        }
        fs::create_directories(target);
        return writeFlatDocument(target / "Example.pbr");
    }

    QTemporaryDir folder;
    fs::path example;
};

SURFKIT_UI_TEST_MAIN(ApplicationWindowTests)
#include "ApplicationWindowTests.moc"
