#include "Platform/Foundation/DesktopApplications.h"

#include <algorithm>
#include <cstdlib>
#include <fnmatch.h>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string_view>

#include "Platform/Foundation/AtomicFile.h"

namespace platform::foundation {

namespace fs = std::filesystem;

namespace {

constexpr const char* kDirectoryType = "inode/directory";
constexpr const char* kUnknownType = "application/octet-stream";
constexpr const char* kDesktopEntryGroup = "Desktop Entry";
constexpr const char* kDefaultApplicationsGroup = "Default Applications";
constexpr const char* kAddedAssociationsGroup = "Added Associations";
constexpr const char* kRemovedAssociationsGroup = "Removed Associations";

std::string trimmed(std::string_view text) {
    auto begin = text.find_first_not_of(" \t\r");
    if (begin == std::string_view::npos) return {};
    auto end = text.find_last_not_of(" \t\r");
    return std::string(text.substr(begin, end - begin + 1));
}

std::string lowercased(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

std::vector<std::string> splitList(std::string_view text, char separator) {
    std::vector<std::string> parts;
    std::string current;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == separator) {
            current.push_back(separator);
            ++i;
        } else if (text[i] == separator) {
            if (!trimmed(current).empty()) parts.push_back(trimmed(current));
            current.clear();
        } else {
            current.push_back(text[i]);
        }
    }
    if (!trimmed(current).empty()) parts.push_back(trimmed(current));
    return parts;
}

// A desktop-entry string value with its escapes (\s \n \t \r \\) resolved.
std::string unescaped(std::string_view text) {
    std::string result;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\' || i + 1 == text.size()) {
            result.push_back(text[i]);
            continue;
        }
        char next = text[++i];
        switch (next) {
        case 's':
            result.push_back(' ');
            break;
        case 'n':
            result.push_back('\n');
            break;
        case 't':
            result.push_back('\t');
            break;
        case 'r':
            result.push_back('\r');
            break;
        case '\\':
            result.push_back('\\');
            break;
        default:
            result.push_back('\\');
            result.push_back(next);
        }
    }
    return result;
}

// The groups of a key file (desktop entries, mimeapps.list): group name -> key -> raw value. Later duplicates of a
// key in one group are ignored, as the first one is the one that counts.
using KeyFile = std::map<std::string, std::map<std::string, std::string>>;

// The lines of a regular file, or none: a FIFO among the desktop's files must not block a look-up.
std::optional<std::istringstream> readLines(const fs::path& path) {
    try {
        return std::istringstream(readFileText(path));
    } catch (const FileError&) {
        return std::nullopt;
    }
}

std::optional<KeyFile> readKeyFile(const fs::path& path) {
    auto lines = readLines(path);
    if (!lines) return std::nullopt;
    std::istream& in = *lines;
    KeyFile groups;
    std::string group;
    std::string line;
    while (std::getline(in, line)) {
        std::string text = trimmed(line);
        if (text.empty() || text.front() == '#') continue;
        if (text.front() == '[' && text.back() == ']') {
            group = text.substr(1, text.size() - 2);
            groups[group];
            continue;
        }
        auto equals = text.find('=');
        if (group.empty() || equals == std::string::npos) continue;
        groups[group].emplace(trimmed(std::string_view(text).substr(0, equals)),
                              trimmed(std::string_view(text).substr(equals + 1)));
    }
    return groups;
}

std::vector<fs::path> pathListFromEnvironment(const char* variable, std::vector<fs::path> fallback) {
    const char* value = std::getenv(variable);
    if (!value || !*value) return fallback;
    std::vector<fs::path> paths;
    for (const auto& part : splitList(value, ':')) {
        if (fs::path(part).is_absolute()) paths.emplace_back(part);
    }
    return paths.empty() ? fallback : paths;
}

fs::path pathFromEnvironment(const char* variable, const fs::path& fallback) {
    const char* value = std::getenv(variable);
    if (value && *value && fs::path(value).is_absolute()) return value;
    return fallback;
}

struct Glob {
    int weight = 50;
    std::string pattern;
    std::string mimeType;
    bool caseSensitive = false;
    std::size_t order = 0; // position over all folders, most important first
};

struct Association {
    std::vector<std::string> defaults;
    std::vector<std::string> added;
    std::set<std::string> removed;
};

