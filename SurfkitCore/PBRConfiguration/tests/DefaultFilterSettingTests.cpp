/*
 * Checks the settings each map filter starts with, and the search for the folders that packages
 * keep their resources in. A hand-written table of expected values is compared with the shared
 * defaults, and the same defaults are then put in a FilterConfig to show that unchanged settings
 * are not written out. The remaining tests give the loader broken files and the folder search
 * temporary directories. Process-wide state is changed only inside a death test, which keeps the
 * change away from the other tests.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "SurfkitCore/PBRConfiguration/Curve.h"
#include "SurfkitCore/PBRConfiguration/DefaultFilterSettings.h"
#include "SurfkitCore/PBRConfiguration/FilterConfig.h"
#include "SurfkitCore/PBRConfiguration/FilterName.h"
#include "SurfkitCore/PBRConfiguration/PackageResources.h"

using namespace surfkit;

namespace {

// What each map filter starts with: use flag, contrast, curve and sliders (identifier, label, range, value).
struct MapStart {
    FilterName map;
    bool used;
    float contrast;
    // Held by reference, so the Curve functions must hand out lists that outlive this table.
    const std::vector<ControlPoint>& curve;
    std::vector<ControlSetting> controls;
};

// Sliders shared by roughness, metallic, occlusion, coat and coat roughness. The order matters,
// since the test compares sliders position by position.
std::vector<ControlSetting> greyList() {
    return {ControlSetting("Brightness", "Brightness", -0.5f, 0.5f, 0.0f),
            ControlSetting("Gamma", "Gamma", 0.0f, 1.0f, 0.75f), ControlSetting("Blur", "Blur", 0.0f, 1.0f, 0.0f)};
}

std::vector<MapStart> mapStarts() {
    std::vector<ControlSetting> colour{ControlSetting("Brightness", "Brightness", -0.5f, 0.5f, 0.0f),
                                       ControlSetting("Saturation", "Saturation", 0.0f, 2.0f, 1.0f),
                                       ControlSetting("Hue", "Hue", -1.0f, 1.0f, 0.0f)};
    std::vector<ControlSetting> normal{ControlSetting("Level", "Level", 1.0f, 10.0f, 1.0f),
                                       ControlSetting("Blur", "Blur", 0.0f, 1.0f, 0.0f),
                                       ControlSetting("Displace", "Displace", 0.0f, 1.0f, 0.0f)};
    // The first slider shows that identifier and label are separate: Height is labelled Loft. The
    // Contrast slider starts at 1.0 and is also separate from the map's own contrast, which is
    // 0.24 in the table below.
    std::vector<ControlSetting> displacement{ControlSetting("Height", "Loft", 0.0f, 1.0f, 0.0f),
                                             ControlSetting("Contrast", "Contrast", 0.1f, 2.5f, 1.0f),
                                             ControlSetting("Brightness", "Brightness", -0.5f, 0.5f, 0.0f),
                                             ControlSetting("Shadow", "Shadow", 0.0f, 1.0f, 0.0f),
                                             ControlSetting("Highlight", "Highlight", 0.0f, 1.0f, 1.0f),
                                             ControlSetting("Gamma", "Gamma", 0.0f, 1.0f, 0.75f)};
    // Contrast is 1 except for displacement and coatNormal. The coat normal map takes the first
    // two normal sliders, Level and Blur, and leaves out Displace, so reordering that list would
    // change this row too.
    return {
        {FilterName::diffuse, true, 1.0f, Curve::linearCurve(), colour},
        {FilterName::normal, true, 1.0f, Curve::linearCurve(), normal},
        {FilterName::roughness, true, 1.0f, Curve::roughnessCurve(), greyList()},
        {FilterName::metallic, false, 1.0f, Curve::linearCurve(), greyList()},
        {FilterName::occlusion, true, 1.0f, Curve::ambientCurve(), greyList()},
        {FilterName::displacement, false, 0.24f, Curve::linearCurve(), displacement},
        {FilterName::coat, false, 1.0f, Curve::linearCurve(), greyList()},
        {FilterName::coatNormal, false, 0.1f, Curve::linearCurve(), {normal[0], normal[1]}},
        {FilterName::coatRoughness, false, 1.0f, Curve::roughnessCurve(), greyList()},
    };
}

} // namespace

TEST(DefaultFilterSetting, EachMapStartsAsItsFilter) {
    const auto& defaults = DefaultFilterSettings::shared();
    // The table has nine rows with different maps, so this size together with the lookups below
    // means that the defaults hold no further entry.
    ASSERT_EQ(defaults.size(), 9u);
    for (const auto& start : mapStarts()) {
        SCOPED_TRACE(rawValue(start.map));
        auto entry = defaults.find(rawValue(start.map));
        ASSERT_NE(entry, defaults.end());
        const FilterSetting& stored = entry->second;
        // The recipe a new map filter reports: standard chain, method 1, its contrast, curve and sliders.
        FilterSetting expected(start.used, false, 1, start.contrast, Curve::curvePointVector(start.curve),
                               start.controls, std::nullopt, std::nullopt, std::nullopt);
        EXPECT_EQ(stored, expected);
        // Stops before the loop, since dereferencing an absent slider list would be undefined.
        ASSERT_TRUE(stored.filterValues.controls);
        // Equality ignores ranges, so compare them on their own.
        for (size_t i = 0; i < start.controls.size(); ++i) {
            EXPECT_EQ((*stored.filterValues.controls)[i].label, start.controls[i].label);
            EXPECT_EQ((*stored.filterValues.controls)[i].minValue, start.controls[i].minValue);
            EXPECT_EQ((*stored.filterValues.controls)[i].maxValue, start.controls[i].maxValue);
        }
    }
    // Later reads hand out the same dictionary.
    EXPECT_EQ(&DefaultFilterSettings::shared(), &defaults);
}

// Every entry put in the config equals its own default, so the filterSetting part of the document
// comes out empty.
TEST(DefaultFilterSetting, UnchangedRecipesAreLeftOutOfDocuments) {
    FilterConfig config;
    config.filterSetting = DefaultFilterSettings::shared();
    EXPECT_TRUE(config.toJson()["filterSetting"].empty());
}

TEST(DefaultFilterSetting, UnreadableFilesGiveNoDefaults) {
    // The process id keeps test processes running side by side out of each other's folder.
    auto folder = std::filesystem::temp_directory_path() / ("lumatex-defaults-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    // The stream is a temporary that closes at the end of its statement, so the full text is on
    // disk before the path is handed to load.
    auto write = [&](const std::string& name, const std::string& text) {
        std::ofstream(folder / name) << text;
        return folder / name;
    };
    // No path, a missing file, cut-off JSON and an array in place of a setting all give an empty
    // dictionary instead of an error. An empty object does count as a setting, so the last file
    // yields one entry.
    EXPECT_TRUE(DefaultFilterSettings::load(std::nullopt).empty());
    EXPECT_TRUE(DefaultFilterSettings::load(folder / "missing.json").empty());
    EXPECT_TRUE(DefaultFilterSettings::load(write("bad.json", "{\"Diffuse\": ")).empty());
    EXPECT_TRUE(DefaultFilterSettings::load(write("wrong.json", "{\"Diffuse\": []}")).empty());
    EXPECT_EQ(DefaultFilterSettings::load(write("one.json", "{\"Normal\": {}}")).size(), 1u);
    std::filesystem::remove_all(folder);
}

TEST(PackageResources, TheBundleIsTakenFromTheFirstOfThreeFoldersThatHoldsIt) {
    namespace fs = std::filesystem;
    using platform::foundation::Bundle;
    // Beside the program, the share folder of the binary holding the package (the program itself here), and the
    // program's own folder.
    EXPECT_EQ(PackageResources::candidateFolders(),
              (std::vector<fs::path>{Bundle::shareFolder(), Bundle::shareFolder(), Bundle::programFolder()}));
    // Needs the SurfkitCore folder to be in place under the share folder; without it the test
    // stops before the result is dereferenced.
    ASSERT_TRUE(PackageResources::locate());
    EXPECT_EQ(PackageResources::locate()->resourcePath(), Bundle::shareFolder() / "SurfkitCore");
    EXPECT_EQ(PackageResources::bundle().resourcePath(), PackageResources::locate()->resourcePath());

    const fs::path root = fs::temp_directory_path() / ("lumatex-resources-" + std::to_string(::getpid()));
    const std::vector<fs::path> candidates{root / "program", root / "library", root / "bin"};
    for (const auto& folder : candidates)
        fs::create_directories(folder);
    // All three candidates exist, but none holds a SurfkitCore folder, so an existing candidate
    // alone is not a match.
    EXPECT_FALSE(PackageResources::locate(candidates));
    // The folders are created from the last candidate to the first, so each new one must win over
    // those already there. In the opposite order the first would hide the others and the later
    // steps would prove nothing.
    fs::create_directories(root / "bin/SurfkitCore");
    EXPECT_EQ(PackageResources::locate(candidates)->resourcePath(), root / "bin/SurfkitCore");
    fs::create_directories(root / "library/SurfkitCore");
    EXPECT_EQ(PackageResources::locate(candidates)->resourcePath(), root / "library/SurfkitCore");
    fs::create_directories(root / "program/SurfkitCore");
    EXPECT_EQ(PackageResources::locate(candidates)->resourcePath(), root / "program/SurfkitCore");
    fs::remove_all(root);
}

TEST(PackageResources, AnotherPackageIsLookedUpByItsOwnNameOverTheSameFolders) {
    namespace fs = std::filesystem;
    // Uses another prefix than the test above, because both can run in one process and would then
    // share the same id.
    const fs::path root = fs::temp_directory_path() / ("lumatex-packages-" + std::to_string(::getpid()));
    const std::vector<fs::path> candidates{root / "program", root / "library", root / "bin"};
    // The core's folder in the first place does not count for the other package.
    fs::create_directories(root / "program/SurfkitCore");
    fs::create_directories(root / "bin/SurfkitUI");
    EXPECT_EQ(PackageResources::locate("SurfkitUI", candidates)->resourcePath(), root / "bin/SurfkitUI");
    EXPECT_EQ(PackageResources::locate(candidates)->resourcePath(), root / "program/SurfkitCore");
    EXPECT_FALSE(PackageResources::locate("Other", candidates));
    // The message built for the core package's name must match the fixed constant.
    EXPECT_EQ(PackageResources::missingBundleMessageFor(PackageResources::packageName),
              PackageResources::missingBundleMessage);
    fs::remove_all(root);
}

// The statement runs in a child process, so the changed share folder never reaches the other
// tests. It passes only if the child dies and its error output matches the text. GoogleTest runs
// suites whose names end in DeathTest first.
TEST(PackageResourcesDeathTest, MissingBundleStopsTheProcess) {
    EXPECT_DEATH(
        {
            platform::foundation::Bundle::setShareFolder("/nonexistent/lumatex-share");
            PackageResources::require();
        },
        "unable to find bundle named SurfkitCore_SurfkitCore");
}

TEST(PackageResourcesDeathTest, AnotherMissingPackageStopsTheProcessWithItsName) {
    // The candidates are passed in directly, so no shared folder setting has to change. The
    // package name appears twice in the message, joined by an underscore.
    EXPECT_DEATH(PackageResources::require("SurfkitUI", {"/nonexistent/lumatex-share"}),
                 "unable to find bundle named SurfkitUI_SurfkitUI");
}
