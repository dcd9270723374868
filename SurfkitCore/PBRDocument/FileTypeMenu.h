// The menus that offer file types (the save panel's format and image-type pop-ups): one item per type with its
// label and descriptive text.
#pragma once

#include <vector>

#include "SurfkitCore/PBRConfiguration/PBRDocumentFileType.h"
#include "SurfkitCore/PBRDocument/MenuModel.h"

namespace surfkit::fileTypes {

// A new item each call: the label as title, no key equivalent, the info text as tool tip and the type itself as
// represented object.
MenuItem menuItem(FileType type);
// A menu without title with one item per element, in order, repeats kept.
Menu menu(const std::vector<FileType>& types);

} // namespace surfkit::fileTypes
