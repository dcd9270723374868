// Keeping an open document in step with its files: scene files and package members changed on disk, reported by the
// process's folder monitor on a temporary folder, as the application's document observes it.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "Platform/Foundation/Base64.h"
#include "Platform/Foundation/FileWatcher.h"
#include "Platform/Foundation/MainQueue.h"
#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/Imaging/ImageCodec.h"
#include "SurfkitCore/PBRConfiguration/MaterialCache.h"
#include "SurfkitCore/PBRConfiguration/MaterialConfig.h"
#include "SurfkitCore/PBRDocument/ExporterError.h"
#include "SurfkitCore/PBRDocument/PBRDocument.h"
#include "SurfkitCore/PBRDocument/PBRProjectScene.h"
#include "SurfkitCore/PBRDocument/tests/DocumentTestSupport.h"
#include "SurfkitCore/PBRFilter/FilterSet.h"
#include "SurfkitCore/PBRFilter/ImageFilterMask.h"
#include "SurfkitCore/PBRLibrary/FolderMonitor.h"

using namespace surfkit;
using namespace surfkit::testing;
using namespace std::chrono_literals;
using platform::foundation::FileWatcher;
using platform::foundation::MainQueue;
using platform::foundation::Notification;
using platform::foundation::NotificationCenter;
using platform::foundation::ObserverToken;

namespace {

// The kind handed to writePBRDocument, readContents and setFileType. The handler tests switch the
// same folder between the two kinds to show that member changes count only for the package kind.
const std::string packageType = PBRDocument::PBRPackageDocumentType;
const std::string flatType = PBRDocument::PBRDocumentType;

// Long enough for a loaded machine: the monitor itself waits a second before it reports a batch.
bool waitFor(const std::function<bool()>& condition) {
    // The wait runs the main queue instead of sleeping, so work posted to that queue goes on while
    // the test stands here. Callers wrap the result in ASSERT_TRUE or EXPECT_TRUE, because a
    // condition that is still unmet after the limit must fail the test rather than let it go on
    // with stale state.
    return MainQueue::runUntil(condition, 60s);
}

// A glTF scene with the triangle "Body" (material "Paint") and, when given, an empty node of that name beside it.
std::string sceneText(const std::string& extraNode = {}) {
    // Three vertices of three 32-bit floats make 9 * 4 = 36 bytes, the byteLength given twice
    // below. The accessor's count and its min and max describe the same values, so a changed
    // vertex means changing those by hand too.
    const float positions[] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(positions);
    // The buffer travels inside the scene as a data URI, so each scene is one file and a single
    // write is the whole change. A separate buffer file would be a second thing to change on disk.
    const std::string data =
        platform::foundation::base64Encoded(std::span<const std::uint8_t>(bytes, sizeof(positions)));
    // The second node is in the node array in either case, with an empty name when none is given.
    // Only this list of root indices decides whether it belongs to the scene: "[0]" leaves it out,
    // "[0, 1]" puts it beside "Body".
    const std::string nodes = extraNode.empty() ? "[0]" : "[0, 1]";
    // The name is pasted in without JSON escaping, so it must hold no quotes, backslashes or
    // control characters.
    return R"({"asset": {"version": "2.0"}, "scene": 0, "scenes": [{"nodes": )" + nodes +
           R"(}], "nodes": [{"name": "Body", "mesh": 0}, {"name": ")" + extraNode +
           R"("}], "meshes": [{"primitives": [{"attributes": {"POSITION": 0}, "material": 0}]}],
  "materials": [{"name": "Paint"}],
  "buffers": [{"byteLength": 36, "uri": "data:application/octet-stream;base64,)" +
           data + R"("}], "bufferViews": [{"buffer": 0, "byteLength": 36}],
  "accessors": [{"bufferView": 0, "componentType": 5126, "count": 3, "type": "VEC3",
                 "min": [0, 0, 0], "max": [1, 1, 0]}]})";
}

// The application's document: it watches what it reads and keeps the messages it is handed.
class WatchingDocument : public PBRDocument {
public:
    // The tests that wait for a change on disk rest on this answer.
    bool installFileMonitor() const override { return true; }
    // The message is recorded before the base class gets it, since the completion handler is moved
    // away there and may run during that call. Both lists grow by one entry per call, so the same
    // index in messages and messagesOnMain speaks of the same message.
    void handleMessage(const std::string& message, std::exception_ptr error,
                       MessageCompletion completionHandler) override {
        messages.emplace_back(message, error);
        messagesOnMain.push_back(MainQueue::isMain());
        PBRDocument::handleMessage(message, error, std::move(completionHandler));
    }
    std::vector<std::pair<std::string, std::exception_ptr>> messages;
    std::vector<bool> messagesOnMain;
};

