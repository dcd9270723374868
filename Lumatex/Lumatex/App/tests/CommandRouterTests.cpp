// Menu commands along the chain: the focused pane before the window's content, the content before the window and
// its document, those before the application; items that no target answers are disabled, a stale item does nothing
// when triggered, and validation follows changes, focus and opening menus. Also the main menu's shape.
#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QRegularExpression>
#include <QSet>
#include <QVBoxLayout>

#include "Lumatex/Lumatex/App/AppDelegate.h"
#include "Lumatex/Lumatex/App/Application.h"
#include "Lumatex/Lumatex/App/CommandRouter.h"
#include "Lumatex/Lumatex/App/Document.h"
#include "Lumatex/Lumatex/App/DocumentController.h"
#include "Lumatex/Lumatex/App/DocumentWindow.h"
#include "Lumatex/Lumatex/App/MainMenu.h"
#include "Lumatex/Lumatex/App/ProcessSetup.h"
#include "Lumatex/Lumatex/App/tests/AppTestSupport.h"
#include "Platform/Foundation/UndoManager.h"
#include "SurfkitUI/Controls/MenuItem.h"
#include "SurfkitUI/PBRInspector/PBRDocumentViewController.h"

using namespace lumatex;
using namespace lumatex::testing;
using namespace surfkit::ui::testing;
namespace menuItem = surfkit::ui::menuItem;

namespace {

// A pane of the content that answers "toggleGrid:" while asked to.
class GridPane : public surfkit::ui::PBRDocumentViewController {
public:
    // Static, because the pane is made inside loadView() and the tests have to set this without
    // building it themselves. init() sets it back to true.
    static inline bool answers = true;
    static inline int performed = 0;
    bool respondsToCommand(const QString& selector) const override {
        // Everything else goes to the base class, so the pane still answers commands such as
        // "undo:" while answers is false.
        return (answers && selector == QLatin1String("toggleGrid:")) ||
               PBRDocumentViewController::respondsToCommand(selector);
    }
    void performCommand(const QString& selector, QAction* sender) override {
        if (selector == QLatin1String("toggleGrid:"))
            ++performed;
        else
            PBRDocumentViewController::performCommand(selector, sender);
    }
};

// A workspace stand-in that answers "toggleGrid:" and "resetScene:" (enabled while allowed) and holds a GridPane.
class CommandContent : public DocumentWindowContent {
public:
    // Counts whatever command reaches the content, whichever selector it carries, so a test that
    // expects 0 notices any of them.
    static inline int performed = 0;
    static inline bool resetAllowed = true;
    // Overwritten each time loadView() runs, so both pointers belong to the content whose view was
    // loaded last. The tests rely on init() opening one document at a time.
    static inline GridPane* pane = nullptr;
    static inline QWidget* plainWidget = nullptr;

    bool respondsToCommand(const QString& selector) const override {
        return selector == QLatin1String("toggleGrid:") || selector == QLatin1String("resetScene:");
    }
    void performCommand(const QString&, QAction*) override { ++performed; }
    bool validateMenuItem(QAction* item) override {
        // Just "resetScene:" can be refused here: "toggleGrid:" gives true whatever resetAllowed
        // holds, while "resetScene:" gives resetAllowed.
        return menuItem::selector(item) != QLatin1String("resetScene:") || resetAllowed;
    }
    void setRepresentedObject(surfkit::ui::RepresentedObject object) override {
        // The pane is served first because the next statement moves the object away.
        if (pane) pane->setRepresentedObject(object);
        DocumentWindowContent::setRepresentedObject(std::move(object));
    }

protected:
    QWidget* loadView() override {
        auto* root = new QWidget;
        auto* layout = new QVBoxLayout(root);
        pane = new GridPane;
        addChildViewController(pane);
        layout->addWidget(pane->view());
        // Lies beside the pane rather than inside it, so focusing it takes the pane out of the
        // chain while the content stays in.
        plainWidget = new QWidget;
        plainWidget->setFocusPolicy(Qt::StrongFocus);
        layout->addWidget(plainWidget);
        return root;
    }
};

QAction* itemOf(Application& application, const char* selector) {
    QAction* item = application.mainMenu().item(QString::fromLatin1(selector));
    // A mistyped selector stops a debug build here instead of failing later on a null item.
    Q_ASSERT(item);
    return item;
}

// Makes one named undo step: value goes from 0 to 1, and undoing it brings back 0. The undo action
// registers nothing in turn, so no redo arises. The int is held by pointer and must outlive any
// undo of the step.
void registerChange(Document& document, int* value) {
    auto* manager = document.undoManager();
    manager->beginUndoGrouping();
    ++*value;
    manager->registerUndo([value] { --*value; });
    manager->setActionName("Rename Material");
    manager->endUndoGrouping();
}

} // namespace