// Everything the lookups need, read from disk for one question.
class Database {
public:
    explicit Database(const XDGDirectories& directories) {
        std::vector<fs::path> dataDirs;
        if (!directories.dataHome.empty()) dataDirs.push_back(directories.dataHome);
        dataDirs.insert(dataDirs.end(), directories.dataDirs.begin(), directories.dataDirs.end());
        for (const auto& dir : dataDirs)
            readMimeFolder(dir / "mime");
        for (const auto& dir : dataDirs)
            readApplicationsFolder(dir / "applications");

        std::vector<fs::path> listFolders;
        if (!directories.configHome.empty()) listFolders.push_back(directories.configHome);
        listFolders.insert(listFolders.end(), directories.configDirs.begin(), directories.configDirs.end());
        for (const auto& dir : dataDirs)
            listFolders.push_back(dir / "applications");
        for (const auto& folder : listFolders) {
            for (const auto& desktop : directories.currentDesktops)
                readMimeAppsList(folder / (desktop + "-mimeapps.list"));
            readMimeAppsList(folder / "mimeapps.list");
        }
    }

    std::string mimeTypeForFile(const fs::path& file) const {
        std::error_code ec;
        if (fs::is_directory(file, ec)) return kDirectoryType;
        std::string name = file.filename().string();
        if (name.empty()) name = file.parent_path().filename().string();
        const Glob* best = nullptr;
        auto isLiteral = [](const std::string& pattern) { return pattern.find_first_of("*?[") == std::string::npos; };
        auto better = [&](const Glob& a, const Glob& b) {
            if (isLiteral(a.pattern) != isLiteral(b.pattern)) return isLiteral(a.pattern);
            if (a.weight != b.weight) return a.weight > b.weight;
            if (a.pattern.size() != b.pattern.size()) return a.pattern.size() > b.pattern.size();
            return a.order < b.order;
        };
        for (const auto& glob : globs_) {
            int flags = glob.caseSensitive ? 0 : FNM_CASEFOLD;
            if (::fnmatch(glob.pattern.c_str(), name.c_str(), flags) != 0) continue;
            if (!best || better(glob, *best)) best = &glob;
        }
        return best ? canonicalType(best->mimeType) : kUnknownType;
    }

    // The type and its parents, nearest first.
    std::vector<std::string> typeAndParents(const std::string& type) const {
        std::vector<std::string> types{canonicalType(type)};
        for (std::size_t i = 0; i < types.size(); ++i) {
            std::vector<std::string> parents;
            auto range = parents_.equal_range(types[i]);
            for (auto it = range.first; it != range.second; ++it)
                parents.push_back(canonicalType(it->second));
            if (types[i].rfind("text/", 0) == 0) parents.emplace_back("text/plain");
            for (const auto& parent : parents) {
                if (std::find(types.begin(), types.end(), parent) == types.end()) types.push_back(parent);
            }
        }
        return types;
    }

    std::vector<DesktopApplication> applicationsFor(const std::string& type) const {
        std::vector<DesktopApplication> result;
        std::set<std::string> seen;
        // Added associations were already measured against the removals of files that outrank them; the
        // entries' own MimeType lists give way to every removal.
        auto add = [&](const std::string& id, const std::string* removedFor) {
            if (seen.count(id) != 0 || (removedFor && isRemoved(id, *removedFor))) return;
            auto found = applications_.find(id);
            if (found == applications_.end() || !found->second) return;
            seen.insert(id);
            result.push_back(*found->second);
        };
        for (const auto& candidate : typeAndParents(type)) {
            if (auto found = associations_.find(candidate); found != associations_.end()) {
                for (const auto& id : found->second.added)
                    add(id, nullptr);
            }
            for (const auto& id : applicationOrder_) {
                auto types = mimeTypes_.find(id);
                if (types == mimeTypes_.end()) continue;
                bool opens = std::any_of(types->second.begin(), types->second.end(),
                                         [&](const std::string& listed) { return canonicalType(listed) == candidate; });
                if (opens) add(id, &candidate);
            }
        }
        return result;
    }

    std::optional<DesktopApplication> defaultFor(const std::string& type) const {
        for (const auto& candidate : typeAndParents(type)) {
            auto found = associations_.find(candidate);
            if (found == associations_.end()) continue;
            for (const auto& id : found->second.defaults) {
                auto application = applications_.find(id);
                if (application != applications_.end() && application->second) return *application->second;
            }
        }
        return std::nullopt;
    }

private:
    std::string canonicalType(const std::string& type) const {
        auto found = aliases_.find(lowercased(type));
        return found == aliases_.end() ? lowercased(type) : found->second;
    }

