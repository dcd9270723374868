// The strip of a map item's further sliders. While the item is selected and the pointer is over the strip, the
// strip opens: it grows by one control row per control of the item's filter, as far as the item has room, each
// new row going to the top of its stack (so the first control sits nearest the item's own slider, under the
// strip's rows). It closes when the item is deselected, when another strip opens
// ("ItemControlViewDidShowNotification") or by the item's keys. The rows are made on the first opening, from the
// filter's controls completed by its class's defaults, stored into the filter, and kept for the strip's lifetime.
// A row fits while the item stays taller than the strip by more than roomAllowance and has room for it. Once a row did
// not fit, hovering no longer opens the strip. Under the rows the item places its own controls
// (baseLayout()). The strip's height is fixed: its base height plus the rows shown. Main thread only.
#pragma once

#include <QTimer>
#include <QWidget>
#include <limits>
#include <vector>

#include "Lumatex/Lumatex/FilterViewController/FilterControlViewController.h"
#include "Platform/Foundation/NotificationCenter.h"
#include "SurfkitCore/PBRFilter/ImageFilter.h"

class QVBoxLayout;

namespace lumatex {

// What the strip needs of the map item that owns it.
class ItemControlViewDelegate {
public:
    virtual ~ItemControlViewDelegate() = default;
    virtual surfkit::ImageFilterPtr imageFilter() const = 0;
    // The item's view: its height limits the strip.
    virtual QWidget* controlHostView() = 0;
    virtual double additionalControlHeight() const = 0;
    virtual void setAdditionalControlHeight(double height) = 0;
    // The item lays its control area out again.
    virtual void controlHostNeedsLayout() = 0;
    // A row is about to be shown: the item gives it its filter's current control and enables it or not.
    virtual void configure(FilterControlViewController* row) = 0;
    // The height the item can give to more rows without clipping anything.
    virtual int roomForRows() const { return std::numeric_limits<int>::max(); }
};

class ItemControlView : public QWidget {
    Q_OBJECT
public:
    static constexpr const char* didShowNotification = "ItemControlViewDidShowNotification";
    // The pointer counts as over an open strip this far above it.
    static constexpr int openTrackingAllowance = 10;
    // A row is shown only while the item stays taller than the strip by more than this.
    static constexpr int roomAllowance = 22;
    static constexpr int openingCheckMilliseconds = 750;

    explicit ItemControlView(QWidget* parent = nullptr);
    ~ItemControlView() override;

    ItemControlViewDelegate* delegate() const { return delegate_; }
    void setDelegate(ItemControlViewDelegate* delegate) { delegate_ = delegate; }
    QWidget* controlStackView() const { return controlStackView_; }
    // The layout under the rows, for the item's own controls.
    QVBoxLayout* baseLayout() const { return baseLayout_; }

    // Every row made so far, shown or not, in the order of the filter's controls.
    const std::vector<FilterControlViewController*>& controllerItems() const { return controllerItems_; }
    bool canExpand() const { return canExpand_; }
    bool processed() const { return processed_; }
    bool isTimerRunning() const { return timer_.isActive(); }
    // Whether a row is shown.
    bool isExpanded() const;
    // Where the pointer counts as over the strip: its rectangle, taller when open.
    QRect trackingRect() const;

    bool controlsEnabled() const { return controlsEnabled_; }
    // Passed to every row; the rows refresh on the next turn of the main queue.
    void setControlsEnabled(bool enabled);
    bool isSelected() const { return isSelected_; }
    // Selecting runs the opening check (unless one runs); deselecting closes an open strip.
    void setSelected(bool selected);

    void expand();
    void collapse(bool animated);
    // The item took another filter: the rows of the old one go.
    void resetRows();
    // The opening check: opens the strip when the pointer is over it and it was not opened for this selection.
    void startOpeningCheck();
    void stopOpeningCheck() { timer_.stop(); }

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    // A new font: the rows and the controls under them take the height it needs.
    void changeEvent(QEvent* event) override;

private:
    // The row's height: rowHeight, or what its font needs when that is more.
    static int fitRowHeight(FilterControlViewController* row);
    void fitHeights();
    void openingCheck();
    void controlViewDidShow(const void* sender);
    // The room test: h grows by the row; false (and no more hovering) when the item has no room for it.
    bool fits(int& h, int rowHeight);
    void showRow(FilterControlViewController* row);
    void deleteRows();

    QWidget* controlStackView_ = nullptr;
    QVBoxLayout* stackLayout_ = nullptr;
    QVBoxLayout* baseLayout_ = nullptr;
    ItemControlViewDelegate* delegate_ = nullptr;
    std::vector<FilterControlViewController*> controllerItems_;
    bool canExpand_ = true;
    bool controlsEnabled_ = true;
    bool isSelected_ = false;
    bool processed_ = false;
    QTimer timer_;
    platform::foundation::ObserverToken observer_;
};

} // namespace lumatex
