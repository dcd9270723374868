// The last step of a photo import: the photo cropped with perspective correction to the corners the user applied,
// written to a temporary JPEG and made the current material's source image (one undoable change, "Set Image File").
// A crop that cannot be applied imports the uncropped photo; a photo that cannot be written imports nothing and
// says so in an alert on the window. Main thread only.
#pragma once

#include <optional>

#include "Platform/Imaging/Bitmap.h"
#include "SurfkitCore/PBRConfiguration/Crop.h"
#include "SurfkitCore/PBRDocument/PBRDocument.h"

class QWidget;

namespace lumatex {

inline constexpr const char* importFailedTitle = "Import failed";

// The photo as it will be imported: cropped to the four corners, or the photo itself when there is no crop or the
// crop gives no image.
platform::imaging::BitmapPtr croppedPhoto(const platform::imaging::BitmapPtr& photo,
                                          const std::optional<surfkit::Crop>& crop);

// Imports the photo into the document; true when the document took it. Without a document nothing happens.
bool importPhoto(const std::shared_ptr<surfkit::PBRDocument>& document, const platform::imaging::BitmapPtr& photo,
                 const std::optional<surfkit::Crop>& crop, QWidget* window);

} // namespace lumatex
