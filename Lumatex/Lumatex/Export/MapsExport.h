// The maps export: the map images a material's map pane shows, written as one PNG or JPEG file each into a folder,
// each file a job of the export list. The writing runs on a utility thread; its callbacks go to the export window.
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Platform/Imaging/Bitmap.h"
#include "SurfkitCore/Export/ExportDelegate.h"

namespace lumatex {

// One map as the pane shows it: its map name ("diffuse", "albedo", "normal" ...) and image; either may be absent.
struct MapsExportSource {
    std::optional<std::string> mapName;
    platform::imaging::BitmapPtr image;
};

struct MapsExport {
    // One image per map name, in the order of their first appearance; a later map of the same name replaces the
    // image.
    std::vector<std::pair<std::string, platform::imaging::BitmapPtr>> items;
    std::filesystem::path url;
    std::string baseName;
    std::string ext;

    // Images reduced to the export size limit ("ExportImageSize"; 0 keeps them).
    MapsExport(const std::vector<MapsExportSource>& sources, std::filesystem::path url, std::string baseName,
               std::string ext, int maxImageSize);
    // baseName, the delimiter, the map name, "." ext, in the folder.
    std::filesystem::path fileURL(const std::string& mapName, const std::string& delimiter) const;
};

// The bitmap with its longer side reduced to the limit, aspect kept; unchanged when the limit is 0 or not exceeded.
platform::imaging::BitmapPtr downScaleForExport(const platform::imaging::BitmapPtr& bitmap, int limit);

// The base name of a chosen file name: its stem cut before the first delimiter + first map name (exact case).
std::string mapsBaseName(const std::string& chosenFileName, const std::string& delimiter,
                         const std::string& firstMapName);
// The panel's message for that many maps: none for one, else "Export this and N other maps".
std::optional<std::string> mapsPanelMessage(int count);
// Whether the quality is stored under "JPGQuality" for the chosen name: unless it ends in ".png".
bool storesJPEGQuality(const std::filesystem::path& chosen);

class MapsExportOperation {
public:
    MapsExportOperation(MapsExport mapsExport, std::shared_ptr<surfkit::ExportDelegate> delegate);
    // Writes every map, pausing before and after each; a map that cannot be written fails its job
    // (ExporterError::creationFailure) and the rest go on.
    void execute();
    // The pause around each map.
    std::chrono::milliseconds pause{250};

private:
    MapsExport mapsExport_;
    std::shared_ptr<surfkit::ExportDelegate> delegate_;
};

} // namespace lumatex
