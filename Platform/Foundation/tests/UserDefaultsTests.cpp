/*
 * Exercises the defaults store against a JSON file in a folder made fresh for each fixture test.
 * Values go in through typed setters and are read back from the same object or from a second one
 * opened on the same file, which shows what reached the disk. Stored values hide registered ones,
 * and only stored ones are written. Other tests cover observers, damaged and unwritable files, a
 * writer process killed in mid-work, and the folder taken from the environment.
 */
#include "Platform/Foundation/UserDefaults.h"

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <random>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "LogCapture.h"

using namespace platform::foundation;
using platform::foundation::testing::LogCapture;
using Json = UserDefaults::Json;

namespace {

class UserDefaultsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Process id and test name keep test programs running side by side out of each other's
        // folders.
        folder_ =
            std::filesystem::temp_directory_path() / ("lumatex-defaults-" + std::to_string(getpid()) + "-" +
                                                      ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Process ids are reused, so a run that never reached TearDown may have left a folder of
        // this name.
        std::filesystem::remove_all(folder_);
        std::filesystem::create_directories(folder_);
        // The "sub" folder is deliberately not created: the first write has to make it.
        file_ = folder_ / "sub" / "lumatex.json";
    }
    void TearDown() override { std::filesystem::remove_all(folder_); }

    // A file that cannot be opened reads as empty text.
    static std::string read(const std::filesystem::path& path) {
        std::ifstream in(path);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    std::filesystem::path folder_;
    std::filesystem::path file_;
};

} // namespace

TEST_F(UserDefaultsTest, TypedValuesSurviveAReload) {
    {
        UserDefaults defaults(file_);
        defaults.setBool("DebugWindow", true);
        defaults.setInteger("MaxConcurrentOperationCount", 3);
        defaults.setDouble("Quality", 0.85);
        defaults.setString("LastExportMenuItem", "glTF");
        defaults.setStringArray("BookmarkFolders", {"/a", "/b c"});
        defaults.setObject("Watermark", Json{{"show", true}, {"text", "©"}});
    }
    // The first object is gone by now, so these values can come only from the file.
    UserDefaults reread(file_);
    EXPECT_TRUE(reread.boolValue("DebugWindow"));
    EXPECT_EQ(reread.integer("MaxConcurrentOperationCount"), 3);
    EXPECT_DOUBLE_EQ(reread.doubleValue("Quality"), 0.85);
    EXPECT_EQ(reread.string("LastExportMenuItem"), "glTF");
    EXPECT_EQ(reread.stringArray("BookmarkFolders"), (std::vector<std::string>{"/a", "/b c"}));
    EXPECT_EQ(reread.object("Watermark"), (Json{{"show", true}, {"text", "©"}}));
    EXPECT_FALSE(reread.object("Missing"));
}

TEST_F(UserDefaultsTest, ValuesConvertBetweenKindsLikeTheReadersExpect) {
    UserDefaults defaults(file_);
    struct Case {
        Json stored;
        bool asBool;
        long long asInteger;
        double asDouble;
        std::optional<std::string> asString;
    };
    // A string counts as a number only if all of it is one, so "12px" gives 0 and false, while
    // "YES" is true yet has no number. Fractions are cut towards zero: 2.9 and "1.5" read as 2 and
    // 1. 1e300 does not fit a long long and reads as 0, though it is still true. Booleans and
    // arrays have no string form.
    const std::vector<Case> cases = {
        {Json("12"), true, 12, 12.0, "12"},
        {Json("1.5"), true, 1, 1.5, "1.5"},
        {Json("YES"), true, 0, 0.0, "YES"},
        {Json("true"), true, 0, 0.0, "true"},
        {Json("12px"), false, 0, 0.0, "12px"}, // no partial reads
        {Json("1,5"), false, 0, 0.0, "1,5"},   // the C locale's point only
        {Json(2.9), true, 2, 2.9, "2.9"},
        {Json(-7), true, -7, -7.0, "-7"},
        {Json(false), false, 0, 0.0, std::nullopt},
        {Json(1e300), true, 0, 1e300, "1e+300"}, // no integer form
        {Json::array({"x"}), false, 0, 0.0, std::nullopt},
    };
    for (const auto& c : cases) {
        defaults.setObject("Key", c.stored);
        SCOPED_TRACE(c.stored.dump());
        EXPECT_EQ(defaults.boolValue("Key"), c.asBool);
        EXPECT_EQ(defaults.integer("Key"), c.asInteger);
        EXPECT_DOUBLE_EQ(defaults.doubleValue("Key"), c.asDouble);
        EXPECT_EQ(defaults.string("Key"), c.asString);
    }
    EXPECT_EQ(defaults.integer("DisplayScaleSize"), 0); // unset
    defaults.setObject("Mixed", Json::array({"a", 1}));
    // One element that is not a string makes the whole array unreadable as strings, rather than
    // shortening it.
    EXPECT_FALSE(defaults.stringArray("Mixed"));
}

