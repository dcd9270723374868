// The picture that stands for a material, in the program's real window: the example holds a current one, so it opens
// unchanged and closes without asking; a photo imported into a new document gives the project outline's icon and
// the thumbnail saved in the package the colours of the rendered diffuse map, not the grey default material.
#include <QAbstractItemView>
#include <QMessageBox>
#include <QMimeData>
#include <QTemporaryDir>
#include <QToolButton>
#include <QUrl>
#include <algorithm>
#include <array>
#include <filesystem>

#include "Lumatex/Lumatex/App/Document.h"
#include "Lumatex/Lumatex/App/DocumentController.h"
#include "Lumatex/Lumatex/App/DocumentWindow.h"
#include "Lumatex/Lumatex/App/tests/ProgramFixture.h"
#include "Lumatex/Lumatex/FilterViewController/FilterViewController.h"
#include "Lumatex/Lumatex/ImageFilterEditor/EditorViewController.h"
#include "Lumatex/Lumatex/ImageFilterEditor/FilterPreview.h"
#include "Lumatex/Lumatex/SceneView/SceneViewController.h"
#include "Lumatex/Lumatex/TreeViewController/MaterialListViewController.h"
#include "Lumatex/Lumatex/TreeViewController/NodeViewController.h"
#include "Lumatex/Lumatex/TreeViewController/ProjectViewController.h"
#include "Lumatex/Lumatex/Workspace/DragWindowController.h"
#include "Lumatex/Lumatex/Workspace/PhotoImporter.h"
#include "Lumatex/Lumatex/Workspace/WorkspaceController.h"
#include "Platform/Foundation/AtomicFile.h"
#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/Imaging/ImageCodec.h"
#include "Platform/Imaging/tests/IndependentPNGReaders.h"
#include "SurfkitCore/PBRFilter/FilterSet.h"
#include "SurfkitUI/Controls/tests/UiTestSupport.h"
#include "SurfkitUI/PBRInspector/MaterialViewController.h"

using namespace lumatex;
namespace fs = std::filesystem;
namespace img = platform::imaging;

namespace {

// The mean colour of a region of an image, as red, green, blue.
std::array<double, 3> meanColour(const QImage& image, const QRect& region) {
    // One common format, so the sums do not depend on how the image was stored.
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    std::array<double, 3> sum{};
    int count = 0;
    // QRect's bottom and right are the last row and column inside it, hence <=. QRect(40, 40, 64,
    // 64) covers 40 to 103 both ways, so the image must be at least 104 pixels each way.
    for (int y = region.top(); y <= region.bottom(); ++y)
        for (int x = region.left(); x <= region.right(); ++x) {
            const QRgb pixel = rgb.pixel(x, y);
            sum[0] += qRed(pixel);
            sum[1] += qGreen(pixel);
            sum[2] += qBlue(pixel);
            ++count;
        }
    // An empty region gives zeros instead of a division by zero.
    for (double& channel : sum)
        channel /= std::max(count, 1);
    return sum;
}

// The same mean over a whole bitmap of one byte a channel. With fewer than three channels the
// first one is counted as red, green and blue, so a grey map gives three equal means.
std::array<double, 3> meanColour(const img::Bitmap& bitmap) {
    const int channels = bitmap.channels();
    std::array<double, 3> sum{};
    for (int y = 0; y < bitmap.height(); ++y)
        for (int x = 0; x < bitmap.width(); ++x)
            for (int c = 0; c < 3; ++c)
                sum[std::size_t(c)] += bitmap.row(y)[x * channels + (channels >= 3 ? c : 0)];
    for (double& channel : sum)
        channel /= double(bitmap.width()) * bitmap.height();
    return sum;
}

// Copies red, green and blue and makes each pixel opaque. The bitmap needs at least three channels
// of one byte, as p[2] is read without a check.
QImage imageOf(const img::Bitmap& bitmap) {
    QImage image(bitmap.width(), bitmap.height(), QImage::Format_RGBA8888);
    for (int y = 0; y < bitmap.height(); ++y)
        for (int x = 0; x < bitmap.width(); ++x) {
            const std::uint8_t* p = bitmap.row(y) + x * bitmap.channels();
            image.setPixel(x, y, qRgb(p[0], p[1], p[2]));
        }
    return image;
}

// The picture follows the diffuse map: it is coloured (a grey default material is not), and its channels stand in
// the diffuse map's order.
bool followsDiffuse(const std::array<double, 3>& picture, const std::array<double, 3>& diffuse) {
    // Gives the channel numbers from the strongest to the weakest: 40, 165, 140 becomes 1, 2, 0,
    // which is green, blue, red.
    const auto order = [](const std::array<double, 3>& c) {
        std::array<int, 3> channels{0, 1, 2};
        std::sort(channels.begin(), channels.end(),
                  [&](int a, int b) { return c[std::size_t(a)] > c[std::size_t(b)]; });
        return channels;
    };
    // The spread is tested as well as the order, because equal channels still sort into some
    // order. For 40, 165, 140 it is 125 and passes; for an even grey it is 0 and fails whatever
    // the diffuse map holds. Comparing the order rather than the values leaves room for the
    // lighting of the rendered picture.
    const auto [low, high] = std::minmax_element(picture.begin(), picture.end());
    return *high - *low > 40 && order(picture) == order(diffuse);
}

} // namespace

