#include "Platform/Foundation/StandardPaths.h"

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <unistd.h>

using namespace platform::foundation;

namespace {

// Sets environment variables for one test and puts the old values back afterwards.
class Environment {
public:
    void set(const char* name, const char* value) {
        const char* old = std::getenv(name);
        saved_.push_back({name, old ? std::optional<std::string>(old) : std::nullopt});
        if (value)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    ~Environment() {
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
    environment.set("XDG_CONFIG_HOME", "");
    EXPECT_EQ(dataHome(), std::filesystem::path("/home/ann/.local/share"));
    EXPECT_EQ(configHome(), std::filesystem::path("/home/ann/.config"));
}

TEST(StandardPaths, WithoutHomeTheAccountsFolderIsUsedNeverTmp) {
    Environment environment;
    environment.set("HOME", nullptr);
    environment.set("XDG_DATA_HOME", nullptr);
    auto home = homeFolder();
    if (home) {
        EXPECT_TRUE(home->is_absolute());
        EXPECT_NE(*home, std::filesystem::path("/tmp"));
    }
    EXPECT_EQ(dataHome().has_value(), home.has_value());
}

} // namespace

TEST(StandardPaths, TemporaryFoldersAreNewAndPrivate) {
    Environment environment;
    const std::filesystem::path runtime =
        std::filesystem::temp_directory_path() / ("runtime-" + std::to_string(::getpid()));
    std::filesystem::create_directories(runtime);
    environment.set("XDG_RUNTIME_DIR", runtime.c_str());
    auto first = createTemporaryFolder("lumatex-test-");
    auto second = createTemporaryFolder("lumatex-test-");
    EXPECT_NE(first, second);
    EXPECT_EQ(first.parent_path(), runtime);
    EXPECT_TRUE(first.filename().string().starts_with("lumatex-test-"));
    EXPECT_EQ(std::filesystem::status(first).permissions(), std::filesystem::perms::owner_all);

    environment.set("XDG_RUNTIME_DIR", (runtime / "missing").c_str());
    auto fallback = createTemporaryFolder("lumatex-test-");
    EXPECT_EQ(fallback.parent_path(), std::filesystem::temp_directory_path());
    std::filesystem::remove_all(runtime);
    std::filesystem::remove_all(fallback);
}