TEST_F(UserDefaultsTest, RegisteredDefaultsApplyUnderStoredValuesAndAreNotWritten) {
    UserDefaults defaults(file_);
    defaults.registerDefaults({{"DisplayScaleSize", 2048}, {"DebugWindow", false}});
    EXPECT_EQ(defaults.integer("DisplayScaleSize"), 2048);
    defaults.setInteger("DisplayScaleSize", 1024);
    EXPECT_EQ(defaults.integer("DisplayScaleSize"), 1024);
    // Removing the stored 1024 uncovers the registered 2048 again.
    defaults.removeObject("DisplayScaleSize");
    EXPECT_EQ(defaults.integer("DisplayScaleSize"), 2048);
    defaults.setBool("Other", true);
    // Neither the registered values nor the removed key may appear in the file.
    EXPECT_EQ(Json::parse(read(file_)), (Json{{"Other", true}}));
}

TEST_F(UserDefaultsTest, ObserversHearChangesOfTheirKeyOnly) {
    UserDefaults defaults(file_);
    std::vector<std::optional<Json>> seen;
    auto token =
        defaults.observe("MaxConcurrentOperationCount", [&](const std::string& key, const std::optional<Json>& value) {
            EXPECT_EQ(key, "MaxConcurrentOperationCount");
            EXPECT_EQ(defaults.object(key), value); // the change is in force when the observer runs
            seen.push_back(value);
        });
    defaults.setInteger("MaxConcurrentOperationCount", 4);
    defaults.setInteger("MaxConcurrentOperationCount", 4); // no change, no call
    defaults.setInteger("Other", 1);
    defaults.registerDefaults({{"MaxConcurrentOperationCount", 2}}); // hidden under the stored value
    defaults.removeObject("MaxConcurrentOperationCount");            // the registered value comes through
    token.remove();
    defaults.setInteger("MaxConcurrentOperationCount", 8);
    // Setting 4 gives the first call. Registering 2 changes nothing visible, removing the 4 then
    // reports 2, and the final 8 comes after the token was removed.
    EXPECT_EQ(seen, (std::vector<std::optional<Json>>{Json(4), Json(2)}));
}

TEST_F(UserDefaultsTest, ACorruptFileIsLoggedIgnoredAndKeptUntilTheNextChange) {
    std::filesystem::create_directories(file_.parent_path());
    const std::string corrupt = "{\"DebugWindow\": tru";
    std::ofstream(file_) << corrupt;
    // Must exist before the store is constructed, because the file is read and the warning logged
    // there.
    LogCapture capture;
    UserDefaults defaults(file_);
    EXPECT_TRUE(capture.contains(LogLevel::warning, file_.string()));
    EXPECT_FALSE(defaults.boolValue("DebugWindow"));
    defaults.registerDefaults({{"A", 1}});
    EXPECT_EQ(defaults.integer("A"), 1);
    // Registering defaults changes no stored value, so the damaged text is still there byte for
    // byte.
    EXPECT_EQ(read(file_), corrupt);
    defaults.setBool("DebugWindow", true);
    // The first stored change replaces the file. The registered "A" stays out of it.
    EXPECT_EQ(Json::parse(read(file_)), (Json{{"DebugWindow", true}}));
}

