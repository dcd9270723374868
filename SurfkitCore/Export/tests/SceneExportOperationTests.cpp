// The export operation with scripted exporters and a recording delegate: the callbacks of one export and their
// order, the collected items, the texture files it writes for the exporter and for the scene writer, and the
// scene it empties once the exporter is done.
#include <gtest/gtest.h>

#include <algorithm>

#include "Platform/Imaging/ImageCodec.h"
#include "Platform/Imaging/ImageConversions.h"
#include "SurfkitCore/Export/SceneDAEExporter.h"
#include "SurfkitCore/Export/SceneExportOperation.h"
#include "SurfkitCore/Export/SceneOBJExporter.h"
#include "SurfkitCore/Export/SceneSCNExporter.h"
#include "SurfkitCore/Export/tests/ExportTestSupport.h"
#include "SurfkitCore/PBRDocument/ExporterError.h"

namespace surfkit {
namespace {

namespace fs = std::filesystem;
namespace scn = platform::scene;
using platform::foundation::Error;
using platform::foundation::UserDefaults;
using testing::ExportTest;
using testing::isJPEGFile;
using testing::isPNGFile;
using testing::mapItem;
using testing::RecordingDelegate;
using testing::RecordingSceneWriter;

// An exporter whose write is what a test scripts.
class ScriptedExporter : public SceneImageExporter {
public:
    using SceneImageExporter::SceneImageExporter;
    // Called by write with the exporter itself, the delegate and the progress handler. Left empty,
    // it makes write succeed without a report.
    std::function<bool(ScriptedExporter&, scn::SceneExportDelegate*, const ProgressHandler&)> script;
    // Counts calls of write, also those whose script throws or returns false, so 0 proves that the
    // operation never started the writer.
    int writes = 0;

    bool write(scn::SceneExportDelegate* delegate, const ProgressHandler& progressHandler) override {
        ++writes;
        return script ? script(*this, delegate, progressHandler) : true;
    }
};

// The recording delegate notes a failure as its URL, domain and numeric code. This gives the last
// part as text.
std::string code(ExporterError::Code code) {
    return std::to_string(static_cast<int>(code));
}

// Base for the tests below: a scene holding one box named Chair with the material Stone, a
// delegate that records callbacks as lines of text, and a recording scene writer. Tests pair a
// scripted or a factory-made exporter with an operation and then compare the recorded lines.
class SceneExportOperationTest : public ExportTest {
protected:
    void SetUp() override {
        ExportTest::SetUp();
        stone = scn::Material::make();
        stone->setName(std::string("Stone"));
        chair = testing::boxNode({stone}, std::string("Chair"));
        scene->rootNode()->addChildNode(chair);
        // The recorder is registered for obj, scn and dae alone; the test of an unsupported format
        // relies on xyz having no writer.
        writers->setWriter("obj", sceneWriter);
        writers->setWriter("scn", sceneWriter);
        writers->setWriter("dae", sceneWriter);
    }

    // Builds the scripted class directly, past the factory, so the extension of the URL has no say
    // in which exporter is used.
    std::shared_ptr<ScriptedExporter> scripted(const fs::path& url) {
        auto exporter = std::make_shared<ScriptedExporter>(scene, chair, info(url), std::nullopt);
        exporter->setSceneWriters(writers);
        return exporter;
    }

    // The real exporter for the extension, with a document to collect maps from. The stone
    // document gives the export items; tests that pass the plain one set their items by hand or
    // need none.
    std::shared_ptr<SCNExporter> exporterFor(const fs::path& url, std::shared_ptr<testing::FakeDocument> document,
                                             std::optional<ExportUserInfo> userInfo = std::nullopt) {
        auto exporter = SCNExporter::exporterFor(scene, chair, info(url, std::move(document)), std::move(userInfo));
        exporter->setSceneWriters(writers);
        return exporter;
    }

    // Each operation made here reports to the same delegate, so the calls of several exports in
    // one test pile up unless the test clears the list in between.
    std::shared_ptr<SceneExportOperation> operation(const std::shared_ptr<SCNExporter>& exporter) {
        return std::make_shared<SceneExportOperation>(delegate, exporter);
    }

    // Lists folders as well as files, at any depth, so the texture folder itself counts where the
    // test's whole folder is listed.
    static std::vector<fs::path> filesIn(const fs::path& folder) {
        std::vector<fs::path> files;
        for (const auto& entry : fs::recursive_directory_iterator(folder))
            files.push_back(entry.path());
        // The order of directory iteration is unspecified, so the paths are sorted to make lists
        // comparable.
        std::sort(files.begin(), files.end());
        return files;
    }

