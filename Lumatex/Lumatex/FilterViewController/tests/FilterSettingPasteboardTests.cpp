// A map's setting copied to the clipboard as indented JSON and pasted onto another map: what is copied, which
// settings fit, what a paste applies and reports, and that neither a bad setting nor bad text harms the clipboard,
// the item or another map's files.
#include <QApplication>
#include <QClipboard>
#include <QtTest>

#include "Lumatex/Lumatex/FilterViewController/tests/ImageItemFixture.h"
#include "SurfkitCore/PBRConfiguration/Curve.h"
#include "SurfkitCore/PBRFilter/ImageFilterQueue.h"
#include "SurfkitUI/Controls/tests/UiTestSupport.h"

using namespace lumatex;
using namespace lumatex::testing;
using surfkit::Curve;

namespace {

// Runs the event loop until the shared filter queue is empty: a first 50 ms for queued work to
// start, then polls 20 ms apart, then 50 ms for what finished operations still post back. It
// checks nothing itself: after 200 polls, about 4 seconds, it returns even if operations are left.
void settleRenders() {
    QTest::qWait(50);
    for (int i = 0; i < 200 && surfkit::ImageFilter::filterOperationQueue().operationCount() > 0; ++i)
        QTest::qWait(20);
    QTest::qWait(50);
}

surfkit::ImageFilterMaskPtr maskNamed(const char* name) {
    return std::make_shared<surfkit::ImageFilterMask>(surfkit::FilterImageFile(name, true),
                                                      platform::imaging::ColorModel::grey);
}

// Two maps of one document and a filter without sliders, in items that report to one collection.
struct TwoMaps {
    // Members are destroyed in reverse order, so the document and the collection, which is the
    // items' delegate, outlive the pointers that own the items.
    StoneDocument stone;
    RecordingCollection collection;
    surfkit::ui::ViewControllerPtr roughnessItem{new ImageItem}, metallicItem{new ImageItem}, plainItem{new ImageItem};
    // A plain pointer to the object that roughnessItem owns. It is initialised from that member
    // and so has to be declared after it.
    ImageItem* roughness = static_cast<ImageItem*>(roughnessItem.get());
    ImageItem* metallic = static_cast<ImageItem*>(metallicItem.get());
    // A map whose filter has no sliders at all.
    ImageItem* plain = static_cast<ImageItem*>(plainItem.get());

    TwoMaps() {
        collection.stored = stone.document;
        collection.material = stone.material;
        // Only the two maps of the document are listed; the plain item reports to the same
        // collection without being one of its items.
        collection.items = {roughness, metallic};
        roughness->setRepresentedObject(stone.roughness());
        metallic->setRepresentedObject(stone.filterSet->filterNamed(surfkit::FilterName::metallic));
        plain->setRepresentedObject(surfkit::ImageFilter::make());
        // Gives the three items one known start, default sliders and a linear curve. The
        // represented objects are set before this because the loop reaches each filter through its
        // item.
        for (ImageItem* item : {roughness, metallic, plain}) {
            item->setDelegate(&collection);
            item->imageFilter()->setControls(item->imageFilter()->defaultControllers());
            item->curveView()->setCurvePoints(Curve::linearCurve());
        }
        // Reports caused by the setup may arrive late. Settling first and clearing afterwards
        // leaves in updates only what the test itself causes.
        settleRenders();
        collection.updates.clear();
    }
};

// The parser throws on text that is not JSON, so this is for use after a copy that is expected to
// succeed.
nlohmann::json clipboardJson() {
    return nlohmann::json::parse(QApplication::clipboard()->text().toStdString());
}

void putOnClipboard(const std::string& text) {
    QApplication::clipboard()->setText(QString::fromStdString(text));
}

} // namespace