// The monitor's notifications reach the document as the application's document registers for them, and every event
// is kept afterwards, so a test can wait until the document has seen a change.
class Reloading : public TemporaryFolderTest {
protected:
    // For each monitor notification the document's observer is registered first and the recorder
    // second. The tests read an entry in events_ as proof that the document has already had its
    // turn, so swapping the two registrations would undermine them.
    void SetUp() override {
        TemporaryFolderTest::SetUp();
        for (const char* name : {FolderMonitor::FolderChangedNotification, FolderMonitor::FileChangedNotification}) {
            tokens_.push_back(
                NotificationCenter::defaultCenter().addObserver(name, nullptr, [this](const Notification& n) {
                    // TearDown resets the document while this observer is still registered, hence
                    // the check for null.
                    if (document) document->sourceFileChanged(n);
                }));
            tokens_.push_back(
                NotificationCenter::defaultCenter().addObserver(name, nullptr, [this](const Notification& n) {
                    // value gives a null pointer when the notification carries no event under the
                    // key; such a notification leaves no record.
                    if (const auto* event = n.value<MonitorEvent>(FolderMonitor::eventKey)) events_.push_back(*event);
                }));
        }
        // The document's own notifications are kept as copies in the order they arrive, which lets
        // the tests count them and look at their senders and values after the reload is over.
        for (const char* name : {PBRDocument::ProjectSceneStartLoadingNotification,
                                 PBRDocument::SceneChangedNotification, PBRDocument::MaterialImageChangedNotification})
            tokens_.push_back(NotificationCenter::defaultCenter().addObserver(
                name, nullptr, [this](const Notification& n) { posted_.push_back(n); }));
    }
    // The monitor is removed first because its folder is known only through the document's URL; a
    // document without one asked for no folder here. Then the document goes, then the observers
    // that refer to this fixture, and the base fixture's cleanup comes last, mirroring SetUp.
    void TearDown() override {
        if (document && document->fileURL()) FolderMonitor::shared().removeMonitor(*document->fileURL());
        document.reset();
        tokens_.clear();
        TemporaryFolderTest::TearDown();
    }

    void write(const fs::path& path, const std::string& text) { writeBytes(path, bytesOf(text)); }

    // Adds the scene file as a loaded, watched user scene.
    PBRProjectScenePtr addScene(const fs::path& url) {
        // The scene is not expected to be in the document when this call returns, so the helper
        // waits until it can be found by its file. EXPECT is used rather than ASSERT because
        // ASSERT needs a function returning void; a failed load therefore returns null, and
        // callers assert on the pointer.
        document->addProject(url, true);
        EXPECT_TRUE(waitFor([&] { return document->projectSceneFor(url) != nullptr; }));
        auto scene = document->projectSceneFor(url);
        EXPECT_TRUE(scene && scene->isWatching());
        return scene;
    }

    // Arrival order is kept, so front() is the oldest notification of that name and back() the
    // newest. The result is empty if none was posted.
    std::vector<Notification> posted(const char* name) const {
        std::vector<Notification> found;
        for (const auto& n : posted_)
            if (n.name == name) found.push_back(n);
        return found;
    }
    // Every reload that started has ended.
    bool reloadsDone() const {
        // A reload ends in one of two ways: a scene change is posted, or a message is handed over.
        // One start with neither gives 0 against 1, not done; one start and one message gives 1
        // against 1, done. Without the test for started > 0, the wait would succeed at once with 0
        // against 0, before the monitor had reported anything. The counts run over the whole test,
        // so a message unrelated to a reload would upset them.
        const auto started = posted(PBRDocument::ProjectSceneStartLoadingNotification).size();
        return started > 0 &&
               posted(PBRDocument::SceneChangedNotification).size() + (document ? document->messages.size() : 0) ==
                   started;
    }
    // A backup of a material of the scene at that index, as showing it leaves one.
    std::string backUp(Index sceneIndex) {
        // The key is made from the scene index and the document's identifier, so backups for index
        // 0 and index 1 of one document are separate entries in the shared cache. The call is made
        // for the entry it leaves there, which isBackedUp looks up by the same key; its result is
        // not used. The fresh material is held in backedUp_ so that it lives as long as the
        // fixture.
        const std::string key = ConfigurationSelection(sceneIndex, 5, std::nullopt).materialKey(document->identifier());
        MaterialCache::shared().configuration(backedUp_.emplace_back(platform::scene::Material::make()), key, nullptr);
        return key;
    }
    static bool isBackedUp(const std::string& key) {
        return MaterialCache::shared().materialConfiguration(key) != nullptr;
    }
    // Paths are compared by their spelling, without asking the file system, so the path given here
    // must be written the way the monitor reports it.
    bool sawEventFor(const fs::path& path) const {
        return std::any_of(events_.begin(), events_.end(), [&](const MonitorEvent& e) { return e.path == path; });
    }

