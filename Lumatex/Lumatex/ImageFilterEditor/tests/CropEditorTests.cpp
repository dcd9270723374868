// The crop editor put together (the photo in a magnifying view, the crop overlay over it, the previews in the side
// panel): a corner dragged with the mouse reaches the previews once, on release; screenshots in the light and the
// dark palette (run with QT_SCALE_FACTOR=2 for the doubled one).
#include <QtTest>

#include "Lumatex/Lumatex/ImageFilterEditor/CropPreviewController.h"
#include "Lumatex/Lumatex/ImageFilterEditor/EditorViewController.h"
#include "Lumatex/Lumatex/ImageFilterEditor/MapImage.h"
#include "SurfkitCore/PBRFilter/AlbedoFilter.h"
#include "SurfkitUI/Controls/tests/UiTestSupport.h"

using namespace lumatex;
namespace imaging = platform::imaging;

namespace {

// A tiled floor seen at an angle: checks of two browns with grout lines.
imaging::BitmapPtr photo(int width, int height) {
    std::vector<std::uint8_t> pixels;
    // Room for four bytes a pixel; the cast comes first so that the product is computed in
    // std::size_t, not int.
    pixels.reserve(static_cast<std::size_t>(width) * height * 4);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // A pixel is grout in the first four columns or rows of each 128-pixel check, and this
            // is tested before the check's colour: x = 130 leaves 2, so it is grout.
            const bool grout = x % 128 < 4 || y % 128 < 4;
            // The parity of column plus row alternates the checks: pixel (200, 10) lies in check
            // (1, 0), sum 1, dark; (200, 200) in (1, 1), sum 2, light.
            const bool dark = ((x / 128) + (y / 128)) % 2;
            const std::uint8_t r = grout  ? 210
                                   : dark ? 120
                                          : 170,
                               g = grout  ? 205
                                   : dark ? 80
                                          : 120,
                               b = grout  ? 195
                                   : dark ? 50
                                          : 80;
            pixels.insert(pixels.end(), {r, g, b, 255});
        }
    return imaging::Bitmap::make(width, height, 4, imaging::ComponentType::UInt8, imaging::ColorModel::sRGB,
                                 std::move(pixels));
}

// Stands between the overlay and the previews so that the reports can be counted on their way
// through. The previews pointer is followed unchecked, so it must be set before the relay becomes
// the overlay's delegate.
struct Relay : CropViewDelegate {
    CropPreviewController* previews = nullptr;
    int reports = 0;
    void cropViewDidChange(CropView* sender) override {
        ++reports;
        previews->cropViewDidChange(sender);
    }
};

} // namespace

class CropEditorTests : public QObject {
    Q_OBJECT
private slots:
    void aDraggedCornerReachesThePreviews_data() {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }
    void aDraggedCornerReachesThePreviews() {
        QFETCH(bool, dark);
        // The palette belongs to the whole application, so the one in force is kept here and put
        // back on the last line; the light row runs with it as it is.
        const QPalette before = QApplication::palette();
        if (dark) QApplication::setPalette(surfkit::ui::testing::darkPalette());
        const imaging::BitmapPtr source = photo(1024, 768);
        auto filter = surfkit::AlbedoFilter::make();
        filter->setSourceImage(source);

        EditorViewController editor;
        editor.view();
        editor.setRepresentedObject(surfkit::ImageFilterPtr(filter));
        auto* content = new QWidget;
        // Sized before the image view is made, because the view takes its geometry from the
        // content's rect.
        content->resize(512, 384);
        auto* image = new MagnifyImageView(content);
        image->setGeometry(content->rect());
        image->setImage(mapImage(source));
        image->setInset(QPointF(10, 10));
        image->setIsEditing(true);
        auto* crop = new CropView(content);
        // Grown outwards by the same 10 points as the inset, so that the overlay has a margin for
        // its handles and the corners of the default crop lie on the corners of the shown photo.
        const QRectF shown = image->imageRect().adjusted(-10, -10, 10, 10);
        crop->setGeometry(shown.toRect());
        editor.replaceLeftContent(content);
        editor.updateToolbar();

        CropPreviewController previews;
        previews.setMovePointerDelegate(crop);
        QWidget* panel = previews.view();
        panel->setParent(editor.rightContent());
        panel->setGeometry(0, 0, EditorViewController::sidePanelWidth, 384);
        // The same filter object as the editor's, so both sides work from one source photo.
        previews.setRepresentedObject(surfkit::ImageFilterPtr(filter));
        Relay relay;
        relay.previews = &previews;
        crop->setCropDelegate(&relay);

        QWidget* window = editor.view();
        window->setWindowTitle(QStringLiteral("Import Photo"));
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        QCOMPARE(previews.cropSize(), std::optional<QSizeF>(QSizeF(1024, 768)));

        // The top-right corner, 10 points in from the overlay's edge, dragged 60 left and 40 down.
        const QPoint corner(crop->width() - 10, 10);
        QTest::mousePress(crop, Qt::LeftButton, {}, corner);
        // Four moves of (-15, 10) each; the last ends at (-60, 40), where the button is then
        // released.
        for (int step = 1; step <= 4; ++step)
            QTest::mouseMove(crop, corner + QPoint(-15 * step, 10 * step));
        // Checked with the button still down: the moves alone must not reach the delegate, or each
        // of them would cost a perspective correction.
        QCOMPARE(relay.reports, 0);
        QTest::mouseRelease(crop, Qt::LeftButton, {}, corner + QPoint(-60, 40));
        QCOMPARE(relay.reports, 1);
        QVERIFY(!isDefaultCrop(crop->curvePoints()));
        // One correction for the whole drag, although the corner moved four times.
        QCOMPARE(previews.cropView()->corrections(), 1);
        const auto size = previews.cropSize();
        // The optional is tested before it is read. Pulling the corner in and down makes the
        // result smaller on both sides.
        QVERIFY(size && size->width() < 1024 && size->height() < 768);
        // Runs the event loop for a moment, so that pending repaints are done before the window is
        // captured.
        QTest::qWait(50);
        // The scale becomes part of the file name, as in CropEditor-dark-x2, so a doubled run does
        // not overwrite the plain one.
        const QString scale = qEnvironmentVariable("QT_SCALE_FACTOR", QStringLiteral("1"));
        const QString file = surfkit::ui::testing::saveScreenshot(
            window,
            QStringLiteral("CropEditor-%1-x%2").arg(dark ? QStringLiteral("dark") : QStringLiteral("light"), scale));
        QVERIFY(QFile::exists(file));
        QApplication::setPalette(before);
    }
};

SURFKIT_UI_TEST_MAIN(CropEditorTests)
#include "CropEditorTests.moc"
