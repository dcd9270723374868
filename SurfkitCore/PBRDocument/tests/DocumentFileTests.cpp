// Reading and writing both file forms: flat files, package folders and wrappers, the package builder, single-member
// replacement, the temporary snapshot and opening a glTF file.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "Platform/Foundation/AtomicFile.h"
#include "Platform/Foundation/DocumentError.h"
#include "Platform/Foundation/ItemReplacement.h"
#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/Foundation/StandardPaths.h"
#include "Platform/Imaging/tests/IndependentPNGReaders.h"
#include "SurfkitCore/PBRDocument/PBRDocument.h"
#include "SurfkitCore/PBRDocument/PBRMaterialVariant.h"
#include "SurfkitCore/PBRDocument/tests/DocumentTestSupport.h"
#include "SurfkitCore/PBRFilter/FilterSet.h"
#include "SurfkitCore/PBRFilter/ImageFilterMask.h"
#include "SurfkitCore/PBRLibrary/FolderMonitor.h"

using namespace surfkit;
using namespace surfkit::testing;
using platform::foundation::Document;
using platform::foundation::NotificationCenter;
namespace img = platform::imaging;

namespace {

const std::string flatType = PBRDocument::PBRDocumentType;
const std::string packageType = PBRDocument::PBRPackageDocumentType;

// One material "Wood" with its photo and, optionally, a texture its material record references.
Configuration woodConfiguration(const std::string& photoPath, const std::optional<std::string>& grain = std::nullopt) {
    Configuration configuration;
    configuration.materials = {"Wood"};
    configuration.materialConfig.clear();
    MaterialConfig wood("Wood");
    wood.setImageFile(photoPath);
    if (grain) wood.material["normal.contents"] = *grain;
    configuration.materialConfig["Wood"] = wood;
    return configuration;
}

img::BitmapPtr greyMask(int size, std::uint8_t level) {
    auto mask = img::Bitmap::allocate(size, size, 1, img::ComponentType::UInt8, img::ColorModel::grey);
    std::fill(mask->mutableData(), mask->mutableData() + std::size_t(size) * size, level);
    return mask;
}

ino_t inodeOf(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
    return info.st_ino;
}

std::string jsonOf(const fs::path& package) {
    Bytes bytes = readBytes(package / PBRDocument::ConfigurationFileName);
    return std::string(bytes.begin(), bytes.end());
}

// Records DocumentSavedNotification.
struct SavedNotifications {
    std::vector<std::pair<fs::path, std::string>> saves;
    platform::foundation::ObserverToken token = NotificationCenter::defaultCenter().addObserver(
        PBRDocument::DocumentSavedNotification, nullptr, [this](const auto& notification) {
            saves.emplace_back(std::any_cast<fs::path>(notification.userInfo.at(PBRDocument::URLKey)),
                               std::any_cast<std::string>(notification.userInfo.at(PBRDocument::TypeKey)));
        });
};

class DocumentFiles : public TemporaryFolderTest {
protected:
    // A package document of "Wood" whose photo (a JPEG) and texture lie in the test folder, with a painted mask, a
    // source mask and a thumbnail, not yet saved.
    std::shared_ptr<PBRDocument> woodDocument() {
        writeBytes(folder_ / "photo.jpg", jpegBytes(64, 48));
        writeBytes(folder_ / "grain.png", pngBytes(16));
        auto document = std::make_shared<PBRDocument>(
            woodConfiguration((folder_ / "photo.jpg").string(), (folder_ / "grain.png").string()));
        auto filters = std::make_shared<FilterSet>(document, document, nullptr);
        mask_ = std::make_shared<ImageFilterMask>(greyMask(32, 90), std::nullopt, img::ColorModel::grey);
        filters->filterNamed(FilterName::roughness)->setImageFilterMask(mask_);
        auto source = std::make_shared<ImageFilterMask>(FilterImageFile(std::string("/masks/height.png"), true),
                                                        img::ColorModel::grey);
        source->setCGImage(greyMask(8, 200));
        filters->filterNamed(FilterName::displacement)->setImageFilterSource(source);
        document->setFilterSet(filters);
        document->setThumbnails({{"Wood", std::make_shared<PBRMaterialVariant>("Wood", photo(8, 8))}});
        return document;
    }

    std::shared_ptr<ImageFilterMask> mask_;
};

} // namespace

