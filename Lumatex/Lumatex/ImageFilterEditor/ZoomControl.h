// Anything with zoom-in and zoom-out controls: the large map views and the image preview popover. The two actions
// are required; the buttons, which a zoom step enables and disables, are optional.
#pragma once

class QAbstractButton;
class QObject;

namespace lumatex {

class ZoomControl {
public:
    virtual ~ZoomControl() = default;
    virtual void plusControlAction(QObject* sender) = 0;
    virtual void minusControlAction(QObject* sender) = 0;
    virtual QAbstractButton* plusControl() const { return nullptr; }
    virtual QAbstractButton* minusControl() const { return nullptr; }
};

} // namespace lumatex
