// The small popover in which the user keeps a map's present values: under a name (a named setting: contrast, curve
// and sliders) or as the map's default (its whole current setting), and renames, deletes or resets them. The
// represented object is the map's filter. An empty name field means the default, any other text (blanks too) a
// name; the controls follow the field as the user types. Every command changes the store in memory and then writes
// the whole settings file once; a command that succeeds dismisses the popover, one whose write fails tells the user
// in an alert with the error and leaves the popover open. Main thread only.
#pragma once

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <functional>
#include <optional>
#include <string>

#include "SurfkitCore/PBRFilter/ImageFilter.h"
#include "SurfkitUI/Controls/Popover.h"
#include "SurfkitUI/Controls/ViewController.h"

namespace lumatex {

class ImageItem;

class SaveSettingsViewController : public surfkit::ui::ViewController {
    Q_OBJECT
public:
    using ViewController::ViewController;

    // Shows the popover for the item's map, above its control strip: to save when settingName is none, else to edit
    // that named setting. The popover belongs to the item and goes when it closes; answers it (none without a
    // filter).
    static surfkit::ui::Popover* present(ImageItem* item, const std::optional<std::string>& settingName);

    surfkit::ImageFilterPtr imageFilter() const;
    const std::optional<std::string>& settingName() const { return settingName_; }
    void setSettingName(std::optional<std::string> name) { settingName_ = std::move(name); }
    const std::optional<bool>& editMode() const { return editMode_; }
    void setEditMode(std::optional<bool> edit) { editMode_ = edit; }
    // Asked to close the popover; the presenter sets it.
    void setDismissHandler(std::function<void()> handler) { dismiss_ = std::move(handler); }
    // Asked to show the popover again once the alert of a failed write is answered (the alert closes a transient
    // popover); the presenter sets it, with the window the alert hangs on.
    void setReopenHandler(std::function<void()> handler, QWidget* alertWindow) {
        reopen_ = std::move(handler);
        alertWindow_ = alertWindow;
    }
    // While the alert of a failed write is up.
    bool isAlertOpen() const { return alertOpen_; }

    QLabel* titleLabel() const { return titleLabel_; }
    QLineEdit* nameTextField() const { return nameTextField_; }
    QCheckBox* saveContrastButton() const { return saveContrastButton_; }
    QPushButton* saveButton() const { return saveButton_; }
    QPushButton* deleteButton() const { return deleteButton_; }

    // Whether the name field is empty: the map's default is meant.
    bool isDefaultMode() const;
    bool hasSavedDefault() const;
    void updateControls();

    void saveAction();
    void saveAsDefaultAction();
    void deleteAction();
    void deleteDefaultSetting();
    void cancelAction();

    // The alert of a failed write, on the window; the completion runs once it is answered.
    using AlertPresenter = std::function<void(QWidget* window, const QString& message, const QString& detail,
                                              std::function<void()> completion)>;
    static AlertPresenter& alertPresenter();

protected:
    QWidget* loadView() override;
    void viewDidLoad() override;

private:
    // Writes the settings file: true when written, else the alert was shown.
    bool writeSettings();
    void dismiss();

    QPointer<QLabel> titleLabel_;
    QPointer<QLineEdit> nameTextField_;
    QPointer<QCheckBox> saveContrastButton_;
    QPointer<QPushButton> saveButton_, deleteButton_, cancelButton_;
    std::optional<std::string> settingName_;
    std::optional<bool> editMode_;
    std::function<void()> dismiss_, reopen_;
    QPointer<QWidget> alertWindow_;
    bool alertOpen_ = false;
};

} // namespace lumatex
