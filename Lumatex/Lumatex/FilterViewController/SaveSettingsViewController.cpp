/*
 * Builds the form, keeps its buttons in line with the name field and carries out the save and
 * delete commands. present() wires a controller into a popover, with one handler to close it and
 * one to show it again. Each command changes the shared SettingsManager and ends in
 * writeSettings(), whose result decides between dismiss() and the alert. settingName_ is the
 * stored name being edited, while the field holds the name to save under; the two differ during a
 * rename. The name must be set before the view loads, because viewDidLoad() fills the form from
 * it.
 */
#include "Lumatex/Lumatex/FilterViewController/SaveSettingsViewController.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>
#include <exception>

#include "Lumatex/Lumatex/FilterViewController/ImageItem.h"
#include "Platform/Foundation/NumberText.h"
#include "SurfkitCore/PBRConfiguration/Curve.h"
#include "SurfkitCore/PBRFilter/SettingsManager.h"
#include "SurfkitUI/Controls/Alert.h"

namespace lumatex {

using surfkit::SettingsManager;

// Returns a reference to one presenter shared by all controllers, so assigning to it replaces the
// alert everywhere. The default one runs the completion whichever button was pressed.
SaveSettingsViewController::AlertPresenter& SaveSettingsViewController::alertPresenter() {
    static AlertPresenter presenter = [](QWidget* window, const QString& message, const QString& detail,
                                         std::function<void()> completion) {
        surfkit::ui::Alert alert;
        alert.messageText = message;
        alert.informativeText = detail;
        alert.style = surfkit::ui::Alert::Style::critical;
        alert.beginSheet(window, [completion](int) { completion(); });
    };
    return presenter;
}

surfkit::ui::Popover* SaveSettingsViewController::present(ImageItem* item, const std::optional<std::string>& name) {
    if (!item || !item->imageFilter()) return nullptr;
    auto* controller = new SaveSettingsViewController;
    controller->setRepresentedObject(item->imageFilter());
    if (name) {
        controller->setSettingName(*name);
        controller->setEditMode(true);
    }
    auto* popover = new surfkit::ui::Popover(item);
    popover->setBehavior(surfkit::ui::Popover::Behavior::transient);
    popover->setContentViewController(surfkit::ui::ViewControllerPtr(controller));
    // The handlers can be called after the popover has been deleted, so they hold it through a
    // guarded pointer.
    QPointer<surfkit::ui::Popover> guard(popover);
    controller->setDismissHandler([guard] {
        if (guard) guard->close();
    });
    QWidget* strip = item->controlView();
    // The control strip is preferred and the item's whole view is the fallback. It is guarded
    // because the item can go while an alert waits for its answer.
    QPointer<QWidget> anchor = strip ? strip : item->view();
    controller->setReopenHandler(
        [guard, anchor] {
            if (guard && anchor) guard->show(anchor->rect(), anchor, surfkit::ui::Popover::Edge::minY);
        },
        anchor->window());
    // Gone once closed, but for the close that the alert of a failed write causes.
    QObject::connect(popover, &surfkit::ui::Popover::closed, popover, [popover, controller] {
        // Deletion is deferred because this runs inside the popover's own signal. During an alert
        // the popover has to survive its closing, or the reopen handler would have nothing to
        // show.
        if (!controller->isAlertOpen()) popover->deleteLater();
    });
    popover->show(anchor->rect(), anchor, surfkit::ui::Popover::Edge::minY);
    return popover;
}

// Null when the represented object is unset or holds another type; the commands that need a filter
// then do nothing.
surfkit::ImageFilterPtr SaveSettingsViewController::imageFilter() const {
    const auto* filter = representedObject().value<surfkit::ImageFilterPtr>();
    return filter ? *filter : nullptr;
}

QWidget* SaveSettingsViewController::loadView() {
    auto* root = new QWidget;
    root->setObjectName(QStringLiteral("saveSettings"));
    auto* column = new QVBoxLayout(root);
    column->setContentsMargins(8, 8, 8, 8);
    titleLabel_ = new QLabel(root);
    QFont bold = titleLabel_->font();
    bold.setBold(true);
    titleLabel_->setFont(bold);
    titleLabel_->setTextFormat(Qt::PlainText);
    nameTextField_ = new QLineEdit(root);
    nameTextField_->setObjectName(QStringLiteral("nameTextField"));
    nameTextField_->setPlaceholderText(QStringLiteral("Name"));
    nameTextField_->setMinimumWidth(220);
    saveContrastButton_ = new QCheckBox(QStringLiteral("Save Contrast"), root);
    saveContrastButton_->setObjectName(QStringLiteral("saveContrastButton"));
    saveContrastButton_->setChecked(true);
    auto* buttons = new QHBoxLayout;
    deleteButton_ = new QPushButton(root);
    deleteButton_->setObjectName(QStringLiteral("deleteButton"));
    cancelButton_ = new QPushButton(QStringLiteral("Cancel"), root);
    cancelButton_->setObjectName(QStringLiteral("cancelButton"));
    saveButton_ = new QPushButton(root);
    saveButton_->setObjectName(QStringLiteral("saveButton"));
    saveButton_->setDefault(true);
    buttons->addWidget(deleteButton_);
    buttons->addStretch(1);
    buttons->addWidget(cancelButton_);
    buttons->addWidget(saveButton_);
    column->addWidget(titleLabel_);
    column->addWidget(nameTextField_);
    column->addWidget(saveContrastButton_);
    column->addLayout(buttons);
    connect(nameTextField_, &QLineEdit::textChanged, this, [this] { updateControls(); });
    // Return in the field does not pass through the button, so the button's enabled state is
    // checked here.
    connect(nameTextField_, &QLineEdit::returnPressed, this, [this] {
        if (saveButton_->isEnabled()) saveAction();
    });
    connect(saveContrastButton_, &QCheckBox::toggled, this, [this] { updateControls(); });
    connect(saveButton_, &QPushButton::clicked, this, [this] { saveAction(); });
    connect(deleteButton_, &QPushButton::clicked, this, [this] { deleteAction(); });
    connect(cancelButton_, &QPushButton::clicked, this, [this] { cancelAction(); });
    return root;
}

void SaveSettingsViewController::viewDidLoad() {
    saveButton_->setEnabled(false);
    deleteButton_->hide();
    if (settingName_) {
        // Without the blocker, setText() would run updateControls() before the checkbox has its
        // stored state; the call at the end does it once for both.
        const QSignalBlocker quiet(nameTextField_);
        nameTextField_->setText(QString::fromStdString(*settingName_));
        const auto stored = SettingsManager::shared().filterValues(*settingName_);
        if (!stored) {
            // A name with no stored setting starts with the contrast ticked, like a new one.
            saveContrastButton_->setChecked(true);
        } else {
            // Saved without its contrast: "0.0"; an unreadable contrast counts as none.
            const auto contrast = platform::foundation::parseFloat(stored->contrastValue);
            // A stored "0.0" clears the tick and "1.5" sets it. A setting saved with the tick on
            // while the filter's contrast was 0 therefore also comes back unticked.
            saveContrastButton_->setChecked(contrast && *contrast != 0.0f);
        }
    } else {
        nameTextField_->clear();
    }
    updateControls();
}

// A field not yet made counts as empty, so the commands call view() before they ask; otherwise a
// named command could be taken for one on the default.
bool SaveSettingsViewController::isDefaultMode() const {
    return !nameTextField_ || nameTextField_->text().toUtf8().isEmpty();
}

bool SaveSettingsViewController::hasSavedDefault() const {
    const auto filter = imageFilter();
    return filter && SettingsManager::shared().defaultFilterSetting(filter->identifier()).has_value();
}

void SaveSettingsViewController::updateControls() {
    if (!nameTextField_) return;
    const bool edit = editMode_.value_or(false);
    if (isDefaultMode()) {
        const bool saved = hasSavedDefault();
        titleLabel_->setText(QStringLiteral("Save Settings"));
        saveButton_->setText(QStringLiteral("Save as Default"));
        // A default is the filter's whole current setting with no way to leave the contrast out,
        // so saving one is only offered with the box ticked.
        saveButton_->setEnabled(saveContrastButton_->isChecked());
        deleteButton_->setText(QStringLiteral("Reset to Defaults"));
        deleteButton_->setEnabled(saved);
        deleteButton_->setVisible(saved || edit);
    } else {
        titleLabel_->setText(QStringLiteral("Save Curve"));
        saveButton_->setText(QStringLiteral("Save as"));
        saveButton_->setEnabled(true);
        deleteButton_->setText(QStringLiteral("Delete"));
        // Deleting removes settingName_, not the typed text, so the two must agree. When "Warm" is
        // edited and "Warm2" typed, the button stays visible but disabled until the field reads
        // "Warm" again.
        deleteButton_->setEnabled(edit && settingName_ &&
                                  QString::fromStdString(*settingName_) == nameTextField_->text());
        deleteButton_->setVisible(edit);
    }
}

void SaveSettingsViewController::saveAction() {
    view();
    if (isDefaultMode()) {
        saveAsDefaultAction();
        return;
    }
    const auto filter = imageFilter();
    if (!filter) return;
    // Zero is the mark for "saved without contrast" that viewDidLoad() looks for.
    const float contrast = saveContrastButton_->isChecked() ? filter->contrast() : 0.0f;
    const auto controls = filter->controllers();
    const surfkit::FilterValues values(contrast, surfkit::Curve::curvePointVector(filter->curvePoints()),
                                       controls.empty() ? std::nullopt : std::optional(controls));
    auto& settings = SettingsManager::shared();
    // An edited setting moves to the new name (or is replaced when the name stayed).
    if (editMode_.value_or(false) && settingName_) settings.removeSetting(*settingName_);
    settings.addSetting(values, nameTextField_->text().toStdString());
    if (writeSettings()) dismiss();
}

void SaveSettingsViewController::saveAsDefaultAction() {
    view();
    const auto filter = imageFilter();
    // Repeats the mode test because the method is public and can be called without saveAction();
    // with a name in the field it does nothing.
    if (!isDefaultMode() || !filter) return;
    SettingsManager::shared().setDefaultFilterSetting(filter->currentSetting(), filter->identifier());
    if (writeSettings()) dismiss();
}

void SaveSettingsViewController::deleteAction() {
    view();
    if (isDefaultMode()) {
        deleteDefaultSetting();
        return;
    }
    // A setting that was never stored has no name here, so nothing is removed and the file is not
    // written.
    if (!settingName_) return;
    SettingsManager::shared().removeSetting(*settingName_);
    if (writeSettings()) dismiss();
}

void SaveSettingsViewController::deleteDefaultSetting() {
    view();
    const auto filter = imageFilter();
    // With no stored default there is nothing to change, so the file is left alone and the popover
    // stays open.
    if (!isDefaultMode() || !filter || !hasSavedDefault()) return;
    SettingsManager::shared().removeDefaultFilterSetting(filter->identifier());
    if (writeSettings()) dismiss();
}

void SaveSettingsViewController::cancelAction() {
    dismiss();
}

// Reports a failure instead of throwing, for exceptions derived from std::exception. alertOpen_ is
// raised before the presenter runs, because showing the alert can close the popover and its closed
// handler reads the flag at that moment.
bool SaveSettingsViewController::writeSettings() {
    try {
        SettingsManager::shared().save();
        return true;
    } catch (const std::exception& failure) {
        // The change stays in memory: a later successful save writes it too.
        alertOpen_ = true;
        // The alert may be answered after the controller is gone; the completion then does
        // nothing.
        QPointer<SaveSettingsViewController> alive(this);
        alertPresenter()(alertWindow_ ? alertWindow_.data() : view()->window(),
                         QStringLiteral("The settings could not be saved."), QString::fromUtf8(failure.what()),
                         [alive] {
                             if (!alive) return;
                             // Cleared before reopening, so that the next close of the popover
                             // deletes it.
                             alive->alertOpen_ = false;
                             if (alive->reopen_) alive->reopen_();
                         });
        return false;
    }
}

void SaveSettingsViewController::dismiss() {
    // Without a handler the command still takes effect, but nothing closes.
    if (dismiss_) dismiss_();
}

} // namespace lumatex
