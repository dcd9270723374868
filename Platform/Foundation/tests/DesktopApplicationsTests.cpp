#include "Platform/Foundation/DesktopApplications.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "Platform/Foundation/UUID.h"
#include "Platform/Foundation/tests/GuardedFIFO.h"

using namespace platform::foundation;
namespace fs = std::filesystem;

namespace {

void writeFile(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << text;
}

// A small desktop: a MIME database, system and user desktop entries, and mimeapps.list files.
class DesktopApplicationsTest : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = fs::temp_directory_path() / ("xdg-" + UUID().uuidString());
        auto system = root_ / "usr/share";
        writeFile(system / "mime/globs2", "# weight:type:glob\n"
                                          "50:image/png:*.png\n"
                                          "40:image/x-shouting:*.PNG:cs\n"
                                          "50:image/jpeg:*.jpg\n"
                                          "50:image/jpeg:*.jpeg\n"
                                          "60:application/x-lumatex:*.pbr\n"
                                          "50:text/x-readme:README:cs\n"
                                          "50:text/x-log:*.log\n");
        writeFile(system / "mime/aliases", "image/jpg image/jpeg\n");
        writeFile(system / "mime/subclasses", "application/x-lumatex application/json\n");
        auto apps = system / "applications";
        writeFile(apps / "viewer.desktop",
                  "[Desktop Entry]\nType=Application\nName=Viewer\nName[de]=Betrachter\nIcon=viewer-icon\n"
                  "Exec=viewer %f\nMimeType=image/png;image/jpeg;\n[Desktop Action New]\nName=Not this\n");
        writeFile(apps / "editor.desktop",
                  "[Desktop Entry]\nType=Application\nName=System Editor\nMimeType=image/png;\n");
        writeFile(apps / "kde/paint.desktop", "[Desktop Entry]\nType=Application\nName=Paint\nMimeType=image/jpg;\n");
        writeFile(apps / "gone.desktop",
                  "[Desktop Entry]\nType=Application\nName=Gone\nHidden=true\nMimeType=image/png;\n");
        writeFile(apps / "site.desktop", "[Desktop Entry]\nType=Link\nName=Site\nURL=x\nMimeType=image/png;\n");
        writeFile(apps / "json.desktop",
                  "[Desktop Entry]\nType=Application\nName=JSON\\sTool\nMimeType=application/json;\n");
        writeFile(apps / "nameless.desktop", "[Desktop Entry]\nType=Application\nMimeType=image/png;\n");
        writeFile(apps / "notes.desktop", "[Desktop Entry]\nType=Application\nName=Notes\nMimeType=text/plain;\n");
        // The user's own entry of the same id outranks the system's.
        writeFile(root_ / "home/.local/share/applications/editor.desktop",
                  "[Desktop Entry]\nType=Application\nName=My Editor\nMimeType=image/png;\n");
        writeFile(root_ / "home/.config/mimeapps.list",
                  "[Default Applications]\nimage/png=missing.desktop;viewer.desktop;\n"
                  "[Added Associations]\napplication/x-lumatex=editor.desktop;\n"
                  "[Removed Associations]\nimage/jpeg=kde-paint.desktop;\n");
        writeFile(root_ / "home/.config/gnome-mimeapps.list", "[Default Applications]\nimage/png=editor.desktop\n");

        directories_.dataHome = root_ / "home/.local/share";
        directories_.dataDirs = {system};
        directories_.configHome = root_ / "home/.config";
        directories_.configDirs = {root_ / "etc/xdg"};
        fs::create_directories(root_ / "Folder.pbrp");
    }
    void TearDown() override { fs::remove_all(root_); }

    static std::vector<std::string> titles(const OpenWithMenu& menu) {
        std::vector<std::string> result;
        for (const auto& item : menu.items)
            result.push_back(item.isSeparator ? "---" : item.title);
        return result;
    }

    fs::path root_;
    XDGDirectories directories_;
};

TEST_F(DesktopApplicationsTest, TypesComeFromTheGlobs) {
    DesktopApplications desktop(directories_);
    const std::pair<const char*, const char*> cases[] = {
        {"photo.png", "image/png"},
        {"PHOTO.PNG", "image/png"}, // case-insensitive glob of higher weight wins over the cs one
        {"/a/b/photo.jpeg", "image/jpeg"},
        {"material.pbr", "application/x-lumatex"},
        {"README", "text/x-readme"},
        {"readme", "application/octet-stream"}, // that literal glob is case-sensitive
        {"file.unknown", "application/octet-stream"},
    };
    for (const auto& [name, type] : cases)
        EXPECT_EQ(desktop.mimeTypeForFile(name), type) << name;
    EXPECT_EQ(desktop.mimeTypeForFile(root_ / "Folder.pbrp"), "inode/directory");
}

