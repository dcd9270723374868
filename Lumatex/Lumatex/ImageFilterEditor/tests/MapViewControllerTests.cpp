// The large map views: what their buttons report to the owner, the mask shown at its image's size, and the crop
// and mask editor's toolbar, stored choices, gating of apply and cancel, window sizes and deferred edit state.
#include <QCheckBox>
#include <QStyle>
#include <QtTest>

#include "Lumatex/Lumatex/ImageFilterEditor/EditorViewController.h"
#include "Platform/Foundation/UserDefaults.h"
#include "SurfkitCore/PBRFilter/AlbedoFilter.h"
#include "SurfkitCore/PBRFilter/GreyMapFilter.h"
#include "SurfkitCore/PBRFilter/tests/FilterTestSupport.h"
#include "SurfkitUI/Controls/tests/UiTestSupport.h"

using namespace lumatex;
using platform::foundation::UserDefaults;

namespace {

// Takes both kinds of report from the one delegate pointer: actions through the delegate
// interface, zoom presses through ZoomControl. It is not an EditorViewControllerDelegate, which
// the apply and cancel test makes use of.
struct Reports : EditImageFilterViewControllerDelegate, ZoomControl {
    std::vector<std::pair<QObject*, ChangeDictionary>> actions;
    std::vector<std::pair<std::string, QObject*>> zooms;
    void processAction(QObject* sender, const ChangeDictionary& changeDict) override {
        actions.emplace_back(sender, changeDict);
    }
    void plusControlAction(QObject* sender) override { zooms.emplace_back("plus", sender); }
    void minusControlAction(QObject* sender) override { zooms.emplace_back("minus", sender); }
};

// Writes down the editor's questions and reports in order. The one allow flag answers both should
// questions. Actions are left out of the list, so that it holds nothing but the editor calls.
struct EditorOwner : EditorViewControllerDelegate {
    bool allow = false;
    std::vector<std::string> calls;
    void processAction(QObject*, const ChangeDictionary&) override {}
    bool editorViewControllerShouldApply(EditorViewController*) override {
        calls.push_back("shouldApply");
        return allow;
    }
    void editorViewControllerDidApply(EditorViewController*) override { calls.push_back("didApply"); }
    bool editorViewControllerShouldCancel(EditorViewController*) override {
        calls.push_back("shouldCancel");
        return allow;
    }
    void editorViewControllerDidCancel(EditorViewController*) override { calls.push_back("didCancel"); }
    void editorViewControllerDidResizeContent(EditorViewController*) override { calls.push_back("resize"); }
};

// The overrides count and do not call the base class, so a test sees how often the editor asks for
// the work without the work being done.
struct CountingCrop : CropView {
    using CropView::CropView;
    int aspects = 0;
    int ended = 0;
    void updateSavedAspect() override { ++aspects; }
    void editingEnded() override { ++ended; }
};

// Counts requests for a new brush cursor in place of making one.
struct CountingCanvas : CanvasView {
    using CanvasView::CanvasView;
    int cursors = 0;
    void updateBrushCursor() override { ++cursors; }
};

// A brush popover reduced to flags, so no window opens. Opening and closing flip shown, while
// opened only grows; together they tell a closed popover from one that was opened a second time.
struct FakeBrushes : BrushViewController {
    bool shown = false;
    bool dontClose = false;
    int opened = 0;
    void showPopover(QWidget*) override {
        shown = true;
        ++opened;
    }
    bool isPopoverShown() const override { return shown; }
    void closePopover() override { shown = false; }
    void setDontClose(bool keep) override { dontClose = keep; }
    void setBrush(Brush*) override {}
    void setCanvasDelegate(CanvasView*) override {}
};

// The mask kind: for this filter the editor offers the mask, draw mode and brush controls, and the
// tests pair it with a CanvasView.
surfkit::ImageFilterPtr roughness() {
    return surfkit::RoughnessFilter::make();
}
// The crop kind: for this filter the editor offers the grid, label and ratio controls, and the
// tests pair it with a CropView.
surfkit::ImageFilterPtr diffuse() {
    return surfkit::AlbedoFilter::make();
}

// An editor for the filter, its view loaded, with an overlay of the kind in its left content.
template <class Overlay>
surfkit::ui::ViewControllerPtr editorWith(const surfkit::ImageFilterPtr& filter, Overlay** overlay = nullptr) {
    // The order matters to the tests: the view is loaded first so that the controls exist, then
    // come the filter and the content, and the toolbar is updated last, when both the filter's
    // kind and the overlay are in place.
    auto editor = surfkit::ui::ViewControllerPtr(new EditorViewController);
    auto* e = static_cast<EditorViewController*>(editor.get());
    e->view();
    e->setRepresentedObject(filter);
    auto* content = new QWidget;
    // This size is the base of the window sizes expected further down.
    content->resize(300, 200);
    auto* made = new Overlay(content);
    // The pointer is only lent to the caller; the overlay belongs to its parent content.
    if (overlay) *overlay = made;
    e->replaceLeftContent(content);
    e->updateToolbar();
    return editor;
}

} // namespace

