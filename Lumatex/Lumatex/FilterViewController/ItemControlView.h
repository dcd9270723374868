// The stack of control rows under a map item's image, one FilterControlViewController per further slider of the
// item's filter. The rows show and hide together (the item's control area grows by their height through the
// delegate); the item writes whether it can expand, is selected and is enabled. Main thread only.
#pragma once

#include <QWidget>
#include <vector>

#include "Lumatex/Lumatex/FilterViewController/FilterControlViewController.h"

class QVBoxLayout;

namespace lumatex {

class ItemControlViewDelegate {
public:
    virtual ~ItemControlViewDelegate() = default;
    virtual double additionalControlHeight() const = 0;
    virtual void setAdditionalControlHeight(double height) = 0;
};

class ItemControlView : public QWidget {
    Q_OBJECT
public:
    static constexpr int rowHeight = 22;
    explicit ItemControlView(QWidget* parent = nullptr);
    ~ItemControlView() override;

    ItemControlViewDelegate* delegate() const { return delegate_; }
    void setDelegate(ItemControlViewDelegate* delegate) { delegate_ = delegate; }

    const std::vector<FilterControlViewController*>& controllerItems() const { return controllerItems_; }
    // Replaces the rows by one per setting.
    void setControls(const std::vector<surfkit::ControlSetting>& controls);

    bool canExpand = false;
    bool isSelected = false;
    bool isControlEnabled = true;

    bool isExpanded() const { return expanded_; }
    bool hasRows() const { return !controllerItems_.empty(); }
    void showRows(bool animated);
    void hideRows(bool animated);

private:
    QVBoxLayout* layout_ = nullptr;
    std::vector<FilterControlViewController*> controllerItems_;
    ItemControlViewDelegate* delegate_ = nullptr;
    bool expanded_ = false;
};

} // namespace lumatex
