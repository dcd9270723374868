#include "Platform/Foundation/Localized.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <unistd.h>

#include "LogCapture.h"

using namespace platform::foundation;
using platform::foundation::testing::LogCapture;

class LocalizedTest : public ::testing::Test {
protected:
    void TearDown() override { StringTable::clear(); }
};

TEST_F(LocalizedTest, FallsBackToTheEnglishText) {
    EXPECT_EQ(localized("Update Crop"), "Update Crop");
    StringTable::load({{"Update Crop", "Zuschnitt ändern"}});
    EXPECT_EQ(localized("Update Crop", "Undo action"), "Zuschnitt ändern");
    EXPECT_EQ(localized("Rename Scene"), "Rename Scene");
    StringTable::clear();
    EXPECT_EQ(localized("Update Crop"), "Update Crop");
}

TEST_F(LocalizedTest, LoadsTableFilesAndKeepsTheTableWhenAFileIsBad) {
    auto folder = std::filesystem::temp_directory_path() / ("lumatex-localized-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    auto good = folder / "good.json";
    auto bad = folder / "bad.json";
    std::ofstream(good) << R"({"Select Material": "Material wählen", "Count": 3})";
    std::ofstream(bad) << R"(["not", "an", "object"])";

    {
        LogCapture capture;
        ASSERT_TRUE(StringTable::loadFile(good));
        EXPECT_FALSE(StringTable::loadFile(bad));
        EXPECT_FALSE(StringTable::loadFile(folder / "missing.json"));
        EXPECT_EQ(capture.lines().size(), 2u);
    }
    EXPECT_EQ(localized("Select Material"), "Material wählen");
    EXPECT_EQ(localized("Count"), "Count"); // a value that is no text is skipped
    std::filesystem::remove_all(folder);
}
