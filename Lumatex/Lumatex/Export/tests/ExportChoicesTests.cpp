// What the export panels compute from the user's choices, and the maps export: base names, file names, the panel's
// message, the size reduction, the quality rule, and the files the operation writes (read back by Qt's decoders),
// with the failures of an unwritable folder.
#include <QComboBox>
#include <QImage>
#include <QMessageBox>
#include <QTest>
#include <mutex>

#include "Lumatex/Lumatex/Export/ExportChoices.h"
#include "Lumatex/Lumatex/Export/ExportPanel.h"
#include "Lumatex/Lumatex/Export/MapsExport.h"
#include "Platform/Foundation/UserDefaults.h"
#include "SurfkitCore/PBRDocument/ExportSaveFormat.h"

using namespace lumatex;
namespace fs = std::filesystem;
using platform::foundation::UserDefaults;
using surfkit::PBRDocumentFileType;
using Type = PBRDocumentFileType;

// QTest columns and QVariant hold values through Qt's meta-type system, which these declarations
// make the two types known to. The macro belongs at global scope, outside any namespace.
Q_DECLARE_METATYPE(std::optional<double>)
Q_DECLARE_METATYPE(PBRDocumentFileType)

namespace {

// Every component of every pixel gets the same value, so a pixel read back from a file can be
// checked against one number. The cast to size_t comes first, so that the whole product is
// computed in that type; a size of 0 x 0 gives an empty buffer.
platform::imaging::BitmapPtr bitmap(int width, int height, std::uint8_t value = 128) {
    return platform::imaging::Bitmap::make(width, height, 4, platform::imaging::ComponentType::UInt8,
                                           platform::imaging::ColorModel::sRGB,
                                           std::vector<std::uint8_t>(std::size_t(width) * height * 4, value));
}

// The callbacks of an operation, as lines.
struct Lines : surfkit::ExportDelegate {
    // Guards lines while callbacks append to it. The tests read lines without the lock, which
    // holds because they do so after execute() has returned.
    std::mutex mutex;
    QStringList lines;
    void add(const QString& line) {
        std::lock_guard lock(mutex);
        lines << line;
    }
    // Keeps the last path component alone, so the expected lines do not depend on where the
    // temporary folder lies: the folder of the maps test appears as "maps".
    static QString name(const fs::path& url) { return QString::fromStdString(url.filename().string()); }
    void beginExport(const fs::path& url) override { add("begin " + name(url)); }
    void processingURL(const fs::path& url) override { add("processing " + name(url)); }
    void progress(const fs::path& url, float p) override { add("progress " + name(url) + " " + QString::number(p)); }
    void exportDidFinished(const fs::path& url) override { add("finish " + name(url)); }
    void exportDidFailed(const fs::path& url, const surfkit::ExportErrorRecord& error) override {
        // The description is all that is recorded of the error; the failure tests match it word
        // for word.
        add("fail " + name(url) + " " + QString::fromStdString(error.localizedDescription));
    }
};

} // namespace

// Qt Test runs the private slots in the order of their declaration, and a slot with a "_data" twin
// once per row of that table. The slots share folder_ and the stored settings, so those that write
// files take a subfolder of their own, and a setting that would change a later result has to be
// removed again.
class ExportChoicesTests : public QObject {
    Q_OBJECT

