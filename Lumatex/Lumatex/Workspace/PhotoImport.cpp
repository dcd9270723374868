/*
 * Turns an accepted photo into a document's source image by way of a temporary file. The crop is
 * applied first, then the result is written, and only a successful write reaches the document.
 */
#include "Lumatex/Lumatex/Workspace/PhotoImport.h"

#include <QString>

#include "Platform/Imaging/Image.h"
#include "Platform/Imaging/ImageConversions.h"
#include "SurfkitUI/Controls/Alert.h"

namespace lumatex {

namespace imaging = platform::imaging;

imaging::BitmapPtr croppedPhoto(const imaging::BitmapPtr& photo, const std::optional<surfkit::Crop>& crop) {
    if (!photo || !crop) return photo;
    std::vector<imaging::Point> corners;
    // Only x and y of each control point are used, in the order the crop stores them.
    for (const surfkit::ControlPoint& point : crop->cropPoints)
        corners.push_back({point.vector.x, point.vector.y});
    const imaging::ImagePtr source = imaging::Image::fromBitmap(photo);
    // Each step passes a null on to the next, so a failure in any of them ends in the uncropped
    // photo.
    const imaging::ImagePtr corrected = source ? imaging::croppedBy(source, corners) : nullptr;
    const imaging::BitmapPtr bitmap = corrected ? imaging::makeBitmap(corrected) : nullptr;
    return bitmap ? bitmap : photo;
}

bool importPhoto(const std::shared_ptr<surfkit::PBRDocument>& document, const imaging::BitmapPtr& photo,
                 const std::optional<surfkit::Crop>& crop, QWidget* window) {
    // Checked before anything else, so that no temporary file is written without a document to
    // take it.
    if (!document) return false;
    const imaging::BitmapPtr image = croppedPhoto(photo, crop);
    std::filesystem::path file;
    try {
        // The write comes before the document is touched; an exception here leaves the document as
        // it was.
        file = surfkit::PBRDocument::writeTempImage(image);
    } catch (const std::exception& error) {
        // Nothing was written, so nothing is imported; the user learns why instead of seeing nothing happen.
        surfkit::ui::Alert alert;
        alert.messageText = QString::fromLatin1(importFailedTitle);
        alert.informativeText = QString::fromUtf8(error.what());
        alert.beginSheet(window, [](int) {});
        return false;
    }
    document->importImage(file);
    return true;
}

} // namespace lumatex
