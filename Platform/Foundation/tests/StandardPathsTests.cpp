/*
 * Checks where settings, data and temporary files go, depending on environment variables and on
 * how the process ends. Each environment case changes variables through an Environment object,
 * which restores them when the test leaves its scope. The temporary folder cases rely on order:
 * the process folder is created on demand and then kept, so it has to be removed before a changed
 * XDG_RUNTIME_DIR takes effect. The last case forks children, because cleanup at exit can only be
 * seen from outside the process.
 */
#include "Platform/Foundation/StandardPaths.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

using namespace platform::foundation;

namespace {

// Sets environment variables for one test and puts the old values back afterwards.
class Environment {
public:
    void set(const char* name, const char* value) {
        const char* old = std::getenv(name);
        // The old value is copied into a string because setenv may invalidate the pointer that
        // getenv returned. An empty optional records that the variable was not set, which differs
        // from set but empty.
        saved_.push_back({name, old ? std::optional<std::string>(old) : std::nullopt});
        if (value)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    ~Environment() {
        // Restoring backwards matters when a name was set twice: for XDG_RUNTIME_DIR below, the
        // later entry holds the test's own folder and the earlier one the original value, which
        // must be written last.
        for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
            if (it->second)
                ::setenv(it->first.c_str(), it->second->c_str(), 1);
            else
                ::unsetenv(it->first.c_str());
        }
    }

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST(StandardPaths, FollowTheBaseDirectoryVariables) {
    Environment environment;
    environment.set("HOME", "/home/ann");
    environment.set("XDG_DATA_HOME", "/data");
    environment.set("XDG_CONFIG_HOME", nullptr);
    EXPECT_EQ(dataHome(), std::filesystem::path("/data"));
    EXPECT_EQ(configHome(), std::filesystem::path("/home/ann/.config"));
    EXPECT_EQ(applicationSupportFolder()->parent_path(), std::filesystem::path("/data"));
}

TEST(StandardPaths, RelativeVariablesAreIgnored) {
    Environment environment;
    environment.set("HOME", "/home/ann");
    environment.set("XDG_DATA_HOME", "relative/data");
    // An empty value has to behave like an unset one, giving the default below HOME.
    environment.set("XDG_CONFIG_HOME", "");
    EXPECT_EQ(dataHome(), std::filesystem::path("/home/ann/.local/share"));
    EXPECT_EQ(configHome(), std::filesystem::path("/home/ann/.config"));
}

TEST(StandardPaths, WithoutHomeTheAccountsFolderIsUsedNeverTmp) {
    Environment environment;
    environment.set("HOME", nullptr);
    environment.set("XDG_DATA_HOME", nullptr);
    auto home = homeFolder();
    // An account may have no home folder at all, so an empty result is accepted here.
    if (home) {
        EXPECT_TRUE(home->is_absolute());
        EXPECT_NE(*home, std::filesystem::path("/tmp"));
    }
    // With XDG_DATA_HOME unset, the data folder derives from the home folder, so both exist or
    // neither does.
    EXPECT_EQ(dataHome().has_value(), home.has_value());
}

} // namespace

TEST(StandardPaths, TemporaryFoldersAreNewPrivateAndGoWithTheProcessFolder) {
    Environment environment;
    // The process id keeps test runs at the same time out of each other's folder.
    const std::filesystem::path runtime =
        std::filesystem::temp_directory_path() / ("runtime-" + std::to_string(::getpid()));
    std::filesystem::create_directories(runtime);
    environment.set("XDG_RUNTIME_DIR", runtime.c_str());
    // An earlier test in this process may have created the folder elsewhere; dropping it makes the
    // next call create one below the new runtime folder.
    removeProcessTemporaryFolder();
    auto first = createTemporaryFolder("lumatex-test-");
    auto second = createTemporaryFolder("lumatex-test-");
    EXPECT_NE(first, second);
    const std::filesystem::path process = processTemporaryFolder();
    EXPECT_EQ(first.parent_path(), process);
    EXPECT_EQ(process.parent_path(), runtime);
    EXPECT_TRUE(first.filename().string().starts_with("lumatex-test-"));
    // owner_all is mode 0700: no access for group or others.
    EXPECT_EQ(std::filesystem::status(first).permissions(), std::filesystem::perms::owner_all);
    EXPECT_EQ(std::filesystem::status(process).permissions(), std::filesystem::perms::owner_all);
    EXPECT_TRUE(isInsideTemporaryFolders(first / "photo.jpg"));
    // Nothing has to exist at this path: the folder's name prefix directly below the runtime
    // folder is enough, while the differently named folder in the next check is refused.
    EXPECT_TRUE(isInsideTemporaryFolders(runtime / "lumatex-material-abc123/photo.jpg")) << "an earlier run's";
    EXPECT_FALSE(isInsideTemporaryFolders(runtime / "other/photo.jpg"));
    EXPECT_FALSE(isInsideTemporaryFolders(process)) << "the folder is no item inside it";
    EXPECT_FALSE(isInsideTemporaryFolders("/home/someone/lumatex-photo.jpg"));
    EXPECT_FALSE(isInsideTemporaryFolders("lumatex-x/photo.jpg"));

    removeProcessTemporaryFolder();
    EXPECT_FALSE(std::filesystem::exists(process)) << "removed with everything in it";
    EXPECT_FALSE(std::filesystem::exists(first));
    environment.set("XDG_RUNTIME_DIR", (runtime / "missing").c_str());
    auto fallback = createTemporaryFolder("lumatex-test-");
    // The new folder sits in a process folder, which in turn sits in the general temporary folder,
    // hence two parents up.
    EXPECT_EQ(fallback.parent_path().parent_path(), std::filesystem::temp_directory_path());
    removeProcessTemporaryFolder();
    std::filesystem::remove_all(runtime);
}

TEST(StandardPaths, TheProcessFolderGoesAtExitButNotWithAForkedChild) {
    // The name is fixed before the fork, so parent and children agree on it although their process
    // ids differ.
    const std::filesystem::path marker =
        std::filesystem::temp_directory_path() / ("exit-marker-" + std::to_string(::getpid()));
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The child makes its own folder, forks a grandchild that exits, and then exits itself.
        const std::filesystem::path folder = processTemporaryFolder();
        std::FILE* file = std::fopen(marker.c_str(), "w");
        std::fputs(folder.c_str(), file);
        std::fclose(file);
        // The grandchild inherits the exit handlers and the record of the child's folder, and its
        // exit(0) runs those handlers. They must notice that the folder belongs to another
        // process.
        const pid_t grandchild = ::fork();
        if (grandchild == 0) std::exit(0);
        int ignored = 0;
        ::waitpid(grandchild, &ignored, 0);
        // _Exit skips the child's own exit handlers, so the result depends only on what the
        // grandchild did.
        std::_Exit(std::filesystem::is_directory(folder) ? 0 : 3);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the grandchild's exit left the child's folder alone";
    std::ifstream in(marker);
    std::string folder;
    std::getline(in, folder);
    std::filesystem::remove(marker);
    // Stops before remove_all could be given an empty path when the marker was missing or blank.
    ASSERT_FALSE(folder.empty());
    // The child ended through _Exit: its folder stays; exit() removes it (checked in a second child).
    std::filesystem::remove_all(folder);
    const pid_t second = ::fork();
    ASSERT_GE(second, 0);
    if (second == 0) {
        const std::filesystem::path made = processTemporaryFolder();
        std::FILE* file = std::fopen(marker.c_str(), "w");
        std::fputs(made.c_str(), file);
        std::fclose(file);
        std::exit(0);
    }
    // Waiting first ensures that the marker is complete and that the child's exit handlers have
    // run before the folder is looked for.
    ASSERT_EQ(::waitpid(second, &status, 0), second);
    std::ifstream again(marker);
    std::getline(again, folder);
    std::filesystem::remove(marker);
    ASSERT_FALSE(folder.empty());
    EXPECT_FALSE(std::filesystem::exists(folder)) << "exit() removed the process's folder";
}
