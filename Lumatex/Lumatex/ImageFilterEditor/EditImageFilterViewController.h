// A map shown large with its small control bar: zoom out and in, the edit button (start cropping or mask painting)
// and the mask button (show the painted mask instead of the map). The controller acts on none of them: each press
// goes to its delegate, the filter preview, as a change dictionary ("Hint" "processAction", "Action" "Edit.on",
// "Edit.off", "Mask.on" or "Mask.off") or as the zoom message, with the controller as sender. Main thread only.
#pragma once

#include <QPointer>
#include <QToolButton>
#include <string>

#include "Lumatex/Lumatex/ImageFilterEditor/ImageFilterViewController.h"
#include "Lumatex/Lumatex/ImageFilterEditor/ZoomControl.h"
#include "SurfkitCore/PBRFilter/FilterSet.h"

class QAbstractButton;
class QHBoxLayout;

namespace lumatex {

using ChangeDictionary = surfkit::FilterSet::TextDictionary;

// How the large map views report to their owner. An owner that also is a ZoomControl gets the zoom presses.
class EditImageFilterViewControllerDelegate {
public:
    virtual ~EditImageFilterViewControllerDelegate() = default;
    virtual void processAction(QObject* sender, const ChangeDictionary& changeDict) = 0;
};

class EditImageFilterViewController : public ImageFilterViewController,
                                      public ZoomControl,
                                      public EditImageFilterViewControllerDelegate {
    Q_OBJECT
public:
    static constexpr const char* editPrefix = "Edit.";
    static constexpr const char* maskPrefix = "Mask.";

    using ImageFilterViewController::ImageFilterViewController;

    QToolButton* minusButton() const { return minusButton_; }
    QToolButton* plusButton() const { return plusButton_; }
    QToolButton* editButton() const { return editButton_; }
    QToolButton* maskButton() const { return maskButton_; }

    // Held weakly; the owner clears it before it goes.
    EditImageFilterViewControllerDelegate* delegate() const { return delegate_; }
    void setDelegate(EditImageFilterViewControllerDelegate* delegate) { delegate_ = delegate; }

    // The action text of a press: the prefix and "on" for a button that is on, "off" for off or mixed.
    static std::string actionText(const char* prefix, Qt::CheckState state);
    // A button's state; a tristate check box may be mixed.
    static Qt::CheckState stateOf(const QAbstractButton* button);

    void editButtonAction(QAbstractButton* sender);
    void maskButtonAction(QAbstractButton* sender);

    // ZoomControl: forwarded to the delegate with this controller as argument.
    void plusControlAction(QObject* sender) override;
    void minusControlAction(QObject* sender) override;
    QAbstractButton* plusControl() const override;
    QAbstractButton* minusControl() const override;

    // A report from elsewhere goes on to the delegate with this controller as sender.
    void processAction(QObject* sender, const ChangeDictionary& changeDict) override;

    // Shows the mask button only for a filter that uses a mask and has a painted one.
    void updateImage() override;

protected:
    QWidget* loadView() override;
    // The four buttons in a row, made once; subclasses put it where they want it.
    QHBoxLayout* makeControlBar();

private:
    void report(const char* prefix, QAbstractButton* sender);

    QPointer<QToolButton> minusButton_, plusButton_, editButton_, maskButton_;
    EditImageFilterViewControllerDelegate* delegate_ = nullptr;
};

} // namespace lumatex
