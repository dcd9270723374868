// The map collection's reload and what it observes, on the example document read into memory: when handed
// materials reload it; no materials and an empty list (the 3D view's material and node); a new photo writes the
// material only when the renders are back; the lock, save, edit and material notices of this document and of
// others; a preview of the material's photo; the preview's edit refusals; no keyboard focus while a map is edited.
#include <QApplication>
#include <QDir>
#include <QTest>
#include <filesystem>

#include "Lumatex/Lumatex/App/DragWindow.h"
#include "Lumatex/Lumatex/FilterViewController/FilterViewController.h"
#include "Lumatex/Lumatex/FilterViewController/tests/ImageItemFixture.h"
#include "Lumatex/Lumatex/Workspace/SceneViewPane.h"
#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/Foundation/UserDefaults.h"
#include "Platform/Scene/Geometry.h"
#include "SurfkitCore/PBRDocument/PBRDocument.h"
#include "SurfkitCore/PBRFilter/FilterSet.h"
#include "SurfkitCore/PBRFilter/ImageFilterMask.h"
#include "SurfkitCore/PBRFilter/ImageFilterQueue.h"
#include "SurfkitCore/PBRLibrary/ImageFile.h"
#include "SurfkitUI/Controls/tests/UiTestSupport.h"

using namespace lumatex;
using surfkit::FilterName;
namespace fs = std::filesystem;

namespace {

using platform::scene::MaterialPtr;
using platform::scene::NodePtr;

// Stands in for the workspace as the collection's delegate. It keeps the nodes in the order
// reported, so back() is the latest; it has no images to give and ignores selections.
struct RecordingWorkspace : SceneViewDelegate {
    std::vector<NodePtr> updatedNodes;
    platform::imaging::BitmapPtr imageFor(const fs::path&, int) override { return nullptr; }
    void didSelectNode(const NodePtr&, const std::optional<HintDictionary>&) override {}
    void materialsDidChange(const NodePtr& node, const std::optional<HintDictionary>&) override {
        updatedNodes.push_back(node);
    }
};

// The 3D view as the collection asks it: its current node and material.
struct FakeScenePane : SceneViewPane {
    // The test sets this field, and both currentNode() and currentMaterial() answer from it, so
    // the two cannot disagree. It may stay null.
    NodePtr node;
    void setDelegate(SceneViewDelegate*) override {}
    PreviewSceneView* sceneView() const override { return nullptr; }
    void showScene(const surfkit::PBRScenePtr&, const NodePtr&, bool) override {}
    MenuState menuState() const override { return {}; }
    void resetCamera(const std::optional<platform::scene::Transform>&, double) override {}
    std::optional<platform::scene::Transform> initialTransform() const override { return std::nullopt; }
    NodePtr currentNode() const override { return node; }
    // The first material of the node's geometry; a null node or a node without geometry gives null
    // instead of being dereferenced.
    MaterialPtr currentMaterial() const override {
        return node && node->geometry() ? node->geometry()->firstMaterial() : nullptr;
    }
};

// A 3D view that counts the frames it draws.
struct CountingSceneView : QWidget, PreviewSceneView {
    // Counts paint events, not update requests: Qt may merge several requests into one paint, so a
    // test can ask for more frames than before but not for an exact number.
    int frames = 0;
    bool canSelectNode() const override { return false; }
    void setCanSelectNode(bool) override {}
    QImage hiresImage() override { return {}; }
    void paintEvent(QPaintEvent*) override { ++frames; }
};

// A 3D pane whose view is the counting one.
struct DrawingScenePane : FakeScenePane {
    // Not owned: the view belongs to the test, which declares it ahead of this pane so that it is
    // destroyed after it.
    CountingSceneView* view = nullptr;
    PreviewSceneView* sceneView() const override { return view; }
};

// A preview with an edit overlay open, or none.
struct EditingPreview : FilterPreviewViewController {
    // Not owned. A non-null overlay is what makes the preview answer that an edit is going on;
    // null means none.
    EditView* overlay = nullptr;
    EditView* editView() const override { return overlay; }
    ImageFilterViewController* currentViewController() const override { return nullptr; }
};

// Runs the event loop until the filter queue is idle. It gives up silently after 60 turns of 20
// ms, about 1.2 s, so a test that depends on a slower render has to follow it with a QTRY check.
void settle() {
    for (int turn = 0; turn < 60; ++turn) {
        // The wait comes before the look at the queue, so that work which is started from a
        // pending event is counted and not missed on the first turn.
        QTest::qWait(20);
        const auto& queue = surfkit::ImageFilter::filterOperationQueue();
        if (queue.pendingCount() == 0 && queue.operationCount() == 0) break;
    }
    // An empty queue says only that the operations are through; results they handed to the event
    // loop still need a moment to be delivered.
    QTest::qWait(50);
}

// Sends a notice through the default centre with the sender given as a plain address. Observers
// can tell senders apart by that address alone, so the pointer passed has to be the one they know
// the object by.
void post(const char* name, const void* object, platform::foundation::UserInfo info = {}) {
    platform::foundation::NotificationCenter::defaultCenter().post(name, object, std::move(info));
}

// True if the three controls are all enabled. Its negation therefore says that at least one is
// disabled, not that all are. It holds without a visible window, since isEnabled() does not depend
// on visibility.
bool controlsEnabled(const ImageItem* item) {
    return item->useButton()->isEnabled() && item->contrastSlider()->isEnabled() && item->curveView()->isEnabled();
}

} // namespace

