#include <gtest/gtest.h>

#include "Platform/Foundation/AtomicFile.h"
#include "SurfkitCore/PBRDocument/PBRDocument.h"
#include "SurfkitCore/PBRDocument/tests/DocumentTestSupport.h"

using namespace surfkit;
using namespace surfkit::testing;

namespace {

fs::path here() {
    return fs::current_path();
}

// A package document at url (none: untitled) with the wrapper and the document-level mappings given.
std::shared_ptr<PBRDocument> packageDocument(std::optional<fs::path> url, FileWrapperPtr wrapper,
                                             const std::vector<std::pair<std::string, std::string>>& mappings = {}) {
    auto document = std::make_shared<PBRDocument>();
    document->setFileType(PBRDocument::PBRPackageDocumentType);
    if (url) document->setFileURL(*url);
    document->setDocWrapper(std::move(wrapper));
    document->modifyConfiguration([&](Configuration& configuration) {
        for (const auto& [path, identifier] : mappings)
            configuration.addFileMapping(path, identifier);
    });
    return document;
}

std::shared_ptr<PBRDocument> flatDocument(const fs::path& url) {
    auto document = std::make_shared<PBRDocument>();
    document->setFileType(PBRDocument::PBRDocumentType);
    document->setFileURL(url);
    return document;
}

// Package documents that record their autosaves instead of writing (the package writer is not part of this test).
class RecordingDocument : public PBRDocument {
public:
    std::vector<fs::path> writes;
    void write(const fs::path& url, const std::string&) override {
        writes.push_back(url);
        fs::create_directory(url);
    }
};

} // namespace

