/*
 * Runs the settings store against real files in a temporary folder made for each test, checking
 * what it loads, keeps in memory, writes, backs up and announces. A test usually puts a settings
 * file in place or leaves it out, makes a store, edits it in memory and calls save(), then reads
 * the disk directly instead of asking the store. The fixture's observers collect the posted
 * notifications, so a test can also tell that a failed save or a plain edit posted none. Because a
 * store reads its file only once, a test that needs other file contents loaded makes a new store
 * after writing them.
 */
#include "SurfkitCore/PBRFilter/SettingsManager.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>

#include "Platform/Foundation/AtomicFile.h"
#include "Platform/Foundation/NotificationCenter.h"

using namespace surfkit;
namespace fs = std::filesystem;
using platform::foundation::Notification;
using platform::foundation::NotificationCenter;

namespace {

// A support folder of its own under a fresh temporary folder (the folder itself does not exist yet), and the
// notifications the store posts.
class SettingsStore : public ::testing::Test {
protected:
    // mkdtemp replaces the X's in place, so it needs the string's own writable buffer, and root_
    // is taken from it only afterwards. folder_ is named but not created, which leaves making it
    // to the store's first save.
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "lumatex-settings-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root_ = pattern;
        folder_ = root_ / "Lumatex";
        for (const char* name : {SettingsManager::NotificationNames::settingsSaved,
                                 SettingsManager::NotificationNames::defaultSettingChanged})
            tokens_.push_back(NotificationCenter::defaultCenter().addObserver(
                name, nullptr, [this](const Notification& note) { posted_.emplace_back(note.name, note.object); }));
    }
    // Removes root_ rather than folder_, because some tests put files of their own beside the
    // support folder.
    void TearDown() override { fs::remove_all(root_); }

    std::unique_ptr<SettingsManager> makeStore() {
        return std::make_unique<SettingsManager>(folder_, "org.lumatex.test");
    }
    // This name and the backup's follow from the identifier given in makeStore(); change the three
    // together, or the tests look at files the store never touches.
    fs::path file() const { return folder_ / "org.lumatex.test.settings.json"; }
    fs::path backup() const { return folder_ / "org.lumatex.test.settings-backup.json.backup"; }
    // The stream is a temporary, closed at the end of the statement, so the text is on disk before
    // a store made next can read it. Existing contents are truncated.
    void writeSettingsFile(const std::string& text) {
        fs::create_directories(folder_);
        std::ofstream(file()) << text;
    }
    // Decodes straight from disk, past any store, so a check cannot be satisfied by settings that
    // are merely in memory.
    static Settings read(const fs::path& path) {
        return Settings::fromJsonData(platform::foundation::readFileText(path));
    }
    // Directory iteration has no fixed order, hence the sort before names are compared. It throws
    // if folder_ does not exist yet, so call it only after something has created the folder.
    std::vector<std::string> folderEntries() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder_))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    fs::path root_;
    fs::path folder_;
    // Name and sender of each notification in the order posted. The sender is kept as a bare
    // address, only to be compared with a store's own.
    std::vector<std::pair<std::string, const void*>> posted_;
    std::vector<platform::foundation::ObserverToken> tokens_;
};

// Only the contrast varies while the curve stays a straight line from 0 to 1, so the contrast
// serves as the mark that tells one saved version from another.
FilterValues preset(float contrast) {
    return FilterValues(contrast, {Vector2D("0.0", "0.0"), Vector2D("1.0", "1.0")});
}

Settings settingsWithPreset(const std::string& name, float contrast) {
    Settings settings;
    settings.filters[name] = preset(contrast);
    return settings;
}

} // namespace

TEST_F(SettingsStore, FirstSaveMakesTheFolderAndTheFileWithoutABackup) {
    auto store = makeStore();
    EXPECT_EQ(store->setting(), Settings()) << "no file: empty presets, empty defaults, no tree";
    store->save();
    EXPECT_EQ(folderEntries(), std::vector<std::string>{"org.lumatex.test.settings.json"});
    const Json written = Json::parse(platform::foundation::readFileText(file()));
    // Comparing parsed JSON ignores spacing and member order; the layout is checked separately on
    // the raw text, by a line break followed by a two-space indent and a quote.
    EXPECT_EQ(written, Json::parse(R"({"filters": {}, "defaults": {}})")) << "no tree is written as no member";
    EXPECT_NE(platform::foundation::readFileText(file()).find("\n  \""), std::string::npos) << "pretty-printed";
    ASSERT_EQ(posted_.size(), 1u);
    EXPECT_EQ(posted_[0], std::make_pair(std::string("settingsSavedNotification"), (const void*)store.get()));
}

