// The export settings read from the process's user defaults: keys, defaults and how the size text reads as a number.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <unistd.h>

#include "Platform/Foundation/UserDefaults.h"
#include "Platform/Foundation/tests/TestHome.h"
#include "SurfkitCore/PBRLibrary/ExportOptions.h"

namespace surfkit {
namespace {

using platform::foundation::UserDefaults;

// The settings of this test program live in a folder of its own, set before the first use of the defaults.
const platform::foundation::testing::TestHome settingsFolder("lumatex-library-tests");
const bool settingsFolderReady = !settingsFolder.path().empty();

class ExportOptionsTest : public ::testing::Test {
protected:
    void SetUp() override { clear(); }
    void TearDown() override { clear(); }
    static void clear() {
        UserDefaults::standard().removeObject("ExportDelimter");
        UserDefaults::standard().removeObject("ExportImageSize");
    }
};

TEST_F(ExportOptionsTest, KeysMatchExactly) {
    EXPECT_EQ(rawValue(ExportOptions::delimiter), "ExportDelimter");
    EXPECT_EQ(rawValue(ExportOptions::maxImageSize), "ExportImageSize");
    EXPECT_EQ(fromRawValue<ExportOptions>("ExportImageSize"), ExportOptions::maxImageSize);
    EXPECT_FALSE(fromRawValue<ExportOptions>("exportdelimter"));
    EXPECT_FALSE(fromRawValue<ExportOptions>("ExportDelimiter"));
}

TEST_F(ExportOptionsTest, UnsetOptionsGiveTheirDefaults) {
    ASSERT_TRUE(settingsFolderReady);
    EXPECT_EQ(exportOptions::stringValue(ExportOptions::delimiter), "_");
    EXPECT_EQ(exportOptions::stringValue(ExportOptions::maxImageSize), "0");
    EXPECT_EQ(exportOptions::intValue(ExportOptions::maxImageSize), 0);
    EXPECT_EQ(exportOptions::maxImageSize(), 0);
}

TEST_F(ExportOptionsTest, TheSizeTextReadsAsAWholeDecimalInteger) {
    struct Case {
        const char* text;
        std::optional<int> value;
    } cases[] = {{"2048", 2048},      {"", std::nullopt},           {"12a", std::nullopt}, {"-3", -3},
                 {"+7", 7},           {" 5", std::nullopt},         {"1.5", std::nullopt}, {"0x10", std::nullopt},
                 {"+", std::nullopt}, {"99999999999", std::nullopt}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        UserDefaults::standard().setString("ExportImageSize", c.text);
        EXPECT_EQ(exportOptions::intValue(ExportOptions::maxImageSize), c.value);
        EXPECT_EQ(exportOptions::maxImageSize(), c.value.value_or(0));
    }
    // A number stored as a number reads through its decimal text.
    UserDefaults::standard().setInteger("ExportImageSize", 300);
    EXPECT_EQ(exportOptions::stringValue(ExportOptions::maxImageSize), "300");
    EXPECT_EQ(exportOptions::intValue(ExportOptions::maxImageSize), 300);
}

TEST_F(ExportOptionsTest, SetMaxImageSizeStoresText) {
    exportOptions::setMaxImageSize(2048);
    EXPECT_EQ(UserDefaults::standard().string("ExportImageSize"), "2048");
    EXPECT_TRUE(UserDefaults::standard().object("ExportImageSize")->is_string());
    EXPECT_EQ(exportOptions::intValue(ExportOptions::maxImageSize), 2048);
}

TEST_F(ExportOptionsTest, TheDelimiterHasNoNumber) {
    UserDefaults::standard().setString("ExportDelimter", "7");
    EXPECT_EQ(exportOptions::stringValue(ExportOptions::delimiter), "7");
    EXPECT_FALSE(exportOptions::intValue(ExportOptions::delimiter));
}

} // namespace
} // namespace surfkit
