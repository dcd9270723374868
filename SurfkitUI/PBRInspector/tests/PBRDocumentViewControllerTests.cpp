// The document-bound base: typed access through the represented object, the Undo and Redo items built from the
// document's undo manager, and the represented object cleared through the subclass's own setter at destruction.
#include <QAction>
#include <QTest>
#include <memory>
#include <vector>

#include "Platform/Foundation/UndoManager.h"
#include "SurfkitCore/PBRDocument/PBRDocument.h"
#include "SurfkitUI/Controls/MenuItem.h"
#include "SurfkitUI/Controls/tests/UiTestSupport.h"
#include "SurfkitUI/PBRInspector/PBRDocumentViewController.h"

using namespace surfkit;
using namespace surfkit::ui;

namespace {

// A platform document that is no PBRDocument.
class OtherDocument : public platform::foundation::Document {};

// A pane that records every represented object it is given.
class RecordingPane : public PBRDocumentViewController {
public:
    // The list is borrowed and written to while the pane is being destroyed, so it must outlive
    // the pane.
    explicit RecordingPane(std::vector<bool>* seen) : seen_(seen) {}
    void setRepresentedObject(RepresentedObject object) override {
        // Whether the object is empty is noted before the object is moved on to the base class,
        // since a moved-from value says nothing reliable.
        seen_->push_back(!object.isEmpty());
        PBRDocumentViewController::setRepresentedObject(std::move(object));
    }

private:
    std::vector<bool>* seen_;
};

// An empty selector is not set at all, which gives an item without a command. The action has no
// parent, so the returned pointer is its sole owner.
std::unique_ptr<QAction> item(const QString& selector, const QString& title = QStringLiteral("Title")) {
    auto action = std::make_unique<QAction>();
    if (!selector.isEmpty()) menuItem::setSelector(action.get(), selector);
    menuItem::setTitle(action.get(), title);
    return action;
}

// Changes the counter by delta and registers the opposite change, so that undo registers the redo.
void change(platform::foundation::UndoManager* manager, int* counter, int delta) {
    *counter += delta;
    // Starting at 0, change(+1) makes the counter 1 and registers change(-1). Undoing runs that,
    // which brings it back to 0 and registers change(+1) as the redo. The closure keeps bare
    // pointers, so the manager and the counter must live for as long as it may still be run.
    manager->registerUndo([manager, counter, delta] { change(manager, counter, -delta); });
}

// Records one undoable change under the name (none: no name) as a group of its own.
void registerChange(PBRDocument& document, int* counter, const char* name) {
    auto* manager = document.undoManager();
    // The explicit group makes the change one undo step at once. The name is set before the group
    // is closed, so it belongs to this step.
    manager->beginUndoGrouping();
    change(manager, counter, 1);
    if (name) manager->setActionName(name);
    manager->endUndoGrouping();
}

} // namespace

