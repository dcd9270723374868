/*
 * Shows a camera node's position, rotation, scale and lens in text fields inside a popover and
 * writes edits back to the node. A finished edit or a stepper click goes through apply, which
 * changes the node inside an animation; refreshes then read the node again in queued calls. The
 * fields exist once the view has been loaded, so the accessors load it first. While dontClose_ is
 * set the popover is meant to stay, and Done and closeWithoutReport clear it before closing. The
 * node may go at any time, so each step asks for it anew.
 */
#include "Lumatex/Lumatex/SceneView/CameraViewController.h"

#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "SurfkitCore/PBRConfiguration/AngleConversions.h"
#include "SurfkitCore/PBRDocument/PBRSceneExtensions.h"

namespace lumatex {

using platform::scene::Transform;
using platform::scene::Vector3;

namespace {

// The popover's content: an empty place the camera settings' view is put into while it is presented, so the
// popover can go at its close while the settings keep their view.
class PopoverHost : public surfkit::ui::ViewController {
protected:
    // show adds the settings' view to this layout, so the host must have one.
    QWidget* loadView() override {
        auto* host = new QWidget;
        auto* layout = new QVBoxLayout(host);
        layout->setContentsMargins(0, 0, 0, 0);
        return host;
    }
};

// Relies on the field order: position, rotation and scale come first, the lens values from fov on.
bool isLensField(int index) {
    return index >= CameraViewController::fov;
}

// The camera's lens after one of its three values changed; the field of view is vertical.
void setFieldOfView(platform::scene::Camera& camera, double degrees) {
    camera.fieldOfView = degrees;
    // Half the sensor height over the focal length is the tangent of half the angle: 24 mm at 90
    // degrees gives 24 / (2 * 1) = 12 mm.
    camera.focalLength = camera.sensorHeight / (2 * std::tan(surfkit::degreesToRadians(degrees) / 2));
}

// The focal length keeps its value but is set again after the height, so that call already meets
// the new height.
void setSensorHeight(platform::scene::Camera& camera, double millimetres) {
    camera.sensorHeight = millimetres;
    surfkit::setFocalLength(camera, camera.focalLength);
}

} // namespace

// Returns pitch, yaw and roll in radians as x, y and z. It undoes withEulerAngles, so the two must
// keep the same rotation order.
Vector3 eulerAngles(const Transform& m) {
    // The rotation's rows, the scale taken out; R[i][j] of the column form is row j, column i here.
    const double sx = std::hypot(m.m11, m.m12, m.m13);
    const double sy = std::hypot(m.m21, m.m22, m.m23);
    const double sz = std::hypot(m.m31, m.m32, m.m33);
    // An axis scaled to zero gives zeros instead of a division by zero.
    const auto el = [](double v, double s) { return s == 0 ? 0 : v / s; };
    const double m11 = el(m.m11, sx), m12 = el(m.m12, sx), m13 = el(m.m13, sx);
    const double m22 = el(m.m22, sy), m31 = el(m.m31, sz), m32 = el(m.m32, sz), m33 = el(m.m33, sz);
    // With the scale taken out, m32 is minus the sine of the pitch; the clamp keeps rounding from
    // making asin return NaN.
    const double pitch = std::asin(std::clamp(-m32, -1.0, 1.0));
    // Here the cosine of the pitch is nearly 0 and the four entries used below vanish with it. Yaw
    // and roll turn about the same line, so roll is taken as 0 and the whole turn goes to the yaw.
    if (std::abs(m32) > 0.999999) return {pitch, std::atan2(-m13, m11), 0}; // looking straight up or down
    return {pitch, std::atan2(m31, m33), std::atan2(m12, m22)};
}

// Writes the nine rotation entries only; the position comes over with the copy of m, and each row
// keeps its length as its scale. Angles are in radians.
Transform withEulerAngles(const Transform& m, const Vector3& angles) {
    const double sx = std::hypot(m.m11, m.m12, m.m13);
    const double sy = std::hypot(m.m21, m.m22, m.m23);
    const double sz = std::hypot(m.m31, m.m32, m.m33);
    const double ca = std::cos(angles.x), sa = std::sin(angles.x);
    const double cb = std::cos(angles.y), sb = std::sin(angles.y);
    const double cc = std::cos(angles.z), sc = std::sin(angles.z);
    // The column form Ry(yaw) * Rx(pitch) * Rz(roll), stored transposed, each row scaled.
    Transform r = m;
    r.m11 = sx * (cb * cc + sb * sa * sc);
    r.m12 = sx * (ca * sc);
    r.m13 = sx * (-sb * cc + cb * sa * sc);
    r.m21 = sy * (-cb * sc + sb * sa * cc);
    r.m22 = sy * (ca * cc);
    r.m23 = sy * (sb * sc + cb * sa * cc);
    // With a yaw of 90 degrees and no pitch this row is (sz, 0, 0): the node's z axis points along
    // +x.
    r.m31 = sz * (sb * ca);
    r.m32 = sz * (-sa);
    r.m33 = sz * (cb * ca);
    return r;
}

CameraViewController::CameraViewController(QObject* parent) : ViewController(parent) {}

CameraViewController::~CameraViewController() {
    if (myPopover_) {
        // The popover's window goes with it: no refusal and no report of that close.
        disconnect(myPopover_, nullptr, this, nullptr);
        if (QWidget* window = myPopover_->window()) window->removeEventFilter(this);
        delete myPopover_.data();
    }
}

QWidget* CameraViewController::loadView() {
    auto* view = new QWidget;
    view->setObjectName(QStringLiteral("cameraSettings"));
    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(6);
    grid->setVerticalSpacing(6);
    const char* const columns[] = {"X", "Y", "Z"};
    for (int c = 0; c < 3; ++c) {
        auto* label = new QLabel(tr(columns[c]));
        label->setAlignment(Qt::AlignCenter);
        grid->addWidget(label, 0, c + 1);
    }
    const char* const rows[] = {"Position:", "Rotation:", "Scale:"};
    const char* const lensRows[] = {"Field of View:", "Focal Length:", "Sensor Height:"};
    for (int i = 0; i < fieldCount; ++i) {
        // Steppers on the lens values only: they step nothing else.
        QLineEdit* field = nullptr;
        if (isLensField(i)) {
            auto* stepper = new surfkit::ui::PlusMinusTextField;
            // Clicks on plus and minus come back to plusClicked and minusClicked.
            stepper->setDelegate(this);
            field = stepper;
        } else {
            field = new QLineEdit;
        }
        // A stepper's plus and minus images take room beside its text.
        field->setMinimumWidth(isLensField(i) ? 124 : 92);
        field->setAlignment(Qt::AlignRight);
        fields_[i] = field;
        connect(field, &QLineEdit::editingFinished, this, [this, field] {
            // Only a field the user changed: passing through one must not write its rounded text back.
            if (!field->isModified()) return;
            // Return and the later loss of focus can both finish one edit; with the mark cleared,
            // the second finds nothing to do.
            field->setModified(false);
            apply(field);
            // One edit can change other fields too: a new field of view also gives a new focal
            // length.
            refreshFields();
        });
        if (i < fov) {
            // Row 0 holds the axis letters and column 0 the names, hence the ones added: index 4,
            // the rotation about Y, lands in row 2, column 2.
            grid->addWidget(field, i / 3 + 1, i % 3 + 1);
        } else {
            // The lens values follow the three node rows, one to a row from row 4.
            grid->addWidget(new QLabel(tr(lensRows[i - fov])), i - fov + 4, 0, Qt::AlignRight);
            grid->addWidget(field, i - fov + 4, 1);
        }
    }
    for (int r = 0; r < 3; ++r)
        grid->addWidget(new QLabel(tr(rows[r])), r + 1, 0, Qt::AlignRight);
    grid->addWidget(new QLabel(tr("degrees")), 4, 2);
    grid->addWidget(new QLabel(tr("mm")), 5, 2);
    grid->addWidget(new QLabel(tr("mm")), 6, 2);

    auto* buttons = new QHBoxLayout;
    resetButton_ = new QPushButton(tr("Reset"));
    doneButton_ = new QPushButton(tr("Done"));
    doneButton_->setDefault(true);
    connect(resetButton_, &QPushButton::clicked, this, &CameraViewController::resetAction);
    connect(doneButton_, &QPushButton::clicked, this, &CameraViewController::doneAction);
    buttons->addStretch();
    buttons->addWidget(resetButton_);
    buttons->addWidget(doneButton_);

    auto* layout = new QVBoxLayout(view);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->addLayout(grid);
    layout->addLayout(buttons);
    return view;
}

// The fields are made in loadView, so the view is asked for first; the two button accessors do the
// same.
QLineEdit* CameraViewController::textField(Field field) {
    view();
    return fields_[field];
}

QPushButton* CameraViewController::doneButton() {
    view();
    return doneButton_;
}

QPushButton* CameraViewController::resetButton() {
    view();
    return resetButton_;
}

int CameraViewController::indexOf(const QLineEdit* field) const {
    // The null check matters before the view is loaded: the entries are null then, and a null
    // field would match the first. Anything that is not one of the fields gives -1.
    for (int i = 0; i < fieldCount; ++i)
        if (field && fields_[i] == field) return i;
    return -1;
}

// Empty text or text that is no number counts as 0. That is a valid position, but as a lens value
// apply turns it down.
float CameraViewController::floatValue(const QLineEdit* field) {
    bool ok = false;
    const float value = field ? field->text().trimmed().toFloat(&ok) : 0;
    return ok ? value : 0;
}

void CameraViewController::setFloatValue(QLineEdit* field, double value) {
    // Six significant digits: 35.123456 shows as 35.1235. setText also clears the modified mark,
    // so a value written here is not taken for the user's edit.
    if (field) field->setText(QString::number(float(value), 'g', 6));
}

// --- Presenting and closing ---------------------------------------------------------------------------------------

void CameraViewController::show(QWidget* anchorView) {
    // Made at the first show and again after each close, since popoverDidClose lets the old one
    // go.
    if (!myPopover_) {
        auto* popover = new surfkit::ui::Popover;
        popover->setBehavior(surfkit::ui::Popover::Behavior::applicationDefined);
        popover->setContentViewController(surfkit::ui::ViewControllerPtr(new PopoverHost));
        connect(popover, &surfkit::ui::Popover::closed, this, &CameraViewController::popoverDidClose);
        myPopover_ = popover;
    }
    // Without an anchor inside a parent nothing is presented, but the fields are still refreshed.
    if (anchorView && anchorView->parentWidget()) {
        QWidget* host = myPopover_->contentViewController()->view();
        if (view()->parentWidget() != host) {
            host->layout()->addWidget(view());
            // A widget taken out of its parent is hidden by Qt, so after an earlier close it has
            // to be shown again.
            view()->show();
        }
        // The anchor's geometry is in its parent's coordinates, so the parent is the widget to go
        // with it.
        myPopover_->show(anchorView->geometry(), anchorView->parentWidget(), surfkit::ui::Popover::Edge::maxY);
        // Installing the filter again on the same window is harmless: Qt keeps one entry for each
        // filter object.
        if (QWidget* window = myPopover_->window()) window->installEventFilter(this);
    }
    dontClose_ = true;
    refreshFields();
}

// Ignoring the close event and returning true keeps it from the window, which stays open until
// popoverShouldClose agrees.
bool CameraViewController::eventFilter(QObject* watched, QEvent* event) {
    if (myPopover_ && watched == myPopover_->window() && event->type() == QEvent::Close && !popoverShouldClose()) {
        event->ignore();
        return true;
    }
    return ViewController::eventFilter(watched, event);
}

// Closes as Done does, but without telling the delegate.
void CameraViewController::closeWithoutReport() {
    dontClose_ = false;
    if (myPopover_) myPopover_->close();
}

void CameraViewController::popoverDidClose() {
    if (!myPopover_) return;
    // The view stays with the settings; the popover goes once its close has run.
    if (QWidget* content = isViewLoaded() ? view() : nullptr) content->setParent(nullptr);
    myPopover_->deleteLater();
    // Cleared at once, so a show before the deferred deletion builds a new popover and does not
    // pick up the one on its way out.
    myPopover_ = nullptr;
}

// The popover is closed before the delegate hears of it, and the delegate is told even when there
// was no popover.
void CameraViewController::doneAction() {
    if (myPopover_) {
        dontClose_ = false;
        myPopover_->close();
    }
    if (delegate_) delegate_->cameraControllerDidChange(this);
}

void CameraViewController::resetAction() {
    const auto node = pointOfView();
    if (node) {
        const auto camera = node->camera();
        surfkit::animate(editDuration, [&] {
            // Without a remembered transform the node stays where it is and only the lens goes
            // back.
            if (initialTransform_) node->setTransform(*initialTransform_);
            if (camera) {
                // Height first, then focal length: the last call works with both reset values.
                setSensorHeight(*camera, resetSensorHeight);
                surfkit::setFocalLength(*camera, resetFocalLength);
            }
        });
    }
    refreshFields();
}

// --- Fields -------------------------------------------------------------------------------------------------------

void CameraViewController::refreshFields() {
    // The lens fields, the node fields and the enabling are queued one after the other and run in
    // that order. A queued call is dropped if this object is destroyed first.
    const auto node = pointOfView();
    if (node && node->camera()) {
        QMetaObject::invokeMethod(
            this,
            [this] {
                // Looked up again, since the node or its camera may have gone while the call was
                // waiting.
                const auto current = pointOfView();
                const auto camera = current ? current->camera() : nullptr;
                if (!camera || !isViewLoaded()) return;
                setFloatValue(fields_[fov], camera->fieldOfView);
                setFloatValue(fields_[focalLength], camera->focalLength);
                setFloatValue(fields_[sensorHeight], camera->sensorHeight);
            },
            Qt::QueuedConnection);
        refreshNodeFields();
        setFieldsEnabled(true);
    } else {
        setFieldsEnabled(false);
    }
}

void CameraViewController::refreshNodeFields() {
    if (pointOfView_.expired()) return;
    QMetaObject::invokeMethod(
        this,
        [this] {
            const auto node = pointOfView();
            if (!node || !isViewLoaded()) return;
            const Vector3 position = node->position();
            // Worked out from the transform by the counterpart of the function apply uses, so an
            // entered rotation is read back by the same convention.
            const Vector3 angles = eulerAngles(node->transform());
            const Vector3 scale = node->scale();
            // In the order of the first nine fields, as the loop below pairs them by index.
            const double values[] = {position.x,
                                     position.y,
                                     position.z,
                                     surfkit::radiansToDegrees(angles.x),
                                     surfkit::radiansToDegrees(angles.y),
                                     surfkit::radiansToDegrees(angles.z),
                                     scale.x,
                                     scale.y,
                                     scale.z};
            for (int i = 0; i < fov; ++i)
                setFloatValue(fields_[i], values[i]);
        },
        Qt::QueuedConnection);
}

void CameraViewController::setFieldsEnabled(bool enabled) {
    QMetaObject::invokeMethod(
        this,
        [this, enabled] {
            for (const auto& field : fields_) {
                if (!field) continue;
                if (field->isEnabled() != enabled) field->setEnabled(enabled);
                // With no camera the fields are emptied too, so no old values stay on view.
                if (!enabled) field->setText(QString());
            }
        },
        Qt::QueuedConnection);
}

// Takes the value from the field's text, so callers put it there first. Without a camera, or for a
// foreign field, nothing happens.
void CameraViewController::apply(QLineEdit* field) {
    const auto node = pointOfView();
    const auto camera = node ? node->camera() : nullptr;
    const int index = indexOf(field);
    if (!camera || index < 0) return;
    const float value = floatValue(field);
    // Put as a negated test so that NaN is refused too, since every comparison with it is false;
    // isfinite stops infinity.
    if (isLensField(index) && !(value > 0 && std::isfinite(value))) {
        // A lens needs a positive value: the field shows the camera's again.
        const double current = index == fov           ? camera->fieldOfView
                               : index == focalLength ? camera->focalLength
                                                      : camera->sensorHeight;
        setFloatValue(field, current);
        return;
    }
    const auto group = [this, index] {
        // The whole division finds the first field of the row: index 4 gives 4 / 3 * 3 = 3, so
        // fields 3, 4 and 5 are read together. Position, rotation and scale are set as whole
        // vectors, the neighbours coming from their text.
        const int first = index / 3 * 3;
        return Vector3{floatValue(fields_[first]), floatValue(fields_[first + 1]), floatValue(fields_[first + 2])};
    };
    surfkit::animate(editDuration, [&] {
        // The chain needs the fields in this order: position below xEuler, rotation below xScale,
        // scale below fov, then the lens.
        if (index < xEuler) {
            const Vector3 position = group();
            if (!(node->position() == position)) node->setPosition(position);
        } else if (index < xScale) {
            const Vector3 degrees = group();
            node->setTransform(withEulerAngles(node->transform(), {surfkit::degreesToRadians(degrees.x),
                                                                   surfkit::degreesToRadians(degrees.y),
                                                                   surfkit::degreesToRadians(degrees.z)}));
        } else if (index < fov) {
            node->setScale(group());
        } else if (index == fov) {
            setFieldOfView(*camera, value);
        } else if (index == focalLength) {
            surfkit::setFocalLength(*camera, value);
        } else {
            setSensorHeight(*camera, value);
        }
    });
}

void CameraViewController::plusClicked(QLineEdit* field) {
    // Counts from the text on display, so a typed value not yet applied is stepped as well.
    step(field, floatValue(field) + 1);
}

void CameraViewController::minusClicked(QLineEdit* field) {
    step(field, floatValue(field) - 1);
}

void CameraViewController::step(QLineEdit* field, double value) {
    const int index = indexOf(field);
    if (index < 0 || !isLensField(index)) return;
    // Stepping a lens value to zero or below leaves it where it is.
    if (!(value > 0)) return;
    // The text goes in first because apply reads its value from the field.
    setFloatValue(field, value);
    apply(field);
    if (view()->window()) field->setFocus();
}

} // namespace lumatex
