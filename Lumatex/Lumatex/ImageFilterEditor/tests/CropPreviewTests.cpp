// The crop previews: no correction at the default crop and one per changed corner set, the seam preview against
// the half-shifted source, the result size reported at and off the default crop, the double clicks that open,
// close and re-target the enlarged preview, the pointer passed from the enlarged tile preview to the overlay, and a
// large photo's previews rendered reduced while the crop size stays the full one.
#include <QtTest>

#include "Lumatex/Lumatex/ImageFilterEditor/CropPreviewController.h"
#include "Lumatex/Lumatex/ImageFilterEditor/MapImage.h"
#include "Platform/Imaging/ImageConversions.h"
#include "SurfkitCore/PBRFilter/AlbedoFilter.h"
#include "SurfkitUI/Controls/tests/UiTestSupport.h"

using namespace lumatex;
namespace imaging = platform::imaging;

namespace {

// RGB 8-bit, each pixel (x * 30, y * 30, 90).
imaging::BitmapPtr gradient(int width, int height) {
    std::vector<std::uint8_t> pixels;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            pixels.insert(pixels.end(), {std::uint8_t(x * 30), std::uint8_t(y * 30), 90, 255});
    return imaging::Bitmap::make(width, height, 4, imaging::ComponentType::UInt8, imaging::ColorModel::sRGB,
                                 std::move(pixels));
}

// Two clicks as the window system delivers them (press, release, double-click press, release), well apart from the
// last pair.
void doubleClick(QWidget* view) {
    static ulong time = 10000;
    time += 10000;
    for (auto [type, at] :
         {std::pair{QEvent::MouseButtonPress, time}, std::pair{QEvent::MouseButtonDblClick, time + 100}}) {
        QMouseEvent press(type, QPointF(20, 20), view->mapToGlobal(QPointF(20, 20)), Qt::LeftButton, Qt::LeftButton,
                          {});
        press.setTimestamp(at);
        QApplication::sendEvent(view, &press);
        QMouseEvent release(QEvent::MouseButtonRelease, QPointF(20, 20), view->mapToGlobal(QPointF(20, 20)),
                            Qt::LeftButton, Qt::NoButton, {});
        release.setTimestamp(at + 20);
        QApplication::sendEvent(view, &release);
    }
}

struct Pointer : MovePointerDelegate {
    std::vector<QPointF> moves;
    void pointerMoved(QWidget*, QPointF p) override { moves.push_back(p); }
    int entered = 0, exited = 0;
    void pointerEntered(QWidget*) override { ++entered; }
    void pointerExited(QWidget*) override { ++exited; }
};

struct Fixture {
    imaging::BitmapPtr source = gradient(8, 6);
    surfkit::ImageFilterPtr filter = surfkit::AlbedoFilter::make();
    Pointer overlay;
    CropPreviewController controller;
    QWidget window;
    Fixture() {
        filter->setSourceImage(source);
        controller.setMovePointerDelegate(&overlay);
        auto* v = controller.view();
        v->setParent(&window);
        v->setGeometry(0, 0, 202, 500);
        window.resize(600, 520);
        window.show();
        controller.setRepresentedObject(filter);
    }
};

std::vector<surfkit::ControlPoint> inner() {
    return {{"inputTopLeft", {0.25, 0.75}},
            {"inputTopRight", {0.75, 0.75}},
            {"inputBottomRight", {0.75, 0.25}},
            {"inputBottomLeft", {0.25, 0.25}}};
}

} // namespace

class CropPreviewTests : public QObject {
    Q_OBJECT
private slots:
    // The editor's overlay goes when the edit ends; the loaded previews, hidden after it, report to it no more.
    void aDelegateTakenBackReachesTheLoadedPreviews() {
        Fixture f;
        const auto pointerEvents = [&] {
            for (QWidget* view : std::initializer_list<QWidget*>{f.controller.cropView(), f.controller.tileView(),
                                                                 f.controller.affineTransformView()}) {
                QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
                QApplication::sendEvent(view, &enter);
                QEvent leave(QEvent::Leave);
                QApplication::sendEvent(view, &leave);
            }
        };
        pointerEvents();
        QCOMPARE(f.overlay.entered, 3);
        QCOMPARE(f.overlay.exited, 3);
        f.controller.setMovePointerDelegate(nullptr);
        pointerEvents();
        QCOMPARE(f.overlay.entered, 3);
        QCOMPARE(f.overlay.exited, 3);
    }

