// The mask canvas: the even spacing of stamps along strokes with the carried-over distance, where a stamp lands in
// the bitmap's rows, and the guard against a view of zero width.
#include <QPainter>
#include <QtTest>
#include <cmath>

#include "Lumatex/Lumatex/ImageFilterEditor/Canvas.h"
#include "SurfkitUI/Controls/GrayscaleContext.h"
#include "SurfkitUI/Controls/tests/UiTestSupport.h"

using namespace lumatex;

namespace {

QImage blackTip(int size) {
    QImage tip(size, size, QImage::Format_ARGB32_Premultiplied);
    tip.fill(Qt::black);
    return tip;
}

} // namespace

class CanvasTests : public QObject {
    Q_OBJECT
private slots:
    // Segments walked one after the other, each from the end of the last, along x from 0; the stamps fall at
    // whole spacings (2.724) of the path travelled.
    void strokesStampAtEvenSpacing_data() {
        QTest::addColumn<QList<double>>("segments");
        QTest::addColumn<QList<double>>("stampsAt");
        QTest::addColumn<double>("leftOver");
        QTest::newRow("zero length") << QList<double>{0} << QList<double>{} << 0.0;
        QTest::newRow("2 then 1") << QList<double>{2, 1} << QList<double>{2.724} << 0.276;
        QTest::newRow("10") << QList<double>{10} << QList<double>{2.724, 5.448, 8.172} << 1.828;
    }
    void strokesStampAtEvenSpacing() {
        QFETCH(QList<double>, segments);
        QFETCH(QList<double>, stampsAt);
        QFETCH(double, leftOver);
        Canvas canvas;
        canvas.setBitmapContext(surfkit::ui::grayscaleContext(QSize(64, 16), 1.0));
        const QImage tip = blackTip(1);
        double x = 0;
        float carried = 0;
        QRectF dirty;
        for (double length : segments) {
            const auto result = canvas.strokeLine(tip, QPointF(x, 8.5), QPointF(x + length, 8.5), carried);
            carried = result.leftOverDistance;
            dirty = result.dirtyRect;
            x += length;
        }
        QVERIFY(std::abs(carried - leftOver) < 1e-3);
        // Every stamp darkens the pixel under it, and nothing else is touched on that row.
        const QImage& bitmap = *canvas.bitmapContext();
        int dark = 0;
        for (int px = 0; px < bitmap.width(); ++px)
            if (qGray(bitmap.pixel(px, 7)) < 128) ++dark;
        QCOMPARE(dark, stampsAt.size());
        for (double at : stampsAt)
            QVERIFY2(qGray(bitmap.pixel(int(std::floor(at)), 7)) < 128, qPrintable(QString::number(at)));
        if (stampsAt.isEmpty())
            QVERIFY(Canvas::isZeroRect(dirty));
        else
            QVERIFY(std::abs(dirty.width() - (stampsAt.last() - stampsAt.first() + 1)) < 1e-3);
    }

    // A 40 x 40 tip at scale 2 stamped at (100, 50): its lower left corner at pixel (180, 80) from the bottom.
    void aStampLandsWhereTheBottomLeftCoordinatesSay() {
        Canvas canvas;
        canvas.setBitmapContext(surfkit::ui::grayscaleContext(QSize(400, 200), 1.0));
        canvas.setScale(2);
        const QRectF covered = canvas.stamp(blackTip(40), QPointF(100, 50));
        QCOMPARE(covered, QRectF(90, 40, 20, 20));
        const QImage& bitmap = *canvas.bitmapContext();
        const auto fromBottom = [&](int x, int y) { return qGray(bitmap.pixel(x, bitmap.height() - 1 - y)); };
        QCOMPARE(fromBottom(180, 80), 0);
        QCOMPARE(fromBottom(219, 119), 0);
        QCOMPARE(fromBottom(179, 80), 255);
        QCOMPARE(fromBottom(180, 79), 255);
        QCOMPARE(fromBottom(220, 119), 255);
        QCOMPARE(fromBottom(219, 120), 255);
    }

    void withoutBitmapNothingIsStampedButTheDistanceIsKept() {
        Canvas canvas;
        QVERIFY(Canvas::isZeroRect(canvas.stamp(blackTip(4), QPointF(3, 3))));
        const auto result = canvas.strokeLine(blackTip(4), QPointF(0, 0), QPointF(10, 0), 0);
        QVERIFY(Canvas::isZeroRect(result.dirtyRect));
        QVERIFY(std::abs(result.leftOverDistance - 1.828f) < 1e-3);
    }

    // A view of zero width gives no scale, and the canvas keeps the one it has.
    void aZeroWidthIsGuarded() {
        QCOMPARE(Canvas::scaleFor(400, 0), std::nullopt);
        QCOMPARE(Canvas::scaleFor(400, 200), std::optional<double>(2));
        Canvas canvas;
        canvas.setScale(2);
        canvas.setScale(0);
        canvas.setScale(std::numeric_limits<double>::infinity());
        QCOMPARE(canvas.scale(), 2.0);
    }

    // Drawing takes the part of the bitmap under the rectangle, or the whole bitmap for a rectangle outside it.
    void drawingTakesThePartUnderTheRectangle() {
        Canvas canvas;
        QImage bitmap = *surfkit::ui::grayscaleContext(QSize(10, 10), 1.0);
        bitmap.setPixel(0, 9, 0); // black at the bottom left, white elsewhere
        canvas.setBitmapContext(bitmap);
        QImage target(200, 200, QImage::Format_RGB32);
        target.fill(Qt::red);
        QPainter painter(&target);
        canvas.draw(painter, QRectF(0, 0, 5, 5));       // the bottom left quarter, stretched over 5 x 5
        canvas.draw(painter, QRectF(150, 150, 20, 20)); // outside: the whole bitmap over 20 x 20
        painter.end();
        QCOMPARE(qGray(target.pixel(0, 4)), 0);
        QCOMPARE(qGray(target.pixel(4, 0)), 255);
        QCOMPARE(qGray(target.pixel(150, 169)), 0);
        QCOMPARE(qGray(target.pixel(169, 150)), 255);
        QCOMPARE(target.pixel(171, 171), QColor(Qt::red).rgb());
    }
};

SURFKIT_UI_TEST_MAIN(CanvasTests)
#include "CanvasTests.moc"
