// The desktop's "open with" knowledge, without any interface: the MIME type of a file from the shared MIME database,
// the applications whose desktop entries open that type, the default one from mimeapps.list, and the model of the
// "Open with…" menu the application builds its widgets from.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace platform::foundation {

// The XDG base folders the lookups search, most important first.
struct XDGDirectories {
    std::filesystem::path dataHome;                // $XDG_DATA_HOME, else ~/.local/share
    std::vector<std::filesystem::path> dataDirs;   // $XDG_DATA_DIRS, else /usr/local/share:/usr/share
    std::filesystem::path configHome;              // $XDG_CONFIG_HOME, else ~/.config
    std::vector<std::filesystem::path> configDirs; // $XDG_CONFIG_DIRS, else /etc/xdg
    std::vector<std::string> currentDesktops;      // $XDG_CURRENT_DESKTOP, lower case ("gnome", "kde")

    // Read from the environment; relative paths in the variables are ignored, as the base-directory rules say.
    static XDGDirectories fromEnvironment();
};

// One installed application, from its desktop entry.
struct DesktopApplication {
    std::string desktopId;             // "org.gnome.eog.desktop"
    std::filesystem::path desktopFile; // where the entry was found
    std::string name;                  // the entry's Name, else the desktop file's stem
    std::optional<std::string> iconName;
    bool operator==(const DesktopApplication&) const = default;
};

struct OpenWithMenuItem {
    bool isSeparator = false;
    std::string title;
    std::filesystem::path representedObject; // the application's desktop file; opening goes through it
    std::optional<std::string> iconName;     // set only when the menu was asked for icons
    bool operator==(const OpenWithMenuItem&) const = default;
};

struct OpenWithMenu {
    static constexpr const char* kTitle = "Open with\u2026";
    std::string title = kTitle;
    std::vector<OpenWithMenuItem> items;
};

// The value of a key in a desktop entry's "Desktop Entry" group, its escapes (\s \n \t \r \\) resolved; none when the
// file cannot be read or has no such key.
std::optional<std::string> desktopEntryValue(const std::filesystem::path& desktopFile, const std::string& key);

class DesktopApplications {
public:
    // The icon of an application whose entry names none.
    static constexpr const char* kGenericApplicationIcon = "application-x-executable";

    explicit DesktopApplications(XDGDirectories directories = XDGDirectories::fromEnvironment());

    // "inode/directory" for a folder; else the best glob match of the file's name; "application/octet-stream" when
    // no glob matches. Only the name is looked at (file contents are not sniffed).
    std::string mimeTypeForFile(const std::filesystem::path& file) const;

    // Every application that opens the file's type or one of its parent types: the associations added in
    // mimeapps.list first, then the entries that list the type, without those removed in mimeapps.list.
    std::vector<DesktopApplication> applicationsForFile(const std::filesystem::path& file) const;

    // The installed application that mimeapps.list names as default for the type (or a parent type); none when
    // no default is set.
    std::optional<DesktopApplication> defaultApplicationForFile(const std::filesystem::path& file) const;

    // None when no application opens the file. Otherwise the default application's item and a separator (when
    // there is a default), then an item for every other application in list order.
    std::optional<OpenWithMenu> openWithMenu(const std::filesystem::path& file, bool showIcon) const;

private:
    XDGDirectories directories_;
};

} // namespace platform::foundation
