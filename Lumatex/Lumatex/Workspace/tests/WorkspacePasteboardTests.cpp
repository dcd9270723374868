// The workspace's copy: and paste: with stand-in panes: the 3D view's picture offered as TIFF and PNG and rendered
// only when a reader asks (plain text gives nothing), the clipboard kept when there is nothing to copy, paste
// refused outside the outlines, and paste into the library while its outline has the focus (the clipboard's package
// as bytes or as a file list; a file list that names no package refused with the alert).
#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QMessageBox>
#include <QMimeData>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include "Lumatex/Lumatex/App/AppDelegate.h"
#include "Lumatex/Lumatex/Workspace/WorkspaceController.h"
#include "Lumatex/Lumatex/Workspace/tests/FakePanes.h"
#include "Platform/Foundation/MainQueue.h"
#include "Platform/Imaging/ImageCodec.h"
#include "SurfkitUI/Controls/QtPasteboard.h"
#include "SurfkitUI/Controls/tests/UiTestSupport.h"

using namespace lumatex;
using namespace lumatex::testing;

namespace {

// Keeps a workspace in a visible window for one test. The members after owner borrow from it or
// sit beside it: workspace is the same object under its own type and is valid only until
// owner.reset().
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
        // The view is taken out of the window first because a Qt parent deletes its children. The
        // window would otherwise delete a widget that belongs to the controller.
        workspace->view()->setParent(nullptr);
        owner.reset();
    }
};

// Names the format, so bytes in another format fail to decode. A failure gives a null image of
// size 0 x 0, which the size comparison in the test catches.
QImage decodedPNG(const QByteArray& bytes) {
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    return QImageReader(&buffer, "png").read();
}

// The TIFF through the platform's decoder (Qt reads no TIFF here): its size and the first pixel's RGB.
std::pair<QSize, QColor> decodedTIFF(const QByteArray& bytes) {
    // The span only borrows the bytes, so the byte array has to live until decodeImage() returns.
    const auto* begin = reinterpret_cast<const std::uint8_t*>(bytes.constData());
    const auto bitmap = platform::imaging::decodeImage(std::span(begin, static_cast<std::size_t>(bytes.size())));
    // A failed decode gives an invalid size (-1 x -1) and an invalid colour, which match no
    // expected value.
    if (!bitmap) return {};
    return {QSize(bitmap->width(), bitmap->height()),
            QColor::fromRgbF(bitmap->valueAt(0, 0, 0), bitmap->valueAt(0, 0, 1), bitmap->valueAt(0, 0, 2))};
}

// Runs the queued work and answers the alert it shows: the alert's message, or nothing without one.
QString answerAlert() {
    QString message;
    // A modal alert shown by the queued work runs its own event loop inside drain(), and drain()
    // does not return before the alert closes. The timer ticks in that loop and closes it. Without
    // an alert no loop runs here, the timer does not tick and the message stays empty.
    QTimer closer;
    closer.setInterval(20);
    QObject::connect(&closer, &QTimer::timeout, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            message = box->text();
            box->done(0);
        }
    });
    // Has to run before drain(), since nothing after that call is reached while an alert is open.
    closer.start();
    platform::foundation::MainQueue::drain();
    return message;
}

} // namespace

class WorkspacePasteboardTests : public QObject {
    Q_OBJECT
private slots:
    void theSceneViewsPictureIsRenderedOnlyWhenAskedFor() {
        installPanes();
        Shown shown;
        FakeSceneView* scene = lastMade<FakeSceneView>();
        // Width and height differ, so a picture with its sides swapped would fail the size checks.
        scene->view3D.image = QImage(8, 6, QImage::Format_RGB32);
        scene->view3D.image.fill(Qt::red);

        // Old content that the copy has to replace: if it stayed, the list of formats below would
        // not start with the two image types.
        QGuiApplication::clipboard()->setText(QStringLiteral("before"));
        QVERIFY(shown.workspace->copyToPasteboard());
        const QMimeData* data = QGuiApplication::clipboard()->mimeData();
        QVERIFY(data);
        QCOMPARE(data->formats(), (QStringList{"image/tiff", "image/png", "text/plain"}));
        // Offering the formats and listing them renders nothing. The text format is listed too,
        // yet reading it gives no bytes and still costs no rendering.
        QCOMPARE(scene->view3D.renders, 0);
        QVERIFY(data->data(QStringLiteral("text/plain")).isEmpty());
        QCOMPARE(scene->view3D.renders, 0);

        const QImage png = decodedPNG(data->data(QStringLiteral("image/png")));
        const auto [tiffSize, tiffColor] = decodedTIFF(data->data(QStringLiteral("image/tiff")));
        // Two formats were read but the view rendered once, so the second read reuses the first
        // one's picture.
        QCOMPARE(scene->view3D.renders, 1);
        QCOMPARE(png.size(), QSize(8, 6));
        QCOMPARE(QColor(png.pixel(3, 3)), QColor(Qt::red));
        QCOMPARE(tiffSize, QSize(8, 6));
        QCOMPARE(tiffColor, QColor(Qt::red));
    }

