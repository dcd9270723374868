// The brush settings and their store in "Brushes" (the default store, what falls back to it, the stored form, the
// linking of dodge and burn, the core radius), and the brush tips and strokes (tip pixels, stamping along a drag,
// shift-click continuation).
#include <QtTest>
#include <cmath>
#include <nlohmann/json.hpp>

#include "Lumatex/Lumatex/ImageFilterEditor/BrushSettings.h"
#include "Lumatex/Lumatex/ImageFilterEditor/BrushStroke.h"
#include "Lumatex/Lumatex/ImageFilterEditor/Canvas.h"
#include "Platform/Foundation/UserDefaults.h"
#include "SurfkitUI/Controls/GrayscaleContext.h"
#include "SurfkitUI/Controls/tests/UiTestSupport.h"

using namespace lumatex;
using Type = BrushData::BrushType;
using Json = nlohmann::json;

namespace {

// The expected numbers of one stored brush, in the order of BrushData's constructor. The colour is
// not among them, so tests that care about it check it themselves.
struct Values {
    Type type;
    float radius, opacity, flow, hardness;
};

// Entries are compared by position, so the order in the store matters too. The size is compared
// first: on a mismatch QCOMPARE leaves this function before the loop can index past the end.
void expectStore(const BrushStore& store, bool link, const std::vector<Values>& expected) {
    QCOMPARE(store.linkBrushes, link);
    QCOMPARE(store.brushes.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const auto& b = store.brushes[i];
        QCOMPARE(int(b.brushType), int(expected[i].type));
        QCOMPARE(b.radius, expected[i].radius);
        QCOMPARE(b.opacity, expected[i].opacity);
        QCOMPARE(b.flow, expected[i].flow);
        QCOMPARE(b.hardness, expected[i].hardness);
    }
}

// The default store in its order: dodge, burn, erase, with no entry for the colour brush. Tests
// write ::defaults because their local UserDefaults has the same name.
const std::vector<Values> defaults = {
    {Type::dodge, 20, 1, 1, 0.5f}, {Type::burn, 20, 1, 1, 0.5f}, {Type::erase, 100, 1, 1, 1}};

// A readable dodge entry whose numbers differ from the defaults, so that it would show if it were
// kept. The radius is pasted in as raw JSON, which lets a caller pass a quoted text or a number
// too large for a float.
QString validElement(const QString& radius = QStringLiteral("30")) {
    return QStringLiteral(R"({"brushType": 1, "radius": %1, "opacity": 0.5, "flow": 1, "hardness": 0.2})").arg(radius);
}

int alphaAt(const QImage& tip, int x, int y) {
    return qAlpha(tip.pixel(x, y));
}

// Middle grey reads as 128, so both white and black paint show up against it.
Canvas greyCanvas(QSize size) {
    Canvas canvas;
    canvas.setBitmapContext(surfkit::ui::grayscaleContext(size, 0.5));
    return canvas;
}

} // namespace

// The tests fall into two groups. The first builds a BrushModel over a fresh defaults file and
// checks what is read, linked and written back; the second needs no defaults and checks pixels, of
// a tip made by BrushData or of a canvas that a MaskBrush has painted. The brushes here are built
// directly with radii such as 4, which the constructor keeps; the limits 8 ... 500 show when
// stored text is read.
class BrushTests : public QObject {
    Q_OBJECT
    QTemporaryDir folder_;
    int file_ = 0;

    // Each call names a new file, so a model starts without stored brushes unless the test writes
    // some first.
    std::unique_ptr<platform::foundation::UserDefaults> freshDefaults() {
        return std::make_unique<platform::foundation::UserDefaults>(
            (folder_.path() + QStringLiteral("/defaults%1.json").arg(++file_)).toStdString());
    }

private slots:
    void defaultStoreWithoutStoredText() {
        auto defaults = freshDefaults();
        BrushModel model(*defaults);
        expectStore(model.brushStore, true, ::defaults);
        // The default store has no colour entry, yet asking for one gives a usable brush: red,
        // radius 20, hardness 0.5.
        const BrushData color = model.brushStore.brush(Type::color);
        QCOMPARE(color.radius, 20.0f);
        QCOMPARE(color.hardness, 0.5f);
        QCOMPARE(QString::fromStdString(color.color.toHexString()), QStringLiteral("FF0000"));
    }

