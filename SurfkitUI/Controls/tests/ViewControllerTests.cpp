// The controller base: the view is built once and announced, controllers are found from their widgets, children
// belong to their parent, a document is shown without being kept alive, and a window's document is found from inside
// it. Also the menu-item facets the controllers validate.
#include <QAction>
#include <QVBoxLayout>
#include <QWidget>

#include "SurfkitUI/Controls/MenuItem.h"
#include "SurfkitUI/Controls/Storyboard.h"
#include "SurfkitUI/Controls/ViewController.h"
#include "SurfkitUI/Controls/tests/UiTestSupport.h"

using namespace surfkit::ui;

namespace {

// The counters show how often each hook runs. The view nests a named widget inside its root, so
// lookups can be tried both on the controller's own view and on a widget deeper in it.
class CountingController : public ViewController {
public:
    int loads = 0;
    int didLoads = 0;
    // Sampled inside the hook, because once view() has returned the view exists either way and the
    // order could no longer be told.
    bool viewExistedAtDidLoad = false;

protected:
    QWidget* loadView() override {
        ++loads;
        auto* root = new QWidget;
        auto* layout = new QVBoxLayout(root);
        auto* inner = new QWidget;
        inner->setObjectName(QStringLiteral("inner"));
        layout->addWidget(inner);
        return root;
    }
    void viewDidLoad() override {
        ++didLoads;
        viewExistedAtDidLoad = isViewLoaded();
    }
};

// A top-level widget that also provides a document, as a controller looking outward from its view
// would meet it.
class Window : public QWidget, public WindowDocumentProvider {
public:
    std::shared_ptr<platform::foundation::Document> document;
    std::shared_ptr<platform::foundation::Document> windowDocument() const override { return document; }
};

} // namespace

// The private slots are the tests Qt Test runs. Since the Q_OBJECT class is declared in a source
// file, its moc output has to be included at the end of that file.
class ViewControllerTests : public QObject {
    Q_OBJECT
private slots:
    void theViewIsBuiltOnceThenAnnounced() {
        CountingController controller;
        QVERIFY(!controller.isViewLoaded());
        QWidget* view = controller.view();
        // A second request must return the same widget, and the counters checked next must still
        // stand at 1 after two calls.
        QCOMPARE(controller.view(), view);
        QCOMPARE(controller.loads, 1);
        QCOMPARE(controller.didLoads, 1);
        QVERIFY(controller.viewExistedAtDidLoad);
        QCOMPARE(ViewController::controllerOfView(view), &controller);
        auto* inner = view->findChild<QWidget*>(QStringLiteral("inner"));
        // controllerOfView() answers only for a controller's root view, while
        // enclosingController() also finds the controller from a widget further in.
        QVERIFY(!ViewController::controllerOfView(inner));
        QCOMPARE(ViewController::enclosingController(inner), &controller);
    }

    void childrenKeepTheirOrderAndGoWithTheirParent() {
        auto* parent = new ViewController;
        // QPointer turns null when its object is destroyed, which is how the checks after the
        // parent's deletion tell who went with it.
        QPointer<ViewController> a = new ViewController, b = new ViewController, c = new ViewController;
        parent->addChildViewController(a);
        parent->addChildViewController(c);
        // With a at 0 and c at 1, inserting at 1 moves c to 2 and gives a, b, c.
        parent->insertChildViewController(b, 1);
        QCOMPARE(parent->childViewControllers(), (std::vector<ViewController*>{a, b, c}));
        QCOMPARE(b->parentViewController(), parent);
        parent->removeChildViewController(b);
        QVERIFY(!b->parentViewController());
        delete parent;
        QVERIFY(!a && !c);
        QVERIFY(b); // given up before, so not destroyed
        delete b.data();
    }

