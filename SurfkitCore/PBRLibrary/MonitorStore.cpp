#include "SurfkitCore/PBRLibrary/MonitorStore.h"

namespace surfkit {

std::string ReferencingString::description() const {
    return "\t" + std::to_string(counter) + " " + path + "\n";
}

std::optional<MonitorStore::StoreType> MonitorStore::typeFromRawValue(int raw) {
    switch (raw) {
    case 0:
        return StoreType::folderStore;
    case 1:
        return StoreType::fileStore;
    default:
        return std::nullopt;
    }
}

MonitorStore::MonitorStore(std::string folderPath) : type(StoreType::folderStore), path(std::move(folderPath)) {}

MonitorStore::MonitorStore(std::string folderPath, std::string filePath)
    : type(StoreType::fileStore), path(std::move(folderPath)), files{ReferencingString(std::move(filePath))} {}

std::string MonitorStore::description() const {
    std::string text = path.description() + "\n";
    for (const auto& file : files)
        text += "\t\t" + std::to_string(file.counter) + " " + file.path + "\n";
    return text;
}

} // namespace surfkit
