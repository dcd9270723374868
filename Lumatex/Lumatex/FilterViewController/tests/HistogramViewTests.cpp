// The histogram under a map item's tone curve: the counts and the grey bins made from them, the normalising
// maximum, the heights of the bins' points (the hold rule, the baseline ends, nothing above the rectangle), when
// it is computed and when the cache is reused, and what a grab shows.
#include <QtTest>

#include "Lumatex/Lumatex/FilterViewController/HistogramView.h"
#include "SurfkitUI/Controls/tests/UiTestSupport.h"

using namespace lumatex;

using BinHeights = QList<QPair<int, double>>;

namespace {

// A one-row image of grey pixels with these levels.
std::shared_ptr<const QImage> greyRow(const std::vector<int>& levels) {
    QImage image(int(levels.size()), 1, QImage::Format_RGB32);
    for (std::size_t i = 0; i < levels.size(); ++i)
        image.setPixel(int(i), 0, qRgb(levels[i], levels[i], levels[i]));
    return std::make_shared<const QImage>(image);
}

std::vector<int> levels(std::initializer_list<std::pair<int, int>> runs) {
    std::vector<int> result;
    for (auto [level, count] : runs)
        result.insert(result.end(), std::size_t(count), level);
    return result;
}

// A view whose drawing rectangle is 256 x 100 points.
std::unique_ptr<HistogramView> view() {
    auto histogram = std::make_unique<HistogramView>();
    histogram->resize(276, 120);
    return histogram;
}

} // namespace

class HistogramViewTests : public QObject {
    Q_OBJECT
private slots:
    void countsAndGreyBins() {
        const auto twoLevels = greyRow(levels({{64, 4}, {192, 12}}));
        const auto counts = HistogramView::histogram(*twoLevels);
        QCOMPARE(counts.red[64], 4u);
        QCOMPARE(counts.green[192], 12u);
        QCOMPARE(counts.blue[0], 0u);
        QCOMPARE(counts.gray[64], 4u);

        // Grey from the counts: sqrt(0.2126 r^2 + 0.7152 g^2 + 0.0722 b^2), truncated.
        QImage mixed(12, 1, QImage::Format_RGB32);
        for (int i = 0; i < 12; ++i)
            mixed.setPixel(i, 0, qRgb(i < 3 ? 10 : 200, i < 4 ? 10 : 200, 10));
        const auto grey = HistogramView::histogram(mixed);
        QCOMPARE(grey.gray[10], 4u);  // sqrt(0.2126 * 9 + 0.7152 * 16 + 0.0722 * 144) = 4.87
        QCOMPARE(grey.gray[200], 7u); // sqrt(0.2126 * 81 + 0.7152 * 64) = 7.94
    }

