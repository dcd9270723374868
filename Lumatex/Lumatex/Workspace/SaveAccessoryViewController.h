// The accessory of the panel that saves the current material into the library: which view settings go with the
// material (camera, geometry, lock) and, when more than one type is allowed, the file type. `setting` follows the
// checkboxes from construction on. Main thread; updateFormatPopupAsync() may be called from any.
#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QPointer>

#include "Lumatex/Lumatex/Workspace/SavePanelAccessoryViewController.h"
#include "SurfkitCore/PBRConfiguration/PBRConfigurationSetting.h"

namespace lumatex {

class SaveAccessoryViewController : public SavePanelAccessoryViewController {
    Q_OBJECT
public:
    explicit SaveAccessoryViewController(QWidget* parent = nullptr);

    QPointer<QComboBox> formatPopupButton;
    QPointer<QCheckBox> saveCameraButton;
    QPointer<QCheckBox> saveGeometryButton;
    QPointer<QCheckBox> lockButton;
    // The row holding the format pop-up.
    QPointer<QWidget> formatView;
    // The view setting the checkboxes describe: "cameraTransform", "selectedGeometry" and "lockForEditing" as flags.
    surfkit::PBRConfigurationSetting setting;

    surfkit::PBRConfigurationSetting makeSetting() const;
    void settingAction();
    // The chosen type follows the pop-up's selected item, and the name field its extension.
    void popupButtonAction();
    // One item per allowed type; the format row is shown only when there is a choice.
    void updateFormatPopup();
    void updateFormatPopupAsync();
};

} // namespace lumatex
