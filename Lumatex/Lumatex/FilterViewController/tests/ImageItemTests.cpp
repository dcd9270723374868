// The map item's spine: binding to a map filter, the filter setting it composes, stores and applies, the change
// dictionaries of its hints, and the road of a render from the shared queue's workers back to the item and on to
// the collection, also when the item goes while a render is in flight, and a painted mask taken by its own item.
#include <QSignalSpy>
#include <QtTest>
#include <chrono>
#include <future>

#include "Lumatex/Lumatex/FilterViewController/tests/ImageItemFixture.h"
#include "Lumatex/Lumatex/ImageFilterEditor/MapImage.h"
#include "Lumatex/Lumatex/ImageFilterEditor/MaskCanvasView.h"
#include "Platform/Foundation/Text.h"
#include "Platform/Imaging/ImageConversions.h"
#include "SurfkitCore/PBRConfiguration/Curve.h"
#include "SurfkitCore/PBRFilter/ImageFilterMask.h"
#include "SurfkitCore/PBRFilter/ImageFilterQueue.h"
#include "SurfkitUI/Controls/tests/UiTestSupport.h"

using namespace lumatex;
using namespace lumatex::testing;
using surfkit::Curve;
using surfkit::FilterSetting;

namespace {

surfkit::ui::ViewControllerPtr makeItem() {
    auto item = surfkit::ui::ViewControllerPtr(new ImageItem);
    item->view();
    return item;
}

ImageItem* asItem(const surfkit::ui::ViewControllerPtr& item) {
    return static_cast<ImageItem*>(item.get());
}

// Turns the event loop (the main thread never blocks) until the shared queue has nothing pending or running.
void settleRenders() {
    QTest::qWait(50);
    for (int i = 0; i < 200 && surfkit::ImageFilter::filterOperationQueue().operationCount() > 0; ++i)
        QTest::qWait(20);
    QTest::qWait(50);
}

} // namespace

