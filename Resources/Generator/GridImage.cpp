#include "Resources/Generator/GridImage.h"

#include <algorithm>

namespace lumatex::resources {

platform::imaging::BitmapPtr makeGridTile(int size) {
    auto tile = platform::imaging::Bitmap::allocate(size, size, 4, platform::imaging::ComponentType::UInt8,
                                                    platform::imaging::ColorModel::sRGB);
    const int step = size / 10;
    // Alpha of the line through a pixel row or column: the metre line is one pixel on each edge of the tile, so
    // two tiles side by side draw it two pixels wide.
    auto line = [&](int i) -> int {
        if (i == 0 || i == size - 1) return 230;
        if (i % step == 0) return 90;
        return 0;
    };
    for (int y = 0; y < size; ++y) {
        std::uint8_t* row = tile->mutableRow(y);
        for (int x = 0; x < size; ++x) {
            const int alpha = std::max(line(x), line(y));
            row[4 * x] = row[4 * x + 1] = row[4 * x + 2] = 235;
            row[4 * x + 3] = static_cast<std::uint8_t>(alpha);
        }
    }
    return tile;
}

} // namespace lumatex::resources
