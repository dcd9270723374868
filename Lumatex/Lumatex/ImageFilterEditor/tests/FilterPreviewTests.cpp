// The filter preview container: which reports reach the owner, the crop corners stored before "Edit.off", closing
// refused while an edit runs, the widget tree after an edit begins and ends in a popover and in a window, and the
// input of other windows dropped while a crop runs in a popover, and the mask editor: its canvas, its brush popover
// and a canvas that refuses to cancel.
#include <QtTest>

#include <QDialog>
#include <QGuiApplication>
#include <QPushButton>
#include <QScreen>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "Lumatex/Lumatex/ImageFilterEditor/BrushPopover.h"
#include "Lumatex/Lumatex/ImageFilterEditor/CropPreviewController.h"
#include "Lumatex/Lumatex/ImageFilterEditor/FilterPreview.h"
#include "Lumatex/Lumatex/ImageFilterEditor/MagnifyViewController.h"
#include "Lumatex/Lumatex/ImageFilterEditor/MapImage.h"
#include "Lumatex/Lumatex/ImageFilterEditor/MaskCanvasView.h"
#include "Platform/Imaging/ImageConversions.h"
#include "SurfkitCore/PBRFilter/AlbedoFilter.h"
#include "SurfkitCore/PBRFilter/GreyMapFilter.h"
#include "SurfkitCore/PBRFilter/ImageFilterMask.h"
#include "SurfkitUI/Controls/Popover.h"
#include "SurfkitUI/Controls/tests/UiTestSupport.h"

using namespace lumatex;
namespace imaging = platform::imaging;
using surfkit::FilterSet;

namespace {

imaging::BitmapPtr photo(int width, int height) {
    std::vector<std::uint8_t> pixels;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const bool dark = ((x / 32) + (y / 32)) % 2;
            pixels.insert(pixels.end(), {std::uint8_t(dark ? 90 : 180), std::uint8_t(dark ? 60 : 130), 40, 255});
        }
    return imaging::Bitmap::make(width, height, 4, imaging::ComponentType::UInt8, imaging::ColorModel::sRGB,
                                 std::move(pixels));
}

// The owner: records the actions and, like the real owners, ends the edit on "Edit.off" and "Edit.cancel".
struct Owner : FilterPreviewViewDelegate {
    FilterPreviewViewController* preview = nullptr;
    surfkit::ImageFilterPtr filter;
    std::vector<std::string> actions;
    std::vector<QObject*> senders;
    std::optional<surfkit::Crop> cropAtEditOff;
    void processAction(QObject* sender, const ChangeDictionary& changeDict) override {
        const std::string action = changeDict.at(FilterSet::ActionKey);
        actions.push_back(action);
        senders.push_back(sender);
        if (action == "Edit.off" && filter) cropAtEditOff = filter->crop();
        if (action == "Edit.off" || action == "Edit.cancel") preview->endEditing();
    }
    surfkit::ImageFilterPtr imageFilter() const override { return filter; }
    QWidget* imageView() const override { return nullptr; }
    void plusControlAction(QObject*) override {}
    void minusControlAction(QObject*) override {}
};

// A mask overlay that records what the container asks of it and may refuse to cancel.
struct FakeCanvas : CanvasView {
    bool allowCancel = true;
    int cancelAsked = 0;
    std::optional<QSizeF> preparedSize;
    void prepareEditing(QSizeF imageSize) override { preparedSize = imageSize; }
    bool shouldCancel() override {
        ++cancelAsked;
        return allowCancel;
    }
};

ChangeDictionary report(const char* action) {
    return FilterSet::action(FilterSet::ChangedHint::processAction, action);
}

} // namespace

class FilterPreviewTests : public QObject {
    Q_OBJECT
    imaging::BitmapPtr source_ = photo(512, 256);