class MapViewControllerTests : public QObject {
    Q_OBJECT
private slots:
    // Runs after every test and data row, as both keys lie in the shared defaults. One test also
    // calls it midway to get back to the state with nothing stored.
    void cleanup() {
        UserDefaults::standard().removeObject(EditorViewController::cropRatioKey);
        UserDefaults::standard().removeObject(EditorViewController::drawCropGridKey);
    }

    void buttonsReportTheirActionText_data() {
        QTest::addColumn<bool>("edit");
        QTest::addColumn<int>("state");
        QTest::addColumn<QString>("action");
        QTest::newRow("edit on") << true << int(Qt::Checked) << "Edit.on";
        QTest::newRow("edit off") << true << int(Qt::Unchecked) << "Edit.off";
        // Only a fully checked button counts as on; the mixed state is reported as off.
        QTest::newRow("edit mixed") << true << int(Qt::PartiallyChecked) << "Edit.off";
        QTest::newRow("mask on") << false << int(Qt::Checked) << "Mask.on";
        QTest::newRow("mask off") << false << int(Qt::Unchecked) << "Mask.off";
        QTest::newRow("mask mixed") << false << int(Qt::PartiallyChecked) << "Mask.off";
    }
    void buttonsReportTheirActionText() {
        QFETCH(bool, edit);
        QFETCH(int, state);
        QFETCH(QString, action);
        EditImageFilterViewController controller;
        Reports owner;
        controller.setDelegate(&owner);
        // The button is not one of the controller's own, so the reported text must come from the
        // state of the sender that was passed in.
        QCheckBox button;
        button.setTristate(true);
        button.setCheckState(Qt::CheckState(state));
        edit ? controller.editButtonAction(&button) : controller.maskButtonAction(&button);
        QCOMPARE(owner.actions.size(), std::size_t(1));
        QCOMPARE(owner.actions[0].first, &controller);
        // The whole dictionary is compared, so an additional key would fail as well as a wrong
        // text.
        const ChangeDictionary expected{{"Hint", "processAction"}, {"Action", action.toStdString()}};
        QCOMPARE(owner.actions[0].second, expected);
    }

    // Real clicks on the bar: the mask button on then off, and zoom presses with the controller as argument.
    void clicksReachTheDelegateWithTheController() {
        EditImageFilterViewController controller;
        Reports owner;
        controller.setDelegate(&owner);
        controller.view()->show();
        // Without a painted mask the controller can keep this button hidden, so it is shown by
        // hand for the clicks.
        controller.maskButton()->show();
        QTest::mouseClick(controller.maskButton(), Qt::LeftButton);
        QTest::mouseClick(controller.maskButton(), Qt::LeftButton);
        QTest::mouseClick(controller.plusButton(), Qt::LeftButton);
        QTest::mouseClick(controller.minusButton(), Qt::LeftButton);
        // Four clicks, but only the two on the mask button are actions. The zoom presses arrive
        // through the ZoomControl side and are counted apart.
        QCOMPARE(owner.actions.size(), std::size_t(2));
        QCOMPARE(owner.actions[0].second.at("Action"), std::string("Mask.on"));
        QCOMPARE(owner.actions[1].second.at("Action"), std::string("Mask.off"));
        QCOMPARE(owner.zooms.size(), std::size_t(2));
        QCOMPARE(owner.zooms[0], std::make_pair(std::string("plus"), static_cast<QObject*>(&controller)));
        QCOMPARE(owner.zooms[1], std::make_pair(std::string("minus"), static_cast<QObject*>(&controller)));
        // A report from elsewhere goes on with the controller as sender.
        QObject elsewhere;
        controller.processAction(&elsewhere, {{"Action", "Edit.cancel"}});
        QCOMPARE(owner.actions.back().first, &controller);
    }

