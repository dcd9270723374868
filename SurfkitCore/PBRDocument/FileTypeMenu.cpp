#include "SurfkitCore/PBRDocument/FileTypeMenu.h"

namespace surfkit::fileTypes {

MenuItem menuItem(FileType type) {
    return MenuItem{localizedString(type), "", infoString(type), type};
}

Menu menu(const std::vector<FileType>& types) {
    Menu result;
    for (FileType type : types)
        result.items.push_back(menuItem(type));
    return result;
}

} // namespace surfkit::fileTypes