TEST_F(UserDefaultsTest, AFailedWriteIsReportedAndTheValueKeptInMemory) {
    // A regular file stands where the folder should be, so the write fails whatever rights the
    // test runs with.
    std::ofstream(folder_ / "plain") << "a file, not a folder";
    UserDefaults defaults(folder_ / "plain" / "lumatex.json");
    LogCapture capture;
    defaults.setString("Key", "value");
    EXPECT_EQ(defaults.string("Key"), "value");
    EXPECT_TRUE(capture.contains(LogLevel::error, "could not write"));
    // The path is still blocked, so another attempt to save must also report failure.
    EXPECT_FALSE(defaults.synchronize());
}

// A program killed in the middle of a write must leave either the previous or the new file, never a mixture.
TEST_F(UserDefaultsTest, AKilledWriterNeverLeavesAHalfWrittenFile) {
    // The fixed seed repeats the same delays on each run, though where in a write the kill lands
    // still depends on scheduling.
    std::mt19937 random(42);
    for (int round = 0; round < 15; ++round) {
        pid_t child = fork();
        ASSERT_NE(child, -1);
        if (child == 0) {
            UserDefaults defaults(file_);
            // Has no exit: the child must not return into the test framework, and only the kill
            // below ends it.
            for (int i = 0;; ++i) {
                char fill = static_cast<char>('a' + i % 26);
                // Each blob is one repeated letter (i = 27 gives 'b'), so a mixture of two writes
                // would show a second letter, and its size makes it likelier that the kill lands
                // inside a write.
                defaults.setString("Blob", std::string(300000, fill));
                defaults.setInteger("Count", i);
            }
        }
        // Waits from 2000 to 21999 microseconds, so the kills fall at different points of the
        // child's work.
        std::this_thread::sleep_for(std::chrono::microseconds(2000 + random() % 20000));
        kill(child, SIGKILL);
        int status = 0;
        // Reaps the child and makes sure it is gone before its file is read.
        waitpid(child, &status, 0);

        if (!std::filesystem::exists(file_)) continue; // killed before the first write
        LogCapture capture;
        UserDefaults reread(file_);
        EXPECT_TRUE(capture.lines().empty()) << "round " << round << " left an unreadable file";
        auto blob = reread.string("Blob");
        // The child sets "Blob" before "Count", so any complete file holds it.
        ASSERT_TRUE(blob) << "round " << round;
        EXPECT_EQ(blob->size(), 300000u);
        EXPECT_EQ(blob->find_first_not_of(blob->front()), std::string::npos);
    }
}

TEST(UserDefaultsFolder, FollowsTheXdgConfigHomeWhenAbsolute) {
    const char* saved = std::getenv("XDG_CONFIG_HOME");
    // Copied before setenv, which may invalidate the pointer. Afterwards the pointer serves only
    // to tell whether the variable was set.
    std::string restore = saved ? saved : "";
    setenv("XDG_CONFIG_HOME", "/tmp/config-home", 1);
    EXPECT_EQ(UserDefaults::defaultsFolder(), std::filesystem::path("/tmp/config-home/Lumatex"));
    setenv("XDG_CONFIG_HOME", "relative/path", 1); // not absolute: ignored
    EXPECT_EQ(UserDefaults::defaultsFolder().filename(), "Lumatex");
    // Only the last two names are compared, because the folder above them depends on the user
    // running the test.
    EXPECT_EQ(UserDefaults::defaultsFolder().parent_path().filename(), ".config");
    if (saved)
        setenv("XDG_CONFIG_HOME", restore.c_str(), 1);
    else
        unsetenv("XDG_CONFIG_HOME");
}

TEST(UserDefaultsFolder, ProgramNamesMustBePlainFileNames) {
    for (const char* bad : {"", "..", "../lumatex", "a/b"})
        EXPECT_THROW(UserDefaults::setProgramName(bad), std::invalid_argument) << bad;
    // The refused names must not have left the program without a name.
    EXPECT_FALSE(UserDefaults::programName().empty());
}