// Functions ending in _data supply the rows for the test of the same name, which runs once for
// each row and fetches its columns by name.
class PBRDocumentViewControllerTests : public QObject {
    Q_OBJECT
private slots:
    void withoutADocumentEverythingIsAbsentAndUndoIsDisabled_data() {
        QTest::addColumn<int>("kind");
        QTest::newRow("nothing") << 0;
        QTest::newRow("a value") << 1;
        QTest::newRow("another kind of document") << 2;
        QTest::newRow("a document that has gone") << 3;
    }
    void withoutADocumentEverythingIsAbsentAndUndoIsDisabled() {
        QFETCH(int, kind);
        PBRDocumentViewController pane;
        // The test keeps this document alive to the end, so for kind 2 it is the type, not the
        // lifetime, that makes document() null.
        auto other = std::make_shared<OtherDocument>();
        if (kind == 1) pane.setRepresentedObject(QStringLiteral("not a document"));
        if (kind == 2) pane.setRepresentedObject(other);
        // The temporary is the document's one owner here, so the document is gone after this
        // statement unless the pane keeps it alive. The null document() below shows that it does
        // not, so a caller has to hold the document itself.
        if (kind == 3) pane.setRepresentedObject(std::make_shared<PBRDocument>());
        QVERIFY(!pane.document());
        QVERIFY(!pane.configuration());
        QVERIFY(!pane.filterSet());
        QVERIFY(!pane.undoManager());
        // The titles start with an old action name, so the checks below can see that validation
        // resets them and does not merely disable the items.
        auto undo = item(PBRDocumentViewController::undoSelector, QStringLiteral("Undo Something"));
        auto redo = item(PBRDocumentViewController::redoSelector, QStringLiteral("Redo Something"));
        QVERIFY(!pane.validateMenuItem(undo.get()));
        QVERIFY(!pane.validateMenuItem(redo.get()));
        QCOMPARE(menuItem::title(undo.get()), QStringLiteral("Undo"));
        QCOMPARE(menuItem::title(redo.get()), QStringLiteral("Redo"));
        // With no undo manager to act on, both commands must simply return; the test passes by
        // getting past these lines.
        pane.performCommand(PBRDocumentViewController::undoSelector, undo.get());
        pane.performCommand(PBRDocumentViewController::redoSelector, redo.get());
    }

