#include "Lumatex/Lumatex/FilterViewController/FilterControlViewController.h"

#include <QHBoxLayout>
#include <cmath>

#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/Foundation/NumberText.h"
#include "Platform/Foundation/Text.h"

namespace lumatex {

std::optional<surfkit::ControlSetting> FilterControlViewController::controlSetting() const {
    const auto* setting = representedObject().value<surfkit::ControlSetting>();
    return setting ? std::optional(*setting) : std::nullopt;
}

void FilterControlViewController::setEnabled(bool enabled) {
    isEnabled_ = enabled;
    if (slider_) slider_->setEnabled(enabled);
}

void FilterControlViewController::setRepresentedObject(surfkit::ui::RepresentedObject object) {
    ViewController::setRepresentedObject(std::move(object));
    if (isViewLoaded()) updateControls();
}

QWidget* FilterControlViewController::loadView() {
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    labelTextField_ = new QLabel(row);
    labelTextField_->setMinimumWidth(56);
    slider_ = new ControlSlider(Qt::Horizontal, row);
    valueTextField_ = new QLabel(row);
    valueTextField_->setMinimumWidth(30);
    valueTextField_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    layout->addWidget(labelTextField_);
    layout->addWidget(slider_, 1);
    layout->addWidget(valueTextField_);
    connect(slider_, &ControlSlider::doubleValueEdited, this, [this](double value) { sliderAction(value); });
    updateControls();
    return row;
}

void FilterControlViewController::updateControls() {
    const auto setting = controlSetting();
    if (!setting || !slider_) return;
    labelTextField_->setText(QString::fromStdString(setting->label));
    const auto number = [](const std::string& text) { return platform::foundation::doubleFromText(text); };
    slider_->setDoubleRange(number(setting->minValue), number(setting->maxValue));
    slider_->setDoubleValue(setting->floatValue());
    valueTextField_->setText(
        QString::fromStdString(platform::foundation::localizedStringValueDotMin1(setting->floatValue())));
}

void FilterControlViewController::sliderAction(double value) {
    auto setting = controlSetting();
    if (!setting) return;
    setting->setFloatValue(static_cast<float>(std::trunc(value * 100) / 100));
    ViewController::setRepresentedObject(*setting);
    updateControls();
    platform::foundation::NotificationCenter::defaultCenter().post(valueChangedNotification, this);
}

} // namespace lumatex
