/*
 * Turns the maps of a pane into image files in two stages. The MapsExport constructor settles what
 * will be written: it filters the sources, shrinks their images and keeps one entry per name.
 * MapsExportOperation then walks that list in order on the calling thread, composing each path
 * with fileURL and reporting each file to the delegate. The free functions serve the save panel
 * before that: mapsBaseName recovers from the chosen file name the base that fileURL later extends
 * again.
 */
#include "Lumatex/Lumatex/Export/MapsExport.h"

#include <algorithm>
#include <cmath>
#include <thread>

#include "Platform/Imaging/ImageConversions.h"
#include "SurfkitCore/Export/ExportErrorRecord.h"
#include "SurfkitCore/Export/ExportNames.h"
#include "SurfkitCore/PBRDocument/ExporterError.h"
#include "SurfkitCore/PBRLibrary/ExportOptions.h"

namespace fs = std::filesystem;

namespace lumatex {

// Returns the same bitmap object, not a copy, when nothing has to shrink. With a limit of 1024,
// 4096 x 2048 gives the factor 0.25 and so 1024 x 512.
platform::imaging::BitmapPtr downScaleForExport(const platform::imaging::BitmapPtr& bitmap, int limit) {
    if (!bitmap || limit <= 0) return bitmap;
    const int longer = std::max(bitmap->width(), bitmap->height());
    if (longer <= limit) return bitmap;
    // The cast avoids an integer division, which would give 0 for each limit below the longer
    // side.
    const double factor = static_cast<double>(limit) / longer;
    const platform::imaging::Size size{std::round(bitmap->width() * factor), std::round(bitmap->height() * factor)};
    return platform::imaging::resampled(bitmap, size);
}

MapsExport::MapsExport(const std::vector<MapsExportSource>& sources, fs::path folder, std::string base,
                       std::string extension, int maxImageSize)
    : url(std::move(folder)), baseName(std::move(base)), ext(std::move(extension)) {
    for (const auto& source : sources) {
        // A source without an image or a name has no file to write and is dropped here, so
        // execute() needs no check.
        if (!source.image || !source.mapName) continue;
        auto image = downScaleForExport(source.image, maxImageSize);
        if (!image) continue;
        auto same = std::find_if(items.begin(), items.end(), [&](const auto& e) { return e.first == *source.mapName; });
        if (same != items.end())
            same->second = image;
        else
            items.emplace_back(*source.mapName, image);
    }
}

fs::path MapsExport::fileURL(const std::string& mapName, const std::string& delimiter) const {
    // The parentheses are needed: "/" binds tighter than "+", and the file name must be complete
    // before it joins the folder.
    return url / (baseName + delimiter + mapName + "." + ext);
}

std::string mapsBaseName(const std::string& chosenFileName, const std::string& delimiter,
                         const std::string& firstMapName) {
    const std::string stem = fs::path(chosenFileName).stem().string();
    const auto at = stem.find(delimiter + firstMapName);
    return at == std::string::npos ? stem : stem.substr(0, at);
}

std::optional<std::string> mapsPanelMessage(int count) {
    // The chosen file counts as "this", so 5 maps give "4 other maps".
    if (count <= 1) return std::nullopt;
    return "Export this and " + std::to_string(count - 1) + " other maps";
}

bool storesJPEGQuality(const fs::path& chosen) {
    return chosen.extension() != ".png";
}

MapsExportOperation::MapsExportOperation(MapsExport mapsExport, std::shared_ptr<surfkit::ExportDelegate> delegate)
    : mapsExport_(std::move(mapsExport)), delegate_(std::move(delegate)) {}

// Blocks its thread for two pauses per map: at 250 ms, four maps spend 2 s waiting. The delimiter
// is read once, so all files of a run share it.
void MapsExportOperation::execute() {
    if (delegate_) {
        delegate_->beginExport(mapsExport_.url);
        delegate_->progress(mapsExport_.url, -1);
    }
    // Cleaned as every exported name's: a "/" or "\\" in the setting would lead out of the folder.
    const std::string delimiter = surfkit::exportDelimiter();
    for (const auto& [mapName, image] : mapsExport_.items) {
        const fs::path file = mapsExport_.fileURL(mapName, delimiter);
        if (delegate_) {
            delegate_->beginExport(file);
            delegate_->progress(file, -1);
        }
        std::this_thread::sleep_for(pause);
        // Every extension other than exactly "png" is written as JPEG.
        const bool written = mapsExport_.ext == "png" ? platform::imaging::pngWrite(image, file)
                                                      : platform::imaging::jpegWrite(image, file);
        if (delegate_) {
            if (written)
                delegate_->exportDidFinished(file);
            else
                delegate_->exportDidFailed(file,
                                           surfkit::ExportErrorRecord::from(surfkit::ExporterError::creationFailure()));
        }
        std::this_thread::sleep_for(pause);
    }
}

} // namespace lumatex