TEST_F(DocumentFiles, AFlatFileRoundTrips) {
    SavedNotifications notifications;
    auto document = std::make_shared<PBRDocument>(woodConfiguration("/photos/wood.jpg"));
    document->modifyConfiguration([](Configuration& configuration) { configuration.name = "Oak"; });
    const fs::path url = folder_ / "Wood.pbr";
    document->writePBRDocument(url, flatType);
    EXPECT_EQ(notifications.saves, (std::vector<std::pair<fs::path, std::string>>{{url, flatType}}));

    auto read = std::make_shared<PBRDocument>();
    read->readContents(url, flatType);
    EXPECT_EQ(read->configuration().encodedText(true), document->configuration().encodedText(true));
    EXPECT_TRUE(read->configuration().syncMaterials);
    EXPECT_EQ(read->fileType(), flatType);
    EXPECT_EQ(read->fileURL(), url);
    EXPECT_TRUE(read->filterSet());
    EXPECT_FALSE(read->docWrapper());
    // Pretty-printed: one key per line.
    const Bytes text = readBytes(url);
    EXPECT_NE(std::string(text.begin(), text.end()).find("\n  \"asset\""), std::string::npos);
}

// A flat document made from an imported photo: the photo lives in the program's temporary folder until the document
// is saved, which copies it beside the document, with the thumbnail, and names both relative to the document.
class FlatDocumentFiles : public DocumentFiles {
protected:
    std::shared_ptr<PBRDocument> importedDocument() {
        auto document = std::make_shared<PBRDocument>(woodConfiguration("/photos/unused.jpg"));
        document->modifyConfiguration([](Configuration& configuration) {
            configuration.materialConfig["Wood"].setImageFile(std::nullopt);
            configuration.setCurrentMaterial("Wood", {});
        });
        import(*document, photo(64, 48));
        document->setThumbnails({{"Wood", std::make_shared<PBRMaterialVariant>("Wood", photo(12, 12))}});
        document->registerThumbnail("Wood");
        return document;
    }
    // The photo becomes the current material's through a temporary JPEG, as the import window does it.
    fs::path import(PBRDocument& document, const img::BitmapPtr& picture) {
        const fs::path temporary = PBRDocument::writeTempImage(picture);
        document.importImage(temporary);
        return temporary;
    }
    static std::string storedPhoto(const fs::path& url) {
        return *Configuration::readFile(url).materialConfig.at("Wood").filterConfig->imageFile;
    }
};

TEST_F(FlatDocumentFiles, AnImportedPhotoOutlastsTheTemporaryFoldersAndMovesWithTheDocument) {
    auto document = importedDocument();
    const Bytes imported = readBytes(*document->imageFileFor("Wood"));
    fs::create_directories(folder_ / "docs");
    document->save(folder_ / "docs/Wall.pbr", flatType, Document::SaveOperation::saveAs);
    EXPECT_EQ(storedPhoto(folder_ / "docs/Wall.pbr"), "Wall/Wood.jpg");
    EXPECT_EQ(readBytes(folder_ / "docs/Wall/Wood.jpg"), imported) << "a copy of the file, not a new encoding";
    EXPECT_TRUE(img::testing::independentReadersAcceptPNG(folder_ / "docs/Wall/Wood_thumbnail.png"));
    EXPECT_EQ(document->imageFileFor("Wood"), "Wall/Wood.jpg") << "the document names the lasting copy now";
    EXPECT_EQ(document->imageURL("Wall/Wood.jpg"), folder_ / "docs/Wall/Wood.jpg");

    // A logout takes the temporary folders; the document and its folder move elsewhere.
    platform::foundation::removeProcessTemporaryFolder();
    fs::rename(folder_ / "docs", folder_ / "moved");
    auto read = std::make_shared<PBRDocument>();
    read->readContents(folder_ / "moved/Wall.pbr", flatType);
    const fs::path photoFile = read->imageURL(*read->imageFileFor("Wood"));
    EXPECT_EQ(photoFile, folder_ / "moved/Wall/Wood.jpg");
    EXPECT_EQ(readBytes(photoFile), imported);
    const auto thumbnail = read->thumbnailFor("Wood");
    ASSERT_TRUE(thumbnail);
    EXPECT_EQ(thumbnail->width(), 12);

    // A copy of the material, which has no folder of its own, takes the photo along as it is.
    read->modifyConfiguration([](Configuration& configuration) { configuration.setCurrentMaterial("Wood", {}); });
    const auto copied = read->createFileWrapper(std::nullopt);
    ASSERT_TRUE(copied);
    const auto member = copied->fileWrapper("Wood.jpg");
    ASSERT_TRUE(member && member->regularFileContents());
    EXPECT_EQ(*member->regularFileContents(), imported);
}

