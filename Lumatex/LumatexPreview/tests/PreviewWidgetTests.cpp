// The previewer's view in a real window under an X server: a document's scene shown from its stored camera on a
// clear background, through which the window's colour shows in either palette, the "Box" turn of the "Animate"
// setting, an unreadable document refused with no child, and the 3D view filling a resized window; and the program
// itself: its image mode without a display and its refusal of a document it cannot read.
#include <QApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <cmath>
#include <filesystem>
#include <set>

#include "Lumatex/Lumatex/App/ProcessSetup.h"
#include "Lumatex/LumatexPreview/PreviewDocument.h"
#include "Lumatex/LumatexPreview/PreviewWidget.h"
#include "Lumatex/LumatexPreview/ScenePreviewController.h"
#include "Platform/Foundation/AtomicFile.h"
#include "Platform/Foundation/UserDefaults.h"
#include "Platform/Imaging/tests/IndependentPNGReaders.h"
#include "Platform/Scene/Transform.h"
#include "SurfkitCore/PBRDocument/PBRSceneExtensions.h"
#include "SurfkitUI/Controls/tests/UiTestSupport.h"

using lumatex::PreviewWidget;
using lumatex::ScenePreviewController;
using platform::scene::Transform;

namespace {

namespace fs = std::filesystem;

const fs::path example = fs::path(LUMATEX_BINARY_DIR) / "share/lumatex/Examples/Example.pbr";
const QString previewer = QStringLiteral(LUMATEX_BINARY_DIR "/bin/lumatex-preview");

// A camera 3 m out on -x, looking at the box along +x.
Transform storedCamera() {
    return Transform::rotation(-1.5707963267948966, 0, 1, 0) * Transform::translation(-3, 0.5, 0);
}

// The number of different colours among every fourth pixel.
std::size_t colourCount(const QImage& image) {
    std::set<QRgb> colours;
    for (int y = 0; y < image.height(); y += 4)
        for (int x = 0; x < image.width(); x += 4)
            colours.insert(image.pixel(x, y));
    return colours.size();
}

} // namespace

class PreviewWidgetTests : public QObject {
    Q_OBJECT
    QTemporaryDir root_;
    fs::path folder_;
    fs::path withCamera_;

    fs::path write(const std::string& name, std::string_view text) {
        platform::foundation::writeFileAtomically(folder_ / name, text);
        return folder_ / name;
    }

    // Prepares a preview and answers how often the handler ran and with which error.
    std::pair<int, std::exception_ptr> prepare(PreviewWidget& widget, const fs::path& file) {
        int calls = 0;
        std::exception_ptr error;
        widget.preparePreviewOfFile(file, [&](std::exception_ptr e) {
            ++calls;
            error = e;
        });
        return {calls, error};
    }

private slots:
    void initTestCase() {
        surfkit::ui::testing::isolateFolders(root_);
        lumatex::setUpProcess();
        folder_ = root_.path().toStdString();
        surfkit::Configuration configuration = surfkit::Configuration::readFile(example);
        configuration.setSetting(surfkit::PBRProperty::withString(platform::scene::transformString(storedCamera())),
                                 surfkit::PBRConfigurationSetting::SettingKey::cameraTransform);
        withCamera_ = write("Camera.pbr", configuration.encodedText(true));
    }

    void showsTheSceneFromTheStoredCameraOnAClearBackground() {
        PreviewWidget widget;
        const auto [calls, error] = prepare(widget, withCamera_);
        QCOMPARE(calls, 1);
        QVERIFY(!error);
        ScenePreviewController* child = widget.scenePreviewController();
        QVERIFY(child);
        QVERIFY(child->document());
        lumatex::SceneView* view = child->sceneView();
        QVERIFY(view->scene());
        QVERIFY(view->pointOfView());
        QCOMPARE(view->pointOfView(), surfkit::defaultCameraNode(*view->scene()));
        // As the document stores it: sixteen numbers read back as single-precision values.
        const auto stored = platform::scene::transformMatrix(platform::scene::transformString(storedCamera()));
        QCOMPARE(view->pointOfView()->transform(), *stored);
        const auto* background = view->scene()->background()->contents().get<platform::foundation::Color>();
        QVERIFY(background);
        QCOMPARE(background->alpha(), 0.0);
        // A document without a stored camera keeps the scene's own.
        PreviewWidget plain;
        prepare(plain, example);
        QVERIFY(plain.scenePreviewController()->sceneView()->pointOfView());
        QVERIFY(!(plain.scenePreviewController()->sceneView()->pointOfView()->transform() == *stored));

        widget.resize(480, 360);
        widget.show();
        QVERIFY(QTest::qWaitForWindowExposed(&widget));
        // Frames come from the view's own thread: the one drawn in full once the view is still.
        QTRY_VERIFY_WITH_TIMEOUT(view->shownQuality() == lumatex::SceneView::FrameQuality::full, 30000);
        const QImage shown = view->snapshot();
        QVERIFY2(colourCount(shown) > 50, "the window shows the material, not one colour");
        surfkit::ui::testing::saveScreenshot(&widget, QStringLiteral("lumatex-preview-example"));
        // Where the clear background shows (the corners, beside the box), the window's colour, in either palette.
        QCOMPARE(shown.pixelColor(2, 2).rgb(), widget.palette().color(QPalette::Window).rgb());
        const QPalette light = QApplication::palette();
        QApplication::setPalette(surfkit::ui::testing::darkPalette());
        QTRY_COMPARE(view->snapshot().pixelColor(2, 2).rgb(),
                     surfkit::ui::testing::darkPalette().color(QPalette::Window).rgb());
        surfkit::ui::testing::saveScreenshot(&widget, QStringLiteral("lumatex-preview-example-dark"));
        QApplication::setPalette(light);
    }