class FilterSettingPasteboardTests : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { installMainQueue(); }
    // The counter is shared by the whole program; without the reset a beep of an earlier test or
    // data row would be counted again.
    void init() { surfkit::ui::testing::beepCount() = 0; }
    // Runs after the test function has returned and its maps are gone, so that renders still
    // queued do not run into the next test.
    void cleanup() { settleRenders(); }

    void copyPutsTheItemsSettingAsIndentedJson() {
        TwoMaps maps;
        const auto filter = maps.roughness->imageFilter();
        filter->setContrast(1.5f);
        maps.roughness->updateFromFilter(false);
        maps.roughness->copy();
        const QString text = QApplication::clipboard()->text();
        // An opening brace, a line break, two spaces and a quote: the text is an object with at
        // least one key, indented by two.
        QVERIFY2(text.startsWith(QLatin1String("{\n  \"")), qPrintable(text.left(20)));
        const nlohmann::json json = clipboardJson();
        QCOMPARE(json["useFilter"], nlohmann::json(maps.roughness->useButton()->isChecked()));
        QCOMPARE(json["useAlternateFilter"], nlohmann::json(false));
        QCOMPARE(json["filterMethod"], nlohmann::json(maps.roughness->currentFilterMethod()));
        QVERIFY(!json.contains("filterOptions"));
        const nlohmann::json& values = json["filterValues"];
        // Numbers are written as strings, and whole ones keep their decimal place: 1.5f becomes
        // "1.5" and the curve's first coordinate "0.0".
        QCOMPARE(values["contrastValue"], nlohmann::json("1.5"));
        QCOMPARE(values["curve"].size(), Curve::linearCurve().size());
        QCOMPARE(values["curve"][0]["x"], nlohmann::json("0.0"));
        QCOMPARE(values["curve"][0]["y"], nlohmann::json("0.0"));
        std::vector<std::string> identifiers;
        for (const auto& control : values["controls"])
            identifiers.push_back(control["identifier"]);
        // The order counts as well as the names, since a paste refuses the same sliders in another
        // order.
        QCOMPARE(identifiers, (std::vector<std::string>{"Brightness", "Gamma", "Blur"}));
        QCOMPARE(values["controls"][1]["label"], nlohmann::json("Gamma"));
        QCOMPARE(values["controls"][1]["value"], nlohmann::json("0.75"));
        QVERIFY(!values.contains("imageMask"));
    }

    // The JSON library throws by default when it writes a string that is not UTF-8. The user's
    // text survives only if the setting is encoded completely before the clipboard is touched.
    void aSettingThatCannotBeEncodedLeavesTheClipboardAlone() {
        TwoMaps maps;
        putOnClipboard("the user's own text");
        maps.roughness->imageFilter()->setImageFilterMask(maskNamed("mask\xff.png")); // a name that is no UTF-8
        maps.roughness->copy();
        QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("the user's own text"));
    }

    void aPasteAppliesTheSettingAndReportsItOnce() {
        TwoMaps maps;
        maps.roughness->imageFilter()->setContrast(1.7f);
        maps.roughness->curveView()->setCurvePoints(Curve::sCurve());
        maps.roughness->updateFromFilter(false);
        maps.roughness->copy();
        maps.metallic->paste();
        const auto filter = maps.metallic->imageFilter();
        // QCOMPARE allows floats a small relative difference, so 1.7f need not come back from its
        // decimal text bit for bit.
        QCOMPARE(filter->contrast(), 1.7f);
        QVERIFY(surfkit::sameControlPoints(filter->curvePoints(), Curve::sCurve()));
        // The report may come after paste() has returned, so this keeps the event loop running
        // until it is there; only then can updates[0] be read.
        QTRY_COMPARE(maps.collection.updates.size(), std::size_t(1));
        const ChangeDictionary expected{{"Hint", "filterChanged"}, {"Filter", "Metallic"}};
        QCOMPARE(*maps.collection.updates[0], expected);
        QCOMPARE(surfkit::ui::testing::beepCount(), 0);
    }

    void anEmptyObjectOntoAMapWithoutSlidersAppliesTheDefaults() {
        TwoMaps maps;
        const auto filter = maps.plain->imageFilter();
        QVERIFY(filter->controllers().empty());
        // Contrast, curve and use button are first moved away from their defaults, so that the
        // values checked below can only come from the paste. A missing slider list counts as an
        // empty one, which is why "{}" fits this map.
        filter->setContrast(2.0f);
        maps.plain->curveView()->setCurvePoints(Curve::sCurve());
        maps.plain->useButton()->setChecked(true);
        putOnClipboard("{}");
        maps.plain->paste();
        QCOMPARE(surfkit::ui::testing::beepCount(), 0);
        const surfkit::FilterSetting applied = maps.plain->filterSetting();
        QVERIFY(!applied.useFilter);
        QVERIFY(!applied.useAlternateFilter);
        QCOMPARE(applied.filterMethod, std::int64_t(1));
        QCOMPARE(filter->contrast(), 1.0f);
        QVERIFY(surfkit::sameControlPoints(filter->curvePoints(), Curve::linearCurve()));

        // Onto a map with sliders the same text does not fit.
        putOnClipboard("{}");
        // This map has three sliders and the text names none, so the paste is refused with the
        // first beep of the test.
        maps.roughness->paste();
        QCOMPARE(surfkit::ui::testing::beepCount(), 1);
    }

    // The target's sliders are Brightness, Gamma and Blur, in that order; each row departs from
    // that list in one way.
    void aSettingWithOtherSlidersBeepsAndChangesNothing_data() {
        QTest::addColumn<QStringList>("identifiers");
        QTest::newRow("other identifiers") << QStringList{"Brightness", "Gamma", "Level"};
        QTest::newRow("fewer") << QStringList{"Brightness", "Gamma"};
        QTest::newRow("more") << QStringList{"Brightness", "Gamma", "Blur", "Hue"};
        QTest::newRow("another order") << QStringList{"Gamma", "Brightness", "Blur"};
        QTest::newRow("none") << QStringList{};
    }
    void aSettingWithOtherSlidersBeepsAndChangesNothing() {
        QFETCH(QStringList, identifiers);
        TwoMaps maps;
        // Starts from a real copy of a map with the same sliders, so the replaced slider list is
        // the only reason to refuse it. The contrast of 2.0 would show up in the comparison with
        // the earlier setting if a refused paste were applied in part.
        maps.metallic->copy();
        nlohmann::json json = clipboardJson();
        json["filterValues"]["contrastValue"] = "2.0";
        nlohmann::json controls = nlohmann::json::array();
        for (const QString& identifier : identifiers)
            controls.push_back({{"identifier", identifier.toStdString()},
                                {"label", identifier.toStdString()},
                                {"minValue", "0.0"},
                                {"maxValue", "1.0"},
                                {"value", "0.5"}});
        // The row without identifiers drops the key altogether instead of writing an empty array.
        if (identifiers.isEmpty())
            json["filterValues"].erase("controls");
        else
            json["filterValues"]["controls"] = controls;
        putOnClipboard(json.dump(2));
        const surfkit::FilterSetting before = maps.roughness->filterSetting();
        maps.roughness->paste();
        QCOMPARE(surfkit::ui::testing::beepCount(), 1);
        QCOMPARE(maps.roughness->filterSetting(), before);
        // A report could still be on its way, so the check for none has to wait until the renders
        // are done.
        settleRenders();
        QVERIFY(maps.collection.updates.empty());
    }

    void textThatIsNoSettingDoesNothingSilently_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::newRow("prose") << QByteArray("Rough stone, 1.5");
        QTest::newRow("an array") << QByteArray("[1, 2]");
        QTest::newRow("a wrong value") << QByteArray("{\"useAlternateFilter\": \"yes\"}");
        // The brackets balance, so this is well-formed JSON, and at 400 bytes it is short; its
        // depth of 200 is what sets it apart from the array above.
        QTest::newRow("nested too deep") << QByteArray(200, '[') + QByteArray(200, ']');
        // A readable setting whose contrast would be applied if its size were not checked. The
        // padding alone has the permitted number of bytes, so the text around it takes the whole
        // over the limit.
        QByteArray large = "{\"filterValues\": {\"contrastValue\": \"2.0\"}, \"padding\": \"";
        large += QByteArray(ImageItem::maximumPastedSettingBytes, 'x') + "\"}";
        QTest::newRow("over a mebibyte") << large;
    }
    void textThatIsNoSettingDoesNothingSilently() {
        QFETCH(QByteArray, text);
        TwoMaps maps;
        putOnClipboard(text.toStdString());
        // The map without sliders is used because even "{}" fits it: text wrongly taken for a
        // setting would not be stopped by a slider mismatch but would change the map.
        const surfkit::FilterSetting before = maps.plain->filterSetting();
        maps.plain->paste();
        QCOMPARE(surfkit::ui::testing::beepCount(), 0);
        QCOMPARE(maps.plain->filterSetting(), before);
        QCOMPARE(maps.plain->imageFilter()->contrast(), 1.0f);
        settleRenders();
        QVERIFY(maps.collection.updates.empty());
    }

    // A mask or a custom source is a file of its own map: a paste never hands one map's file to another.
    void aPasteKeepsTheMapsOwnMaskAndSource() {
        TwoMaps maps;
        maps.roughness->imageFilter()->setImageFilterMask(maskNamed("roughness-mask.png"));
        maps.roughness->imageFilter()->setImageFilterSource(maskNamed("roughness-source.png"));
        maps.roughness->copy();
        // Makes sure that the clipboard does name a mask; otherwise the checks below would pass
        // without testing anything.
        QVERIFY(clipboardJson()["filterValues"].contains("imageMask"));

        maps.metallic->paste();
        QVERIFY(!maps.metallic->imageFilter()->imageFilterMask());
        QVERIFY(!maps.metallic->imageFilter()->imageFilterSource());

        // The same clipboard is pasted again, now onto a map with a mask of its own: that mask
        // must be neither replaced by the copied one nor removed, and the copied source must still
        // not appear.
        const auto ownMask = maskNamed("metallic-mask.png");
        maps.metallic->imageFilter()->setImageFilterMask(ownMask);
        maps.metallic->paste();
        QCOMPARE(maps.metallic->imageFilter()->imageFilterMask()->imageMask().filename,
                 std::string("metallic-mask.png"));
        QVERIFY(!maps.metallic->imageFilter()->imageFilterSource());
    }
};

SURFKIT_UI_TEST_MAIN(FilterSettingPasteboardTests)
#include "FilterSettingPasteboardTests.moc"