    std::shared_ptr<surfkit::AlbedoFilter> cropFilter() {
        auto filter = surfkit::AlbedoFilter::make();
        filter->setSourceImage(source_);
        return filter;
    }

private slots:
    // Mask reports stay with the current child; every other report reaches the owner with the container as sender.
    void reportsToTheOwner() {
        FilterPreviewViewController preview;
        Owner owner;
        owner.preview = &preview;
        preview.setDelegate(&owner);
        preview.view();
        MagnifyViewController* child = preview.defaultController();
        preview.processAction(child, report("Mask.on"));
        QVERIFY(child->showMask());
        preview.processAction(child, report("Mask.off"));
        QVERIFY(!child->showMask());
        for (const char* action : {"Edit.on", "Edit.off", "Edit.cancel"})
            preview.processAction(child, report(action));
        QCOMPARE(owner.actions, (std::vector<std::string>{"Edit.on", "Edit.off", "Edit.cancel"}));
        for (QObject* sender : owner.senders)
            QCOMPARE(sender, &preview);
    }

    // The popover: the editor swaps in with a fade, the popover's window alone takes input during the crop, Apply
    // stores the dragged corners before "Edit.off", and the default child is back afterwards.
    // A mask map without a mask gets a new grey one; the fake overlay is laid over the map, sized to the map, asked
    // before a cancel (a refusal keeps the edit and tells the owner nothing) and the editor is 41 points taller.
    void maskEditWithAStandInCanvas() {
        auto filter = surfkit::RoughnessFilter::make();
        QVERIFY(filter->useMask() && !filter->canCrop() && !filter->imageFilterMask());
        FilterPreviewViewController preview;
        Owner owner;
        owner.preview = &preview;
        owner.filter = filter;
        preview.setDelegate(&owner);
        QPointer<FakeCanvas> canvas;
        preview.setCanvasViewFactory([&canvas] { return canvas = new FakeCanvas; });
        QWidget* popover = preview.view();
        preview.setRepresentedObject(surfkit::ImageFilterPtr(filter));
        preview.defaultController()->setBackingImage(mapImage(photo(300, 200)));
        preview.setPreferredContentSize(QSizeF(300, 200));
        popover->show();
        QVERIFY(QTest::qWaitForWindowExposed(popover));

        preview.beginEditing();
        QVERIFY(canvas);
        QCOMPARE(preview.editView(), canvas.data());
        QVERIFY(canvas->showHelp());
        QCOMPARE(canvas->representedObject(), surfkit::ImageFilterPtr(filter));
        QCOMPARE(canvas->preparedSize, QSizeF(300, 200));
        QVERIFY(filter->imageFilterMask());
        QCOMPARE(filter->imageFilterMask()->colorSpace(), imaging::ColorModel::grey);
        QVERIFY(filter->imageFilterMask()->imageMask().use);
        QVERIFY(!preview.cropPreviewController());
        QCOMPARE(preview.preferredContentSize(), QSizeF(300, 200 + 41));
        QTRY_COMPARE(preview.currentViewController(), preview.editController());
        QVERIFY(!preview.editController()->rightContent()->isVisibleTo(popover));

        canvas->allowCancel = false;
        preview.editController()->cancelButton()->click();
        QCOMPARE(canvas->cancelAsked, 1);
        QVERIFY(owner.actions.empty());
        QCOMPARE(preview.editView(), canvas.data());
        canvas->allowCancel = true;
        preview.editController()->cancelButton()->click();
        QCOMPARE(owner.actions, std::vector<std::string>{"Edit.cancel"});
        QVERIFY(!canvas); // the overlay goes with the edit
        QTRY_VERIFY(!preview.editController());
        QVERIFY(preview.defaultController()->editButton()->isVisibleTo(popover));
    }

