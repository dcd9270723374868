// The names the document gives the images that material properties hold: "<material>@<map key>", followed when a
// material is renamed. A bitmap carries no name of its own, so the names are kept beside the bitmaps, for as long
// as each bitmap lives. Thread-safe.
#pragma once

#include <optional>
#include <string>

#include "Platform/Imaging/Bitmap.h"

namespace surfkit {

// None for an image that was never named or whose name was cleared.
std::optional<std::string> imageName(const platform::imaging::BitmapPtr& image);
// None clears the name; nothing for no image.
void setImageName(const platform::imaging::BitmapPtr& image, std::optional<std::string> name);

} // namespace surfkit
