// The double slider: its values are the steps of its range with exact ends, a user's change is reported once per
// release (or as it goes when continuous, and at once from keys), and setting it from code reports no edit.
#include <QSignalSpy>
#include <QTest>
#include <limits>
#include <vector>

#include "SurfkitUI/Controls/DoubleSlider.h"
#include "SurfkitUI/Controls/tests/UiTestSupport.h"

using namespace surfkit::ui;

namespace {

// The point at mid-height and the given fraction of the slider's width: 0.75 of a width of 300 is
// x = 225. The knob's travel need not match the full width exactly, so values reached this way are
// compared with a tolerance.
QPoint along(const DoubleSlider& slider, double fraction) {
    return {static_cast<int>(slider.width() * fraction), slider.height() / 2};
}

} // namespace

// Drives the slider from code, with the mouse and with keys, and counts two signals:
// doubleValueChanged, which also follows changes made by code, and doubleValueEdited, which is
// kept for the user's own changes. Spies are attached where counting should begin, so earlier
// setup does not show in the counts.
class DoubleSliderTests : public QObject {
    Q_OBJECT
private slots:
    void valuesAreStepsOfTheRangeWithExactEnds_data() {
        QTest::addColumn<double>("minimum");
        QTest::addColumn<double>("maximum");
        QTest::addColumn<int>("steps");
        QTest::addColumn<double>("set");
        QTest::addColumn<double>("expected");
        QTest::newRow("the minimum") << -0.3 << 0.7 << 10000 << -0.3 << -0.3;
        QTest::newRow("the maximum") << -0.3 << 0.7 << 10000 << 0.7 << 0.7;
        QTest::newRow("below the range") << 0.0 << 2.0 << 100 << -5.0 << 0.0;
        QTest::newRow("above the range") << 0.0 << 2.0 << 100 << 9.0 << 2.0;
        // Ten steps over 0...1 are 0.1 apart: 0.249 lies at 2.49 steps and goes to 2, while 0.251
        // in the next row lies at 2.51 and goes to 3.
        QTest::newRow("rounds down to a step") << 0.0 << 1.0 << 10 << 0.249 << 0.2;
        QTest::newRow("rounds up to a step") << 0.0 << 1.0 << 10 << 0.251 << 0.3;
        // Steps are 0.25 apart, so 0.125 is exactly half a step and goes up to 1 step, away from
        // zero.
        QTest::newRow("halfway rounds away") << 0.0 << 1.0 << 4 << 0.125 << 0.25;
        // A value that is no number falls back to the minimum; the empty and the reversed range
        // below give their minimum too.
        QTest::newRow("not a number") << 1.0 << 3.0 << 10 << std::numeric_limits<double>::quiet_NaN() << 1.0;
        QTest::newRow("an empty range") << 5.0 << 5.0 << 10 << 7.0 << 5.0;
        QTest::newRow("a range upside down") << 5.0 << 1.0 << 10 << 3.0 << 5.0;
    }
    void valuesAreStepsOfTheRangeWithExactEnds() {
        QFETCH(double, minimum);
        QFETCH(double, maximum);
        QFETCH(int, steps);
        QFETCH(double, set);
        QFETCH(double, expected);
        DoubleSlider slider;
        slider.setStepCount(steps);
        slider.setDoubleRange(minimum, maximum);
        slider.setDoubleValue(set);
        QCOMPARE(slider.doubleValue(), expected);
    }

    void aNewRangeKeepsTheValueOnItsNearestStep() {
        DoubleSlider slider;
        slider.setDoubleRange(0, 10);
        slider.setDoubleValue(4);
        QSignalSpy changed(&slider, &DoubleSlider::doubleValueChanged);
        slider.setDoubleRange(0, 5);
        QCOMPARE(slider.doubleValue(), 4.0);
        // 4 no longer fits, so the value drops to the new maximum.
        slider.setDoubleRange(0, 2);
        QCOMPARE(slider.doubleValue(), 2.0);
        // Two reports for two range changes, although the first left the value at 4.
        QCOMPARE(changed.count(), 2);
        QCOMPARE(changed.last().at(0).toDouble(), 2.0);
    }