    // Without a factory the editor paints with the mask canvas, and its brush button opens the brush popover on the
    // canvas's current brush.
    void maskEditPaintsWithTheCanvasAndItsBrushes() {
        auto filter = surfkit::RoughnessFilter::make();
        filter->setImageFilterMask(std::make_shared<surfkit::ImageFilterMask>(imaging::grayscaleCanvas({300, 200}, 0.5),
                                                                              std::nullopt, imaging::ColorModel::grey));
        FilterPreviewViewController preview;
        Owner owner;
        owner.preview = &preview;
        owner.filter = filter;
        preview.setDelegate(&owner);
        QWidget* popover = preview.view();
        preview.setRepresentedObject(surfkit::ImageFilterPtr(filter));
        preview.defaultController()->setBackingImage(mapImage(photo(300, 200)));
        preview.setPreferredContentSize(QSizeF(300, 200));
        popover->show();
        QVERIFY(QTest::qWaitForWindowExposed(popover));

        preview.beginEditing();
        auto* canvas = qobject_cast<MaskCanvasView*>(preview.editView());
        QVERIFY(canvas);
        QVERIFY(canvas->canvas());
        QCOMPARE(canvas->canvas()->bitmapContext()->size(), QSize(300, 200));
        QTRY_COMPARE(preview.currentViewController(), preview.editController());
        EditorViewController* editor = preview.editController();
        QVERIFY(editor->configBrushButton()->isVisibleTo(popover));
        editor->configBrushButton()->click();
        auto* brushes = dynamic_cast<BrushPopover*>(editor->brushViewController());
        QVERIFY(brushes);
        QVERIFY(brushes->isPopoverShown());
        QVERIFY(brushes->currentBrush());
        QCOMPARE(brushes->currentBrush()->brushData.radius, canvas->currentMaskBrush()->brushData.radius);
        brushes->closePopover();
        editor->applyButton()->click();
        QCOMPARE(owner.actions, std::vector<std::string>{"Edit.off"});
        QVERIFY(!preview.editView());
    }

    void cropInAPopover() {
        auto filter = cropFilter();
        FilterPreviewViewController preview;
        Owner owner;
        owner.preview = &preview;
        owner.filter = filter;
        preview.setDelegate(&owner);
        QWidget* popover = preview.view();
        preview.setRepresentedObject(surfkit::ImageFilterPtr(filter));
        preview.defaultController()->setBackingImage(mapImage(source_));
        preview.setPreferredContentSize(QSizeF(400, 200));
        popover->show();
        QVERIFY(QTest::qWaitForWindowExposed(popover));
        QWidget other;
        other.resize(100, 100);
        other.show();
        QVERIFY(QTest::qWaitForWindowExposed(&other));

        preview.beginEditing();
        QVERIFY(preview.editView());
        QVERIFY(qobject_cast<CropView*>(preview.editView()));
        QVERIFY(preview.cropPreviewController());
        QCOMPARE(preview.preferredContentSize(), QSizeF(400 + 202, 200 + 41));
        QVERIFY(!preview.windowShouldClose(popover));
        QTRY_COMPARE(preview.currentViewController(), preview.editController());
        QCOMPARE(preview.stackView()->currentWidget(), preview.editController()->view());
        QCOMPARE(preview.editController()->leftContent(), preview.defaultController()->contentView());
        QCOMPARE(preview.editView()->parentWidget(), preview.defaultController()->contentView());
        QVERIFY(preview.editController()->rightContent()->isVisibleTo(popover));

        bool otherGotInput = false;
        QPushButton button(&other);
        connect(&button, &QPushButton::pressed, [&] { otherGotInput = true; });
        button.show();
        QTest::mouseClick(&button, Qt::LeftButton);
        QVERIFY(!otherGotInput);

        auto* crop = qobject_cast<CropView*>(preview.editView());
        QTest::mousePress(crop, Qt::LeftButton, {}, QPoint(crop->width() - 10, 10));
        QTest::mouseMove(crop, QPoint(crop->width() - 60, 50));
        QTest::mouseRelease(crop, Qt::LeftButton, {}, QPoint(crop->width() - 60, 50));
        QVERIFY(!isDefaultCrop(crop->curvePoints()));
        const auto corners = crop->curvePoints();
        preview.editController()->applyButton()->click();
        QCOMPARE(owner.actions, std::vector<std::string>{"Edit.off"});
        QVERIFY(owner.cropAtEditOff);
        QCOMPARE(owner.cropAtEditOff->cropPoints.size(), corners.size());
        for (std::size_t i = 0; i < corners.size(); ++i) {
            QCOMPARE(owner.cropAtEditOff->cropPoints[i].vector.x, corners[i].vector.x);
            QCOMPARE(owner.cropAtEditOff->cropPoints[i].vector.y, corners[i].vector.y);
        }

        QVERIFY(!preview.editView());
        QVERIFY(preview.windowShouldClose(popover));
        QTRY_VERIFY(!preview.editController());
        QCOMPARE(preview.currentViewController(), preview.defaultController());
        QCOMPARE(preview.stackView()->currentWidget(), preview.defaultController()->view());
        QCOMPARE(preview.defaultController()->contentView()->parentWidget(), preview.defaultController()->view());
        QVERIFY(preview.defaultController()->editButton()->isVisibleTo(popover));
        QVERIFY(preview.defaultController()->plusButton()->isVisibleTo(popover));
        QTest::mouseClick(&button, Qt::LeftButton);
        QVERIFY(otherGotInput);
    }

