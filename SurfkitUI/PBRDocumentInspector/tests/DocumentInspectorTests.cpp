// The document inspector on fixture documents: its two panes in order, the file, "User Scene" or "Build-in Scene"
// with the scene's label, the selected node or "n/a", the current material, the material cache's entries; filled on
// a later turn after a document is set (again each time), and not for anything else.
#include <QPlainTextEdit>
#include <QTest>

#include "Platform/Foundation/MainQueue.h"
#include "Platform/Scene/Material.h"
#include "Platform/Scene/Node.h"
#include "SurfkitCore/PBRConfiguration/MaterialCache.h"
#include "SurfkitCore/PBRDocument/PBRDocument.h"
#include "SurfkitUI/Controls/tests/UiTestSupport.h"
#include "SurfkitUI/PBRDocumentInspector/DocumentInspector.h"

using namespace surfkit;
using namespace surfkit::ui;
using platform::foundation::MainQueue;

namespace {

// A document of that file whose current material is "Stone", with the project scene selected.
std::shared_ptr<PBRDocument> fixture(const std::shared_ptr<PBRProjectScene>& scene) {
    auto document = std::make_shared<PBRDocument>(std::filesystem::path("/projects/Floor.pbrp"));
    document->modifyConfiguration([](Configuration& configuration) { configuration.setCurrentMaterial("Stone", {}); });
    // Without a scene nothing is selected, which is the "no project scene" case below.
    if (scene) {
        document->setProjectScenes({scene});
        document->setSelectedProjectScene(scene);
    }
    return document;
}

// The file decides the kind: with none the scene counts as built-in, with one as a user scene.
// When loaded is false there is no preview to hold a node, so nodeName goes unused.
std::shared_ptr<PBRProjectScene> sceneWithNode(std::optional<std::filesystem::path> file, const std::string& label,
                                               std::optional<std::string> nodeName, bool loaded = true) {
    PBRScenePtr preview = loaded ? PBRScene::make() : nullptr;
    if (preview) preview->setSelectedNode(platform::scene::Node::make(std::move(nodeName)));
    return std::make_shared<PBRProjectScene>(std::move(file), preview, label, nullptr);
}

// Gathers the pane's five texts so that one comparison covers them all; QCOMPARE needs the
// equality operator.
struct Shown {
    QString path, sceneText, sceneLabel, node, material;
    bool operator==(const Shown&) const = default;
};

// The inspector's view must have been loaded before, since infoController() is null until then.
Shown shown(DocumentInspector& inspector) {
    DocumentInfoViewController* info = inspector.infoController();
    return {info->pathControl()->text(), info->sceneText()->text(), info->sceneLabel()->text(),
            info->nodeLabel()->text(), info->materialLabel()->text()};
}

} // namespace

// Lets a Shown travel in a QVariant, which addColumn and QFETCH rely on. The macro specializes a
// Qt template and so has to stand outside any namespace.
Q_DECLARE_METATYPE(Shown)

class DocumentInspectorTests : public QObject {
    Q_OBJECT
private slots:
    void itsTwoPanesComeFromTheStoryboardInOrder() {
        DocumentInspector inspector;
        // Asking for the view is what makes the panes; both pointers are null before it.
        inspector.view()->resize(360, 480);
        QVERIFY(inspector.infoController());
        QVERIFY(inspector.treeController());
        QCOMPARE(inspector.arrangedSubviews(),
                 (std::vector<QWidget*>{inspector.infoController()->view(), inspector.treeController()->view()}));
        QCOMPARE(inspector.infoController()->delegate(), &inspector);
        QCOMPARE(inspector.treeController()->delegate(), &inspector);
        QCOMPARE(inspector.infoController()->parentViewController(), &inspector);
        inspector.view()->show();
        // Widths are compared only after the window is exposed, when the layout has given the
        // panes their final geometry.
        QVERIFY(QTest::qWaitForWindowExposed(inspector.view()));
        QCOMPARE(inspector.infoController()->view()->width(), inspector.stackView()->width());
        QCOMPARE(inspector.treeController()->view()->width(), inspector.stackView()->width());
    }

    void theInfoPaneShowsTheDocumentsState_data() {
        // Rows carry a number rather than a scene; the test body builds the matching fixture from
        // it.
        QTest::addColumn<int>("kind");
        QTest::addColumn<Shown>("expected");
        const QString file = QStringLiteral("/projects/Floor.pbrp");
        QTest::newRow("a built-in scene") << 0 << Shown{file, "Build-in Scene", "Slate", "Box", "Stone"};
        QTest::newRow("a user scene") << 1 << Shown{file, "User Scene", "Kitchen", "Table", "Stone"};
        QTest::newRow("a node without a name") << 2 << Shown{file, "Build-in Scene", "Slate", "n/a", "Stone"};
        // The label belongs to the project scene itself, so it shows without a preview and only
        // the node falls back to "n/a".
        QTest::newRow("a user scene not loaded") << 3 << Shown{file, "User Scene", "Kitchen", "n/a", "Stone"};
        // "Stone" remains because the material is read from the configuration and needs no scene.
        QTest::newRow("no project scene") << 4 << Shown{file, "Scene", "n/a", "n/a", "Stone"};
        QTest::newRow("no document") << 5 << Shown{"", "Scene", "n/a", "n/a", "n/a"};
    }
    void theInfoPaneShowsTheDocumentsState() {
        QFETCH(int, kind);
        QFETCH(Shown, expected);
        // Kinds 4 and 5 match none of the cases below and leave this null; kind 5 also goes
        // without a document.
        std::shared_ptr<PBRProjectScene> scene;
        if (kind == 0) scene = sceneWithNode(std::nullopt, "Slate", "Box");
        if (kind == 1) scene = sceneWithNode(std::filesystem::path("/models/Kitchen.obj"), "Kitchen", "Table");
        if (kind == 2) scene = sceneWithNode(std::nullopt, "Slate", std::nullopt);
        if (kind == 3) scene = sceneWithNode(std::filesystem::path("/models/Kitchen.obj"), "Kitchen", "Table", false);
        auto document = kind == 5 ? nullptr : fixture(scene);
        DocumentInspector inspector;
        inspector.view();
        if (document) {
            inspector.setRepresentedObject(document);
            // Runs the queued refresh; without it the labels would still hold their initial texts.
            MainQueue::drain();
        } else {
            // With no document nothing would be queued, so the fallback texts have to be brought
            // in by a direct refresh.
            inspector.refresh();
        }
        QCOMPARE(shown(inspector), expected);
    }

