/*
 * Builds the options shown in a save panel: a file format box and three check boxes. A toggled
 * check box rebuilds the whole setting from the current states, while a chosen format goes to the
 * base class as the selected file type. The format box is refilled from the allowed types, either
 * at once or on a later turn of the main queue.
 */
#include "Lumatex/Lumatex/Workspace/SaveAccessoryViewController.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "Platform/Foundation/MainQueue.h"
#include "SurfkitCore/PBRDocument/FileTypeMenu.h"

// Lets a file type travel in a QVariant as item data; the macro has to stand outside any
// namespace.
Q_DECLARE_METATYPE(surfkit::PBRDocumentFileType)

namespace lumatex {

using SettingKey = surfkit::PBRConfigurationSetting::SettingKey;

SaveAccessoryViewController::SaveAccessoryViewController(QWidget* parent)
    : SavePanelAccessoryViewController(parent), formatPopupButton(new QComboBox),
      saveCameraButton(new QCheckBox(tr("Save Camera Position"))),
      saveGeometryButton(new QCheckBox(tr("Save selected Geometry"))),
      lockButton(new QCheckBox(tr("Lock for Editing"))), formatView(new QWidget) {
    setObjectName(QStringLiteral("SaveAccessory"));
    formatPopupButton->setObjectName(QStringLiteral("formatPopupButton"));
    saveCameraButton->setObjectName(QStringLiteral("saveCameraButton"));
    saveGeometryButton->setObjectName(QStringLiteral("saveGeometryButton"));
    lockButton->setObjectName(QStringLiteral("lockButton"));
    formatView->setObjectName(QStringLiteral("formatView"));

    // The controls are created without a parent; adding them to the layouts makes them children of
    // this widget or of the format row.
    auto* formatRow = new QHBoxLayout(formatView);
    formatRow->setContentsMargins(0, 0, 0, 0);
    formatRow->addWidget(new QLabel(tr("Format:")));
    formatRow->addWidget(formatPopupButton, 1);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 4, 8, 4);
    layout->addWidget(formatView);
    for (QCheckBox* box : {saveCameraButton.data(), saveGeometryButton.data(), lockButton.data()}) {
        layout->addWidget(box);
        connect(box, &QCheckBox::toggled, this, [this] { settingAction(); });
    }
    // The activated signal comes only from a user's choice, so refilling the box in code does not
    // run this handler.
    connect(formatPopupButton, &QComboBox::activated, this, [this] { popupButtonAction(); });
    // Gives the setting its first value, as no toggle has happened yet.
    setting = makeSetting();
}

surfkit::PBRConfigurationSetting SaveAccessoryViewController::makeSetting() const {
    surfkit::PBRConfigurationSetting made;
    made.setProperty(surfkit::PBRProperty(saveCameraButton->isChecked()), SettingKey::cameraTransform);
    made.setProperty(surfkit::PBRProperty(saveGeometryButton->isChecked()), SettingKey::selectedGeometry);
    made.setProperty(surfkit::PBRProperty(lockButton->isChecked()), SettingKey::lockForEditing);
    return made;
}

void SaveAccessoryViewController::settingAction() {
    setting = makeSetting();
}

void SaveAccessoryViewController::popupButtonAction() {
    const QVariant data = formatPopupButton->currentData();
    // Stays empty when nothing is current or the item carries no file type, and that empty choice
    // is passed on too.
    std::optional<surfkit::PBRDocumentFileType> type;
    if (formatPopupButton->currentIndex() >= 0 && data.canConvert<surfkit::PBRDocumentFileType>())
        type = data.value<surfkit::PBRDocumentFileType>();
    setSelectedFileType(type);
    // Has to follow the selection, so that the name field is matched to the new type.
    syncNameFieldExtension();
}

void SaveAccessoryViewController::updateFormatPopup() {
    // Clearing also drops the current item; the first item added to the empty box then becomes
    // current until the selected type is looked up below.
    formatPopupButton->clear();
    for (const auto& item : surfkit::fileTypes::menu(allowedFileTypes).items) {
        QVariant data;
        if (const auto* type = std::any_cast<surfkit::PBRDocumentFileType>(&item.representedObject))
            data = QVariant::fromValue(*type);
        formatPopupButton->addItem(QString::fromStdString(item.title), data);
        formatPopupButton->setItemData(formatPopupButton->count() - 1, QString::fromStdString(item.toolTip),
                                       Qt::ToolTipRole);
    }
    if (selectedFileType()) {
        const int index = formatPopupButton->findData(QVariant::fromValue(*selectedFileType()));
        // A selected type that is not in the menu gives -1, and the box keeps its first item.
        if (index >= 0) formatPopupButton->setCurrentIndex(index);
    }
    if (formatView) {
        // With exactly one allowed type there is nothing to choose, so the row is hidden; an empty
        // list leaves it shown.
        const bool hidden = allowedFileTypes.size() == 1;
        // Visibility is asked relative to the parent, which works even before the panel is on
        // screen. The row is touched only on a change: visible with one type compares true to true
        // and hides it, visible with two compares true to false and does nothing.
        if (formatView->isVisibleTo(formatView->parentWidget()) == hidden) formatView->setHidden(hidden);
    }
}

void SaveAccessoryViewController::updateFormatPopupAsync() {
    // The guarded pointer turns null if the controller is destroyed before the queued call runs,
    // and the call then does nothing.
    platform::foundation::MainQueue::async([self = QPointer<SaveAccessoryViewController>(this)] {
        if (self) self->updateFormatPopup();
    });
}

} // namespace lumatex
