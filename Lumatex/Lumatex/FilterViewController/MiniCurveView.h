// A compact tone-curve editor: the curve fills the whole view (no inset), handles of radius 1 (a layout may give
// them back the editor's 4 through setRadius), and the grid drawn once more over the curve. Edits as CurveView.
#pragma once

#include "Lumatex/Lumatex/FilterViewController/CurveView.h"

namespace lumatex {

class MiniCurveView : public CurveView {
    Q_OBJECT
public:
    explicit MiniCurveView(QWidget* parent = nullptr);

    QSizeF curveInset() const override { return {0, 0}; }

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace lumatex
