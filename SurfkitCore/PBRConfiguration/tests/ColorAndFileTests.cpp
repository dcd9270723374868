/*
 * Checks the recent-colour list, fed by notifications, and the storage of named configurations in
 * a folder. The colour tests use a notification centre of their own, so posts from one test do not
 * reach the manager of another. The file tests work in a temporary folder that is removed
 * afterwards, and look at the files on disk as well as at the results. They cover backups,
 * rejected names, saves broken off at each step, and lookup by folder name.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <thread>

#include "Platform/Foundation/AtomicFile.h"
#include "Platform/Foundation/Bundle.h"
#include "SurfkitCore/PBRConfiguration/ColorManager.h"
#include "SurfkitCore/PBRConfiguration/ConfigurationManager.h"

using namespace surfkit;
namespace fs = std::filesystem;
namespace fnd = platform::foundation;

namespace {
// Leaves out a key whose value is absent, so tests can post incomplete notices. The tests read the
// list straight after posting, so they count on delivery before post returns.
void postColor(fnd::NotificationCenter& center, std::optional<std::string> color, std::optional<std::string> key) {
    fnd::UserInfo info;
    if (color) info["Color"] = *color;
    if (key) info["Key"] = *key;
    center.post(ColorManager::ColorChangedNotification, nullptr, info);
}

// Makes a path unique by process, thread and a running number, and clears leftovers there. The
// folder itself is not created: the first save has to do that, so tests that write files directly
// must save something first.
struct TemporaryFolder {
    fs::path path;
    TemporaryFolder() {
        path = fs::temp_directory_path() / ("lumatex-config-" + std::to_string(::getpid()) + "-" +
                                            std::to_string(std::hash<std::thread::id>{}(std::this_thread::get_id())) +
                                            "-" + std::to_string(counter()++));
        fs::remove_all(path);
    }
    ~TemporaryFolder() { fs::remove_all(path); }
    static int& counter() {
        static int value = 0;
        return value;
    }
};

// Gives an empty text when the file cannot be opened, so a missing file shows up as a failed
// comparison.
std::string readText(const fs::path& file) {
    std::ifstream stream(file);
    return std::string(std::istreambuf_iterator<char>(stream), {});
}
} // namespace

// Transparency plays no part: black at alpha 0.2 is still black. A grey colour is tested as well
// as an sRGB one, and a single component of 0.01 is enough to be not black.
TEST(Colors, BlackTestNeverFails) {
    EXPECT_TRUE(isBlackColor(Color::sRGB(0, 0, 0, 0.2)));
    EXPECT_TRUE(isBlackColor(Color::grey(0)));
    EXPECT_FALSE(isBlackColor(Color::grey(0.5)));
    EXPECT_FALSE(isBlackColor(Color::sRGB(0, 0, 0.01)));
}

TEST(Colors, RecentColors) {
    fnd::NotificationCenter center;
    ColorManager manager(center);
    EXPECT_EQ(manager.recentColors().size(), 24u);
    EXPECT_EQ(manager.color(0), Color::grey(0));
    EXPECT_EQ(manager.color(23), Color::grey(1));
    // Positions outside 0 to 23 give white on either side, so callers need no range check of their
    // own.
    EXPECT_EQ(manager.color(24), Color::white());
    EXPECT_EQ(manager.color(-1), Color::white());
    // The last swatch is the one that must fall out when a new colour enters the full list at the
    // front.
    std::string dropped = manager.recentColors()[23].key;

    postColor(center, std::string("#1A2B3C"), std::string("diffuse.contents"));
    auto colors = manager.recentColors();
    ASSERT_EQ(colors.size(), 24u);
    EXPECT_EQ(colors[0].key, "1A2B3C");
    EXPECT_NE(colors[23].key, dropped);
    // Posted again, a colour in the list moves to the front and nothing drops out.
    auto keysOf = [](const std::vector<ColorItem>& items) {
        std::vector<std::string> keys;
        for (const auto& item : items)
            keys.push_back(item.key);
        return keys;
    };
    // Posting the colour already in front must leave the whole order as it is, not add a second
    // copy.
    postColor(center, std::string("#1A2B3C"), std::string("diffuse.contents"));
    EXPECT_EQ(keysOf(manager.recentColors()), keysOf(colors));
    postColor(center, std::string("#445566"), std::string("diffuse.contents"));
    postColor(center, std::string("#1A2B3C"), std::string("diffuse.contents"));
    std::vector<std::string> expected = keysOf(colors);
    // After the posts of 445566 and again 1A2B3C the list is 1A2B3C, 445566, then the older ones.
    // One new colour came in, so one old one dropped off the end.
    expected.pop_back();
    expected.insert(expected.begin() + 1, "445566");
    EXPECT_EQ(keysOf(manager.recentColors()), expected);
    postColor(center, "#" + expected[10], std::string("k"));
    // Rotating the first eleven entries by ten brings entry 10 to the front and shifts entries 0
    // to 9 back by one; those after it stay in place.
    std::rotate(expected.begin(), expected.begin() + 10, expected.begin() + 11);
    EXPECT_EQ(keysOf(manager.recentColors()), expected) << "a colour from the middle moves to the front";
    colors = manager.recentColors();

    // Each of these posts must leave the list alone: pure white, pure black, a colour without "#",
    // one without a key, and a key without a colour.
    const std::pair<std::optional<std::string>, std::optional<std::string>> ignored[] = {
        {std::string("#FFFFFF"), std::string("k")},
        {std::string("#000000"), std::string("k")},
        {std::string("112233"), std::string("k")},
        {std::string("#112233"), std::nullopt},
        {std::nullopt, std::string("k")}};
    for (const auto& [color, key] : ignored)
        postColor(center, color, key);
    // A colour that is a number instead of a text must be ignored, not throw out of the
    // notification handler.
    fnd::UserInfo wrongType{{"Color", 42}, {"Key", std::string("k")}};
    center.post(ColorManager::ColorChangedNotification, nullptr, wrongType);
    EXPECT_EQ(keysOf(manager.recentColors()), keysOf(colors));

    // A caller may store a shorter list: swatches it does not have are white.
    manager.setRecentColors({ColorItem(Color::sRGB(1, 0, 0))});
    EXPECT_EQ(manager.color(0).toHexString(), "FF0000");
    EXPECT_EQ(manager.color(5), Color::white());
    manager.setRecentColors({});
    postColor(center, std::string("#102030"), std::string("k"));
    // The list keeps the length the caller gave it, except that an empty one grows to one entry;
    // it is not filled up to 24 again.
    EXPECT_EQ(manager.recentColors().size(), 1u);
}

// Four threads post 200 different colours each while also reading swatches. In whatever order the
// posts arrive, the list must still hold 24 entries at the end.
TEST(Colors, PostsFromManyThreads) {
    fnd::NotificationCenter center;
    ColorManager manager(center);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 200; ++i) {
                // Seven characters and the terminator: "#", two digits for the thread, two for the
                // round, and "01". The fixed last part keeps the colours from being black or
                // white, which would be ignored.
                char text[8];
                std::snprintf(text, sizeof text, "#%02X%02X01", t + 1, i);
                postColor(center, std::string(text), std::string("k"));
                (void)manager.color(i % 30);
            }
        });
    // The threads use the local manager and notification centre, so they are joined before the
    // list is checked and the locals end.
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(manager.recentColors().size(), 24u);
}

// Each save moves the previous contents into a single backup file, so after the third save the
// backup holds the second version and the first is gone.
TEST(NamedConfigurations, SaveKeepsOneBackup) {
    TemporaryFolder folder;
    ConfigurationManager manager(folder.path);
    auto oak = Configuration::withName("Oak");
    manager.saveConfiguration(oak);
    std::string first = readText(folder.path / "Oak.json");
    EXPECT_EQ(Configuration::read(first).name, "Oak");
    oak.destinationFileName = "/second";
    manager.saveConfiguration(oak);
    EXPECT_EQ(readText(folder.path / "Oak-backup.json.backup"), first);
    std::string second = readText(folder.path / "Oak.json");
    oak.destinationFileName = "/third";
    manager.saveConfiguration(oak);
    EXPECT_EQ(readText(folder.path / "Oak-backup.json.backup"), second);
    EXPECT_EQ(Configuration::read(readText(folder.path / "Oak.json")).destinationFileName, "/third");

    Configuration unnamed;
    manager.saveConfiguration(unnamed);
    // A configuration without a name is still saved, under a fixed file name.
    EXPECT_TRUE(fs::exists(folder.path / "untitled.json"));

    // The listing matches ".json" by exact case, so this file must not appear; neither must the
    // backup, whose name ends in ".backup". The step needs a file system that tells upper from
    // lower case, or it would overwrite Oak.json.
    std::ofstream(folder.path / "Oak.JSON") << "{}";
    ConfigurationManager listing(folder.path);
    std::vector<fs::path> expected{folder.path / "Oak.json", folder.path / "untitled.json"};
    EXPECT_EQ(listing.files(), expected);
    EXPECT_TRUE(ConfigurationManager(folder.path / "missing").files().empty());
    // Temporary files used while saving must be gone after a successful save.
    for (const auto& entry : fs::directory_iterator(folder.path))
        EXPECT_FALSE(entry.path().filename().string().ends_with(".tmp")) << entry.path();
}

TEST(NamedConfigurations, SupportFolderFollowsTheDataHome) {
    const char* saved = std::getenv("XDG_DATA_HOME");
    // Copied at once, because the pointer from getenv may no longer be valid after the variable is
    // changed.
    std::string previous = saved ? saved : "";
    ::setenv("XDG_DATA_HOME", "/data/home", 1);
    EXPECT_EQ(ConfigurationManager::defaultConfigurationPath(), fs::path("/data/home") / fnd::Bundle::main().name());
    ::setenv("XDG_DATA_HOME", "relative", 1); // not absolute: ignored, as the base directory rules say
    auto fallback = ConfigurationManager::defaultConfigurationPath();
    ASSERT_TRUE(fallback);
    // rfind with position 0 tests only the start of the text, so any result other than 0 means the
    // relative folder was not used.
    EXPECT_NE(fallback->string().rfind("relative", 0), 0u);
    if (saved)
        ::setenv("XDG_DATA_HOME", previous.c_str(), 1);
    else
        ::unsetenv("XDG_DATA_HOME");
}

TEST(NamedConfigurations, NamesThatAreNoPlainFileNames) {
    TemporaryFolder folder;
    ConfigurationManager manager(folder.path);
    // The name with a zero byte is built with its length, 3; from the bare literal it would end at
    // "a" and be a valid name. The empty name is refused too, unlike an absent one, which is saved
    // as untitled.
    for (std::string name : {std::string("/"), std::string("a/b"), std::string("."), std::string(".."),
                             std::string("a\0b", 3), std::string("")}) {
        EXPECT_THROW(manager.saveConfiguration(Configuration::withName(name)), fnd::FileError) << name;
    }
    EXPECT_FALSE(fs::exists(folder.path.parent_path() / ".json"));
    EXPECT_THROW(ConfigurationManager(std::nullopt).saveConfiguration(Configuration()), fnd::FileError);

    std::exception_ptr failure;
    // The name comes from the folder holding the file, here "/", which is refused like the names
    // above. The error goes to the handler and is not thrown at the caller.
    manager.configurationFor("/file-at-the-root",
                             [&](std::optional<Configuration> configuration, std::exception_ptr error) {
                                 EXPECT_FALSE(configuration);
                                 failure = error;
                             });
    EXPECT_TRUE(failure);
}

// Breaks off a save at each step in turn. Whichever step fails, the old document and its backup
// must stay readable, no temporary file may remain, and the same manager must be able to save
// again.
TEST(NamedConfigurations, InterruptedSavesLeaveTheNewestGoodFile) {
    using Step = ConfigurationManager::SaveStep;
    for (Step failing : {Step::prepareFolder, Step::encode, Step::writeTemporary, Step::keepBackup, Step::replace}) {
        SCOPED_TRACE(static_cast<int>(failing));
        TemporaryFolder folder;
        ConfigurationManager manager(folder.path);
        auto oak = Configuration::withName("Oak");
        oak.destinationFileName = "/good";
        manager.saveConfiguration(oak);
        // Saved twice with the same contents so that a backup exists and also reads "/good". The
        // backup check then holds even if the failing save has already renewed it.
        manager.saveConfiguration(oak);
        manager.setSaveHook([&](Step step) {
            if (step == failing) throw fnd::FileError(folder.path, "simulated failure");
        });
        oak.destinationFileName = "/interrupted";
        EXPECT_THROW(manager.saveConfiguration(oak), fnd::FileError);
        EXPECT_EQ(Configuration::readFile(folder.path / "Oak.json").destinationFileName, "/good");
        EXPECT_EQ(Configuration::readFile(folder.path / "Oak-backup.json.backup").destinationFileName, "/good");
        size_t entries = std::distance(fs::directory_iterator(folder.path), fs::directory_iterator());
        EXPECT_EQ(entries, 2u); // no temporary file left behind
        // An empty hook ends the simulated failure, and the next save must go through as usual.
        manager.setSaveHook({});
        manager.saveConfiguration(oak);
        EXPECT_EQ(Configuration::readFile(folder.path / "Oak.json").destinationFileName, "/interrupted");
    }
}

// A path is matched by the name of its folder: "/projects/Oak/board.pbr" and
// "/elsewhere/Oak/other.pbr" both lead to Oak.json. The first request creates and saves that file,
// the second reads it.
TEST(NamedConfigurations, ConfigurationForAFolder) {
    TemporaryFolder folder;
    ConfigurationManager manager(folder.path);
    int calls = 0;
    std::optional<Configuration> received;
    auto handler = [&](std::optional<Configuration> configuration, std::exception_ptr error) {
        ++calls;
        EXPECT_FALSE(error);
        received = std::move(configuration);
    };
    manager.configurationFor("/projects/Oak/board.pbr", handler);
    // The count is read straight after the call, so the handler has to run before the call
    // returns.
    EXPECT_EQ(calls, 1);
    ASSERT_TRUE(received);
    EXPECT_EQ(received->name, "Oak");
    EXPECT_EQ(std::count(manager.files().begin(), manager.files().end(), folder.path / "Oak.json"), 1);
    std::string identifier = received->identifier();
    manager.configurationFor("/elsewhere/Oak/other.pbr", handler);
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(received->identifier(), identifier); // read from Oak.json, nothing new made
    EXPECT_EQ(manager.files().size(), 1u);

    // Valid JSON with the wrong type inside: the file can be read but not decoded.
    std::ofstream(folder.path / "Broken.json") << "{\"nodeConfig\": 3}";
    std::exception_ptr failure;
    manager.configurationFor("/x/Broken/item",
                             [&](std::optional<Configuration> configuration, std::exception_ptr error) {
                                 EXPECT_FALSE(configuration);
                                 failure = error;
                             });
    ASSERT_TRUE(failure);
    try {
        // Rethrowing is how to see the type behind an exception_ptr; the handler must get the
        // decoding error itself, not a general one.
        std::rethrow_exception(failure);
    } catch (const DecodingError& error) {
        EXPECT_EQ(error.domain(), "DecodingError");
    } catch (...) {
        ADD_FAILURE() << "the decoding error reaches the handler as itself";
    }
    EXPECT_EQ(readText(folder.path / "Broken.json"), "{\"nodeConfig\": 3}"); // never replaced
}