// One Application serves all the tests, while init() and cleanup() give each test its own document
// and window. A test may therefore leave changes in its document, but not in the application.
class CommandRouterTests : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        setUpProcess();
        QApplication::setQuitOnLastWindowClosed(false);
        application = std::make_unique<Application>();
        // Has to come before the first newDocument() in init(), so that the windows made there get
        // a CommandContent.
        surfkit::ui::Storyboard::registerScene(QString::fromLatin1(DocumentWindowContent::storyboardName),
                                               QString::fromLatin1(DocumentWindowContent::sceneIdentifier),
                                               [] { return std::make_unique<CommandContent>(); });
    }
    void init() {
        // The counters and switches are static and outlive the windows, so what one test left in
        // them would otherwise reach the next.
        CommandContent::performed = GridPane::performed = 0;
        CommandContent::resetAllowed = GridPane::answers = true;
        document = application->documentController().newDocument();
        // A plain pointer to the document's first window, good until cleanup() closes the
        // documents.
        window = document->windowControllers().front();
        window->activateWindow();
        // A widget in an inactive window does not become the application's focus widget, and the
        // focus tests depend on that.
        QVERIFY(QTest::qWaitForWindowActive(window));
    }
    void cleanup() {
        // Gives up the test's own reference first, so that it does not keep the document alive
        // past the closing.
        document.reset();
        // Answers "Don't Save" where a test left a change, and fails the test if a document stays
        // open.
        QVERIFY(closeAllDiscarding(application->documentController()));
    }
    void cleanupTestCase() { application.reset(); }

    void theChainRunsFromTheFocusToTheApplication() {
        CommandRouter& router = application->router();
        CommandContent::pane->view()->setFocus();
        // The target depends on the focus, so the router is asked after the focus has really
        // moved.
        QTRY_COMPARE(QApplication::focusWidget(), CommandContent::pane->view());
        // QCOMPARE needs both sides to have the same type, hence the cast to the common base in
        // these comparisons.
        QCOMPARE(router.targetForCommand(QStringLiteral("toggleGrid:")),
                 static_cast<surfkit::ui::CommandTarget*>(CommandContent::pane));
        // The pane answers Undo through the document's undo manager, before the window.
        QCOMPARE(router.targetForCommand(QStringLiteral("undo:")),
                 static_cast<surfkit::ui::CommandTarget*>(CommandContent::pane));

        CommandContent::plainWidget->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), CommandContent::plainWidget);
        auto* content = window->contentViewController();
        QCOMPARE(router.targetForCommand(QStringLiteral("toggleGrid:")),
                 static_cast<surfkit::ui::CommandTarget*>(content));
        // The content does not answer "undo:", so with the pane out of the chain the command
        // passes on to the window.
        QCOMPARE(router.targetForCommand(QStringLiteral("undo:")), static_cast<surfkit::ui::CommandTarget*>(window));
        QCOMPARE(router.targetForCommand(QStringLiteral("saveDocument:")),
                 static_cast<surfkit::ui::CommandTarget*>(document.get()));
        QCOMPARE(router.targetForCommand(QStringLiteral("showPreferences:")),
                 static_cast<surfkit::ui::CommandTarget*>(&application->appDelegate()));
        QCOMPARE(router.targetForCommand(QStringLiteral("newDocument:")),
                 static_cast<surfkit::ui::CommandTarget*>(&application->documentController()));
        // Null means that the search went through the whole chain without finding an answer.
        QVERIFY(!router.targetForCommand(QStringLiteral("exportGLTF:")));

        // The focus is still on the plain widget, so the trigger must take the same route as the
        // lookup above and leave the pane's count at 0.
        itemOf(*application, "toggleGrid:")->trigger();
        QCOMPARE(CommandContent::performed, 1);
        QCOMPARE(GridPane::performed, 0);
    }

    void itemsNoTargetAnswersAreDisabled() {
        CommandRouter& router = application->router();
        // Validates at once, so the checks below do not depend on a validation that is still
        // pending.
        router.validateAll();
        QVERIFY(!itemOf(*application, "exportGLTF:")->isEnabled());
        QVERIFY(!itemOf(*application, "toggleLeftSplitViewItem:")->isEnabled());
        QVERIFY(itemOf(*application, "toggleGrid:")->isEnabled());
        // Answered by the document controller, so it does not depend on the window's content.
        QVERIFY(itemOf(*application, "newDocument:")->isEnabled());
    }

    void undoFollowsTheDocumentsChanges() {
        CommandRouter& router = application->router();
        QAction* undo = itemOf(*application, "undo:");
        QAction* redo = itemOf(*application, "redo:");
        router.validateAll();
        QVERIFY(!undo->isEnabled());
        QCOMPARE(menuItem::title(undo), QStringLiteral("Undo"));
        int value = 0;
        registerChange(*document, &value);
        // The change is announced; validation follows within the turn.
        QTRY_VERIFY(undo->isEnabled());
        QCOMPARE(menuItem::title(undo), QStringLiteral("Undo Rename Material"));
        QTRY_VERIFY(window->isWindowModified());
        QTest::keyClick(window, Qt::Key_Z, Qt::ControlModifier);
        // Compared without waiting, since the shortcut runs the undo before keyClick returns:
        // value went from 0 to 1 and is back at 0.
        QCOMPARE(value, 0);
        QTRY_VERIFY(!undo->isEnabled());
        QVERIFY(!window->isWindowModified());
        QVERIFY(!redo->isEnabled()); // the change registered no redo
    }

    void aStaleItemDoesNothingWhenTriggered() {
        QAction* reset = itemOf(*application, "resetScene:");
        application->router().validateAll();
        QVERIFY(reset->isEnabled());
        CommandContent::resetAllowed = false; // changed behind the menu's back
        // QAction ignores trigger() when disabled, but this item still shows as enabled, so the
        // refusal has to come from a fresh validation at trigger time. That validation also
        // disables the item, as the last check shows.
        reset->trigger();
        QCOMPARE(CommandContent::performed, 0);
        QVERIFY(!reset->isEnabled());
    }

    void validationFollowsFocusAndOpeningMenus() {
        QAction* grid = itemOf(*application, "toggleGrid:");
        application->router().validateAll();
        QVERIFY(grid->isEnabled());
        // The pane stops answering, the content still does: enabled either way, but the target moves.
        GridPane::answers = false;
        CommandContent::pane->view()->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), CommandContent::pane->view());
        grid->trigger();
        // The focused pane was asked first and declined, so the content performed the command.
        QCOMPARE(CommandContent::performed, 1);

        QAction* reset = itemOf(*application, "resetScene:");
        CommandContent::resetAllowed = false;
        // Still enabled, because setting the flag announces nothing; this shows that the next step
        // is what disables the item.
        QVERIFY(reset->isEnabled());
        // Emitting the signal by hand stands for opening the menu without showing a popup that
        // would take the keyboard.
        emit application->mainMenu().menu(QStringLiteral("View"))->aboutToShow();
        QVERIFY(!reset->isEnabled());
        CommandContent::resetAllowed = true;
        // Moves the focus from the pane to the plain widget, a real change, and the validation it
        // causes may come a little later, hence the wait.
        CommandContent::plainWidget->setFocus();
        QTRY_VERIFY(reset->isEnabled());
    }

    void theMainMenuKeepsItsRules() {
        const QList<QAction*> items = application->router().actions();
        QVERIFY(items.size() > 60);
        QSet<QString> shortcuts;
        // Finds a single "&", which Qt would take as a mnemonic: "&File" matches, while "Materials
        // && Projects" does not, since the doubled sign is how Qt writes a plain ampersand.
        const QRegularExpression mnemonic(QStringLiteral("(^|[^&])&([^&]|$)"));
        for (QAction* item : items) {
            QVERIFY2(!mnemonic.match(item->text()).hasMatch(), qPrintable(item->text()));
            const QString key = item->shortcut().toString();
            // Items without a shortcut are passed over, or the second empty key would count as a
            // duplicate.
            if (key.isEmpty()) continue;
            // Qt treats a key held by two active actions as ambiguous and triggers neither of
            // them.
            QVERIFY2(!shortcuts.contains(key), qPrintable(key + " is held twice"));
            shortcuts.insert(key);
            QVERIFY2(!item->shortcut().toString().contains(QStringLiteral("Meta")), qPrintable(key));
        }
        // The title carries one ampersand, although the loop above allows the item's text to hold
        // it only in doubled form.
        QCOMPARE(menuItem::title(itemOf(*application, "showProjects:")), QStringLiteral("Materials & Projects"));
        QStringList identifiers;
        for (QAction* item : application->mainMenu().exportMenu()->actions())
            identifiers << menuItem::identifier(item);
        // List comparison includes the order, so moving an export entry fails as well as adding or
        // removing one.
        QCOMPARE(identifiers, (QStringList{"gltf", "usdz", "scn", "obj", "dae", "c3dmat", "png"}));
        QStringList titles;
        // Read from the window's own menu bar, which shows that the main menu's headings really
        // reach a document window.
        for (QAction* item : window->menuBar()->actions())
            titles << item->text();
        QCOMPARE(titles, (QStringList{"File", "Edit", "View", "Material", "Window", "Help"}));
    }

private:
    std::unique_ptr<Application> application;
    std::shared_ptr<Document> document;
    DocumentWindow* window = nullptr;
};

SURFKIT_UI_TEST_MAIN(CommandRouterTests)
#include "CommandRouterTests.moc"
