// The map items' commands on the example document read into memory: the custom source's and the mask's switches,
// the depth map copied into the displacement mask, the saved-settings commands, the mask files (format by name,
// plain names only, failures reported), the preview popover's sizes, zoom steps, editing and closing rules, new
// renders reaching its editors, the larger preview of the diffuse file it asks for, and the floating preview window.
#include <QLineEdit>
#include <QMouseEvent>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <filesystem>
#include <fstream>

#include "Lumatex/Lumatex/FilterViewController/ControlSlider.h"
#include "Lumatex/Lumatex/FilterViewController/FilterControlViewController.h"
#include "Lumatex/Lumatex/FilterViewController/FilterViewController.h"
#include "Lumatex/Lumatex/FilterViewController/SaveSettingsViewController.h"
#include "Lumatex/Lumatex/FilterViewController/tests/ImageItemFixture.h"
#include "Lumatex/Lumatex/ImageFilterEditor/FloatingPanel.h"
#include "Lumatex/Lumatex/ImageFilterEditor/MagnifyImageView.h"
#include "Lumatex/Lumatex/ImageFilterEditor/MapImage.h"
#include "Lumatex/Lumatex/ImageFilterEditor/MaskCanvasView.h"
#include "Platform/Foundation/UndoManager.h"
#include "Platform/Foundation/UserDefaults.h"
#include "Platform/Imaging/ImageConversions.h"
#include "Platform/Scene/Geometry.h"
#include "SurfkitCore/PBRDocument/PBRDocument.h"
#include "SurfkitCore/PBRFilter/DisplacementFilter.h"
#include "SurfkitCore/PBRFilter/FilterSet.h"
#include "SurfkitCore/PBRFilter/ImageFilterMask.h"
#include "SurfkitCore/PBRFilter/ImageFilterQueue.h"
#include "SurfkitCore/PBRFilter/SettingsManager.h"
#include "SurfkitUI/PBRInspector/ImageDrop.h"

using namespace lumatex;
using surfkit::FilterName;
using Hint = surfkit::FilterSet::ChangedHint;
namespace fs = std::filesystem;
namespace img = platform::imaging;

namespace {

// Records what the document would show the user.
struct RecordingDocument : surfkit::PBRDocument {
    // One entry per handleMessage call, in call order. A test clears it right before the step it
    // checks, so the count afterwards belongs to that step.
    std::vector<std::string> messages;
    void handleMessage(const std::string& message, std::exception_ptr error, MessageCompletion completion) override {
        messages.push_back(message);
        // The completion runs at once, with the same message and error, as if the user had
        // dismissed the message; no dialog waits for a click. An absent completion is skipped.
        if (completion) completion(message, error);
    }
};

// Records the previews of files asked for.
struct NoWorkspace : SceneViewDelegate {
    // The requests in call order, path first, then the least size asked for. Tests clear the list
    // before the step they measure, because earlier setup may already have asked for something.
    std::vector<std::pair<fs::path, int>> asked;
    img::BitmapPtr imageFor(const fs::path& url, int minimumSize) override {
        asked.emplace_back(url, minimumSize);
        // No picture comes back, so a test judges the request itself and not what would be shown
        // after it.
        return nullptr;
    }
    void didSelectNode(const platform::scene::NodePtr&, const std::optional<HintDictionary>&) override {}
    void materialsDidChange(const platform::scene::NodePtr&, const std::optional<HintDictionary>&) override {}
};

// Runs the event loop until the shared filter queue has nothing pending or running, for at most 40
// turns of 20 ms, about 0.8 s. Running out of turns is no failure: a test that needs a finished
// picture has to wait for it itself, as init() does with its longer timeout.
void settle() {
    for (int turn = 0; turn < 40; ++turn) {
        // The wait comes before the queue is looked at, so that work started from a timer or a
        // posted event can reach the queue first. Checked the other way round, an empty queue
        // could end the loop too early.
        QTest::qWait(20);
        const auto& queue = surfkit::ImageFilter::filterOperationQueue();
        if (queue.pendingCount() == 0 && queue.operationCount() == 0) break;
    }
    // One more wait after the queue is empty gives events that a finished operation posted time to
    // be delivered.
    QTest::qWait(50);
}

// A grey ramp from black on the left to white on the right.
img::BitmapPtr ramp(int width, int height) {
    // One grey channel of 8 bits, so that a pixel is a single byte and the loop below can write it
    // by its column index.
    auto bitmap = img::Bitmap::allocate(width, height, 1, img::ComponentType::UInt8, img::ColorModel::grey);
    // For a width of 16 the columns run from 255 * 0 / 15 = 0 over 255 * 7 / 15 = 119 to 255 * 15
    // / 15 = 255. The std::max keeps a width of 1 from dividing by zero; its one column is black.
    // The rows are alike, so the height has no effect on the values.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            bitmap->mutableRow(y)[x] = std::uint8_t(255 * x / std::max(1, width - 1));
    return bitmap;
}

// Reads the hint out of the item's current change dictionary. An item without a dictionary and a
// dictionary without the hint key both give an empty optional, which then differs from whatever
// hint a test expects.
std::optional<Hint> reportedHint(const ImageItem* item) {
    const auto& dict = item->currentChangeDict();
    if (!dict) return std::nullopt;
    const auto found = dict->find(surfkit::FilterSet::HintKey);
    return found == dict->end() ? std::nullopt : surfkit::FilterSet::changedHintFromRawValue(found->second);
}

// Reads up to count bytes from the beginning of the file for a comparison with a format's
// signature.
std::vector<std::uint8_t> fileStart(const fs::path& file, std::size_t count) {
    std::ifstream in(file, std::ios::binary);
    std::vector<std::uint8_t> bytes(count);
    in.read(reinterpret_cast<char*>(bytes.data()), std::streamsize(count));
    // gcount() is what was really read. A shorter file gives a shorter vector and a file that
    // can't be opened an empty one, so the comparison fails on the size instead of matching zero
    // bytes.
    bytes.resize(std::size_t(in.gcount()));
    return bytes;
}

} // namespace