    // A detached window: the editor opens as a window-modal dialog with the window's title while the window is
    // hidden; Cancel closes the dialog and brings the window back.
    void cropInAWindow() {
        auto filter = cropFilter();
        FilterPreviewViewController preview;
        Owner owner;
        owner.preview = &preview;
        owner.filter = filter;
        preview.setDelegate(&owner);
        preview.setPresentingAsPopover(false);
        FloatingPanel panel;
        panel.setWindowTitle(QStringLiteral("Import Photo"));
        panel.layout()->addWidget(preview.view());
        panel.resize(400, 260);
        preview.setRepresentedObject(surfkit::ImageFilterPtr(filter));
        preview.defaultController()->setBackingImage(mapImage(source_));
        preview.setPreferredContentSize(QSizeF(400, 200));
        panel.setDelegate(&preview);
        panel.orderFront();
        QVERIFY(QTest::qWaitForWindowExposed(&panel));

        preview.beginEditing();
        QDialog* dialog = preview.editorWindow();
        QVERIFY(dialog);
        QVERIFY(dialog->isVisible());
        QCOMPARE(dialog->windowModality(), Qt::WindowModal);
        QCOMPARE(dialog->windowTitle(), QStringLiteral("Import Photo"));
        QVERIFY(!panel.isVisible());
        QCOMPARE(preview.currentViewController(), preview.editController());
        QCOMPARE(preview.editController()->view()->window(), dialog);
        QVERIFY(!preview.editController()->plusButton()->isVisibleTo(dialog));
        QVERIFY(QTest::qWaitForWindowExposed(dialog));
        const QString scale = qEnvironmentVariable("QT_SCALE_FACTOR", QStringLiteral("1"));
        QVERIFY(QFile::exists(
            surfkit::ui::testing::saveScreenshot(dialog, QStringLiteral("FilterPreviewEditor-x%1").arg(scale))));

        QVERIFY(!panel.close()); // refused while editing
        preview.editController()->cancelButton()->click();
        QCOMPARE(owner.actions, std::vector<std::string>{"Edit.cancel"});
        QVERIFY(!preview.editorWindow());
        QVERIFY(panel.isVisible());
        QTRY_VERIFY(!preview.editController());
        QCOMPARE(preview.currentViewController(), preview.defaultController());
        QVERIFY(preview.defaultController()->editButton()->isVisibleTo(&panel));
        QVERIFY(!preview.defaultController()->plusButton()->isVisibleTo(&panel));
        QVERIFY(panel.close());
    }

