#include "Lumatex/Lumatex/ImageFilterEditor/MapImage.h"

#include "SurfkitUI/Controls/BitmapImage.h"

namespace lumatex {

QImage mapImage(const platform::imaging::BitmapPtr& bitmap) {
    return surfkit::ui::imageOf(bitmap);
}

} // namespace lumatex