    // Created with the fixture, before SetUp runs, so the document is there when the observers are
    // registered.
    std::shared_ptr<WatchingDocument> document = std::make_shared<WatchingDocument>();
    std::vector<Notification> posted_;
    // Grows over the whole test; a test that waits for a particular event clears it first, so that
    // an earlier event for the same path cannot end the wait.
    std::vector<MonitorEvent> events_;
    std::vector<ObserverToken> tokens_;
    std::vector<platform::scene::MaterialPtr> backedUp_;
};

} // namespace

// Two scenes start from identical text and only one file is rewritten, so each difference seen
// afterwards comes from that one change. The selection names no scene, which keeps both off
// display: the reload then has to replace the object without configuring it.
TEST_F(Reloading, AChangedSceneFileReloadsOnlyThatSceneInItsPlace) {
    const fs::path car = folder_ / "car.gltf";
    const fs::path boat = folder_ / "boat.gltf";
    write(car, sceneText());
    write(boat, sceneText());
    const auto oldCar = addScene(car);
    const auto oldBoat = addScene(boat);
    ASSERT_TRUE(oldCar && oldBoat);
    document->modifyConfiguration([](Configuration& configuration) {
        configuration.selection = ConfigurationSelection(std::nullopt, 0, std::nullopt);
    });
    // Taken before the change, to compare both with the selection sent along in the notification
    // and with the one still stored in the document.
    const auto selection = document->configuration().selection;

    // The extra node marks the new contents: finding "Spoiler" later proves that the scene was
    // read from the rewritten file and not copied from the old object.
    write(car, sceneText("Spoiler"));
    ASSERT_TRUE(waitFor([&] { return reloadsDone(); }));

    const auto started = posted(PBRDocument::ProjectSceneStartLoadingNotification);
    // value returns a pointer that is null if the key is missing or holds another type, so it is
    // asserted before it is dereferenced.
    const auto* loading = started.front().value<std::vector<PBRProjectScenePtr>>(PBRDocument::ProjectScenesKey);
    ASSERT_TRUE(loading);
    EXPECT_EQ(*loading, std::vector<PBRProjectScenePtr>{oldCar});
    EXPECT_EQ(started.front().object, document.get());

    const auto changed = posted(PBRDocument::SceneChangedNotification);
    const auto* reloaded = changed.back().value<PBRProjectScenePtr>(PBRDocument::ProjectSceneKey);
    const auto* told = changed.back().value<ConfigurationSelection>(PBRDocument::SelectionKey);
    ASSERT_TRUE(reloaded && told);
    EXPECT_EQ(*told, selection);
    EXPECT_EQ(document->configuration().selection, selection) << "the selection is left to the observers";

    // The new object in the old one's place, the other scene untouched.
    const auto& scenes = document->projectScenes();
    // The size is asserted, not just expected, because the lines below index into the list.
    ASSERT_EQ(scenes.size(), 2u);
    EXPECT_EQ(scenes[0], *reloaded);
    // The test still holds oldCar, so its address cannot have been reused; different pointers do
    // mean a different object.
    EXPECT_NE(scenes[0], oldCar);
    EXPECT_EQ(scenes[1], oldBoat);
    EXPECT_TRUE(scenes[0]->scene()->nodeWithName("Spoiler")) << "read from the changed file";
    EXPECT_EQ(scenes[0]->label(), "car");
    EXPECT_TRUE(scenes[0]->isWatching());
    // The entry under the label must follow the replacement too, or it would keep handing out the
    // old scene.
    EXPECT_EQ(document->thumbnails().at("car"), scenes[0]);
    EXPECT_FALSE(scenes[0]->materialTree()) << "a scene not on display is configured when it is shown";
    EXPECT_TRUE(document->messages.empty());
}

