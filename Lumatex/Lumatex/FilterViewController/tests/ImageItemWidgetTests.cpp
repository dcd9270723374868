// A map item bound to the Roughness filter of a document, driven through real clicks: the well shows the rendered
// map and the curve its histogram; the map shown large zooms its preview with + and hands the mask button to its
// owner. Screenshots in the light and the dark palette (and, run again, at twice the scale).
#include <QSignalSpy>
#include <QStyle>
#include <QtTest>

#include "Lumatex/Lumatex/FilterViewController/tests/ImageItemFixture.h"
#include "Lumatex/Lumatex/ImageFilterEditor/EditorViewController.h"
#include "Lumatex/Lumatex/ImageFilterEditor/ImagePreviewController.h"
#include "Lumatex/Lumatex/ImageFilterEditor/MapImage.h"
#include "Platform/Foundation/UserDefaults.h"
#include "SurfkitUI/Controls/tests/UiTestSupport.h"

using namespace lumatex;
using namespace lumatex::testing;

namespace {

// The owner of the map shown large: zoom presses go to the preview popover, actions are recorded.
struct PreviewOwner : QObject, EditImageFilterViewControllerDelegate, ZoomControl {
    // Must be set before a zoom button is pressed: both handlers below use it without a null test.
    ImagePreviewController* preview = nullptr;
    std::vector<ChangeDictionary> actions;
    void processAction(QObject*, const ChangeDictionary& changeDict) override { actions.push_back(changeDict); }
    // The sender arrives as a plain QObject, so the cast crosses over to its ZoomControl side and
    // gives null for a sender that has none.
    void plusControlAction(QObject* sender) override { preview->zoomIn(dynamic_cast<ZoomControl*>(sender)); }
    void minusControlAction(QObject* sender) override { preview->zoomOut(dynamic_cast<ZoomControl*>(sender)); }
};

// Keeps the screenshots of a run at twice the scale beside those of the normal run instead of over
// them. Only the exact text "2" counts; "2.0" gives no suffix.
QString suffix() {
    return qEnvironmentVariable("QT_SCALE_FACTOR") == QLatin1String("2") ? QStringLiteral("@2x") : QString();
}

} // namespace

class ImageItemWidgetTests : public QObject {
    Q_OBJECT
private slots:
    // Renders come back to the item through the main queue, so its backend has to be there before
    // the first test makes an item.
    void initTestCase() { installMainQueue(); }
    // Runs after each test and each data row. The palette belongs to the whole application and the
    // popover size is kept in the user defaults, so a dark palette or a zoomed size would
    // otherwise carry over; the zoom test counts on starting at 512.
    void cleanup() {
        QApplication::setPalette(QApplication::style()->standardPalette());
        platform::foundation::UserDefaults::standard().removeObject(ImagePreviewController::popoverSizeKey);
    }

    void anItemShowsTheRoughnessMapAndItsHistogram_data() {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }
    void anItemShowsTheRoughnessMapAndItsHistogram() {
        QFETCH(bool, dark);
        // Set before the item is made, so its widgets are built under the dark palette. The light
        // row sets nothing and relies on cleanup().
        if (dark) QApplication::setPalette(surfkit::ui::testing::darkPalette());
        StoneDocument stone(160, 120);
        auto owned = surfkit::ui::ViewControllerPtr(new ImageItem);
        auto* item = static_cast<ImageItem*>(owned.get());
        RecordingCollection collection;
        collection.items = {item};
        collection.stored = stone.document;
        collection.material = stone.material;
        QWidget* view = item->view();
        view->resize(ImageItem::minimumWidth + 40, 200);
        view->show();
        QVERIFY(QTest::qWaitForWindowExposed(view));
        item->setRepresentedObject(stone.roughness());
        item->setDelegate(&collection);

        // The user switches the map on: the edit renders on the queue and comes back to the item.
        const bool wasOn = item->useButton()->isChecked();
        // Aims 6 pixels in from the left edge at half height; without a point QTest clicks the
        // centre of the widget.
        QTest::mouseClick(item->useButton(), Qt::LeftButton, {}, QPoint(6, item->useButton()->height() / 2));
        QCOMPARE(item->useButton()->isChecked(), !wasOn);
        // The map ends switched on from either start: off needs the one click above, while on went
        // off with it and needs this second one.
        if (!item->useButton()->isChecked())
            QTest::mouseClick(item->useButton(), Qt::LeftButton, {}, QPoint(6, item->useButton()->height() / 2));
        // The waiting macros turn the event loop, which delivers the finished render; a plain
        // check here would come too early.
        QTRY_VERIFY(!collection.updates.empty());
        QTRY_VERIFY(!item->imageWell()->image().isNull());
        const QImage map = mapImage(stone.roughness()->filteredImage(0));
        QCOMPARE(item->imageWell()->image(), map);
        // The last report is the one checked, since two clicks may have led to more than one.
        QCOMPARE(collection.updates.back()->at("Hint"), std::string("filterChanged"));

        // The curve draws the histogram of the shown map.
        QTRY_VERIFY(item->curveView()->lastHistogram().has_value());
        QCOMPARE(item->curveView()->lastHistogram()->red, HistogramView::histogram(map).red);
        QVERIFY(!item->curveView()->grayPath().isEmpty());
        QVERIFY(view->width() >= ImageItem::minimumWidth && view->height() >= 200);
        surfkit::ui::testing::saveScreenshot(view,
                                             QStringLiteral("ImageItem-%1%2").arg(dark ? "dark" : "light", suffix()));
    }