    bool isRemoved(const std::string& id, const std::string& type) const {
        auto found = associations_.find(type);
        return found != associations_.end() && found->second.removed.count(id) != 0;
    }

    void readMimeFolder(const fs::path& folder) {
        std::string line;
        if (auto globs2 = readLines(folder / "globs2")) {
            // weight:type:pattern[:flags]
            while (std::getline(*globs2, line)) {
                if (line.empty() || line.front() == '#') continue;
                auto first = line.find(':');
                auto second = first == std::string::npos ? first : line.find(':', first + 1);
                if (second == std::string::npos) continue;
                Glob glob;
                glob.weight = std::atoi(line.substr(0, first).c_str());
                glob.mimeType = line.substr(first + 1, second - first - 1);
                std::string rest = line.substr(second + 1);
                auto third = rest.find(':');
                glob.pattern = rest.substr(0, third);
                if (third != std::string::npos) {
                    for (const auto& flag : splitList(rest.substr(third + 1), ','))
                        glob.caseSensitive |= flag == "cs";
                }
                addGlob(std::move(glob));
            }
        } else if (auto globs = readLines(folder / "globs")) {
            // type:pattern, the older form without weights
            while (std::getline(*globs, line)) {
                if (line.empty() || line.front() == '#') continue;
                auto colon = line.find(':');
                if (colon == std::string::npos) continue;
                Glob glob;
                glob.mimeType = line.substr(0, colon);
                glob.pattern = line.substr(colon + 1);
                addGlob(std::move(glob));
            }
        }
        readPairs(folder / "aliases", [this](const std::string& alias, const std::string& type) {
            aliases_.emplace(lowercased(alias), lowercased(type));
        });
        readPairs(folder / "subclasses", [this](const std::string& type, const std::string& parent) {
            parents_.emplace(lowercased(type), lowercased(parent));
        });
    }

    void addGlob(Glob glob) {
        if (glob.pattern.empty() || glob.mimeType.empty() || glob.pattern == "__NOGLOBS__") return;
        glob.order = globs_.size();
        globs_.push_back(std::move(glob));
    }

    template <typename Body> static void readPairs(const fs::path& path, Body body) {
        auto in = readLines(path);
        std::string line;
        while (in && std::getline(*in, line)) {
            if (line.empty() || line.front() == '#') continue;
            auto blank = line.find(' ');
            if (blank == std::string::npos) continue;
            body(line.substr(0, blank), trimmed(std::string_view(line).substr(blank + 1)));
        }
    }

    void readApplicationsFolder(const fs::path& folder) {
        std::error_code ec;
        if (!fs::is_directory(folder, ec)) return;
        std::vector<fs::path> files;
        for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
            if (it->path().extension() == ".desktop" && it->is_regular_file(ec)) files.push_back(it->path());
        }
        std::sort(files.begin(), files.end());
        for (const auto& file : files) {
            // The desktop-file id is the path below applications/ with "/" turned into "-".
            std::string id = file.lexically_relative(folder).generic_string();
            std::replace(id.begin(), id.end(), '/', '-');
            if (applications_.count(id) != 0) continue; // a more important folder already has this id
            readDesktopEntry(id, file);
        }
    }

    void readDesktopEntry(const std::string& id, const fs::path& file) {
        auto keyFile = readKeyFile(file);
        if (!keyFile) return;
        auto group = keyFile->find(kDesktopEntryGroup);
        std::map<std::string, std::string> empty;
        const auto& keys = group == keyFile->end() ? empty : group->second;
        auto value = [&](const char* key) -> std::optional<std::string> {
            auto found = keys.find(key);
            if (found == keys.end()) return std::nullopt;
            return unescaped(found->second);
        };
        // A hidden entry stands for a deleted one: it also hides the same id in less important folders.
        if (value("Type") != "Application" || value("Hidden") == "true") {
            applications_.emplace(id, std::nullopt);
            return;
        }
        DesktopApplication application;
        application.desktopId = id;
        application.desktopFile = file;
        application.name = value("Name").value_or("");
        if (application.name.empty()) application.name = file.stem().string();
        application.iconName = value("Icon");
        if (application.iconName && application.iconName->empty()) application.iconName.reset();
        applications_.emplace(id, application);
        applicationOrder_.push_back(id);
        if (auto types = keys.find("MimeType"); types != keys.end()) mimeTypes_[id] = splitList(types->second, ';');
    }

    void readMimeAppsList(const fs::path& path) {
        auto keyFile = readKeyFile(path);
        if (!keyFile) return;
        auto each = [&](const char* groupName, auto body) {
            auto group = keyFile->find(groupName);
            if (group == keyFile->end()) return;
            for (const auto& [type, list] : group->second) {
                for (const auto& id : splitList(list, ';'))
                    body(canonicalType(type), id);
            }
        };
        // Removals first, so that a file's own additions are measured against removals of more important files
        // and of itself.
        each(kRemovedAssociationsGroup,
             [&](const std::string& type, const std::string& id) { associations_[type].removed.insert(id); });
        each(kAddedAssociationsGroup, [&](const std::string& type, const std::string& id) {
            auto& association = associations_[type];
            if (association.removed.count(id) == 0) association.added.push_back(id);
        });
        each(kDefaultApplicationsGroup,
             [&](const std::string& type, const std::string& id) { associations_[type].defaults.push_back(id); });
    }

    std::vector<Glob> globs_;
    std::map<std::string, std::string> aliases_;
    std::multimap<std::string, std::string> parents_;
    std::map<std::string, std::optional<DesktopApplication>> applications_; // none: hidden (deleted) entry
    std::vector<std::string> applicationOrder_;
    std::map<std::string, std::vector<std::string>> mimeTypes_;
    std::map<std::string, Association> associations_;
};

} // namespace