// The change is matched to its scene by file: a scene that shares its folder with earlier ones is reloaded itself.
TEST_F(Reloading, AChangedSceneAfterTheFirstOfItsFolderIsTheOneReloaded) {
    const fs::path car = folder_ / "car.gltf";
    const fs::path boat = folder_ / "boat.gltf";
    const fs::path bike = folder_ / "bike.gltf";
    for (const fs::path& file : {car, boat, bike})
        write(file, sceneText());
    const auto oldCar = addScene(car);
    const auto oldBoat = addScene(boat);
    const auto oldBike = addScene(bike);
    ASSERT_TRUE(oldCar && oldBoat && oldBike);

    // The middle one of three is changed, so a lookup that settled for the first or the last scene
    // of the folder would reload the wrong file and be caught below.
    write(boat, sceneText("Mast"));
    ASSERT_TRUE(waitFor([&] { return reloadsDone(); }));
    const auto started = posted(PBRDocument::ProjectSceneStartLoadingNotification);
    // Exactly one start: the neighbours in the folder must not be reloaded along with the changed
    // scene.
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(*started.front().value<std::vector<PBRProjectScenePtr>>(PBRDocument::ProjectScenesKey),
              std::vector<PBRProjectScenePtr>{oldBoat});
    const auto& scenes = document->projectScenes();
    ASSERT_EQ(scenes.size(), 3u);
    EXPECT_EQ(scenes[0], oldCar);
    EXPECT_NE(scenes[1], oldBoat);
    EXPECT_EQ(scenes[1]->label(), "boat");
    EXPECT_TRUE(scenes[1]->scene()->nodeWithName("Mast")) << "read from the changed file";
    EXPECT_EQ(scenes[2], oldBike);
    EXPECT_TRUE(document->messages.empty());
}

// The counterpart to reloading a scene off display: here the scene is selected and configured
// before its file changes, so the replacement has to be configured as well, from the settings the
// document holds.
TEST_F(Reloading, TheSceneOnDisplayComesBackConfigured) {
    const fs::path car = folder_ / "car.gltf";
    write(car, sceneText());
    const auto oldCar = addScene(car);
    ASSERT_TRUE(oldCar);
    // Scene index 0 is the car, which puts it on display. The material setting is stored under
    // "Paint", the material name in the scene text, so it can find its material again in the newly
    // read file.
    document->modifyConfiguration([](Configuration& configuration) {
        configuration.syncMaterials = true;
        configuration.selection = ConfigurationSelection(0, std::nullopt, std::nullopt);
        configuration.setMaterialConfig(MaterialConfig("Paint", "0.25", "transparency"), "Paint");
    });
    // This gives the old scene its material tree; without it the later check that the tree is let
    // go would prove nothing.
    document->configScene(oldCar, nullptr);
    ASSERT_TRUE(oldCar->materialTree());
    // One backup under the car's index and one under an index without a scene. The second shows
    // that a reload clears only the backups of the scene it replaces.
    const std::string carBackup = backUp(0);
    const std::string otherBackup = backUp(1);

    write(car, sceneText("Spoiler"));
    ASSERT_TRUE(waitFor([&] { return reloadsDone(); }));
    EXPECT_FALSE(isBackedUp(carBackup)) << "the backups of the old scene's materials go";
    EXPECT_TRUE(isBackedUp(otherBackup));

    const auto scene = document->projectSceneFor(car);
    ASSERT_TRUE(scene);
    EXPECT_NE(scene, oldCar);
    EXPECT_FALSE(oldCar->materialTree()) << "the old scene lets go of its tree";
    ASSERT_TRUE(scene->materialTree());
    EXPECT_EQ(scene->materialTree()->state(), MaterialTree::TreeState::filtered);
    EXPECT_EQ(scene->materialTree()->materialNames(), std::vector<std::string>{"Paint"});
    // The file says nothing about transparency, so the value can only come from the stored text
    // "0.25". That number is exact in binary, which is why a plain equality check is enough.
    const auto paint = scene->scene()->nodeWithName("Body")->geometry()->firstMaterial();
    EXPECT_EQ(paint->transparency(), 0.25) << "the stored configuration reached the reloaded material";
    EXPECT_TRUE(document->configuration().runAnimation);
}