    scn::ScenePtr scene = scn::Scene::make();
    scn::MaterialPtr stone;
    scn::NodePtr chair;
    std::shared_ptr<RecordingDelegate> delegate = std::make_shared<RecordingDelegate>();
    std::shared_ptr<RecordingSceneWriter> sceneWriter = std::make_shared<RecordingSceneWriter>();
    std::shared_ptr<scn::SceneWriters> writers = std::make_shared<scn::SceneWriters>();
    platform::imaging::BitmapPtr bitmap = testing::photo(4, 3);
};

TEST_F(SceneExportOperationTest, BeginProgressAndFinishInTheirOrder) {
    const fs::path url = folder_ / "My Car.obj";
    auto exporter = scripted(url);
    exporter->script = [](ScriptedExporter&, scn::SceneExportDelegate*, const SCNExporter::ProgressHandler& report) {
        bool stop = false;
        report(0.5f, nullptr, stop);
        report(1.0f, nullptr, stop);
        report(1.0f, nullptr, stop); // every report of completion finishes
        return true;
    };
    // The calls are compared as soon as start returns, so the export has to run to its end inside
    // it.
    operation(exporter)->start();
    const std::string u = url.string();
    // A report of 1 is passed on as progress first and followed by finish. Two such reports give
    // two pairs, and 0.5 gives progress alone.
    EXPECT_EQ(delegate->calls, (std::vector<std::string>{"begin " + u, "progress " + u + " 0.5", "progress " + u + " 1",
                                                         "finish " + u, "progress " + u + " 1", "finish " + u}));
    EXPECT_TRUE(scene->rootNode()->childNodes().empty());
}

TEST_F(SceneExportOperationTest, FinishAndFailureNameTheRebuiltDestination) {
    // The trailing slash makes the last path component empty. begin passes this URL on as it is,
    // while finish names the path without the slash.
    const fs::path url = folder_.string() + "/Car.obj/";
    auto exporter = scripted(url);
    exporter->script = [](ScriptedExporter&, scn::SceneExportDelegate*, const SCNExporter::ProgressHandler& report) {
        bool stop = false;
        report(1.0f, nullptr, stop);
        return true;
    };
    operation(exporter)->start();
    EXPECT_EQ(delegate->calls.front(), "begin " + url.string());
    EXPECT_EQ(delegate->calls.back(), "finish " + (folder_ / "Car.obj").string());
}

TEST_F(SceneExportOperationTest, AFailureStopsTheWriterAndNoFinishFollows) {
    const fs::path url = folder_ / "Car.obj";
    auto exporter = scripted(url);
    bool stopped = false;
    exporter->script = [&](ScriptedExporter& self, scn::SceneExportDelegate*,
                           const SCNExporter::ProgressHandler& report) {
        bool stop = false;
        // The handler takes a pointer to the error, so the error needs a name and must live
        // through the call.
        const ExporterError failure = ExporterError::itemError(mapItem(chair, "Stone", "albedo", "diffuse", {}));
        report(0.25f, &failure, stop);
        stopped = stop;
        // The scene stays whole until the write is over.
        EXPECT_EQ(self.scene()->rootNode()->childNodes().size(), 1u);
        // Stands for a writer that ignores the stop flag. Its 1.0 still reaches the delegate as
        // progress, but after a failure it no longer brings a finish.
        report(1.0f, nullptr, stop);
        return true;
    };
    operation(exporter)->start();
    EXPECT_TRUE(stopped);
    const std::string u = url.string();
    EXPECT_EQ(delegate->calls, (std::vector<std::string>{
                                   "begin " + u, "fail " + u + " ExporterError " + code(ExporterError::Code::itemError),
                                   "progress " + u + " 1"}));
    // The message names the item's slot, diffuse, and not its map, albedo.
    EXPECT_EQ(delegate->errors[0].localizedDescription, "Item operation error diffuse.");
    EXPECT_TRUE(scene->rootNode()->childNodes().empty());
}

// The operation closes each export itself: a false result without an error becomes a creation
// failure, and a true result without a report of 1 becomes a finish.
TEST_F(SceneExportOperationTest, AWriteThatSaysNothingStillEnds) {
    const std::string u = (folder_ / "Car.obj").string();
    struct Case {
        const char* name;
        bool result;
        std::vector<std::string> ending;
    } cases[] = {
        {"false without a report",
         false,
         {"fail " + u + " ExporterError " + code(ExporterError::Code::creationFailure)}},
        {"true without completion", true, {"finish " + u}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        delegate->calls.clear();
        // The export of the pass before emptied the scene. Without the chair back under the root
        // the operation would fail before it called write.
        scene->rootNode()->addChildNode(chair);
        auto exporter = scripted(u);
        exporter->script = [&](ScriptedExporter&, scn::SceneExportDelegate*,
                               const SCNExporter::ProgressHandler& report) {
            bool stop = false;
            report(0.5f, nullptr, stop);
            return c.result;
        };
        operation(exporter)->start();
        // Both rows share the first two calls and differ just in how the export ends.
        std::vector<std::string> expected{"begin " + u, "progress " + u + " 0.5"};
        expected.insert(expected.end(), c.ending.begin(), c.ending.end());
        EXPECT_EQ(delegate->calls, expected);
    }

    // A reported failure is the only one.
    delegate->calls.clear();
    auto exporter = scripted(u);
    exporter->script = [](ScriptedExporter&, scn::SceneExportDelegate*, const SCNExporter::ProgressHandler& report) {
        bool stop = false;
        const ExporterError failure = ExporterError::creationFailure();
        report(1.0f, &failure, stop);
        return false;
    };
    operation(exporter)->start();
    EXPECT_EQ(delegate->callsStartingWith("fail").size(), 1u);
}

TEST_F(SceneExportOperationTest, AWriteThatThrowsEndsAsAFailure) {
    const std::string u = (folder_ / "Car.obj").string();
    auto exporter = scripted(u);
    exporter->script = [](ScriptedExporter&, scn::SceneExportDelegate*, const SCNExporter::ProgressHandler&) -> bool {
        // An ExporterError thrown by the writer keeps its own code on the way to the delegate.
        throw ExporterError::fileError("/tmp/a/b.png");
    };
    operation(exporter)->start();
    EXPECT_EQ(delegate->calls, (std::vector<std::string>{"begin " + u, "fail " + u + " ExporterError " +
                                                                           code(ExporterError::Code::fileError)}));
    EXPECT_TRUE(scene->rootNode()->childNodes().empty());

    // Anything else thrown is a creation failure, unless a failure was reported before.
    for (const bool reported : {false, true}) {
        SCOPED_TRACE(reported);
        delegate->calls.clear();
        // Put back for each pass, as the export before it took the chair out of the scene.
        scene->rootNode()->addChildNode(chair);
        auto other = scripted(u);
        other->script = [&](ScriptedExporter&, scn::SceneExportDelegate*,
                            const SCNExporter::ProgressHandler& report) -> bool {
            bool stop = false;
            const ExporterError failure = ExporterError::itemError(mapItem(chair, "Stone", "albedo", "diffuse", {}));
            // In the second pass the failure is reported first and the exception follows. The
            // delegate must still hear of one failure, the reported one.
            if (reported) report(0, &failure, stop);
            throw std::bad_alloc();
        };
        operation(other)->start();
        ASSERT_EQ(delegate->callsStartingWith("fail").size(), 1u);
        // The last call is the failure in both passes, so neither a finish nor a second error
        // comes after it.
        EXPECT_EQ(delegate->calls.back(),
                  "fail " + u + " ExporterError " +
                      code(reported ? ExporterError::Code::itemError : ExporterError::Code::creationFailure));
    }
}

TEST_F(SceneExportOperationTest, TheBaseExporterWithoutAWriterFailsAsAnUnsupportedFormat) {
    const fs::path url = folder_ / "Car.xyz";
    operation(exporterFor(url, testing::makeDocument()))->start();
    // Just begin and the failure: an export without a writer makes no progress report. The
    // expected message takes the format's name from the destination's extension.
    ASSERT_EQ(delegate->calls.size(), 2u);
    EXPECT_EQ(delegate->calls[1],
              "fail " + url.string() + " ExporterError " + code(ExporterError::Code::unsupportedFileFormat));
    EXPECT_EQ(delegate->errors[0].localizedDescription, "Unsupported file format xyz.");
}

TEST_F(SceneExportOperationTest, WithoutTheExportNodeNothingIsWritten) {
    const fs::path url = folder_ / "Car.obj";
    auto exporter = scripted(url);
    // This node was never added to the scene, so the search for the export node comes back without
    // a result while the scene itself still has its chair.
    exporter->setNode(scn::Node::make(std::string("Gone")));
    operation(exporter)->start();
    // The failure comes before the writer is started, so an existing destination is not touched.
    EXPECT_EQ(exporter->writes, 0);
    EXPECT_EQ(delegate->calls,
              (std::vector<std::string>{"begin " + url.string(), "fail " + url.string() + " ExporterError " +
                                                                     code(ExporterError::Code::internalError)}));
    EXPECT_EQ(delegate->errors[0].localizedFailureReason,
              "A problem happend while processing internal structures: Cannot find the export node.");
}

TEST_F(SceneExportOperationTest, ExportNodesCollectsTheRenderedMapsWithTheirTexturePaths) {
    const fs::path url = folder_ / "My Car.dae";
    // A node without materials has no maps: the items are an empty list.
    const auto empty = scn::Node::make(std::string("Empty"));
    // The node has to be part of the scene, or the export would end for want of an export node and
    // not reach the question of its maps.
    scene->rootNode()->addChildNode(empty);
    auto bare = exporterFor(url, testing::stoneDocument());
    bare->setNode(empty);
    auto none = operation(bare);
    // Finding no maps is a success. The cache then exists and is empty, unlike the state before
    // collecting, in which there is no cache at all.
    ASSERT_TRUE(none->exportNodes());
    EXPECT_TRUE(none->exportItemsCache()->empty());
    EXPECT_TRUE(bare->exportInfo().items.empty());

    auto exporter = exporterFor(url, testing::stoneDocument());
    auto op = operation(exporter);
    // The cache is filled by exportNodes and not by making the operation.
    EXPECT_FALSE(op->exportItemsCache());
    ASSERT_TRUE(op->exportNodes());
    ASSERT_TRUE(op->exportItemsCache());
    const auto& items = exporter->exportInfo().items;
    ASSERT_FALSE(items.empty());
    // The collected items are handed to the exporter as well, so its list and the cache must agree
    // in number.
    EXPECT_EQ(items.size(), op->exportItemsCache()->size());
    for (const ExportItem& item : items) {
        SCOPED_TRACE(item.mapName);
        EXPECT_EQ(item.node, chair);
        EXPECT_EQ(item.materialName, "Stone");
        EXPECT_FALSE(item.exportName);
        // The path follows the dae rule: the destination's folder, My_Car_textures, then the
        // material and the map, without the node's name.
        EXPECT_EQ(item.path, (folder_ / "My_Car_textures" / ("Stone_" + item.mapName + ".png")).string());
    }
}

// A whole export with a real exporter: maps are collected, written as textures and followed by the
// scene file. Just the scene writer is a recorder.
TEST_F(SceneExportOperationTest, ASceneExportWritesEveryTextureItsItemsName) {
    for (const char* format : {"png", "jpg"}) {
        SCOPED_TRACE(format);
        delegate->calls.clear();
        // Needed for the second format, since the first export removed the chair from the scene.
        scene->rootNode()->addChildNode(chair);
        // Each format gets a folder of its own, so a file left by the first pass cannot satisfy a
        // check of the second.
        const fs::path url = folder_ / format / "My Car.dae";
        fs::create_directories(url.parent_path());
        auto exporter = exporterFor(url, testing::stoneDocument(), ExportUserInfo{{"imageFormat", scn::Value(format)}});
        operation(exporter)->start();
        const auto& items = exporter->exportInfo().items;
        ASSERT_FALSE(items.empty());
        std::vector<std::string> processing;
        for (const ExportItem& item : items) {
            SCOPED_TRACE(item.mapName);
            ASSERT_TRUE(item.path);
            EXPECT_EQ(fs::path(*item.path).extension(), std::string(".") + format);
            EXPECT_TRUE(std::string(format) == "jpg" ? isJPEGFile(*item.path) : isPNGFile(*item.path));
            // Collected in the order of the items, so the comparison after the loop also proves
            // that textures are written in that order and once each.
            processing.push_back("processing " + *item.path);
        }
        EXPECT_EQ(delegate->callsStartingWith("processing"), processing);
        // n items report 0 ... (n - 1) / n; the scene writer's 1.0 finishes.
        EXPECT_EQ(delegate->callsStartingWith("progress").size(), items.size() + 1);
        EXPECT_EQ(delegate->calls.back(), "finish " + url.string());
        // The writer still saw the chair under the root, while the next check finds the root
        // empty: the scene is cleared after the scene file is written, not before.
        EXPECT_EQ(sceneWriter->rootChildrenSeen, 1u);
        EXPECT_TRUE(scene->rootNode()->childNodes().empty());
    }
}

TEST_F(SceneExportOperationTest, AFailedTextureEndsTheExportOnceNamingItsFileAndWritesNoSceneFile) {
    // The texture folder's place is taken by a file, so no texture can be written.
    const fs::path url = folder_ / "Car.obj";
    // A plain file with the folder's name makes creating the folder fail, which is a way to make
    // the texture step fail without changing permissions.
    testing::writeText(folder_ / "Car_textures", "not a folder");
    auto exporter = exporterFor(url, testing::stoneDocument());
    operation(exporter)->start();
    // The earlier scene file stays: a new one would name textures that are not there.
    EXPECT_EQ(sceneWriter->writes, 0);
    const auto failures = delegate->callsStartingWith("fail");
    // The texture loop and the operation both know of the failure, yet the delegate is told once.
    ASSERT_EQ(failures.size(), 1u) << ::testing::PrintToString(delegate->calls);
    // The cause, not the map: the folder that could not be made, and why.
    EXPECT_EQ(failures[0], "fail " + url.string() + " FileError 0");
    // The folder's path must appear in the message, whatever words stand around it.
    EXPECT_NE(delegate->errors[0].localizedDescription.find((folder_ / "Car_textures").string()), std::string::npos);
    EXPECT_TRUE(delegate->errors[0].localizedFailureReason);
    EXPECT_TRUE(delegate->callsStartingWith("finish").empty());
    EXPECT_TRUE(scene->rootNode()->childNodes().empty());
}

TEST_F(SceneExportOperationTest, ASceneServesOneExportAndASecondOneFails) {
    const fs::path first = folder_ / "First.obj";
    // The first export succeeds and leaves the root without children, which is the state the
    // second one starts from.
    operation(exporterFor(first, testing::stoneDocument()))->start();
    EXPECT_EQ(delegate->calls.back(), "finish " + first.string());
    // The first export emptied the scene: the second writes nothing instead of an empty file reported finished.
    const fs::path second = folder_ / "Second.obj";
    operation(exporterFor(second, testing::stoneDocument()))->start();
    // The count stays at the 1 of the first export. The second one fails with the exportNode code
    // before the scene writer is asked.
    EXPECT_EQ(sceneWriter->writes, 1);
    EXPECT_EQ(delegate->calls.back(),
              "fail " + second.string() + " ExporterError " + code(ExporterError::Code::exportNode));
}

// Calls the operation's texture functions directly, without start. No items are collected and the
// scene is not emptied, so one test can write several textures with the same operation.
class TextureWriteTest : public SceneExportOperationTest {
protected:
    void SetUp() override {
        SceneExportOperationTest::SetUp();
        // The folder follows from the destination Car.obj: its name without the extension, then
        // _textures.
        textures = folder_ / "Car_textures";
    }
    // An obj exporter over the plain document; the items under test are passed to write by hand.
    std::shared_ptr<SCNExporter> objExporter(std::optional<ExportUserInfo> userInfo = std::nullopt) {
        return exporterFor(folder_ / "Car.obj", testing::makeDocument(), std::move(userInfo));
    }
    fs::path textures;
};

TEST_F(TextureWriteTest, ASourceFileIsCopiedWithItsOwnExtension) {
    const fs::path source = folder_ / "wood.tif";
    // The content is no image at all, so the write succeeds just when the file is copied and not
    // decoded. The space in the material name turns into an underscore.
    testing::writeText(source, "tiff");
    auto exporter = objExporter();
    auto op = operation(exporter);
    ExportItem item = mapItem(chair, "Wood Oak", "albedo", "diffuse", scn::Value(source.string()));
    ASSERT_TRUE(op->write(item, *exporter));
    EXPECT_EQ(platform::foundation::readFileText(textures / "Wood_Oak_albedo.tif"), "tiff");
    // A preset path keeps its place but takes the source's extension.
    item.path = " ./Car_textures/Wood_Oak_albedo.png";
    ASSERT_TRUE(op->write(item, *exporter));
    EXPECT_EQ(delegate->calls.back(), "processing " + (textures / "Wood_Oak_albedo.tif").string());
    EXPECT_FALSE(fs::exists(textures / "Wood_Oak_albedo.png"));
    // The obj reference points at the file.
    EXPECT_EQ(item.property->contents(), scn::Value(" Car_textures/Wood_Oak_albedo.png"));

    // The path names a file that was never made. The write has to say so with false rather than
    // count the item as having nothing to write.
    ExportItem missing = mapItem(chair, "Wood", "albedo", "diffuse", scn::Value((folder_ / "gone.tif").string()));
    EXPECT_FALSE(op->write(missing, *exporter));
}

TEST_F(TextureWriteTest, ImagesAreWrittenAsTheExportImageType) {
    // One item goes through exporters with different settings, so the format and the size come
    // from the exporter and the defaults, not from the item.
    ExportItem item = mapItem(chair, "Wood", "albedo", "diffuse", scn::Value(bitmap));
    auto png = objExporter();
    ASSERT_TRUE(operation(png)->write(item, *png));
    EXPECT_TRUE(isPNGFile(textures / "Wood_albedo.png"));
    auto jpg = objExporter(ExportUserInfo{{"imageFormat", scn::Value("jpg")}});
    ASSERT_TRUE(operation(jpg)->write(item, *jpg));
    EXPECT_TRUE(isJPEGFile(textures / "Wood_albedo.jpg"));
    // Scaled to the export size.
    UserDefaults::standard().setString("ExportImageSize", "2");
    // Another delimiter gives the scaled texture a new name, Wood-albedo.png. The decoded file can
    // then not be the unscaled one from the first write.
    setDelimiter("-");
    ASSERT_TRUE(operation(png)->write(item, *png));
    const auto small = platform::imaging::decodeImageFile(textures / "Wood-albedo.png");
    // The photo is 4 wide and the limit is 2. The exporter was made before the default changed, so
    // the size is read later than that.
    EXPECT_EQ(small->width(), 2);
}

// Announcing items with willWrite may prepare their data early, but the files must hold the same
// bytes as a direct scaling and encoding would give.
TEST_F(TextureWriteTest, TexturesEncodedAheadAreTheOnesEachWriteWouldMake) {
    namespace img = platform::imaging;
    // The photos are 4, 5 and 6 wide, so with a limit of 3 each of them has to be scaled before it
    // is encoded.
    UserDefaults::standard().setString("ExportImageSize", "3");
    const fs::path source = folder_ / "wood.tif";
    testing::writeText(source, "tiff");
    const auto other = testing::photo(5, 4, 2);
    // A bitmap without width has no pixels to encode, which makes it the item whose write has to
    // fail.
    const auto empty = img::Bitmap::allocate(0, 3, 4, img::ComponentType::UInt8, img::ColorModel::sRGB);
    // One image for two items, a source file, an image that cannot be encoded; and first an item that was not
    // announced.
    const std::vector<ExportItem> items{mapItem(chair, "Wood", "albedo", "diffuse", scn::Value(bitmap)),
                                        mapItem(chair, "Wood", "copy", "diffuse", scn::Value(source.string())),
                                        mapItem(chair, "Wood", "again", "diffuse", scn::Value(bitmap)),
                                        mapItem(chair, "Wood", "broken", "diffuse", scn::Value(empty)),
                                        mapItem(chair, "Wood", "other", "diffuse", scn::Value(other))};
    // Written after the announcement without being part of it, so its data has to be made when it
    // is written.
    const ExportItem unannounced = mapItem(chair, "Wood", "late", "diffuse", scn::Value(testing::photo(6, 6, 3)));
    for (const char* format : {"png", "jpg"}) {
        SCOPED_TRACE(format);
        const bool jpeg = std::string(format) == "jpg";
        auto exporter = objExporter(ExportUserInfo{{"imageFormat", scn::Value(format)}});
        // Repeats the work by hand: scale to 3, then encode. The files are compared byte by byte,
        // so the PNG compression level has to match the one the operation uses.
        const auto expected = [&](const ExportItem& item) {
            const auto scaled = img::downScaleTo(item.imageContents(), 3);
            return jpeg ? img::jpegData(scaled) : img::pngData(scaled, img::PNGCompression::fast);
        };
        // Wrapped in an optional, so an encoding that came back without data compares unequal to
        // the file instead of passing.
        const auto written = [&](const ExportItem& item) {
            return std::optional(
                platform::foundation::readFileBytes(textures / ("Wood_" + item.mapName + "." + format)));
        };
        auto op = operation(exporter);
        op->willWrite(items, *exporter);
        // Written before the announced items on purpose: a result handed out merely by its place
        // in line would put the image of the first item into this file.
        ASSERT_TRUE(op->write(unannounced, *exporter));
        EXPECT_EQ(written(unannounced), expected(unannounced));
        for (const ExportItem& item : items) {
            SCOPED_TRACE(item.mapName);
            // Pointers are compared, so this matches the one item that holds the empty bitmap. Its
            // failure must not disturb the item after it.
            if (item.imageContents() == empty) {
                EXPECT_FALSE(op->write(item, *exporter));
                continue;
            }
            ASSERT_TRUE(op->write(item, *exporter));
            // The tif item has no image contents, so there is no encoding to compare it with; its
            // write is checked for success alone.
            if (item.imageContents()) {
                EXPECT_EQ(written(item), expected(item));
            }
        }
    }
}

TEST_F(TextureWriteTest, PresetPathsAndReplacedFiles) {
    auto exporter = objExporter();
    auto op = operation(exporter);
    // A relative preset names a file of the texture folder, wherever the working folder is.
    ExportItem relative = mapItem(chair, "Wood", "albedo", "diffuse", scn::Value(bitmap));
    // From a relative preset just the file name is used: both folders are dropped, and picked.png
    // lands in the texture folder of this export.
    relative.path = " ./Elsewhere_textures/deeper/picked.png";
    ASSERT_TRUE(op->write(relative, *exporter));
    EXPECT_TRUE(isPNGFile(textures / "picked.png"));
    // An absolute preset is written exactly there, replacing what was.
    const fs::path exact = folder_ / "exact.png";
    // Old text at the destination shows that an existing file is replaced: afterwards the file has
    // to be a PNG.
    testing::writeText(exact, "old");
    ExportItem absolute = mapItem(chair, "Wood", "albedo", "diffuse", scn::Value(bitmap));
    absolute.path = exact.string();
    ASSERT_TRUE(op->write(absolute, *exporter));
    EXPECT_TRUE(isPNGFile(exact));
    // The delegate hears the paths that were really written, not the relative preset.
    EXPECT_EQ(delegate->calls, (std::vector<std::string>{"processing " + (textures / "picked.png").string(),
                                                         "processing " + exact.string()}));
}

TEST_F(TextureWriteTest, AnItemWithoutANameWritesNothing) {
    auto exporter = objExporter();
    auto op = operation(exporter);
    // The item has no node, and the export node loses its name too, so neither of them can lend
    // one to the file.
    chair->setName(std::nullopt);
    ExportItem unnamed = mapItem(nullptr, std::nullopt, "albedo", "diffuse", scn::Value(bitmap));
    // The name is settled before the folder is made, so a failed item leaves no empty texture
    // folder behind.
    EXPECT_FALSE(op->write(unnamed, *exporter));
    EXPECT_FALSE(fs::exists(textures));
    // The node's name stands in for a missing material name.
    unnamed.node = scn::Node::make(std::string("Leg"));
    ASSERT_TRUE(op->write(unnamed, *exporter));
    EXPECT_TRUE(fs::exists(textures / "Leg_albedo.png"));
    // An item with nothing to write counts as written.
    ExportItem colour = mapItem(chair, "Wood", "metal", "metalness", scn::Value(scn::Color::white()));
    EXPECT_TRUE(op->write(colour, *exporter));
}

TEST_F(TextureWriteTest, AnImageThatCannotBeEncodedIsAFailedWrite) {
    // Zero width and a height of 3: a real bitmap object, not null, so the failure comes from the
    // encoding and not from missing contents.
    const auto empty = platform::imaging::Bitmap::allocate(0, 3, 4, platform::imaging::ComponentType::UInt8,
                                                           platform::imaging::ColorModel::sRGB);
    ExportItem item = mapItem(chair, "Wood", "albedo", "diffuse", scn::Value(empty));
    for (const char* format : {"jpg", "png"}) {
        SCOPED_TRACE(format);
        auto exporter = objExporter(ExportUserInfo{{"imageFormat", scn::Value(format)}});
        auto op = operation(exporter);
        EXPECT_FALSE(op->write(item, *exporter));
        EXPECT_FALSE(fs::exists(textures / (std::string("Wood_albedo.") + format)));
        // The same image handed over by a scene writer gives no path, so no reference to a missing
        // file can get into the scene.
        EXPECT_FALSE(op->writeImage(empty, item.property, folder_ / "Car.scn"));
    }
}

TEST_F(TextureWriteTest, ATextureThatCannotBeMadeLeavesWhatWasThere) {
    // A map whose source is the very file it is copied to (a texture of an earlier export, used again).
    fs::create_directories(textures);
    // Material Wood and map albedo lead to this very name, so the item below has the same path as
    // source and as destination.
    const fs::path earlier = textures / "Wood_albedo.png";
    testing::writeText(earlier, "earlier texture");
    auto exporter = objExporter();
    auto op = operation(exporter);
    ExportItem again = mapItem(chair, "Wood", "albedo", "diffuse", scn::Value(earlier.string()));
    // Counts as a success with the content unchanged. Removing the destination before copying
    // would have destroyed the source.
    EXPECT_TRUE(op->write(again, *exporter));
    EXPECT_EQ(platform::foundation::readFileText(earlier), "earlier texture");

    // A source that cannot be read, or an image that cannot be encoded, replaces nothing.
    ExportItem missing = mapItem(chair, "Wood", "albedo", "diffuse", scn::Value((folder_ / "gone.png").string()));
    // Both failing items are named Wood and albedo as well, so each of them aims at the earlier
    // file and could have damaged it.
    EXPECT_FALSE(op->write(missing, *exporter));
    const auto empty = platform::imaging::Bitmap::allocate(0, 3, 4, platform::imaging::ComponentType::UInt8,
                                                           platform::imaging::ColorModel::sRGB);
    ExportItem unencodable = mapItem(chair, "Wood", "albedo", "diffuse", scn::Value(empty));
    EXPECT_FALSE(op->write(unencodable, *exporter));
    EXPECT_EQ(platform::foundation::readFileText(earlier), "earlier texture");
    // Images handed over by a scene writer carry the node's name in theirs, so this road has its
    // own earlier file to protect.
    const fs::path earlierImage = textures / "Wood_Chair_albedo.png";
    testing::writeText(earlierImage, "earlier image");
    // The image is matched to an item through its property, so the item has to be in the
    // exporter's list to lead to the name above.
    exporter->exportInfo().items = {unencodable};
    EXPECT_FALSE(operation(exporter)->writeImage(empty, unencodable.property, folder_ / "Car.scn"));
    EXPECT_EQ(platform::foundation::readFileText(earlierImage), "earlier image");
}

TEST_F(TextureWriteTest, AWriteThatFailsKeepsTheTextureItWasReplacing) {
    // A file size limit stands for a full disk: every new texture file fails half-way.
    fs::create_directories(textures);
    const fs::path source = folder_ / "wood.tif";
    // At 4096 characters the source is far larger than the limit set below, so the copy cannot be
    // completed.
    testing::writeText(source, std::string(4096, 't'));
    auto exporter = objExporter();
    auto op = operation(exporter);
    // One row for each way a texture gets written, with the file that the write would replace. The
    // functions give false for a failure, also where the operation throws.
    const struct {
        const char* name;
        fs::path earlier;
        std::function<bool()> write;
    } roads[] = {
        {"an image", textures / "Wood_albedo.png",
         [&] { return op->write(mapItem(chair, "Wood", "albedo", "diffuse", scn::Value(bitmap)), *exporter); }},
        {"a copied source file", textures / "Wood_copy.tif",
         [&] { return op->write(mapItem(chair, "Wood", "copy", "diffuse", scn::Value(source.string())), *exporter); }},
        {"an image the scene writer hands over", textures / "Wood_Chair_normal.png",
         [&] {
             // The item is set just for this row. Its material, node and map give
             // Wood_Chair_normal.png, the earlier file of the row.
             exporter->exportInfo().items = {mapItem(chair, "Wood", "normal", "normal", scn::Value(bitmap))};
             // Thrown, so that the scene writer fails instead of writing a scene without the map.
             try {
                 return op->writeImage(bitmap, exporter->exportInfo().items[0].property, folder_ / "Car.scn")
                     .has_value();
             } catch (const platform::foundation::FileError&) {
                 // Turned into false, so the three rows can share one check.
                 return false;
             }
         }},
    };
    for (const auto& road : roads) {
        SCOPED_TRACE(road.name);
        // Written before the limit takes effect, since the limit would cut this text short as
        // well.
        testing::writeText(road.earlier, "earlier texture");
        testing::FileSizeLimit limit(8);
        EXPECT_FALSE(road.write());
        // Lifted before the checks, so it covers the write under test and nothing that follows.
        limit.lift();
        ASSERT_TRUE(fs::exists(road.earlier));
        EXPECT_EQ(platform::foundation::readFileText(road.earlier), "earlier texture");
        // The distance from the start of the table is the row's index. Each pass adds one earlier
        // file, so the folder holds 1, 2 and 3 files in turn; a leftover would make it one more.
        EXPECT_EQ(filesIn(textures).size(), std::size_t(&road - roads + 1)) << "no temporary file is left";
    }
}

TEST_F(TextureWriteTest, NoNameReachesOutsideTheTextureFolder) {
    // A delimiter that is itself a path separator: put between the parts of a name as it is, it
    // would split the file name into folders.
    setDelimiter("/");
    auto exporter = objExporter();
    auto op = operation(exporter);
    // The separators are taken out and the dots stay: the material becomes ....x, and with the
    // delimiter gone as well the file is ....xalbedo.png.
    ExportItem item = mapItem(chair, "../../x", "albedo", "diffuse", scn::Value(bitmap));
    ASSERT_TRUE(op->write(item, *exporter));
    // The image road adds the node's name, cleaned to ..up, and joins its parts with underscores
    // even though the delimiter is set to a slash.
    item.node = scn::Node::make(std::string("../up"));
    exporter->exportInfo().items = {item};
    ASSERT_TRUE(operation(exporter)->writeImage(bitmap, item.property, folder_ / "Car.scn"));
    // Lists the whole test folder and not just the textures, so a file written elsewhere in it
    // would show. The underscore sorts before the letter a, hence the order of the two names.
    EXPECT_EQ(filesIn(folder_),
              (std::vector<fs::path>{textures, textures / "....x_..up_albedo.png", textures / "....xalbedo.png"}));
}

// Plays the part of a scene writer that hands over its images one by one. The exporter holds two
// items, an albedo and a normal map, and the tests ask which file each image is given.
class ImageDelegateTest : public SceneExportOperationTest {
protected:
    void SetUp() override {
        SceneExportOperationTest::SetUp();
        // Differs from the exporter's own destination, Car.scn. The texture folder must therefore
        // follow the URL that comes with the image.
        sceneURL = folder_ / "Big Car.scn";
        textures = folder_ / "Big_Car_textures";
        exporter = exporterFor(folder_ / "Car.scn", testing::makeDocument());
        op = operation(exporter);
        exporter->exportInfo().items = {mapItem(chair, "Wood", "albedo", "diffuse", scn::Value(bitmap)),
                                        mapItem(chair, "Wood", "normal", "normal", scn::Value(normalMap))};
    }
    // Without an image it hands over the bitmap of the albedo item, whichever property is passed.
    std::optional<fs::path> hand(const scn::MaterialPropertyPtr& property,
                                 const platform::imaging::BitmapPtr& image = nullptr) {
        return op->writeImage(image ? image : bitmap, property, sceneURL);
    }
    // A bitmap of its own, so an image alone is enough to tell the two items apart.
    platform::imaging::BitmapPtr normalMap = testing::photo(4, 3, 2);
    // Set up with the test's folder, which exists only once the base fixture is set up.
    fs::path sceneURL;
    fs::path textures;
    std::shared_ptr<SCNExporter> exporter;
    std::shared_ptr<SceneExportOperation> op;
};

TEST_F(ImageDelegateTest, TheItemIsTheOneWhosePropertyHoldsTheImage) {
    // The image passed here is the albedo bitmap, yet the file is named after the normal item: the
    // property decides before the image does.
    EXPECT_EQ(hand(exporter->exportInfo().items[1].property), textures / "Wood_Chair_normal.png");
    EXPECT_TRUE(isPNGFile(textures / "Wood_Chair_normal.png"));
    EXPECT_EQ(exporter->exportInfo().index, 0u); // the read position stays
    EXPECT_EQ(delegate->calls, std::vector<std::string>{"processing " + (textures / "Wood_Chair_normal.png").string()});
}

TEST_F(ImageDelegateTest, AMapOfNoItemIsFiledUnderItsOwnMaterialAndSlotNeverUnderAnotherItem) {
    const auto foreign = testing::photo(2, 2, 3);
    // A map of the scene's own that no item holds: its material's and slot's name. Another item's name would
    // give that item's file this image.
    stone->emission()->setContents(scn::Value(foreign));
    // The file takes the material Stone, the node Chair and the slot emission, all found through
    // the scene.
    EXPECT_EQ(hand(stone->emission(), foreign), textures / "Stone_Chair_emission.png");
    EXPECT_EQ(exporter->exportInfo().index, 0u);
    // A property of no scene has nothing to be named after: no file, no reference.
    EXPECT_FALSE(hand(std::make_shared<scn::MaterialProperty>(), foreign));
    // Only an image without a property takes the items in turn.
    EXPECT_EQ(hand(nullptr, foreign), textures / "Wood_Chair_albedo.png");
    // Each image without a property moves the read position on by one item, so the second gets the
    // normal item's name although the image is the same.
    EXPECT_EQ(hand(nullptr, foreign), textures / "Wood_Chair_normal.png");
    EXPECT_FALSE(hand(nullptr, foreign)); // past the end
    // Three files for the emission, albedo and normal names; the two refused images caused no
    // call.
    EXPECT_EQ(delegate->callsStartingWith("processing").size(), 3u);
}

TEST_F(ImageDelegateTest, AnImageOfAnItemIsThatItemsOneFile) {
    auto& items = exporter->exportInfo().items;
    // A namesake material of another node holds the normal item's map: the item's file, written once.
    const auto namesake = std::make_shared<scn::MaterialProperty>(scn::Value(normalMap));
    EXPECT_EQ(hand(namesake, normalMap), textures / "Wood_Chair_normal.png");
    // The second request returns the same path without writing again, which the count of one below
    // confirms.
    EXPECT_EQ(hand(items[1].property, normalMap), textures / "Wood_Chair_normal.png");
    EXPECT_EQ(delegate->callsStartingWith("processing").size(), 1u);
    // The file the exporter had written for an item is the one the scene refers to.
    ExportItem written = items[0];
    // A copy with a path of its own; it still refers to the same property as the item in the list.
    // That link lets the operation recognise the image later.
    written.path = (folder_ / "albedo.png").string();
    ASSERT_TRUE(op->write(written, *exporter));
    // The answer is the file written before and not Wood_Chair_albedo.png, the name the image road
    // would have formed.
    EXPECT_EQ(hand(items[0].property), folder_ / "albedo.png");
    EXPECT_EQ(delegate->callsStartingWith("processing").size(), 2u);
    // The read position passes over the items that have their file.
    EXPECT_FALSE(hand(nullptr, testing::photo(2, 2, 3)));
    EXPECT_EQ(delegate->callsStartingWith("processing").size(), 2u);
}

TEST_F(ImageDelegateTest, NodeNamesAreCleanedAndMissingNamesFallBack) {
    auto& items = exporter->exportInfo().items;
    // The slash in the node's name becomes an underscore, so it cannot open a folder below the
    // texture folder.
    items[0].node = scn::Node::make(std::string("Body/Left"));
    items[1].node = scn::Node::make();
    EXPECT_EQ(hand(items[0].property), textures / "Wood_Body_Left_albedo.png");
    // An unnamed node is replaced by the word Material in the second part, while the material name
    // Wood is kept in the first.
    EXPECT_EQ(hand(items[1].property), textures / "Wood_Material_normal.png");
    // Neither a material name nor a named node: nothing is written, and the export hears of it.
    items[1].materialName.reset();
    EXPECT_FALSE(hand(items[1].property));
    // No exporter loop is running here that could pass the failure on, so the operation tells the
    // delegate itself.
    EXPECT_EQ(delegate->callsStartingWith("fail").size(), 1u);
    EXPECT_EQ(delegate->errors[0].code, static_cast<int>(ExporterError::Code::itemError));
}

TEST_F(ImageDelegateTest, JPEGWhenAskedFor) {
    // Set after the operation was made, so the format has to be read when the image is written.
    exporter->setUserInfo(ExportUserInfo{{"imageFormat", scn::Value("jpg")}});
    const auto file = hand(exporter->exportInfo().items[0].property);
    ASSERT_TRUE(file);
    EXPECT_EQ(file->extension(), ".jpg");
    EXPECT_TRUE(isJPEGFile(*file));
}

TEST_F(SceneExportOperationTest, TheSceneWriterHandsItsImagesToTheOperation) {
    // Makes the recorder pass the scene's images to its delegate, so the two halves tested apart
    // above now run together in one export.
    sceneWriter->handImages = true;
    const fs::path url = folder_ / "Car.scn";
    auto exporter = exporterFor(url, testing::stoneDocument());
    operation(exporter)->start();
    ASSERT_FALSE(sceneWriter->imageFiles.empty());
    std::size_t written = 0;
    // An entry without a value stands for an image that was given no file; it is passed over and
    // not counted.
    for (const auto& file : sceneWriter->imageFiles)
        if (file) {
            EXPECT_EQ(file->parent_path(), folder_ / "Car_textures");
            EXPECT_TRUE(isPNGFile(*file));
            ++written;
        }
    // Every item's map reached its own file.
    EXPECT_EQ(written, exporter->exportInfo().items.size());
    // Handing images over during the write must not disturb the ending: the last call is still the
    // finish for the destination.
    EXPECT_EQ(delegate->calls.back(), "finish " + url.string());
}

} // namespace
} // namespace surfkit
