#include "SurfkitCore/PBRLibrary/TextureSize.h"

namespace surfkit {

namespace {
constexpr const char* kMenuTitle = "Texture Size";
constexpr const char* kFullSizeTitle = "100 %";
} // namespace

int rawValue(ImageResize size) {
    return static_cast<int>(size);
}

namespace imageResizes {

const std::vector<ImageResize>& allCases() {
    static const std::vector<ImageResize> cases = {
        ImageResize::none,        ImageResize::resize_256,  ImageResize::resize_512, ImageResize::resize_1024,
        ImageResize::resize_2048, ImageResize::resize_3072, ImageResize::resize_4096};
    return cases;
}

std::optional<ImageResize> fromRawValue(int value) {
    for (const ImageResize size : allCases()) {
        if (rawValue(size) == value) return size;
    }
    return std::nullopt;
}

std::string title(ImageResize size) {
    if (size == ImageResize::none) return kFullSizeTitle;
    return std::to_string(rawValue(size)) + " px";
}

MenuItem menuItem(ImageResize size) {
    return MenuItem{title(size), "", size};
}

Menu menu() {
    Menu m{kMenuTitle, {}};
    for (const ImageResize size : allCases())
        m.items.push_back(menuItem(size));
    return m;
}

} // namespace imageResizes

} // namespace surfkit
