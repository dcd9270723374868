// One export job of the application's export list: what it writes, where, how far it is and how it ended.
#pragma once

#include <QIcon>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "Platform/IPC/Connection.h"
#include "SurfkitCore/PBRConfiguration/PBRDocumentFileType.h"

namespace lumatex {

enum class ExportState { idle, started, stopped, finished, failed };

// A file job writes to its destination; a sharing job writes a temporary file that is handed on.
enum class ExportType { file, sharing };

struct ExportStateItem {
    ExportType type = ExportType::file;
    // Shown in the row; the destination's file name when empty.
    std::string name;
    std::filesystem::path url;
    surfkit::PBRDocumentFileType fileType = surfkit::PBRDocumentFileType::unknown;
    QIcon icon;
    ExportState exportState = ExportState::idle;
    float progress = 0;
    std::string info;
    // A temporary file of the job; with tempFolderOwned the folder holding it was made for this job alone.
    std::optional<std::filesystem::path> tempURL;
    bool tempFolderOwned = false;
    // The service connection of a running service export.
    std::weak_ptr<platform::ipc::Connection> connection;
    // The export format ("obj", "png" ...) whose folder a successful export remembers; none remembers nothing. A
    // failed export must not: its folder may be one that cannot even be listed safely, such as /proc.
    std::optional<std::string> folderFormat;

    std::string displayName() const { return name.empty() ? url.filename().string() : name; }
    bool isFinal() const {
        return exportState == ExportState::stopped || exportState == ExportState::finished ||
               exportState == ExportState::failed;
    }
};

} // namespace lumatex
