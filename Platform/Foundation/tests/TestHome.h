// A settings and data folder of the test process's own: XDG_CONFIG_HOME and XDG_DATA_HOME point into it before
// anything reads them, and the folder goes when the process ends, so test runs leave nothing behind.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <unistd.h>

namespace platform::foundation::testing {

class TestHome {
public:
    explicit TestHome(const std::string& prefix)
        : path_(std::filesystem::temp_directory_path() / (prefix + "-" + std::to_string(::getpid()))) {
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
};

} // namespace platform::foundation::testing
