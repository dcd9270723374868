/*
 * Runs a small form in which a value is typed and handed to the delegate. viewDidAppear() fills
 * the field from settingValue_, and each edit passes through validateValue() to set the button.
 * Return and the button lead to save(), Escape to cancelAction(); both finish by emitting
 * dismissed().
 */
#include "Lumatex/Lumatex/FilterViewController/SetValueViewController.h"

#include <QHBoxLayout>
#include <QKeyEvent>

#include "Lumatex/Lumatex/FilterViewController/ControlSlider.h"
#include "Platform/Foundation/Text.h"

namespace lumatex {

// Null when the represented object holds no slider or the slider has since been destroyed.
ControlSlider* SetValueViewController::slider() const {
    const auto* slider = representedObject().value<QPointer<ControlSlider>>();
    return slider ? slider->data() : nullptr;
}

bool SetValueViewController::isAcceptable(const std::string& text) {
    if (text.empty()) return false;
    const double value = platform::foundation::floatValue(text);
    // Both bounds are excluded: a value equal to lowerBound or upperBound is refused.
    return value > lowerBound && value < upperBound;
}

QWidget* SetValueViewController::loadView() {
    auto* root = new QWidget;
    root->setObjectName(QStringLiteral("setValueView"));
    auto* layout = new QHBoxLayout(root);
    layout->setContentsMargins(0, 0, 0, 0);
    valueTextField_ = new QLineEdit(root);
    valueTextField_->setObjectName(QStringLiteral("valueTextField"));
    valueTextField_->setMinimumWidth(80);
    valueTextField_->installEventFilter(this);
    layout->addWidget(valueTextField_);
    saveButton_ = new QPushButton(QStringLiteral("Set"), root);
    saveButton_->setObjectName(QStringLiteral("saveButton"));
    saveButton_->setAutoDefault(false);
    layout->addWidget(saveButton_);
    connect(valueTextField_, &QLineEdit::textChanged, this, [this] { validateValue(); });
    connect(valueTextField_, &QLineEdit::returnPressed, this, [this] { save(); });
    connect(saveButton_, &QPushButton::clicked, this, [this] { save(); });
    return root;
}

void SetValueViewController::viewDidAppear() {
    // Makes sure the field exists before it is used below.
    view();
    // The field holds the typed characters with the caret behind them, not selected.
    valueTextField_->setText(QString::fromStdString(settingValue_));
    valueTextField_->deselect();
    valueTextField_->setCursorPosition(int(valueTextField_->text().size()));
    // Called explicitly because setText() emits no textChanged when the text stays the same.
    validateValue();
    if (QWidget* window = valueTextField_->window()) window->activateWindow();
    valueTextField_->setFocus(Qt::PopupFocusReason);
}

void SetValueViewController::validateValue() {
    if (!valueTextField_ || !saveButton_) return;
    // Without a delegate there is nobody to take the value, so the button stays off.
    saveButton_->setEnabled(delegate_ && isAcceptable(valueTextField_->text().toStdString()));
}

void SetValueViewController::save() {
    const std::string text = valueTextField_ ? valueTextField_->text().toStdString() : std::string();
    // Empty text leaves the form open; after a cancel, a late save is dropped.
    if (text.empty() || willCancel_) return;
    // The range governs only the button: a save that still arrives goes through.
    if (delegate_) delegate_->setValueViewControllerDidSave(this);
    emit dismissed();
}

void SetValueViewController::cancelAction() {
    // Set before the signal, so that a save triggered while the form closes has no effect.
    willCancel_ = true;
    emit dismissed();
}

bool SetValueViewController::eventFilter(QObject* watched, QEvent* event) {
    if (watched == valueTextField_ && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
        cancelAction();
        // Consumes the key, so that neither the field nor its parents handle Escape again.
        return true;
    }
    return ViewController::eventFilter(watched, event);
}

} // namespace lumatex