// Qt Test runs init() and cleanup() around each test and each data row, so a test starts with a
// freshly read document and a new collection. init() hands over no materials: the first
// setMaterials() belongs to the test, because its effect is what is examined here.
class MapCollectionReloadTests : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { testing::installMainQueue(); }

    // The order of the steps matters: the document is read before makeMaterial(), which takes the
    // selected material's name from it, and the collection knows its document, delegate and node
    // before a test gives it materials.
    void init() {
        // The stored item order is a user default and outlives a test, so it is removed before the
        // collection is built.
        platform::foundation::UserDefaults::standard().removeObject(FilterViewController::filterOrderKey);
        document_ = readExample();
        material_ = makeMaterial(&node_);
        maps_.reset(new FilterViewController);
        maps_->view()->resize(1000, 260);
        maps_->setRepresentedObject(document_);
        maps_->setDelegate(&workspace_);
        maps_->setCurrentNode(node_);
    }
    // Runs after a failed test too. Renders are given time to finish while the collection that
    // takes their results still exists; then the collection goes, and the document after it.
    void cleanup() {
        settle();
        // The writer is shared by all collections, and a test's replacement may capture that
        // test's local variables by reference, so it must not stay in place after the test.
        FilterViewController::maskWriter() = savedWriter_;
        maps_.reset();
        document_.reset();
    }

    // Shows when setMaterials() reads the document again: not for the same material objects, but
    // after setNeedsReset(true), and for a different object even if its name is the same.
    void theSameMaterialsReloadNothingUnlessAResetIsAsked() {
        maps_->setMaterials(std::vector<MaterialPtr>{material_});
        settle();
        ImageItem* item = maps_->itemNamed(FilterName::roughness);
        const float shown = item->imageFilter()->contrast();
        // The document changes behind the items' back: only a reload shows it.
        auto setting = *document_->configuration().filterSetting(FilterName::roughness, material_);
        // The step of 0.5 makes the two states easy to tell apart: the item goes on showing the
        // old contrast until a reload takes the new one from the document.
        setting.filterValues.setFloatValue(shown + 0.5f);
        document_->updateFilterSetting(setting, FilterName::roughness, material_, node_);

        maps_->setMaterials(std::vector<MaterialPtr>{material_});
        QCOMPARE(item->imageFilter()->contrast(), shown);
        maps_->setNeedsReset(true);
        maps_->setMaterials(std::vector<MaterialPtr>{material_});
        QCOMPARE(item->imageFilter()->contrast(), shown + 0.5f);

        // The item now shows the raised contrast, so the document is put back to the old one.
        // Otherwise the next reload would bring the same number and prove nothing.
        setting.filterValues.setFloatValue(shown);
        document_->updateFilterSetting(setting, FilterName::roughness, material_, node_);
        // Another material object of the same name is another list.
        NodePtr otherNode;
        // The equal name lets the reload find the setting that was stored for material_, while the
        // different address makes the list a new one.
        const MaterialPtr other = makeMaterial(&otherNode);
        maps_->setMaterials(std::vector<MaterialPtr>{other});
        QCOMPARE(item->imageFilter()->contrast(), shown);
        QCOMPARE(maps_->targetMaterial(), other);
    }

    // Two calls that look alike mean opposite things: std::nullopt hides the collection and clears
    // its target, whereas an empty vector makes it take what the 3D view currently shows.
    void noMaterialsShowNothingAndAnEmptyListTakesThe3DViewsMaterialAndNode() {
        FakeScenePane scene;
        NodePtr shownNode;
        const MaterialPtr shown = makeMaterial(&shownNode);
        scene.node = shownNode;
        maps_->setSceneViewController(&scene);
        maps_->setMaterials(std::vector<MaterialPtr>{material_});
        settle();
        QVERIFY(maps_->isApplicable());
        ImageItem* roughness = maps_->itemNamed(FilterName::roughness);
        // Kept to compare the pointer afterwards: the item has to hold the very same filter
        // object, not an equal new one.
        const auto filter = roughness->imageFilter();

        maps_->setMaterials(std::nullopt);
        QVERIFY(!maps_->isApplicable());
        QVERIFY(!maps_->targetMaterial());
        QVERIFY(maps_->collectionView()->widget()->isHidden());
        // The items keep their maps.
        QCOMPARE(roughness->imageFilter(), filter);

        maps_->setMaterials(std::vector<MaterialPtr>{});
        QVERIFY(maps_->isApplicable());
        QVERIFY(!maps_->collectionView()->widget()->isHidden());
        QCOMPARE(maps_->targetMaterial(), shown);
        QCOMPARE(maps_->currentNode(), shownNode);
        settle();
        // The renders are written into the 3D view's material although no caller passed that
        // material in.
        QVERIFY(shown->roughness()->contents());
        // A change of the map's use reaches the 3D view's node, not the one set before.
        workspace_.updatedNodes.clear();
        maps_->toggleUse(FilterName::roughness);
        settle();
        // Checked first because back() on an empty vector is undefined.
        QVERIFY(!workspace_.updatedNodes.empty());
        QCOMPARE(workspace_.updatedNodes.back(), shownNode);
        QVERIFY(document_->configuration().filterSetting(FilterName::roughness, shown));
        // The pane lives in this function, but the collection lives until cleanup(), so the
        // pointer is withdrawn before the pane goes.
        maps_->setSceneViewController(nullptr);
    }

    // Follows a contrast change through to the screen: slider action, render, new roughness
    // contents in the material, then a paint of the 3D view.
    void aMapWrittenIntoTheMaterialAsksThe3DViewForAFrame() {
        CountingSceneView view;
        view.resize(200, 120);
        view.show();
        // Qt sends paint events only to a window that is exposed; without this wait the frame
        // count could stay at zero whatever the collection does.
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        DrawingScenePane scene;
        scene.view = &view;
        maps_->setSceneViewController(&scene);
        maps_->setMaterials(std::vector<MaterialPtr>{material_});
        settle();
        QTRY_VERIFY(material_->roughness()->contents());
        ImageItem* item = maps_->itemNamed(FilterName::roughness);
        // Two different contrasts, so the second pass starts from a material that was already
        // written once and has to be written again.
        for (const double contrast : {1.4, 1.2}) {
            const auto before = material_->roughness()->contents();
            // Lets paints that are still due from the previous write arrive before the count is
            // taken, so that they are not credited to the next change.
            QTest::qWait(50);
            const int drawn = view.frames;
            item->contrastSliderAction(contrast);
            // The render comes first, with up to 20 s allowed for it. The frame is awaited
            // separately, since the paint follows the write through the event loop.
            QTRY_VERIFY_WITH_TIMEOUT(!(material_->roughness()->contents() == before), 20000);
            QTRY_VERIFY(view.frames > drawn);
        }
        maps_->setSceneViewController(nullptr);
    }

    // Compares two reloads: with an unchanged photo startFilter() is false and the new material is
    // filled at once; with a new photo it is true and the material stays empty until the renders
    // arrive.
    void aNewPhotoWritesTheMaterialOnlyWhenItsRendersAreBack() {
        maps_->setMaterials(std::vector<MaterialPtr>{material_});
        settle();
        QVERIFY(material_->roughness()->contents());
        // The same photo: the material takes the maps as they are, at once.
        NodePtr otherNode;
        // Same name, hence the same photo in the configuration, but a new object whose roughness
        // has not been written yet.
        const MaterialPtr other = makeMaterial(&otherNode);
        maps_->setMaterials(std::vector<MaterialPtr>{other});
        QVERIFY(!maps_->startFilter());
        QVERIFY(other->roughness()->contents());
        // Another photo: nothing is written before the maps are rendered from it.
        const fs::path photo = fs::path(QDir::tempPath().toStdString()) / "MapCollectionReloadTests-photo.jpg";
        // Copying to another path is enough to make it another photo for the configuration. A copy
        // left over from an interrupted run is overwritten rather than making the call throw.
        fs::copy_file(fs::path(LUMATEX_BINARY_DIR) / "share/lumatex/Examples/Example.jpg", photo,
                      fs::copy_options::overwrite_existing);
        document_->modifyConfiguration(
            [&](surfkit::Configuration& configuration) { configuration.setFilterImageFile(photo.string(), other); });
        // The earlier reload has filled this property, so it is emptied; otherwise the check that
        // nothing is written early could not hold.
        other->roughness()->setContents(platform::scene::Value());
        // The list is the same as in the previous call, so without the reset the collection would
        // not look at the new photo.
        maps_->setNeedsReset(true);
        maps_->setMaterials(std::vector<MaterialPtr>{other});
        QVERIFY(maps_->startFilter());
        // Checked before the event loop runs again, so a render cannot have been delivered in
        // between.
        QVERIFY(!other->roughness()->contents());
        settle();
        QVERIFY(other->roughness()->contents());
        fs::remove(photo);
    }

    void onlyThePreviewOfTheMaterialsPhotoReloads_data() {
        QTest::addColumn<bool>("photo");
        QTest::newRow("the material's photo") << true;
        QTest::newRow("another file") << false;
    }
    // The document is changed behind the item, so the contrast reveals whether the notice caused a
    // reload: 0.5 higher for the material's photo, unchanged for another file.
    void onlyThePreviewOfTheMaterialsPhotoReloads() {
        QFETCH(bool, photo);
        maps_->setMaterials(std::vector<MaterialPtr>{material_});
        settle();
        ImageItem* item = maps_->itemNamed(FilterName::roughness);
        const float shown = item->imageFilter()->contrast();
        auto setting = *document_->configuration().filterSetting(FilterName::roughness, material_);
        setting.filterValues.setFloatValue(shown + 0.5f);
        document_->updateFilterSetting(setting, FilterName::roughness, material_, node_);
        const auto file = document_->configuration().filterImageFile(material_);
        QVERIFY(file);
        // The other file is in the same folder and differs by name alone, so a comparison of
        // folders would not be enough to pass.
        const fs::path url = photo ? fs::path(*file) : fs::path(*file).parent_path() / "Other.jpg";
        // The notice names no sender; the collection can judge it only by the url. The check
        // follows directly, so the reload has to happen inside the post.
        post(surfkit::ImageFile::ImagePreviewLoaded, nullptr,
             {{surfkit::ImageFile::rawValue(surfkit::ImageFile::NotificationKey::url), url}});
        QCOMPARE(item->imageFilter()->contrast(), photo ? shown + 0.5f : shown);
    }

    void onlyThisDocumentsLockNoticeLocksTheCollection() {
        maps_->setMaterials(std::vector<MaterialPtr>{material_});
        settle();
        showActive();
        // This document is locked before either notice is sent. If the other document's notice
        // were acted on, the collection would find its own document locked and disable its
        // controls, and the next checks would catch that.
        document_->modifyConfiguration([](surfkit::Configuration& configuration) {
            configuration.setSetting(surfkit::PBRProperty(true),
                                     surfkit::PBRConfigurationSetting::SettingKey::lockForEditing);
        });
        const auto other = readExample();
        post("documentLockChangedNotification", other.get());
        settle();
        for (ImageItem* item : maps_->imageItems())
            QVERIFY(controlsEnabled(item));
        QVERIFY(maps_->acceptsFirstResponder());

        post("documentLockChangedNotification", document_.get());
        settle();
        QVERIFY(maps_->isLocked());
        QVERIFY(!maps_->acceptsFirstResponder());
        for (ImageItem* item : maps_->imageItems())
            QVERIFY2(!controlsEnabled(item), item->userInterfaceIdentifier().c_str());
        // The window is active here, so a missing focus means that the collection refused it and
        // not that the window could not give it.
        maps_->collectionView()->setFocus();
        QVERIFY(!maps_->collectionView()->hasFocus());
    }

    void savingWritesExactlyTheEditedMasksOfAFlatDocument_data() {
        QTest::addColumn<bool>("ownDocument");
        QTest::addColumn<QString>("type");
        QTest::addColumn<bool>("written");
        QTest::newRow("flat") << true << surfkit::PBRDocument::PBRDocumentType << true;
        QTest::newRow("package") << true << surfkit::PBRDocument::PBRPackageDocumentType << false;
        QTest::newRow("another document") << false << surfkit::PBRDocument::PBRDocumentType << false;
    }
    // Two masks are attached, one marked as edited. For the flat document exactly that one is
    // written; for the package and for another document's notice neither is.
    void savingWritesExactlyTheEditedMasksOfAFlatDocument() {
        QFETCH(bool, ownDocument);
        QFETCH(QString, type);
        QFETCH(bool, written);
        maps_->setMaterials(std::vector<MaterialPtr>{material_});
        settle();
        std::vector<const surfkit::ImageFilterMask*> writes;
        // Replaces the writer to the disk. It notes the mask's address and does not touch the
        // edited flag, so a cleared flag afterwards is the collection's own doing.
        FilterViewController::maskWriter() = [&](surfkit::ImageFilterMask& mask,
                                                 const std::shared_ptr<surfkit::PBRDocument>& to) {
            if (to.get() == document_.get()) writes.push_back(&mask);
        };
        const auto edited = attachMask(FilterName::roughness, true);
        const auto untouched = attachMask(FilterName::metallic, false);
        const auto other = readExample();
        post(surfkit::PBRDocument::DocumentSavedNotification, ownDocument ? document_.get() : other.get(),
             {{surfkit::PBRDocument::TypeKey, type.toStdString()}});
        QCOMPARE(writes.size(), std::size_t(written ? 1 : 0));
        // In the rows without a write the list is empty, and front() must not be called on it.
        if (written) QCOMPARE(writes.front(), edited.get());
        // A written mask is no longer edited; the others stay as they were.
        QCOMPARE(edited->isEdited(), !written);
        QVERIFY(!untouched->isEdited());
    }

    // The writer's exception must end inside the collection: it may not come out of the post, and
    // the mask has to keep its edited flag, which is what marks it for writing at a save.
    void aMaskThatCannotBeWrittenStaysEdited() {
        maps_->setMaterials(std::vector<MaterialPtr>{material_});
        settle();
        FilterViewController::maskWriter() = [](surfkit::ImageFilterMask&,
                                                const std::shared_ptr<surfkit::PBRDocument>&) {
            throw std::runtime_error("disk full");
        };
        const auto edited = attachMask(FilterName::roughness, true);
        post(surfkit::PBRDocument::DocumentSavedNotification, document_.get(),
             {{surfkit::PBRDocument::TypeKey, std::string(surfkit::PBRDocument::PBRDocumentType)}});
        QVERIFY(edited->isEdited());
    }

    void onlyAnEditOfOwnItemsChangesTheControls() {
        maps_->setMaterials(std::vector<MaterialPtr>{material_});
        settle();
        ImageItem* item = maps_->itemNamed(FilterName::normal);
        // The item is given a preview with an open overlay before the start notice, so that the
        // notice and the preview's state agree.
        EditingPreview preview;
        EditView overlay;
        preview.overlay = &overlay;
        item->setPreviewController(&preview);
        // An item outside the collection. After its notice the test settles first, so that a wrong
        // reaction would have had time to show.
        ImageItem stranger;
        post(DragWindow::editStartNotification, &stranger);
        settle();
        QVERIFY(controlsEnabled(item));
        post(DragWindow::editStartNotification, item);
        QTRY_VERIFY(!controlsEnabled(item));
        // The preview is detached before the end notice, so no open overlay is left for the item
        // to find; it also must not outlast this function in the item.
        item->setPreviewController(nullptr);
        post(DragWindow::editEndNotification, item);
        QTRY_VERIFY(controlsEnabled(item));
    }

    // The notice of this document marks its items as updating and disables them within the post.
    // Nothing but a refresh ends that state in this test.
    void aMaterialAboutToChangeDisablesTheItemsUntilTheyAreRefreshed() {
        maps_->setMaterials(std::vector<MaterialPtr>{material_});
        settle();
        ImageItem* item = maps_->itemNamed(FilterName::roughness);
        const auto other = readExample();
        post(surfkit::PBRDocument::MaterialSelectionWillChangeNotification, other.get());
        QVERIFY(!item->isUpdating());
        QVERIFY(controlsEnabled(item));
        post(surfkit::PBRDocument::MaterialSelectionWillChangeNotification, document_.get());
        QVERIFY(item->isUpdating());
        QVERIFY(!controlsEnabled(item));
        // The materials are the same as before, so a plain setMaterials() would reload nothing and
        // leave the item disabled.
        maps_->setNeedsReset(true);
        maps_->setMaterials(std::vector<MaterialPtr>{material_});
        settle();
        QVERIFY(!item->isUpdating());
        QVERIFY(controlsEnabled(item));
    }

    // "diffuse" and "masked" choose the item: the diffuse map, or another map that uses a mask. An
    // empty state means unlocked with no edit open.
    void maskEditingInThePreviewIsRefused_data() {
        QTest::addColumn<QString>("map");
        QTest::addColumn<QString>("state");
        QTest::addColumn<bool>("allowed");
        QTest::newRow("diffuse crop") << "diffuse"
                                      << "" << true;
        QTest::newRow("map with mask") << "masked"
                                       << "" << true;
        QTest::newRow("preview edits already") << "diffuse"
                                               << "editing" << false;
        QTest::newRow("locked") << "masked"
                                << "locked" << false;
    }
    void maskEditingInThePreviewIsRefused() {
        QFETCH(QString, map);
        QFETCH(QString, state);
        QFETCH(bool, allowed);
        maps_->setMaterials(std::vector<MaterialPtr>{material_});
        settle();
        ItemCollectionView* collection = maps_->collectionView();
        // Nothing selected: the first map shown.
        QCOMPARE(maps_->previewItem(), collection->itemAt(0));
        ImageItem* item = nullptr;
        // The loop does not stop at a match, so with several maps using a mask the last one in
        // imageItems() is taken.
        for (ImageItem* candidate : maps_->imageItems()) {
            const auto filter = candidate->imageFilter();
            const bool diffuse = filter->identifier() == FilterName::diffuse;
            if ((map == QLatin1String("diffuse") && diffuse) ||
                (map == QLatin1String("masked") && !diffuse && filter->useMask()))
                item = candidate;
        }
        QVERIFY(item);
        collection->setSelectedIndex(collection->indexOf(item));
        QCOMPARE(maps_->previewItem(), item);
        EditingPreview preview;
        EditView overlay;
        if (state == QLatin1String("editing")) {
            preview.overlay = &overlay;
            item->setPreviewController(&preview);
        }
        // No lock notice is posted here, so the refusal has to come from the document's setting at
        // the time of the question.
        if (state == QLatin1String("locked"))
            document_->modifyConfiguration([](surfkit::Configuration& configuration) {
                configuration.setSetting(surfkit::PBRProperty(true),
                                         surfkit::PBRConfigurationSetting::SettingKey::lockForEditing);
            });
        QCOMPARE(maps_->canEditInPreview(item), allowed);
        item->setPreviewController(nullptr);
        // An item without a map has nothing to edit.
        ImageItem unbound;
        QVERIFY(!maps_->canEditInPreview(&unbound));
    }

    // With the map at index 1 being edited, neither setFocus() nor a click on its item may give
    // the collection the focus. Once the preview is detached, the same setFocus() works.
    void theCollectionTakesNoFocusWhileTheSelectedMapIsEdited() {
        maps_->setMaterials(std::vector<MaterialPtr>{material_});
        settle();
        showActive();
        ItemCollectionView* collection = maps_->collectionView();
        collection->setSelectedIndex(1);
        EditingPreview preview;
        EditView overlay;
        preview.overlay = &overlay;
        collection->itemAt(1)->setPreviewController(&preview);
        collection->setFocus();
        QTest::mouseClick(collection->itemAt(1)->view(), Qt::LeftButton, {}, QPoint(2, 2));
        QVERIFY(!collection->hasFocus());
        collection->itemAt(1)->setPreviewController(nullptr);
        collection->setFocus();
        QTRY_VERIFY(collection->hasFocus());
    }

