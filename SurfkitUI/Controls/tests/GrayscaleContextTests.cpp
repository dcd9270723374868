// The grey drawing bitmap: one 8-bit channel of the size asked for, filled with the level; none for an empty size.
#include <QPainter>

#include "SurfkitUI/Controls/GrayscaleContext.h"
#include "SurfkitUI/Controls/tests/UiTestSupport.h"

using namespace surfkit::ui;

// Asks grayscaleContext for small bitmaps and reads their bytes back through the scan lines. A
// table pins how a level becomes a byte, a painted rectangle shows that the bitmap takes drawing,
// and sizes without area must give an empty result.
class GrayscaleContextTests : public QObject {
    Q_OBJECT
private slots:
    void itIsFilledWithTheLevel_data() {
        QTest::addColumn<double>("gray");
        QTest::addColumn<int>("value");
        QTest::newRow("black") << 0.0 << 0;
        // Half of 255 is 127.5, which has to round up to 128; cutting it off would give 127.
        QTest::newRow("the canvas's middle grey") << 0.5 << 128;
        QTest::newRow("white") << 1.0 << 255;
        // Levels outside 0 to 1 are clamped: 1.7 gives 255 and -0.2 gives 0.
        QTest::newRow("above white") << 1.7 << 255;
        QTest::newRow("below black") << -0.2 << 0;
    }
    void itIsFilledWithTheLevel() {
        QFETCH(double, gray);
        QFETCH(int, value);
        auto image = grayscaleContext(QSize(5, 3), gray);
        QVERIFY(image);
        QCOMPARE(image->format(), QImage::Format_Grayscale8);
        QCOMPARE(image->size(), QSize(5, 3));
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 5; ++x)
                QCOMPARE(int(image->constScanLine(y)[x]), value);
    }

    void itCanBeDrawnOn() {
        auto image = grayscaleContext(QSize(4, 4), 0.5);
        QVERIFY(image);
        {
            // The painter has a block of its own so that it has ended before the pixels are read.
            QPainter painter(&*image);
            painter.fillRect(QRect(0, 0, 2, 4), Qt::white);
        }
        QCOMPARE(int(image->constScanLine(1)[0]), 255);
        QCOMPARE(int(image->constScanLine(1)[3]), 128);
    }

    void anEmptySizeGivesNone() {
        QVERIFY(!grayscaleContext(QSize(0, 10), 0.5));
        QVERIFY(!grayscaleContext(QSize(10, -1), 0.5));
    }
};

SURFKIT_UI_TEST_MAIN(GrayscaleContextTests)
#include "GrayscaleContextTests.moc"
