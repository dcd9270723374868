// A photo brought in by pasting, by a drop of a file or through the "Import Photo…" file dialog: it opens in the
// floating "Import Photo" window, cropping starts by itself, Apply imports a JPEG with one undoable "Set Image File",
// Cancel imports nothing, and the next photo opens a new window. Data without a readable image opens nothing.
#include <QFileDialog>
#include <QMimeData>
#include <QtTest>

#include "Lumatex/Lumatex/Workspace/PhotoImporter.h"
#include "Platform/Foundation/UndoManager.h"
#include "SurfkitUI/Controls/tests/UiTestSupport.h"

using namespace lumatex;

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
        QTemporaryDir folder;
        const QString text = folder.filePath(QStringLiteral("notes.png"));
        QFile file(text);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("not an image");
        file.close();
        QMimeData plain, notImage, remote;
        plain.setText(QStringLiteral("hello"));
        notImage.setUrls({QUrl::fromLocalFile(text)});
        remote.setUrls({QUrl(QStringLiteral("https://example.org/photo.jpg"))});
        for (const QMimeData* data : {&plain, &notImage, &remote})
            QVERIFY(!importer.readSelectionFrom(data));
        QVERIFY(!importer.importViewController());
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
        EditorViewController* editor = openEditor(importer);
        QVERIFY(editor);
        editor->cancelButton()->click();
        QTRY_VERIFY(!importer.importViewController());
        QVERIFY(!doc->imageFileFor("Wood"));
        QVERIFY(!doc->undoManager()->canUndo());

        importer.importPhotoCommand();
        QFileDialog* dialog = nullptr;
        QTRY_VERIFY((dialog = shownFileDialog()));
        QVERIFY(dialog->testOption(QFileDialog::DontUseNativeDialog));
        dialog->selectFile(path);
        QMetaObject::invokeMethod(dialog, "accept");
        QVERIFY(importer.importViewController());
        QVERIFY(openEditor(importer));
    }
};

SURFKIT_UI_TEST_MAIN(PhotoImporterTests)
#include "PhotoImporterTests.moc"