    void withoutDelegateTheButtonsOnlyKeepTheirState() {
        EditImageFilterViewController controller;
        controller.view()->show();
        controller.maskButton()->show();
        QTest::mouseClick(controller.maskButton(), Qt::LeftButton);
        QTest::mouseClick(controller.editButton(), Qt::LeftButton);
        QTest::mouseClick(controller.plusButton(), Qt::LeftButton);
        // A null sender and an empty dictionary with nobody to receive them must simply pass.
        controller.processAction(nullptr, {});
        QVERIFY(controller.maskButton()->isChecked());
        QVERIFY(controller.editButton()->isChecked());
    }

    // The mask is shown at the size of the image it belongs to; the button only when a painted mask exists.
    void theMaskTakesTheBackingImagesSize() {
        EditImageFilterViewController controller;
        // Until a backing image is set, this view size serves as the mask's size.
        controller.view()->resize(300, 150);
        QCOMPARE(controller.maskImage(), std::nullopt);
        // An object of another type leaves the controller without a filter, and updateImage() has
        // to cope with that and keep the button hidden.
        controller.setRepresentedObject(QString("not a filter"));
        QVERIFY(!controller.imageFilter());
        controller.updateImage();
        QVERIFY(controller.maskButton()->isHidden());

        auto filter = roughness();
        controller.setRepresentedObject(filter);
        controller.updateImage();
        QVERIFY(controller.maskButton()->isHidden()); // no painted mask yet
        filter->setImageFilterMask(surfkit::testing::paintedMask(512, 256));
        QCOMPARE(controller.maskImage()->size, QSizeF(300, 150));
        // Setting the backing image also refreshes the mask button: updateImage() is not called
        // between painting the mask and the check that the button shows.
        controller.setBackingImage(QImage(2048, 1024, QImage::Format_RGB32));
        QVERIFY(!controller.maskButton()->isHidden());
        QCOMPARE(controller.maskImage()->size, QSizeF(2048, 1024));
        // Only the size to draw at follows the backing image. The mask keeps its own 512 by 256
        // pixels and is not resampled.
        QCOMPARE(controller.maskImage()->image.size(), QSize(512, 256));
    }

    void theToolbarFollowsTheFiltersKind() {
        CropView* crop = nullptr;
        auto cropEditor = editorWith<CropView>(diffuse(), &crop);
        auto* c = static_cast<EditorViewController*>(cropEditor.get());
        // The editor's window is never shown here, so isVisible() would be false for every
        // control. isHidden() tells which ones were hidden explicitly.
        QVERIFY(c->maskButton()->isHidden() && c->drawModeControl()->isHidden() && c->configBrushButton()->isHidden());
        QVERIFY(!c->drawGridButton()->isHidden() && !c->labelField()->isHidden() && !c->ratioControl()->isHidden());
        // The overlay is a child of a plain content widget, so the editor has to look for it
        // inside the left content.
        QCOMPARE(c->cropView(), crop);

        auto maskEditor = editorWith<CanvasView>(roughness());
        auto* m = static_cast<EditorViewController*>(maskEditor.get());
        QVERIFY(!m->maskButton()->isHidden() && !m->drawModeControl()->isHidden() &&
                !m->configBrushButton()->isHidden());
        QVERIFY(m->drawGridButton()->isHidden() && m->labelField()->isHidden() && m->ratioControl()->isHidden());
    }