    void aDocumentIsShownWithoutBeingKeptAlive() {
        ViewController controller;
        auto document = std::make_shared<platform::foundation::Document>();
        controller.setRepresentedObject(document);
        QCOMPARE(controller.representedObject().document(), document);
        QVERIFY(!controller.representedObject().value<int>());
        // This drops the only strong reference the test holds. Had the controller shared
        // ownership, the represented object would still be there.
        document.reset();
        QVERIFY(controller.representedObject().isEmpty());
        QVERIFY(!controller.representedObject().document());

        controller.setRepresentedObject(42);
        QCOMPARE(*controller.representedObject().value<int>(), 42);
        QVERIFY(!controller.representedObject().document());
    }

    void theWindowsDocumentIsFoundFromInside() {
        Window window;
        window.document = std::make_shared<platform::foundation::Document>();
        CountingController controller;
        QVERIFY(!controller.windowDocument()); // no view yet
        auto* layout = new QVBoxLayout(&window);
        layout->addWidget(controller.view());
        QCOMPARE(controller.windowDocument(), window.document);
        QWidget loose;
        // The new parent provides no document, so the answer must turn empty: the lookup follows
        // the present parents and does not remember the window.
        controller.view()->setParent(&loose);
        QVERIFY(!controller.windowDocument());
        // Being declared last, loose is destroyed first and would delete the view as its child if
        // the view were not moved out of it here.
        controller.view()->setParent(&window); // the window deletes it, the controller notices
    }

    void menuTitlesAreLiteralAndShownKeysAreNotLive() {
        QAction action;
        menuItem::setTitle(&action, QStringLiteral("Dodge & Burn"));
        // Qt reads a single ampersand in an action's text as a mnemonic mark, so a literal one is
        // stored doubled. title() undoes the doubling.
        QCOMPARE(action.text(), QStringLiteral("Dodge && Burn"));
        QCOMPARE(menuItem::title(&action), QStringLiteral("Dodge & Burn"));
        menuItem::setDisplayedShortcut(&action, QKeySequence(QStringLiteral("Ctrl+Shift+E")));
        QCOMPARE(menuItem::title(&action), QStringLiteral("Dodge & Burn"));
        QCOMPARE(menuItem::displayedShortcut(&action), QKeySequence(QStringLiteral("Ctrl+Shift+E")));
        // The keys are only shown. The action's real shortcut stays empty, so pressing them does
        // not trigger it.
        QVERIFY(action.shortcut().isEmpty());
        menuItem::setTitle(&action, QStringLiteral("Other"));
        QCOMPARE(menuItem::displayedShortcut(&action), QKeySequence(QStringLiteral("Ctrl+Shift+E")));
        // An empty sequence takes the displayed keys away and leaves the bare title as the
        // action's text.
        menuItem::setDisplayedShortcut(&action, QKeySequence());
        QCOMPARE(action.text(), QStringLiteral("Other"));
    }

    void scenesAreMadeByNameAndMayBeReplaced() {
        Storyboard::registerScene(QStringLiteral("Test"), QStringLiteral("Pane"),
                                  [] { return std::make_unique<ViewController>(); });
        QVERIFY(Storyboard::instantiate<ViewController>(QStringLiteral("Test"), QStringLiteral("Pane")));
        // The scene makes a plain ViewController, so asking for a more derived type yields null.
        QVERIFY(!Storyboard::instantiate<CountingController>(QStringLiteral("Test"), QStringLiteral("Pane")));
        // Registering under the same storyboard and scene names replaces the earlier factory, so
        // the request that failed above now succeeds.
        Storyboard::registerScene(QStringLiteral("Test"), QStringLiteral("Pane"),
                                  [] { return std::make_unique<CountingController>(); });
        QVERIFY(Storyboard::instantiate<CountingController>(QStringLiteral("Test"), QStringLiteral("Pane")));
        QVERIFY(!Storyboard::instantiateController(QStringLiteral("Test"), QStringLiteral("Missing")));
    }
};

SURFKIT_UI_TEST_MAIN(ViewControllerTests)
#include "ViewControllerTests.moc"
