// The import's last step: an applied crop makes a JPEG of the corrected photo the current material's source with
// one undoable "Set Image File"; a photo that cannot be written imports nothing and shows "Import failed" with the
// reason; no document, nothing.
#include <QMessageBox>
#include <QtTest>
#include <fstream>

#include "Lumatex/Lumatex/Workspace/PhotoImport.h"
#include "Platform/Foundation/UndoManager.h"
#include "SurfkitUI/Controls/tests/UiTestSupport.h"

using namespace lumatex;
namespace imaging = platform::imaging;

namespace {

// Builds a flat photo with each byte 200, alpha included. The cast comes first, so the byte count
// is worked out in size_t rather than int; photo(0, 0) gives an empty buffer, which the failing
// import below relies on.
imaging::BitmapPtr photo(int width, int height) {
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * height * 4, 200);
    return imaging::Bitmap::make(width, height, 4, imaging::ComponentType::UInt8, imaging::ColorModel::sRGB,
                                 std::move(pixels));
}

// Event grouping goes off before the first change, so undo steps do not depend on a running event
// loop. The failed import below counts on this set-up leaving nothing to undo.
std::shared_ptr<surfkit::PBRDocument> document() {
    surfkit::Configuration configuration;
    configuration.materials = {"Wood"};
    configuration.materialConfig = {{"Wood", surfkit::MaterialConfig("Wood")}};
    auto made = std::make_shared<surfkit::PBRDocument>(configuration);
    made->undoManager()->setGroupsByEvent(false);
    made->modifyConfiguration([](surfkit::Configuration& c) { c.setCurrentMaterial("Wood", {}); });
    return made;
}

// The top corners have the larger y, so y grows upwards. Read as fractions of the photo, the
// corners hold its middle half each way, about 32 x 24 of 64 x 48.
surfkit::Crop inner() {
    return surfkit::Crop({{"inputTopLeft", {0.25, 0.75}},
                          {"inputTopRight", {0.75, 0.75}},
                          {"inputBottomRight", {0.75, 0.25}},
                          {"inputBottomLeft", {0.25, 0.25}}});
}

} // namespace

class PhotoImportTests : public QObject {
    Q_OBJECT
private slots:
    void anAppliedCropImportsAJpegWithUndo() {
        auto doc = document();
        QVERIFY(importPhoto(doc, photo(64, 48), inner(), nullptr));
        const auto file = doc->imageFileFor("Wood");
        QVERIFY(file);
        QVERIFY(QString::fromStdString(*file).endsWith(QStringLiteral(".jpg")));
        std::ifstream in(*file, std::ios::binary);
        // Zeroed first, so a missing or short file fails the comparisons below instead of
        // comparing stray bytes.
        unsigned char magic[3] = {};
        in.read(reinterpret_cast<char*>(magic), 3);
        // A JPEG starts with the marker FF D8, and FF opens the next marker, so the content is
        // checked and not just the extension.
        QCOMPARE(int(magic[0]), 0xFF);
        QCOMPARE(int(magic[1]), 0xD8);
        QCOMPARE(int(magic[2]), 0xFF);
        QCOMPARE(doc->undoManager()->undoActionName(), std::string("Set Image File"));
        // A single undo has to take the file away again, which shows the import is one step.
        doc->undoManager()->undo();
        QVERIFY(!doc->imageFileFor("Wood"));
        // The crop corrected the photo: smaller than the 64 x 48 original.
        const imaging::BitmapPtr cropped = croppedPhoto(photo(64, 48), inner());
        QVERIFY(cropped->width() < 64 && cropped->height() < 48);
        QCOMPARE(croppedPhoto(photo(64, 48), std::nullopt)->width(), 64);
    }

    void aFailedWriteImportsNothingAndSaysSo() {
        auto doc = document();
        QWidget window;
        window.show();
        // A photo without pixels is what makes the write fail here.
        QVERIFY(!importPhoto(doc, photo(0, 0), std::nullopt, &window));
        QVERIFY(!doc->imageFileFor("Wood"));
        QVERIFY(!doc->undoManager()->canUndo());
        QMessageBox* alert = surfkit::ui::testing::activeAlert();
        // The alert may not be up yet, so the assignment is repeated until it gives one; the inner
        // parentheses mark it as intended.
        QTRY_VERIFY((alert = surfkit::ui::testing::activeAlert()));
        QCOMPARE(alert->text(), QStringLiteral("Import failed"));
        QVERIFY(!alert->informativeText().isEmpty());
        QCOMPARE(alert->textFormat(), Qt::PlainText);
        alert->buttons().first()->click();

        QVERIFY(!importPhoto(nullptr, photo(8, 8), std::nullopt, &window));
    }
};

SURFKIT_UI_TEST_MAIN(PhotoImportTests)
#include "PhotoImportTests.moc"