    // The crop editor on the free area of its screen: an image area that leaves the editor room keeps its size; one
    // as wide as the screen shrinks, keeping its aspect, until the window with its side panel and toolbar (and the
    // popover's frame) fits, the panel keeping its width.
    void theCropEditorFitsItsScreen_data() {
        QTest::addColumn<bool>("inPopover");
        QTest::addColumn<bool>("screenWide");
        QTest::newRow("window, room to spare") << false << false;
        QTest::newRow("window as wide as the screen") << false << true;
        QTest::newRow("popover, room to spare") << true << false;
        QTest::newRow("popover as wide as the screen") << true << true;
    }
    void theCropEditorFitsItsScreen() {
        QFETCH(bool, inPopover);
        QFETCH(bool, screenWide);
        const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
        const QSize size = screenWide ? QSize(area.width(), area.width() / 2) : QSize(400, 200);
        auto filter = cropFilter();
        Owner owner;
        owner.filter = filter;
        auto* preview = new FilterPreviewViewController;
        surfkit::ui::Popover popover;
        popover.setContentViewController(surfkit::ui::ViewControllerPtr(preview));
        owner.preview = preview;
        preview->setDelegate(&owner);
        preview->setPresentingAsPopover(inPopover);
        preview->view();
        preview->setRepresentedObject(surfkit::ImageFilterPtr(filter));
        preview->defaultController()->setBackingImage(mapImage(source_));
        preview->setPreferredContentSize(QSizeF(size));
        QWidget anchor;
        FloatingPanel panel;
        if (inPopover) {
            anchor.setGeometry(area.left(), area.top(), 40, 40);
            anchor.show();
            popover.show(QRect(0, 0, 40, 40), &anchor, surfkit::ui::Popover::Edge::maxY);
        } else {
            panel.layout()->addWidget(preview->view());
            panel.setGeometry(QRect(area.topLeft(), size));
            panel.orderFront();
        }
        QWidget* host = preview->view()->window();
        QVERIFY(QTest::qWaitForWindowExposed(host));
        const QSize before = preview->defaultController()->contentView()->size();
        // The popover's frame stays around the editor; the editor's own window holds the editor alone.
        const QSize frame = inPopover ? host->size() - preview->view()->size() : QSize(0, 0);

        preview->beginEditing();
        EditorViewController* editor = preview->editController();
        QWidget* window = inPopover ? host : preview->editorWindow();
        QVERIFY(window);
        // A popover's owner lets it take the editor's size once the editor is in it.
        QTRY_COMPARE(preview->currentViewController(), editor);
        if (inPopover) window->adjustSize();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        const QSize image = editor->leftContent()->size();
        // The corners lie over the image as it is shown.
        QVERIFY(editor->leftContent()->rect().contains(preview->editView()->geometry()));
        QCOMPARE(editor->rightContent()->width(), 202);
        QVERIFY(editor->rightContent()->isVisibleTo(window));
        QVERIFY2(area.contains(window->geometry()), qPrintable(QStringLiteral("%1,%2 %3 x %4 on %5 x %6")
                                                                   .arg(window->x())
                                                                   .arg(window->y())
                                                                   .arg(window->width())
                                                                   .arg(window->height())
                                                                   .arg(area.width())
                                                                   .arg(area.height())));
        if (!screenWide) {
            QCOMPARE(image, before);
        } else {
            // The aspect it had, to the rounding of one side, and no smaller than the screen needs.
            QVERIFY(qAbs(image.width() * before.height() - image.height() * before.width()) <=
                    std::max(before.width(), before.height()));
            QVERIFY(image.width() == area.width() - 202 - frame.width() ||
                    image.height() == area.height() - 41 - frame.height());
        }
        preview->editController()->cancelButton()->click();
        QTRY_VERIFY(!preview->editController());
    }
};

SURFKIT_UI_TEST_MAIN(FilterPreviewTests)
#include "FilterPreviewTests.moc"