    // The maps' formats are counted from their own pixels: the counts are those of the image converted to 8-bit
    // premultiplied RGBA, also for 16-bit levels and for an image with a pixel that is not opaque.
    void everyMapFormatCountsAsItsConversion_data() {
        QTest::addColumn<QImage::Format>("format");
        QTest::addColumn<bool>("translucentPixel");
        QTest::newRow("8-bit grey") << QImage::Format_Grayscale8 << false;
        QTest::newRow("8-bit RGBA") << QImage::Format_RGBA8888 << false;
        QTest::newRow("8-bit RGBA, one pixel translucent") << QImage::Format_RGBA8888 << true;
        QTest::newRow("16-bit grey") << QImage::Format_Grayscale16 << false;
        QTest::newRow("16-bit RGBA") << QImage::Format_RGBA64 << false;
        QTest::newRow("16-bit RGBA, one pixel translucent") << QImage::Format_RGBA64 << true;
        QTest::newRow("32-bit RGB") << QImage::Format_RGB32 << false;
    }
    void everyMapFormatCountsAsItsConversion() {
        QFETCH(QImage::Format, format);
        QFETCH(bool, translucentPixel);
        QImage image(64, 40, format);
        std::uint32_t noise = 2463534242u;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                noise ^= noise << 13;
                noise ^= noise >> 17;
                noise ^= noise << 5;
                const auto level = [&](int shift) { return quint16(noise >> shift); };
                image.setPixelColor(x, y, QColor::fromRgba64(level(0), level(8), level(16), 65535));
            }
        if (translucentPixel) image.setPixelColor(5, 7, QColor::fromRgba64(40000, 30000, 20000, 30000));
        const QImage converted = image.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
        HistogramView::Histogram expected;
        for (int y = 0; y < converted.height(); ++y)
            for (int x = 0; x < converted.width(); ++x) {
                const uchar* pixel = converted.constScanLine(y) + 4 * x;
                ++expected.red[pixel[0]];
                ++expected.green[pixel[1]];
                ++expected.blue[pixel[2]];
            }
        const auto counted = HistogramView::histogram(image);
        QVERIFY(counted.red == expected.red);
        QVERIFY(counted.green == expected.green);
        QVERIFY(counted.blue == expected.blue);
    }

    void theMaximumSkipsTheEndBins() {
        const auto counts = HistogramView::histogram(*greyRow(levels({{0, 50}, {254, 40}, {255, 30}, {7, 3}})));
        QCOMPARE(HistogramView::normalisingMaximum(counts), 3u);
    }

    // Heights of bins as the view computes them, for a 256 x 100 rectangle; bins not listed are 0.
    void heightsOfTheBins_data() {
        QTest::addColumn<QList<int>>("pixels");
        QTest::addColumn<BinHeights>("expected");
        const auto qlist = [](const std::vector<int>& v) { return QList<int>(v.begin(), v.end()); };
        // Rise at 64, held to 191, bin 192's height to 254, baseline at 255.
        QTest::newRow("two levels") << qlist(levels({{64, 4}, {192, 12}}))
                                    << BinHeights{{63, 0},    {64, 100.0 / 3}, {191, 100.0 / 3},
                                                  {192, 100}, {254, 100},      {255, 0}};
        // All in bin 0: bin 0 lies on the baseline and nothing is held from it.
        QTest::newRow("black") << qlist(levels({{0, 64}})) << BinHeights{{0, 0}, {1, 0}, {128, 0}, {254, 0}, {255, 0}};
        // Bin 254 counts 2.5 times the maximum: it stops at the top of the rectangle.
        QTest::newRow("bright") << qlist(levels({{64, 4}, {128, 2}, {254, 10}}))
                                << BinHeights{{64, 100}, {127, 100}, {128, 50}, {253, 50}, {254, 100}};
    }
    void heightsOfTheBins() {
        QFETCH(QList<int>, pixels);
        QFETCH(BinHeights, expected);
        auto histogram = view();
        const auto counts = HistogramView::histogram(*greyRow({pixels.begin(), pixels.end()}));
        const auto heights = histogram->heights(counts.red, HistogramView::normalisingMaximum(counts));
        for (const auto& [bin, height] : expected)
            QVERIFY2(std::abs(heights[std::size_t(bin)] - height) < 1e-9,
                     qPrintable(QStringLiteral("bin %1: %2").arg(bin).arg(heights[std::size_t(bin)])));
        for (double height : heights)
            QVERIFY(height >= 0 && height <= 100);
        // The paths stay inside the view.
        histogram->setImage(greyRow({pixels.begin(), pixels.end()}));
        histogram->updateHistogram(true);
        const QRectF bounds = histogram->grayPath().boundingRect();
        QVERIFY(bounds.top() >= 0 && bounds.bottom() <= histogram->height());
    }

    void aLowViewComputesNothingUntilItGrows() {
        auto histogram = std::make_unique<HistogramView>();
        histogram->resize(100, 20);
        const auto image = greyRow(levels({{100, 8}}));
        histogram->setImage(image);
        histogram->updateHistogram(true);
        QVERIFY(!histogram->lastHistogram());
        QVERIFY(histogram->grayPath().isEmpty());
        histogram->resize(100, 60);
        histogram->updateHistogram(false); // the layout pass after growing
        QVERIFY(histogram->lastHistogram());
        QVERIFY(!histogram->grayPath().isEmpty());
    }

    void aCachedHistogramIsReusedUnlessForced() {
        auto histogram = view();
        const auto first = greyRow(levels({{100, 8}}));
        const auto second = greyRow(levels({{30, 8}}));
        histogram->setImage(first);
        histogram->updateHistogram(false);
        histogram->setImage(second);
        histogram->updateHistogram(false);
        QCOMPARE(histogram->lastHistogram()->red[100], 8u);
        histogram->updateHistogram(true);
        QCOMPARE(histogram->lastHistogram()->red[100], 0u);
        QCOMPARE(histogram->lastHistogram()->red[30], 8u);
        // A new image marked for refresh is read at the next drawing.
        histogram->setImage(first);
        histogram->setNeedsRefresh(true);
        histogram->grab();
        QCOMPARE(histogram->lastHistogram()->red[100], 8u);
        QVERIFY(!histogram->needsRefresh());
    }

    // Under the curve, above a bin, the grey fill lies over the dark curve area.
    void aGrabShowsTheGreyFill() {
        auto empty = view();
        auto filled = view();
        const auto image = greyRow(levels({{100, 8}}));
        filled->setImage(image);
        filled->setNeedsRefresh(true);
        // x: bin 200 (not a grid line); y: 30 points above the baseline (not a grid line, far from the curve).
        const QPoint probe(10 + 200, 120 - 10 - 30);
        const QColor background = empty->grab().toImage().pixelColor(probe);
        const QColor fill = filled->grab().toImage().pixelColor(probe);
        QVERIFY2(fill.value() > background.value() + 40,
                 qPrintable(QStringLiteral("%1 over %2").arg(fill.name(), background.name())));
        QVERIFY(std::abs(fill.red() - fill.blue()) < 12);
        surfkit::ui::testing::saveScreenshot(filled.get(), QStringLiteral("HistogramView"));
    }
};

SURFKIT_UI_TEST_MAIN(HistogramViewTests)
#include "HistogramViewTests.moc"