private:
    // Each call reads a separate document, so a second one has equal contents but another address,
    // which is how the notices tell documents apart. The filter set takes the document as a
    // shared_ptr, hence make_shared.
    static std::shared_ptr<surfkit::PBRDocument> readExample() {
        auto document = std::make_shared<surfkit::PBRDocument>();
        document->readContents(fs::path(LUMATEX_BINARY_DIR) / "share/lumatex/Examples/Example.pbr",
                               surfkit::PBRDocument::PBRDocumentType);
        document->setFilterSet(std::make_shared<surfkit::FilterSet>(document, document, nullptr));
        return document;
    }
    // A material of the example's selected material's name on a node of its own, as the 3D view's "Box" has it.
    MaterialPtr makeMaterial(NodePtr* node) const {
        // Needs document_ to be loaded and to have a selected material. Every call gives new
        // material and node objects under the same names.
        const auto selected = document_->configuration().selectedMaterialConfig();
        auto material = platform::scene::Material::make();
        material->setName(selected->name);
        *node = platform::scene::Node::make(platform::scene::Geometry::make({}, {}), std::string("Box"));
        (*node)->geometry()->setMaterials({material});
        return material;
    }
    // Attaches a small grey mask that exists in memory only. The returned pointer shares ownership
    // with the filter, so the test can still read the edited flag after a save.
    surfkit::ImageFilterMaskPtr attachMask(FilterName map, bool edited) {
        auto bitmap = platform::imaging::Bitmap::allocate(4, 4, 1, platform::imaging::ComponentType::UInt8,
                                                          platform::imaging::ColorModel::grey);
        auto mask =
            std::make_shared<surfkit::ImageFilterMask>(bitmap, std::nullopt, platform::imaging::ColorModel::grey);
        mask->setEdited(edited);
        maps_->itemNamed(map)->imageFilter()->setImageFilterMask(mask);
        return mask;
    }
    // The window system activates a window with some delay, hence the wait. A failed QVERIFY here
    // returns from this helper and marks the test as failed, while the calling test goes on.
    void showActive() {
        QWidget* window = maps_->view()->window();
        window->show();
        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window));
    }

    std::shared_ptr<surfkit::PBRDocument> document_;
    MaterialPtr material_;
    NodePtr node_;
    // One recorder serves the whole run, so its list grows from test to test; clear it before the
    // action to be measured. Declared before maps_, it is destroyed after the collection that
    // points to it.
    RecordingWorkspace workspace_;
    // Read when the test object is built, before any test can replace the writer, so cleanup() has
    // the initial one to restore.
    FilterViewController::MaskWriter savedWriter_ = FilterViewController::maskWriter();
    std::unique_ptr<FilterViewController, surfkit::ui::ViewControllerDeleter> maps_;
};

// The class with Q_OBJECT is defined in this .cpp, so the moc file generated for it has to be
// included below.
SURFKIT_UI_TEST_MAIN(MapCollectionReloadTests)
#include "MapCollectionReloadTests.moc"
