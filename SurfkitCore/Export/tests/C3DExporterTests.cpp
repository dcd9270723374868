// The Cheetah 3D package writer on the template of the core package's resources: the edits of its property list and
// material definition, the textures and the preview, the package put in place of the destination, and what every
// failure of a file step leaves behind. Independent readers (xmllint, Python's plistlib) check the written files.
#include <gtest/gtest.h>

#include <pugixml.hpp>
#include <spawn.h>
#include <sys/wait.h>

#include "Platform/Foundation/Bundle.h"
#include "Platform/Foundation/FileError.h"
#include "Platform/Foundation/PropertyList.h"
#include "Platform/Imaging/ImageCodec.h"
#include "SurfkitCore/Export/C3DExporter.h"
#include "SurfkitCore/Export/SceneExportOperation.h"
#include "SurfkitCore/Export/tests/ExportTestSupport.h"
#include "SurfkitCore/PBRDocument/ExporterError.h"

// POSIX leaves the declaration of this variable to the program. run() passes it on, so the readers
// started there see the environment of the test process.
extern char** environ;

namespace surfkit {
namespace {

namespace fs = std::filesystem;
namespace scn = platform::scene;
using platform::foundation::FileError;
using platform::foundation::readFileBytes;
using platform::foundation::readFileText;
using testing::ExportTest;
using testing::mapItem;
using testing::RecordingDelegate;

// The exporter with file steps that fail on request: the first step whose name and path are those of the failing
// rule fails ("move" and "Info.plist": a path without a folder names the last component). The template may be
// another one, or none.
class StepExporter : public C3DExporter {
public:
    using C3DExporter::C3DExporter;
    // Empty by default, which matches none of the step names passed to check, so an exporter
    // without a rule behaves like C3DExporter.
    std::string failingStep;
    std::string failingName;
    // The outer optional says whether the template is overridden at all, the inner one what
    // templateURL then returns. Left unset, the real template is used; holding an empty inner
    // optional, it plays a template that cannot be found.
    std::optional<std::optional<fs::path>> otherTemplate;