// Both tests share one running program, and each ends by waiting until no document is open, so
// neither leaves one behind for the other.
class ThumbnailWindowTests : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        // The program as lumatex builds it.
        program_ = std::make_unique<lumatex::testing::ProgramFixture>();
        application_ = &program_->application();
    }
    void cleanupTestCase() {
        // Cleared before the fixture it points into is destroyed.
        application_ = nullptr;
        program_.reset();
    }

    void theExampleOpensAndClosesUnchanged() {
        const fs::path examples = fs::path(LUMATEX_BINARY_DIR) / "share/lumatex/Examples";
        if (!fs::exists(examples / "Example.pbr")) QSKIP("the build's example document is missing");
        QTemporaryDir folder;
        const fs::path root = folder.path().toStdString();
        // The test opens a copy, so the build's own examples stay as they are whatever the program
        // writes.
        fs::copy(examples, root / "Examples", fs::copy_options::recursive);
        int pictures = 0;
        // Registered before the document opens, so that a picture made while it opens is counted
        // too.
        auto counter = platform::foundation::NotificationCenter::defaultCenter().addObserver(
            SceneViewController::thumbnailChangedNotification, nullptr, [&](const auto&) { ++pictures; });
        auto document = application_->documentController().openDocument(root / "Examples/Example.pbr");
        QVERIFY(document);
        DocumentWindow* window = document->windowControllers().front();
        window->resize(1100, 720);
        QVERIFY(QTest::qWaitForWindowExposed(window));
        // The maps render and the picture is made again from them.
        QTRY_VERIFY_WITH_TIMEOUT(pictures > 0, 60000);
        // Twice the settle time after the first picture, so that a later one also has the chance
        // to mark the document as edited before the check.
        QTest::qWait(2 * SceneViewController::thumbnailSettleMilliseconds);
        QVERIFY(!document->isDocumentEdited());

        bool asked = false;
        // Set up before the close, because a modal question would keep the test from going on. If
        // one appears, it is answered and recorded, and the test fails with a message instead of
        // hanging.
        surfkit::ui::testing::pressAlertButtonLater(QStringLiteral("Don't Save"), [&](QMessageBox*) { asked = true; });
        window->close();
        QTRY_VERIFY(application_->documentController().documents().empty());
        QVERIFY2(!asked, "closing asked to save an example nobody touched");
    }

    void anImportedPhotoGivesTheOutlineAndTheSavedPackageItsPicture() {
        auto document = application_->documentController().newDocument();
        QVERIFY(document);
        DocumentWindow* window = document->windowControllers().front();
        window->resize(1100, 720);
        QVERIFY(QTest::qWaitForWindowExposed(window));
        // The importer and the outline are both reached through the workspace, so the test stops
        // here if the window shows another controller.
        auto* workspace = dynamic_cast<WorkspaceController*>(window->contentViewController());
        QVERIFY(workspace);

        // A teal surface: green over blue over red, far from the grey of a material without maps.
        QTemporaryDir folder;
        const QString photo = folder.filePath(QStringLiteral("teal.png"));
        QImage teal(320, 240, QImage::Format_RGB32);
        for (int y = 0; y < teal.height(); ++y)
            for (int x = 0; x < teal.width(); ++x)
                teal.setPixel(x, y, qRgb(30 + (x + y) % 20, 150 + (x * 3) % 30, 140));
        QVERIFY(teal.save(photo));
        QMimeData dropped;
        dropped.setUrls({QUrl::fromLocalFile(photo)});
        // Accepting the drop only starts the import; the file is read afterwards, so the import's
        // controller is waited for.
        QVERIFY(workspace->photoImporter().readSelectionFrom(&dropped));
        QTRY_VERIFY_WITH_TIMEOUT(workspace->photoImporter().importViewController(), 20000);
        FilterPreviewViewController* container =
            workspace->photoImporter().importViewController()->filterPreviewController();
        // The crop editor opens by itself, and its Apply button can be reached only once both the
        // window and the controller exist.
        QTRY_VERIFY_WITH_TIMEOUT(container->editorWindow() && container->editController(), 20000);
        container->editController()->applyButton()->click();

        // Once the maps have rendered, the picture is the material's.
        const auto diffuseOf = [&]() -> img::BitmapPtr {
            const auto filters = document->filterSet();
            const auto diffuse = filters ? filters->filterNamed(surfkit::FilterName::diffuse) : nullptr;
            return diffuse && diffuse->filteredImageSize().width > 0 ? diffuse->filteredImage(0) : nullptr;
        };
        QTRY_VERIFY_WITH_TIMEOUT(diffuseOf(), 60000);
        // The reference is the rendered map and not the photo, so whatever the filters do to the
        // colours is already in it.
        const auto diffuse = meanColour(*diffuseOf());
        // The null check comes first, as there may be no thumbnail yet. An early picture of the
        // grey default material fails the colour test, so polling goes on until the material's own
        // picture replaces it.
        QTRY_VERIFY_WITH_TIMEOUT(
            document->currentThumbnail() &&
                followsDiffuse(meanColour(imageOf(*document->currentThumbnail()), QRect(40, 40, 64, 64)), diffuse),
            60000);

        // The outline's row of the material draws that picture.
        auto* outline = dynamic_cast<NodeViewController*>(workspace->nodeViewController());
        QVERIFY(outline);
        auto* view = outline->view()->findChild<QAbstractItemView*>(QStringLiteral("outlineView"));
        QVERIFY(view);
        // The rectangle is not valid until the selected row has an icon to show.
        QTRY_VERIFY_WITH_TIMEOUT(outline->selectedRowIconRect().isValid(), 20000);
        const QRect icon = outline->selectedRowIconRect();
        // A quarter is cut from each side to keep the row's background and the icon's edges out of
        // the mean: an icon of 32 x 32 is measured over its inner 16 x 16. The view is grabbed
        // again on each try, since the icon may be redrawn later than the thumbnail changes.
        QTRY_VERIFY(followsDiffuse(
            meanColour(view->viewport()->grab().toImage(),
                       icon.adjusted(icon.width() / 4, icon.height() / 4, -icon.width() / 4, -icon.height() / 4)),
            diffuse));
        surfkit::ui::testing::saveScreenshot(window, QStringLiteral("ImportedMaterialThumbnail"));

        // Saved as a package, the document stores the same picture.
        const fs::path package = fs::path(folder.path().toStdString()) / "Teal.pbrp";
        document->save(package, surfkit::PBRDocument::PBRPackageDocumentType,
                       platform::foundation::Document::SaveOperation::saveAs);
        const auto& names = document->configuration().thumbnails;
        // The document has one material, so exactly one thumbnail is expected; the check also
        // guards the dereference below.
        QVERIFY(names && names->size() == 1);
        // The map's value is the picture's path relative to the package.
        const fs::path stored = package / names->begin()->second;
        // Other PNG readers have to accept the file first, so an error shared by our own encoder
        // and decoder cannot go unnoticed.
        QVERIFY(img::testing::independentReadersAcceptPNG(stored));
        const auto picture = img::decodeImageFile(stored);
        QVERIFY(followsDiffuse(meanColour(imageOf(*picture), QRect(40, 40, 64, 64)), diffuse));

        window->close();
        // The document leaves the list some time after the close, so this is polled.
        QTRY_VERIFY(application_->documentController().documents().empty());
    }

private:
    std::unique_ptr<lumatex::testing::ProgramFixture> program_;
    // Borrowed from program_, which owns the application.
    Application* application_ = nullptr;
};

SURFKIT_UI_TEST_MAIN(ThumbnailWindowTests)
#include "ThumbnailWindowTests.moc"