TEST_F(FlatDocumentFiles, SavingAgainOrElsewhereKeepsEveryPathRight) {
    auto document = importedDocument();
    fs::create_directories(folder_ / "docs");
    const fs::path url = folder_ / "docs/Wall.pbr";
    document->save(url, flatType, Document::SaveOperation::saveAs);
    document->save(url, flatType, Document::SaveOperation::save);
    EXPECT_EQ(snapshot(folder_ / "docs/Wall").size(), 2u) << "saving again copies nothing again";

    // Another photo of the same material keeps the first one's file.
    import(*document, photo(32, 32));
    document->save(url, flatType, Document::SaveOperation::save);
    EXPECT_EQ(storedPhoto(url), "Wall/Wood_1.jpg");
    EXPECT_TRUE(fs::exists(folder_ / "docs/Wall/Wood.jpg"));

    // Saved into another folder, a relative path is taken along as the file it stands for.
    fs::create_directories(folder_ / "other");
    document->save(folder_ / "other/Copy.pbr", flatType, Document::SaveOperation::saveTo);
    EXPECT_EQ(storedPhoto(folder_ / "other/Copy.pbr"), (folder_ / "docs/Wall/Wood_1.jpg").string());
    EXPECT_EQ(document->imageFileFor("Wood"), "Wall/Wood_1.jpg") << "a copy leaves the document as it is";
    document->save(folder_ / "other/Floor.pbr", flatType, Document::SaveOperation::saveAs);
    EXPECT_EQ(document->imageURL(*document->imageFileFor("Wood")), folder_ / "docs/Wall/Wood_1.jpg");

    // An autosave to elsewhere takes nothing along: it is read back only while the temporary folders last.
    const fs::path temporary = import(*document, photo(16, 16));
    fs::create_directories(folder_ / "autosave");
    document->save(folder_ / "autosave/A.pbr", flatType, Document::SaveOperation::autosaveElsewhere);
    EXPECT_EQ(storedPhoto(folder_ / "autosave/A.pbr"), temporary.string());
    EXPECT_EQ(snapshot(folder_ / "autosave").size(), 1u);

    // A copy saved beside the document keeps the photo in its own folder and leaves the document's path as it was.
    document->save(folder_ / "other/Beside.pbr", flatType, Document::SaveOperation::saveTo);
    EXPECT_EQ(storedPhoto(folder_ / "other/Beside.pbr"), "Beside/Wood.jpg");
    EXPECT_EQ(document->imageURL(*document->imageFileFor("Wood")), temporary) << "a copy leaves the document as it is";
}

// A file that cannot be read or decoded is refused; the document does not open, so nothing can be saved over the
// user's file.
TEST_F(DocumentFiles, UnreadableAndUndecodableFilesAreRefusedAndLeftAlone) {
    fs::create_directory(folder_ / "Folder.pbr");
    writeBytes(folder_ / "Text.pbr", bytesOf("not JSON at all"));
    writeBytes(folder_ / "Empty.pbr", bytesOf("{}"));
    fs::create_directory(folder_ / "Broken.pbrp");
    writeBytes(folder_ / "Broken.pbrp" / "Configuration.json", bytesOf("{\"asset\": 3"));
    writeBytes(folder_ / "Broken.pbrp" / "photo.jpg", jpegBytes(8, 8));
    writeBytes(folder_ / "File.pbrp", bytesOf("{}"));
    struct Case {
        const char* name;
        std::string type;
    } cases[] = {{"Missing.pbr", flatType}, {"Folder.pbr", flatType},     {"Text.pbr", flatType},
                 {"Empty.pbr", flatType},   {"Broken.pbrp", packageType}, {"File.pbrp", packageType}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path url = folder_ / c.name;
        const auto before = fs::exists(url) ? snapshot(url) : std::map<std::string, Bytes>{};
        auto document = std::make_shared<PBRDocument>(woodConfiguration("/photos/wood.jpg"));
        const std::string identifier = document->identifier();
        EXPECT_ANY_THROW(document->readContents(url, c.type));
        EXPECT_EQ(document->identifier(), identifier);
        EXPECT_FALSE(document->fileURL());
        EXPECT_TRUE(document->fileType().empty());
        EXPECT_FALSE(document->docWrapper());
        if (fs::exists(url)) {
            EXPECT_EQ(snapshot(url), before);
        }
    }
}