    void theDefaultCropBuildsNoCorrection() {
        Fixture f;
        CropImageView* crop = f.controller.cropView();
        QCOMPARE(crop->corrections(), 0);
        QCOMPARE(crop->image().size(), QSize(8, 6));
        QCOMPARE(f.controller.cropSize(), std::optional<QSizeF>(QSizeF(8, 6)));

        CropView overlay;
        overlay.setCurvePoints(inner());
        f.controller.cropViewDidChange(&overlay);
        QCOMPARE(crop->corrections(), 1);
        QVERIFY(crop->resultImage());
        const QSizeF result(crop->resultImage()->width(), crop->resultImage()->height());
        QVERIFY(result.width() < 8 && result.height() < 6);
        QCOMPARE(f.controller.cropSize(), std::optional<QSizeF>(result));
        // The other two follow the new result.
        QCOMPARE(f.controller.tileView()->sourceImage(), crop->resultImage());
        QCOMPARE(f.controller.affineTransformView()->sourceImage(), crop->resultImage());

        f.controller.setRepresentedObject({});
        QVERIFY(crop->image().isNull() && f.controller.tileView()->image().isNull());
        QVERIFY(!f.controller.cropSize());
    }

    // A photo larger than the previews: the three are rendered from a result of at most previewMaxSize pixels on its
    // longer side, while the crop size is that of the correction at the photo's own resolution.
    void aLargePhotoIsPreviewedReducedAndMeasuredFull() {
        Fixture f;
        const imaging::BitmapPtr large = gradient(1200, 900);
        auto filter = surfkit::AlbedoFilter::make();
        filter->setSourceImage(large);
        f.controller.setRepresentedObject(surfkit::ImageFilterPtr(filter));
        const int limit = CropPreviewController::previewMaxSize;
        QCOMPARE(f.controller.cropSize(), std::optional<QSizeF>(QSizeF(1200, 900)));
        QCOMPARE(f.controller.cropView()->image().size(), QSize(limit, limit * 3 / 4));

        CropView overlay;
        overlay.setCurvePoints(inner());
        f.controller.cropViewDidChange(&overlay);
        std::vector<imaging::Point> corners;
        for (const surfkit::ControlPoint& point : inner())
            corners.push_back({point.vector.x, point.vector.y});
        const imaging::BitmapPtr full =
            imaging::makeBitmap(imaging::croppedBy(imaging::Image::fromBitmap(large), corners));
        QVERIFY(full);
        QCOMPARE(f.controller.cropSize(), std::optional<QSizeF>(QSizeF(full->width(), full->height())));
        const imaging::BitmapPtr shown = f.controller.cropView()->resultImage();
        QVERIFY(std::max(shown->width(), shown->height()) <= limit);
        QVERIFY(std::abs(double(shown->width()) / shown->height() - double(full->width()) / full->height()) < 0.01);
        for (CropImageView* derived : {static_cast<CropImageView*>(f.controller.tileView()),
                                       static_cast<CropImageView*>(f.controller.affineTransformView())})
            QCOMPARE(derived->image().size(), QSize(shown->width(), shown->height()));
    }

    void theSeamPreviewShiftsByHalf() {
        Fixture f;
        const QImage seam = f.controller.affineTransformView()->image();
        const QImage source = mapImage(f.source);
        QCOMPARE(seam.size(), source.size());
        for (int y = 0; y < 6; ++y)
            for (int x = 0; x < 8; ++x)
                QCOMPARE(seam.pixelColor(x, y), source.pixelColor((x + 4) % 8, (y + 3) % 6));
        QCOMPARE(f.controller.tileView()->image().size(), source.size());
    }

    void doubleClicksOpenCloseAndRetarget() {
        Fixture f;
        CropImageView* crop = f.controller.cropView();
        TileImageView* tile = f.controller.tileView();
        doubleClick(crop);
        QVERIFY(f.controller.imagePreviewController());
        QCOMPARE(f.controller.previewImage(), crop);
        QCOMPARE(f.controller.imagePreviewController()->previewMethod(), CropPreviewMethod::crop);
        doubleClick(crop);
        QVERIFY(!f.controller.imagePreviewController());
        doubleClick(crop);
        QVERIFY(f.controller.imagePreviewController());
        doubleClick(tile);
        QCOMPARE(f.controller.previewImage(), tile);
        QCOMPARE(f.controller.imagePreviewController()->previewMethod(), CropPreviewMethod::tile);
        QCOMPARE(f.controller.imagePreviewController()->imageView()->image(), tile->image());

        // The enlarged tile preview's pointer reaches the overlay through the tile view's own conversion.
        f.controller.pointerMoved(nullptr, QPointF(0.5, 0.5));
        QCOMPARE(f.overlay.moves.size(), std::size_t(1));
        QVERIFY(std::abs(f.overlay.moves[0].x() - 0.5) < 1e-5 && std::abs(f.overlay.moves[0].y() - 0.5) < 1e-5);
        f.controller.pointerMoved(nullptr, QPointF(0.25, 0.9));
        const QPointF fromTile = f.overlay.moves.back();
        QVERIFY(std::abs(fromTile.x() - 0.75) < 1e-5 && std::abs(fromTile.y() - 0.7) < 1e-4);
    }
};

SURFKIT_UI_TEST_MAIN(CropPreviewTests)
#include "CropPreviewTests.moc"
