// What the map items use of the filter preview (the detached preview window's controller, or the content of the
// pane's preview popover): its open edit overlay, present while its crop or mask editor is open, and the child
// controller that shows the map, whose backing image an item replaces with each new render.
#pragma once

#include "Lumatex/Lumatex/ImageFilterEditor/ImageEditingTools.h"
#include "Lumatex/Lumatex/ImageFilterEditor/ImageFilterViewController.h"

namespace lumatex {

class FilterPreviewViewController {
public:
    virtual ~FilterPreviewViewController() = default;
    virtual EditView* editView() const = 0;
    virtual ImageFilterViewController* currentViewController() const = 0;
};

} // namespace lumatex
