#include "SurfkitCore/PBRFilter/SettingsManager.h"

#include <ctime>
#include <span>
#include <system_error>

#include "Platform/Foundation/AtomicFile.h"
#include "Platform/Foundation/BackupSave.h"
#include "Platform/Foundation/Bundle.h"
#include "Platform/Foundation/Logger.h"
#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/Foundation/StandardPaths.h"
#include "SurfkitCore/PBRConfiguration/DefaultFilterSettings.h"

namespace surfkit {

namespace fs = std::filesystem;
namespace fnd = platform::foundation;

namespace {

constexpr const char* settingsSuffix = ".settings";
constexpr const char* backupSuffix = "-backup";
constexpr const char* settingsExtension = "json";
constexpr const char* backupExtension = "json.backup";

constexpr const char* undecodableSuffix = "-undecodable-";
constexpr const char* logCategory = "SettingsManager";

// The local time as "20240131-235959", for names that sort by date.
std::string timeStamp() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y%m%d-%H%M%S", &local);
    return text;
}

bool decodes(std::span<const std::uint8_t> bytes) {
    try {
        (void)Settings::fromJsonData(std::string(bytes.begin(), bytes.end()));
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

} // namespace

SettingsManager& SettingsManager::shared() {
    // Never destroyed, so that users running during the process's exit still find it.
    static SettingsManager* manager = new SettingsManager();
    return *manager;
}

SettingsManager::SettingsManager() : SettingsManager(defaultConfigurationPath()) {}

SettingsManager::SettingsManager(std::optional<fs::path> configurationPath, std::string bundleIdentifier)
    : configurationPath_(std::move(configurationPath)),
      bundleIdentifier_(bundleIdentifier.empty() ? std::string(fallbackIdentifier) : std::move(bundleIdentifier)) {}

const FilterSettingDictionary& SettingsManager::defaultFilterSettings() {
    std::call_once(loaded_, [this] { defaults_ = &DefaultFilterSettings::shared(); });
    return *defaults_;
}

void SettingsManager::setDefaultFilterSettings(FilterSettingDictionary settings) {
    std::call_once(loaded_, [] {});
    replacedDefaults_ = std::move(settings);
    defaults_ = &replacedDefaults_;
}

FilterSettingDictionary SettingsManager::loadDefaultFilterSettings(const std::optional<std::filesystem::path>& file) {
    return DefaultFilterSettings::load(file);
}

std::optional<fs::path> SettingsManager::defaultConfigurationPath() {
    return fnd::applicationSupportFolder();
}

std::string SettingsManager::mainBundleIdentifier() {
    const std::string& identifier = fnd::Bundle::main().identifier();
    return identifier.empty() ? std::string(fallbackIdentifier) : identifier;
}

std::string SettingsManager::settingsFileName() const {
    return bundleIdentifier_ + settingsSuffix + "." + settingsExtension;
}

std::string SettingsManager::backupFileName() const {
    return bundleIdentifier_ + settingsSuffix + backupSuffix + "." + backupExtension;
}

std::optional<fs::path> SettingsManager::settingsFileURL() const {
    if (!configurationPath_) return std::nullopt;
    return *configurationPath_ / settingsFileName();
}

std::optional<fs::path> SettingsManager::backupFileURL() const {
    if (!configurationPath_) return std::nullopt;
    return *configurationPath_ / backupFileName();
}

void SettingsManager::loadSettingLocked() const {
    if (settingLoaded_) return;
    settingLoaded_ = true;
    auto file = settingsFileURL();
    std::error_code error;
    if (!file || !fs::exists(*file, error)) return;
    try {
        setting_ = Settings::fromJsonData(fnd::readFileText(*file));
    } catch (const std::exception& failure) {
        // An unreadable or foreign file leaves the store empty. It stays on disk, and the next save keeps a copy of
        // it aside before its backup can be replaced.
        fnd::logWarning(logCategory, "The settings file \"" + file->string() + "\" is not used: " + failure.what());
        setting_ = Settings();
    }
}

Settings SettingsManager::setting() const {
    std::lock_guard lock(mutex_);
    loadSettingLocked();
    return setting_;
}

void SettingsManager::setSetting(Settings setting) {
    std::lock_guard lock(mutex_);
    loadSettingLocked();
    setting_ = std::move(setting);
}

void SettingsManager::setDefaultFilterSetting(const FilterSetting& setting, FilterName forKey) {
    std::lock_guard lock(mutex_);
    loadSettingLocked();
    setting_.defaults.insert_or_assign(rawValue(forKey), setting);
}

void SettingsManager::removeDefaultFilterSetting(FilterName name) {
    {
        std::lock_guard lock(mutex_);
        loadSettingLocked();
        if (setting_.defaults.erase(rawValue(name)) == 0) return;
    }
    fnd::NotificationCenter::defaultCenter().post(NotificationNames::defaultSettingChanged, this,
                                                  {{NotificationNames::mapKey, rawValue(name)}});
}

std::optional<FilterSetting> SettingsManager::defaultFilterSetting(FilterName forKey) const {
    std::lock_guard lock(mutex_);
    loadSettingLocked();
    auto it = setting_.defaults.find(rawValue(forKey));
    if (it == setting_.defaults.end()) return std::nullopt;
    return it->second;
}

void SettingsManager::addSetting(const FilterValues& values, const std::string& forKey) {
    std::lock_guard lock(mutex_);
    loadSettingLocked();
    setting_.filters.insert_or_assign(forKey, values);
}

void SettingsManager::removeSetting(const std::string& name) {
    std::lock_guard lock(mutex_);
    loadSettingLocked();
    setting_.filters.erase(name);
}

std::optional<FilterValues> SettingsManager::filterValues(const std::string& forKey) const {
    std::lock_guard lock(mutex_);
    loadSettingLocked();
    auto it = setting_.filters.find(forKey);
    if (it == setting_.filters.end()) return std::nullopt;
    return it->second;
}

void SettingsManager::setSaveHook(SaveHook hook) {
    std::lock_guard lock(mutex_);
    saveHook_ = std::move(hook);
}

std::string SettingsManager::undecodableFileName(const std::string& stamp) const {
    return bundleIdentifier_ + settingsSuffix + undecodableSuffix + stamp + "." + backupExtension;
}

void SettingsManager::save() {
    {
        // Held over the whole write, so that two saves never interleave their steps.
        std::lock_guard lock(mutex_);
        loadSettingLocked();
        if (!configurationPath_)
            throw fnd::FileError(settingsFileName(), "There is no support folder to keep the settings in.");
        const fs::path& folder = *configurationPath_;
        fnd::BackupSave save;
        save.file = folder / settingsFileName();
        save.backup = folder / backupFileName();
        save.hook = saveHook_;
        save.previousIsSound = decodes;
        save.keptAside = [&] {
            fs::path aside = folder / undecodableFileName(timeStamp());
            fnd::logWarning(logCategory, "The settings file did not decode; it is kept as \"" + aside.string() + "\".");
            return aside;
        };
        save.run([this] {
            std::string text;
            try {
                text = setting_.toJson().dump(2, ' ', false, OrderedJson::error_handler_t::strict);
            } catch (const nlohmann::json::exception& failure) {
                throw fnd::Error("EncodingError", 0, "The settings could not be encoded.", failure.what());
            }
            text.push_back('\n');
            return text;
        });
    }
    fnd::NotificationCenter::defaultCenter().post(NotificationNames::settingsSaved, this);
}

} // namespace surfkit
