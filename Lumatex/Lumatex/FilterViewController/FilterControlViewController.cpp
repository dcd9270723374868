/*
 * Keeps one slider row and its ControlSetting in step. Setting the represented object stores it
 * and pushes label, range and value into the widgets; a slider edit goes the other way, through
 * storedValue() into a changed copy of the setting, which is stored as the new object and so
 * refreshes the row. The widgets exist only once loadView() has run, so the refreshing methods
 * return early without them.
 */
#include "Lumatex/Lumatex/FilterViewController/FilterControlViewController.h"

#include <QHBoxLayout>
#include <cmath>

#include "Platform/Foundation/MainQueue.h"
#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/Foundation/Text.h"

namespace lumatex {

// Returns a copy, so changing the result does not touch the row's model; edits go through
// modifyControlSetting().
std::optional<surfkit::ControlSetting> FilterControlViewController::controlSetting() const {
    const auto* setting = representedObject().value<surfkit::ControlSetting>();
    return setting ? std::optional(*setting) : std::nullopt;
}

void FilterControlViewController::modifyControlSetting(const std::function<void(surfkit::ControlSetting&)>& change) {
    auto setting = controlSetting();
    if (!setting) return;
    change(*setting);
    setRepresentedObject(*setting);
}

void FilterControlViewController::setRepresentedObject(surfkit::ui::RepresentedObject object) {
    // The base stores the object first, because applySetting() reads it back through
    // controlSetting().
    ViewController::setRepresentedObject(std::move(object));
    applySetting();
}

void FilterControlViewController::applySetting() {
    const auto setting = controlSetting();
    // A setting may arrive before the view is loaded; loadView() then applies it.
    if (!setting || !slider_) return;
    labelTextField_->setText(QString::fromStdString(setting->label));
    // A minimum above the maximum goes to the slider as it is.
    slider_->setDoubleRange(platform::foundation::floatValue(setting->minValue),
                            platform::foundation::floatValue(setting->maxValue));
    // Comes after the range, so the value is placed on the new scale.
    updateControls();
}

QWidget* FilterControlViewController::loadView() {
    auto* row = new QWidget;
    row->setFixedHeight(rowHeight);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    labelTextField_ = new QLabel(row);
    labelTextField_->setMinimumWidth(56);
    slider_ = new ControlSlider(Qt::Horizontal, row);
    valueTextField_ = new QLabel(row);
    valueTextField_->setMinimumWidth(30);
    valueTextField_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // Secondary texts, as the item's other labels.
    for (QLabel* label : {labelTextField_.data(), valueTextField_.data()})
        label->setForegroundRole(QPalette::PlaceholderText);
    layout->addWidget(labelTextField_);
    layout->addWidget(slider_, 1);
    layout->addWidget(valueTextField_);
    connect(slider_, &ControlSlider::doubleValueEdited, this, [this] { sliderChanged(); });
    // Needs the labels and the slider in place, so it runs after they are built.
    applySetting();
    return row;
}

void FilterControlViewController::updateControls() {
    const auto setting = controlSetting();
    if (!setting || !slider_) return;
    const float value = platform::foundation::floatValue(setting->value);
    slider_->setDoubleValue(value);
    slider_->setEnabled(isEnabled_);
    valueTextField_->setText(QString::fromStdString(platform::foundation::localizedStringValueDotMin1(value)));
}

// The row may be destroyed before the queued call runs; the QPointer is then null and the call
// does nothing.
void FilterControlViewController::updateControlsLater() {
    QPointer<FilterControlViewController> alive(this);
    platform::foundation::MainQueue::async([alive] {
        if (alive) alive->updateControls();
    });
}

float FilterControlViewController::storedValue(double sliderValue) {
    // The allowance keeps a position such as 0.29 (0.28999... in binary) at 0.29.
    const double hundredths = std::trunc(sliderValue * 100.0 + std::copysign(1e-6, sliderValue));
    // 0.456 becomes 45.600001, is cut to 45 and stored as 0.45; -0.456 gives -0.45, since the
    // allowance takes the value's sign. Without it, 0.29 would be cut to 0.28.
    return static_cast<float>(hundredths / 100.0);
}

void FilterControlViewController::sliderChanged() {
    if (!slider_ || !controlSetting()) return;
    const float value = storedValue(slider_->doubleValue());
    modifyControlSetting([value](surfkit::ControlSetting& setting) { setting.setFloatValue(value); });
    // Puts the knob on the stored value: one dropped at 0.456 goes to 0.45.
    updateControls();
    // Posted last, so observers that read the row's setting get the new value.
    platform::foundation::NotificationCenter::defaultCenter().post(valueChangedNotification, this);
}

} // namespace lumatex
