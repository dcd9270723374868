// The test programs' own settings and data folder: it goes when its process ends, and one left by a process that
// ended without cleaning up (killed, aborted, or leaving through _exit as a death test's child does) goes when the
// next test process of the same kind starts.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "Platform/Foundation/AtomicFile.h"
#include "Platform/Foundation/tests/TestHome.h"

namespace {

namespace fs = std::filesystem;
using platform::foundation::testing::TestHome;

const std::string kPrefix = "lumatex-test-home-check";

// The home folder a child process made before it ended through _exit, as a killed process or a death test's child
// ends: without running a destructor. (A forked child of this threaded program must not run exit's destructors.)
fs::path homeOfAKilledChild() {
    int ends[2];
    if (::pipe(ends) != 0) return {};
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(ends[0]);
        // A forked child draws the names its parent would draw next: one is taken first, so that the parent's next
        // home is not named like the one the child leaves.
        platform::foundation::temporarySiblingPath(fs::temp_directory_path() / kPrefix);
        auto* home = new TestHome(kPrefix); // never destroyed
        const std::string path = home->path().string();
        [[maybe_unused]] ssize_t written = ::write(ends[1], path.data(), path.size());
        ::_exit(0);
    }
    ::close(ends[1]);
    std::string path;
    char buffer[512];
    for (ssize_t n; (n = ::read(ends[0], buffer, sizeof(buffer))) > 0;)
        path.append(buffer, std::size_t(n));
    ::close(ends[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    return path;
}

TEST(TestHome, GoesWhenItsProcessEndsOrWhenTheNextStarts) {
    const char* savedConfig = std::getenv("XDG_CONFIG_HOME");
    const char* savedData = std::getenv("XDG_DATA_HOME");
    const std::string config = savedConfig ? savedConfig : "", data = savedData ? savedData : "";

    fs::path cleaned;
    {
        TestHome home(kPrefix); // a test program's lives until its static objects go
        cleaned = home.path();
        EXPECT_TRUE(fs::is_directory(cleaned / "data"));
    }
    EXPECT_FALSE(fs::exists(cleaned)) << "a process that ends normally removes its home";

    const fs::path left = homeOfAKilledChild();
    ASSERT_FALSE(left.empty());
    ASSERT_TRUE(fs::exists(left)) << "a killed process cannot remove its home itself";
    {
        TestHome next(kPrefix);
        EXPECT_TRUE(fs::is_directory(next.path() / "config"));
        EXPECT_EQ(std::getenv("XDG_CONFIG_HOME"), (next.path() / "config").string());
        EXPECT_FALSE(fs::exists(left)) << "the next test process removes the home a killed one left";
        // A live home is never taken for a left one.
        TestHome alongside(kPrefix);
        EXPECT_TRUE(fs::exists(next.path()));
        EXPECT_NE(alongside.path(), next.path());
    }

    for (const auto& [name, value] : {std::pair{"XDG_CONFIG_HOME", config}, std::pair{"XDG_DATA_HOME", data}}) {
        if (value.empty())
            ::unsetenv(name);
        else
            ::setenv(name, value.c_str(), 1);
    }
}

} // namespace