TEST(ImagePaths, ResolvingStoredPaths) {
    const fs::path doc("/docs/Wood.pbrp");
    auto members = package({{"a_1.png", pngBytes(1)}, {"Image.jpg", bytesOf("jpg")}, {"b.png", bytesOf("b")}});
    struct Case {
        const char* label;
        std::shared_ptr<PBRDocument> document;
        std::string path;
        fs::path expected;
    } cases[] = {
        {"mapped", packageDocument(doc, members, {{"textures/a.png", "a_1.png"}}), "textures/a.png", doc / "a_1.png"},
        {"mapped, untitled", packageDocument(std::nullopt, members, {{"textures/a.png", "a_1.png"}}), "textures/a.png",
         here() / "textures/a.png"},
        {"a member's name", packageDocument(doc, members), "b.png", doc / "b.png"},
        {"the source photo path is no member's name", packageDocument(doc, members), "./Image.jpg", "/docs/Image.jpg"},
        {"a mapping whose member is missing", packageDocument(doc, members, {{"x.png", "gone.png"}}), "x.png",
         doc / "gone.png"},
        {"a flat document ignores mappings", std::make_shared<PBRDocument>(), "b.png", here() / "b.png"},
        {"absolute", packageDocument(doc, members), "/abs/./x.png", "/abs/./x.png"},
        {"nothing is expanded", std::make_shared<PBRDocument>(), "~/x.png", here() / "~/x.png"},
        // Identifiers and paths that are no single file name never name a member.
        {"identifier climbing out", packageDocument(doc, members, {{"t.png", "../../etc/passwd"}}), "t.png",
         "/docs/t.png"},
        {"identifier with a folder", packageDocument(doc, members, {{"t.png", "sub/a_1.png"}}), "t.png", "/docs/t.png"},
        // Without an extension of its own the identifier takes the path's ("..png"), so a bare ".." needs a bare path.
        {"identifier '..'", packageDocument(doc, members, {{"t", ".."}}), "t", "/docs/t"},
        {"identifier with NUL", packageDocument(doc, members, {{"t.png", std::string("a_1.png\0x", 9)}}), "t.png",
         "/docs/t.png"},
        {"path climbing out", packageDocument(doc, members), "../b.png", "/b.png"},
        // A relative path is read beside the document, wherever the program was started from.
        {"a saved flat document's folder", flatDocument("/docs/Wood.pbr"), "Wood/Wood.jpg", "/docs/Wood/Wood.jpg"},
        {"an untitled document has no folder", std::make_shared<PBRDocument>(), "Wood/Wood.jpg",
         here() / "Wood/Wood.jpg"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(c.document->imageURL(c.path), c.expected);
    }
}

TEST(ImagePaths, RelativePathsFollowTheSelectedSceneFolder) {
    auto document = std::make_shared<PBRDocument>();
    document->modifyConfiguration([](Configuration& configuration) {
        configuration.addScene("/scenes/room/room.scn");
        configuration.selection.sceneIndex = 0;
    });
    EXPECT_EQ(document->imageURL("tex/wall.png"), fs::path("/scenes/room/tex/wall.png"));
    EXPECT_EQ(document->imageURL("./tex/../wall.png"), fs::path("/scenes/room/wall.png"));
    EXPECT_EQ(document->imageURL("/abs/x.png"), fs::path("/abs/x.png"));
    // A scene index outside the list selects no scene.
    document->modifyConfiguration([](Configuration& configuration) { configuration.selection.sceneIndex = 1; });
    EXPECT_EQ(document->imageURL("tex/wall.png"), here() / "tex/wall.png");
    document->modifyConfiguration([](Configuration& configuration) { configuration.selection.sceneIndex = -1; });
    EXPECT_EQ(document->imageURL("tex/wall.png"), here() / "tex/wall.png");
    document->modifyConfiguration([](Configuration& configuration) { configuration.selection.sceneIndex.reset(); });
    EXPECT_EQ(document->imageURL("tex/wall.png"), here() / "tex/wall.png");
}

TEST_F(TemporaryFolderTest, ASceneFolderComesFirstThenTheDocumentsFolder) {
    fs::create_directories(folder_ / "room/tex");
    fs::create_directories(folder_ / "docs/tex");
    writeBytes(folder_ / "room/tex/wall.png", pngBytes(1));
    writeBytes(folder_ / "docs/tex/floor.png", pngBytes(1));
    auto document = flatDocument(folder_ / "docs/Wood.pbr");
    document->modifyConfiguration([&](Configuration& configuration) {
        configuration.addScene((folder_ / "room/room.scn").string());
        configuration.selection.sceneIndex = 0;
    });
    EXPECT_EQ(document->imageURL("tex/wall.png"), folder_ / "room/tex/wall.png");
    EXPECT_EQ(document->imageURL("tex/floor.png"), folder_ / "docs/tex/floor.png");
    EXPECT_EQ(document->imageURL("tex/none.png"), folder_ / "room/tex/none.png") << "neither has it: the scene's";
}

TEST(ImagePaths, PackageMembersInOrderOfPrecedence) {
    const fs::path doc("/docs/Wood.pbrp");
    auto members = package({{"a_1.png", bytesOf("mapped")},
                            {"Image.jpg", bytesOf("photo jpg")},
                            {"Image.png", bytesOf("photo png")},
                            {"b.png", bytesOf("named")}});
    auto folder = FileWrapper::directoryWithFileWrappers({{"inner.png", FileWrapper::regularFileWithContents({1})}});
    folder->setPreferredFilename("Folder.jpg");
    members->addFileWrapper(folder);
    using Data = std::optional<Bytes>;
    struct Case {
        const char* label;
        std::vector<std::pair<std::string, std::string>> mappings;
        std::string path;
        Data expected;
    } cases[] = {
        {"mapped member", {{"textures/a.png", "a_1.png"}}, "textures/a.png", bytesOf("mapped")},
        {"source photo, jpg", {}, "./Image.jpg", bytesOf("photo jpg")},
        {"source photo, png", {}, "./Image.png", bytesOf("photo png")},
        {"only the exact source photo path", {}, "Image.jpg", bytesOf("photo jpg")},
        {"member of that name", {}, "b.png", bytesOf("named")},
        {"a missing mapped member falls through", {{"./Image.jpg", "gone.jpg"}}, "./Image.jpg", bytesOf("photo jpg")},
        {"a mapped folder ends the search", {{"./Image.jpg", "Folder.jpg"}}, "./Image.jpg", std::nullopt},
        {"a member that is a folder", {}, "Folder.jpg", std::nullopt},
        {"an identifier out of the package falls through",
         {{"./Image.png", "../Image.jpg"}},
         "./Image.png",
         bytesOf("photo png")},
        {"nothing", {}, "c.png", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(packageDocument(doc, members, c.mappings)->packageImageData(c.path), c.expected);
    }
    auto flat = packageDocument(doc, members);
    flat->setFileType(PBRDocument::PBRDocumentType);
    EXPECT_FALSE(flat->packageImageData("b.png"));
    EXPECT_FALSE(packageDocument(doc, nullptr)->packageImageData("b.png"));
}

TEST(ImagePaths, UniqueMemberNames) {
    auto document = std::make_shared<PBRDocument>();
    EXPECT_EQ(document->uniqueWrapperFilename("/photos/photo.jpg"), "photo.jpg");
    document->setDocWrapper(
        package({{"photo.jpg", {}}, {"photo_1.jpg", {}}, {"README", {}}, {"archive.tar.gz", {}}, {".hidden", {}}}));
    struct Case {
        const char* path;
        const char* expected;
    } cases[] = {
        {"/photos/photo.jpg", "photo_2.jpg"},
        {"photo_1.jpg", "photo_1_1.jpg"},
        {"/x/README", "README_1"},
        {"/x/archive.tar.gz", "archive.tar_1.gz"},
        {"/x/.hidden", ".hidden_1"},
        {"/x/new.png", "new.png"},
        {"/x/photo.JPG", "photo.JPG"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(document->uniqueWrapperFilename(c.path), c.expected) << c.path;
}

TEST_F(TemporaryFolderTest, AddingReferencedFilesToThePackage) {
    fs::create_directories(folder_ / "one");
    fs::create_directories(folder_ / "two");
    writeBytes(folder_ / "one" / "wood.png", bytesOf("first"));
    writeBytes(folder_ / "two" / "wood.png", bytesOf("second"));

    auto document = std::make_shared<RecordingDocument>();
    document->setFileURL(folder_ / "Doc.pbrp");
    document->setDocWrapper(package({{"Configuration.json", bytesOf("{}")}}));
    const std::string first = (folder_ / "one" / "wood.png").string();
    const std::string second = (folder_ / "two" / "wood.png").string();

    document->willAddImage(first); // a flat document gains nothing
    EXPECT_EQ(document->docWrapper()->fileWrappers()->size(), 1u);
    EXPECT_TRUE(document->writes.empty());

    document->setFileType(PBRDocument::PBRPackageDocumentType);
    document->willAddImage(first);
    document->willAddImage(second);
    const auto& children = *document->docWrapper()->fileWrappers();
    ASSERT_EQ(children.size(), 3u);
    EXPECT_EQ(*children.at("wood.png")->regularFileContents(), bytesOf("first"));
    EXPECT_EQ(*children.at("wood_1.png")->regularFileContents(), bytesOf("second"));
    auto configuration = document->configuration();
    EXPECT_EQ(configuration.fileMappingForPath(first)->identifier, "wood.png");
    EXPECT_EQ(configuration.fileMappingForPath(second)->identifier, "wood_1.png");
    EXPECT_EQ(document->writes.size(), 2u); // an autosave after each new member
    EXPECT_EQ(document->imageURL(second), folder_ / "Doc.pbrp" / "wood_1.png");

    document->willAddImage(first); // mapped already
    EXPECT_EQ(children.size(), 3u);
    EXPECT_EQ(document->writes.size(), 2u);

    for (const std::string& bad : {(folder_ / "missing.png").string(), (folder_ / "one" / "..").string()}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(document->addFileWrapper(bad));
        document->willAddImage(bad);
    }
    EXPECT_EQ(children.size(), 3u);
    EXPECT_EQ(document->configuration().fileMapping->size(), 2u);
    EXPECT_EQ(document->writes.size(), 2u);

    // Changed on disk since it was last read or written: no autosave.
    fs::create_directory(folder_ / "Doc.pbrp");
    writeBytes(folder_ / "Doc.pbrp" / "extra", bytesOf("theirs"));
    writeBytes(folder_ / "three.png", bytesOf("third"));
    document->willAddImage((folder_ / "three.png").string());
    EXPECT_EQ(children.size(), 4u);
    EXPECT_EQ(document->writes.size(), 2u);

    auto untitledFlat = std::make_shared<PBRDocument>();
    EXPECT_FALSE(untitledFlat->addFileWrapper(first)); // no package wrapper
}

// A member that is a symbolic link out of the package is no member: the reader left it out, and neither the path nor
// an image read reaches what it points at, however the document names it.
TEST_F(TemporaryFolderTest, ALinkInThePackageIsNeitherNamedNorRead) {
    const fs::path url = folder_ / "Doc.pbrp";
    fs::create_directories(url);
    const Bytes secret = pngBytes(3);
    writeBytes(folder_ / "secret.png", secret);
    fs::create_symlink("../secret.png", url / "link.png");
    writeBytes(url / "real.png", pngBytes(2));
    Configuration stored;
    stored.addFileMapping("textures/linked.png", "link.png");
    stored.addFileMapping("textures/real.png", "real.png");
    platform::foundation::writeFileAtomically(url / PBRDocument::ConfigurationFileName, stored.encodedText());

    auto document = std::make_shared<PBRDocument>();
    document->readContents(url, PBRDocument::PBRPackageDocumentType);
    document->setFileURL(url);
    ASSERT_FALSE(document->docWrapper()->fileWrapper("link.png")) << "the reader drops links";
    EXPECT_EQ(document->imageURL("textures/real.png"), url / "real.png");

    for (const std::string path : {"textures/linked.png", "link.png"}) {
        SCOPED_TRACE(path);
        const fs::path resolved = document->imageURL(path);
        EXPECT_NE(resolved, url / "link.png");
        EXPECT_NE(fs::weakly_canonical(resolved), fs::canonical(folder_ / "secret.png"));
        EXPECT_NE(document->imageData(path), std::optional<Bytes>(secret));
        EXPECT_FALSE(document->imageForFilePath(path));
        EXPECT_FALSE(document->packageImageData(path));
    }
}