    // Apart from the first two, each row has one flaw in otherwise readable text. Where
    // linkBrushes is present it is false, the opposite of the default, so a text that was read
    // only in part would give itself away.
    void unreadableTextFallsBackToTheDefaultStore_data() {
        QTest::addColumn<QString>("text"); // empty: no text; "#int": a number in place of a text
        QTest::newRow("absent") << QString();
        QTest::newRow("not a text") << QStringLiteral("#int");
        QTest::newRow("bad JSON") << QStringLiteral(R"({"linkBrushes": false, "brushes": [)");
        // The first element is valid and the second is not: the whole text is dropped, not just
        // the bad element.
        QTest::newRow("brushType 4")
            << QStringLiteral(
                   R"({"linkBrushes": false, "brushes": [%1, {"brushType": 4, "radius": 1, "opacity": 1, "flow": 1,
                "hardness": 1}]})")
                   .arg(validElement());
        QTest::newRow("missing linkBrushes") << QStringLiteral(R"({"brushes": [%1]})").arg(validElement());
        QTest::newRow("missing flow") << QStringLiteral(
            R"({"linkBrushes": false, "brushes": [{"brushType": 1, "radius": 1, "opacity": 1, "hardness": 1}]})");
        QTest::newRow("radius a text")
            << QStringLiteral(R"({"linkBrushes": false, "brushes": [%1]})").arg(validElement(QStringLiteral("\"9\"")));
        QTest::newRow("color a number") << QStringLiteral(
            R"({"linkBrushes": false, "brushes": [{"brushType": 0, "color": 5, "radius": 9, "opacity": 1,
                "flow": 1, "hardness": 1}]})");
        // 1e40 is a valid JSON number but exceeds the largest float, about 3.4e38. It makes the
        // text unreadable and is not clamped to 500, as 9000 is in the next test.
        QTest::newRow("radius 1e40")
            << QStringLiteral(R"({"linkBrushes": false, "brushes": [%1]})").arg(validElement(QStringLiteral("1e40")));
    }
    void unreadableTextFallsBackToTheDefaultStore() {
        QFETCH(QString, text);
        auto defaults = freshDefaults();
        if (text == QStringLiteral("#int"))
            defaults->setInteger(BrushModel::brushesKey, 5);
        else if (!text.isEmpty())
            defaults->setString(BrushModel::brushesKey, text.toStdString());
        BrushModel model(*defaults);
        expectStore(model.brushStore, true, ::defaults);
    }

    // A valid text is read whatever its key order, unknown keys ignored; radii outside 8 ... 500 are clamped.
    void storedTextIsReadWithRadiiClamped() {
        auto defaults = freshDefaults();
        // The radii 2, 9000 and 30 become 8, 500 and 30. The entries keep the order of the text,
        // and the missing dodge entry is not filled in. The lower-case colour is accepted and
        // comes back in upper case.
        defaults->setString(BrushModel::brushesKey, R"({"brushes": [
            {"hardness": 0.25, "flow": 0.5, "opacity": 0.4, "radius": 2, "brushType": 2, "extra": 1},
            {"brushType": 3, "radius": 9000, "opacity": 1, "flow": 1, "hardness": 1},
            {"brushType": 0, "color": "00ff80", "radius": 30, "opacity": 1, "flow": 1, "hardness": 1}],
            "linkBrushes": false})");
        BrushModel model(*defaults);
        expectStore(model.brushStore, false,
                    {{Type::burn, 8, 0.4f, 0.5f, 0.25f}, {Type::erase, 500, 1, 1, 1}, {Type::color, 30, 1, 1, 1}});
        QCOMPARE(QString::fromStdString(model.brushStore.brushes[2].color.toHexString()), QStringLiteral("00FF80"));
    }

    // Saved and compared parsed: shortest 32-bit values, "color" only for the colour type.
    void saveWritesTheStoredForm() {
        auto defaults = freshDefaults();
        BrushModel model(*defaults);
        // Must come before the first update: with the link on, dodge's new values would go to burn
        // as well, which is expected below to keep its defaults.
        model.brushStore.linkBrushes = false;
        model.brushStore.update(BrushData(Type::dodge, 33, 0.4f, 0.7f, 0.1f));
        BrushData red(Type::color);
        red.color = platform::foundation::Color::fromHex("12ab9f");
        // No colour entry exists yet, so this one is appended and ends up last in the expected
        // array, although its type number is 0.
        model.brushStore.update(red);
        model.save();
        const auto text = defaults->string(BrushModel::brushesKey);
        QVERIFY(text);
        const Json expected = Json::parse(R"({"linkBrushes": false, "brushes": [
            {"brushType": 1, "radius": 33, "opacity": 0.4, "flow": 0.7, "hardness": 0.1},
            {"brushType": 2, "radius": 20, "opacity": 1, "flow": 1, "hardness": 0.5},
            {"brushType": 3, "radius": 100, "opacity": 1, "flow": 1, "hardness": 1},
            {"brushType": 0, "color": "12AB9F", "radius": 20, "opacity": 1, "flow": 1, "hardness": 0.5}]})");
        // Numbers compare by value (33 and 33.0 alike), keys in any order.
        QVERIFY2(Json::parse(*text) == expected, text->c_str());
        // Widened to a double, 0.4f would be written as 0.4000000059604645; this finds the short
        // form in the text itself.
        QVERIFY(text->find("\"opacity\": 0.4,") != std::string::npos); // the shortest form, pretty-printed
        BrushModel reread(*defaults);
        QCOMPARE(reread.brushStore.jsonString(), model.brushStore.jsonString());
    }

    // Each case updates one brush to radius 50 in the default order dodge, burn, erase with radii
    // 20, 20, 100. Linked, dodge and burn change together; erase changes alone; a type without an
    // entry is appended. A partner that is missing from the store is not added, hence two radii in
    // the last row.
    void updateLinksDodgeAndBurn_data() {
        QTest::addColumn<bool>("link");
        QTest::addColumn<int>("type");
        QTest::addColumn<bool>("withoutBurnEntry");
        QTest::addColumn<QList<float>>("radii"); // radius of each entry afterwards, in order
        QTest::newRow("dodge linked") << true << int(Type::dodge) << false << QList<float>{50, 50, 100};
        QTest::newRow("dodge unlinked") << false << int(Type::dodge) << false << QList<float>{50, 20, 100};
        QTest::newRow("burn linked") << true << int(Type::burn) << false << QList<float>{50, 50, 100};
        QTest::newRow("erase linked") << true << int(Type::erase) << false << QList<float>{20, 20, 50};
        QTest::newRow("colour appended") << true << int(Type::color) << false << QList<float>{20, 20, 100, 50};
        QTest::newRow("partner not created") << true << int(Type::dodge) << true << QList<float>{50, 100};
    }
    void updateLinksDodgeAndBurn() {
        QFETCH(bool, link);
        QFETCH(int, type);
        QFETCH(bool, withoutBurnEntry);
        QFETCH(QList<float>, radii);
        BrushStore store = BrushStore::defaultStore();
        store.linkBrushes = link;
        // Index 1 is burn in the default store.
        if (withoutBurnEntry) store.brushes.erase(store.brushes.begin() + 1);
        store.update(BrushData(static_cast<Type>(type), 50, 0.3f, 0.6f, 0.9f));
        QCOMPARE(int(store.brushes.size()), int(radii.size()));
        for (int i = 0; i < radii.size(); ++i)
            QCOMPARE(store.brushes[std::size_t(i)].radius, radii[i]);
        // The link carries over the numbers but not the identity: burn takes opacity 0.3 and
        // hardness 0.9 and keeps its own type and colour.
        if (link && type == int(Type::dodge) && !withoutBurnEntry) {
            const auto& burn = store.brushes[1];
            QCOMPARE(int(burn.brushType), int(Type::burn));
            QCOMPARE(burn.opacity, 0.3f);
            QCOMPARE(burn.hardness, 0.9f);
            QCOMPARE(burn.color.components()[0], 0.0); // stays black
        }
    }

    // The core is the part of the tip painted at full strength. At hardness 0 a radius of 100
    // still has a core of 25, and 0.99 already counts as fully hard, as hardTipPixels sees in the
    // pixels. The 12 for 20/0.5 is where the ramp in softTipPixels starts.
    void innerRadius_data() {
        QTest::addColumn<float>("radius");
        QTest::addColumn<float>("hardness");
        QTest::addColumn<float>("inner");
        QTest::newRow("20/0.5") << 20.0f << 0.5f << 12.0f;
        QTest::newRow("20/1") << 20.0f << 1.0f << 20.0f;
        QTest::newRow("20/0.99") << 20.0f << 0.99f << 20.0f;
        QTest::newRow("100/0") << 100.0f << 0.0f << 25.0f;
    }
    void innerRadius() {
        QFETCH(float, radius);
        QFETCH(float, hardness);
        QFETCH(float, inner);
        QCOMPARE(BrushData::innerRadius(radius, hardness), inner);
    }

    // The dodge default: opaque white out to radius 12, falling linearly to nothing at 20.
    void softTipPixels() {
        const QImage tip = BrushData(Type::dodge).brushImage();
        QCOMPARE(tip.size(), QSize(40, 40));
        QCOMPARE(tip.format(), QImage::Format_ARGB32_Premultiplied);
        QCOMPARE(tip.pixel(20, 20), qRgba(255, 255, 255, 255));
        QCOMPARE(alphaAt(tip, 20 + 11, 20), 255);                                     // centre distance 11.5
        // Distances run from the tip's centre at 20 to the pixel's centre, so pixel 35 lies 15.5
        // away. The ramp is 20 - 12 = 8 wide: 255 x 4.5 / 8 gives 143 here, and 255 x 0.5 / 8
        // gives 16 at the last pixel.
        QCOMPARE(alphaAt(tip, 20 + 15, 20), int(std::lround(255 * (20 - 15.5) / 8))); // on the ramp
        QCOMPARE(alphaAt(tip, 39, 20), 16);                                           // distance 19.5
        // Its centre is 14.5 away in both directions, about 20.5 in all, just past the radius.
        QCOMPARE(alphaAt(tip, 5, 5), 0);                                              // beyond 20
        QCOMPARE(alphaAt(tip, 0, 0), 0);
        const QImage burn = BrushData(Type::burn, 20, 0.5f, 0.5f, 0.5f).brushImage();
        // 0.5 x 0.5 = 0.25, and 255 x 0.25 rounds to 64. Hardness plays no part at the centre.
        QCOMPARE(burn.pixel(20, 20), qRgba(0, 0, 0, 64)); // alpha opacity x flow
    }

    // The erase default: a hard disc of grey 128, its rim antialiased.
    void hardTipPixels() {
        const QImage tip = BrushData(Type::erase).brushImage();
        QCOMPARE(tip.size(), QSize(200, 200));
        QCOMPARE(tip.pixel(100, 100), qRgba(128, 128, 128, 255));
        QCOMPARE(tip.pixel(100, 1), qRgba(128, 128, 128, 255)); // distance 98.5
        QCOMPARE(alphaAt(tip, 0, 100), 255);                    // distance 99.5: covered to the rim
        // 84.5 in both directions is about 119.5 from the centre, well past the radius of 100.
        QCOMPARE(alphaAt(tip, 15, 15), 0);                      // outside the disc
        const QImage almostHard = BrushData(Type::dodge, 20, 1, 1, 0.99f).brushImage();
        // This pixel is 18.5 from the centre; at hardness 0.5 the ramp would leave it an alpha of
        // only about 48.
        QCOMPARE(alphaAt(almostHard, 20 + 18, 20), 255); // no soft edge
    }

    void noTipForUnusableRadius_data() {
        QTest::addColumn<float>("radius");
        QTest::newRow("0.4") << 0.4f;
        QTest::newRow("not a number") << std::nanf("");
        QTest::newRow("beyond the largest") << 1e9f;
    }
    // Without a tip a stroke must still be harmless: beginning and continuing it both report an
    // empty rectangle, so there is nothing to repaint, and the bitmap stays as it was. The copy in
    // "before" keeps its pixels, since a QImage detaches when it is written to.
    void noTipForUnusableRadius() {
        QFETCH(float, radius);
        const BrushData data(Type::dodge, radius, 1, 1, 0.5f);
        QVERIFY(data.brushImage().isNull());
        Canvas canvas = greyCanvas({50, 50});
        const QImage before = *canvas.bitmapContext();
        MaskBrush brush(data);
        QVERIFY(Canvas::isZeroRect(brush.beginStroke({25, 25}, false, canvas)));
        QVERIFY(Canvas::isZeroRect(brush.continueStroke({40, 25}, canvas)));
        QCOMPARE(*canvas.bitmapContext(), before);
    }

    // Drag events one point apart: the carried distance reaches the spacing (2.724) about every third event.
    void dragStampsAtTheSpacing() {
        // Stamps are due at multiples of 2.724 along the path, each made by the first event that
        // reaches it. The fourth is due at 10.896, so event 11 makes it and not 12; the eleventh,
        // at 29.964, falls to event 30. Dropping the carried distance between events would give no
        // stamps at all, as each event moves only one point.
        Canvas canvas = greyCanvas({200, 50});
        MaskBrush brush(BrushData(Type::dodge, 4, 1, 1, 1));
        brush.beginStroke({10, 25}, false, canvas);
        QList<int> stampingEvents;
        for (int i = 1; i <= 30; ++i)
            if (!Canvas::isZeroRect(brush.continueStroke({10.0 + i, 25}, canvas))) stampingEvents << i;
        QCOMPARE(stampingEvents, (QList<int>{3, 6, 9, 11, 14, 17, 20, 22, 25, 28, 30}));
        // The last point is where the pointer was, not the last stamp, which lies at 39.964.
        QCOMPARE(brush.lastPoint(), QPointF(40, 25));
    }

    // Shift-click: a straight line from the previous stroke's end, first stamp one spacing from it; without a
    // saved end (none yet, or one at (0, 0)) a single stamp at the click.
    void shiftClickContinuesTheLastStroke_data() {
        QTest::addColumn<QPointF>("savedEnd"); // (-1, -1): no stroke before
        QTest::addColumn<QRectF>("painted");
        QTest::newRow("no stroke yet") << QPointF(-1, -1) << QRectF(36, 21, 8, 8);
        QTest::newRow("ended at (0, 0)") << QPointF(0, 0) << QRectF(36, 21, 8, 8);
        // The first stamp is centred at 10 + 2.724 = 12.724, so with radius 4 the left edge is
        // 8.724. Eleven spacings fit into the 30 points; the last stamp is at 39.964 with its
        // right edge at 43.964, which makes the width 35.24.
        QTest::newRow("ended at (10, 25)") << QPointF(10, 25) << QRectF(8.724, 21, 35.24, 8);
    }
    void shiftClickContinuesTheLastStroke() {
        QFETCH(QPointF, savedEnd);
        QFETCH(QRectF, painted);
        Canvas canvas = greyCanvas({200, 50});
        MaskBrush brush(BrushData(Type::dodge, 4, 1, 1, 1));
        if (savedEnd.x() >= 0) {
            brush.beginStroke(savedEnd, false, canvas);
            brush.endStroke(savedEnd);
        }
        // A new grey bitmap wipes the first stroke, so the pixels checked below come from the
        // shift-click alone.
        canvas.setBitmapContext(surfkit::ui::grayscaleContext({200, 50}, 0.5));
        const QRectF dirty = brush.beginStroke({40, 25}, true, canvas);
        QVERIFY2(std::abs(dirty.left() - painted.left()) < 1e-3 && std::abs(dirty.width() - painted.width()) < 1e-3,
                 qPrintable(QStringLiteral("%1 %2").arg(dirty.left()).arg(dirty.width())));
        const QImage& bitmap = *canvas.bitmapContext();
        // The row of the stroke (y 25 from the bottom) is painted where the rectangle says, and not at the end.
        QCOMPARE(qGray(bitmap.pixel(40, 24)), 255);
        // For the line this is pixel 7. A stamp repeated on the old end at 10 would cover 6 to 14
        // and paint it, so grey here shows that the line starts one spacing further on.
        QCOMPARE(qGray(bitmap.pixel(int(painted.left()) - 1, 24)), 128);
        // Pixel 20 lies on the line between the two clicks; the rows with a single stamp have no
        // line to check.
        if (savedEnd.x() > 0) QCOMPARE(qGray(bitmap.pixel(20, 24)), 255);
    }

    // Both cursors are asked for at size 40 although the radii are 100 and 20, so the image
    // follows the argument and not the brush. The eraser's centre is clear, while dodge shows its
    // white tip there.
    void eraserCursorShowsOnlyTheRings() {
        const QImage eraser = MaskBrush(BrushData(Type::erase)).cursorImage(40);
        const QImage dodge = MaskBrush(BrushData(Type::dodge)).cursorImage(40);
        QCOMPARE(eraser.size(), QSize(40, 40));
        QCOMPARE(qAlpha(eraser.pixel(20, 20)), 0);
        QCOMPARE(dodge.pixel(20, 20), qRgba(255, 255, 255, 255));
        QVERIFY(qAlpha(eraser.pixel(20, 1)) > 0); // the white ring
    }
};

// The moc file is included below because the Q_OBJECT class is declared in a .cpp and not in a
// header.
SURFKIT_UI_TEST_MAIN(BrushTests)
#include "BrushTests.moc"
