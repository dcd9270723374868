// The workspace's copy: and paste: with stand-in panes: the 3D view's picture offered as TIFF and PNG and rendered
// only when a reader asks (plain text gives nothing), the clipboard kept when there is nothing to copy, and paste
// refused outside the project outline.
#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QImageReader>
#include <QMimeData>
#include <QTest>

#include "Lumatex/Lumatex/Workspace/WorkspaceController.h"
#include "Lumatex/Lumatex/Workspace/tests/FakePanes.h"
#include "Platform/Imaging/ImageCodec.h"
#include "SurfkitUI/Controls/tests/UiTestSupport.h"

using namespace lumatex;
using namespace lumatex::testing;

namespace {

struct Shown {
    surfkit::ui::ViewControllerPtr owner{new TestWorkspace};
    TestWorkspace* workspace = static_cast<TestWorkspace*>(owner.get());
    std::shared_ptr<Document> document = makeDocument();
    QWidget window;
    Shown() {
        workspace->setRepresentedObject(document);
        workspace->view()->setParent(&window);
        window.resize(900, 600);
        window.show();
    }
    ~Shown() {
        workspace->view()->setParent(nullptr);
        owner.reset();
    }
};

QImage decodedPNG(const QByteArray& bytes) {
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    return QImageReader(&buffer, "png").read();
}

// The TIFF through the platform's decoder (Qt reads no TIFF here): its size and the first pixel's RGB.
std::pair<QSize, QColor> decodedTIFF(const QByteArray& bytes) {
    const auto* begin = reinterpret_cast<const std::uint8_t*>(bytes.constData());
    const auto bitmap = platform::imaging::decodeImage(std::span(begin, static_cast<std::size_t>(bytes.size())));
    if (!bitmap) return {};
    return {QSize(bitmap->width(), bitmap->height()),
            QColor::fromRgbF(bitmap->valueAt(0, 0, 0), bitmap->valueAt(0, 0, 1), bitmap->valueAt(0, 0, 2))};
}

} // namespace

class WorkspacePasteboardTests : public QObject {
    Q_OBJECT
private slots:
    void theSceneViewsPictureIsRenderedOnlyWhenAskedFor() {
        installPanes();
        Shown shown;
        FakeSceneView* scene = lastMade<FakeSceneView>();
        scene->view3D.image = QImage(8, 6, QImage::Format_RGB32);
        scene->view3D.image.fill(Qt::red);

        QGuiApplication::clipboard()->setText(QStringLiteral("before"));
        QVERIFY(shown.workspace->copyToPasteboard());
        const QMimeData* data = QGuiApplication::clipboard()->mimeData();
        QVERIFY(data);
        QCOMPARE(data->formats(), (QStringList{"image/tiff", "image/png", "text/plain"}));
        QCOMPARE(scene->view3D.renders, 0);
        QVERIFY(data->data(QStringLiteral("text/plain")).isEmpty());
        QCOMPARE(scene->view3D.renders, 0);

        const QImage png = decodedPNG(data->data(QStringLiteral("image/png")));
        const auto [tiffSize, tiffColor] = decodedTIFF(data->data(QStringLiteral("image/tiff")));
        QCOMPARE(scene->view3D.renders, 1);
        QCOMPARE(png.size(), QSize(8, 6));
        QCOMPARE(QColor(png.pixel(3, 3)), QColor(Qt::red));
        QCOMPARE(tiffSize, QSize(8, 6));
        QCOMPARE(tiffColor, QColor(Qt::red));
    }

    void nothingToCopyKeepsTheClipboardAndPasteNeedsTheOutline() {
        installPanes(false);
        Shown shown;
        QGuiApplication::clipboard()->setText(QStringLiteral("kept"));
        QVERIFY(!shown.workspace->copyToPasteboard());
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("kept"));

        // The focus is not in the project outline: nothing is pasted.
        const auto materials = shown.document->configuration().materials;
        QVERIFY(!shown.workspace->pasteFromPasteboard());
        QCOMPARE(shown.document->configuration().materials, materials);
    }
};

SURFKIT_UI_TEST_MAIN(WorkspacePasteboardTests)
#include "WorkspacePasteboardTests.moc"