    std::optional<fs::path> templateURL() const override {
        return otherTemplate ? *otherTemplate : C3DExporter::templateURL();
    }
    void moveItem(const fs::path& from, const fs::path& to) const override {
        check("move", from);
        C3DExporter::moveItem(from, to);
    }
    // Matched on the target, not the source, so a rule can single out the copy into the
    // destination by its full path.
    void copyItem(const fs::path& from, const fs::path& to) const override {
        check("copy", to);
        C3DExporter::copyItem(from, to);
    }
    void removeItem(const fs::path& item) const override {
        check("remove", item);
        C3DExporter::removeItem(item);
    }
    std::string readFile(const fs::path& file) const override {
        check("read", file);
        return C3DExporter::readFile(file);
    }
    void writeFile(const fs::path& file, std::string_view contents) const override {
        check("write", file);
        C3DExporter::writeFile(file, contents);
    }

private:
    // Mutable because the file steps are const. Once set it lets every later step through, so the
    // clean-up after the failure runs for real even when it touches a path of the same name.
    mutable bool failed = false;
    // Called before the real step, so a failing step does none of its own work. "Info.plist" has
    // no parent path and is compared with the last component only; "/x/Wood.c3dmat" is compared
    // with the whole path.
    void check(const std::string& step, const fs::path& path) const {
        const fs::path failing(failingName);
        if (failed || step != failingStep || (failing.has_parent_path() ? path : path.filename()) != failing) return;
        failed = true;
        // A copy that fails half-way leaves part of its folder behind.
        if (step == "copy") fs::create_directories(path / "partial");
        // A FileError naming the path, so the exporter meets an exception of the platform's own
        // file error type.
        throw FileError(path, "failing on purpose");
    }
};

// One report of the exporter: its progress and the error code, -1 for none.
struct Reported {
    float progress;
    // An error code of the exporter, or -1 when the report carried no error.
    int code;
    bool operator==(const Reported&) const = default;
};

// The exit status of a program run with the arguments.
int run(std::vector<std::string> arguments) {
    // The pointers lead into the strings of the by-value parameter, which stays alive and
    // unchanged until the child has been waited for.
    std::vector<char*> argv;
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    // The argument list has to end with a null pointer, as posix_spawn finds its end by it.
    argv.push_back(nullptr);
    pid_t child = 0;
    // posix_spawn does not search PATH, so the first argument must be the path of the program. A
    // program that cannot be started gives -1, which no test here takes for success.
    if (posix_spawn(&child, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
    int status = 0;
    if (waitpid(child, &status, 0) != child) return -1;
    // A child ended by a signal has no exit status and counts as -1 too.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Sets up one box node "Chair" with the material "Wood", and a fake document whose current record
// of the same name holds the texture settings. The material supplies the metalness 0.25 and
// roughness 0.75, the record supplies the diffuse and normal parameters, so a test can tell from a
// written value where it came from.
class C3DExporterTest : public ExportTest {
protected:
    void SetUp() override {
        ExportTest::SetUp();
        wood = testing::namedMaterial("Wood");
        wood->property(scn::MaterialSlot::metalness)->setContents(scn::Value(0.25));
        wood->property(scn::MaterialSlot::roughness)->setContents(scn::Value(0.75));
        chair = testing::boxNode({wood}, std::string("Chair"));
        scene->rootNode()->addChildNode(chair);
        MaterialConfig record("Wood");
        // The two transforms differ on purpose: the diffuse one has five parts and is written, the
        // normal one has four and is not. The anisotropy values 0 and 16 likewise lead to two
        // different filter types.
        for (const auto& [key, value] : std::map<std::string, std::string>{
                 {"diffuse.intensity", "0.5"},
                 {"diffuse.mappingChannel", "0"},
                 {"diffuse.contentsTransform", "0.1 0.2 2 3 45"},
                 {"diffuse.wrapS", "2"},
                 {"diffuse.wrapT", "1"},
                 {"diffuse.maxAnisotropy", "0"},
                 {"normal.mappingChannel", "2"},
                 {"normal.contentsTransform", "1 2 3 4"},
                 {"normal.maxAnisotropy", "16"},
             })
            record.material[key] = value;
        document->putMaterial(record);
        // The current material is the one whose settings the texture parameters take.
        document->stored.setMaterialIndex(static_cast<Index>(document->stored.materials.size() - 1));
        // Only named here and not created; tests that need an earlier package at this place make
        // it themselves.
        destination = folder_ / "Wood.c3dmat";
    }

    // By default the request names the material "Wood". Passing std::nullopt makes an exporter
    // without any user info, which is not the same as an empty one for the constructor.
    std::shared_ptr<StepExporter> exporter(std::optional<ExportUserInfo> userInfo = ExportUserInfo{
                                               {"material", scn::Value("Wood")}}) {
        // A new exporter for each call, since the working folder belongs to one exporter and goes
        // away with it, while the scene and document are shared.
        return std::make_shared<StepExporter>(scene, chair, info(destination, document), std::move(userInfo));
    }

    // Writes the items through an export operation's texture writing; the reports are kept.
    bool write(const std::shared_ptr<StepExporter>& exporter, std::vector<ExportItem> items) {
        // The paths come from this very exporter because they lie in its own hidden working
        // package; paths taken from another exporter would point into another folder.
        for (ExportItem& item : items)
            item.path = exporter->imagePath(item);
        exporter->exportInfo().items = items;
        // The operation is never started here. It serves as the image delegate of a direct call to
        // write, so the reports arrive in the lambda below and not at the recording delegate.
        const auto operation = std::make_shared<SceneExportOperation>(delegate, exporter);
        // Cleared so that reports holds the last run only, which the tests that look at its end or
        // its whole content depend on.
        reports.clear();
        return exporter->write(operation.get(),
                               [this](float progress, const platform::foundation::Error* error, bool&) {
                                   // The stop flag is left alone, so no export is ended from here.
                                   reports.push_back({progress, error ? error->code() : -1});
                               });
    }

    // The usual maps: a diffuse texture and a red normal; metalness and roughness come from the material.
    std::vector<ExportItem> usualItems() const {
        // Two kinds of contents on purpose: the bitmap becomes a texture file, the colour leaves
        // no file and shows up only in the definition.
        return {mapItem(chair, "Wood", "diffuse", "diffuse", scn::Value(bitmap)),
                mapItem(chair, "Wood", "normal", "normal", scn::Value(scn::Color::sRGB(1, 0, 0)))};
    }

    pugi::xml_document definition(const fs::path& package) const {
        pugi::xml_document document;
        // An expectation and not an assertion, because a Google Test assertion cannot stand in a
        // function that returns a value. A file that does not load fails the test and gives a
        // document without the expected nodes.
        EXPECT_TRUE(document.load_file((package / "Resources" / "Shaderdef.xml").c_str()));
        return document;
    }
    // Finds the image node by the text of its "name" parameter, so "Diffuse" looks for "Diffuse
    // map", and then returns the sibling parameter asked for. With no match the result is a null
    // node, whose attributes read as empty text.
    static pugi::xml_node parameter(const pugi::xml_document& document, const std::string& label,
                                    const std::string& name) {
        for (pugi::xml_node image : document.document_element().children("image")) {
            const pugi::xml_node parameters = image.first_child();
            if (parameters.find_child_by_attribute("name", "name").attribute("val").value() == label + " map")
                return parameters.find_child_by_attribute("name", name.c_str());
        }
        return {};
    }
    static pugi::xml_node materialParameter(const pugi::xml_document& document, const std::string& name) {
        // The name is placed between single quotes in the XPath expression, so it must not contain
        // one itself.
        return document.select_node(("//pbrmetal/param/*[@name='" + name + "']").c_str()).node();
    }
    // The same package that the exporter copies by default, used to compare against and to derive
    // a changed template from.
    static fs::path templatePackage() { return Bundle::shareFolder() / "SurfkitCore" / "Template.c3dmat"; }
    // Every item in the folder, hidden ones too.
    std::vector<std::string> namesIn(const fs::path& folder) const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder))
            names.push_back(entry.path().filename().string());
        // The order of a directory iteration is unspecified; sorting lets the tests compare whole
        // lists.
        std::sort(names.begin(), names.end());
        return names;
    }

    using Bundle = platform::foundation::Bundle;
    scn::ScenePtr scene = scn::Scene::make();
    scn::MaterialPtr wood;
    scn::NodePtr chair;
    std::shared_ptr<testing::FakeDocument> document = testing::makeDocument();
    std::shared_ptr<RecordingDelegate> delegate = std::make_shared<RecordingDelegate>();
    platform::imaging::BitmapPtr bitmap = testing::photo(4, 3);
    fs::path destination;
    // The reports of the latest call of write, in the order they came.
    std::vector<Reported> reports;
    const int creationFailure = static_cast<int>(ExporterError::Code::creationFailure);
};

// The extension is matched with its case: ".c3dmat" gives this writer, ".C3DMAT" does not.
TEST_F(C3DExporterTest, TheFactoryMakesItForTheExtension) {
    EXPECT_TRUE(std::dynamic_pointer_cast<C3DExporter>(
        SCNExporter::exporterFor(scene, chair, info(destination, document), std::nullopt)));
    EXPECT_FALSE(std::dynamic_pointer_cast<C3DExporter>(
        SCNExporter::exporterFor(scene, chair, info(folder_ / "Wood.C3DMAT", document), std::nullopt)));
}

// The delimiter "-" turns "Red Oak" into "Red-Oak" and also joins the map name. The node "Chair"
// appears in none of the paths, not even when the node name is asked for, and the relative form
// starts without the leading blank other writers use.
TEST_F(C3DExporterTest, TexturePathsLieInTheWorkingPackageAndIgnoreTheNode) {
    setDelimiter("-");
    auto c3d = exporter(ExportUserInfo{{"imageFormat", scn::Value("jpg")}});
    const ExportItem image = mapItem(chair, "Red Oak", "diffuse", "diffuse", scn::Value(bitmap));
    // Asserted first, because the next lines dereference the optional.
    ASSERT_TRUE(c3d->temporaryDictionary());
    const fs::path textures = *c3d->temporaryDictionary() / "Wood.c3dmat" / "Resources" / "textures";
    EXPECT_EQ(c3d->textureFolderURL(), textures);
    EXPECT_EQ(c3d->imageDir(), textures);
    EXPECT_EQ(c3d->imagePath(image), (textures / "Red-Oak-diffuse.jpg").string());
    // Both flags are set: the path becomes relative to the package root, and the request for the
    // node name has no effect.
    EXPECT_EQ(c3d->imagePath(image, true, true), "./Resources/textures/Red-Oak-diffuse.jpg");
    // The template's copy is there; the folder is hidden beside the destination.
    EXPECT_TRUE(fs::is_regular_file(textures.parent_path() / "Shaderdef.xml"));
    EXPECT_EQ(c3d->temporaryDictionary()->parent_path(), folder_);
    EXPECT_EQ(c3d->temporaryDictionary()->filename().string().front(), '.');
    // A source file keeps its own extension, as the export operation copies it.
    ExportItem source = mapItem(chair, std::nullopt, "normal", "normal", scn::Value("/photos/wood.tif"));
    // Without a material name "Material" stands in, and ".tif" wins over the requested "jpg". Only
    // the path is worked out, so the source file does not have to exist.
    EXPECT_EQ(c3d->imagePath(source), (textures / "Material-normal.tif").string());
    // Copied out beforehand, since the exporter can no longer be asked once it is gone.
    const fs::path folder = *c3d->temporaryDictionary();
    // This is the only owner, so the reset runs the destructor, which has to remove the folder.
    c3d.reset();
    EXPECT_FALSE(fs::exists(folder)); // an exporter that never wrote leaves no temporary folder
}

// The name is taken from the request and not from the items, which all say "Wood". A missing
// request and a value that is not a string, such as 5, both fall back to "Material".
TEST_F(C3DExporterTest, TheMaterialNameNamesTheBundleAndATemplateRoot) {
    const std::pair<std::optional<ExportUserInfo>, std::string> cases[] = {
        {ExportUserInfo{{"material", scn::Value("Red Oak")}}, "Red Oak"},
        {std::nullopt, "Material"},
        {ExportUserInfo{{"material", scn::Value(5)}}, "Material"},
    };
    for (const auto& [userInfo, name] : cases) {
        SCOPED_TRACE(name);
        // Removed before each case, so that the package read afterwards can only come from that
        // case.
        fs::remove_all(destination);
        ASSERT_TRUE(write(exporter(userInfo), usualItems()));
        EXPECT_EQ(definition(destination).document_element().attribute("name").value(), name);
        const auto list = platform::foundation::PropertyList::fromXML(readFileText(destination / "Info.plist"));
        ASSERT_TRUE(list);
        const auto& dictionary = *list->get<platform::foundation::PropertyList::Dictionary>();
        EXPECT_EQ(*dictionary.at("CFBundleName").get<std::string>(), name);
        EXPECT_EQ(*dictionary.at("CFBundleInfoDictionaryVersion").get<std::string>(), "6.0"); // the rest stays
    }

    // A root of another name keeps it.
    const fs::path other = folder_ / "Other.c3dmat";
    // A changed copy of the template, so the installed one stays as it is for the other tests.
    fs::copy(templatePackage(), other, fs::copy_options::recursive);
    auto text = readFileText(other / "Resources" / "Shaderdef.xml");
    // 15 is the length of the searched text name="Template" with its quotes. If the text were not
    // found, replace would throw and the test would fail here.
    text.replace(text.find("name=\"Template\""), 15, "name=\"Walnut\"");
    testing::writeText(other / "Resources" / "Shaderdef.xml", text);
    fs::remove_all(destination);
    auto c3d = exporter();
    // Set before write, which asks for image paths right away, and those already lie in the
    // working package made from the template.
    c3d->otherTemplate = other;
    ASSERT_TRUE(write(c3d, usualItems()));
    EXPECT_EQ(definition(destination).document_element().attribute("name").value(), std::string("Walnut"));
}

// Follows the record from SetUp into the definition. "0.1 0.2 2 3 45" gives the position "0.1,0.2"
// and the scale "2,3"; wrapS 2 gives tileU 1 while wrapT 1 gives tileV 0; anisotropy 0 gives
// filter type 0 and 16 gives 3.
TEST_F(C3DExporterTest, ImageNodesTakeTexturesColoursAndTheStoredSettings) {
    ASSERT_TRUE(write(exporter(), usualItems()));
    EXPECT_TRUE(testing::isPNGFile(destination / "Resources" / "textures" / "Wood_diffuse.png"));
    const auto document = definition(destination);
    // Values are compared as text. The stored scale shows as "2,3" in the form of the record,
    // while the normal map's "1.0,1.0" has the form it has when nothing was written over it.
    const std::tuple<std::string, std::string, std::string> cases[] = {
        // A texture names its file and takes the material's settings.
        {"Diffuse", "file", "Wood_diffuse.png"},
        {"Diffuse", "mixcolor", "1.0,1.0,1.0,1.0"},
        {"Diffuse", "intensity", "0.5"},
        {"Diffuse", "sample", "0"},
        {"Diffuse", "position", "0.1,0.2"},
        {"Diffuse", "scale", "2,3"},
        {"Diffuse", "tileU", "1"},
        {"Diffuse", "tileV", "0"},
        {"Diffuse", "filtertype", "0"},
        // A colour empties the file name and goes into the mix colour; a transform of four parts writes nothing.
        {"Normal", "file", ""},
        {"Normal", "mixcolor", "1.0,0.0,0.0,1.0"},
        {"Normal", "intensity", "1.0"},
        {"Normal", "sample", "1"},
        {"Normal", "position", "0.0,0.0"},
        {"Normal", "scale", "1.0,1.0"},
        {"Normal", "tileU", "1"},
        {"Normal", "filtertype", "3"},
        // Maps without texture or colour.
        {"Metallic", "file", ""},
        {"Ambient Occlusion", "file", ""},
    };
    for (const auto& [label, name, value] : cases) {
        SCOPED_TRACE(label + " " + name);
        EXPECT_EQ(parameter(document, label, name).attribute("val").value(), value);
    }
}

TEST_F(C3DExporterTest, EmptyNodesCutTheirParametersLooseButForThreeAndPassOnTheMaterialsNumbers) {
    // A roughness number of the item is replaced by the material's own.
    auto items = usualItems();
    // The roughness 0.1 differs from the material's 0.75, so the expected value shows which of the
    // two was used.
    items.push_back(mapItem(chair, "Wood", "roughness", "roughness", scn::Value(0.1)));
    ASSERT_TRUE(write(exporter(), items));
    const auto document = definition(destination);
    // The last column says whether the connection to the image node must still be there. Metalness
    // and roughness have empty nodes and lose it; the next three have empty nodes as well but are
    // the exceptions that keep it; the diffuse colour keeps it because its node has a texture.
    const std::tuple<std::string, std::string, bool> cases[] = {
        {"reflMetalness", "0.25", false},
        {"reflRoughness", "0.75", false},
        {"emisColor", "0.0", true},
        {"reflClearcoat", "0.0", true},
        {"reflClearcoatRoughness", "0.0", true},
        {"bumpIntensity", "1.0", true}, // its node has a colour: not empty
        {"diffColor", "0.8,0.8,0.8,1.0", true},
    };
    for (const auto& [name, value, connected] : cases) {
        SCOPED_TRACE(name);
        const pugi::xml_node found = materialParameter(document, name);
        EXPECT_EQ(found.attribute("val").value(), value);
        // The three attributes make up one connection and must be present or absent together.
        for (const char* attribute : {"conID", "conPara", "conState"})
            EXPECT_EQ(bool(found.attribute(attribute)), connected) << attribute;
    }
}

// Displacement has no image node in the definition, so its file is written with nothing pointing
// to it. Occlusion does have one, under the label "Ambient Occlusion".
TEST_F(C3DExporterTest, MapsWithoutALabelAreWrittenButNotReferenced) {
    auto items = usualItems();
    items.push_back(mapItem(chair, "Wood", "displacement", "displacement", scn::Value(bitmap)));
    const fs::path source = folder_ / "oak.jpg";
    // Plain text is enough, as a source file is copied and not decoded; it also keeps its ".jpg"
    // among the ".png" files.
    testing::writeText(source, "jpeg bytes");
    items.push_back(mapItem(chair, "Wood", "occlusion", "occlusion", scn::Value(source.string())));
    ASSERT_TRUE(write(exporter(), items));
    // There is no file for the normal map, whose contents are a colour.
    EXPECT_EQ(namesIn(destination / "Resources" / "textures"),
              (std::vector<std::string>{"Wood_diffuse.png", "Wood_displacement.png", "Wood_occlusion.jpg"}));
    const auto document = definition(destination);
    EXPECT_EQ(parameter(document, "Ambient Occlusion", "file").attribute("val").value(),
              std::string("Wood_occlusion.jpg"));
    // Looks at every element's value, so a reference under any parameter would be found.
    EXPECT_FALSE(document.select_node("//*[@val='Wood_displacement.png']"));
}

TEST_F(C3DExporterTest, ThePreviewIsReplacedOnlyWhenGiven) {
    // Compared byte for byte, since the template's preview has to be left as it is and not encoded
    // again.
    const auto templatePreview = readFileBytes(templatePackage() / "Resources" / "Preview.png");
    ASSERT_TRUE(write(exporter(), usualItems()));
    EXPECT_EQ(readFileBytes(destination / "Resources" / "Preview.png"), templatePreview);

    const auto preview = testing::photo(6, 5);
    // Clears the destination and makes a new exporter each time, so a preview found afterwards
    // cannot be left from the run before.
    auto withPreview = [&] {
        fs::remove_all(destination);
        auto c3d = exporter();
        c3d->exportInfo().previewImage = preview;
        return c3d;
    };
    ASSERT_TRUE(write(withPreview(), usualItems()));
    const auto written = platform::imaging::decodeImageFile(destination / "Resources" / "Preview.png");
    ASSERT_TRUE(written);
    EXPECT_TRUE(testing::isPNGFile(destination / "Resources" / "Preview.png"));
    // The given picture is 6 by 5, so the width tells it from a preview that was not replaced.
    EXPECT_EQ(written->width(), 6);

    // A preview that cannot be written leaves the template's, and the export goes on.
    auto failing = withPreview();
    // Only the write of the preview fails, and unlike a failing Info.plist this must not end the
    // export.
    failing->failingStep = "write";
    failing->failingName = "Preview.png";
    ASSERT_TRUE(write(failing, usualItems()));
    EXPECT_EQ(readFileBytes(destination / "Resources" / "Preview.png"), templatePreview);
    // The exact list also shows that no backup of the preview stays behind in the package.
    EXPECT_EQ(namesIn(destination / "Resources"),
              (std::vector<std::string>{"Preview.png", "Shaderdef.xml", "textures"}));
}

TEST_F(C3DExporterTest, AnExistingPackageIsReplacedAndProgressRunsFromUnknownToDone) {
    // The folder "old" is not part of the template: its absence afterwards shows that the package
    // was replaced and not merged.
    fs::create_directories(destination / "old");
    ASSERT_TRUE(write(exporter(), usualItems()));
    EXPECT_FALSE(fs::exists(destination / "old"));
    EXPECT_TRUE(fs::exists(destination / "Info.plist"));
    // Hidden names are listed too, so a remaining working folder or backup would show up here.
    EXPECT_EQ(namesIn(folder_), std::vector<std::string>{"Wood.c3dmat"});
    // The diffuse texture's report, then an unknown fraction while the package is made, then done.
    EXPECT_EQ(reports, (std::vector<Reported>{{0.0f, -1}, {0.5f, -1}, {-1.0f, -1}, {1.0f, -1}}));
}

TEST_F(C3DExporterTest, EveryFailureLeavesTheDestinationAsItWasAndNoTemporaryFolder) {
    // A step without a name stands for the missing template. The copy into place is named by its
    // full path because the working package is also called "Wood.c3dmat"; the bare name would
    // already match the copy that creates it.
    const std::tuple<std::string, std::string, std::string> cases[] = {
        {"the template is missing", "", ""},
        {"a file of the template is missing", "read", "Info.plist"},
        {"a move fails", "move", "Shaderdef.xml"},
        {"a write fails", "write", "Info.plist"},
        {"a backup cannot be removed", "remove", "Info.plist.backup"},
        {"the copy into place fails", "copy", destination.string()},
        {"the previous package cannot be put away", "move", (folder_ / "Wood.c3dmat.backup").string()},
    };
    for (const auto& [what, step, name] : cases) {
        SCOPED_TRACE(what);
        // Each case starts from the same state, a package holding only "old" and no backup,
        // whatever the case before left.
        fs::remove_all(destination);
        fs::remove_all(folder_ / "Wood.c3dmat.backup");
        fs::create_directories(destination / "old");
        auto c3d = exporter();
        // Sets the outer optional with an empty inner one, so that templateURL returns nothing;
        // assigning std::nullopt would bring back the real template.
        if (step.empty()) c3d->otherTemplate = std::optional<fs::path>();
        c3d->failingStep = step;
        c3d->failingName = name;
        EXPECT_FALSE(write(c3d, usualItems()));
        ASSERT_FALSE(reports.empty());
        // The last report carries the full fraction together with the error, so a failed export
        // also ends its progress.
        EXPECT_EQ(reports.back(), (Reported{1.0f, creationFailure}));
        // The exporter is still alive here, so the working folder must have been removed by write
        // itself and not by the destructor.
        EXPECT_EQ(namesIn(folder_), std::vector<std::string>{"Wood.c3dmat"});
        // Only "old" may be there. In the failing copy this means that the half-made "partial"
        // folder was cleared away and the earlier package put back.
        EXPECT_EQ(namesIn(destination), std::vector<std::string>{"old"});
    }
}

// A backup from an earlier run may be the only copy of someone's package. The export has to fail
// and leave both folders untouched, instead of overwriting the backup or deleting it.
TEST_F(C3DExporterTest, AStaleBackupOfTheDestinationFailsTheExport) {
    fs::create_directories(destination / "old");
    fs::create_directories(folder_ / "Wood.c3dmat.backup" / "older");
    EXPECT_FALSE(write(exporter(), usualItems()));
    EXPECT_EQ(reports.back(), (Reported{1.0f, creationFailure}));
    EXPECT_EQ(namesIn(folder_), (std::vector<std::string>{"Wood.c3dmat", "Wood.c3dmat.backup"}));
    EXPECT_EQ(namesIn(destination), std::vector<std::string>{"old"});
    EXPECT_EQ(namesIn(folder_ / "Wood.c3dmat.backup"), std::vector<std::string>{"older"});
}

// Runs the whole operation, unlike the write helper, so the items and their paths are collected by
// the operation itself. The ampersand in "Stone & Co" has to be escaped in both XML files and come
// back unchanged.
TEST_F(C3DExporterTest, AWholeExportReadsBackInIndependentReaders) {
    const auto stone = testing::namedMaterial("Stone");
    scene->rootNode()->addChildNode(testing::boxNode({stone}, std::string("Wall")));
    const auto wall = scene->rootNode()->childNode("Wall", true);
    auto c3d = SCNExporter::exporterFor(scene, wall, info(destination, testing::stoneDocument()),
                                        ExportUserInfo{{"material", scn::Value("Stone & Co")}});
    // The delegate's calls are read right after this, so start has to return only when the export
    // is over.
    std::make_shared<SceneExportOperation>(delegate, c3d)->start();
    ASSERT_EQ(delegate->calls.back(), "finish " + destination.string());
    // The unknown fraction while the package is made reaches the delegate exactly once.
    EXPECT_EQ(delegate->callsStartingWith("progress " + destination.string() + " -1").size(), 1u);
    EXPECT_EQ(namesIn(folder_), std::vector<std::string>{"Wood.c3dmat"});

    const fs::path definitionFile = destination / "Resources" / "Shaderdef.xml";
    const fs::path propertyList = destination / "Info.plist";
    // With --noout xmllint only parses, and exit status 0 means that both files are well-formed.
    EXPECT_EQ(run({LUMATEX_XMLLINT, "--noout", definitionFile.string(), propertyList.string()}), 0);
    // sys.exit receives the result of a comparison: False, for equal names, exits with 0 and True
    // with 1. An unreadable list raises an exception and so does not exit with 0 either.
    EXPECT_EQ(run({LUMATEX_PYTHON3, "-c",
                   "import plistlib, sys\n"
                   "with open(sys.argv[1], 'rb') as f: sys.exit(plistlib.load(f)['CFBundleName'] != 'Stone & Co')",
                   propertyList.string()}),
              0);
    // Every file a definition names is in the texture folder.
    pugi::xml_document document;
    ASSERT_TRUE(document.load_file(definitionFile.c_str()));
    int named = 0;
    // Takes the file parameters that are not empty; an empty one belongs to a map without a
    // texture.
    for (const pugi::xpath_node& file : document.select_nodes("/c3ddef/image/param/file[@val != '']")) {
        SCOPED_TRACE(file.node().attribute("val").value());
        EXPECT_TRUE(fs::is_regular_file(destination / "Resources" / "textures" / file.node().attribute("val").value()));
        ++named;
    }
    // Without this the loop would also pass on a definition that names no file at all.
    EXPECT_GT(named, 0);
}

} // namespace
} // namespace surfkit
