// The process-wide store of the map filters' settings: the factory default recipes, read once from the package
// resource "DefaultFilterSetting.json", and the user's own settings (presets and default recipes), kept in a JSON
// file in the program's support folder with one backup generation.
#pragma once

#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "Platform/Foundation/BackupSave.h"
#include "SurfkitCore/PBRConfiguration/DefaultFilterSettings.h"
#include "SurfkitCore/PBRConfiguration/FilterName.h"
#include "SurfkitCore/PBRConfiguration/FilterSetting.h"
#include "SurfkitCore/PBRFilter/Settings.h"

namespace surfkit {

class SettingsManager {
public:
    struct NotificationNames {
        static constexpr const char* settingsSaved = "settingsSavedNotification";
        static constexpr const char* defaultSettingChanged = "defaultSettingChanged";
        // The user-info key of "defaultSettingChanged": the raw map name whose default went (a std::string).
        static constexpr const char* mapKey = "key";
    };

    // The steps save() runs, in order; a save hook is told of each one before it runs.
    using SaveStep = platform::foundation::SaveStep;
    using SaveHook = platform::foundation::SaveHook;

    static SettingsManager& shared();

    // A store over a given support folder; the settings file is named after bundleIdentifier (see settingsFileName).
    // The file is read on the first use of the user's settings, not here.
    explicit SettingsManager(std::optional<std::filesystem::path> configurationPath,
                             std::string bundleIdentifier = mainBundleIdentifier());
    SettingsManager(const SettingsManager&) = delete;
    SettingsManager& operator=(const SettingsManager&) = delete;

    // The factory default recipe of each map by map name; empty when the resource is missing or does not decode.
    // Loaded on first use, then the same dictionary for the life of the process.
    const FilterSettingDictionary& defaultFilterSettings();
    // Replaces the factory defaults (loaded or not; the resource is then never read). Must not run while another
    // thread reads them.
    void setDefaultFilterSettings(FilterSettingDictionary settings);

    // Reads a file of default recipes; empty on any failure.
    static FilterSettingDictionary loadDefaultFilterSettings(const std::optional<std::filesystem::path>& file);

    static constexpr const char* defaultFilterSettingResource = DefaultFilterSettings::resourceName;

    // The user's settings: those of the settings file when it was read and decoded, else empty ones. The file is read
    // once, on the first use of any of the members below; later changes of the file are not seen.
    Settings setting() const;
    void setSetting(Settings setting);

    // The support folder: $XDG_DATA_HOME (when absolute, else ~/.local/share) plus the main program's name; none
    // without a home folder. None means there is nothing to read and save() fails.
    const std::optional<std::filesystem::path>& configurationPath() const { return configurationPath_; }
    static std::optional<std::filesystem::path> defaultConfigurationPath();

    // The main program's identifier, or the maker's prefix when it has none.
    static std::string mainBundleIdentifier();
    static constexpr const char* fallbackIdentifier = "org.lumatex";
    // "<identifier>.settings.json" and "<identifier>.settings-backup.json.backup".
    std::string settingsFileName() const;
    std::string backupFileName() const;
    // "<identifier>.settings-undecodable-<stamp>.json.backup": where save() keeps a settings file that did not
    // decode, so that it survives the backups of later saves.
    std::string undecodableFileName(const std::string& stamp) const;
    std::optional<std::filesystem::path> settingsFileURL() const;
    std::optional<std::filesystem::path> backupFileURL() const;

    // In-memory changes; only save() writes them.
    void setDefaultFilterSetting(const FilterSetting& setting, FilterName forKey);
    // Posts "defaultSettingChanged" (object: this store; "key": the map's raw name) when there was a default to
    // remove.
    void removeDefaultFilterSetting(FilterName name);
    std::optional<FilterSetting> defaultFilterSetting(FilterName forKey) const;
    void addSetting(const FilterValues& values, const std::string& forKey);
    void removeSetting(const std::string& name);
    std::optional<FilterValues> filterValues(const std::string& forKey) const;

    // Writes the settings to the settings file and keeps the file it replaces as the backup (BackupSave), so that at
    // every moment the settings file is a complete one, old or new. A settings file that does not decode is also kept
    // under undecodableFileName (dated), since the next save's backup would replace it. Posts
    // "settingsSavedNotification" (object: this store) on success. Throws the first failure; then nothing is posted,
    // no temporary file is left and the settings file is as before (unless only the last step failed).
    void save();

    // Called before each step of save(), with the store locked (so the hook must not call the store); a hook that
    // throws stops the save there, as a failure of that step would.
    void setSaveHook(SaveHook hook);

private:
    SettingsManager();
    void loadSettingLocked() const;

    std::once_flag loaded_;
    const FilterSettingDictionary* defaults_ = nullptr;
    FilterSettingDictionary replacedDefaults_;

    std::optional<std::filesystem::path> configurationPath_;
    std::string bundleIdentifier_;
    // Guards the user's settings and the save hook.
    mutable std::mutex mutex_;
    mutable bool settingLoaded_ = false;
    mutable Settings setting_;
    SaveHook saveHook_;
};

} // namespace surfkit