// Saving contrasts 1, 2 and 3 in turn leaves 3 in the settings file and 2 in the backup. Version 1
// is gone, since each save overwrites the single backup.
TEST_F(SettingsStore, EachSaveKeepsExactlyThePreviousFileAsBackup) {
    auto store = makeStore();
    for (float contrast : {1.0f, 2.0f, 3.0f}) {
        store->setSetting(settingsWithPreset("Oak", contrast));
        store->save();
    }
    EXPECT_EQ(read(file()), settingsWithPreset("Oak", 3.0f));
    EXPECT_EQ(read(backup()), settingsWithPreset("Oak", 2.0f));
    EXPECT_EQ(folderEntries().size(), 2u) << "no temporary file is left behind";
    EXPECT_EQ(posted_.size(), 3u);
}

TEST_F(SettingsStore, ReadsTheFileOnceAndStartsEmptyWhenItDoesNotDecode) {
    Settings full = settingsWithPreset("Rust", 1.5f);
    full.defaults["Roughness"] =
        FilterSetting(true, false, 2, 0.5f, {}, std::nullopt, std::nullopt, std::nullopt, std::nullopt);
    full.libraryTree =
        MaterialLibraryTree({MaterialLibraryNode("Metals", MaterialLibraryNode::LibraryNodeType::category)});

    struct Case {
        const char* label;
        std::string text;
        Settings expected;
    };
    Settings onlyDefaults;
    onlyDefaults.defaults = full.defaults;
    // The first two texts decode, the second with only its defaults. The other five must give
    // empty settings without an exception reaching the caller of setting().
    const std::vector<Case> cases = {
        {"everything, read back as written", full.toJson().dump(), full},
        {"only defaults; nulls and unknown members count as absent",
         R"({"defaults": )" + full.toJson()["defaults"].dump() + R"(, "filters": null, "libraryTree": null, "x": 1})",
         onlyDefaults},
        {"presets as a list", R"({"filters": [], "defaults": {}})", Settings()},
        {"a preset that does not decode", R"({"filters": {"a": {"curve": 3}}})", Settings()},
        {"a tree that does not decode", R"({"libraryTree": []})", Settings()},
        {"no JSON object", "[1, 2]", Settings()},
        {"no JSON", "{\"filters\": {", Settings()},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.label);
        writeSettingsFile(test.text);
        auto store = makeStore();
        EXPECT_EQ(store->setting(), test.expected);
        // The full settings are now on disk, so a store that read again would return them; an
        // unchanged answer shows it kept its first result.
        std::ofstream(file()) << full.toJson().dump();
        EXPECT_EQ(store->setting(), test.expected) << "the file is read only once";
    }
}

// Loading and editing must leave the unreadable text alone. It is compared as raw text in the
// backup because it cannot be decoded.
TEST_F(SettingsStore, AFileThatDoesNotDecodeIsReplacedOnlyBySaving) {
    writeSettingsFile("not json");
    auto store = makeStore();
    store->addSetting(preset(2.0f), "Mine");
    EXPECT_EQ(platform::foundation::readFileText(file()), "not json");
    store->save();
    EXPECT_EQ(read(file()), settingsWithPreset("Mine", 2.0f));
    EXPECT_EQ(platform::foundation::readFileText(backup()), "not json");
}

// The text is valid JSON, but its presets are a list, so it does not decode. The first save moves
// it to the ordinary backup and the second overwrites that backup with contrast 1, so without the
// dated copy it would be lost there.
TEST_F(SettingsStore, AFileThatDoesNotDecodeOutlivesTheBackupsOfLaterSaves) {
    writeSettingsFile("{\"filters\": [\"hand-edited\"]}");
    auto store = makeStore();
    for (float contrast : {1.0f, 2.0f, 3.0f}) {
        store->addSetting(preset(contrast), "Mine");
        store->save();
    }
    EXPECT_EQ(read(file()), settingsWithPreset("Mine", 3.0f));
    EXPECT_EQ(read(backup()), settingsWithPreset("Mine", 2.0f));
    std::vector<std::string> kept;
    // The middle of the name varies from run to run, so only the fixed start and end are matched.
    for (const auto& name : folderEntries())
        if (name.starts_with("org.lumatex.test.settings-undecodable-") && name.ends_with(".json.backup"))
            kept.push_back(name);
    ASSERT_EQ(kept.size(), 1u) << "one dated copy, made by the save that replaced the file";
    EXPECT_EQ(platform::foundation::readFileText(folder_ / kept[0]), "{\"filters\": [\"hand-edited\"]}");
    EXPECT_EQ(folderEntries().size(), 3u);
}