    void theStoredRatioAndGridAreRestoredAndKept() {
        // Stored before the editor is made, because the choices are restored while it is being set
        // up. Segment 1 stands for keepRatio and segment 0 for unconstrained.
        UserDefaults::standard().setInteger(EditorViewController::cropRatioKey, 1);
        UserDefaults::standard().setBool(EditorViewController::drawCropGridKey, true);
        CountingCrop* crop = nullptr;
        auto editor = editorWith<CountingCrop>(diffuse(), &crop);
        auto* e = static_cast<EditorViewController*>(editor.get());
        QCOMPARE(e->ratioControl()->selectedSegment(), 1);
        QVERIFY(e->drawGridButton()->isChecked());
        QCOMPARE(crop->cropRatio(), CropRatio::keepRatio);
        QVERIFY(crop->drawGrid());
        // Restoring the ratio updates the saved aspect exactly once, although setting up the
        // editor takes several calls.
        QCOMPARE(crop->aspects, 1);

        e->view()->show();
        // A click has to reach both the overlay and the stored default, so both are checked after
        // each one.
        QTest::mouseClick(e->ratioControl()->segmentButton(0), Qt::LeftButton);
        QCOMPARE(crop->cropRatio(), CropRatio::unconstrained);
        QCOMPARE(UserDefaults::standard().integer(EditorViewController::cropRatioKey), 0);
        // The grid was restored as on, so a single click turns it off.
        QTest::mouseClick(e->drawGridButton(), Qt::LeftButton);
        QVERIFY(!crop->drawGrid());
        QVERIFY(!UserDefaults::standard().boolValue(EditorViewController::drawCropGridKey));

        // Nothing stored: free cropping, no grid.
        cleanup();
        // The earlier editor was clicked to segment 0, which would prove nothing. A second one has
        // to arrive at 0 from the emptied defaults.
        auto fresh = editorWith<CropView>(diffuse());
        QCOMPARE(static_cast<EditorViewController*>(fresh.get())->ratioControl()->selectedSegment(), 0);
    }

    void theGridAndTheDrawModeKeepToTheirKind() {
        auto editor = editorWith<CountingCanvas>(roughness());
        auto* e = static_cast<EditorViewController*>(editor.get());
        QCheckBox on;
        on.setChecked(true);
        // The grid belongs to the crop kind. On a mask editor even a checked sender must not write
        // the stored choice, so the key stays absent.
        e->drawGridAction(&on);
        QVERIFY(!UserDefaults::standard().object(EditorViewController::drawCropGridKey));

        auto* canvas = e->canvasView();
        auto* counting = static_cast<CountingCanvas*>(canvas);
        e->drawModeAction(2);
        QCOMPARE(canvas->currentDrawMode(), CanvasDrawMode::erase);
        // 3 and -1 lie outside the modes. They must be dropped before anything is changed: erase
        // stays, and the cursor count remains 1 from the valid call with 2.
        e->drawModeAction(3);
        e->drawModeAction(-1);
        QCOMPARE(canvas->currentDrawMode(), CanvasDrawMode::erase);
        QCOMPARE(counting->cursors, 1);

        // The brush button opens, a mode change keeps it open, the button again closes it.
        e->setBrushViewControllerFactory([] { return std::make_unique<FakeBrushes>(); });
        e->configBrushAction();
        auto* brushes = static_cast<FakeBrushes*>(e->brushViewController());
        QVERIFY(brushes->shown);
        // While the popover is shown, changing the mode has to mark it to stay open.
        e->drawModeAction(1);
        QVERIFY(brushes->dontClose);
        e->configBrushAction();
        QVERIFY(!brushes->shown);
        // Still one opening: the second press closed the popover and did not show it again.
        QCOMPARE(brushes->opened, 1);
    }

    void applyAndCancelAreGatedByTheDelegate() {
        auto editor = editorWith<CropView>(diffuse());
        auto* e = static_cast<EditorViewController*>(editor.get());
        // This owner lacks the editor interface, so there is nobody to ask or to tell, and the
        // three calls have to pass without one.
        Reports plain; // not an editor delegate
        e->setDelegate(&plain);
        e->applyAction();
        e->cancelAction();
        e->toogleRightContent();
        QVERIFY(e->applyButton()->isChecked());

        EditorOwner owner;
        e->setDelegate(&owner);
        // With allow still false, each call asks its question and stops there. After allow is set,
        // each question is followed by its did report. That makes two entries, then four, and the
        // resize as the seventh.
        e->applyAction();
        e->cancelAction();
        owner.allow = true;
        e->applyAction();
        e->cancelAction();
        e->toogleRightContent();
        const std::vector<std::string> expected{"shouldApply",  "shouldCancel", "shouldApply", "didApply",
                                                "shouldCancel", "didCancel",    "resize"};
        QCOMPARE(owner.calls, expected);
    }