TEST_F(DocumentFiles, AFirstPackageSaveWritesEveryMember) {
    SavedNotifications notifications;
    auto document = woodDocument();
    const fs::path url = folder_ / "Wood.pbrp";
    document->save(url, packageType, Document::SaveOperation::saveAs);
    EXPECT_EQ(notifications.saves, (std::vector<std::pair<fs::path, std::string>>{{url, packageType}}));
    ASSERT_TRUE(document->docWrapper());

    const Configuration configuration = document->configuration();
    const std::string photo = (folder_ / "photo.jpg").string(), grain = (folder_ / "grain.png").string();
    EXPECT_EQ(configuration.fileMappingIdentifier(photo), "photo.jpg");
    const std::string grainMember = configuration.fileMappingIdentifier(grain).value_or("");
    EXPECT_EQ(grainMember.size(), 36u + 4u); // a UUID and the path's extension
    EXPECT_TRUE(grainMember.ends_with(".png"));
    EXPECT_EQ(configuration.fileMappingIdentifier("/masks/height.png"), "height.png");
    EXPECT_EQ(configuration.thumbnails, (std::map<std::string, std::string>{{"Wood", "Wood_thumbnail.png"}}));

    const std::string maskMember = mask_->imageMask().filename;
    std::vector<std::string> members{"Configuration.json", grainMember,  maskMember,
                                     "Wood_thumbnail.png", "height.png", "photo.jpg"};
    std::sort(members.begin(), members.end());
    EXPECT_EQ(namesIn(url), members);
    EXPECT_EQ(readBytes(url / "photo.jpg"), readBytes(folder_ / "photo.jpg"));
    EXPECT_EQ(readBytes(url / grainMember), readBytes(folder_ / "grain.png"));
    EXPECT_TRUE(isPNG(readBytes(url / maskMember)));
    EXPECT_TRUE(isPNG(readBytes(url / "Wood_thumbnail.png")));
    EXPECT_TRUE(img::testing::independentReadersAcceptPNG(url / maskMember));
    EXPECT_TRUE(img::testing::independentReadersAcceptPNG(url / "Wood_thumbnail.png"));
    EXPECT_EQ(Configuration::read(jsonOf(url)).encodedText(true), configuration.encodedText(true));
}

// Saving again with nothing changed writes no file of the package again: each is taken over from the previous
// version.
TEST_F(DocumentFiles, ASecondSaveWritesNothingThatDidNotChange) {
    auto document = woodDocument();
    const fs::path url = folder_ / "Wood.pbrp";
    document->save(url, packageType, Document::SaveOperation::saveAs);
    std::map<std::string, ino_t> inodes;
    for (const auto& name : namesIn(url))
        inodes[name] = inodeOf(url / name);
    document->save(url, packageType, Document::SaveOperation::save);
    for (const auto& [name, inode] : inodes)
        EXPECT_EQ(inodeOf(url / name), inode) << name;
    EXPECT_EQ(namesIn(url).size(), inodes.size());
}

TEST_F(DocumentFiles, LaterSavesCopyNothingAgainAndKeepUnknownMembers) {
    const fs::path url = folder_ / "Wood.pbrp";
    woodDocument()->save(url, packageType, Document::SaveOperation::saveAs);
    writeBytes(url / "notes.txt", bytesOf("mine"));

    auto document = std::make_shared<PBRDocument>();
    document->readContents(url, packageType);
    const std::string grainMember = mappedMember(*document, (folder_ / "grain.png").string()).value_or("");
    ASSERT_FALSE(grainMember.empty());
    const ino_t photo = inodeOf(url / "photo.jpg"), grain = inodeOf(url / grainMember);
    // The originals are gone: the package's copies must do.
    fs::remove(folder_ / "photo.jpg");
    fs::remove(folder_ / "grain.png");
    for (int save = 0; save < 3; ++save)
        document->save(url, packageType, Document::SaveOperation::save);

    EXPECT_EQ(readBytes(url / "notes.txt"), bytesOf("mine"));
    EXPECT_EQ(inodeOf(url / "photo.jpg"), photo); // taken over from the previous version, not written again
    EXPECT_EQ(inodeOf(url / grainMember), grain);
    EXPECT_TRUE(isJPEG(readBytes(url / "photo.jpg")));
    EXPECT_EQ(namesIn(url).size(), 7u);
    EXPECT_EQ(document->configuration().fileMapping->size(), 3u);
}