// The second save puts a new file in place of the one set to 0600, so the mode has to be carried
// over both to it and to the backup.
TEST_F(SettingsStore, APrivateSettingsFileStaysPrivateWithItsBackup) {
    auto store = makeStore();
    store->save();
    ASSERT_EQ(::chmod(file().c_str(), 0600), 0);
    store->save();
    for (const auto& path : {file(), backup()}) {
        // The struct keyword is needed because stat is also the name of the function called next.
        // Masking with 0777 drops the file type bits from the mode.
        struct stat info {};
        ASSERT_EQ(::stat(path.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0600u) << path;
    }
}

// Stops a save after each of its steps (before the next one runs), as a crash or a failing disk would, and checks
// that the settings file on disk is a complete one at that moment, and what is left once the save gave up.
TEST_F(SettingsStore, AnInterruptedSaveNeverLeavesNoGoodSettingsFile) {
    using Step = SettingsManager::SaveStep;
    struct Case {
        Step step;
        bool fileIsNew;   // after the interruption
        bool backupIsOld; // holds the file the save replaced
    };
    // The step named has not yet taken effect when the hook throws: stopping at keepBackup still
    // finds the older backup, and stopping at replace finds the backup renewed but the settings
    // file unchanged. Only at syncFolder is the new file in place.
    const std::vector<Case> cases = {
        {Step::encode, false, false}, {Step::writeTemporary, false, false}, {Step::keepBackup, false, false},
        {Step::replace, false, true}, {Step::syncFolder, true, true},
    };
    const Settings older = settingsWithPreset("Oak", 1.0f), old = settingsWithPreset("Oak", 2.0f),
                   next = settingsWithPreset("Oak", 3.0f);
    for (const auto& test : cases) {
        SCOPED_TRACE(static_cast<int>(test.step));
        // Each case starts from an empty folder and saves twice, so contrast 2 is in the file and
        // 1 in the backup. With 3 saved next, the three generations can be told apart.
        fs::remove_all(folder_);
        auto store = makeStore();
        store->setSetting(older);
        store->save();
        store->setSetting(old);
        store->save();
        // The two preparing saves have posted their own notifications; without this the check for
        // none after the interrupted save would fail.
        posted_.clear();

        store->setSetting(next);
        std::vector<Step> seen;
        store->setSaveHook([&](Step step) {
            seen.push_back(step);
            // Whatever happens at this point, a reader finds a whole settings file, old or new.
            Settings onDisk = read(file());
            EXPECT_TRUE(onDisk == old || onDisk == next);
            EXPECT_TRUE(read(backup()) == older || read(backup()) == old);
            if (step == test.step) throw std::runtime_error("interrupted");
        });
        EXPECT_THROW(store->save(), std::runtime_error);
        // The step that threw must be the last one seen: cleaning up after it may not report
        // further steps.
        EXPECT_EQ(seen.back(), test.step);
        EXPECT_EQ(read(file()), test.fileIsNew ? next : old);
        EXPECT_EQ(read(backup()), test.backupIsOld ? old : older);
        EXPECT_EQ(folderEntries().size(), 2u) << "the temporary file is removed";
        EXPECT_TRUE(posted_.empty());
        EXPECT_EQ(store->setting(), next) << "the settings in memory stay as they were";

        // An empty hook takes the throwing one out; otherwise the next save would be stopped at
        // the same step.
        store->setSaveHook({});
        store->save();
        EXPECT_EQ(read(file()), next) << "the next save goes through";
    }
}

TEST_F(SettingsStore, SaveFailuresAreThrownAndPostNothing) {
    {
        SCOPED_TRACE("the support folder cannot be made");
        // A plain file stands where a parent folder is needed, so creating the folder fails
        // whatever rights the test runs with.
        std::ofstream(root_ / "blocker") << "a file";
        SettingsManager store(root_ / "blocker" / "Lumatex", "org.lumatex.test");
        EXPECT_THROW(store.save(), platform::foundation::Error);
    }
    {
        SCOPED_TRACE("no support folder at all");
        SettingsManager store(std::nullopt, "org.lumatex.test");
        EXPECT_EQ(store.setting(), Settings());
        EXPECT_THROW(store.save(), platform::foundation::Error);
    }
    {
        SCOPED_TRACE("the settings file's place is taken by a folder");
        fs::create_directories(file());
        auto store = makeStore();
        EXPECT_THROW(store->save(), platform::foundation::Error);
        EXPECT_TRUE(fs::is_directory(file()));
    }
    // Nothing clears posted_ between the three blocks, so this one check covers the failed saves
    // of all three.
    EXPECT_TRUE(posted_.empty());
}

TEST_F(SettingsStore, PresetsAndUserDefaultsChangeOnlyInMemory) {
    auto store = makeStore();
    FilterSetting rough(true, true, 3, 1.0f, {}, std::nullopt, std::nullopt, std::nullopt, std::nullopt);
    store->setDefaultFilterSetting(rough, FilterName::roughness);
    store->setDefaultFilterSetting(rough, FilterName::occlusion);
    EXPECT_EQ(store->defaultFilterSetting(FilterName::roughness), rough);
    // The key is the map's display text, not the enumerator, and it is what ends up in the saved
    // file; changing that text would leave defaults saved earlier under a key no longer looked up.
    EXPECT_EQ(store->setting().defaults.count("Ambient Occlusion"), 1u) << "filed under the map's name";
    EXPECT_FALSE(store->defaultFilterSetting(FilterName::diffuse));
    EXPECT_TRUE(posted_.empty()) << "setting a default posts nothing";

    store->removeDefaultFilterSetting(FilterName::diffuse);
    EXPECT_TRUE(posted_.empty()) << "removing nothing posts nothing";
    store->removeDefaultFilterSetting(FilterName::roughness);
    ASSERT_EQ(posted_.size(), 1u);
    EXPECT_EQ(posted_[0], std::make_pair(std::string("defaultSettingChanged"), (const void*)store.get()));
    EXPECT_FALSE(store->defaultFilterSetting(FilterName::roughness));

    store->addSetting(preset(1.0f), "Soft");
    store->addSetting(preset(2.0f), "Soft");
    EXPECT_EQ(store->filterValues("Soft"), preset(2.0f)) << "a preset of the same name is replaced";
    store->removeSetting("Soft");
    store->removeSetting("Never there");
    EXPECT_FALSE(store->filterValues("Soft"));
    // SetUp leaves the folder uncreated, so its absence shows that none of the edits above touched
    // the disk.
    EXPECT_FALSE(fs::exists(folder_)) << "nothing is written before save()";
}

TEST_F(SettingsStore, FactoryDefaultsCanBeReplaced) {
    auto store = makeStore();
    FilterSettingDictionary replacement{{"Diffuse", FilterSetting()}};
    store->setDefaultFilterSettings(replacement);
    EXPECT_EQ(store->defaultFilterSettings(), replacement) << "the resource is not read over the set value";
    auto other = makeStore();
    // The count is that of the entries in the resource and has to change with it. It also shows
    // that a replacement belongs to one store and is not shared.
    EXPECT_EQ(other->defaultFilterSettings().size(), 9u) << "a store of its own reads the resource";
}

TEST_F(SettingsStore, SupportFolderComesFromTheDataHome) {
    const char* savedData = std::getenv("XDG_DATA_HOME");
    const char* savedHome = std::getenv("HOME");
    // The values are copied because setenv and unsetenv may invalidate what getenv returned. The
    // old pointers are used later only to tell whether a variable was set at all.
    const std::string data = savedData ? savedData : "", home = savedHome ? savedHome : "";
    const fs::path fakeHome = root_ / "home";
    ::setenv("HOME", fakeHome.c_str(), 1);
    ::setenv("XDG_DATA_HOME", (root_ / "data").c_str(), 1);
    EXPECT_EQ(SettingsManager::defaultConfigurationPath(), root_ / "data" / "Lumatex");
    ::setenv("XDG_DATA_HOME", "relative/data", 1);
    EXPECT_EQ(SettingsManager::defaultConfigurationPath(), fakeHome / ".local/share/Lumatex")
        << "a relative data home is ignored";
    ::unsetenv("XDG_DATA_HOME");
    ::unsetenv("HOME");
    // Without $HOME the account's own folder serves; never a shared folder.
    if (auto fallback = SettingsManager::defaultConfigurationPath()) {
        EXPECT_TRUE(fallback->is_absolute());
        // rfind with position 0 tests the start of the string only, and gives 0 exactly when the
        // path begins with /tmp.
        EXPECT_NE(fallback->string().rfind("/tmp", 0), 0u);
    }
    // The environment belongs to the whole process, so later tests depend on this. A variable that
    // was unset is unset again, not left empty. The checks above are EXPECTs, which do not leave
    // the test before this point as a failed ASSERT would.
    savedData ? ::setenv("XDG_DATA_HOME", data.c_str(), 1) : ::unsetenv("XDG_DATA_HOME");
    savedHome ? ::setenv("HOME", home.c_str(), 1) : ::unsetenv("HOME");

    SettingsManager store(root_, "");
    EXPECT_EQ(store.settingsFileName(), "org.lumatex.settings.json") << "without an identifier, the maker's prefix";
    EXPECT_EQ(store.backupFileName(), "org.lumatex.settings-backup.json.backup");
}