    void onlyABoxTurnsAndOnlyWithAnimateOn_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("animate");
        QTest::addColumn<bool>("turns");
        QTest::newRow("Box, on") << "Box" << true << true;
        QTest::newRow("box, on") << "box" << true << false;
        QTest::newRow("BOX, on") << "BOX" << true << false;
        QTest::newRow("Box, off") << "Box" << false << false;
        QTest::newRow("Tile, on") << "Tile" << true << false;
    }
    void onlyABoxTurnsAndOnlyWithAnimateOn() {
        QFETCH(QString, name);
        QFETCH(bool, animate);
        QFETCH(bool, turns);
        QCOMPARE(ScenePreviewController::turns(name.toStdString(), animate), turns);
    }

    void theBoxTurnsAQuarterTurnOnceOver2500Milliseconds() {
        auto& defaults = platform::foundation::UserDefaults::standard();
        defaults.setBool(ScenePreviewController::animateKey, true);
        PreviewWidget widget;
        prepare(widget, example);
        defaults.removeObject(ScenePreviewController::animateKey);
        ScenePreviewController* child = widget.scenePreviewController();
        QVERIFY(child);
        QVariantAnimation* spin = child->spinAnimation();
        QVERIFY(spin);
        QCOMPARE(spin->objectName(), QString(ScenePreviewController::spinAnimationKey));
        QCOMPARE(spin->duration(), 2500);
        QCOMPARE(spin->loopCount(), 1);
        QCOMPARE(spin->startValue().toFloat(), 0.0f);
        QCOMPARE(spin->endValue().toFloat(), 1.570796251296997f);
        const auto box = surfkit::firstVisibleNode(*child->sceneView()->scene());
        QCOMPARE(box->name(), std::optional<std::string>("Box"));
        // Halfway the box has turned an eighth about y: its x axis lies between x and -z.
        spin->pause();
        spin->setCurrentTime(1250);
        const Transform half = box->transform();
        const double angle = std::atan2(-half.m13, half.m11);
        QVERIFY2(std::abs(angle - 1.570796251296997 / 2) < 1e-3, qPrintable(QString::number(angle)));
        QCOMPARE(half.m12, 0.0);
        spin->resume();
        QTRY_VERIFY_WITH_TIMEOUT(spin->state() == QAbstractAnimation::Stopped, 5000);
    }

    void anUnreadableDocumentGivesItsErrorAndNoChild() {
        const fs::path corrupt = write("corrupt.pbr", "{\"materials\": [");
        const fs::path file = write("file.pbrp", "a file, not a package folder");
        for (const fs::path& input : {corrupt, file, folder_ / "missing.pbrp"}) {
            PreviewWidget widget;
            const auto [calls, error] = prepare(widget, input);
            QCOMPARE(calls, 1);
            QVERIFY(error);
            QVERIFY(!widget.scenePreviewController());
        }
    }

    void theViewFillsTheWindowWhenItIsResized() {
        PreviewWidget widget;
        prepare(widget, example);
        widget.resize(320, 240);
        widget.show();
        QVERIFY(QTest::qWaitForWindowExposed(&widget));
        for (const QSize size : {QSize(640, 480), QSize(300, 500)}) {
            widget.resize(size);
            QTRY_COMPARE(widget.scenePreviewController()->sceneView()->size(), size);
            QCOMPARE(widget.scenePreviewController()->sceneView()->mapTo(&widget, QPoint(0, 0)), QPoint(0, 0));
        }
    }

    void theProgramWritesItsImageWithoutADisplay() {
        const QString out = root_.filePath("preview.png");
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove("DISPLAY");
        environment.remove("WAYLAND_DISPLAY");
        environment.remove("QT_QPA_PLATFORM");
        process.setProcessEnvironment(environment);
        process.start(previewer, {"-s", "200", QString::fromStdString(example.string()), out});
        QVERIFY(process.waitForFinished(120000));
        QCOMPARE(process.exitCode(), 0);
        QVERIFY(platform::imaging::testing::independentReadersAcceptPNG(fs::path(out.toStdString())));
        const QImage image(out);
        QCOMPARE(image.size(), QSize(200, 200));
        QVERIFY(colourCount(image) > 50);
        // A bad size writes nothing.
        const QString bad = root_.filePath("bad.png");
        process.start(previewer, {"-s", "0", QString::fromStdString(example.string()), bad});
        QVERIFY(process.waitForFinished(60000));
        QVERIFY(process.exitCode() != 0);
        QVERIFY(!QFile::exists(bad));
    }

    void theProgramRefusesAnUnreadableDocumentBeforeAnyWindow() {
        const fs::path corrupt = write("refused.pbr", "not json at all");
        QProcess process;
        process.start(previewer, {QString::fromStdString(corrupt.string())});
        // A window would keep the program running until it is closed.
        QVERIFY(process.waitForFinished(30000));
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QVERIFY(process.exitCode() != 0);
        QVERIFY(process.readAllStandardError().startsWith("lumatex-preview: "));
    }
};

SURFKIT_UI_TEST_MAIN(PreviewWidgetTests)
#include "PreviewWidgetTests.moc"
