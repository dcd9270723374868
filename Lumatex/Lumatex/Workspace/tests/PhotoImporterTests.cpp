// A photo brought in by pasting, by a drop of a file or through the "Import Photo…" file dialog: it opens in the
// floating "Import Photo" window, cropping starts by itself, Apply imports a JPEG with one undoable "Set Image File",
// Cancel imports nothing, and the next photo opens a new window. A file is read by our own decoders, upright, at any
// size and depth; one that gives no photo opens nothing and is named in an alert with the reason.
#include <QFileDialog>
#include <QMessageBox>
#include <QMimeData>
#include <QtTest>
#include <fstream>

#include "Lumatex/Lumatex/Workspace/PhotoImporter.h"
#include "Platform/Foundation/UndoManager.h"
#include "Platform/Foundation/UserDefaults.h"
#include "Platform/Imaging/ImageCodec.h"
#include "Platform/Imaging/tests/CodecFixtures.h"
#include "SurfkitUI/Controls/tests/UiTestSupport.h"

using namespace lumatex;
using platform::foundation::UserDefaults;

namespace {

std::shared_ptr<surfkit::PBRDocument> document() {
    surfkit::Configuration configuration;
    configuration.materials = {"Wood"};
    configuration.materialConfig = {{"Wood", surfkit::MaterialConfig("Wood")}};
    auto made = std::make_shared<surfkit::PBRDocument>(configuration);
    made->undoManager()->setGroupsByEvent(false);
    made->modifyConfiguration([](surfkit::Configuration& c) { c.setCurrentMaterial("Wood", {}); });
    return made;
}

QImage checks() {
    QImage image(96, 64, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, ((x / 16 + y / 16) % 2) ? qRgb(150, 90, 40) : qRgb(210, 170, 110));
    return image;
}

// Waits until the crop editor of the running import is open and answers it.
EditorViewController* openEditor(PhotoImporter& importer) {
    ImportPhotoViewController* import = importer.importViewController();
    if (!import) return nullptr;
    FilterPreviewViewController* container = import->filterPreviewController();
    if (!QTest::qWaitFor([&] { return container->editorWindow() && container->editView(); })) return nullptr;
    return container->editController();
}

// A drop of the file on the window.
std::unique_ptr<QMimeData> dropOf(const QString& path) {
    auto data = std::make_unique<QMimeData>();
    data->setUrls({QUrl::fromLocalFile(path)});
    return data;
}

void writeFile(const QString& path, const codec_fixtures::Bytes& bytes) {
    std::ofstream(path.toStdString(), std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Quadrants of 16 bits a channel, written by Qt's own PNG writer.
void writeDeepPNG(const QString& path) {
    QImage deep(64, 32, QImage::Format_RGBA64);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 64; ++x)
            deep.setPixelColor(x, y, y < 16 ? (x < 32 ? Qt::red : Qt::green) : (x < 32 ? Qt::blue : Qt::white));
    QVERIFY(deep.save(path, "PNG"));
}

QFileDialog* shownFileDialog() {
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* dialog = qobject_cast<QFileDialog*>(widget); dialog && dialog->isVisible()) return dialog;
    return nullptr;
}

} // namespace

class PhotoImporterTests : public QObject {
    Q_OBJECT
private slots:
    void dataWithoutAnImageOpensNothing() {
        PhotoImporter importer(document, nullptr);
        QMimeData plain, remote;
        plain.setText(QStringLiteral("hello"));
        remote.setUrls({QUrl(QStringLiteral("https://example.org/photo.jpg"))});
        for (const QMimeData* data : {&plain, &remote}) {
            QVERIFY(!holdsPhoto(data));
            QVERIFY(!importer.readSelectionFrom(data));
        }
        QVERIFY(!importer.importViewController());
        QVERIFY(!surfkit::ui::testing::activeAlert());
        // Every extension the decoders read, also as cameras spell them.
        for (const char* pattern : {"*.heic", "*.HEIC", "*.heif", "*.JPG", "*.png", "*.tiff", "*.webp"})
            QVERIFY2(photoNameFilter().contains(QString::fromLatin1(pattern) + QLatin1Char(' ')) ||
                         photoNameFilter().contains(QString::fromLatin1(pattern) + QLatin1Char(')')),
                     pattern);
    }

