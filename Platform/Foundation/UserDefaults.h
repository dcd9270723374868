// A program's settings: typed values by key in one JSON file per program, over defaults the program registers at
// start. Every change is written to disk atomically, so the file is always either the previous or the new one.
// Thread-safe.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Foundation/NotificationCenter.h"

namespace platform::foundation {

class UserDefaults {
public:
    using Json = nlohmann::json;
    // Called with the key and its value in force after the change (none: no value, neither set nor registered).
    using Observer = std::function<void(const std::string& key, const std::optional<Json>& value)>;

    // The defaults of this program, in defaultsFolder()/<program>.json; made on first use.
    static UserDefaults& standard();
    // The program's name for its defaults file ("lumatex", "lumatex-export-service" ...): set once at start, before
    // the first use of standard(). A name that is no plain file name is refused (std::invalid_argument).
    static void setProgramName(const std::string& name);
    static std::string programName();
    // $XDG_CONFIG_HOME/Lumatex when that is an absolute path, else ~/.config/Lumatex.
    static std::filesystem::path defaultsFolder();

    // Defaults kept in file (its folder is made on the first write). A file that cannot be read as a JSON object
    // is logged and ignored; it stays on disk untouched until the next change replaces it.
    explicit UserDefaults(std::filesystem::path file);
    UserDefaults(const UserDefaults&) = delete;
    UserDefaults& operator=(const UserDefaults&) = delete;

    const std::filesystem::path& filePath() const { return file_; }

    // Values in force: the stored one, else the registered one. Texts are read as numbers and flags as well
    // ("12", "1.5", "YES"/"true"), in the C locale; what does not convert gives false, 0 or none.
    bool boolValue(const std::string& key) const;
    long long integer(const std::string& key) const;
    double doubleValue(const std::string& key) const;
    std::optional<std::string> string(const std::string& key) const;
    std::optional<std::vector<std::string>> stringArray(const std::string& key) const;
    std::optional<Json> object(const std::string& key) const;

    void setBool(const std::string& key, bool value);
    void setInteger(const std::string& key, long long value);
    void setDouble(const std::string& key, double value);
    void setString(const std::string& key, const std::string& value);
    void setStringArray(const std::string& key, const std::vector<std::string>& value);
    // Any JSON value; a null removes the key.
    void setObject(const std::string& key, const Json& value);
    void removeObject(const std::string& key);

    // Values used for keys with no stored value; kept in memory only. Later registrations replace earlier ones.
    void registerDefaults(const std::map<std::string, Json>& defaults);

    // Calls observer after every change of the key's value in force, on the thread that made the change.
    ObserverToken observe(const std::string& key, Observer observer);

    // Writes the stored values again; false when the file could not be written (each failed write is also logged).
    bool synchronize();

private:
    std::optional<Json> valueLocked(const std::string& key) const;
    void change(const std::string& key, std::optional<Json> value);
    bool writeLocked();

    std::filesystem::path file_;
    mutable std::mutex mutex_;
    Json stored_ = Json::object();
    std::map<std::string, Json> registered_;
    NotificationCenter observers_;
};

} // namespace platform::foundation
