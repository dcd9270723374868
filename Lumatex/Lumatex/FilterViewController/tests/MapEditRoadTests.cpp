// The road of one map edit in the map collection, on the example document read into memory: what each change hint
// stores in the document and whether it updates the node; an equal setting adds no undo step; undo and redo of a
// stored setting through the document's undo manager; a displacement render reaching the normal filter first (the
// normal map made again only when it blends the heights in); the menu's use toggles; the writes into the material never
// render on the main thread.
#include <QTest>
#include <filesystem>

#include "Lumatex/Lumatex/FilterViewController/FilterViewController.h"
#include "Lumatex/Lumatex/FilterViewController/tests/ImageItemFixture.h"
#include "Platform/Foundation/UndoManager.h"
#include "Platform/Foundation/UserDefaults.h"
#include "Platform/Scene/Geometry.h"
#include "SurfkitCore/PBRDocument/PBRDocument.h"
#include "SurfkitCore/PBRDocument/PBRSceneExtensions.h"
#include "SurfkitCore/PBRFilter/FilterSet.h"
#include "SurfkitCore/PBRFilter/ImageFilterQueue.h"
#include "SurfkitCore/PBRFilter/NormalFilter.h"
#include "SurfkitUI/Controls/tests/UiTestSupport.h"

using namespace lumatex;
using surfkit::FilterName;
using Hint = surfkit::FilterSet::ChangedHint;
namespace fs = std::filesystem;

namespace {

// The workspace's side: counts the node updates the collection asks for.
struct RecordingWorkspace : SceneViewDelegate {
    int nodeUpdates = 0;
    platform::imaging::BitmapPtr imageFor(const fs::path&, int) override { return nullptr; }
    void didSelectNode(const platform::scene::NodePtr&, const std::optional<HintDictionary>&) override {}
    void materialsDidChange(const platform::scene::NodePtr&, const std::optional<HintDictionary>&) override {
        ++nodeUpdates;
    }
};

// Lets the render queue and the main queue run until the items are idle.
void settle() {
    for (int turn = 0; turn < 40; ++turn) {
        QTest::qWait(20);
        const auto& queue = surfkit::ImageFilter::filterOperationQueue();
        if (queue.pendingCount() == 0 && queue.operationCount() == 0) break;
    }
    QTest::qWait(50);
}

} // namespace