// A FIFO among the desktop's files (an entry, a list of defaults, the globs) is passed over, not waited on.
TEST_F(DesktopApplicationsTest, FilesThatAreNoRegularFilesArePassedOver) {
    fs::remove(root_ / "home/.config/gnome-mimeapps.list");
    fs::create_directories(root_ / "home/.local/share/mime");
    using platform::foundation::testing::GuardedFIFO;
    GuardedFIFO entry(root_ / "usr/share/applications/pipe.desktop"), list(root_ / "home/.config/gnome-mimeapps.list"),
        globs(root_ / "home/.local/share/mime/globs2");
    DesktopApplications desktop(directories_);
    EXPECT_EQ(desktop.mimeTypeForFile("photo.png"), "image/png");
    EXPECT_TRUE(desktop.openWithMenu("/pictures/photo.png", true));
    EXPECT_FALSE(entry.wasNeeded());
    EXPECT_FALSE(list.wasNeeded());
    EXPECT_FALSE(globs.wasNeeded());
}

TEST_F(DesktopApplicationsTest, DefaultComesFirstThenTheOthersWithoutIt) {
    DesktopApplications desktop(directories_);
    auto menu = desktop.openWithMenu("/pictures/photo.png", true);
    ASSERT_TRUE(menu);
    EXPECT_EQ(menu->title, "Open with\u2026");
    // The missing default is passed over; the hidden and the non-application entries never appear.
    EXPECT_EQ(titles(*menu), (std::vector<std::string>{"Viewer", "---", "My Editor", "nameless"}));
    EXPECT_EQ(menu->items[0].representedObject, root_ / "usr/share/applications/viewer.desktop");
    EXPECT_EQ(menu->items[0].iconName, "viewer-icon");
    EXPECT_EQ(menu->items[2].representedObject, root_ / "home/.local/share/applications/editor.desktop");
    EXPECT_EQ(menu->items[2].iconName, DesktopApplications::kGenericApplicationIcon);

    auto plain = desktop.openWithMenu("/pictures/photo.png", false);
    ASSERT_TRUE(plain);
    for (const auto& item : plain->items)
        EXPECT_FALSE(item.iconName) << item.title;
}

TEST_F(DesktopApplicationsTest, WithoutDefaultThereIsNoSeparator) {
    DesktopApplications desktop(directories_);
    // The alias image/jpg counts as image/jpeg, but mimeapps.list removes that association.
    auto jpeg = desktop.openWithMenu("photo.jpg", false);
    ASSERT_TRUE(jpeg);
    EXPECT_EQ(titles(*jpeg), (std::vector<std::string>{"Viewer"}));
    EXPECT_FALSE(desktop.defaultApplicationForFile("photo.jpg"));

    // Added associations come first, then the entries of the parent type; escapes in names are resolved.
    auto material = desktop.openWithMenu("material.pbr", false);
    ASSERT_TRUE(material);
    EXPECT_EQ(titles(*material), (std::vector<std::string>{"My Editor", "JSON Tool"}));

    // Every text type is also text/plain.
    auto log = desktop.applicationsForFile("server.log");
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].desktopId, "notes.desktop");

    EXPECT_FALSE(desktop.openWithMenu("file.unknown", true)) << "no application, no menu";
    EXPECT_EQ(desktop.applicationsForFile("photo.jpg")[0].desktopId, "viewer.desktop");
}

TEST_F(DesktopApplicationsTest, DesktopSpecificListsOutrankTheGeneralOne) {
    directories_.currentDesktops = {"gnome"};
    DesktopApplications desktop(directories_);
    auto chosen = desktop.defaultApplicationForFile("photo.png");
    ASSERT_TRUE(chosen);
    EXPECT_EQ(chosen->desktopId, "editor.desktop");
    EXPECT_EQ(chosen->name, "My Editor");
    auto menu = desktop.openWithMenu("photo.png", false);
    ASSERT_TRUE(menu);
    EXPECT_EQ(titles(*menu), (std::vector<std::string>{"My Editor", "---", "nameless", "Viewer"}));
}

TEST_F(DesktopApplicationsTest, EnvironmentNamesTheFolders) {
    auto set = [](const char* name, const std::string& value) { ::setenv(name, value.c_str(), 1); };
    std::vector<std::pair<std::string, std::optional<std::string>>> saved;
    for (const char* name :
         {"XDG_DATA_HOME", "XDG_DATA_DIRS", "XDG_CONFIG_HOME", "XDG_CONFIG_DIRS", "XDG_CURRENT_DESKTOP"}) {
        const char* value = std::getenv(name);
        saved.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
    }
    set("XDG_DATA_HOME", directories_.dataHome.string());
    set("XDG_DATA_DIRS", "relative/ignored:" + directories_.dataDirs[0].string());
    set("XDG_CONFIG_HOME", directories_.configHome.string());
    ::unsetenv("XDG_CONFIG_DIRS");
    set("XDG_CURRENT_DESKTOP", "ubuntu:GNOME");

    auto fromEnvironment = XDGDirectories::fromEnvironment();
    for (const auto& [name, value] : saved) {
        if (value) {
            ::setenv(name.c_str(), value->c_str(), 1);
        } else {
            ::unsetenv(name.c_str());
        }
    }
    EXPECT_EQ(fromEnvironment.dataDirs, directories_.dataDirs);
    EXPECT_EQ(fromEnvironment.configDirs, std::vector<fs::path>{"/etc/xdg"});
    EXPECT_EQ(fromEnvironment.currentDesktops, (std::vector<std::string>{"ubuntu", "gnome"}));
    EXPECT_EQ(DesktopApplications(fromEnvironment).defaultApplicationForFile("a.png")->desktopId, "editor.desktop");
}

} // namespace
