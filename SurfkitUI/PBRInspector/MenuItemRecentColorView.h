// A menu row of the 24 recently used colours (two rows of twelve swatches) that behaves like a menu item: the swatch
// under the pointer is ringed, and a release on a swatch (0.2 s or more after the pointer came onto it) closes the
// menus and triggers the item that shows the view, with that swatch's colour (a QColor) as the item's data. Main
// thread only.
#pragma once

#include "SurfkitUI/PBRInspector/TrackingAreaView.h"

namespace surfkit::ui {

class MenuItemRecentColorView : public TrackingAreaView {
    Q_OBJECT
public:
    static constexpr int columns = 12;
    static constexpr int swatchSide = 11;

    explicit MenuItemRecentColorView(QWidget* parent = nullptr);

    // 24 swatches: the first row's twelve, then the second's. The column pitch is a twelfth of the width, rounded
    // down; the rows lie at 5 and at half the height (rounded down) plus 5.
    std::vector<QRectF> trackingRects() const override;
    // The colour of the swatch under the pointer; the item's current data elsewhere.
    QVariant menuItemValue(const QMouseEvent* event) const override;

    QSize sizeHint() const override { return {264, 44}; }

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace surfkit::ui
