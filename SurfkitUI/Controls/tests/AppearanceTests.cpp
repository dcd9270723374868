// How icons and windows appear. Palette icons: a drawing in an ink grey, the accent blue and white is drawn in the
// palette's button-text colour and a highlight that stands out from the button colour, its white kept, in a light, a
// dark and a dark palette whose highlight hardly differs from its buttons; a palette changed while the icon lives
// changes what it draws; the disabled icon takes the disabled text colour, the on state its own drawing. Also where
// windows are put: frames fitted to a screen's free area.
#include <QApplication>
#include <QFile>
#include <QIcon>
#include <QImage>
#include <QPalette>
#include <QPixmap>
#include <QStyle>
#include <QStyleFactory>
#include <QTemporaryDir>
#include <cmath>

#include "SurfkitUI/Controls/PaletteIcon.h"
#include "SurfkitUI/Controls/WindowPlacement.h"
#include "SurfkitUI/Controls/tests/UiTestSupport.h"

using namespace surfkit::ui;

namespace {

// Three bands, 8 points high each, across a 24 x 24 drawing: ink grey, accent blue, white.
constexpr const char* bands = R"(<svg xmlns="http://www.w3.org/2000/svg" width="24" height="24" viewBox="0 0 24 24">)"
                              R"(<rect x="0" y="0" width="24" height="8" fill="#8C8C8C"/>)"
                              R"(<rect x="0" y="8" width="24" height="8" fill="#3d6fb5"/>)"
                              R"(<rect x="0" y="16" width="24" height="8" fill="#ffffff"/></svg>)";
// The on state's drawing: one band of ink.
constexpr const char* inkOnly = R"(<svg xmlns="http://www.w3.org/2000/svg" width="24" height="24" viewBox="0 0 24 24">)"
                                R"(<rect x="0" y="0" width="24" height="24" fill="#808080"/></svg>)";

double luminance(const QColor& colour) {
    const auto channel = [](double c) { return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(colour.redF()) + 0.7152 * channel(colour.greenF()) + 0.0722 * channel(colour.blueF());
}

double contrast(const QColor& a, const QColor& b) {
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QString write(const QTemporaryDir& folder, const QString& name, const char* svg) {
    const QString path = folder.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return {};
    file.write(svg);
    return path;
}

// The colour at the middle of the band (0, 1, 2) of the icon drawn 24 x 24.
QColor band(const QIcon& icon, int index, QIcon::Mode mode = QIcon::Normal, QIcon::State state = QIcon::Off) {
    const QImage image = icon.pixmap(QSize(24, 24), mode, state).toImage();
    return image.pixelColor(12, 4 + 8 * index);
}

QPalette faintHighlightPalette() {
    // A dark palette whose highlight is a deep blue hardly lighter than its buttons.
    QPalette palette = testing::darkPalette();
    palette.setColor(QPalette::Highlight, QColor(38, 62, 110));
    return palette;
}

} // namespace

class AppearanceTests : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
        QVERIFY(folder.isValid());
        bandsFile = write(folder, QStringLiteral("Bands.svg"), bands);
        onFile = write(folder, QStringLiteral("On.svg"), inkOnly);
    }
    void cleanup() { QApplication::setPalette(QApplication::style()->standardPalette()); }

    void theInkIsTheTextColourAndTheAccentStandsOut_data() {
        QTest::addColumn<QPalette>("palette");
        QTest::newRow("light") << QApplication::style()->standardPalette();
        QTest::newRow("dark") << testing::darkPalette();
        QTest::newRow("dark with a faint highlight") << faintHighlightPalette();
    }
    void theInkIsTheTextColourAndTheAccentStandsOut() {
        QFETCH(QPalette, palette);
        QApplication::setPalette(palette);
        const QIcon icon = paletteIcon(bandsFile);
        QVERIFY(!icon.isNull());
        QCOMPARE(band(icon, 0), palette.color(QPalette::ButtonText));
        QVERIFY2(contrast(band(icon, 1), palette.color(QPalette::Button)) >= 4.5, qPrintable(band(icon, 1).name()));
        QCOMPARE(band(icon, 2), QColor(Qt::white));
        // Disabled: the disabled text colour.
        QCOMPARE(band(icon, 0, QIcon::Disabled), palette.color(QPalette::Disabled, QPalette::ButtonText));
    }

    void aPaletteChangedLaterIsFollowed() {
        QApplication::setPalette(QApplication::style()->standardPalette());
        const QIcon icon = paletteIcon(bandsFile);
        const QColor light = band(icon, 0);
        QApplication::setPalette(testing::darkPalette());
        QCOMPARE(band(icon, 0), testing::darkPalette().color(QPalette::ButtonText));
        QVERIFY(band(icon, 0) != light);
    }

    void theOnStateHasItsOwnDrawingAndTwiceTheScaleItsPixels() {
        QApplication::setPalette(testing::darkPalette());
        const QIcon icon = paletteIcon(bandsFile, onFile);
        QCOMPARE(band(icon, 2, QIcon::Normal, QIcon::On), testing::darkPalette().color(QPalette::ButtonText));
        QCOMPARE(band(icon, 2, QIcon::Normal, QIcon::Off), QColor(Qt::white));
        const QPixmap sharp = icon.pixmap(QSize(24, 24), 2.0);
        QCOMPARE(sharp.size(), QSize(48, 48));
        QVERIFY(paletteIcon(folder.filePath(QStringLiteral("Missing.svg"))).isNull());
    }

    void framesAreFittedToTheScreensFreeArea_data() {
        QTest::addColumn<QRect>("frame");
        QTest::addColumn<QRect>("fitted");
        const QRect area(0, 30, 1600, 970);
        QTest::newRow("inside stays") << QRect(100, 100, 800, 600) << QRect(100, 100, 800, 600);
        QTest::newRow("larger than the area takes the area") << QRect(0, 0, 3200, 1962) << area;
        QTest::newRow("off the right and bottom moves in") << QRect(1200, 800, 800, 600) << QRect(800, 400, 800, 600);
        QTest::newRow("above the free area moves down") << QRect(50, 0, 400, 300) << QRect(50, 30, 400, 300);
        QTest::newRow("too wide and off the left") << QRect(-500, 200, 2000, 500) << QRect(0, 200, 1600, 500);
    }
    void framesAreFittedToTheScreensFreeArea() {
        QFETCH(QRect, frame);
        QFETCH(QRect, fitted);
        QCOMPARE(fittedFrame(frame, QRect(0, 30, 1600, 970)), fitted);
    }

private:
    QTemporaryDir folder;
    QString bandsFile, onFile;
};

SURFKIT_UI_TEST_MAIN(AppearanceTests)
#include "AppearanceTests.moc"
