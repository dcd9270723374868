// One property row of the material inspector: the row of one MaterialProperty (its represented object) of the
// chosen lighting model. A header (disclosure button, label, contents pop-up) and below it the groups of controls
// for the kind of the contents: "FloatValueView" (a number with its slider), "IntensityView" (the intensity of a
// colour or number) and "ImageView" (path, preview, image intensity and the sampling settings with the contents
// transform). Every edit is stored as text in the document's material configuration under "<key>.<field>" for the
// selected materials, with an undo action "Update <label>" that the row registers itself; the sync buttons copy a
// sampling setting to the image rows of the same document ("Sync Values"). Main thread only.
#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMetaType>
#include <QPointer>
#include <QSpinBox>
#include <QString>
#include <QToolButton>
#include <any>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/Scene/Value.h"
#include "SurfkitCore/PBRConfiguration/FilterSetting.h"
#include "SurfkitCore/PBRConfiguration/MaterialProperty.h"
#include "SurfkitUI/Controls/DoubleSlider.h"
#include "SurfkitUI/PBRInspector/DragPopUpButton.h"
#include "SurfkitUI/PBRInspector/MaterialChildController.h"
#include "SurfkitUI/PBRInspector/PathImageView.h"
#include "SurfkitUI/PBRInspector/PlusMinusTextField.h"

class QAction;
class QColorDialog;
class QWidgetAction;

namespace surfkit::ui {

// What a contents menu item carries in its QAction data: its tag (see MaterialPropertyViewController) and its
// represented object (a QColor, a ValueRange or a std::shared_ptr<ImageFile>; empty for none).
struct ContentsMenuItemData {
    int tag = 0;
    std::any representedObject;
};

class MaterialPropertyViewController : public MaterialChildController, public DragPopUpButtonDelegate {
    Q_OBJECT
public:
    static constexpr const char* storyboardScene = "MaterialProperty";
    static constexpr const char* SyncValuesNotification = "SyncValuesNotification";
    static constexpr const char* SyncColorNotification = "SyncColorNotification";
    static constexpr const char* ImageDroppedNotification = "ImageDroppedNotification";
    static constexpr const char* MaterialPropertyChangedNotification = "materialPropertyChanged";

    // Tags of the contents menu items; image items are numbered from 0.
    enum Tag {
        colorTag = -1,
        resetTag = -2,
        currentColorTag = -3,
        floatValueTag = -4,
        metallicTag = -5,
        dielectricTag = -6
    };
    // The size of the colour swatches of the contents menu.
    static QSize swatchSize() { return {136, 14}; }

    using Animate = std::function<void(std::function<void()> changes, std::function<void(bool)> completion)>;

    explicit MaterialPropertyViewController(QObject* parent = nullptr);
    ~MaterialPropertyViewController() override;

    // The row's property: the represented object when it is a MaterialProperty.
    std::optional<MaterialProperty> materialProperty() const;
    // The label of the header (propertyLabel).
    QLabel* label();

    // Shows the label and schedules reloadControls() on the main queue.
    void refresh() override;
    // Rebuilds the contents menu, shows the current contents and lays out the groups.
    virtual void reloadControls();

    // --- Reading -------------------------------------------------------------------------------------------------
    // The stored text of the field for the single selected material, else its live value, else the key's default
    // contents; none without a single selected material.
    platform::scene::Value propertyValue(MaterialPropertyField field) const;
    platform::scene::Value propertyValue(const std::string& keyPath) const;
    std::optional<QColor> propertyColor(const std::string& keyPath) const;
    bool hasImageContents() const;
    std::optional<FilterSetting> filterSetting() const;
    bool mapFilterInUse() const;
    // The path of the image file of the pop-up's selected item, or none.
    std::optional<std::filesystem::path> selectedImageURL() const;

    // --- Writing -------------------------------------------------------------------------------------------------
    void setContents(const std::optional<std::string>& value, const std::string& pickedKey);
    void storeFieldValue(const std::string& value, QLineEdit* textField, MaterialPropertyField field,
                         QToolButton* syncButton, bool showSyncButton);
    void storeSetting(const std::string& value, QWidget* control, MaterialPropertyField field, QToolButton* syncButton,
                      bool showSyncButton);
    void commitTextField(QLineEdit* textField, bool showSyncButton);
    void setFloatValue(float value);
    void setSyncButton(QToolButton* button, bool visible);
    // The typed-text handler of the row's fields: nothing while the text ends in the locale's decimal separator.
    void controlTextDidChange(QLineEdit* textField);
    void sliderAction(DoubleSlider* slider);
    // The shared colour dialog opens for this row with the colour.
    void pickColor(const std::string& key, const std::optional<QColor>& color);
    void changeColor(const QColor& color);
    const std::string& pickColorState() const { return pickColorState_; }
    // Reveals the selected image (else the sender's tool tip) in the file manager.
    void pathTextFieldAction(QWidget* sender);
    void propertyButtonTapped();
    void setAnimate(Animate animate) { animate_ = std::move(animate); }
    static QColorDialog* sharedColorDialog();

