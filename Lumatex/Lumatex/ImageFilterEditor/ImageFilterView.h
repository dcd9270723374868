// Anything that shows one map filter: the large map views, the map item and the filter preview. The image view is
// the widget that shows the map; either may be absent.
#pragma once

#include "SurfkitCore/PBRFilter/ImageFilter.h"

class QWidget;

namespace lumatex {

class ImageFilterView {
public:
    virtual ~ImageFilterView() = default;
    virtual surfkit::ImageFilterPtr imageFilter() const = 0;
    virtual QWidget* imageView() const = 0;
};

} // namespace lumatex