    void aDragReportsOneValueOnRelease() {
        DoubleSlider slider;
        slider.resize(300, 24);
        slider.setDoubleRange(0, 1);
        slider.show();
        QVERIFY(QTest::qWaitForWindowExposed(&slider));
        QSignalSpy edited(&slider, &DoubleSlider::doubleValueEdited);
        // A press beside the knob moves it there, and the drag goes on from it.
        QTest::mousePress(&slider, Qt::LeftButton, {}, along(slider, 0.5));
        QVERIFY(std::abs(slider.doubleValue() - 0.5) < 0.05);
        for (double at : {0.55, 0.6, 0.7, 0.75})
            QTest::mouseMove(&slider, along(slider, at));
        // Not continuous by default: the moves shift the knob but stay unreported until the
        // release.
        QCOMPARE(edited.count(), 0);
        QTest::mouseRelease(&slider, Qt::LeftButton, {}, along(slider, 0.75));
        QCOMPARE(edited.count(), 1);
        QCOMPARE(edited.at(0).at(0).toDouble(), slider.doubleValue());
        QVERIFY(std::abs(slider.doubleValue() - 0.75) < 0.05);

        // A press and release on the knob that moves nothing reports nothing.
        const QPoint knob = along(slider, 0.75);
        // The press lands where the last drag ended, so the knob does not move and the count stays
        // at 1.
        QTest::mousePress(&slider, Qt::LeftButton, {}, knob);
        QTest::mouseRelease(&slider, Qt::LeftButton, {}, knob);
        QCOMPARE(edited.count(), 1);
    }

    void aContinuousSliderReportsAsTheKnobMoves() {
        DoubleSlider slider;
        slider.resize(300, 24);
        slider.setContinuous(true);
        slider.show();
        QVERIFY(QTest::qWaitForWindowExposed(&slider));
        // Each edit with the drag it belongs to: one drag's edits share it, the next drag has another.
        std::vector<std::uint64_t> drags;
        // The identifier is read inside the signal because it is back at 0 once the button is
        // released.
        connect(&slider, &DoubleSlider::doubleValueEdited, &slider, [&] { drags.push_back(slider.dragIdentifier()); });
        QSignalSpy edited(&slider, &DoubleSlider::doubleValueEdited);
        for (int drag = 0; drag < 2; ++drag) {
            QTest::mousePress(&slider, Qt::LeftButton, {}, along(slider, 0.2));
            QTest::mouseMove(&slider, along(slider, 0.4));
            QTest::mouseMove(&slider, along(slider, 0.6));
            QTest::mouseRelease(&slider, Qt::LeftButton, {}, along(slider, 0.6));
            QCOMPARE(slider.dragIdentifier(), std::uint64_t(0));
        }
        // Each of the two drags gives three edits, for the press and its two moves; the release
        // adds none. With the count settled, the indexes below are in range: 0 to 2 for the first
        // drag, 3 to 5 for the second.
        QCOMPARE(edited.count(), 6);
        QCOMPARE(edited.last().at(0).toDouble(), slider.doubleValue());
        QVERIFY(drags[0] != 0 && drags[3] != 0 && drags[0] != drags[3]);
        QCOMPARE(std::vector(drags.begin(), drags.begin() + 3), std::vector<std::uint64_t>(3, drags[0]));
        QCOMPARE(std::vector(drags.begin() + 3, drags.end()), std::vector<std::uint64_t>(3, drags[3]));
        // A key's step belongs to no drag.
        QTest::keyClick(&slider, Qt::Key_Left);
        QCOMPARE(drags.back(), std::uint64_t(0));
    }

    void keysReportEachStepAndCodeReportsNoEdit() {
        DoubleSlider slider;
        slider.setDoubleRange(0, 1);
        slider.setStepCount(100);
        QSignalSpy edited(&slider, &DoubleSlider::doubleValueEdited);
        QSignalSpy changed(&slider, &DoubleSlider::doubleValueChanged);
        slider.setDoubleValue(0.5);
        QCOMPARE(edited.count(), 0);
        QCOMPARE(changed.count(), 1);
        QTest::keyClick(&slider, Qt::Key_Right);
        QTest::keyClick(&slider, Qt::Key_Right);
        QCOMPARE(edited.count(), 2);
        // Two steps of 0.01 from 0.5.
        QCOMPARE(edited.last().at(0).toDouble(), 0.52);
        QTest::keyClick(&slider, Qt::Key_End);
        QCOMPARE(edited.last().at(0).toDouble(), 1.0);
    }
};

SURFKIT_UI_TEST_MAIN(DoubleSliderTests)
#include "DoubleSliderTests.moc"
