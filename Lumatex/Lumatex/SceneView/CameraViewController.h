// The camera settings popover: exact values for the 3D view's point of view, the node's position, Euler angles (in
// degrees) and scale, and its camera's field of view, focal length and sensor height. Edits act at once on the live
// node and camera (node changes animate over a quarter second); storing anything is the delegate's business.
//
// Life: the pane makes it, sets delegate, pointOfView and initialTransform, and presents it with show(); the popover
// refuses every close request until Done (or the pane's closeWithoutReport()), and Done reports to the delegate once.
// A lens value that is not a positive number is refused: the field shows the camera's value again. Main thread only;
// every refresh of the fields is queued, so it takes effect after the current event.
#pragma once

#include <QLineEdit>
#include <QPointer>
#include <array>
#include <memory>
#include <optional>

#include "Platform/Scene/Node.h"
#include "Platform/Scene/Transform.h"
#include "SurfkitUI/Controls/Popover.h"
#include "SurfkitUI/Controls/ViewController.h"
#include "SurfkitUI/PBRInspector/PlusMinusTextField.h"

class QPushButton;

namespace lumatex {

class CameraViewController;

class CameraViewControllerDelegate {
public:
    virtual ~CameraViewControllerDelegate() = default;
    // The user pressed Done.
    virtual void cameraControllerDidChange(CameraViewController* controller) = 0;
};

// Pitch (x), yaw (y) and roll (z) in radians of a transform whose rotation turns a point first by the roll, then by
// the pitch, then by the yaw about the world's up axis; a yaw alone reads back as yawOf gives it.
platform::scene::Vector3 eulerAngles(const platform::scene::Transform& m);
// The transform with those angles, keeping its scale and translation.
platform::scene::Transform withEulerAngles(const platform::scene::Transform& m, const platform::scene::Vector3& angles);

class CameraViewController : public surfkit::ui::ViewController, public surfkit::ui::PlusMinusTextFieldCellDelegate {
    Q_OBJECT
public:
    static constexpr double editDuration = 0.25;
    static constexpr double resetSensorHeight = 24;
    static constexpr double resetFocalLength = 28;

    explicit CameraViewController(QObject* parent = nullptr);
    ~CameraViewController() override;

    CameraViewControllerDelegate* delegate() const { return delegate_; }
    void setDelegate(CameraViewControllerDelegate* delegate) { delegate_ = delegate; }
    platform::scene::NodePtr pointOfView() const { return pointOfView_.lock(); }
    void setPointOfView(const platform::scene::NodePtr& node) { pointOfView_ = node; }
    const std::optional<platform::scene::Transform>& initialTransform() const { return initialTransform_; }
    void setInitialTransform(std::optional<platform::scene::Transform> transform) { initialTransform_ = transform; }
    surfkit::ui::Popover* popover() const { return myPopover_.data(); }
    bool dontClose() const { return dontClose_; }

    // The twelve fields, by group: position x y z, angles x y z, scale x y z, then field of view, focal length and
    // sensor height.
    enum Field { x, y, z, xEuler, yEuler, zEuler, xScale, yScale, zScale, fov, focalLength, sensorHeight };
    static constexpr int fieldCount = 12;
    QLineEdit* textField(Field field);
    QPushButton* doneButton();
    QPushButton* resetButton();

    // Presents the popover under the view (nothing when the view has no parent), then refreshes every field.
    void show(QWidget* view);
    void refreshFields();
    void refreshNodeFields();
    void setFieldsEnabled(bool enabled);
    // Applies the field's value to the node or camera.
    void apply(QLineEdit* field);
    // Steps one of the three lens fields by one; the other fields ignore the steppers.
    void plusClicked(QLineEdit* textField) override;
    void minusClicked(QLineEdit* textField) override;
    void doneAction();
    void resetAction();
    // Closes the popover without telling the delegate.
    void closeWithoutReport();
    bool popoverShouldClose() const { return !dontClose_; }
    void popoverDidClose();

protected:
    QWidget* loadView() override;

private:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void step(QLineEdit* field, double value);
    int indexOf(const QLineEdit* field) const;
    static float floatValue(const QLineEdit* field);
    static void setFloatValue(QLineEdit* field, double value);

    std::array<QPointer<QLineEdit>, fieldCount> fields_{};
    QPointer<QPushButton> doneButton_;
    QPointer<QPushButton> resetButton_;
    std::weak_ptr<platform::scene::Node> pointOfView_;
    std::optional<platform::scene::Transform> initialTransform_;
    CameraViewControllerDelegate* delegate_ = nullptr;
    QPointer<surfkit::ui::Popover> myPopover_;
    bool dontClose_ = false;
};

} // namespace lumatex