    // The first column picks how the clipboard is filled, the second lists the calls the library
    // pane should get and the third holds the alert's text, empty for no alert.
    void pasteIntoTheLibraryWhileItsOutlineHasTheFocus_data() {
        QTest::addColumn<QString>("clipboard");
        QTest::addColumn<QStringList>("pasted");
        QTest::addColumn<QString>("alert");
        QTest::newRow("a package's bytes") << "bytes" << QStringList{"library.pasteMaterial(CopyMaterial.pbrp)"} << "";
        QTest::newRow("a file list naming a package")
            << "package" << QStringList{"library.pasteMaterial(Wood.pbrp)"} << "";
        // The folder is named Wood.pbrp here as well but holds only Image.jpg, so the extension
        // alone does not make a package.
        QTest::newRow("a file list naming no package") << "folder" << QStringList{} << "Import failed";
        QTest::newRow("no package at all") << "text" << QStringList{} << "";
        QTest::newRow("the library cannot write it")
            << "failing" << QStringList{"library.pasteMaterial(CopyMaterial.pbrp)"} << "Import failed";
    }
    void pasteIntoTheLibraryWhileItsOutlineHasTheFocus() {
        QFETCH(QString, clipboard);
        QFETCH(QStringList, pasted);
        QFETCH(QString, alert);
        // The workspace reads the general pasteboard, so it is joined to Qt's clipboard for this
        // test and taken away again at the end.
        surfkit::Pasteboard::setGeneral(std::make_shared<surfkit::ui::QtPasteboard>());
        AppDelegate delegate(nullptr);
        installPanes();
        Shown shown;
        // Qt gives keyboard focus only within the active window, so the focus check below depends
        // on this wait.
        QVERIFY(QTest::qWaitForWindowActive(&shown.window));
        shown.workspace->showLeftTab(1);
        QWidget* outline = shown.workspace->libraryViewController()->outlineView();
        QTRY_VERIFY(outline->hasFocus());

        QTemporaryDir folder;
        // Creates the parent folders first, because QFile does not make them.
        // "Wood.pbrp/Image.jpg" thus makes the folder Wood.pbrp and one file in it.
        auto write = [&](const QString& name) {
            QDir().mkpath(QFileInfo(folder.filePath(name)).path());
            QFile file(folder.filePath(name));
            file.open(QIODevice::WriteOnly);
            file.write("{}");
        };
        if (clipboard == "bytes" || clipboard == "failing") {
            auto package = platform::foundation::FileWrapper::directoryWithFileWrappers();
            package->addRegularFile({'{', '}'}, "Configuration.json");
            package->setPreferredFilename("CopyMaterial.pbrp");
            QVERIFY(surfkit::Pasteboard::general()->writeFileWrapper(*package));
        }
        if (clipboard == "package" || clipboard == "folder") {
            write(clipboard == "package" ? QStringLiteral("Wood.pbrp/Configuration.json")
                                         : QStringLiteral("Wood.pbrp/Image.jpg"));
            auto* data = new QMimeData;
            // The list names the folder itself and not the file inside it.
            data->setUrls({QUrl::fromLocalFile(folder.filePath(QStringLiteral("Wood.pbrp")))});
            // The clipboard takes ownership of the data, so it is not deleted here.
            QGuiApplication::clipboard()->setMimeData(data);
        }
        if (clipboard == "text") QGuiApplication::clipboard()->setText(QStringLiteral("Wood"));
        auto* library = lastMade<FakeLibraryOutline>();
        if (clipboard == "failing") library->onPaste = [] { throw std::runtime_error("the disk is full"); };

        // Drops the calls made while the window was set up, so that only those of the paste are
        // compared.
        paneLog().take();
        const auto materials = shown.document->configuration().materials;
        // True only when something was pasted without an alert: "bytes" gives true, "text" gives
        // false because nothing is pasted, and "failing" gives false although the library was
        // called.
        QCOMPARE(shown.workspace->pasteFromPasteboard(), alert.isEmpty() && !pasted.isEmpty());
        // The alert comes from queued work, after pasteFromPasteboard() has already returned.
        QCOMPARE(answerAlert(), alert);
        QCOMPARE(paneLog().of(QStringLiteral("library.pasteMaterial")), pasted);
        // The document takes nothing of it.
        QCOMPARE(shown.document->configuration().materials, materials);
        surfkit::Pasteboard::setGeneral(nullptr);
    }

    void nothingToCopyKeepsTheClipboardAndPasteNeedsTheOutline() {
        installPanes(false);
        Shown shown;
        // Known content, so that a copy which clears the clipboard before it finds nothing to
        // offer would show.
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