    // Files the test makes, dropped on the window: each is imported upright, at its size, or refused with an alert
    // that names it, leaving the document as it was.
    void filesImportUprightOrAreRefusedWithTheirAlert_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QSize>("upright"); // empty: refused
        QTest::addColumn<bool>("turned");   // shown a quarter turn clockwise from its stored pixels
        QTest::newRow("100 MP JPEG") << "huge.jpg" << QSize(12000, 8332) << false;
        QTest::newRow("HEIC of orientation 6") << "turned.heic" << QSize(32, 64) << true;
        QTest::newRow("16-bit PNG") << "deep.png" << QSize(64, 32) << false;
        QTest::newRow("cut-short JPEG") << "cut.jpg" << QSize() << false;
        QTest::newRow("text named .jpg") << "notes.jpg" << QSize() << false;
    }
    void filesImportUprightOrAreRefusedWithTheirAlert() {
        QFETCH(QString, name);
        QFETCH(QSize, upright);
        QFETCH(bool, turned);
        using namespace codec_fixtures;
        QTemporaryDir folder;
        const QString path = folder.filePath(name);
        if (name == "huge.jpg") writeFile(path, turboJPEG(*quadrants(12000, 8332)));
        if (name == "turned.heic") {
            const Bytes heicBytes = heic(*quadrants(64, 32), 6);
            if (heicBytes.empty()) QSKIP("no HEVC encoder on this machine");
            writeFile(path, heicBytes);
        }
        if (name == "deep.png") writeDeepPNG(path);
        if (name == "cut.jpg") writeFile(path, truncated(turboJPEG(*quadrants(640, 480))));
        if (name == "notes.jpg") writeFile(path, {'n', 'o', 't', 'e', 's'});

        auto doc = document();
        QWidget window;
        window.resize(400, 300);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        PhotoImporter importer([doc] { return doc; }, &window);
        const bool accepted = importer.readSelectionFrom(dropOf(path).get());
        if (!upright.isValid()) {
            QMessageBox* alert = nullptr;
            QTRY_VERIFY_WITH_TIMEOUT((alert = surfkit::ui::testing::activeAlert()), 20000);
            QCOMPARE(alert->text(), QStringLiteral("The photo \"%1\" could not be imported.").arg(name));
            QVERIFY(!alert->informativeText().isEmpty());
            QCOMPARE(alert->textFormat(), Qt::PlainText);
            if (name == "cut.jpg") {
                const QString scale = qEnvironmentVariable("QT_SCALE_FACTOR", QStringLiteral("1"));
                surfkit::ui::testing::saveScreenshot(alert, QStringLiteral("PhotoRefused-x%1").arg(scale));
                const QPalette light = QApplication::palette();
                QApplication::setPalette(surfkit::ui::testing::darkPalette());
                QTest::qWait(50);
                surfkit::ui::testing::saveScreenshot(alert, QStringLiteral("PhotoRefused-dark-x%1").arg(scale));
                QApplication::setPalette(light);
            }
            alert->buttons().first()->click();
            QVERIFY(!importer.importViewController());
            QVERIFY(!importer.isReadingPhoto());
            QVERIFY(!doc->imageFileFor("Wood"));
            QVERIFY(!doc->undoManager()->canUndo());
            return;
        }
        QVERIFY(accepted);
        QTRY_VERIFY_WITH_TIMEOUT(importer.importViewController(), 60000);
        EditorViewController* editor = openEditor(importer);
        QVERIFY(editor);
        editor->applyButton()->click();
        QVERIFY(doc->imageFileFor("Wood"));
        const auto imported = platform::imaging::decodeImageFile(*doc->imageFileFor("Wood"));
        const int w = imported->width(), h = imported->height();
        // The crop at the photo's own corners may take off the last row and column.
        QVERIFY2(std::abs(w - upright.width()) <= 1 && std::abs(h - upright.height()) <= 1,
                 qPrintable(QStringLiteral("%1 x %2").arg(w).arg(h)));
        // Stored red, green over blue, white; a quarter turn clockwise shows blue, red over white, green.
        const RGB corners[4] = {turned ? kBlue : kRed, turned ? kRed : kGreen, turned ? kWhite : kBlue,
                                turned ? kGreen : kWhite};
        QVERIFY(near(*imported, w / 4, h / 4, corners[0]));
        QVERIFY(near(*imported, 3 * w / 4, h / 4, corners[1]));
        QVERIFY(near(*imported, w / 4, 3 * h / 4, corners[2]));
        QVERIFY(near(*imported, 3 * w / 4, 3 * h / 4, corners[3]));
        QTRY_VERIFY(!importer.importViewController());
    }

    // Pasting: the window opens, a second photo goes to the same import, Apply imports once and the next photo
    // gets a new window.
    void aPastedPhotoIsCroppedAndImported() {
        auto doc = document();
        PhotoImporter importer([doc] { return doc; }, nullptr);
        QMimeData pasted;
        pasted.setImageData(checks());
        QVERIFY(importer.readSelectionFrom(&pasted));
        ImportPhotoViewController* import = importer.importViewController();
        QVERIFY(import);
        QPointer<FloatingPanel> window = import->detachedWindow();
        QCOMPARE(window->windowTitle(), QStringLiteral("Import Photo"));
        QVERIFY(importer.readSelectionFrom(&pasted));
        QCOMPARE(importer.importViewController(), import);
        QCOMPARE(import->detachedWindow(), window.data());

        EditorViewController* editor = openEditor(importer);
        QVERIFY(editor);
        QVERIFY(!window->isVisible()); // the editor took its place
        // The second photo asked for the crop again: still one editor with one set of previews.
        QTest::qWait(2 * ImportPhotoViewController::cropDelayMilliseconds);
        QCOMPARE(editor->rightContent()->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly).size(), 1);
        const QString scale = qEnvironmentVariable("QT_SCALE_FACTOR", QStringLiteral("1"));
        QVERIFY(QTest::qWaitForWindowExposed(editor->view()->window()));
        surfkit::ui::testing::saveScreenshot(editor->view()->window(), QStringLiteral("ImportPhoto-x%1").arg(scale));
        editor->applyButton()->click();
        QVERIFY(doc->imageFileFor("Wood"));
        QVERIFY(QString::fromStdString(*doc->imageFileFor("Wood")).endsWith(QStringLiteral(".jpg")));
        QCOMPARE(doc->undoManager()->undoActionName(), std::string("Set Image File"));
        QTRY_VERIFY(!importer.importViewController());
        QTRY_VERIFY(!window);

        QVERIFY(importer.readSelectionFrom(&pasted));
        QVERIFY(importer.importViewController());
        QVERIFY(importer.importViewController()->detachedWindow()->isVisible());
    }

    // A dropped file and the file dialog read the photo from its file; Cancel imports nothing.
    void aDroppedOrChosenFileAndCancel() {
        QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("floor.png"));
        QVERIFY(checks().save(path));
        auto doc = document();
        PhotoImporter importer([doc] { return doc; }, nullptr);

        QMimeData dropped;
        dropped.setUrls({QUrl::fromLocalFile(path)});
        QVERIFY(importer.readSelectionFrom(&dropped));
        QTRY_VERIFY(importer.importViewController());
        EditorViewController* editor = openEditor(importer);
        QVERIFY(editor);
        const std::weak_ptr<const platform::imaging::Bitmap> photo = importer.importViewController()->sourceImage();
        editor->cancelButton()->click();
        QTRY_VERIFY(!importer.importViewController());
        QVERIFY(!doc->imageFileFor("Wood"));
        QVERIFY(!doc->undoManager()->canUndo());
        // The window's parts let the photo go with it (its previews did not, and held it and its full-size map).
        QTRY_VERIFY(photo.expired());

        importer.importPhotoCommand();
        QFileDialog* dialog = nullptr;
        QTRY_VERIFY((dialog = shownFileDialog()));
        QVERIFY(dialog->testOption(QFileDialog::DontUseNativeDialog));
        dialog->selectFile(path);
        QMetaObject::invokeMethod(dialog, "accept");
        QTRY_VERIFY(importer.importViewController());
        QVERIFY(openEditor(importer));
    }

    // A stored width and a photo wider than the screen: the crop editor is shown inside the screen's free area, and
    // the width stays as the user left it for the next import.
    void aStoredWidthWiderThanTheScreenStaysStored() {
        const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
        const double stored = 2.0 * area.width();
        UserDefaults::standard().setDouble(ImportPhotoViewController::importWindowSizeKey, stored);
        auto doc = document();
        PhotoImporter importer([doc] { return doc; }, nullptr);
        QMimeData pasted;
        pasted.setImageData(checks().scaled(area.width() * 3 / 2, area.width()));
        QVERIFY(importer.readSelectionFrom(&pasted));
        EditorViewController* editor = openEditor(importer);
        QVERIFY(editor);
        QWidget* window = editor->view()->window();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        QVERIFY(area.contains(window->geometry()));
        QCOMPARE(importer.importViewController()->initialWindowSize().width(), stored);
        editor->cancelButton()->click();
        QTRY_VERIFY(!importer.importViewController());
        QCOMPARE(UserDefaults::standard().doubleValue(ImportPhotoViewController::importWindowSizeKey), stored);
        UserDefaults::standard().removeObject(ImportPhotoViewController::importWindowSizeKey);
    }
};

SURFKIT_UI_TEST_MAIN(PhotoImporterTests)
#include "PhotoImporterTests.moc"
