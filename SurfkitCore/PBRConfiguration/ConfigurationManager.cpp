#include "SurfkitCore/PBRConfiguration/ConfigurationManager.h"

#include <algorithm>
#include <cstdlib>
#include <system_error>

#include "Platform/Foundation/AtomicFile.h"
#include "Platform/Foundation/BackupSave.h"
#include "Platform/Foundation/Bundle.h"
#include "Platform/Foundation/StandardPaths.h"
#include "SurfkitCore/PBRConfiguration/TextSupport.h"

namespace surfkit {

namespace fs = std::filesystem;
namespace fnd = platform::foundation;

namespace {
const std::string configurationExtension = ".json";
const std::string backupSuffix = "-backup.json.backup";

} // namespace

ConfigurationManager& ConfigurationManager::shared() {
    static ConfigurationManager* manager = new ConfigurationManager(defaultConfigurationPath());
    return *manager;
}

ConfigurationManager::ConfigurationManager(std::optional<fs::path> configurationPath)
    : configurationPath_(std::move(configurationPath)) {}

std::optional<fs::path> ConfigurationManager::defaultConfigurationPath() {
    auto base = fnd::dataHome();
    if (!base) return std::nullopt;
    const std::string& displayName = fnd::Bundle::main().name();
    if (displayName.empty()) return std::nullopt;
    return *base / displayName;
}

const std::vector<fs::path>& ConfigurationManager::files() {
    if (!files_) {
        files_.emplace();
        std::error_code error;
        if (configurationPath_) {
            for (fs::directory_iterator it(*configurationPath_, error), end; !error && it != end; it.increment(error))
                if (it->path().extension() == configurationExtension) files_->push_back(it->path());
        }
        if (error) files_->clear();
        std::sort(files_->begin(), files_->end());
    }
    return *files_;
}

fs::path ConfigurationManager::folderOrThrow() const {
    if (!configurationPath_) throw fnd::FileError(fs::path(), "the application support folder is not known");
    return *configurationPath_;
}

void ConfigurationManager::checkName(const std::string& name, const fs::path& folder) {
    bool plain = !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
                 name.find('\0') == std::string::npos;
    if (!plain) throw fnd::FileError(folder / name, "the configuration name is not a plain file name");
}

void ConfigurationManager::saveConfiguration(const Configuration& configuration) {
    fs::path folder = folderOrThrow();
    std::string name = configuration.name.value_or(untitledName);
    checkName(name, folder);
    fnd::BackupSave save;
    save.file = folder / (name + configurationExtension);
    save.backup = folder / (name + backupSuffix);
    save.hook = saveHook_;
    save.run([&] { return configuration.encodedText(); });
}

void ConfigurationManager::configurationFor(const fs::path& url, const Handler& completionHandler) {
    fs::path file;
    std::string name;
    try {
        fs::path folder = folderOrThrow();
        std::string parent = url.string();
        while (parent.size() > 1 && parent.back() == '/')
            parent.pop_back();
        auto slash = parent.rfind('/');
        parent = slash == std::string::npos ? std::string(".") : parent.substr(0, slash == 0 ? 1 : slash);
        name = text::lastPathComponent(parent);
        checkName(name, folder);
        file = folder / (name + configurationExtension);
    } catch (const std::exception&) {
        completionHandler(std::nullopt, std::current_exception());
        return;
    }
    std::error_code error;
    if (!fs::exists(file, error)) {
        try {
            saveConfiguration(Configuration::withName(name));
        } catch (const std::exception&) {
            completionHandler(std::nullopt, std::current_exception());
            return;
        }
        files();
        if (std::find(files_->begin(), files_->end(), file) == files_->end()) files_->push_back(file);
    }
    // A file that does not decode is reported, never replaced by an empty configuration.
    std::optional<Configuration> configuration;
    std::exception_ptr failure;
    try {
        configuration = Configuration::readFile(file);
    } catch (const std::exception&) {
        failure = std::current_exception();
    }
    completionHandler(std::move(configuration), std::move(failure));
}

} // namespace surfkit