class ImageItemTests : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { installMainQueue(); }
    void cleanup() { settleRenders(); }

    void bindingShowsTheFilter() {
        StoneDocument stone;
        auto item = makeItem();
        auto* i = asItem(item);
        const auto filter = stone.roughness();
        filter->setCurvePoints(Curve::sCurve());
        i->setRepresentedObject(filter);
        QCOMPARE(i->imageFilter(), filter);
        QCOMPARE(i->useButton()->text().toStdString(), filter->standardFilterName());
        QCOMPARE(i->userInterfaceIdentifier(), std::string("Roughness"));
        QCOMPARE(i->useAlternateFilterButton()->isHidden(), !filter->alternateFilterName().has_value());
        QCOMPARE(i->useButton()->isChecked(), filter->filterDefaults().useFilter > 0);
        QCOMPARE(i->contrastSlider()->doubleMinimum(), double(filter->filterDefaults().minContrast));
        QCOMPARE(i->contrastSlider()->doubleMaximum(), double(filter->filterDefaults().maxContrast));
        QVERIFY(surfkit::sameControlPoints(i->curveView()->curvePoints(), Curve::sCurve()));
        QVERIFY(!i->useButton()->isHidden());

        // Something that is not a filter is ignored; nothing unbinds.
        i->setRepresentedObject(QString("a label"));
        QCOMPARE(i->imageFilter(), filter);

        RecordingCollection collection;
        i->setDelegate(&collection);
        i->setRepresentedObject({});
        QVERIFY(!i->imageFilter());
        QVERIFY(!i->delegate());
        QVERIFY(i->curveView()->curvePoints().empty());
    }

    void theComposedSettingFollowsTheControls() {
        StoneDocument stone;
        auto item = makeItem();
        auto* i = asItem(item);
        const auto filter = stone.roughness();
        i->setRepresentedObject(filter);
        filter->setContrast(2.5f);
        i->useButton()->setChecked(true);
        i->curveView()->setCurvePoints(Curve::sCurve());
        const FilterSetting composed = i->filterSetting();
        QVERIFY(composed.useFilter);
        QCOMPARE(composed.filterValues.floatValue(), 2.5f);
        QCOMPARE(composed.filterValues.curve, Curve::curvePointVector(Curve::sCurve()));
        QVERIFY(!composed.filterValues.imageMask);
    }

    // Storing applies a setting once; an equal one applies nothing. Applying: an empty curve is linear, a mask
    // record out of use keeps the mask, an absent record removes it.
    void storingAndApplying() {
        StoneDocument stone;
        auto item = makeItem();
        auto* i = asItem(item);
        const auto filter = stone.roughness();
        i->setRepresentedObject(filter);

        FilterSetting setting = filter->defaultFilterSetting();
        setting.filterValues.contrastValue = "3";
        setting.filterValues.curve.clear();
        i->setFilterSetting(setting);
        QCOMPARE(filter->contrast(), 3.0f);
        QVERIFY(surfkit::sameControlPoints(filter->curvePoints(), Curve::linearCurve()));
        QVERIFY(surfkit::sameControlPoints(i->curveView()->curvePoints(), Curve::linearCurve()));

        filter->setContrast(7);
        i->setFilterSetting(setting); // equal: nothing applied
        QCOMPARE(filter->contrast(), 7.0f);

        const auto painted = surfkit::testing::paintedMask(8, 8);
        filter->setImageFilterMask(painted);
        FilterSetting outOfUse = setting;
        auto record = painted->imageMask();
        record.use = false;
        outOfUse.filterValues.imageMask = record;
        i->setFilterSetting(outOfUse);
        QCOMPARE(filter->imageFilterMask(), painted);
        FilterSetting withoutMask = setting;
        withoutMask.filterValues.contrastValue = "not a number";
        i->setFilterSetting(withoutMask);
        QVERIFY(!filter->imageFilterMask());
        QCOMPARE(filter->contrast(), 1.0f);
    }

    void hintsBecomeChangeDictionaries_data() {
        QTest::addColumn<int>("hint");
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("expectedHint");
        const char* names[] = {"cropEdited",    "maskEdited",     "sourceChanged", "curveEdited",
                               "controlEdited", "filterSelected", "filterChanged", "processAction"};
        for (int code = 0; code < 8; ++code)
            QTest::newRow(names[code]) << code << QString() << names[code];
        QTest::newRow("with action") << int(ImageItem::maskEdited) << "Edit.off"
                                     << "maskEdited";
        QTest::newRow("no hint") << int(ImageItem::noHint) << QString() << QString();
    }
    void hintsBecomeChangeDictionaries() {
        QFETCH(int, hint);
        QFETCH(QString, action);
        QFETCH(QString, expectedHint);
        StoneDocument stone;
        auto item = makeItem();
        auto* i = asItem(item);
        i->setRepresentedObject(stone.roughness());
        i->reportChange(hint, action.isNull() ? std::nullopt : std::optional(action.toStdString()), std::nullopt,
                        false);
        if (expectedHint.isEmpty()) {
            QVERIFY(!i->currentChangeDict());
        } else {
            ChangeDictionary expected{{"Hint", expectedHint.toStdString()}, {"Filter", "Roughness"}};
            if (!action.isNull()) expected["Action"] = action.toStdString();
            QCOMPARE(*i->currentChangeDict(), expected);
        }
        QVERIFY(i->needsUpdateSetting());
    }

    // One edit: its render reaches the item on the main thread once, and the collection hears of it once.
    void aRenderOnAWorkerReachesTheItemOnceOnTheMainThread() {
        StoneDocument stone;
        auto item = makeItem();
        auto* i = asItem(item);
        RecordingCollection collection;
        collection.items = {i};
        collection.stored = stone.document;
        collection.material = stone.material;
        i->setRepresentedObject(stone.roughness());
        i->setDelegate(&collection);
        QSignalSpy shown(i, &ImageItem::imageShown);
        i->reportChange(ImageItem::controlEdited, std::nullopt, std::nullopt, true);
        QCOMPARE(shown.count(), 0); // nothing rendered on the main thread
        QTRY_COMPARE(collection.updates.size(), std::size_t(1));
        settleRenders();
        QCOMPARE(collection.updates.size(), std::size_t(1));
        QCOMPARE(shown.count(), 1);
        QVERIFY(collection.updatesOnMain[0]);
        QCOMPARE(collection.updates[0]->at("Hint"), std::string("controlEdited"));
        QVERIFY(!i->needsUpdateSetting());
        QVERIFY(!i->shownImage().isNull());
        QCOMPARE(i->curveView()->image()->size(), i->shownImage().size());
    }

    // A refresh without an edit renders an uncached map on the queue too, and shows a cached one at once.
    void aRefreshDoesNotRenderOnTheMainThread() {
        StoneDocument stone;
        auto item = makeItem();
        auto* i = asItem(item);
        i->setRepresentedObject(stone.roughness());
        stone.roughness()->clearImage();
        QSignalSpy shown(i, &ImageItem::imageShown);
        i->updateFromFilter(false);
        QCOMPARE(shown.count(), 0);
        QTRY_COMPARE(shown.count(), 1);
        i->updateFromFilter(false);
        QCOMPARE(shown.count(), 2);
    }

    // Edits while a render is in flight: the collection hears once, with the latest dictionary.
    void theReportCarriesTheLatestDictionary() {
        StoneDocument stone;
        auto item = makeItem();
        auto* i = asItem(item);
        RecordingCollection collection;
        i->setRepresentedObject(stone.roughness());
        i->setDelegate(&collection);
        i->reportChange(ImageItem::controlEdited, std::nullopt, std::nullopt, true);
        i->reportChange(ImageItem::filterSelected, std::nullopt, std::nullopt, true);
        i->reportChange(ImageItem::curveEdited, std::nullopt, std::nullopt, true);
        QTRY_COMPARE(collection.updates.size(), std::size_t(1));
        settleRenders();
        QCOMPARE(collection.updates.size(), std::size_t(1));
        QCOMPARE(collection.updates[0]->at("Hint"), std::string("curveEdited"));
    }

    // The canvas paints the roughness mask: the roughness item makes the canvas's bitmap its mask, marks it edited
    // and renders with "maskEdited"; the metallic item, whose mask is another file, takes nothing.
    void aPaintedMaskBecomesTheMapsMask() {
        StoneDocument stone;
        const auto roughness = stone.roughness();
        const auto metallic = stone.filterSet->filterNamed(surfkit::FilterName::metallic);
        for (const auto& filter : {roughness, metallic})
            filter->setImageFilterMask(std::make_shared<surfkit::ImageFilterMask>(
                platform::imaging::grayscaleCanvas({64, 48}, 0.5), std::nullopt, platform::imaging::ColorModel::grey));
        auto item = makeItem();
        auto other = makeItem();
        RecordingCollection collection;
        collection.items = {asItem(item), asItem(other)};
        collection.stored = stone.document;
        collection.material = stone.material;
        asItem(item)->setRepresentedObject(roughness);
        asItem(other)->setRepresentedObject(metallic);
        asItem(item)->setDelegate(&collection);
        asItem(other)->setDelegate(&collection);
        settleRenders();
        collection.updates.clear();
        const platform::imaging::BitmapPtr otherMask = metallic->imageFilterMask()->cgImage();

        MaskCanvasView canvas;
        canvas.resize(64, 48);
        canvas.show();
        canvas.prepareEditing(QSizeF(64, 48));
        canvas.setRepresentedObject(roughness);
        for (const auto& [type, x] : {std::pair{QEvent::MouseButtonPress, 20},
                                      {QEvent::MouseMove, 32},
                                      {QEvent::MouseMove, 44},
                                      {QEvent::MouseButtonRelease, 44}}) {
            const QPointF at(x, 24);
            QMouseEvent event(type, at, canvas.mapToGlobal(at),
                              type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                              type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, {});
            QApplication::sendEvent(&canvas, &event);
        }
        QTRY_COMPARE(collection.updates.size(), std::size_t(1));
        QCOMPARE(collection.updates[0]->at("Hint"), std::string("maskEdited"));
        const auto mask = roughness->imageFilterMask();
        QVERIFY(mask->isEdited());
        const platform::imaging::BitmapPtr painted = mask->cgImage();
        QVERIFY(painted);
        QCOMPARE(painted->width(), 64);
        QVERIFY(painted->row(24)[32] != 128);    // under the stroke
        QCOMPARE(int(painted->row(0)[63]), 128); // beyond the brush's reach
        QVERIFY(!metallic->imageFilterMask()->isEdited());
        QCOMPARE(metallic->imageFilterMask()->cgImage(), otherMask);
    }

    // The contrast slider dragged faster than the map renders: one render is out at a time; the steps that come
    // meanwhile take effect in the filter and the shown value at once, and when the render is back the newest value
    // renders, also after the release.
    void aDragRendersOneStepAtATimeAndTheNewestLast() {
        StoneDocument stone;
        auto item = makeItem();
        auto* i = asItem(item);
        RecordingCollection collection;
        i->setRepresentedObject(stone.roughness());
        i->setDelegate(&collection);
        i->view()->resize(300, 220);
        i->view()->show();
        QVERIFY(QTest::qWaitForWindowExposed(i->view()));
        settleRenders();
        collection.updates.clear();
        QSignalSpy shown(i, &ImageItem::imageShown);
        ControlSlider* slider = i->contrastSlider();
        const auto send = [&](QEvent::Type type, int x) {
            const QPointF at(x, slider->height() / 2);
            QMouseEvent event(type, at, slider->mapToGlobal(at),
                              type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                              type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, {});
            QApplication::sendEvent(slider, &event);
        };
        // Pressed beside the knob, then two moves, all before the main thread hands any render over.
        send(QEvent::MouseButtonPress, slider->width() / 4);
        const float first = stone.roughness()->contrast();
        QVERIFY(i->isRenderInFlight());
        send(QEvent::MouseMove, slider->width() / 2);
        send(QEvent::MouseMove, slider->width() * 3 / 4);
        send(QEvent::MouseButtonRelease, slider->width() * 3 / 4);
        const float last = stone.roughness()->contrast();
        QVERIFY(last > first);
        QCOMPARE(i->contrastValueLabel()->text(),
                 QString::fromStdString(platform::foundation::localizedStringValueDotMin1(last)));
        // The first step's render is shown and reported, then the last step's.
        QTRY_COMPARE(shown.count(), 2);
        settleRenders();
        QCOMPARE(shown.count(), 2);
        QCOMPARE(collection.updates.size(), std::size_t(2));
        QVERIFY(!i->isRenderInFlight());
        const QImage lastShown = i->shownImage();
        stone.roughness()->clearImage();
        QCOMPARE(mapImage(stone.roughness()->filteredImage(0)), lastShown);
    }

    void otherItemsFiltersAreIgnored() {
        StoneDocument stone;
        auto item = makeItem();
        auto* i = asItem(item);
        RecordingCollection collection;
        i->setRepresentedObject(stone.roughness());
        i->setDelegate(&collection);
        i->setNeedsUpdateSetting(true);
        QSignalSpy shown(i, &ImageItem::imageShown);
        // Another map's finished render, its bitmap there: the filter is not the item's.
        const auto metallic = stone.filterSet->filterNamed(surfkit::FilterName::metallic);
        QVERIFY(metallic->filteredImage(0));
        i->filterDidFinish(metallic);
        i->filterDidFinish(nullptr);
        auto other = makeItem();
        i->updateImage(asItem(other));
        QCOMPARE(shown.count(), 0);
        QVERIFY(collection.updates.empty());
        stone.roughness()->filteredImage(0); // a finished render leaves its bitmap
        i->filterDidFinish(stone.roughness());
        QCOMPARE(shown.count(), 1);
        QCOMPARE(collection.updates.size(), std::size_t(1));
    }

    // Not editable while the item's preview has an editor open, or while the document is locked.
    void editability() {
        struct Preview : FilterPreviewViewController {
            EditView* overlay = nullptr;
            EditView* editView() const override { return overlay; }
            ImageFilterViewController* currentViewController() const override { return nullptr; }
        };
        StoneDocument stone;
        auto item = makeItem();
        auto* i = asItem(item);
        RecordingCollection collection;
        collection.stored = stone.document;
        i->setRepresentedObject(stone.roughness());
        i->setDelegate(&collection);
        QVERIFY(i->isEditable());
        Preview preview;
        EditView overlay;
        preview.overlay = &overlay;
        i->setPreviewController(&preview);
        QVERIFY(!i->isEditable());
        QVERIFY(!i->acceptsFirstResponder());
        // The curve taking the focus selects the item only while it is editable.
        static_cast<CurveViewDelegate*>(i)->curveViewTookFocus();
        QVERIFY(!i->isSelected());
        preview.overlay = nullptr;
        QVERIFY(i->isEditable());
        stone.document->stored.setSetting(surfkit::PBRProperty(true),
                                          surfkit::PBRConfigurationSetting::SettingKey::lockForEditing);
        QVERIFY(stone.document->stored.isLocked());
        QVERIFY(!i->isEditable());
        static_cast<CurveViewDelegate*>(i)->curveViewTookFocus();
        QVERIFY(!i->isSelected());
        stone.document->stored.setSetting(surfkit::PBRProperty(false),
                                          surfkit::PBRConfigurationSetting::SettingKey::lockForEditing);
        static_cast<CurveViewDelegate*>(i)->curveViewTookFocus();
        QVERIFY(i->isSelected());
        stone.document->stored.setSetting(surfkit::PBRProperty(true),
                                          surfkit::PBRConfigurationSetting::SettingKey::lockForEditing);
        i->updateFromFilter(false);
        QVERIFY(!i->contrastSlider()->isEnabled());
        i->setPreviewController(nullptr);
    }

    void anUnusedMapRendersSmall() {
        StoneDocument stone;
        auto item = makeItem();
        auto* i = asItem(item);
        i->setRepresentedObject(stone.roughness());
        i->useButton()->setChecked(false);
        QCOMPARE(i->renderSize(), 256);
        i->useButton()->setChecked(true);
        QCOMPARE(i->renderSize(), stone.roughness()->imageMaxSize());
    }

    // The default material properties are written when one of them is missing from the stored configuration.
    void missingDefaultMaterialPropertiesAreApplied() {
        StoneDocument stone;
        auto item = makeItem();
        auto* i = asItem(item);
        RecordingCollection collection;
        collection.items = {i};
        collection.stored = stone.document;
        collection.material = stone.material;
        const auto filter = stone.filterSet->filterNamed(surfkit::FilterName::displacement);
        const auto properties = filter->defaultMaterialProperties();
        QVERIFY(properties && !properties->empty());
        i->setRepresentedObject(filter);
        i->setDelegate(&collection);
        i->reportChange(ImageItem::filterChanged, std::nullopt, std::nullopt, true);
        QCOMPARE(collection.defaultsApplied.size(), std::size_t(1));
        QCOMPARE(collection.defaultsApplied[0], *properties);
        collection.items.clear(); // not one of the collection's items: nothing
        i->reportChange(ImageItem::filterChanged, std::nullopt, std::nullopt, true);
        QCOMPARE(collection.defaultsApplied.size(), std::size_t(1));
    }

    // The item goes while its render is in flight: the render's worker does not wait for it. The main thread
    // blocks here on purpose (it turns no events), so a worker waiting for it would never finish.
    void closingDuringARenderDoesNotHang() {
        StoneDocument stone(512, 384);
        {
            auto item = makeItem();
            asItem(item)->setRepresentedObject(stone.roughness());
            asItem(item)->reportChange(ImageItem::controlEdited, std::nullopt, std::nullopt, true);
        }
        auto finished = std::async(
            std::launch::async, [] { surfkit::ImageFilter::filterOperationQueue().waitUntilAllRendersAreFinished(); });
        QCOMPARE(finished.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    }
};

SURFKIT_UI_TEST_MAIN(ImageItemTests)
#include "ImageItemTests.moc"