// The scene is on display with a tree and a backup, so there is state to lose. A failed reload
// must leave the scene list, the tree and the backup as they were.
TEST_F(Reloading, ABrokenSceneFileIsReportedAndTheOldSceneStays) {
    const fs::path car = folder_ / "car.gltf";
    write(car, sceneText());
    const auto oldCar = addScene(car);
    ASSERT_TRUE(oldCar);
    document->modifyConfiguration([](Configuration& configuration) {
        configuration.selection = ConfigurationSelection(0, std::nullopt, std::nullopt);
    });
    document->configScene(oldCar, nullptr);
    const auto tree = oldCar->materialTree();
    ASSERT_TRUE(tree);
    const std::string backup = backUp(0);

    // This is not valid JSON, so loading fails. The wait below then ends through the message: one
    // start, no scene change, one message.
    write(car, "{ not a scene");
    ASSERT_TRUE(waitFor([&] { return reloadsDone(); }));
    EXPECT_TRUE(isBackedUp(backup)) << "the old scene keeps its backups";

    ASSERT_FALSE(document->messages.empty());
    EXPECT_EQ(document->messages.front().first, PBRDocument::ReloadingProjectFailedMessage);
    // Rethrowing a null exception pointer is undefined, so the pointer is asserted first.
    ASSERT_TRUE(document->messages.front().second);
    EXPECT_THROW(std::rethrow_exception(document->messages.front().second), ExporterError);
    EXPECT_TRUE(posted(PBRDocument::SceneChangedNotification).empty());
    EXPECT_EQ(document->projectScenes(), std::vector<PBRProjectScenePtr>{oldCar});
    // Pointer equality: the tree is the very same one, not an equal one built anew.
    EXPECT_EQ(oldCar->materialTree(), tree);
}

// A package whose members are the photo of "Wood" (mapped), a mask the roughness filter paints with and a file no
// material uses; read by the watching document, with "Wood" current in it and its filter set.
class PackageReloading : public Reloading {
protected:
    // A separate document writes the package, and the two extra images are put in the folder
    // before the watching document reads it. They are therefore members from the start and not
    // changes to be reported. Asserts that fail here keep the test body from running on a
    // half-built package.
    void SetUp() override {
        Reloading::SetUp();
        url = folder_ / "Wood.pbrp";
        writeBytes(folder_ / "photo.jpg", jpegBytes(64, 48));
        Configuration configuration;
        configuration.materials = {"Wood"};
        configuration.materialConfig.clear();
        MaterialConfig wood("Wood");
        // The photo lies outside the package. Writing the package gives it a member of its own,
        // whose name is not assumed here but looked up with mappedMember after reading.
        wood.setImageFile((folder_ / "photo.jpg").string());
        configuration.materialConfig["Wood"] = wood;
        std::make_shared<PBRDocument>(configuration)->writePBRDocument(url, packageType);
        writeBytes(url / "mask.png", pngBytes(8));
        writeBytes(url / "notes.png", pngBytes(4));

        document->readContents(url, packageType);
        const auto member = mappedMember(*document, (folder_ / "photo.jpg").string());
        ASSERT_TRUE(member);
        photoMember = url / *member;
        // The mask refers to the member by its file name. Setting it on the roughness filter is
        // what makes "mask.png" an image the current material uses, while "notes.png" stays
        // unused.
        auto mask = std::make_shared<ImageFilterMask>(FilterImageFile(std::string("mask.png"), true),
                                                      platform::imaging::ColorModel::grey);
        mask->setCGImage(platform::imaging::decodeImage(pngBytes(8)));
        auto filterSet = document->filterSet();
        ASSERT_TRUE(filterSet);
        filterSet->filterNamed(FilterName::roughness)->setImageFilterMask(mask);
        // The configuration and the filter set each keep their own current material, so both are
        // set to "Wood".
        document->modifyConfiguration([](Configuration& stored) { stored.setCurrentMaterial("Wood", std::nullopt); });
        filterSet->setCurrentMaterial("Wood", std::nullopt);
        // The starting width, against which a later 40 shows that the new photo was taken up.
        ASSERT_EQ(sourceWidth(), 64);
    }

