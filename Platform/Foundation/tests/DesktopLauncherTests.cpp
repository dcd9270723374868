#include "Platform/Foundation/DesktopLauncher.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <thread>

#include "Platform/Foundation/Error.h"
#include "Platform/Foundation/UUID.h"

using namespace platform::foundation;
namespace fs = std::filesystem;

namespace {

using Arguments = std::vector<std::string>;

DesktopLauncher::Entry entry(std::string exec) {
    DesktopLauncher::Entry made;
    made.exec = std::move(exec);
    made.name = "Viewer";
    made.icon = "viewer-icon";
    made.desktopFile = "/usr/share/applications/viewer.desktop";
    return made;
}

const std::vector<fs::path> twoFiles{"/photos/a b.jpg", "/photos/c%.png"};

} // namespace

TEST(DesktopLauncher, ExpandsFieldCodesAndKeepsQuotedArgumentsWhole) {
    struct Case {
        const char* exec;
        std::vector<fs::path> files;
        std::optional<Arguments> expected;
    };
    const Case cases[] = {
        {"viewer %f", twoFiles, Arguments{"viewer", "/photos/a b.jpg"}},
        {"viewer %F", twoFiles, Arguments{"viewer", "/photos/a b.jpg", "/photos/c%.png"}},
        {"viewer %u", twoFiles, Arguments{"viewer", "file:///photos/a%20b.jpg"}},
        {"viewer %U", twoFiles, Arguments{"viewer", "file:///photos/a%20b.jpg", "file:///photos/c%25.png"}},
        {"viewer --zoom=100%% %f", twoFiles, Arguments{"viewer", "--zoom=100%", "/photos/a b.jpg"}},
        {"\"/opt/My Viewer/bin/view\" \"two words\" \"say \\\"hi\\\" \\$HOME\" %F",
         {"/x.png"},
         Arguments{"/opt/My Viewer/bin/view", "two words", "say \"hi\" $HOME", "/x.png"}},
        // Shell syntax is nothing but text: no pipes, no variables, no globbing.
        {"viewer ; rm -rf $HOME * | cat %f",
         {"/x.png"},
         Arguments{"viewer", ";", "rm", "-rf", "$HOME", "*", "|", "cat", "/x.png"}},
        {"viewer %i --title %c %k %d %f",
         {"/x.png"},
         Arguments{"viewer", "--icon", "viewer-icon", "--title", "Viewer", "/usr/share/applications/viewer.desktop",
                   "/x.png"}},
        // Without files the codes for files go, and an argument that held only them with them.
        {"viewer %f %F %u --open=%U", {}, Arguments{"viewer", "--open="}},
        {"  viewer\t  %f  ", {"/x.png"}, Arguments{"viewer", "/x.png"}},
        {"viewer \"open", {"/x.png"}, std::nullopt},
        {"viewer %z", {"/x.png"}, std::nullopt},
        {"viewer 50%", {"/x.png"}, std::nullopt},
        {"%f", {}, std::nullopt},
        {"", {"/x.png"}, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DesktopLauncher::commandLine(entry(c.exec), c.files), c.expected) << c.exec;
}

TEST(DesktopLauncher, RunsTheEntrysProgramWithTheFilesAndReportsOneThatCannotStart) {
    const fs::path root = fs::temp_directory_path() / ("launch-" + UUID().uuidString());
    fs::create_directories(root);
    const fs::path out = root / "arguments.txt";
    const fs::path program = root / "record args";
    {
        std::ofstream script(program);
        script << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"" << out.string() << ".tmp\"\n"
               << "mv \"" << out.string() << ".tmp\" \"" << out.string() << "\"\n";
    }
    fs::permissions(program, fs::perms::owner_all);
    const fs::path desktop = root / "recorder.desktop";
    // The desktop file's own escapes: "\s" is a blank in the value.
    std::ofstream(desktop) << "[Desktop Entry]\nType=Application\nName=Recorder\n"
                           << "Exec=\"" << program.string() << "\" --name\\s%c %F\n";

    DesktopLauncher::launch(desktop, {"/photos/a b.jpg", "/photos/$(touch x).png"});
    for (int i = 0; i < 200 && !fs::exists(out); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::ifstream read(out);
    std::stringstream text;
    text << read.rdbuf();
    EXPECT_EQ(text.str(), "--name\nRecorder\n/photos/a b.jpg\n/photos/$(touch x).png\n");
    EXPECT_FALSE(fs::exists(root / "x"));

    const fs::path missing = root / "missing.desktop";
    std::ofstream(missing) << "[Desktop Entry]\nType=Application\nExec=" << (root / "no-such-program").string()
                           << " %f\n";
    EXPECT_THROW(DesktopLauncher::launch(missing, {"/x.png"}), Error);
    const fs::path commandless = root / "commandless.desktop";
    std::ofstream(commandless) << "[Desktop Entry]\nType=Application\nName=Nothing\n";
    EXPECT_THROW(DesktopLauncher::launch(commandless, {"/x.png"}), Error);
    fs::remove_all(root);
}
