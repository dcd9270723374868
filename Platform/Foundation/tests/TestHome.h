// A settings and data folder of the test process's own: XDG_CONFIG_HOME and XDG_DATA_HOME point into it before
// anything reads them. The folder goes when the process ends normally. A process that ends otherwise (killed, timed
// out, aborted, or leaving through _exit as a death test's child does) cannot remove it: the folder is made locked,
// the way an atomic write's temporary is, and the next test home of the same prefix removes every folder of that
// prefix that no live process holds. So test runs leave nothing behind in the temporary folder.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include "Platform/Foundation/AtomicFile.h"

namespace platform::foundation::testing {

class TestHome {
public:
    explicit TestHome(const std::string& prefix) {
        const std::filesystem::path name = std::filesystem::temp_directory_path() / prefix;
        removeStaleTemporaries(name);
        held_ = createTemporarySibling(name, path_, true);
        std::filesystem::create_directories(path_ / "config");
        std::filesystem::create_directories(path_ / "data");
        ::setenv("XDG_CONFIG_HOME", (path_ / "config").c_str(), 1);
        ::setenv("XDG_DATA_HOME", (path_ / "data").c_str(), 1);
    }
    ~TestHome() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TestHome(const TestHome&) = delete;
    TestHome& operator=(const TestHome&) = delete;

    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
    FileDescriptor held_; // locked for as long as the process lives
};

} // namespace platform::foundation::testing
