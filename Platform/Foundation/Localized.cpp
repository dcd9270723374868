#include "Platform/Foundation/Localized.h"

#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>

#include "Platform/Foundation/AtomicFile.h"
#include "Platform/Foundation/Logger.h"

namespace platform::foundation {
namespace {

using Table = std::map<std::string, std::string, std::less<>>;

// Lookups copy the shared pointer under the lock and search outside it, so loading never races a reader.
std::mutex tableMutex;
std::shared_ptr<const Table>& currentTable() {
    static std::shared_ptr<const Table> table;
    return table;
}

std::shared_ptr<const Table> snapshot() {
    std::lock_guard lock(tableMutex);
    return currentTable();
}

void install(std::shared_ptr<const Table> table) {
    std::lock_guard lock(tableMutex);
    currentTable() = std::move(table);
}

} // namespace

std::string localized(std::string_view text, std::string_view /*comment*/) {
    if (auto table = snapshot()) {
        if (auto it = table->find(text); it != table->end()) return it->second;
    }
    return std::string(text);
}

void StringTable::load(std::map<std::string, std::string> table) {
    install(std::make_shared<const Table>(table.begin(), table.end()));
}

bool StringTable::loadFile(const std::filesystem::path& path) {
    try {
        auto json = nlohmann::json::parse(readFileText(path));
        if (!json.is_object()) {
            logWarning("Localized", "string table " + path.string() + " is no JSON object; not loaded");
            return false;
        }
        auto table = std::make_shared<Table>();
        for (const auto& [key, value] : json.items()) {
            if (value.is_string()) (*table)[key] = value.get<std::string>();
        }
        install(std::move(table));
        return true;
    } catch (const std::exception& error) {
        logWarning("Localized", "string table " + path.string() + " not loaded: " + error.what());
        return false;
    }
}

void StringTable::clear() {
    install(nullptr);
}

} // namespace platform::foundation