    // Gives 0 when there is no source image, so a lost image shows up as a failed comparison
    // instead of a null access.
    int sourceWidth() const {
        const auto image = document->filterSet()->sourceImage();
        return image ? image->width() : 0;
    }
    // A missing member, one without file contents and an empty file all come back as empty bytes.
    // The tests compare with non-empty images, so none of these can pass for a match. The document
    // must have its wrapper when this is called.
    Bytes memberBytes(const std::string& name) const {
        const auto member = document->docWrapper()->fileWrapper(name);
        return member && member->regularFileContents() ? *member->regularFileContents() : Bytes{};
    }

    fs::path url; // the package, in the test's folder
    fs::path photoMember;
};

TEST_F(PackageReloading, AModifiedMaskOrPhotoSetsTheMaterialUpAgain) {
    // 12 pixels instead of the 8 written in SetUp, so the new bytes differ from those the document
    // already holds.
    const Bytes mask = pngBytes(12);
    writeBytes(url / "mask.png", mask);
    ASSERT_TRUE(waitFor([&] { return !posted(PBRDocument::MaterialImageChangedNotification).empty(); }));
    EXPECT_EQ(memberBytes("mask.png"), mask) << "the member is read again";
    const auto notification = posted(PBRDocument::MaterialImageChangedNotification).front();
    EXPECT_EQ(notification.object, document.get());
    ASSERT_TRUE(notification.value<std::string>(PBRDocument::MaterialKey));
    EXPECT_EQ(*notification.value<std::string>(PBRDocument::MaterialKey), "Wood");
    EXPECT_EQ(document->configuration().currentMaterialName(), "Wood");
    EXPECT_EQ(document->filterSet()->currentMaterialName(), "Wood");
    EXPECT_FALSE(document->filterSet()->needsReset());

    const Bytes photo = jpegBytes(40, 30);
    writeBytes(photoMember, photo);
    // The notification for the mask is still in the list, so the one for the photo makes two.
    ASSERT_TRUE(waitFor([&] { return posted(PBRDocument::MaterialImageChangedNotification).size() == 2; }));
    EXPECT_EQ(memberBytes(photoMember.filename().string()), photo);
    EXPECT_EQ(sourceWidth(), 40) << "the filter set started again from the new photo";
}

TEST_F(PackageReloading, AnUnusedMemberIsOnlyReadAgainAndOtherChangesAreIgnored) {
    const Bytes notes = pngBytes(6);
    writeBytes(url / "notes.png", notes);
    // No notification is expected for an unused member, so the wait watches the member's bytes
    // instead.
    ASSERT_TRUE(waitFor([&] { return memberBytes("notes.png") == notes; }));
    EXPECT_TRUE(posted(PBRDocument::MaterialImageChangedNotification).empty());
    EXPECT_FALSE(document->filterSet()->needsReset());

    // Removed, or new in the folder: no modification of a member.
    const auto before = document->docWrapper()->fileWrapper("notes.png");
    // The monitor reports one change of a folder per batch: one change at a time.
    events_.clear();
    fs::remove(url / "notes.png");
    ASSERT_TRUE(waitFor([&] { return sawEventFor(url / "notes.png"); }));
    writeBytes(url / "new.png", pngBytes(3));
    ASSERT_TRUE(waitFor([&] { return sawEventFor(url / "new.png"); }));
    // The same wrapper object as before the removal: the document keeps the member although its
    // file is gone.
    EXPECT_EQ(document->docWrapper()->fileWrapper("notes.png"), before);
    EXPECT_FALSE(document->docWrapper()->fileWrapper("new.png"));
    EXPECT_TRUE(posted(PBRDocument::MaterialImageChangedNotification).empty());
}

TEST_F(PackageReloading, ASceneFileInsideThePackageIsReloadedAndNotReadAsAMember) {
    // The file is about to play two parts, as a member of the package and as a watched scene of
    // the document. The test settles which one a change goes to.
    const fs::path car = url / "car.gltf";
    write(car, sceneText());
    document->readContents(url, packageType); // the package now holds the scene file as a member
    const auto member = document->docWrapper()->fileWrapper("car.gltf");
    ASSERT_TRUE(member);
    const auto oldCar = addScene(car);
    ASSERT_TRUE(oldCar);

    write(car, sceneText("Spoiler"));
    ASSERT_TRUE(waitFor([&] { return reloadsDone(); }));
    EXPECT_NE(document->projectSceneFor(car), oldCar);
    EXPECT_TRUE(document->projectSceneFor(car)->scene()->nodeWithName("Spoiler"));
    // The same member object as before the change, so the event went to the scene reload alone.
    EXPECT_EQ(document->docWrapper()->fileWrapper("car.gltf"), member) << "the package is not refreshed";
    EXPECT_TRUE(posted(PBRDocument::MaterialImageChangedNotification).empty());
    // TearDown removes the monitor for this folder once, while the folder was read twice in this
    // test.
    FolderMonitor::shared().removeMonitor(url); // the second read asked again
}