    void theLargeViewZoomsAndHandsTheMaskButtonOn() {
        StoneDocument stone(160, 120);
        const auto filter = stone.roughness();
        // The mask is set before the map is rendered and before the filter is bound below, where
        // the mask button is expected to show.
        filter->setImageFilterMask(surfkit::testing::paintedMask(40, 30));
        const QImage map = mapImage(filter->filteredImage(0));

        ImagePreviewController preview;
        preview.setRepresentedObject(map);
        QWidget anchorWindow;
        anchorWindow.resize(200, 200);
        anchorWindow.show();
        QVERIFY(QTest::qWaitForWindowExposed(&anchorWindow));
        preview.showPopover(&anchorWindow);
        QCOMPARE(preview.contentSize().width(), 512);

        EditImageFilterViewController large;
        PreviewOwner owner;
        owner.preview = &preview;
        large.setDelegate(&owner);
        large.setRepresentedObject(filter);
        large.view()->show();
        QVERIFY(QTest::qWaitForWindowExposed(large.view()));
        large.setBackingImage(map);
        QVERIFY(!large.maskButton()->isHidden());

        QTest::mouseClick(large.plusButton(), Qt::LeftButton);
        // One press takes the width from 512 to 640, and both buttons must still be enabled after
        // it.
        QCOMPARE(preview.contentSize().width(), 640);
        QVERIFY(large.plusButton()->isEnabled() && large.minusButton()->isEnabled());
        QTest::mouseClick(large.maskButton(), Qt::LeftButton);
        // The press on + went to the preview and was not recorded, so the single action is the
        // mask button's.
        QCOMPARE(owner.actions.size(), std::size_t(1));
        QCOMPARE(owner.actions[0].at("Action"), std::string("Mask.on"));
    }

    // The editor for a mask and for a crop, for a look at its toolbar.
    void editorScreenshots() {
        StoneDocument stone(160, 120);
        // Two maps in two palettes give four pictures. Nothing compares them; the test itself
        // fails only when a window does not appear.
        for (auto name : {surfkit::FilterName::roughness, surfkit::FilterName::diffuse}) {
            for (bool dark : {false, true}) {
                // The light palette is set explicitly because the second map follows the first
                // one's dark pass, and cleanup() runs only after the whole test.
                QApplication::setPalette(dark ? surfkit::ui::testing::darkPalette()
                                              : QApplication::style()->standardPalette());
                EditorViewController editor;
                editor.view();
                editor.setRepresentedObject(stone.filterSet->filterNamed(name));
                auto* content = new QWidget;
                content->resize(320, 240);
                // The content widget is the parent, so it owns the new view and the next line can
                // find it as a child.
                new MagnifyImageView(content);
                content->findChild<MagnifyImageView*>()->resize(320, 240);
                editor.replaceLeftContent(content);
                editor.updateToolbar();
                editor.setBackingImage(mapImage(stone.filterSet->filterNamed(name)->filteredImage(0)));
                editor.view()->show();
                QVERIFY(QTest::qWaitForWindowExposed(editor.view()));
                surfkit::ui::testing::saveScreenshot(
                    editor.view(),
                    QStringLiteral("Editor-%1-%2%3")
                        .arg(QString::fromStdString(surfkit::rawValue(name)), dark ? "dark" : "light", suffix()));
            }
        }
    }
};

SURFKIT_UI_TEST_MAIN(ImageItemWidgetTests)
#include "ImageItemWidgetTests.moc"
