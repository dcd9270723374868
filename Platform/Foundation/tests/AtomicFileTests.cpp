#include "Platform/Foundation/AtomicFile.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>

using namespace platform::foundation;

namespace {

struct TempFolder {
    std::filesystem::path path;
    TempFolder() {
        char pattern[] = "/tmp/lumatex-atomic-XXXXXX";
        path = ::mkdtemp(pattern);
    }
    ~TempFolder() { std::filesystem::remove_all(path); }
};

TEST(AtomicFile, ReplacesTheFileAndLeavesNoTemporary) {
    TempFolder folder;
    auto file = folder.path / "a.json";
    writeFileAtomically(file, std::string_view("first"));
    writeFileAtomically(file, std::string_view("second"));
    EXPECT_EQ(readFileText(file), "second");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path), {}), 1);
}

TEST(AtomicFile, AFailedWriteKeepsThePreviousFile) {
    TempFolder folder;
    auto file = folder.path / "a.json";
    writeFileAtomically(file, std::string_view("good"));
    // Renaming a file over a non-empty folder fails: the old content must survive and no temporary remain.
    auto blocked = folder.path / "blocked";
    std::filesystem::create_directories(blocked / "inside");
    EXPECT_THROW(writeFileAtomically(blocked, std::string_view("new")), FileError);
    EXPECT_EQ(readFileText(file), "good");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path), {}), 2);
}

TEST(AtomicFile, ReadingAMissingFileOrAFolderIsAReadError) {
    TempFolder folder;
    for (const auto& path : {folder.path / "missing", folder.path}) {
        try {
            readFileBytes(path);
            FAIL() << path;
        } catch (const FileError& error) {
            EXPECT_NE(error.errorDescription().find("could not be read"), std::string::npos);
        }
    }
}

} // namespace