    void undoAndRedoTitlesNameTheDocumentsActions_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("undoTitle");
        QTest::addColumn<QString>("redoTitle");
        QTest::newRow("named") << QStringLiteral("Set Shading Mode") << QStringLiteral("Undo Set Shading Mode")
                               << QStringLiteral("Redo Set Shading Mode");
        // A null QString stands for "no name was ever set". The blank after the verb stays, so
        // "Undo " with nothing to name differs from the bare "Undo" of a disabled item.
        QTest::newRow("unnamed keeps the blank") << QString() << QStringLiteral("Undo ") << QStringLiteral("Redo ");
        // Qt reads an ampersand in an action's text as a mnemonic mark, so a name holding one has
        // to come back from title() unchanged.
        QTest::newRow("an ampersand stays a character")
            << QStringLiteral("Paint & Fill") << QStringLiteral("Undo Paint & Fill")
            << QStringLiteral("Redo Paint & Fill");
    }
    void undoAndRedoTitlesNameTheDocumentsActions() {
        QFETCH(QString, name);
        QFETCH(QString, undoTitle);
        QFETCH(QString, redoTitle);
        auto document = std::make_shared<PBRDocument>();
        PBRDocumentViewController pane;
        pane.setRepresentedObject(document);
        int changes = 0;
        // The string is kept in a variable of its own because c_str() points into it and is valid
        // only while it lives.
        const std::string text = name.toStdString();
        // isNull() and not isEmpty() decides, as only the null row means that no name is set.
        registerChange(*document, &changes, name.isNull() ? nullptr : text.c_str());

        auto undo = item(PBRDocumentViewController::undoSelector);
        auto redo = item(PBRDocumentViewController::redoSelector);
        QVERIFY(pane.validateMenuItem(undo.get()));
        QCOMPARE(menuItem::title(undo.get()), undoTitle);
        // Nothing has been undone yet, so the redo item is disabled and carries the bare verb
        // without a name or blank.
        QVERIFY(!pane.validateMenuItem(redo.get()));
        QCOMPARE(menuItem::title(redo.get()), QStringLiteral("Redo"));

        QCOMPARE(changes, 1);
        pane.performCommand(PBRDocumentViewController::undoSelector, undo.get());
        QCOMPARE(changes, 0);
        QVERIFY(!pane.validateMenuItem(undo.get()));
        QCOMPARE(menuItem::title(undo.get()), QStringLiteral("Undo"));
        // The name was given once, with the change; undoing moves it over to the redo title, and
        // the undo item falls back to its bare form.
        QVERIFY(pane.validateMenuItem(redo.get()));
        QCOMPARE(menuItem::title(redo.get()), redoTitle);
        pane.performCommand(PBRDocumentViewController::redoSelector, redo.get());
        QCOMPARE(changes, 1);
    }

    void otherItemsAreEnabledAndKeepTheirTitles() {
        auto document = std::make_shared<PBRDocument>();
        PBRDocumentViewController pane;
        pane.setRepresentedObject(document);
        for (const QString& selector : {QStringLiteral("copy:"), QString()}) {
            auto other = item(selector, QStringLiteral("Keep Me"));
            // Validation lets through an item whose selector is not undo or redo, and one with no
            // selector, without touching the title. It is separate from respondsToCommand(), which
            // still denies "copy:" below.
            QVERIFY(pane.validateMenuItem(other.get()));
            QCOMPARE(menuItem::title(other.get()), QStringLiteral("Keep Me"));
        }
        QVERIFY(pane.respondsToCommand(QStringLiteral("undo:")));
        QVERIFY(!pane.respondsToCommand(QStringLiteral("copy:")));
    }

    void aNewDocumentIsSeenAtTheNextCall() {
        auto first = std::make_shared<PBRDocument>();
        auto second = std::make_shared<PBRDocument>();
        // Just the second document gets a filter set, so a value kept over from the first would
        // show as a missing one.
        second->setFilterSet(std::make_shared<FilterSet>(second, second, nullptr));
        PBRDocumentViewController pane;
        pane.setRepresentedObject(first);
        QCOMPARE(pane.document(), first);
        QVERIFY(!pane.filterSet()); // a document gets its filter set when its window is built
        // The pane is not told to refresh. Its accessors have to go through the represented object
        // at the time of the call, or they would still answer for the first document.
        pane.setRepresentedObject(second);
        QCOMPARE(pane.document(), second);
        // The configurations are compared by identifier because the pane hands out a copy, whose
        // address could never match.
        QCOMPARE(pane.configuration()->identifier(), second->configuration().identifier());
        QCOMPARE(pane.filterSet(), second->filterSet());
        QCOMPARE(pane.undoManager(), second->undoManager());
    }

    void theConfigurationIsACopy() {
        auto document = std::make_shared<PBRDocument>();
        PBRDocumentViewController pane;
        pane.setRepresentedObject(document);
        auto copy = pane.configuration();
        QVERIFY(copy);
        copy->name = "Changed";
        copy->materials.push_back("Extra");
        QVERIFY(document->configuration().name != "Changed");
        // Adding one entry to the copy must leave the document one behind it, for instance 0
        // against 1. This holds whatever number of materials a new document starts with.
        QVERIFY(document->configuration().materials.size() + 1 == copy->materials.size());
    }

    void destructionClearsTheObjectThroughTheSubclassSetterFirst() {
        auto document = std::make_shared<PBRDocument>();
        std::vector<bool> seen;
        {
            // A virtual call made from a base class destructor no longer reaches the subclass's
            // override. The second entry, false, thus shows that the object was cleared while the
            // pane was still whole, before its destruction began.
            ViewControllerPtr pane(new RecordingPane(&seen));
            pane->setRepresentedObject(document);
        }
        QCOMPARE(seen, (std::vector<bool>{true, false}));

        // A child pane is cleared the same way when its parent goes.
        std::vector<bool> childSeen;
        {
            ViewControllerPtr parent(new PBRDocumentViewController);
            auto* child = new RecordingPane(&childSeen);
            // The child is a bare pointer that the parent takes over; the test never deletes it.
            // Its object is set on the child directly, so the two entries come from that call and
            // from the parent's end.
            parent->addChildViewController(child);
            // The document outlives both panes, so the clearing comes from the destruction and not
            // from the document going away.
            child->setRepresentedObject(document);
        }
        QCOMPARE(childSeen, (std::vector<bool>{true, false}));
    }
};

// The macro stands before the moc include, which needs the class above to be complete.
SURFKIT_UI_TEST_MAIN(PBRDocumentViewControllerTests)
#include "PBRDocumentViewControllerTests.moc"