XDGDirectories XDGDirectories::fromEnvironment() {
    XDGDirectories directories;
    const char* home = std::getenv("HOME");
    fs::path homePath = home && *home ? fs::path(home) : fs::path();
    directories.dataHome =
        pathFromEnvironment("XDG_DATA_HOME", homePath.empty() ? fs::path() : homePath / ".local/share");
    directories.dataDirs = pathListFromEnvironment("XDG_DATA_DIRS", {"/usr/local/share", "/usr/share"});
    directories.configHome =
        pathFromEnvironment("XDG_CONFIG_HOME", homePath.empty() ? fs::path() : homePath / ".config");
    directories.configDirs = pathListFromEnvironment("XDG_CONFIG_DIRS", {"/etc/xdg"});
    if (const char* desktops = std::getenv("XDG_CURRENT_DESKTOP")) {
        for (const auto& desktop : splitList(desktops, ':'))
            directories.currentDesktops.push_back(lowercased(desktop));
    }
    return directories;
}

std::optional<std::string> desktopEntryValue(const fs::path& desktopFile, const std::string& key) {
    const auto keyFile = readKeyFile(desktopFile);
    if (!keyFile) return std::nullopt;
    const auto group = keyFile->find(kDesktopEntryGroup);
    if (group == keyFile->end()) return std::nullopt;
    const auto found = group->second.find(key);
    if (found == group->second.end()) return std::nullopt;
    return unescaped(found->second);
}

DesktopApplications::DesktopApplications(XDGDirectories directories) : directories_(std::move(directories)) {}

std::string DesktopApplications::mimeTypeForFile(const fs::path& file) const {
    return Database(directories_).mimeTypeForFile(file);
}

std::vector<DesktopApplication> DesktopApplications::applicationsForFile(const fs::path& file) const {
    Database database(directories_);
    return database.applicationsFor(database.mimeTypeForFile(file));
}

std::optional<DesktopApplication> DesktopApplications::defaultApplicationForFile(const fs::path& file) const {
    Database database(directories_);
    return database.defaultFor(database.mimeTypeForFile(file));
}

std::optional<OpenWithMenu> DesktopApplications::openWithMenu(const fs::path& file, bool showIcon) const {
    Database database(directories_);
    std::string type = database.mimeTypeForFile(file);
    auto applications = database.applicationsFor(type);
    auto defaultApplication = database.defaultFor(type);
    if (applications.empty() && !defaultApplication) return std::nullopt;

    auto itemFor = [showIcon](const DesktopApplication& application) {
        OpenWithMenuItem item;
        item.title = application.name;
        item.representedObject = application.desktopFile;
        if (showIcon) item.iconName = application.iconName.value_or(kGenericApplicationIcon);
        return item;
    };
    OpenWithMenu menu;
    if (defaultApplication) {
        menu.items.push_back(itemFor(*defaultApplication));
        OpenWithMenuItem separator;
        separator.isSeparator = true;
        menu.items.push_back(separator);
    }
    for (const auto& application : applications) {
        if (defaultApplication && application.desktopId == defaultApplication->desktopId) continue;
        menu.items.push_back(itemFor(application));
    }
    return menu;
}

} // namespace platform::foundation
