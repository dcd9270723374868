/*
 * Edits the watermark settings, writing each change straight to the user defaults, so there is no
 * OK or Cancel step. reload carries values from the defaults to the controls, the connected
 * handlers carry them back, and updateEnabledState runs after either direction to keep the
 * controls consistent.
 */
#include "Lumatex/Lumatex/App/PreferencesWindow.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLineEdit>
#include <QVBoxLayout>

#include "Lumatex/Lumatex/App/WatermarkDefaults.h"
#include "Platform/Foundation/UserDefaults.h"

namespace lumatex {

using platform::foundation::UserDefaults;

PreferencesWindow::PreferencesWindow(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("PreferencesWindow"));
    setWindowTitle(QStringLiteral("Preferences"));

    // Widgets are created without a parent here; the layouts hand them to the group box and the
    // dialog, which then delete them.
    auto* group = new QGroupBox(QStringLiteral("Watermark"));
    showWatermark_ = new QCheckBox(QStringLiteral("New documents carry a watermark"));
    useMaterialName_ = new QCheckBox(QStringLiteral("Use the material's name as its text"));
    watermarkText_ = new QLineEdit;
    watermarkText_->setPlaceholderText(QStringLiteral("No text"));
    watermarkText_->setMinimumWidth(260);
    auto* text = new QFormLayout;
    text->addRow(QStringLiteral("Text:"), watermarkText_);

    auto* groupLayout = new QVBoxLayout(group);
    groupLayout->addWidget(showWatermark_);
    groupLayout->addWidget(useMaterialName_);
    groupLayout->addLayout(text);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(group);
    layout->addStretch();

    reload();
    connect(showWatermark_, &QCheckBox::toggled, this, [this](bool on) {
        watermarkDefaults::setShowWatermark(UserDefaults::standard(), on);
        updateEnabledState();
    });
    connect(useMaterialName_, &QCheckBox::toggled, this, [this](bool on) {
        watermarkDefaults::setUseMaterialNameWatermark(UserDefaults::standard(), on);
        updateEnabledState();
    });
    // textEdited fires for the user's typing but not for setText, and an empty field is passed on
    // as nullopt rather than as an empty string.
    connect(watermarkText_, &QLineEdit::textEdited, this, [](const QString& value) {
        watermarkDefaults::setWatermarkString(UserDefaults::standard(),
                                              value.isEmpty() ? std::nullopt : std::optional(value.toStdString()));
    });
}

void PreferencesWindow::reload() {
    const UserDefaults& defaults = UserDefaults::standard();
    // Blocked until the function returns: otherwise setChecked would emit toggled and write the
    // values just read back to the defaults. The handlers therefore do not run, which is why
    // updateEnabledState is called explicitly.
    const QSignalBlocker a(showWatermark_), b(useMaterialName_), c(watermarkText_);
    showWatermark_->setChecked(watermarkDefaults::showWatermark(defaults));
    useMaterialName_->setChecked(watermarkDefaults::useMaterialNameWatermark(defaults));
    watermarkText_->setText(QString::fromStdString(watermarkDefaults::watermarkString(defaults).value_or("")));
    updateEnabledState();
}

void PreferencesWindow::updateEnabledState() {
    useMaterialName_->setEnabled(showWatermark_->isChecked());
    // The text matters only with a watermark that does not use the material's name. With both
    // boxes ticked the field is disabled but keeps its text.
    watermarkText_->setEnabled(showWatermark_->isChecked() && !useMaterialName_->isChecked());
}

} // namespace lumatex
