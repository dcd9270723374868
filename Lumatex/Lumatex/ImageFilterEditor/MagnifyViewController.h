// The large map view's default child: a map (or, while the mask is shown, its painted mask) in a magnifying image
// view above the zoom, edit and mask buttons. Main thread only.
#pragma once

#include "Lumatex/Lumatex/ImageFilterEditor/EditImageFilterViewController.h"
#include "Lumatex/Lumatex/ImageFilterEditor/MagnifyImageView.h"

namespace lumatex {

class MagnifyViewController : public EditImageFilterViewController {
    Q_OBJECT
public:
    using EditImageFilterViewController::EditImageFilterViewController;

    // The magnifying image view of the content (none before the view loads).
    MagnifyImageView* magnifyImageView() const;
    QWidget* imageView() const override { return magnifyImageView(); }
    // The mask when it is to be shown and exists, else the backing image.
    void updateImage() override;
};

} // namespace lumatex