// What the handler leaves alone, told directly: events of the wrong kind, and documents or members that do not fit.
TEST_F(PackageReloading, EventsThatDoNotFitAreIgnored) {
    // Stands in as the sender for the package's folder. The handler is called directly, without
    // the notification center, and the test never waits on the main queue, so each outcome can be
    // checked as soon as the call returns.
    const MonitorStore store(url.string());
    auto tell = [&](const std::string& name, const std::string& path, std::uint32_t flags, const void* object) {
        Notification notification{name, object, {{FolderMonitor::eventKey, MonitorEvent{path, flags}}}};
        document->sourceFileChanged(notification);
    };
    const Bytes photo = jpegBytes(40, 30);
    // The file on disk is changed before the first event is told. From here on, a handler that
    // accepts an event it should ignore would read these bytes and differ from the kept ones.
    writeBytes(photoMember, photo);
    const std::string path = photoMember.string();
    // Still the photo from SetUp, as the document has not read the file again.
    const Bytes kept = memberBytes(photoMember.filename().string());
    // Each case differs from the fitting event at the end of the test in a single field, so a
    // failure points to the one condition that was not checked.
    struct Case {
        const char* label;
        std::string name;
        std::string path;
        std::uint32_t flags;
        const void* object;
    } cases[] = {
        {"another notification", "SomethingChanged", path, FileWatcher::ItemModified, &store},
        {"no sender", FolderMonitor::FolderChangedNotification, path, FileWatcher::ItemModified, nullptr},
        {"created only", FolderMonitor::FolderChangedNotification, path, FileWatcher::ItemCreated, &store},
        {"renamed only", FolderMonitor::FolderChangedNotification, path, FileWatcher::ItemRenamed, &store},
        {"not a member", FolderMonitor::FolderChangedNotification, (url / "other.png").string(),
         FileWatcher::ItemModified, &store},
        {"below a member folder", FolderMonitor::FolderChangedNotification, (url / "Masks" / "a.png").string(),
         FileWatcher::ItemModified, &store},
    };
    for (const auto& c : cases) {
        tell(c.name, c.path, c.flags, c.object);
        EXPECT_EQ(memberBytes(photoMember.filename().string()), kept) << c.label;
    }
    // A notification without an event.
    document->sourceFileChanged(Notification{FolderMonitor::FolderChangedNotification, &store, {}});

    // The same folder read as a flat document, or a package without its wrapper.
    document->setFileType(flatType);
    // The event is now the fitting one; only the document's kind stands in the way.
    tell(FolderMonitor::FolderChangedNotification, path, FileWatcher::ItemModified, &store);
    EXPECT_EQ(memberBytes(photoMember.filename().string()), kept) << "flat";
    document->setFileType(packageType);
    // Kept aside because the wrapper is taken away for one event and needed again afterwards.
    const auto wrapper = document->docWrapper();
    document->setDocWrapper(nullptr);
    tell(FolderMonitor::FolderChangedNotification, path, FileWatcher::ItemModified, &store);
    // Put back before the check, since memberBytes goes through the wrapper without testing it for
    // null.
    document->setDocWrapper(wrapper);
    EXPECT_EQ(memberBytes(photoMember.filename().string()), kept) << "no wrapper";
    EXPECT_TRUE(posted(PBRDocument::MaterialImageChangedNotification).empty());
    EXPECT_EQ(sourceWidth(), 64);

    // The fitting event, for comparison.
    tell(FolderMonitor::FolderChangedNotification, path, FileWatcher::ItemModified, &store);
    // Shows that the earlier events were ignored for their own faults: the same folder, file and
    // document do react once everything fits.
    EXPECT_EQ(memberBytes(photoMember.filename().string()), photo);
    EXPECT_EQ(posted(PBRDocument::MaterialImageChangedNotification).size(), 1u);
}