    fs::path folder_;

private slots:
    void initTestCase() {
        // The process id keeps runs at the same time apart; remove_all then clears what an earlier
        // run with the same id may have left. The folder itself is not created here: the slots
        // that need it call create_directories.
        folder_ = fs::temp_directory_path() / ("lumatex-export-choices-" + std::to_string(::getpid()));
        fs::remove_all(folder_);
        // Set before any test slot touches the settings, so that code which honours the variable
        // keeps its configuration inside the test folder, where cleanupTestCase removes it with
        // the rest.
        qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString((folder_ / "config").string()));
    }
    void cleanupTestCase() { fs::remove_all(folder_); }

    // For JPEG the text must be a number from its first to its last character: "92.5" is sent as
    // 92.5, but a blank on either side already makes it invalid and 84 is sent. PNG sends 100
    // whatever the field holds.
    void quality_data() {
        QTest::addColumn<QString>("imageType");
        QTest::addColumn<QString>("text");
        QTest::addColumn<double>("sent");
        QTest::newRow("jpg 75") << "jpg"
                                << "75" << 75.0;
        QTest::newRow("jpg 92.5") << "jpg"
                                  << "92.5" << 92.5;
        QTest::newRow("jpg abc") << "jpg"
                                 << "abc" << 84.0;
        QTest::newRow("jpg leading blank") << "jpg"
                                           << " 75" << 84.0;
        QTest::newRow("jpg trailing blank") << "jpg"
                                            << "75 " << 84.0;
        QTest::newRow("jpg empty") << "jpg"
                                   << "" << 84.0;
        QTest::newRow("png ignores the field") << "png"
                                               << "75" << 100.0;
        QTest::newRow("none is png") << ""
                                     << "75" << 100.0;
    }
    void quality() {
        QFETCH(QString, imageType);
        QFETCH(QString, text);
        QFETCH(double, sent);
        ExportChoices choices;
        // An empty column leaves the type that ExportChoices starts with, so the last row checks
        // that this default is exported as PNG.
        if (!imageType.isEmpty()) choices.imageType = surfkit::fromRawValue<Type>(imageType.toStdString());
        choices.qualityText = text.toStdString();
        const auto options = exportOptions(choices);
        QVERIFY(options.at("imageQuality") == platform::scene::Value(sent));
        QVERIFY(options.at("imageFormat") ==
                platform::scene::Value(imageType.isEmpty() ? std::string("png") : imageType.toStdString()));
    }

    // The two halves cover the two ways to name what is exported: a built-in scene by node and
    // material, a user's scene by its path alone.
    void optionsNameTheSceneOrTheMaterial() {
        ExportChoices builtIn;
        builtIn.textureSize = 1024;
        builtIn.nodeName = "Sphere";
        builtIn.material = "Wall";
        const surfkit::ExportUserInfo expected{{"imageFormat", std::string("png")},
                                               {"imageQuality", 100.0},
                                               {"textureSize", 1024},
                                               {"nodeName", std::string("Sphere")},
                                               {"material", std::string("Wall")}};
        // Compares the whole set, so an entry too many fails the test just as a wrong or absent
        // one does.
        QVERIFY(exportOptions(builtIn) == expected);

        ExportChoices user;
        user.projectScenePath = "/scenes/chair.obj";
        // Set on purpose: its absence from the options below then shows that a scene path leaves
        // the material out, not that there was none.
        user.material = "Wall";
        const auto options = exportOptions(user);
        QVERIFY(options.at("projectScene") == platform::scene::Value(std::string("/scenes/chair.obj")));
        QVERIFY(!options.count("material"));
        QVERIFY(!options.count("nodeName"));
    }

    // A stored quality is cut, not rounded: 92.7 shows as 92. Zero, negative and absent values
    // show 84. So does 1e300, which no int can hold; C++ leaves such a conversion undefined, so
    // the range has to be checked before it.
    void shownQuality_data() {
        QTest::addColumn<std::optional<double>>("stored");
        QTest::addColumn<int>("shown");
        QTest::newRow("92.7") << std::optional<double>(92.7) << 92;
        QTest::newRow("0") << std::optional<double>(0) << 84;
        QTest::newRow("negative") << std::optional<double>(-5) << 84;
        QTest::newRow("absent") << std::optional<double>() << 84;
        QTest::newRow("too large") << std::optional<double>(1e300) << 84;
    }
    void shownQuality() {
        QFETCH(std::optional<double>, stored);
        QFETCH(int, shown);
        // The qualification is needed: inside the class the slot of the same name hides the free
        // function.
        QCOMPARE(lumatex::shownQuality(stored), shown);
    }

    // The last extension alone is replaced, so "Wall.old.gltf" keeps its ".old". The folder row
    // guards against a plain search for the last dot, which would cut "v1.2/Wall" after "v1".
    void nameFollowsTheType_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<PBRDocumentFileType>("type");
        QTest::addColumn<QString>("result");
        QTest::newRow("gltf to glb") << "Wall.old.gltf" << Type::glTFBinary << "Wall.old.glb";
        QTest::newRow("no extension") << "Wall" << Type::png << "Wall.png";
        QTest::newRow("separate glTF") << "Wall.glb" << Type::glTFPlusBin << "Wall.gltf";
        QTest::newRow("dot in a folder") << "v1.2/Wall" << Type::obj << "v1.2/Wall.obj";
    }
    void nameFollowsTheType() {
        QFETCH(QString, name);
        QFETCH(PBRDocumentFileType, type);
        QFETCH(QString, result);
        QCOMPARE(QString::fromStdString(nameWithExtension(name.toStdString(), type)), result);
    }

    // The file type each panel presets, with a stored preference and a scene's stored destination.
    void presets_data() {
        QTest::addColumn<QString>("format");
        QTest::addColumn<QString>("preference");
        QTest::addColumn<QString>("destination");
        QTest::addColumn<PBRDocumentFileType>("preset");
        // With nothing stored, both glTF panels preset the embedded form and the "png" panel
        // presets the maps export; the other formats preset the type of their own name.
        QTest::newRow("glb, nothing stored") << "glb"
                                             << ""
                                             << "" << Type::glTFEmbedded;
        QTest::newRow("gltf, nothing stored") << "gltf"
                                              << ""
                                              << "" << Type::glTFEmbedded;
        QTest::newRow("png") << "png"
                             << ""
                             << "" << Type::maps;
        QTest::newRow("scn") << "scn"
                             << ""
                             << "" << Type::scn;
        QTest::newRow("dae") << "dae"
                             << ""
                             << "" << Type::dae;
        QTest::newRow("obj") << "obj"
                             << ""
                             << "" << Type::obj;
        QTest::newRow("usdz") << "usdz"
                              << ""
                              << "" << Type::usdz;
        QTest::newRow("c3dmat") << "c3dmat"
                                << ""
                                << "" << Type::c3dmat;
        // A stored preference wins over the panel's own format, even when it names another one.
        QTest::newRow("stored preference") << "dae"
                                           << "usda"
                                           << "" << Type::usda;
        // The destination ranks above the preference: "Wall.glb" gives glTFBinary although
        // GLTFPlusBin is stored. The two rows after it show the limit of this: a destination whose
        // extension does not belong to the panel's format is passed over, and the panel's default
        // applies.
        QTest::newRow("glb destination") << "glb"
                                         << "GLTFPlusBin"
                                         << "Wall.glb" << Type::glTFBinary;
        QTest::newRow("dae destination, glb panel") << "glb"
                                                    << ""
                                                    << "Wall.dae" << Type::glTFEmbedded;
        QTest::newRow("glb destination, dae panel") << "dae"
                                                    << ""
                                                    << "Wall.glb" << Type::dae;
    }
    void presets() {
        QFETCH(QString, format);
        QFETCH(QString, preference);
        QFETCH(QString, destination);
        QFETCH(PBRDocumentFileType, preset);
        const auto saveFormat = surfkit::fromRawValue<surfkit::ExportSaveFormat>(format.toStdString());
        // Stops the row before the dereference below when the format text stands for no save
        // format.
        QVERIFY(saveFormat);
        surfkit::exportSaveFormats::registerPreferredExportFileType(
            *saveFormat, preference.isEmpty() ? std::nullopt : surfkit::fromRawValue<Type>(preference.toStdString()));
        const auto stored = destination.isEmpty() ? std::nullopt : std::optional(destination.toStdString());
        QCOMPARE(presetFileType(format.toStdString(), stored), std::optional(preset));
        // The preference lives in the settings, which outlast the row. The "usda" stored for "dae"
        // could otherwise reach the last row, which opens a "dae" panel too and expects dae.
        UserDefaults::standard().removeObject(format.toStdString() + ".fileType");
    }

    // In the first row the stem is "Wall_diffuse"; "_diffuse" starts at index 4, and the four
    // characters before it are the base. A name without that text keeps its whole stem.
    void mapsBaseNames_data() {
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<QString>("delimiter");
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("base");
        QTest::newRow("proposed") << "Wall_diffuse.jpg"
                                  << "_"
                                  << "diffuse"
                                  << "Wall";
        QTest::newRow("renamed") << "Floor.jpg"
                                 << "_"
                                 << "diffuse"
                                 << "Floor";
        // The search is exact about case, so "_Diffuse" is taken as part of the user's own name
        // and stays in the base.
        QTest::newRow("other case") << "Wall_Diffuse.jpg"
                                    << "_"
                                    << "diffuse"
                                    << "Wall_Diffuse";
        // The text occurs at 4 and again at 16. The first one counts, so "_old" is cut off as
        // well.
        QTest::newRow("first occurrence") << "Wall_diffuse_old_diffuse.jpg"
                                          << "_"
                                          << "diffuse"
                                          << "Wall";
        QTest::newRow("hyphen") << "Wall-diffuse.jpg"
                                << "-"
                                << "diffuse"
                                << "Wall";
        QTest::newRow("albedo") << "Wall_albedo.png"
                                << "_"
                                << "albedo"
                                << "Wall";
    }
    void mapsBaseNames() {
        QFETCH(QString, chosen);
        QFETCH(QString, delimiter);
        QFETCH(QString, first);
        QFETCH(QString, base);
        QCOMPARE(
            QString::fromStdString(mapsBaseName(chosen.toStdString(), delimiter.toStdString(), first.toStdString())),
            base);
    }

    void mapsPanelAndQualityRules() {
        QCOMPARE(mapsPanelMessage(5), std::optional<std::string>("Export this and 4 other maps"));
        QCOMPARE(mapsPanelMessage(1), std::optional<std::string>());
        QVERIFY(storesJPEGQuality("/a/Wall_diffuse.jpg"));
        // An extension that is neither JPEG nor PNG stores the quality too; ".png" is the one
        // exception.
        QVERIFY(storesJPEGQuality("/a/Wall_diffuse.tif"));
        QVERIFY(!storesJPEGQuality("/a/Wall_diffuse.png"));
        // No sources are needed here, as fileURL uses the folder, the base name and the extension
        // but not the items.
        MapsExport record({}, "/a", "Wall", "png", 0);
        QCOMPARE(record.fileURL("normal", "_"), fs::path("/a/Wall_normal.png"));
        QCOMPARE(record.fileURL("normal", "-"), fs::path("/a/Wall-normal.png"));
    }

    void mapsRecord() {
        const auto wide = bitmap(4096, 2048);
        // One of the three sources is complete; the nameless one and the one without an image drop
        // out. The longer side, 4096, is brought to 1024 by the factor 0.25, which takes 2048 to
        // 512.
        const MapsExport limited({{"diffuse", wide}, {std::nullopt, wide}, {"normal", nullptr}}, "/a", "W", "png",
                                 1024);
        QCOMPARE(limited.items.size(), std::size_t(1));
        QCOMPARE(limited.items[0].second->width(), 1024);
        QCOMPARE(limited.items[0].second->height(), 512);
        const MapsExport unlimited({{"diffuse", wide}}, "/a", "W", "png", 0);
        // Compares pointers: with the limit 0 the record holds the very bitmap it was given.
        QCOMPARE(unlimited.items[0].second, wide);
        // One map name twice: the later image.
        const auto later = bitmap(8, 8, 200);
        // The second "diffuse" takes over the place of the first, ahead of "normal", so the order
        // of the files does not change when an image is replaced.
        const MapsExport twice({{"diffuse", bitmap(8, 8, 10)}, {"normal", bitmap(4, 4)}, {"diffuse", later}}, "/a", "W",
                               "png", 0);
        QCOMPARE(twice.items.size(), std::size_t(2));
        QCOMPARE(twice.items[0].first, std::string("diffuse"));
        QCOMPARE(twice.items[0].second, later);
    }

    void mapsOperationWritesEachMap() {
        const fs::path out = folder_ / "maps";
        // execute() does not create its folder, so it has to exist before; the test of the missing
        // folder depends on that.
        fs::create_directories(out);
        auto lines = std::make_shared<Lines>();
        MapsExportOperation operation(
            MapsExport({{"diffuse", bitmap(8, 4, 200)}, {"normal", bitmap(4, 4)}}, out, "Wall", "png", 0), lines);
        // With the default pause the two maps would hold up the test for a second, four times 250
        // ms.
        operation.pause = std::chrono::milliseconds(0);
        operation.execute();
        // The exact list fixes the order as well: the folder is announced first, then each file
        // goes from begin to finish before the next one begins.
        QCOMPARE(lines->lines,
                 (QStringList{"begin maps", "progress maps -1", "begin Wall_diffuse.png",
                              "progress Wall_diffuse.png -1", "finish Wall_diffuse.png", "begin Wall_normal.png",
                              "progress Wall_normal.png -1", "finish Wall_normal.png"}));
        QImage diffuse(QString::fromStdString((out / "Wall_diffuse.png").string()), "PNG");
        // The sides differ, so an image written with width and height exchanged would be noticed.
        QCOMPARE(diffuse.size(), QSize(8, 4));
        // PNG is lossless, so the value must come back as exactly 200. JPEG is not, which is why
        // the file below is compared by its size alone.
        QCOMPARE(qRed(diffuse.pixel(3, 2)), 200);

        UserDefaults::standard().setDouble("JPGQuality", 90);
        // Without a delegate the operation writes just the same and reports nothing, so the file
        // on disk is the evidence.
        MapsExportOperation jpeg(MapsExport({{"ao", bitmap(8, 8)}}, out, "Wall", "jpg", 0), nullptr);
        jpeg.pause = std::chrono::milliseconds(0);
        jpeg.execute();
        QCOMPARE(QImage(QString::fromStdString((out / "Wall_ao.jpg").string()), "JPEG").size(), QSize(8, 8));

        // The delimiter setting is cleaned as for every exported name: its separators lead nowhere.
        UserDefaults::standard().setString("ExportDelimter", "..\\");
        MapsExportOperation separated(MapsExport({{"ao", bitmap(8, 8)}}, out, "Wall", "png", 0), nullptr);
        separated.pause = std::chrono::milliseconds(0);
        separated.execute();
        // Removed before the check, not after it: a failing QVERIFY leaves the slot at once, and
        // the delimiter would stay for the tests that follow.
        UserDefaults::standard().removeObject("ExportDelimter");
        // Of the setting's three characters the backslash is gone and the two dots remain, which
        // makes "Wall" + ".." + "ao" + ".png": an ordinary name inside the folder.
        QVERIFY(fs::is_regular_file(out / "Wall..ao.png"));
    }

    // Two failures for two maps show that the first one does not end the loop.
    void mapsOperationFailsEachMapOfAnUnwritableFolder() {
        auto lines = std::make_shared<Lines>();
        MapsExportOperation operation(
            MapsExport({{"diffuse", bitmap(4, 4)}, {"normal", bitmap(4, 4)}}, folder_ / "missing", "W", "png", 0),
            lines);
        operation.pause = std::chrono::milliseconds(0);
        operation.execute();
        QCOMPARE(lines->lines.filter("fail").size(), 2);
        QVERIFY(lines->lines.contains("fail W_diffuse.png Cannot create image."));
        QVERIFY(lines->lines.filter("finish").isEmpty());
    }

    // An image that yields no data fails its job instead of finishing it.
    void anEmptyMapFailsItsJob() {
        const fs::path out = folder_ / "empty";
        fs::create_directories(out);
        auto lines = std::make_shared<Lines>();
        // The bitmap is empty but not null, and the limit 0 passes it through unchanged, so the
        // map stays in the record and it is the writer's result that decides the job.
        MapsExportOperation operation(MapsExport({{"disp", bitmap(0, 0)}}, out, "W", "png", 0), lines);
        operation.pause = std::chrono::milliseconds(0);
        operation.execute();
        QVERIFY(lines->lines.contains("fail W_disp.png Cannot create image."));
        // The failed write must not leave an empty file behind either.
        QVERIFY(!fs::exists(out / "W_disp.png"));
    }

    // The accessory on a real (non-native) panel: the name field and the filter follow the policy's type.
    void theAccessoryKeepsTheNameFieldInStep_data() {
        // The policy travels as an int, which needs no meta-type declaration; the test casts it
        // back.
        QTest::addColumn<int>("policy");
        QTest::addColumn<QString>("name");
        QTest::addColumn<Type>("chosen");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<QString>("filter");
        using Policy = ExportAccessoryViewController::FileTypePolicy;
        // The first two policies change the name's extension and the filter together. Under "none"
        // the selection reaches neither, so both keep their glTF values.
        QTest::newRow("file type") << int(Policy::fileType) << "Wall.old.gltf" << Type::glTFBinary << "Wall.old.glb"
                                   << "*.glb";
        QTest::newRow("image type") << int(Policy::imageType) << "Wall" << Type::png << "Wall.png"
                                    << "*.png";
        QTest::newRow("none") << int(Policy::none) << "Wall.gltf" << Type::glTFBinary << "Wall.gltf"
                              << "*.gltf";
    }
    void theAccessoryKeepsTheNameFieldInStep() {
        QFETCH(int, policy);
        QFETCH(QString, name);
        QFETCH(Type, chosen);
        QFETCH(QString, expected);
        QFETCH(QString, filter);
        ExportSavePanel panel(nullptr);
        // The starting filter is one that the first two rows must replace and the last must leave
        // alone, so either mistake shows.
        panel.setNameFilter(QStringLiteral("*.gltf"));
        ExportAccessoryViewController::setNameField(&panel, name);
        ExportAccessoryViewController accessory;
        accessory.savePanel = &panel;
        accessory.fileTypePolicy = ExportAccessoryViewController::FileTypePolicy(policy);
        // The types are allowed before one is selected, because a selection can appear in a popup
        // only when an item stands for it.
        accessory.setAllowedFileTypes({Type::glTFEmbedded, Type::glTFPlusBin, Type::glTFBinary});
        accessory.setAllowedImageTypes({Type::jpg, Type::png});
        if (policy == int(ExportAccessoryViewController::FileTypePolicy::imageType))
            accessory.setSelectedImageType(chosen);
        else
            accessory.setSelectedFileType(chosen);
        QCOMPARE(ExportAccessoryViewController::nameField(&panel), expected);
        QCOMPARE(panel.nameFilters(), QStringList{filter});
        const QComboBox* popup = policy == int(ExportAccessoryViewController::FileTypePolicy::imageType)
                                     ? accessory.imageFormatPopup
                                     : accessory.fileTypePopup;
        // Holds under every policy: even with "none", where the panel is left alone, the popup
        // shows the chosen type.
        QCOMPARE(popup->currentData().value<Type>(), chosen);
    }

    void theAccessoryPopups() {
        ExportAccessoryViewController accessory;
        // Texture sizes: only those of the popup; 0 is "100 %".
        accessory.configureLimitPopup(1024);
        QCOMPARE(int(surfkit::rawValue(accessory.selectedTextureSize())), 1024);
        // The popup has no item for 300, so the earlier 1024 stays selected.
        accessory.configureLimitPopup(300);
        QCOMPARE(int(surfkit::rawValue(accessory.selectedTextureSize())), 1024);
        accessory.configureLimitPopup(0);
        QCOMPARE(accessory.limitPopup->currentText(), QStringLiteral("100 %"));
        // A type no item stands for is kept but selects nothing.
        accessory.setAllowedFileTypes({Type::scn, Type::dae});
        // Gives the popup a known selection first. After glTFBinary, which is not among the
        // allowed types, the accessor and the popup then differ: one reports the new type, the
        // other still shows dae.
        accessory.setSelectedFileType(Type::dae);
        accessory.setSelectedFileType(Type::glTFBinary);
        QCOMPARE(accessory.selectedFileType(), std::optional(Type::glTFBinary));
        QCOMPARE(accessory.fileTypePopup->currentData().value<Type>(), Type::dae);

        // The node tree: depth first, an ignored node left out with what lies below it, nameless nodes titled.
        using platform::scene::Node;
        // The tree is Room with the children Floor and Table; Rug lies below Floor, a nameless
        // node below Table.
        auto root = Node::make(std::string("Room"));
        auto floor = Node::make(std::string("Floor"));
        floor->addChildNode(Node::make(std::string("Rug")));
        auto table = Node::make(std::string("Table"));
        table->addChildNode(Node::make());
        root->addChildNode(floor);
        root->addChildNode(table);
        surfkit::NodeConfig rules;
        rules.ignoreNodes = {"Floor"};
        accessory.reloadNodes(root, &rules);
        QStringList titles;
        for (int i = 0; i < accessory.nodePopup->count(); ++i)
            titles << accessory.nodePopup->itemText(i);
        // Each level indents by four spaces, so the nameless node at depth two has eight. Rug is
        // missing although no rule names it, because its parent Floor is ignored.
        QCOMPARE(titles, (QStringList{"Room", "    Table", "        <untitled_node>"}));
        accessory.configureNodePopup(std::string("Table"));
        // The node's own name comes back, without the indentation its item shows.
        QCOMPARE(accessory.selectedNodeName(), std::optional<std::string>("Table"));
        // Switching the popup off hides the selection from callers although "Table" was selected
        // just before.
        accessory.hasNodePopup = false;
        QVERIFY(!accessory.selectedNodeName());
    }

    // A file the check refuses keeps the panel open and shows the refusal; an accepted one ends it.
    void thePanelRefusesWhatItsCheckRefuses() {
        const fs::path out = folder_ / "panel";
        fs::create_directories(out);
        ExportSavePanel panel(nullptr);
        panel.setDirectory(QString::fromStdString(out.string()));
        // A returned text refuses the file and is what the user gets to read; nullopt accepts it.
        panel.validateURL = [](const fs::path& file) -> std::optional<std::string> {
            if (file.filename() == "Refused.c3dmat") return "Cannot save file to directory panel";
            return std::nullopt;
        };
        // Neither QDialog::Rejected (0) nor QDialog::Accepted (1), so a value still at -1 proves
        // that the panel has not finished.
        int result = -1;
        connect(&panel, &QFileDialog::finished, this, [&result](int r) { result = r; });
        // Uses show() instead of exec(), which would block here in an event loop of its own and
        // never reach the steps below.
        panel.show();
        ExportAccessoryViewController::setNameField(&panel, QStringLiteral("Refused.c3dmat"));
        panel.accept();
        QCOMPARE(result, -1);
        // The refusal is found by its object name among the panel's children. That it can be read
        // here shows that accept() returned while the message was still open.
        auto* refusal = panel.findChild<QMessageBox*>(QStringLiteral("PanelRefusal"));
        QVERIFY(refusal);
        QCOMPARE(refusal->text(), QStringLiteral("Cannot save file to directory panel"));
        refusal->close();
        // The same panel is used again, so this also checks that an earlier refusal does not stop
        // a later, permitted name.
        ExportAccessoryViewController::setNameField(&panel, QStringLiteral("Stone.c3dmat"));
        panel.accept();
        // Can be read directly after accept(): sender and receiver live in one thread, so the
        // connected lambda has already run.
        QCOMPARE(result, int(QDialog::Accepted));
    }

    // An empty refusal column stands for a file that is accepted. Both refused rows name the
    // folder by its last component: "Materials" for the materials folder itself, "Old.c3dmat" for
    // a folder that is already a material.
    void cheetahMaterialFolderRules_data() {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("refusal");
        const QString materials = "/home/u/.local/share/Cheetah3D/Materials";
        QTest::newRow("the materials folder") << materials << "Please select a material subfolder or create a new one."
                                              << "Cannot save file to directory Materials";
        QTest::newRow("a subfolder") << materials + "/Stone"
                                     << "Export a Cheetah3D material."
                                     << "";
        QTest::newRow("inside a material") << materials + "/Old.c3dmat"
                                           << "Please don't save a material inside a '.c3dmat' folder."
                                           << "Cannot save file to directory Old.c3dmat";
        QTest::newRow("elsewhere") << "/tmp/exports"
                                   << "Export a Cheetah3D material."
                                   << "";
    }
    void cheetahMaterialFolderRules() {
        QFETCH(QString, folder);
        QFETCH(QString, message);
        QFETCH(QString, refusal);
        const fs::path materials = "/home/u/.local/share/Cheetah3D/Materials";
        const fs::path at = folder.toStdString();
        QCOMPARE(cheetahFolderRules::message(at, materials), std::optional(message.toStdString()));
        // The message judges the folder, the refusal the full path of a file in it, hence the name
        // added here.
        const auto refused = cheetahFolderRules::refusal(at / "Wall.c3dmat", materials);
        // Checks both directions: a refusal where none is expected fails as well as a missing one.
        QCOMPARE(refused.has_value(), !refusal.isEmpty());
        // The beginning alone is compared, so the text may go on after it; on failure the whole
        // text is printed.
        if (refused) QVERIFY2(refused->starts_with(refusal.toStdString()), refused->c_str());
        // Without a data folder nothing is classified: no guidance, and every file is refused.
        QVERIFY(!cheetahFolderRules::message(at, std::nullopt));
        // The full stop directly after "directory" matters: with no materials folder to compare
        // with, the text names no folder, unlike the refusals in the table.
        QVERIFY(cheetahFolderRules::refusal(at / "Wall.c3dmat", std::nullopt)
                    ->starts_with("Cannot save file to directory."));
    }
};

// Generates main() with the application object that the panels and popups need. The moc output is
// included below because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(ExportChoicesTests)
#include "ExportChoicesTests.moc"