// Every test, and every data row of it, runs between init() and cleanup() with its own document,
// material and controller. The popover presenter, the window preview, the user defaults, the
// settings manager and the mask folder are shared between them, so a test that changes one of
// these relies on cleanup(), on init() or on its own last lines to put it back.
class MapItemActionsTests : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        // Kept before a test can put its own presenter in place; cleanup() restores this one.
        defaultPresenter_ = FilterViewController::settingsPopoverPresenter();
        // The mask folder lives under the user's data folder: a private one for this run.
        QVERIFY(data_.isValid());
        // Set before a test asks for the mask folder, so that the files written and deleted below
        // stay out of the user's own data. The temporary folder goes away with the test object.
        qputenv("XDG_DATA_HOME", data_.path().toUtf8());
        testing::installMainQueue();
    }

    // Builds the smallest setup in which the map items work: the example document with a filter
    // set, one node with one material, and the controller connected to them. A failed check in
    // here makes Qt Test skip the test that would have followed.
    void init() {
        auto& defaults = platform::foundation::UserDefaults::standard();
        // Tests below store widths such as 766 and 598. Left in the defaults, they would change
        // the size at which the next test's preview opens, and the expected 512 x 342 would no
        // longer hold.
        defaults.removeObject(FilterViewController::filterOrderKey);
        defaults.removeObject(FilterViewController::popoverSizeKey);
        defaults.removeObject(FilterViewController::previewWindowSizeKey);
        document_ = std::make_shared<RecordingDocument>();
        document_->readContents(fs::path(LUMATEX_BINARY_DIR) / "share/lumatex/Examples/Example.pbr",
                                surfkit::PBRDocument::PBRDocumentType);
        document_->setFilterSet(std::make_shared<surfkit::FilterSet>(document_, document_, nullptr));
        const auto selected = document_->configuration().selectedMaterialConfig();
        QVERIFY(selected);
        material_ = platform::scene::Material::make();
        // The scene's material takes the name of the document's selected material. Later tests ask
        // the configuration for the stored settings by this same material object.
        material_->setName(selected->name);
        node_ = platform::scene::Node::make(platform::scene::Geometry::make({}, {}), std::string("Box"));
        node_->geometry()->setMaterials({material_});
        maps_.reset(new FilterViewController);
        maps_->view()->resize(1200, 300);
        maps_->setRepresentedObject(document_);
        // The delegate is the recorder, so requests for larger previews end up in
        // workspace_.asked.
        maps_->setDelegate(&workspace_);
        maps_->setCurrentNode(node_);
        maps_->setMaterials(std::vector<platform::scene::MaterialPtr>{material_});
        settle();
        // Every map shown before a test opens a preview on it (a busy machine renders for longer).
        for (ImageItem* item : maps_->imageItems())
            QTRY_VERIFY_WITH_TIMEOUT(item && !item->shownImage().isNull(), 20000);
    }
    // Runs after a failed test too, so it has to cope with a popover, a window or an edit left
    // open. The order matters: popover first, then the edit in the floating window, then the
    // window itself, and at the end the controller before its document.
    void cleanup() {
        FilterViewController::settingsPopoverPresenter() = defaultPresenter_;
        if (maps_) maps_->closePreviewPopover();
        // The window's preview is reached through a static function and may still be in an edit,
        // during which its window refuses to close. The edit is therefore ended first. In edit()
        // the second argument starts or ends the edit and the third cancels it, so nothing painted
        // is stored here.
        if (auto* preview = FilterViewController::windowPreviewController(); preview && preview->editView())
            maps_->edit(maps_->selectedImageItem(), false, true);
        if (maps_) maps_->closeSharedPreviews();
        // Renders and deferred closings run out while the controller and the document still exist.
        settle();
        maps_.reset();
        document_.reset();
    }

    // --- The switches ---

    void theSwitchesFlipTheirFileAndReport_data() {
        QTest::addColumn<QString>("command");
        QTest::addColumn<bool>("sourceInUse");
        QTest::addColumn<bool>("reports");
        QTest::newRow("use source") << "useSourceAction:" << true << true;
        QTest::newRow("use crop") << "useSourceCropAction:" << true << true;
        // With the source switched off, the crop switch has nothing to act on: the command is
        // still accepted, but the crop stays as it was and the item isn't marked for an update.
        QTest::newRow("use crop, source off") << "useSourceCropAction:" << false << false;
        QTest::newRow("use mask") << "useMaskAction:" << true << true;
    }
    // Sets both a source and a mask on the roughness filter, runs one command and checks three
    // things: the switch it belongs to, the item's update mark and the hint that was reported.
    void theSwitchesFlipTheirFileAndReport() {
        QFETCH(QString, command);
        QFETCH(bool, sourceInUse);
        QFETCH(bool, reports);
        ImageItem* item = maps_->itemNamed(FilterName::roughness);
        const auto filter = item->imageFilter();
        auto source = std::make_shared<surfkit::ImageFilterMask>(ramp(16, 16), std::nullopt, img::ColorModel::sRGB);
        // A copy of the record, so the changed use flag reaches the source through setImageMask()
        // below.
        auto record = source->imageMask();
        record.use = sourceInUse;
        source->setImageMask(record);
        auto mask = std::make_shared<surfkit::ImageFilterMask>(ramp(16, 16), std::nullopt, img::ColorModel::grey);
        filter->setImageFilterSource(source);
        filter->setImageFilterMask(mask);
        settle();
        // Cleared after the renders have settled. A mark set while the source and the mask were
        // put in place would otherwise be taken for the command's own report.
        item->setNeedsUpdateSetting(false);
        const bool crop = source->useCrop();
        const bool maskUse = mask->imageMask().use;

        // The result says that the command was handled, not that something changed: it is true in
        // the row with the source switched off as well.
        QVERIFY(maps_->performItemCommand(item, command.toStdString()));
        if (command == "useSourceAction:") QCOMPARE(source->imageMask().use, !sourceInUse);
        if (command == "useSourceCropAction:") QCOMPARE(source->useCrop(), reports ? !crop : crop);
        if (command == "useMaskAction:") QCOMPARE(mask->imageMask().use, !maskUse);
        QCOMPARE(item->needsUpdateSetting(), reports);
        // The mask's switch reports an edited mask, the two source switches a changed source.
        if (reports) QCOMPARE(reportedHint(item), command == "useMaskAction:" ? Hint::maskEdited : Hint::sourceChanged);
        settle();
    }

    // --- The depth map into the mask ---

    void theDepthMapBecomesTheMask_data() {
        // Without a mask the depth map becomes a new one. With a mask in place the filter's method
        // decides whether the depth map replaces it or is blended into it.
        QTest::addColumn<int>("method");
        QTest::addColumn<bool>("hasMask");
        QTest::addColumn<QString>("expected");
        QTest::newRow("no mask") << 1 << false << "new";
        QTest::newRow("depth map method") << 3 << true << "replaced";
        QTest::newRow("other method") << 1 << true << "blended";
    }
    // Gives the displacement filter a ramp as its depth map, runs the copy command and looks at
    // the pixels of the resulting mask. The ramp makes the outcome readable: wherever the depth
    // map arrived, the left side is darker than the right.
    void theDepthMapBecomesTheMask() {
        QFETCH(int, method);
        QFETCH(bool, hasMask);
        QFETCH(QString, expected);
        ImageItem* item = maps_->itemNamed(FilterName::displacement);
        const auto filter = item->imageFilter();
        // The depth image is set on the displacement filter's own type, hence the cast. The check
        // below also asks for a source image, because the branch for a new mask measures itself by
        // the photo's size.
        auto* displacement = dynamic_cast<surfkit::DisplacementFilter*>(filter.get());
        QVERIFY(displacement && filter->sourceImage());
        // The filter holds the depth image weakly: the test keeps it.
        const img::ImagePtr depth = img::Image::fromBitmap(ramp(40, 30));
        displacement->setDepthImage(depth);
        filter->setCurrentFilterMethod(method);
        // An even grey has no gradient of its own, so a difference between left and right can come
        // only from the depth map. Its 64 x 48 also differs from the ramp's 40 x 30, which shows
        // whose size the result took.
        const img::BitmapPtr flat = img::grayscaleCanvas({64, 48}, 0.5);
        if (hasMask) {
            auto mask = std::make_shared<surfkit::ImageFilterMask>(flat, std::nullopt, img::ColorModel::grey);
            auto record = mask->imageMask();
            // An existing mask that is off is switched on (the blend works on a mask in use).
            record.use = method != surfkit::DisplacementFilter::depthMapMethod;
            mask->setImageMask(record);
            filter->setImageFilterMask(mask);
        }

        QVERIFY(maps_->performItemCommand(item, "copyDepthMapAction:"));
        // Asked of the filter again after the command: in the first row there was no mask before,
        // and in the others the check should hold for whichever mask the filter has now.
        const auto mask = filter->imageFilterMask();
        QVERIFY(mask);
        QVERIFY(mask->imageMask().use);
        QVERIFY(mask->isEdited());
        QCOMPARE(reportedHint(item), Hint::maskEdited);
        const img::BitmapPtr pixels = mask->cgImage();
        QVERIFY(pixels);
        if (expected == "new") {
            // The photo's size, cropped like the material.
            const img::BitmapPtr photo = filter->sourceImage();
            const auto crop = filter->crop();
            QVERIFY(crop);
            // The expected size comes from cropping an empty canvas of the photo's size with the
            // filter's crop. The rounding is then that of croppedBy() and not a second calculation
            // written into the test.
            const img::ImagePtr cropped = img::croppedBy(
                img::Image::fromBitmap(img::grayscaleCanvas({double(photo->width()), double(photo->height())}, 0)),
                surfkit::enginePoints(*crop));
            QCOMPARE(pixels->width(), int(cropped->extent().width));
            QCOMPARE(pixels->height(), int(cropped->extent().height));
            // The ramp, stretched: dark on the left, light on the right.
            QVERIFY(pixels->valueAt(1, pixels->height() / 2, 0) < 0.2f);
            // Taken one pixel in from the edge and with a generous limit, since stretching the
            // small ramp to the photo's size mixes neighbouring pixels.
            QVERIFY(pixels->valueAt(pixels->width() - 2, pixels->height() / 2, 0) > 0.8f);
        } else if (expected == "replaced") {
            // The size is left open in this case; it is enough that the mask has pixels and that
            // they differ from the old ones.
            QVERIFY(pixels->width() > 0);
            // No longer the flat grey.
            QVERIFY(pixels->valueAt(1, 1, 0) != 0.5f || pixels->valueAt(pixels->width() - 2, 1, 0) != 0.5f);
        } else {
            // Blended into the flat grey at the mask's own size: the ramp shows through, dark to light.
            QCOMPARE(pixels->width(), 64);
            // Row 24 is the middle of 48, and columns 1 and 62 lie one pixel in from the edges of
            // 64. The least difference of 0.1 asks for a visible gradient without fixing how
            // strong the blend is.
            QVERIFY(pixels->valueAt(1, 24, 0) < pixels->valueAt(62, 24, 0) - 0.1f);
        }
        settle();
    }

    // Two ways for the command to have nothing to copy: roughness is not a displacement map, and
    // the displacement map of a fresh document has no depth image set by this test. Neither may
    // end up with a mask or an update mark. The check also relies on the example giving these two
    // maps no mask to begin with.
    void theDepthMapNeedsADisplacementMapWithDepth() {
        for (FilterName name : {FilterName::roughness, FilterName::displacement}) {
            ImageItem* item = maps_->itemNamed(name);
            item->setNeedsUpdateSetting(false);
            maps_->copyDepthMapAction(item);
            QVERIFY(!item->imageFilter()->imageFilterMask());
            QVERIFY(!item->needsUpdateSetting());
        }
    }

    // --- Saved settings ---

    void saveSettingsOpensTheSettingsPopoverOfTheItem() {
        // Here the real presenter is in place, unlike in the next test, so an actual popover has
        // to appear.
        ImageItem* item = maps_->itemNamed(FilterName::roughness);
        // The settings manager is shared between tests. A default equal to the item's controls
        // would be removed by the command instead of opening the popover.
        surfkit::SettingsManager::shared().removeDefaultFilterSetting(FilterName::roughness);
        maps_->saveSettingsAction(item);
        // The item's own popover, holding the settings editor for its map, to save (not to edit a named one).
        const auto shown = [item]() -> SaveSettingsViewController* {
            // The type of the content picks the right popover, whatever other popovers the item
            // may own. The search runs anew on each call, so no pointer to a closed popover is
            // kept.
            for (auto* popover : item->findChildren<surfkit::ui::Popover*>())
                if (auto* editor = dynamic_cast<SaveSettingsViewController*>(popover->contentViewController()))
                    return editor;
            return nullptr;
        };
        QTRY_VERIFY(shown());
        QCOMPARE(shown()->imageFilter(), item->imageFilter());
        // The mode is optional, and an unset one counts as saving.
        QVERIFY(!shown()->editMode().value_or(false));
    }

    void saveSettingsRemovesAnEqualDefaultElseOpensThePopover() {
        std::vector<FilterViewController::SettingsPopoverRequest> shown;
        // Requests are recorded instead of shown. The lambda refers to this function's local list,
        // so it must not outlive the test; cleanup() puts the default presenter back before it
        // does anything else.
        FilterViewController::settingsPopoverPresenter() = [&](const FilterViewController::SettingsPopoverRequest& r) {
            shown.push_back(r);
        };
        ImageItem* item = maps_->itemNamed(FilterName::roughness);
        auto& settings = surfkit::SettingsManager::shared();
        settings.removeDefaultFilterSetting(FilterName::roughness);

        // No saved default: the popover, to save.
        maps_->saveSettingsAction(item);
        QCOMPARE(shown.size(), std::size_t(1));
        QVERIFY(!shown.back().editMode);
        QCOMPARE(shown.back().filter, item->imageFilter());
        QCOMPARE(shown.back().anchorView, static_cast<QWidget*>(item->controlView()));

        // A saved default equal to the controls: removed, no popover.
        settings.setDefaultFilterSetting(item->filterSetting(), FilterName::roughness);
        // The default was made from the item's own current setting, so the two are equal by
        // construction. The check makes sure it was really stored; without it, the removal below
        // would prove nothing.
        QVERIFY(settings.defaultFilterSetting(FilterName::roughness));
        maps_->saveSettingsAction(item);
        // Still the one request from the first call.
        QCOMPARE(shown.size(), std::size_t(1));
        QVERIFY(!settings.defaultFilterSetting(FilterName::roughness));

        // Edit Settings… without a matching named setting does nothing.
        QVERIFY(!item->selectedCustomSettingName());
        maps_->editSettingsAction(item);
        QCOMPARE(shown.size(), std::size_t(1));
    }

    // --- Mask files ---

    void masksAreWrittenInTheFormatTheirNameSays_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("magic");
        // The lengths are given so that just these bytes are compared: the first four of the PNG
        // signature, and for JPEG the start marker with the first byte of the marker after it.
        QTest::newRow("png") << "Painted.png" << QByteArray("\x89PNG", 4);
        QTest::newRow("jpg") << "Painted.jpg" << QByteArray("\xFF\xD8\xFF", 3);
    }
    void masksAreWrittenInTheFormatTheirNameSays() {
        QFETCH(QString, name);
        QFETCH(QByteArray, magic);
        surfkit::ImageFilterMask mask(surfkit::FilterImageFile(name.toStdString(), true), img::ColorModel::grey);
        mask.setCGImage(ramp(32, 8));
        // The mark is set by hand, as after painting, so that the check further down can show that
        // a successful write clears it.
        mask.setEdited(true);
        FilterViewController::writeMask(mask, document_);
        const fs::path file = surfkit::ImageFilterMask::maskPath() / name.toStdString();
        QVERIFY(fs::is_regular_file(file));
        // Asks for as many bytes as the row's signature has. A file that is too short gives a
        // shorter array, and the comparison fails.
        const auto start = fileStart(file, std::size_t(magic.size()));
        QCOMPARE(QByteArray(reinterpret_cast<const char*>(start.data()), int(start.size())), magic);
        QVERIFY(!mask.isEdited());
        if (name.endsWith(".png")) {
            // A reader of our own proves nothing: pngcheck reads it.
            QCOMPARE(QProcess::execute(QStringLiteral("pngcheck"), {QString::fromStdString(file.string())}), 0);
        }
        // The mask folder is shared by the whole run, so each test takes its files away again.
        fs::remove(file);
    }

    void aMaskThatCannotBeWrittenIsReportedAndStaysEdited_data() {
        QTest::addColumn<QString>("name");
        QTest::newRow("path in the name") << "../Escaped.png";
        QTest::newRow("folder at the place") << "Folder.png";
    }
    // Both rows must end alike: one message to the user, the mask still marked as edited, and
    // nothing written outside the folder or over the directory.
    void aMaskThatCannotBeWrittenIsReportedAndStaysEdited() {
        QFETCH(QString, name);
        FilterViewController::createMaskFolder();
        const fs::path masks = surfkit::ImageFilterMask::maskPath();
        // A directory that isn't empty holds the name a mask wants, so no file can take its place.
        // It is made in both rows, though one of them alone runs into it.
        fs::create_directories(masks / "Folder.png" / "inside");
        ImageItem* item = maps_->itemNamed(FilterName::roughness);
        auto mask = std::make_shared<surfkit::ImageFilterMask>(surfkit::FilterImageFile(name.toStdString(), true),
                                                               img::ColorModel::grey);
        mask->setCGImage(ramp(8, 8));
        mask->setEdited(true);
        item->imageFilter()->setImageFilterMask(mask);
        // Messages from setting up would spoil the count below.
        document_->messages.clear();

        maps_->writeEditedMasks();
        QCOMPARE(document_->messages.size(), std::size_t(1));
        // The mark has to survive the failure, or the painting would pass for saved and a later
        // save would skip it.
        QVERIFY(mask->isEdited());
        // Followed literally, "../Escaped.png" would land in the parent of the mask folder, which
        // is why the check looks there.
        QVERIFY(!fs::exists(masks.parent_path() / "Escaped.png"));
        QVERIFY(fs::is_directory(masks / "Folder.png"));
        fs::remove_all(masks / "Folder.png");
        item->imageFilter()->setImageFilterMask(nullptr);
    }

    // The same mask and file are tried under both document types. The second half shows that the
    // refusal came from the package type and not from the name or a missing file.
    void aPackageDocumentNeverDeletesAMaskFile() {
        FilterViewController::createMaskFolder();
        const fs::path file = surfkit::ImageFilterMask::maskPath() / "Kept.png";
        // The stream is a temporary, so the file is closed and on disk by the end of this
        // statement.
        std::ofstream(file) << "x";
        surfkit::ImageFilterMask mask(surfkit::FilterImageFile(std::string("Kept.png"), true), img::ColorModel::grey);
        document_->setFileType(surfkit::PBRDocument::PBRPackageDocumentType);
        QVERIFY(!FilterViewController::removeMaskFile(mask, document_.get()));
        QVERIFY(fs::exists(file));
        document_->setFileType(surfkit::PBRDocument::PBRDocumentType);
        QVERIFY(FilterViewController::removeMaskFile(mask, document_.get()));
        QVERIFY(!fs::exists(file));
    }

    // --- The preview ---

    void thePreviewSizeFollowsTheStoredWidthAndTheAspect_data() {
        // The width is the stored one if it is at least 512, else 512, and the height follows the
        // map's aspect.
        QTest::addColumn<double>("stored");
        QTest::addColumn<QSizeF>("image");
        QTest::addColumn<QSizeF>("expected");
        QTest::newRow("absent") << 0.0 << QSizeF(1000, 500) << QSizeF(512, 256);
        // 300 is below the least width, so 512 is used: 512 * 500 / 1000 = 256.
        QTest::newRow("too small") << 300.0 << QSizeF(1000, 500) << QSizeF(512, 256);
        // 700 * 1500 / 1000 = 1050. The height follows the aspect even beyond 1024.
        QTest::newRow("stored") << 700.0 << QSizeF(1000, 1500) << QSizeF(700, 1050);
        // Without a picture there is no aspect to follow, and the size falls back to a square.
        QTest::newRow("no map") << 0.0 << QSizeF() << QSizeF(512, 512);
    }
    void thePreviewSizeFollowsTheStoredWidthAndTheAspect() {
        QFETCH(double, stored);
        QFETCH(QSizeF, image);
        QFETCH(QSizeF, expected);
        QCOMPARE(FilterViewController::previewContentSize(stored, image), expected);
    }

    void zoomStepsBy128Between512And1024_data() {
        QTest::addColumn<QSizeF>("image");
        QTest::addColumn<QSizeF>("start");
        QTest::addColumn<bool>("plus");
        QTest::addColumn<QList<QSizeF>>("series");
        QTest::newRow("square up") << QSizeF(800, 800) << QSizeF(512, 512) << true
                                   << QList<QSizeF>{{640, 640}, {768, 768}, {896, 896}, {1024, 1024}};
        // Downwards, 512 is the last size given; from there no further step comes.
        QTest::newRow("square down") << QSizeF(800, 800) << QSizeF(1024, 1024) << false
                                     << QList<QSizeF>{{896, 896}, {768, 768}, {640, 640}, {512, 512}};
        // The rows fit a rule in which a step up is refused once a side has reached 1024, while
        // the step itself may pass it. From 640 x 960 there is still a step to 768 x 1152, and
        // that ends the series.
        QTest::newRow("portrait up") << QSizeF(1000, 1500) << QSizeF(512, 768) << true
                                     << QList<QSizeF>{{640, 960}, {768, 1152}};
        // The height starts at 1024, so there is no step at all, though the width is still 512.
        QTest::newRow("tall portrait") << QSizeF(1000, 2000) << QSizeF(512, 1024) << true << QList<QSizeF>{};
    }
    void zoomStepsBy128Between512And1024() {
        QFETCH(QSizeF, image);
        QFETCH(QSizeF, start);
        QFETCH(bool, plus);
        QFETCH(QList<QSizeF>, series);
        QList<QSizeF> steps;
        QSizeF size = start;
        // Each size is fed back as the next start until zoomedSize() gives none. The series is
        // therefore the full chain of steps a user would get by pressing the same button again and
        // again.
        while (const auto next = FilterViewController::zoomedSize(size, image, plus)) {
            steps.push_back(*next);
            size = *next;
            // Stops a zoom that never reaches its limit from looping for ever; the longest series
            // expected has four steps.
            QVERIFY(steps.size() < 10);
        }
        QCOMPARE(steps, series);
    }

    // One long walk through the popover's life: open, zoom, lose the focus, edit and cancel,
    // follow the selection, close and open again. The parts build on each other, so a step added
    // in the middle must leave the popover, the selected item and the stored width as the next
    // part expects them.
    void thePreviewEditsAndClosesByItsRules() {
        ImageItem* item = maps_->itemNamed(FilterName::roughness);
        QVERIFY(!item->shownImage().isNull());
        maps_->view()->show();
        // Focus and activation are checked below, and these need a window that is really on the
        // screen.
        QVERIFY(QTest::qWaitForWindowExposed(maps_->view()));
        maps_->performItemCommand(item, "previewAction:");
        QCOMPARE(maps_->selectedImageItem(), item);
        FilterPreviewViewController* preview = maps_->previewController();
        QVERIFY(preview && maps_->previewPopover()->isShown());
        QCOMPARE(item->previewController(), preview);
        QCOMPARE(preview->imageFilter(), item->imageFilter());

        // Zooming in stores the width, but not while editing: the example's 1908 x 1276 map shown at 512 x 342
        // grows to the least height, 512, and 766 (512 x 1908 / 1276, rounded) wide.
        QCOMPARE(preview->preferredContentSize(), QSizeF(512, 342));
        // A plain step of 128 would give 640 x 428, which is lower than the least height; that is
        // why the height decides the size here.
        maps_->plusControlAction(item);
        QCOMPARE(preview->preferredContentSize(), QSizeF(766, 512));
        QCOMPARE(platform::foundation::UserDefaults::standard().doubleValue(FilterViewController::popoverSizeKey),
                 766.0);

        // The keyboard focus moving into the curves or a control of the collection keeps the popover open; moving
        // to a widget elsewhere closes it.
        QVERIFY(QTest::qWaitForWindowActive(maps_->previewPopover()->window()));
        // The popover has a window of its own, so activating the window of one of these widgets
        // takes the activation away from it. That is the moment at which it has to decide whether
        // to close.
        for (QWidget* inside : std::initializer_list<QWidget*>{item->curveView(), item->useButton()}) {
            inside->activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(inside->window()));
            inside->setFocus();
            QTRY_COMPARE(QApplication::focusWidget(), inside);
            QVERIFY(!maps_->popoverShouldClose());
            // A close that is put off to a later turn of the event loop would show up within this
            // wait.
            QTest::qWait(50);
            QVERIFY(maps_->previewPopover() && maps_->previewPopover()->isShown());
        }
        QLineEdit elsewhere;
        elsewhere.show();
        elsewhere.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&elsewhere));
        elsewhere.setFocus();
        // The closing follows the change of focus through the event loop, hence the retry.
        QTRY_VERIFY(!maps_->previewPopover());
        QVERIFY(!item->previewController());
        elsewhere.close();
        maps_->showPreview(item);
        // Read again, because the earlier pointer belongs to the popover that was closed.
        preview = maps_->previewController();
        QVERIFY(preview && maps_->previewPopover()->isShown());

        // Editing: the item refuses edits, Escape cancels the edit without a report and keeps the popover.
        maps_->performItemCommand(item, "Edit.on");
        QVERIFY(preview->editView());
        QVERIFY(!maps_->popoverShouldClose());
        QVERIFY(!item->isEditable());
        // Its controls and rows are off while the edit runs.
        QVERIFY(!item->contrastSlider()->isEnabled());
        for (FilterControlViewController* row : item->controlView()->controllerItems())
            QVERIFY(!row->isEnabled());
        // The command reaches the item during the edit, but the stored width must stay at the 766
        // from before.
        maps_->performItemCommand(item, "plusControlAction:");
        QCOMPARE(platform::foundation::UserDefaults::standard().doubleValue(FilterViewController::popoverSizeKey),
                 766.0);
        // The setting as it was before the cancel, to be compared afterwards: a cancelled edit
        // must store nothing.
        const auto before = document_->configuration().filterSetting(FilterName::roughness, material_);
        maps_->hidePreviewRequested(item);
        QTRY_VERIFY(!preview->editView());
        QVERIFY(maps_->previewPopover());
        QVERIFY(document_->configuration().filterSetting(FilterName::roughness, material_) == before);
        QVERIFY(item->isEditable());
        QTRY_VERIFY(item->contrastSlider()->isEnabled());

        // Another item selected: the popover follows it.
        ImageItem* metallic = maps_->itemNamed(FilterName::metallic);
        maps_->collectionView()->setSelectedIndex(maps_->collectionView()->indexOf(metallic));
        QTRY_COMPARE(metallic->previewController(), preview);
        // One preview serves one item at a time: when metallic gets it, roughness lets go of it.
        QVERIFY(!item->previewController());
        QCOMPARE(preview->imageFilter(), metallic->imageFilter());

        // Space with no edit closes it; a double click on the selected map's well opens it again, a second closes
        // it; on an item that is not selected it does nothing.
        maps_->showPreviewRequested(metallic);
        QVERIFY(!maps_->previewPopover());
        QVERIFY(!metallic->previewController());
        auto& center = platform::foundation::NotificationCenter::defaultCenter();
        // Posted for the well of roughness while metallic is the selected item, so it has to be
        // ignored.
        center.post(surfkit::ui::imageDoubleClickNotification, static_cast<QWidget*>(item->imageWell()));
        QVERIFY(!maps_->previewPopover());
        maps_->collectionView()->ensureWidgetVisible(metallic->view());
        // A double click as the window system reports it: press, release, double click, release, 0.1 s apart.
        const auto doubleClick = [](QWidget* well) {
            // Static, so that the time goes on from one call to the next. The first call sends its
            // events at 100050, 100100, 100150 and 100200 ms; from the first press to the double
            // click that makes 100 ms.
            static quint64 time = 100000;
            const QPointF at = QRectF(well->rect()).center();
            for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease, QEvent::MouseButtonDblClick,
                                      QEvent::MouseButtonRelease}) {
                // On a release the button is already up, so the set of held buttons is empty
                // although the event still names the left button.
                const bool down = type != QEvent::MouseButtonRelease;
                QMouseEvent event(type, at, well->mapToGlobal(at), Qt::LeftButton, down ? Qt::LeftButton : Qt::NoButton,
                                  {});
                event.setTimestamp(time += 50);
                QApplication::sendEvent(well, &event);
            }
            // Ten seconds between two calls keep the second double click from being counted
            // together with the first.
            time += 10000;
        };
        doubleClick(metallic->imageWell());
        QTRY_VERIFY(maps_->previewPopover() && maps_->previewPopover()->isShown());
        doubleClick(metallic->imageWell());
        QTRY_VERIFY(!maps_->previewPopover());
    }

    void aPopoverClosedByTheWindowSystemIsForgotten() {
        ImageItem* item = maps_->itemNamed(FilterName::roughness);
        maps_->view()->show();
        QVERIFY(QTest::qWaitForWindowExposed(maps_->view()));
        maps_->showPreview(item);
        QVERIFY(maps_->previewPopover() && maps_->previewPopover()->isShown());
        // Closes the popover's window directly, past the controller, as a window manager would do
        // it.
        QVERIFY(maps_->previewPopover()->window()->close());
        // A closed popover still remembered would make the next request act as a close, and the
        // user would have to press Space twice.
        QTRY_VERIFY(!maps_->previewPopover());
        QVERIFY(!item->previewController());
        // One Space opens it again.
        maps_->showPreviewRequested(item);
        QVERIFY(maps_->previewPopover() && maps_->previewPopover()->isShown());
    }

    void endingAMaskEditWritesAndStoresOnlyAPaintedMask_data() {
        QTest::addColumn<bool>("painted");
        QTest::addColumn<bool>("saved");
        QTest::addColumn<bool>("cancelled");
        QTest::addColumn<bool>("stored");
        QTest::newRow("painted, applied") << true << false << false << true;
        QTest::newRow("painted, cancelled") << true << false << true << false;
        QTest::newRow("not painted, applied") << false << false << false << false;
        // A save while painting writes the mask and clears its edited mark; the edit still counts.
        QTest::newRow("painted, saved, applied") << true << true << false << true;
    }
    // Sets a mask, opens the mask editor, imitates painting and perhaps a save, and then ends the
    // edit. The file, the edited mark, the undo entry and the stored setting must agree on whether
    // the painting was applied.
    void endingAMaskEditWritesAndStoresOnlyAPaintedMask() {
        QFETCH(bool, painted);
        QFETCH(bool, saved);
        QFETCH(bool, cancelled);
        QFETCH(bool, stored);
        ImageItem* item = maps_->itemNamed(FilterName::roughness);
        // Makes sure that editing this map means painting a mask and not cropping a photo.
        QVERIFY(item->imageFilter()->useMask() && !item->imageFilter()->canCrop());
        maps_->view()->show();
        QVERIFY(QTest::qWaitForWindowExposed(maps_->view()));
        const std::string name = "Edited.png";
        auto mask =
            std::make_shared<surfkit::ImageFilterMask>(surfkit::FilterImageFile(name, true), img::ColorModel::grey);
        mask->setCGImage(ramp(24, 16));
        item->imageFilter()->setImageFilterMask(mask);
        // The preview opens on a shown map (a busy machine may still render it).
        QTRY_VERIFY_WITH_TIMEOUT(!item->shownImage().isNull(), 20000);
        maps_->showPreview(item);
        QVERIFY(maps_->previewController());
        maps_->edit(item, true, false);
        QVERIFY(maps_->previewController()->editView());
        // Painting gives the mask a new bitmap, as the canvas does.
        if (painted) {
            mask->setCGImage(ramp(24, 16));
            // Set by hand in place of a stroke; the canvas itself isn't used in this test.
            mask->setEdited(true);
        }
        // With the history empty, an entry found later can only stem from ending the edit.
        document_->undoManager()->removeAllActions();
        const fs::path file = surfkit::ImageFilterMask::maskPath() / name;
        // Removed so that the file's existence afterwards shows that ending the edit wrote it.
        fs::remove(file);
        if (saved) {
            maps_->writeEditedMasks();
            QVERIFY(!mask->isEdited());
            // The save has just written the file. It is taken away again, so that applying the
            // edit has to write it a second time.
            fs::remove(file);
        }

        maps_->edit(item, false, cancelled);
        QVERIFY(!maps_->previewController()->editView());
        QCOMPARE(fs::exists(file), stored);
        // Applying writes the mask and clears the mark. A cancelled painting keeps the mark, and
        // an unpainted mask never had it.
        QCOMPARE(mask->isEdited(), painted && cancelled);
        auto* undo = document_->undoManager();
        // The name is read only if there is something to undo; otherwise an empty text stands for
        // no entry.
        QCOMPARE(QString::fromStdString(undo->canUndo() ? undo->undoActionName() : std::string()),
                 stored ? QStringLiteral("Update Roughness") : QString());
        if (stored) {
            const auto setting = document_->configuration().filterSetting(FilterName::roughness, material_);
            QVERIFY(setting && setting->filterValues.imageMask);
            // The setting refers to the mask by its plain file name, without the folder.
            QCOMPARE(setting->filterValues.imageMask->filename, name);
            QCOMPARE(QProcess::execute(QStringLiteral("pngcheck"), {QString::fromStdString(file.string())}), 0);
        }
        fs::remove(file);
        item->imageFilter()->setImageFilterMask(nullptr);
    }

    // A render that arrives while the mask is painted reaches the editor's picture, in the popover and in the
    // floating window; the crop editor keeps showing the photo it crops.
    void aNewRenderReachesTheEditorsPicture_data() {
        // The map travels through the data table as an int and is turned back into a FilterName in
        // the test.
        QTest::addColumn<int>("map");
        QTest::addColumn<bool>("inWindow");
        QTest::addColumn<bool>("shown");
        QTest::newRow("mask, popover") << int(FilterName::roughness) << false << true;
        QTest::newRow("mask, floating window") << int(FilterName::roughness) << true << true;
        QTest::newRow("crop, popover") << int(FilterName::diffuse) << false << false;
    }
    void aNewRenderReachesTheEditorsPicture() {
        QFETCH(int, map);
        QFETCH(bool, inWindow);
        QFETCH(bool, shown);
        ImageItem* item = maps_->itemNamed(FilterName(map));
        maps_->view()->show();
        QVERIFY(QTest::qWaitForWindowExposed(maps_->view()));
        maps_->collectionView()->setSelectedIndex(maps_->collectionView()->indexOf(item));
        QTRY_VERIFY_WITH_TIMEOUT(!item->shownImage().isNull(), 20000);
        if (inWindow)
            maps_->showPreviewWindow(item);
        else
            maps_->showPreview(item);
        // Finds the item's preview whether it is in the popover or in the floating window, so the
        // rest of the test is the same for both.
        FilterPreviewViewController* preview = maps_->previewFor(item);
        QVERIFY(preview);
        maps_->edit(item, true, false);
        QVERIFY(preview->editView());
        // The editor may take its place in the preview some turns after the edit has begun.
        QTRY_COMPARE(preview->currentViewController(), preview->editController());
        MagnifyImageView* picture = preview->editController()->magnifyImageView();
        QVERIFY(picture);
        const QImage before = picture->image();
        QVERIFY(!before.isNull());
        EditView* overlay = preview->editView();

        // At 48 x 32 it can't be equal to the picture on show, which comes from the example's much
        // larger map.
        const img::BitmapPtr render = ramp(48, 32);
        // The render is handed to the item directly, so the test depends on neither the queue nor
        // its timing.
        item->showImage(render);
        QCOMPARE(item->shownImage(), mapImage(render));
        QCOMPARE(picture->image() == mapImage(render), shown);
        // Both comparisons are needed: a third picture, neither the old one nor the new render,
        // would pass one of them but not both.
        QCOMPARE(picture->image() == before, !shown);
        // The painting goes on in the overlay the edit opened with.
        QCOMPARE(preview->editView(), overlay);
        maps_->edit(item, false, true);
        QTRY_VERIFY(!preview->editView());
        // The window goes on a later turn; the next test starts without it.
        maps_->closeSharedPreviews();
        QTRY_VERIFY(!previewWindowController());
    }

    // A stroke applied at once, before the canvas's update timer reports its end: the written mask holds all of it.
    void aMaskAppliedRightAfterAStrokeIsWrittenWithTheWholeStroke() {
        ImageItem* item = maps_->itemNamed(FilterName::roughness);
        maps_->view()->show();
        QVERIFY(QTest::qWaitForWindowExposed(maps_->view()));
        const std::string name = "Stroke.png";
        auto mask =
            std::make_shared<surfkit::ImageFilterMask>(surfkit::FilterImageFile(name, true), img::ColorModel::grey);
        // Filled with 128 throughout, so that in the written file a pixel off that value was
        // touched by the stroke.
        auto neutral = img::Bitmap::allocate(64, 64, 1, img::ComponentType::UInt8, img::ColorModel::grey);
        for (int y = 0; y < 64; ++y)
            std::fill_n(neutral->mutableRow(y), 64, std::uint8_t(128));
        mask->setCGImage(neutral);
        item->imageFilter()->setImageFilterMask(mask);
        const fs::path file = surfkit::ImageFilterMask::maskPath() / name;
        fs::remove(file);
        maps_->showPreview(item);
        maps_->edit(item, true, false);
        auto* canvas = qobject_cast<MaskCanvasView*>(maps_->previewController()->editView());
        QVERIFY(canvas);
        // The stroke's points are worked out from the canvas's size, which isn't settled until the
        // layout has run.
        QTRY_VERIFY(canvas->isVisible() && canvas->width() > 40);
        const int y = canvas->height() / 2;
        // From one fifth to four fifths of the width at half height. The samples below are taken
        // at the same fractions of the written picture, whose size differs from the canvas's.
        const QPoint start(canvas->width() / 5, y), end(canvas->width() * 4 / 5, y);
        QTest::mousePress(canvas, Qt::LeftButton, {}, start);
        // Ten equal moves lead from the start to the end; the last one, step 10, lands on the end
        // point itself.
        for (int step = 1; step <= 10; ++step)
            QTest::mouseMove(canvas, start + (end - start) * step / 10);
        QTest::mouseRelease(canvas, Qt::LeftButton, {}, end);

        // Follows the release with no wait in between, so that the end of the stroke isn't
        // reported by the timer first.
        maps_->edit(item, false, false);
        QVERIFY(fs::exists(file));
        const QImage written = QImage(QString::fromStdString(file.string())).convertToFormat(QImage::Format_Grayscale8);
        QVERIFY(!written.isNull());
        // (The canvas paints at the map's size.) Where the stroke began and where it ended, the mask left its neutral
        // grey; far above it, it did not.
        const int row = written.height() / 2;
        QVERIFY(std::abs(qGray(written.pixel(written.width() / 5, row)) - 128) > 8);
        // Three quarters of the width lies just inside the stroke, which ends at four fifths. Had
        // the last part of the stroke been lost, the grey here would still be 128. The margin of 8
        // leaves out small rounding differences.
        QVERIFY(std::abs(qGray(written.pixel(written.width() * 3 / 4, row)) - 128) > 8);
        QCOMPARE(qGray(written.pixel(written.width() / 2, 1)), 128);
        fs::remove(file);
        item->imageFilter()->setImageFilterMask(nullptr);
    }

    // Runs the same action twice, first locked and then unlocked, so that the missing editor in
    // the first half can be put down to the lock.
    void aLockedDocumentOpensThePreviewButStartsNoMaskEdit() {
        ImageItem* item = maps_->itemNamed(FilterName::roughness);
        maps_->view()->show();
        QVERIFY(QTest::qWaitForWindowExposed(maps_->view()));
        lock(true);
        maps_->editMaskAction(item);
        QVERIFY(maps_->previewController());
        // The editor opens after editMaskDelay, so a check made at once would pass even if the
        // lock were ignored. Twice the delay leaves time for a wrong start to show.
        QTest::qWait(FilterViewController::editMaskDelay * 2);
        QVERIFY(!maps_->previewController()->editView());
        lock(false);
        maps_->editMaskAction(item);
        QTRY_VERIFY(maps_->previewController()->editView());
        maps_->edit(item, false, true);
    }

    void aSliderDoubleClickKeepsOneMapDoubleClickFromTogglingThePreview() {
        ImageItem* item = maps_->itemNamed(FilterName::roughness);
        maps_->view()->show();
        QVERIFY(QTest::qWaitForWindowExposed(maps_->view()));
        // A double click on a map that isn't selected does nothing, so the item has to be selected
        // first.
        maps_->collectionView()->setSelectedIndex(maps_->collectionView()->indexOf(item));
        auto& center = platform::foundation::NotificationCenter::defaultCenter();
        const auto doubleClickMap = [&] {
            center.post(surfkit::ui::imageDoubleClickNotification, static_cast<QWidget*>(item->imageWell()));
        };
        // The contrast slider's double click (it resets the contrast) comes first: the map's double click that
        // follows leaves the preview shut, the next one opens it.
        center.post(ControlSlider::doubleClickNotification, static_cast<const QWidget*>(item->contrastSlider()));
        // This one is swallowed because of the slider's double click just before it; the mark is
        // then used up.
        doubleClickMap();
        QVERIFY(!maps_->previewPopover());
        doubleClickMap();
        QTRY_VERIFY(maps_->previewPopover() && maps_->previewPopover()->isShown());
        doubleClickMap();
        QTRY_VERIFY(!maps_->previewPopover());
        settle();
    }

    // --- A larger preview of the diffuse file ---

    void aLargerPreviewIsAskedOfTheDiffuseFile_data() {
        QTest::addColumn<bool>("projectScene");
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("asked");
        // A file is set, but the document shows a built-in scene, so nothing may be asked.
        QTest::newRow("built-in scene") << false << "/photos/Stone.jpg" << QString() << QString();
        QTest::newRow("a URL") << true << "/photos/Stone.jpg" << QString() << "/photos/Stone.jpg";
        QTest::newRow("a path in the scene's folder") << true << QString() << "/scenes/Room/maps/Stone.jpg"
                                                      << "/scenes/Room/maps/Stone.jpg";
        // A relative path is joined to the folder of the scene's file: "maps/Stone.jpg" with
        // "/scenes/Room" gives "/scenes/Room/maps/Stone.jpg".
        QTest::newRow("a path relative to it") << true << QString() << "maps/Stone.jpg"
                                               << "/scenes/Room/maps/Stone.jpg";
        QTest::newRow("a colour") << true << QString() << QString() << QString();
    }
    void aLargerPreviewIsAskedOfTheDiffuseFile() {
        QFETCH(bool, projectScene);
        QFETCH(QString, url);
        QFETCH(QString, path);
        QFETCH(QString, asked);
        if (projectScene) showRoomScene();
        // A row with a URL sets a file URL, one with a path a plain string, and one with neither a
        // grey colour, which has no file to ask for.
        material_->diffuse()->setContents(
            !url.isEmpty()    ? platform::scene::Value(platform::scene::URL::fileURL(url.toStdString()))
            : !path.isEmpty() ? platform::scene::Value(path.toStdString())
                              : platform::scene::Value(platform::scene::Color::grey(0.5)));
        // Changing the scene or the material may already have asked for previews; what counts is
        // the call below.
        workspace_.asked.clear();
        // The width in whole points.
        maps_->requestPreview(QSizeF(766.6, 512));
        // The fraction is cut off and not rounded: 766.6 becomes 766. With no path in the row the
        // list is empty, which stands for no request at all.
        const std::vector<std::pair<fs::path, int>> expected =
            asked.isEmpty() ? std::vector<std::pair<fs::path, int>>{}
                            : std::vector<std::pair<fs::path, int>>{{fs::path(asked.toStdString()), 766}};
        QCOMPARE(workspace_.asked, expected);
    }

    void aPopoverWiderThanTheStandardAsksForALargerPreview() {
        showRoomScene();
        const fs::path photo = "/photos/Stone.jpg";
        material_->diffuse()->setContents(platform::scene::Value(platform::scene::URL::fileURL(photo)));
        ImageItem* item = maps_->itemNamed(FilterName::roughness);
        maps_->view()->show();
        QVERIFY(QTest::qWaitForWindowExposed(maps_->view()));
        // At the standard width nothing is asked.
        QTRY_VERIFY_WITH_TIMEOUT(!item->shownImage().isNull(), 20000);
        workspace_.asked.clear();
        maps_->showPreview(item);
        QVERIFY(maps_->previewPopover() && maps_->previewPopover()->isShown());
        // The width is 512 here, as init() removed the stored one.
        QCOMPARE(workspace_.asked.size(), std::size_t(0));
        maps_->closePreviewPopover();

        // Stored wider: the popover asks as it opens, and again when an edit ends in it.
        platform::foundation::UserDefaults::standard().setDouble(FilterViewController::popoverSizeKey, 766);
        maps_->showPreview(item);
        using Asked = std::vector<std::pair<fs::path, int>>;
        QCOMPARE(workspace_.asked, (Asked{{photo, 766}}));
        maps_->edit(item, true, false);
        // Starting the edit adds no request, so there is still the one from opening.
        QCOMPARE(workspace_.asked.size(), std::size_t(1));
        // The edit is cancelled, and the request is made all the same when the editor goes.
        maps_->edit(item, false, true);
        QCOMPARE(workspace_.asked, (Asked{{photo, 766}, {photo, 766}}));
        // A move to another item asks nothing more.
        maps_->showPreview(maps_->itemNamed(FilterName::metallic));
        QCOMPARE(workspace_.asked.size(), std::size_t(2));
    }

    // --- The floating window ---

    void theFloatingWindowShowsTheSelectedMapAndKeepsItsWidth() {
        auto& defaults = platform::foundation::UserDefaults::standard();
        ImageItem* roughness = maps_->itemNamed(FilterName::roughness);
        ImageItem* metallic = maps_->itemNamed(FilterName::metallic);
        maps_->view()->show();
        QVERIFY(QTest::qWaitForWindowExposed(maps_->view()));

        // An editing popover keeps the window shut.
        maps_->showPreview(roughness);
        maps_->edit(roughness, true, false);
        // showPreviewWindow() takes an action or an item; the cast on the null pointer chooses the
        // one for the action, which works on the selected map.
        maps_->showPreviewWindow(static_cast<QAction*>(nullptr));
        QVERIFY(!previewWindowController());
        maps_->edit(roughness, false, true);

        // The popover gives way to the window, which shows the selected map under its filter's name, at 512 wide
        // and the example's 1908 x 1276 aspect.
        maps_->showPreviewWindow(static_cast<QAction*>(nullptr));
        // The popover and the floating window don't show side by side: opening one here closes the
        // other.
        QVERIFY(!maps_->previewPopover());
        QVERIFY(previewWindowController());
        FloatingPanel* window = previewWindowController()->window();
        QVERIFY(window->isVisible());
        FilterPreviewViewController* preview = FilterViewController::windowPreviewController();
        QVERIFY(preview && !preview->presentingAsPopover());
        QCOMPARE(preview->imageFilter(), roughness->imageFilter());
        QCOMPARE(roughness->previewController(), preview);
        QVERIFY(window->windowTitle().startsWith(QStringLiteral("Roughness")));
        QCOMPARE(window->windowTitle(), QString::fromStdString(roughness->imageFilter()->filterDescription()));
        // The window system may apply a new size some turns later, so the sizes in this test are
        // waited for.
        QTRY_COMPARE(window->size(), QSize(512, 342));

        // Another map selected, or its preview asked for: the window follows, no popover.
        maps_->collectionView()->setSelectedIndex(maps_->collectionView()->indexOf(metallic));
        // The same preview object gets another filter; no new window is made.
        QTRY_COMPARE(preview->imageFilter(), metallic->imageFilter());
        QVERIFY(window->windowTitle().startsWith(QStringLiteral("Metallic")));
        QVERIFY(!roughness->previewController());
        maps_->showPreview(roughness);
        QTRY_COMPARE(preview->imageFilter(), roughness->imageFilter());
        QVERIFY(!maps_->previewPopover());

        // A resize keeps the map's aspect by its height and stores the width (400 x 1908 / 1276, rounded); the next
        // window opens at it.
        window->resize(760, 400);
        // The 760 asked for gives way to the width that fits the height of 400.
        QTRY_COMPARE(window->size(), QSize(598, 400));
        QCOMPARE(defaults.doubleValue(FilterViewController::previewWindowSizeKey), 598.0);
        maps_->closeSharedPreviews();
        // The preview is gone at once, while the window's controller goes on a later turn;
        // therefore the check for it further down is a retry.
        QVERIFY(!FilterViewController::windowPreviewController());
        QVERIFY(!roughness->previewController());
        QTRY_VERIFY(!previewWindowController());
        maps_->showPreviewWindow(static_cast<QAction*>(nullptr));
        QVERIFY(previewWindowController());
        QTRY_COMPARE(previewWindowController()->window()->size(), QSize(598, 400));
    }

    // The action opens the window first and starts the edit after a delay, so the test looks at
    // both moments. It then follows the edit to its end to see that the floating window comes back
    // and can be closed again.
    void editMaskInPreviewWindowOpensTheWindowThenPaints() {
        ImageItem* roughness = maps_->itemNamed(FilterName::roughness);
        maps_->view()->show();
        QVERIFY(QTest::qWaitForWindowExposed(maps_->view()));
        maps_->collectionView()->setSelectedIndex(maps_->collectionView()->indexOf(roughness));

        maps_->editMaskInPreviewWindow(nullptr);
        QVERIFY(previewWindowController() && previewWindowController()->window()->isVisible());
        FilterPreviewViewController* preview = FilterViewController::windowPreviewController();
        QCOMPARE(preview->imageFilter(), roughness->imageFilter());
        // The editor follows a quarter second later.
        QVERIFY(!preview->editView());
        QTRY_VERIFY(preview->editView());
        QVERIFY(maps_->isEditingSelectedItem());
        QVERIFY(!roughness->isEditable());
        // It paints in the editor's own window, in the floating window's place; that one cannot be closed then, and
        // another edit cannot start.
        FloatingPanel* panel = previewWindowController()->window();
        QVERIFY(!panel->isVisible());
        QVERIFY(preview->editView()->window()->isVisible());
        // close() returns false when the window refuses, as it must while its preview is being
        // edited.
        QVERIFY(!panel->close());
        // Gives a closing that was merely put off the chance to happen before the preview is
        // looked for.
        QCoreApplication::processEvents();
        QCOMPARE(FilterViewController::windowPreviewController(), preview);
        QVERIFY(!maps_->canEditInPreview(roughness));

        // Applying a painted mask in the window reports it as the popover does.
        const auto mask = roughness->imageFilter()->imageFilterMask();
        // The test set no mask itself; starting the edit has to provide one.
        QVERIFY(mask);
        // Marked as edited without a stroke, which is enough for ending the edit to treat it as
        // painted.
        mask->setEdited(true);
        document_->undoManager()->removeAllActions();
        // Ends the edit by applying it: the mask's mark is cleared and an undo entry appears,
        // neither of which a cancel would bring.
        maps_->performItemCommand(roughness, "Edit.off");
        QVERIFY(!preview->editView());
        QVERIFY(!mask->isEdited());
        QVERIFY(document_->undoManager()->canUndo());
        QCOMPARE(document_->undoManager()->undoActionName(), std::string("Update Roughness"));
        QVERIFY(roughness->isEditable());
        QVERIFY(panel->isVisible());
        // Done editing: the window may close.
        QVERIFY(panel->close());
        QTRY_VERIFY(!previewWindowController());
        QVERIFY(!roughness->previewController());
    }

