// The segmented control through real clicks: a click selects its segment before the handler hears of it, a disabled
// segment neither selects nor announces, the momentary mode keeps nothing selected, and choosing from code announces
// nothing. Also where a popover hangs beside its place.
#include <QSignalSpy>
#include <QToolButton>

#include "SurfkitUI/Controls/Popover.h"
#include "SurfkitUI/Controls/SegmentedControl.h"
#include "SurfkitUI/Controls/tests/UiTestSupport.h"

using namespace surfkit::ui;

// Drives SegmentedControl with mouse clicks on its segment buttons and with direct calls, watching
// segmentClicked to tell the two apart: clicks announce, calls do not. Handlers read the control's
// state while the signal is being delivered, which fixes the order of selection and announcement.
// The last test needs no widget: it checks the rectangle that popoverFrame computes from an
// anchor, a size, an edge and a screen.
class SegmentedControlTests : public QObject {
    Q_OBJECT
private slots:
    void aClickSelectsItsSegmentBeforeTheHandlerRuns() {
        SegmentedControl control;
        control.setSegmentCount(3);
        for (int segment = 0; segment < 3; ++segment) {
            control.setLabel(QStringLiteral("S%1").arg(segment), segment);
            // Tags differ from the indexes (segment 1 has tag 11), so mixing the two up would
            // show.
            control.setTag(10 + segment, segment);
        }
        control.setEnabled(false, 2);
        control.show();
        QList<int> seen;
        // Each click adds three numbers: the announced segment, then the selection and its tag as
        // the handler finds them. A click on segment 1 gives 1, 1, 11.
        connect(&control, &SegmentedControl::segmentClicked, this,
                [&](int segment) { seen << segment << control.selectedSegment() << control.selectedTag(); });

        QTest::mouseClick(control.segmentButton(1), Qt::LeftButton);
        QCOMPARE(seen, (QList<int>{1, 1, 11}));
        // A disabled segment: no selection, no announcement.
        QTest::mouseClick(control.segmentButton(2), Qt::LeftButton);
        QCOMPARE(seen.size(), 3);
        QCOMPARE(control.selectedSegment(), 1);
        // A second click on the selected segment is still announced.
        QTest::mouseClick(control.segmentButton(1), Qt::LeftButton);
        QCOMPARE(seen, (QList<int>{1, 1, 11, 1, 1, 11}));
    }

    void choosingFromCodeAnnouncesNothing() {
        SegmentedControl control;
        control.setSegmentCount(2);
        control.setTag(4, 0);
        control.setTag(7, 1);
        QSignalSpy clicks(&control, &SegmentedControl::segmentClicked);
        QVERIFY(control.selectSegmentWithTag(7));
        QCOMPARE(control.selectedSegment(), 1);
        // An unknown tag answers false and leaves the earlier selection in place.
        QVERIFY(!control.selectSegmentWithTag(5));
        QCOMPARE(control.selectedSegment(), 1);
        control.setSelectedSegment(-1);
        QCOMPARE(control.selectedSegment(), -1);
        QCOMPARE(control.selectedTag(), -1);
        // Outside the control: read as empty, set as nothing.
        control.setLabel(QStringLiteral("x"), 5);
        QCOMPARE(control.label(5), QString());
        QVERIFY(!control.isEnabled(-1));
        // Checked last, so the spy covers every call above, including the one that clears the
        // selection.
        QCOMPARE(clicks.count(), 0);
    }

    void theMomentaryModeKeepsNothingSelected() {
        SegmentedControl control;
        control.setSegmentCount(2);
        control.setTrackingMode(SegmentedControl::TrackingMode::momentary);
        control.show();
        // Starts at -2 because -1 already means no selection; a handler that never ran can then be
        // told from one that saw nothing selected.
        int selectedInHandler = -2;
        connect(&control, &SegmentedControl::segmentClicked, this,
                [&](int) { selectedInHandler = control.selectedSegment(); });
        QTest::mouseClick(control.segmentButton(0), Qt::LeftButton);
        // The segment counts as selected while the handler runs and is released by the time the
        // click returns.
        QCOMPARE(selectedInHandler, 0);
        QCOMPARE(control.selectedSegment(), -1);
        QVERIFY(!control.segmentButton(0)->isChecked());
    }

    void aPopoverHangsOnItsEdgeAndFlipsWithoutRoom_data() {
        QTest::addColumn<QRect>("anchor");
        QTest::addColumn<int>("edge");
        QTest::addColumn<QRect>("expected");
        // The anchor ends at x 120 and a gap of 6 gives 126; its middle at y 110 less half the
        // height of 100 gives 60.
        QTest::newRow("right of the place, centred")
            << QRect(100, 100, 20, 20) << int(Popover::Edge::maxX) << QRect(126, 60, 200, 100);
        // On the right it would end at 900 + 20 + 6 + 200 = 1126, past the screen's 1000, so it
        // goes to 900 - 6 - 200 = 694.
        QTest::newRow("no room on the right: left")
            << QRect(900, 100, 20, 20) << int(Popover::Edge::maxX) << QRect(694, 60, 200, 100);
        QTest::newRow("below") << QRect(400, 10, 100, 20) << int(Popover::Edge::maxY) << QRect(350, 36, 200, 100);
        // Centring would put the top at 5 - 50 = -45, so it is moved down to 0 while x stays 126.
        QTest::newRow("kept on the screen")
            << QRect(100, 0, 20, 10) << int(Popover::Edge::maxX) << QRect(126, 0, 200, 100);
    }
    void aPopoverHangsOnItsEdgeAndFlipsWithoutRoom() {
        QFETCH(QRect, anchor);
        QFETCH(int, edge);
        QFETCH(QRect, expected);
        QCOMPARE(popoverFrame(anchor, QSize(200, 100), static_cast<Popover::Edge>(edge), QRect(0, 0, 1000, 800)),
                 expected);
    }
};

SURFKIT_UI_TEST_MAIN(SegmentedControlTests)
#include "SegmentedControlTests.moc"