    void theWindowFollowsTheContent_data() {
        QTest::addColumn<bool>("crop");
        QTest::addColumn<QSize>("size");
        // Both rows start from the same content of 300 by 200 and end at a height of 241, which is
        // 41 more. The mask window keeps the content's width of 300, while the crop window comes
        // out wider, at 502.
        QTest::newRow("crop") << true << QSize(502, 241);
        QTest::newRow("mask") << false << QSize(300, 241);
    }
    void theWindowFollowsTheContent() {
        QFETCH(bool, crop);
        QFETCH(QSize, size);
        auto editor = crop ? editorWith<CropView>(diffuse()) : editorWith<CanvasView>(roughness());
        auto* e = static_cast<EditorViewController*>(editor.get());
        // The proposed sizes are deliberately far too small and far too large: the answer depends
        // on the content and not on the proposal.
        QCOMPARE(e->windowWillResize(QSize(5, 5)), size);
        QCOMPARE(e->windowWillUseFullScreenContentSize(QSize(4000, 3000)), size);
    }

    // The edit button follows isEditing one turn later; ending the edit ends the overlay's editing first.
    void isEditingTakesEffectOneTurnLater() {
        auto editor = surfkit::ui::ViewControllerPtr(new EditorViewController);
        auto* e = static_cast<EditorViewController*>(editor.get());
        e->view();
        e->setRepresentedObject(diffuse());
        // Here the overlay itself is the left content and not a child of it, so the editor has to
        // find it in that place too.
        auto* overlay = new CountingCrop;
        overlay->resize(100, 100);
        e->replaceLeftContent(overlay);
        e->setIsEditing(true);
        // Checked before the event loop runs again, so the button must not have followed yet.
        QVERIFY(!e->editButton()->isChecked());
        QTRY_VERIFY(e->editButton()->isChecked());
        e->setIsEditing(false);
        // Leaving the edit is deferred in the same way: neither the button nor the overlay has
        // changed when setIsEditing() returns.
        QVERIFY(e->editButton()->isChecked());
        QCOMPARE(overlay->ended, 0);
        QTRY_VERIFY(!e->editButton()->isChecked());
        // By the time the button is off, the overlay's editing has been ended, and only once.
        QCOMPARE(overlay->ended, 1);
    }

    // A dark palette picks the light images of the mask button.
    void theMaskImagesFollowThePalette() {
        for (bool dark : {false, true}) {
            // A new editor for each palette, with the palette set before view() loads the buttons,
            // so that the names are chosen under it.
            EditorViewController editor;
            if (dark) QApplication::setPalette(surfkit::ui::testing::darkPalette());
            editor.view();
            QCOMPARE(editor.maskButton()->property("imageName").toString(), QString(dark ? "MaskOffLight" : "MaskOff"));
            QCOMPARE(editor.maskButton()->property("alternateImageName").toString(),
                     QString(dark ? "MaskOnLight" : "MaskOn"));
            // The palette belongs to the whole application, so it is put back for the tests that
            // follow.
            QApplication::setPalette(QApplication::style()->standardPalette());
        }
    }

    void showMaskWithoutAPaintedMaskShowsTheBackingImage() {
        auto editor = editorWith<CanvasView>(roughness());
        auto* e = static_cast<EditorViewController*>(editor.get());
        auto* content = e->leftContent();
        // The image view is only added as a child of the left content; the editor has to find it
        // there to show anything.
        auto* image = new MagnifyImageView(content);
        QImage backing(64, 32, QImage::Format_RGB32);
        backing.fill(Qt::green);
        // The mask is asked for before one exists, so the backing image has to be shown in its
        // place.
        e->setShowMask(true);
        e->setBackingImage(backing);
        QCOMPARE(image->image(), backing);
        // The mask is 16 by 8 and the backing image 64 by 32. The view must get a picture of the
        // backing image's size whose content differs from it, so the mask is scaled up for
        // display.
        e->imageFilter()->setImageFilterMask(surfkit::testing::paintedMask(16, 8));
        e->updateImage();
        QCOMPARE(image->image().size(), QSize(64, 32));
        QVERIFY(image->image() != backing);
        // The button shows the choice made through setShowMask(), though it was never clicked.
        QVERIFY(e->maskButton()->isChecked());
    }
};

SURFKIT_UI_TEST_MAIN(MapViewControllerTests)
#include "MapViewControllerTests.moc"