    // --- Texture settings ----------------------------------------------------------------------------------------
    // The five transform fields as "%f %f %f %f %f" with "." in any locale.
    std::string contentsTransformString() const;
    void updateTransformFields(const platform::scene::Value& value);
    void updateSettingControls(MaterialPropertyType type);
    void filterAction(QComboBox* sender, QToolButton* syncButton, MaterialPropertyField field);
    void anisotropyAction();
    void stepperAction();

    // --- Sync ----------------------------------------------------------------------------------------------------
    void syncValuesAction(QToolButton* sender);
    void syncValues(const platform::foundation::Notification& notification);
    void syncColor(const platform::foundation::Notification& notification);

    // --- Contents menu -------------------------------------------------------------------------------------------
    void rebuildContentsMenu();
    void appendImageItems(const std::vector<std::shared_ptr<ImageFile>>& files);
    static ContentsMenuItemData itemData(const QAction* action);
    QMenu* contentsMenu() const;
    // The pop-up's selected item (the one the button shows), or null.
    QAction* selectedItem() const { return selectedItem_; }
    void selectItem(QAction* item);
    void clearContents();
    void colorActionFromMenuItem(QAction* item);
    void popupColorAction();
    void floatValueFromMenu(float value);
    void dielectricValueRangeAction(QAction* item);
    void popUpImageAction(QAction* item);
    bool dragPopUpButtonAcceptsDrop(DragPopUpButton* button) override;
    void dragPopUpButtonDidDropFileURL(DragPopUpButton* button, const QUrl& url) override;

    // --- Display -------------------------------------------------------------------------------------------------
    // The kind and contents the row shows for the material when nothing is stored: the live contents while the map
    // filter is in use, else those the material had before any map was written into it (its backup in the
    // material cache, the live ones without a backup); the key's default when there are none.
    std::pair<MaterialPropertyType, platform::scene::Value>
    currentMaterialContents(const platform::scene::MaterialPtr& material) const;
    void showContents(const platform::scene::MaterialPtr& material, const std::optional<MaterialConfig>& configuration);
    void selectContents(const platform::scene::Value& value, const std::optional<std::string>& title,
                        MaterialPropertyType type);
    void selectImageFile(const std::shared_ptr<ImageFile>& file, const std::optional<std::string>& title);
    // The text shown for a file: its path relative to the document's folder; a file elsewhere keeps its whole path;
    // without a saved document its name.
    std::string documentRelativePath(const std::filesystem::path& url) const;
    void showInPopUp(const QImage& image, const std::optional<QColor>& color, const QString& label, bool compact);
    void showCollapsedControls(MaterialPropertyType type);
    void setExpanded(bool expanded);
    // The content stack's group of that name ("FloatValueView", "IntensityView", "ImageView").
    QWidget* group(const QString& identifier) const;