    void aDocumentIsShownOnALaterTurnEachTimeItIsSet() {
        DocumentInspector inspector;
        inspector.view();
        auto document = fixture(sceneWithNode(std::nullopt, "Slate", "Box"));
        inspector.setRepresentedObject(document);
        // The refresh is only queued at this point, so the label still has the empty text it was
        // made with.
        QCOMPARE(inspector.infoController()->sceneLabel()->text(), QString());
        MainQueue::drain();
        QCOMPARE(inspector.infoController()->sceneLabel()->text(), QStringLiteral("Slate"));
        document->modifyConfiguration([](Configuration& c) { c.setCurrentMaterial("Marble", {}); });
        // Nothing is observed: the pane changes only when it is told.
        MainQueue::drain();
        QCOMPARE(inspector.infoController()->materialLabel()->text(), QStringLiteral("Stone"));
        // Setting the same document again must queue a new refresh; skipping it because the object
        // is unchanged would leave "Stone" on show.
        inspector.setRepresentedObject(document);
        MainQueue::drain();
        QCOMPARE(inspector.infoController()->materialLabel()->text(), QStringLiteral("Marble"));
        // Anything else but a document refreshes nothing.
        document->modifyConfiguration([](Configuration& c) { c.setCurrentMaterial("Slate", {}); });
        inspector.setRepresentedObject(QStringLiteral("not a document"));
        MainQueue::drain();
        // The configuration already says "Slate", yet the pane keeps "Marble": the string replaced
        // the document without touching the texts.
        QCOMPARE(inspector.infoController()->materialLabel()->text(), QStringLiteral("Marble"));
        QVERIFY(!inspector.document());
        // A document set before the view is made shows all the same.
        DocumentInspector fresh;
        // Nothing has asked for this inspector's view, so the queued block has to make it before
        // it can refresh the panes.
        fresh.setRepresentedObject(document);
        MainQueue::drain();
        QVERIFY(fresh.isViewLoaded());
        QCOMPARE(fresh.infoController()->materialLabel()->text(), QStringLiteral("Slate"));
        // A refresh that was queued for an inspector that has gone does nothing.
        auto* brief = new DocumentInspector;
        brief->view();
        brief->setRepresentedObject(document);
        // Deleted between queueing and draining, so the block runs with a null guarded pointer and
        // must return before touching the inspector.
        delete brief;
        MainQueue::drain();
    }

    void theMaterialPaneListsTheCachedStates() {
        DocumentInspector inspector;
        inspector.view();
        // The cache is shared by the whole process, and the numbering expected below starts at 0
        // only if no earlier entries are left.
        for (const auto& backup : MaterialCache::shared().contents())
            MaterialCache::shared().removeBackups({backup});
        inspector.refresh();
        QCOMPARE(inspector.treeController()->textView()->toPlainText(), QString());
        auto stone = platform::scene::Material::make();
        stone->setName("Stone");
        auto wood = platform::scene::Material::make();
        wood->setName("Wood");
        // Asking the cache for a material's configuration puts a backup in it. The order of these
        // two calls gives Stone number 0 and Wood number 1.
        auto first = MaterialCache::shared().configuration(stone, "DOC@0@1", nullptr);
        auto second = MaterialCache::shared().configuration(wood, "DOC@0@2", nullptr);
        inspector.refresh();
        const QString expected = QStringLiteral("0: ") + QString::fromStdString(first->description()) +
                                 QStringLiteral("\n1: ") + QString::fromStdString(second->description()) +
                                 QStringLiteral("\n");
        QCOMPARE(inspector.treeController()->textView()->toPlainText(), expected);
        // Both sides of the comparison use description(), so this checks separately that a
        // description really carries the material's name.
        QVERIFY(expected.contains(QStringLiteral("Stone")));
        // Takes the two entries out again, so that they do not outlast this test in the shared
        // cache.
        MaterialCache::shared().removeBackups({first, second});
    }

    void theMaterialsAreKeptForTheApplication() {
        DocumentInspector inspector;
        // An unset optional means no materials were handed over, which differs from an empty list.
        // The view is never loaded here, so keeping materials does not depend on it.
        QVERIFY(!inspector.materials());
        inspector.setMaterials(std::vector<platform::scene::MaterialPtr>{platform::scene::Material::make()});
        QCOMPARE(inspector.materials()->size(), std::size_t(1));
    }
};

SURFKIT_UI_TEST_MAIN(DocumentInspectorTests)
#include "DocumentInspectorTests.moc"
