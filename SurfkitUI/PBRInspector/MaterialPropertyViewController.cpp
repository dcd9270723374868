#include "SurfkitUI/PBRInspector/MaterialPropertyViewController.h"

#include <QHBoxLayout>
#include <QLabel>

namespace surfkit::ui {

MaterialPropertyViewController::MaterialPropertyViewController(QObject* parent) : MaterialChildController(parent) {}

QWidget* MaterialPropertyViewController::loadView() {
    auto* root = new QWidget;
    root->setObjectName(QLatin1String(storyboardScene));
    auto* layout = new QHBoxLayout(root);
    layout->setContentsMargins(8, 4, 8, 4);
    label_ = new QLabel(root);
    label_->setObjectName(QStringLiteral("label"));
    layout->addWidget(label_);
    layout->addStretch(1);
    return root;
}

QLabel* MaterialPropertyViewController::label() {
    view();
    return label_;
}

std::optional<MaterialProperty> MaterialPropertyViewController::materialProperty() const {
    if (const MaterialProperty* property = representedObject().value<MaterialProperty>()) return *property;
    return std::nullopt;
}

void MaterialPropertyViewController::refresh() {
    if (const std::optional<MaterialProperty> property = materialProperty())
        label()->setText(QString::fromStdString(property->label));
}

void MaterialPropertyViewController::reloadControls() {
    refresh();
}

} // namespace surfkit::ui
