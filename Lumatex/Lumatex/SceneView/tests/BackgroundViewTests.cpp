// The background image's place in the view: centred, fitted whole (aspect) or covering the view (aspect fill), and
// nothing without contents; the toggles of what is shown and of the fit.
#include <QTest>

#include "Lumatex/Lumatex/SceneView/BackgroundView.h"
#include "SurfkitUI/Controls/tests/UiTestSupport.h"

using lumatex::BackgroundView;

// Each test drives a bare BackgroundView with no scene or renderer behind it, so a result depends
// only on the image, the fit and the size passed in. The table test starts a new view for every
// row and asks for the rectangle in a fixed area. The other test walks one view through a chain of
// toggles in which each check builds on the state left by the step before.
class BackgroundViewTests : public QObject {
    Q_OBJECT
private slots:
    void contentsRect_data() {
        QTest::addColumn<QSize>("image");
        QTest::addColumn<bool>("fill");
        QTest::addColumn<QRectF>("expected");
        // In a view of 400 x 300.
        QTest::newRow("wide image, fitted") << QSize(200, 50) << false << QRectF(0, 100, 400, 100);
        // Filling takes the larger of 400 / 200 and 300 / 50, so a scale of 6: 1200 x 300, with
        // the surplus 800 split evenly and x at -400.
        QTest::newRow("wide image, filling") << QSize(200, 50) << true << QRectF(-400, 0, 1200, 300);
        QTest::newRow("tall image, fitted") << QSize(100, 300) << false << QRectF(150, 0, 100, 300);
        // The scale is 400 / 100 = 4, so the height is 1200 and y is (300 - 1200) / 2 = -450.
        QTest::newRow("tall image, filling") << QSize(100, 300) << true << QRectF(0, -450, 400, 1200);
        QTest::newRow("no image") << QSize() << false << QRectF();
    }
    void contentsRect() {
        QFETCH(QSize, image);
        QFETCH(bool, fill);
        QFETCH(QRectF, expected);
        BackgroundView background;
        // The row without an image has an invalid size and skips the setter, which leaves the view
        // without contents.
        if (image.isValid()) {
            QImage picture(image, QImage::Format_RGB32);
            picture.fill(Qt::blue);
            background.setBackgroundImage(picture);
        }
        // A new view starts fitted, so one toggle is enough to fill.
        if (fill) background.toggleAspect();
        QCOMPARE(background.contentsRect(QSizeF(400, 300)), expected);
    }

    void theTogglesSwitchWhatIsShownAndTheFit() {
        BackgroundView background;
        QCOMPARE(background.gravity(), BackgroundView::Gravity::resizeAspect);
        // Without an image, showing it shows nothing.
        background.toggleImage();
        QVERIFY(!background.isImageVisible());
        QImage picture(8, 8, QImage::Format_RGB32);
        picture.fill(Qt::blue);
        background.setBackgroundImage(picture);
        QVERIFY(background.isImageVisible());
        background.toggleImage();
        QVERIFY(!background.isImageVisible());
        // Hiding keeps the image, or the next toggle would have nothing to show.
        QVERIFY(!background.backgroundImage().isNull());
        background.toggleImage();
        QVERIFY(background.isImageVisible());
        background.toggleAspect();
        QCOMPARE(QLatin1String(BackgroundView::gravityName(background.gravity())), QLatin1String("resizeAspectFill"));
        background.toggleAspect();
        QCOMPARE(QLatin1String(BackgroundView::gravityName(background.gravity())), QLatin1String("resizeAspect"));
        background.setBackgroundImage(QImage());
        QVERIFY(!background.isImageVisible());
    }
};

SURFKIT_UI_TEST_MAIN(BackgroundViewTests)
#include "BackgroundViewTests.moc"