private:
    // The document shows a project scene in the folder "/scenes/Room".
    void showRoomScene() {
        // The scene is added and then selected by looking up its index, so the test doesn't depend
        // on how many scenes the example lists. No file is created at this path.
        document_->modifyConfiguration([](surfkit::Configuration& configuration) {
            configuration.addScene("/scenes/Room/Room.usdz");
            configuration.setSceneIndex(configuration.indexForPath("/scenes/Room/Room.usdz"));
        });
        QVERIFY(!document_->configuration().isDefaultScene());
    }

    // Sets the document's lock through its configuration. A test that needs the unlocked state
    // afterwards calls it again with false.
    void lock(bool locked) {
        document_->modifyConfiguration([locked](surfkit::Configuration& configuration) {
            configuration.setSetting(surfkit::PBRProperty(locked),
                                     surfkit::PBRConfigurationSetting::SettingKey::lockForEditing);
        });
    }

    // Declared first and so destroyed last: the folder is still there while the members below are
    // torn down.
    QTemporaryDir data_;
    std::shared_ptr<RecordingDocument> document_;
    platform::scene::MaterialPtr material_;
    platform::scene::NodePtr node_;
    // Declared before maps_, which holds its address as a delegate, so it is destroyed after the
    // controller.
    NoWorkspace workspace_;
    std::unique_ptr<FilterViewController> maps_;
    FilterViewController::SettingsPopoverPresenter defaultPresenter_;
};

// Provides the main function with a QApplication, which the widgets need. The class with Q_OBJECT
// is defined in a .cpp file, so the generated meta-object code is included after it.
QTEST_MAIN(MapItemActionsTests)
#include "MapItemActionsTests.moc"
