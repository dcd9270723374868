// The small popover in which the user sets the brush of the current draw mode while painting a mask: width (the
// radius), opacity, flow and hardness, each with a slider and a number field, and a button that links the dodge and
// burn settings. It edits its own copy of the brush it is handed (the canvas rebuilds its brushes after each
// change) and tells the canvas, which stores and saves the settings. A slider applies when it is let go (or moved
// by a key); a field applies when editing ends, its text read in the C locale: text that is no number puts the
// brush's value back, a number is clamped (width 8 to 500, percentages 0 to 100). The popover closes on a press
// elsewhere in the canvas's window, unless the canvas has the focus or the editor has just asked it to stay.
// It follows "BrushChanged" (a radius dragged on the canvas). Main thread only.
#pragma once

#include <QObject>
#include <QPointer>
#include <memory>
#include <optional>

#include "Lumatex/Lumatex/ImageFilterEditor/BrushStroke.h"
#include "Lumatex/Lumatex/ImageFilterEditor/ImageEditingTools.h"
#include "Platform/Foundation/NotificationCenter.h"

class QLineEdit;
class QSlider;
class QToolButton;

namespace surfkit::ui {
class Popover;
}

namespace lumatex {

class BrushViewControllerDelegate;
class BrushSettingsPane;

class BrushPopover : public QObject, public BrushViewController {
    Q_OBJECT
public:
    enum class Row { width = 0, opacity = 1, flow = 2, hardness = 3 };

    explicit BrushPopover(QObject* parent = nullptr);
    ~BrushPopover() override;

    void showPopover(QWidget* relativeTo) override;
    bool isPopoverShown() const override;
    void closePopover() override;
    void setDontClose(bool dontClose) override { dontClose_ = dontClose; }
    bool dontClose() const { return dontClose_; }
    // Takes a copy of a mask brush (anything else is no brush) and refreshes the controls on the next turn of the
    // event loop.
    void setBrush(Brush* brush) override;
    void setCanvasDelegate(CanvasView* canvas) override;
    void setDelegate(BrushViewControllerDelegate* delegate) { delegate_ = delegate; }

    MaskBrush* currentBrush() const { return brush_.get(); }
    surfkit::ui::Popover* popover() const { return popover_; }
    QSlider* slider(Row row) const;
    QLineEdit* textField(Row row) const;
    QToolButton* linkSettingButton() const;

    // Whether a press elsewhere may close the popover now (clears a pending request to stay).
    bool popoverShouldClose();
    void updateControls();

private:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void sliderAction(Row row, int value);
    void applyControlValue(Row row);
    void textDidEndEditing(Row row);
    void linkButtonAction();
    void tellDelegate();

    QPointer<surfkit::ui::Popover> popover_;
    QPointer<BrushSettingsPane> pane_;
    QPointer<QWidget> anchor_;
    BrushViewControllerDelegate* delegate_ = nullptr;
    std::unique_ptr<MaskBrush> brush_;
    bool dontClose_ = false;
    bool updating_ = false;
    platform::foundation::ObserverToken brushChanged_;
};

} // namespace lumatex