// Without its file the photo is stored from the source image: as PNG only for the extension "png" exactly.
TEST_F(DocumentFiles, APhotoWithoutItsFileIsEncodedByItsExtension) {
    struct Case {
        std::string path;
        bool png;
        std::string member;
    } cases[] = {{"/gone/wood.png", true, "wood.png"},
                 {"/gone/wood.PNG", false, "wood.PNG"},
                 {"/gone/wood.jpg", false, "wood.jpg"},
                 {"/gone/wood", false, "wood"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        auto document = std::make_shared<PBRDocument>(woodConfiguration(c.path));
        auto filters = std::make_shared<FilterSet>(document, document, nullptr);
        filters->setSourceImage(photo(16, 16));
        document->setFilterSet(filters);
        auto package = document->PBRFileWrapper(packageType);
        auto member = package->fileWrapper(c.member);
        ASSERT_TRUE(member);
        EXPECT_EQ(isPNG(*member->regularFileContents()), c.png);
        if (c.png) {
            EXPECT_TRUE(img::testing::independentReadersAcceptPNG(*member->regularFileContents()));
        }
        EXPECT_EQ(isJPEG(*member->regularFileContents()), !c.png);
        EXPECT_EQ(mappedMember(*document, c.path), c.member);
    }
}

// A document may name a device or a folder where a file belongs: the builder never reads one (which could hang the
// save or take in a whole tree). A referenced one is skipped; a photo one fails the save.
TEST_F(DocumentFiles, DevicesAndFoldersAreNeverReadIntoThePackage) {
    auto document = std::make_shared<PBRDocument>(woodConfiguration("/dev/zero", folder_.string()));
    document->modifyConfiguration([](Configuration& configuration) {
        configuration.materialConfig["Wood"].material["roughness.contents"] = "/dev/zero";
    });
    auto filters = std::make_shared<FilterSet>(document, document, nullptr);
    filters->setSourceImage(photo(8, 8));
    document->setFilterSet(filters);
    EXPECT_THROW(document->PBRFileWrapper(packageType), platform::foundation::FileWrapperError);

    document->modifyConfiguration(
        [](Configuration& configuration) { configuration.setFilterImageFile(std::nullopt, "Wood", std::nullopt); });
    auto package = document->PBRFileWrapper(packageType);
    EXPECT_EQ(package->fileWrappers()->size(), 1u); // "Configuration.json" only
    EXPECT_TRUE(mappedMember(*document, folder_.string()));
    EXPECT_TRUE(mappedMember(*document, "/dev/zero"));
}

// A crafted document maps a texture to an identifier that is no member name: the save leaves that file out of the
// package and succeeds, and writes nothing outside it.
TEST_F(DocumentFiles, ATextureMappedToNoMemberNameIsLeftOutAndTheSaveSucceeds) {
    writeBytes(folder_ / "grain.png", pngBytes(16));
    const std::string grain = (folder_ / "grain.png").string();
    for (const std::string identifier : {"a/b", "../grain.png", "/tmp/grain.png", ".."}) {
        SCOPED_TRACE(identifier);
        Configuration crafted;
        crafted.materials = {"Wood"};
        crafted.materialConfig.clear();
        crafted.materialConfig["Wood"] = MaterialConfig("Wood", grain, "normal.contents");
        OrderedJson json = crafted.toJson();
        json["fileMapping"] = OrderedJson::array({{{"path", grain}, {"identifier", identifier}}});
        auto document = std::make_shared<PBRDocument>(Configuration::read(json.dump()));
        const fs::path url = folder_ / "Crafted.pbrp";

        EXPECT_NO_THROW(document->save(url, packageType, Document::SaveOperation::saveAs));
        EXPECT_EQ(namesIn(url), std::vector<std::string>{"Configuration.json"});
        EXPECT_EQ(namesIn(folder_), (std::vector<std::string>{"Crafted.pbrp", "grain.png"}));
        EXPECT_EQ(mappedMember(*document, grain), identifier) << "the mapping is left as it was";
        auto reopened = std::make_shared<PBRDocument>();
        EXPECT_NO_THROW(reopened->readContents(url, packageType));
        fs::remove_all(url);
    }
}

// A mapping whose member the package lost is pointed at the member written in its place, so the photo is found
// again and later saves add nothing.
TEST_F(DocumentFiles, ADanglingPhotoMappingIsRepointed) {
    writeBytes(folder_ / "photo.jpg", jpegBytes(16, 16));
    const std::string path = (folder_ / "photo.jpg").string();
    auto document = std::make_shared<PBRDocument>(woodConfiguration(path));
    document->modifyConfiguration(
        [&](Configuration& configuration) { configuration.addFileMapping(path, "lost.jpg"); });
    document->setFileType(packageType);
    document->setDocWrapper(package({{"photo.jpg", bytesOf("another file of that name")}}));
    document->PBRFileWrapper(packageType);
    EXPECT_EQ(mappedMember(*document, path), "photo_1.jpg");
    EXPECT_EQ(document->packageImageData(path), readBytes(folder_ / "photo.jpg"));
    document->PBRFileWrapper(packageType);
    EXPECT_EQ(document->docWrapper()->fileWrappers()->size(), 3u); // the other file, the photo, the configuration
}

class FailingSteps : public platform::foundation::ItemReplacement {
public:
    std::string failAt;
    bool canExchange = true;

protected:
    bool exchange(const fs::path& first, const fs::path& second) override {
        if (failAt == "exchange") throw platform::foundation::FileError(second, "simulated");
        return canExchange && ItemReplacement::exchange(first, second);
    }
    void rename(const fs::path& from, const fs::path& to) override {
        ++renames_;
        if ((failAt == "aside" && renames_ == 1) || (failAt == "moveIn" && renames_ == 2))
            throw platform::foundation::FileError(to, "simulated");
        ItemReplacement::rename(from, to);
    }

private:
    int renames_ = 0;
};

class FailingSaveDocument : public PBRDocument {
public:
    FailingSteps* steps = nullptr;

protected:
    platform::foundation::ItemReplacement& itemReplacement() override {
        return steps ? *steps : PBRDocument::itemReplacement();
    }
};

// A save that fails at any step, from building the package to putting it in place, leaves the previous package
// whole and nothing of the new one beside it.
TEST_F(DocumentFiles, ASaveFailingAtAnyStepLeavesThePreviousPackageWhole) {
    const fs::path url = folder_ / "Wood.pbrp";
    woodDocument()->save(url, packageType, Document::SaveOperation::saveAs);
    const auto before = snapshot(url);
    const auto beside = namesIn(folder_);
    for (const std::string step : {"build", "member", "exchange", "aside", "moveIn"}) {
        SCOPED_TRACE(step);
        auto document = std::make_shared<FailingSaveDocument>();
        document->readContents(url, packageType);
        FailingSteps steps;
        steps.failAt = step;
        steps.canExchange = step == "exchange";
        document->steps = &steps;
        if (step == "build") {
            // A photo path that exists but cannot be read as a file, with no member for it.
            fs::create_directory(folder_ / "folder.jpg");
            document->modifyConfiguration([&](Configuration& configuration) {
                configuration.setFilterImageFile((folder_ / "folder.jpg").string(), "Wood", std::nullopt);
            });
            document->filterSet()->setSourceImage(photo(8, 8));
        } else if (step == "member") {
            // A member the file system refuses to create.
            document->replace(FileWrapper::regularFileWithContents(bytesOf("x")), std::string(300, 'n'));
        } else {
            document->modifyConfiguration([](Configuration& configuration) { configuration.name = "changed"; });
        }
        EXPECT_THROW(document->save(url, packageType, Document::SaveOperation::save), platform::foundation::Error);
        EXPECT_EQ(snapshot(url), before);
        auto now = namesIn(folder_);
        std::erase(now, "folder.jpg");
        EXPECT_EQ(now, beside);
    }
}

// Reading a package watches its folder when the document class asks for that, as the application's does.
TEST_F(DocumentFiles, APackageIsWatchedOnlyWhenTheDocumentAsks) {
    class WatchingDocument : public PBRDocument {
    public:
        bool installFileMonitor() const override { return true; }
    };
    const fs::path url = folder_ / "Wood.pbrp";
    std::make_shared<PBRDocument>()->writePBRDocument(url, packageType);
    auto watched = [&] { return FolderMonitor::shared().description().find(url.string()) != std::string::npos; };
    std::make_shared<PBRDocument>()->readContents(url, packageType);
    EXPECT_FALSE(watched());
    std::make_shared<WatchingDocument>()->readContents(url, packageType);
    EXPECT_TRUE(watched());
    FolderMonitor::shared().removeMonitor(url);
    EXPECT_FALSE(watched());
}

TEST_F(DocumentFiles, ReadingAPackageMapsTheFixedPhotoMembers) {
    const std::string path = "/photos/wood.jpg";
    struct Case {
        const char* label;
        std::vector<std::string> members;
        std::optional<std::string> mapping; // before reading
        std::optional<std::string> expected;
    } cases[] = {
        {"Image.jpg", {"Image.jpg"}, std::nullopt, "Image.jpg"},
        {"Image.png", {"Image.png"}, std::nullopt, "Image.png"},
        {"jpg wins", {"Image.png", "Image.jpg"}, std::nullopt, "Image.jpg"},
        {"a mapping to a member stays", {"Image.jpg", "mine.jpg"}, "mine.jpg", "mine.jpg"},
        {"a dangling mapping is replaced", {"Image.jpg"}, "gone.jpg", "Image.jpg"},
        {"no fixed member", {"other.jpg"}, std::nullopt, std::nullopt},
        {"a dangling mapping without fixed member stays", {"other.jpg"}, "gone.jpg", "gone.jpg"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        Configuration stored = woodConfiguration(path);
        if (c.mapping) stored.addFileMapping(path, *c.mapping);
        std::vector<std::pair<std::string, Bytes>> members{{"Configuration.json", bytesOf(stored.encodedText(true))}};
        for (const auto& name : c.members)
            members.emplace_back(name, bytesOf("image"));
        auto wrapper = package(members);
        auto document = std::make_shared<PBRDocument>();
        EXPECT_EQ(document->readPBRConfiguration(wrapper, packageType), wrapper);
        EXPECT_EQ(document->fileType(), packageType);
        EXPECT_TRUE(document->configuration().syncMaterials);
        EXPECT_EQ(mappedMember(*document, path), c.expected);
    }
}

TEST_F(DocumentFiles, PackagesWithoutConfigurationAndWrappersOfTheFlatType) {
    auto document = std::make_shared<PBRDocument>(woodConfiguration("/photos/wood.jpg"));
    const std::string identifier = document->identifier();
    EXPECT_FALSE(document->readPBRConfiguration(package({{"Configuration.json", bytesOf("{}")}}), flatType));
    EXPECT_EQ(document->identifier(), identifier);
    EXPECT_TRUE(document->fileType().empty());

    auto folder = FileWrapper::directoryWithFileWrappers();
    folder->addFileWrapper([] {
        auto inner = FileWrapper::directoryWithFileWrappers();
        inner->setPreferredFilename("Configuration.json");
        return inner;
    }());
    for (const auto& wrapper : {package({}), package({{"Image.jpg", bytesOf("x")}}), folder}) {
        auto read = std::make_shared<PBRDocument>(woodConfiguration("/photos/wood.jpg"));
        EXPECT_EQ(read->readPBRConfiguration(wrapper, packageType), wrapper);
        EXPECT_NE(read->identifier(), identifier);
        EXPECT_EQ(read->configuration().materials, Configuration().materials);
        EXPECT_TRUE(read->configuration().syncMaterials);
    }
}

TEST_F(DocumentFiles, ReplacingOneMember) {
    auto flat = std::make_shared<PBRDocument>();
    EXPECT_FALSE(flat->replace(FileWrapper::regularFileWithContents(bytesOf("m")), "mask.png"));
    EXPECT_FALSE(flat->replace(nullptr, "mask.png"));
    EXPECT_FALSE(flat->docWrapper());

    auto document = std::make_shared<PBRDocument>();
    document->setDocWrapper(package({{"old.png", bytesOf("old")}}));
    auto mask = FileWrapper::regularFileWithContents(bytesOf("new"));
    mask->setPreferredFilename("mask.png");
    EXPECT_TRUE(document->replace(mask, "mask.png")); // nothing of that name was there
    EXPECT_EQ(document->docWrapper()->fileWrapper("mask.png"), mask);
    auto again = FileWrapper::regularFileWithContents(bytesOf("newer"));
    again->setPreferredFilename("mask.png");
    EXPECT_TRUE(document->replace(again, "mask.png"));
    EXPECT_EQ(document->docWrapper()->fileWrappers()->size(), 2u);
    EXPECT_TRUE(document->replace(nullptr, "old.png"));
    EXPECT_FALSE(document->replace(nullptr, "old.png"));
    EXPECT_EQ(document->docWrapper()->fileWrappers()->size(), 1u);
}

TEST_F(DocumentFiles, AGLTFFileOpensAsANewUntitledPackageDocument) {
    const fs::path scene = folder_ / "chair.gltf";
    writeBytes(scene, bytesOf("{\"asset\": {\"version\": \"2.0\"}}"));
    auto document = std::make_shared<PBRDocument>();
    document->readContents(scene, PBRDocument::GLTFModelType);
    EXPECT_FALSE(document->fileURL());
    EXPECT_EQ(document->fileType(), packageType);
    ASSERT_TRUE(document->configuration().scenes);
    ASSERT_EQ(document->configuration().scenes->size(), 1u);
    EXPECT_EQ((*document->configuration().scenes)[0].sceneFile, scene.string());

    const fs::path url = folder_ / "Chair.pbrp";
    document->save(url, document->fileType(), Document::SaveOperation::saveAs);
    EXPECT_TRUE(fs::is_directory(url));
    auto read = std::make_shared<PBRDocument>();
    read->readContents(url, packageType);
    ASSERT_TRUE(read->configuration().scenes);
    EXPECT_EQ((*read->configuration().scenes)[0].sceneFile, scene.string());
}

TEST_F(DocumentFiles, TheTemporaryDuplicateIsAPackageOfTheCurrentState) {
    auto untitled = std::make_shared<PBRDocument>();
    EXPECT_FALSE(untitled->duplicateTempory());

    // A flat document's snapshot is a package, so it carries the package extension.
    auto document = std::make_shared<PBRDocument>(woodConfiguration("/photos/wood.jpg"));
    const fs::path url = folder_ / "Wood.pbr";
    document->save(url, flatType, Document::SaveOperation::saveAs);
    const auto flatFile = readBytes(url);
    document->modifyConfiguration([](Configuration& configuration) { configuration.name = "edited"; });
    auto duplicate = document->duplicateTempory();
    ASSERT_TRUE(duplicate);
    EXPECT_EQ(duplicate->filename(), "Wood.pbrp");
    EXPECT_EQ(document->typeRegistry().typeNameForURL(*duplicate), packageType);
    auto snapshotDocument = std::make_shared<PBRDocument>();
    snapshotDocument->readContents(*duplicate, packageType);
    EXPECT_EQ(snapshotDocument->configuration().name, "edited");
    EXPECT_EQ(readBytes(url), flatFile);
    EXPECT_FALSE(document->docWrapper());
    fs::remove_all(duplicate->parent_path());
}

TEST_F(DocumentFiles, WritingATypeThatIsNeitherFormIsAnError) {
    SavedNotifications notifications;
    auto document = std::make_shared<PBRDocument>();
    for (const std::string& type : {std::string("public.text"), std::string(PBRDocument::GLTFModelType)}) {
        SCOPED_TRACE(type);
        try {
            document->writePBRDocument(folder_ / "Wood.txt", type);
            ADD_FAILURE() << "no error";
        } catch (const platform::foundation::DocumentError& error) {
            EXPECT_EQ(error.errorCode(), platform::foundation::DocumentError::Code::unsupportedType);
        }
    }
    EXPECT_ANY_THROW(document->save(folder_ / "Wood.txt", "public.text", Document::SaveOperation::saveAs));
    EXPECT_TRUE(namesIn(folder_).empty());
    EXPECT_TRUE(notifications.saves.empty());
}