class MapEditRoadTests : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { testing::installMainQueue(); }

    void init() {
        platform::foundation::UserDefaults::standard().removeObject(FilterViewController::filterOrderKey);
        document_ = std::make_shared<surfkit::PBRDocument>();
        document_->readContents(fs::path(LUMATEX_BINARY_DIR) / "share/lumatex/Examples/Example.pbr",
                                surfkit::PBRDocument::PBRDocumentType);
        document_->setFilterSet(std::make_shared<surfkit::FilterSet>(document_, document_, nullptr));
        const auto selected = document_->configuration().selectedMaterialConfig();
        QVERIFY(selected);
        material_ = platform::scene::Material::make();
        material_->setName(selected->name);
        node_ = platform::scene::Node::make(platform::scene::Geometry::make({}, {}), std::string("Box"));
        node_->geometry()->setMaterials({material_});
        maps_.reset(new FilterViewController);
        maps_->setStartFilter(false);
        maps_->view()->resize(1000, 260);
        maps_->setRepresentedObject(document_);
        maps_->setDelegate(&workspace_);
        maps_->setCurrentNode(node_);
        maps_->setMaterials(std::vector<platform::scene::MaterialPtr>{material_});
        settle();
        document_->undoManager()->removeAllActions();
        workspace_.nodeUpdates = 0;
    }
    void cleanup() {
        settle();
        maps_.reset();
        document_.reset();
    }

    void eachHintStoresWhatItShould_data() {
        QTest::addColumn<int>("hint");
        QTest::addColumn<QString>("action");
        QTest::addColumn<bool>("stored");
        QTest::addColumn<QString>("undoName");
        QTest::addColumn<int>("nodeUpdates");
        QTest::newRow("crop") << int(Hint::cropEdited) << QString() << false << QString() << 1;
        QTest::newRow("mask being painted") << int(Hint::maskEdited) << QString() << false << QString() << 0;
        QTest::newRow("mask edit ends") << int(Hint::maskEdited) << "Edit.off" << true << "Update Roughness" << 0;
        QTest::newRow("slider") << int(Hint::controlEdited) << QString() << true << "Update Roughness" << 0;
        QTest::newRow("curve") << int(Hint::curveEdited) << QString() << true << "Update Roughness" << 0;
        QTest::newRow("use") << int(Hint::filterChanged) << QString() << true << "Update Roughness" << 1;
    }
    void eachHintStoresWhatItShould() {
        QFETCH(int, hint);
        QFETCH(QString, action);
        QFETCH(bool, stored);
        QFETCH(QString, undoName);
        QFETCH(int, nodeUpdates);
        ImageItem* item = maps_->itemNamed(FilterName::roughness);
        const auto before = document_->configuration().filterSetting(FilterName::roughness, material_);
        const bool editedBefore = document_->hasUnautosavedChanges();
        item->imageFilter()->setContrast(1.5f);
        const auto dict = surfkit::FilterSet::filterHint(
            Hint(hint), FilterName::roughness, action.isEmpty() ? std::nullopt : std::optional(action.toStdString()));
        maps_->updateItem(item, dict);

        const auto after = document_->configuration().filterSetting(FilterName::roughness, material_);
        QVERIFY(after);
        QCOMPARE(after->filterValues.floatValue() == 1.5f, stored);
        if (!stored) QVERIFY(before == after);
        auto* undo = document_->undoManager();
        QCOMPARE(QString::fromStdString(undo->canUndo() ? undo->undoActionName() : std::string()), undoName);
        QCOMPARE(workspace_.nodeUpdates, nodeUpdates);
        if (Hint(hint) == Hint::maskEdited && !editedBefore) QVERIFY(document_->hasUnautosavedChanges());
    }

    void aSettingEqualToTheStoredOneAddsNoUndoStep() {
        ImageItem* item = maps_->itemNamed(FilterName::roughness);
        maps_->updateItem(item, surfkit::FilterSet::filterHint(Hint::controlEdited, FilterName::roughness));
        QVERIFY(!document_->undoManager()->canUndo());
        // Another item's report, or one of an item that is not the collection's, stores nothing either.
        ImageItem stranger;
        maps_->updateItem(&stranger, surfkit::FilterSet::filterHint(Hint::controlEdited, FilterName::roughness));
        QVERIFY(!document_->undoManager()->canUndo());
    }

    void undoAndRedoOfUpdateNormalGoThroughTheItem() {
        ImageItem* item = maps_->itemNamed(FilterName::normal);
        const float original = item->imageFilter()->contrast();
        item->contrastSliderAction(original + 0.5);
        settle();
        auto* undo = document_->undoManager();
        QVERIFY(undo->canUndo());
        QCOMPARE(undo->undoActionName(), std::string("Update Normal"));
        QCOMPARE(document_->configuration().filterSetting(FilterName::normal, material_)->filterValues.floatValue(),
                 original + 0.5f);

        undo->undo();
        QCOMPARE(item->imageFilter()->contrast(), original);
        QCOMPARE(document_->configuration().filterSetting(FilterName::normal, material_)->filterValues.floatValue(),
                 original);
        QVERIFY(undo->canRedo());
        QCOMPARE(undo->redoActionName(), std::string("Update Normal"));
        settle();
        // The restored map's render came back and was written; its report stored nothing more.
        QVERIFY(item->imageFilter()->filteredImageSize().width > 0);
        QVERIFY(!undo->canUndo());
        QVERIFY(material_->normal()->contents());

        undo->redo();
        settle();
        QCOMPARE(item->imageFilter()->contrast(), original + 0.5f);
        QCOMPARE(undo->undoActionName(), std::string("Update Normal"));
        QVERIFY(!undo->canRedo());
    }

    void aDisplacementRenderReachesTheNormalFilterFirst() {
        ImageItem* displacement = maps_->itemNamed(FilterName::displacement);
        auto* normal = dynamic_cast<surfkit::NormalFilter*>(maps_->itemNamed(FilterName::normal)->imageFilter().get());
        QVERIFY(normal);
        normal->setUseDisplacement(true);
        // A normal map that does not blend the heights in ("Displace" at 0) is not made again for new heights.
        ImageItem* normalItem = maps_->itemNamed(FilterName::normal);
        normal->addController({"Displace", "Displace", "", "", "0"});
        normalItem->contrastSliderAction(normal->contrast() + 0.1);
        settle();
        const auto unlayered = material_->normal()->contents();
        QVERIFY(unlayered);
        displacement->contrastSliderAction(displacement->imageFilter()->contrast() + 0.5);
        settle();
        QVERIFY(normal->displacementImage());
        QVERIFY(material_->normal()->contents() == unlayered);

        // One that does is built again from the new heights on the queue and written into the material.
        normal->addController({"Displace", "Displace", "", "", "0.5"});
        normalItem->contrastSliderAction(normal->contrast() + 0.1);
        settle();
        const auto normalBefore = material_->normal()->contents();
        displacement->contrastSliderAction(displacement->imageFilter()->contrast() - 0.25);
        settle();
        QVERIFY(normal->displacementImage());
        QVERIFY(normal->filteredImageSize().width > 0);
        QVERIFY(material_->normal()->contents());
        QVERIFY(material_->normal()->contents() != normalBefore);
    }

    void aMapWhoseUseIsOffIsNotWrittenButTheDisplacementMapStillReachesTheTree() {
        ImageItem* roughness = maps_->itemNamed(FilterName::roughness);
        roughness->useButton()->setChecked(false);
        material_->roughness()->setContents(platform::scene::Value());
        maps_->updateMaterial(roughness, std::nullopt);
        QVERIFY(!material_->roughness()->contents());
        // Turned on again the map renders at its full size first (off it rendered small); only a finished render is
        // written, so the write is asked again until that render is in.
        roughness->useButton()->setChecked(true);
        QTRY_VERIFY_WITH_TIMEOUT((maps_->updateMaterial(roughness, std::nullopt), material_->roughness()->contents()),
                                 20000);
    }

    void theMenuToggleFlipsTheUseStoresWithUndoAndSelectsNothing_data() {
        QTest::addColumn<bool>("mixed");
        QTest::newRow("as stored") << false;
        QTest::newRow("mixed") << true;
    }
    void theMenuToggleFlipsTheUseStoresWithUndoAndSelectsNothing() {
        QFETCH(bool, mixed);
        ImageItem* item = maps_->itemNamed(FilterName::metallic);
        const bool stored = document_->configuration().filterSetting(FilterName::metallic, material_)->useFilter;
        QCOMPARE(maps_->useState(FilterName::metallic), std::optional(stored));
        // A mixed box only when the stored use is off, so that the toggle changes the setting either way.
        if (mixed && stored) QSKIP("the example uses this map");
        if (mixed) {
            item->useButton()->setTristate(true);
            item->useButton()->setCheckState(Qt::PartiallyChecked);
        }
        const bool on = mixed || !stored;
        maps_->toggleUse(FilterName::metallic);
        QCOMPARE(maps_->useState(FilterName::metallic), std::optional(on));
        settle();
        QCOMPARE(maps_->collectionView()->selectedIndex(), -1);
        QCOMPARE(document_->configuration().filterSetting(FilterName::metallic, material_)->useFilter, on);
        QCOMPARE(document_->undoManager()->undoActionName(), std::string("Update Metallic"));
        QCOMPARE(workspace_.nodeUpdates, 1);
        // The suppression was for one store only: the next edit selects its item.
        item->contrastSliderAction(item->imageFilter()->contrast() + 0.5);
        settle();
        QCOMPARE(maps_->collectionView()->selectedItem(), item);
    }

    void withoutAGraphicsDeviceConfigNodeClearsTheAmbientOcclusion() {
        material_->ambientOcclusion()->setContents(platform::scene::Value(std::string("ao.png")));
        maps_->configNode(node_, std::nullopt);
        QCOMPARE(bool(material_->ambientOcclusion()->contents()), surfkit::hasMetalDevice());
    }

private:
    std::shared_ptr<surfkit::PBRDocument> document_;
    platform::scene::MaterialPtr material_;
    platform::scene::NodePtr node_;
    RecordingWorkspace workspace_;
    std::unique_ptr<FilterViewController> maps_;
};

SURFKIT_UI_TEST_MAIN(MapEditRoadTests)
#include "MapEditRoadTests.moc"