    // --- Controls ------------------------------------------------------------------------------------------------
    QToolButton* disclosureButton() const { return disclosureButton_; }
    DragPopUpButton* popupButton() const { return popupButton_; }
    QWidget* contentView() const { return contentView_; }
    PlusMinusTextField* floatValueTextField() const { return floatValueTextField_; }
    DoubleSlider* floatValueSlider() const { return floatValueSlider_; }
    PlusMinusTextField* intensityTextField() const { return intensityTextField_; }
    DoubleSlider* intensitySlider() const { return intensitySlider_; }
    QLineEdit* pathTextField() const { return pathTextField_; }
    QToolButton* pathShowButton() const { return pathShowButton_; }
    PathImageView* pathImageView() const { return pathImageView_; }
    PlusMinusTextField* intensityImageTextField() const { return intensityImageTextField_; }
    DoubleSlider* intensityImageSlider() const { return intensityImageSlider_; }
    QComboBox* minPopupButton() const { return minPopupButton_; }
    QComboBox* magPopupButton() const { return magPopupButton_; }
    QComboBox* mipPopupButton() const { return mipPopupButton_; }
    QComboBox* wrapSPopupButton() const { return wrapSPopupButton_; }
    QComboBox* wrapTPopupButton() const { return wrapTPopupButton_; }
    QComboBox* componentsPopupButton() const { return componentsPopupButton_; }
    QCheckBox* anisotropyButton() const { return anisotropyButton_; }
    QLineEdit* uvChannelTextField() const { return uvChannelTextField_; }
    QSpinBox* uvChannelStepper() const { return uvChannelStepper_; }
    QLineEdit* offsetXTextField() const { return offsetXTextField_; }
    QLineEdit* offsetYTextField() const { return offsetYTextField_; }
    QLineEdit* scaleXTextField() const { return scaleXTextField_; }
    QLineEdit* scaleYTextField() const { return scaleYTextField_; }
    QLineEdit* rotationTextField() const { return rotationTextField_; }
    QToolButton* intensitySyncButton() const { return intensitySyncButton_; }
    QToolButton* transformSyncButton() const { return transformSyncButton_; }
    QToolButton* minFilterSyncButton() const { return minFilterSyncButton_; }
    QToolButton* magFilterSyncButton() const { return magFilterSyncButton_; }
    QToolButton* mipFilterSyncButton() const { return mipFilterSyncButton_; }
    QToolButton* wrapSSyncButton() const { return wrapSSyncButton_; }
    QToolButton* wrapTSyncButton() const { return wrapTSyncButton_; }
    QToolButton* uvChannelSyncButton() const { return uvChannelSyncButton_; }
    QToolButton* anisotropySyncButton() const { return anisotropySyncButton_; }
    QToolButton* componentsSyncButton() const { return componentsSyncButton_; }
    QToolButton* transformWarningButton() const { return transformWarningButton_; }

    void prepareForDestruction() override;

protected:
    QWidget* loadView() override;
    void viewDidLoad() override;

private:
    std::string keyPath(MaterialPropertyField field) const;
    std::string updateActionName() const;
    QAction* insertItem(int index, const QString& title, int tag, std::any object,
                        void (MaterialPropertyViewController::*action)(QAction*));
    int insertMetalColorItems(int index);
    void configureMenuItem(QAction* item, const QImage& image, const QString& title, bool compact);
    // Makes the view the item's widget, also for an item that is in the menu already.
    void setItemView(QWidgetAction* item, QWidget* view);
    QAction* itemWithTitle(const QString& title) const;
    QAction* itemWithTag(int tag) const;
    void selectPopup(QComboBox* box, const platform::scene::Value& value);
    std::vector<QToolButton*> syncButtons() const;
    void previewLoaded(const platform::foundation::Notification& notification);
    void syncMaterial(const platform::foundation::Notification& notification);
    void showFile(const std::shared_ptr<ImageFile>& file, const QString& shown, const QString& toolTip);

    QPointer<QToolButton> disclosureButton_;
    QPointer<QLabel> propertyLabel_;
    QPointer<DragPopUpButton> popupButton_;
    QPointer<QMenu> menu_;
    QPointer<QWidget> contentView_;
    QPointer<PlusMinusTextField> floatValueTextField_;
    QPointer<DoubleSlider> floatValueSlider_;
    QPointer<PlusMinusTextField> intensityTextField_;
    QPointer<DoubleSlider> intensitySlider_;
    QPointer<QLineEdit> pathTextField_;
    QPointer<QToolButton> pathShowButton_;
    QPointer<PathImageView> pathImageView_;
    QPointer<PlusMinusTextField> intensityImageTextField_;
    QPointer<DoubleSlider> intensityImageSlider_;
    QPointer<QComboBox> minPopupButton_, magPopupButton_, mipPopupButton_, wrapSPopupButton_, wrapTPopupButton_;
    QPointer<QCheckBox> anisotropyButton_;
    QPointer<QLineEdit> uvChannelTextField_;
    QPointer<QSpinBox> uvChannelStepper_;
    QPointer<QLineEdit> offsetXTextField_, offsetYTextField_, scaleXTextField_, scaleYTextField_, rotationTextField_;
    QPointer<QComboBox> componentsPopupButton_;
    QPointer<QToolButton> intensitySyncButton_, transformSyncButton_, minFilterSyncButton_, magFilterSyncButton_,
        mipFilterSyncButton_, wrapSSyncButton_, wrapTSyncButton_, uvChannelSyncButton_, anisotropySyncButton_,
        componentsSyncButton_, transformWarningButton_;
    QPointer<QAction> selectedItem_;
    std::string pickColorState_ = "diffuse";
    Animate animate_;
    std::vector<platform::foundation::ObserverToken> observers_;
    bool reloadScheduled_ = false;
};

} // namespace surfkit::ui

Q_DECLARE_METATYPE(surfkit::ui::ContentsMenuItemData)
