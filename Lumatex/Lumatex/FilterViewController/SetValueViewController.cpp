#include "Lumatex/Lumatex/FilterViewController/SetValueViewController.h"

#include <QHBoxLayout>

#include "Lumatex/Lumatex/FilterViewController/ControlSlider.h"

namespace lumatex {

void SetValueViewController::setSettingValue(std::string value) {
    settingValue_ = std::move(value);
    if (valueTextField_) valueTextField_->setText(QString::fromStdString(settingValue_));
}

ControlSlider* SetValueViewController::slider() const {
    const auto* slider = representedObject().value<QPointer<ControlSlider>>();
    return slider ? slider->data() : nullptr;
}

QWidget* SetValueViewController::loadView() {
    auto* root = new QWidget;
    auto* layout = new QHBoxLayout(root);
    valueTextField_ = new QLineEdit(root);
    valueTextField_->setText(QString::fromStdString(settingValue_));
    valueTextField_->setMinimumWidth(80);
    layout->addWidget(valueTextField_);
    connect(valueTextField_, &QLineEdit::returnPressed, this, [this] { saveAction(); });
    return root;
}

void SetValueViewController::saveAction() {
    const std::string text = valueTextField_ ? valueTextField_->text().trimmed().toStdString() : settingValue_;
    if (!text.empty() && !cancelled_ && delegate_) delegate_->setValue(this, text);
    emit dismissed();
}

} // namespace lumatex