// A loader that finishes on a thread of its own still has the document changed on the main queue only.
TEST_F(Reloading, TheLoadedSceneIsTakenOverOnTheMainQueue) {
    const fs::path car = folder_ / "car.gltf";
    // The car file is never written in this test. The loader set below supplies the scenes, so the
    // path serves only as the scene's identity in the configuration and the list.
    document->modifyConfiguration([&](Configuration& configuration) { configuration.addScene(car.string()); });
    const auto old = std::make_shared<PBRProjectScene>(car, PBRScene::make(), "car", nullptr);
    old->setLoaded(true);
    document->setProjectScenes({old});
    // Joins in the destructor, so the threads are also waited for when an ASSERT leaves the test
    // early. A std::thread destroyed while still joinable would end the process.
    struct Threads {
        std::vector<std::thread> started;
        ~Threads() {
            for (auto& thread : started)
                thread.join();
        }
    } threads;
    // The loader captures both switches by reference, so later steps change its behaviour without
    // installing a new one. It may only be called while this test body is running.
    bool withScene = true;
    bool fails = false;
    document->setSceneLoader([&](const fs::path& url, auto, auto, PBRProjectScene::LoadCompletion completion) {
        if (fails) {
            auto error = std::make_exception_ptr(ExporterError::fileError(url.string()));
            // The error and the completion are copied into the thread, because the loader returns
            // before the thread has necessarily run.
            threads.started.emplace_back([error, completion] { completion(nullptr, error); });
            return;
        }
        // The loader names its scene "x", while the check after the reload expects "car": the
        // document gives the replacement the label of the scene it replaces.
        auto loaded = std::make_shared<PBRProjectScene>(url, withScene ? PBRScene::make() : nullptr, "x", nullptr);
        loaded->setLoaded(true);
        threads.started.emplace_back([loaded, completion] { completion(loaded, nullptr); });
    });
    std::vector<bool> onMain;
    // Only notifications sent by this document count here. The token is declared after onMain and
    // so is destroyed before the vector the observer writes to.
    auto token = NotificationCenter::defaultCenter().addObserver(
        PBRDocument::SceneChangedNotification, document.get(),
        [&](const Notification&) { onMain.push_back(MainQueue::isMain()); });

    document->reloadProjectScene(old);
    ASSERT_TRUE(waitFor([&] { return reloadsDone(); }));
    // One entry that is true covers two things: the change was posted exactly once, and it was
    // posted on the main queue although the loader finished elsewhere.
    EXPECT_EQ(onMain, std::vector<bool>{true});
    ASSERT_EQ(document->projectScenes().size(), 1u);
    EXPECT_NE(document->projectScenes().front(), old);
    EXPECT_EQ(document->projectScenes().front()->label(), "car");

    // On display, a loaded scene without a preview cannot be configured: reported, and the list stays.
    const auto shown = document->projectScenes().front();
    document->modifyConfiguration([](Configuration& configuration) {
        configuration.selection = ConfigurationSelection(0, std::nullopt, std::nullopt);
    });
    // From now on the loader succeeds but delivers a scene object with nothing in it.
    withScene = false;
    document->reloadProjectScene(shown);
    ASSERT_TRUE(waitFor([&] { return !document->messages.empty(); }));
    EXPECT_EQ(document->messages.front().first, PBRDocument::CannotConfigProjectSceneMessage);
    // Nothing was thrown in this case, so the message comes without an error, unlike a failed
    // load.
    EXPECT_FALSE(document->messages.front().second);
    EXPECT_EQ(document->projectScenes(), std::vector<PBRProjectScenePtr>{shown});

    // A failure reported from the loader's thread reaches the message hook on the main queue as well.
    fails = true;
    document->reloadProjectScene(shown);
    // The message of the previous step is still recorded, so the failure is the second one.
    ASSERT_TRUE(waitFor([&] { return document->messages.size() == 2; }));
    EXPECT_EQ(document->messages.back().first, PBRDocument::ReloadingProjectFailedMessage);
    EXPECT_EQ(document->messagesOnMain, (std::vector<bool>{true, true}));
    EXPECT_EQ(document->projectScenes(), std::vector<PBRProjectScenePtr>{shown});

    // A built-in scene is not reloaded.
    document->reloadProjectScene(std::make_shared<PBRProjectScene>(std::nullopt, PBRScene::make(), "Wood", nullptr));
    // Three starts belong to the three reloads above: the successful one, the one without a
    // preview and the failed one. The scene without a file adds none.
    EXPECT_EQ(posted(PBRDocument::ProjectSceneStartLoadingNotification).size(), 3u);
}
