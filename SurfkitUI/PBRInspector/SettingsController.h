// The settings pane of the material inspector: the rendering settings of the selected material that are not maps
// (transparency value and mode, fresnel exponent, lighting per pixel, cull and blend mode, double sidedness, depth
// reading and writing, ambient locked to diffuse, the colour write mask). Every edit is stored as text in the
// document's configuration for the single selected material, as one undoable action of its own name; undoing it
// also puts the old value back into the control. Pop-ups carry the stored number as item data. Main thread only.
#pragma once

#include <QPointer>
#include <optional>
#include <string>

#include "Platform/Scene/Value.h"
#include "SurfkitUI/PBRInspector/MaterialChildController.h"

class QCheckBox;
class QComboBox;
class QLineEdit;

namespace surfkit::ui {

class PlusMinusTextField;

class SettingsController : public MaterialChildController {
    Q_OBJECT
public:
    static constexpr const char* storyboardScene = "SettingsInspector";
    // The colour write mask's bits.
    static constexpr int redBit = 8, greenBit = 4, blueBit = 2, alphaBit = 1;

    explicit SettingsController(QObject* parent = nullptr);

    QComboBox* transparencyModePopUpButton();
    QLineEdit* transparencyValueTextField();
    QLineEdit* fresnelTextField();
    QCheckBox* litPerPixelButton();
    QComboBox* visibilityPopUpButton();
    QComboBox* blendModePopUpButton();
    QCheckBox* doubleSidedButton();
    QCheckBox* writeDepthButton();
    QCheckBox* readDepthButton();
    QCheckBox* lockAmbientButton();
    QCheckBox* writeColorRedButton();
    QCheckBox* writeColorGreenButton();
    QCheckBox* writeColorBlueButton();
    QCheckBox* writeColorAlphaButton();

    // With exactly one selected material, shows its settings; otherwise the controls stay as they are.
    void refresh() override;

    // The value of a key: the text stored in the selected configuration of the record, else the live material's.
    virtual platform::scene::Value materialValue(const platform::scene::MaterialPtr& material,
                                                 const std::optional<MaterialConfig>& config,
                                                 const std::string& key) const;
    virtual void showSettings(const platform::scene::MaterialPtr& material,
                              const std::optional<MaterialConfig>& config);
    // Each colour box on exactly when its bit is set.
    virtual void showColorMask(int mask);
    // The bits of the colour boxes that are on (a mixed box counts as off).
    virtual int colorMask();

    // The controls' actions.
    virtual void litPerPixelAction();
    virtual void visiblityPopUpAction();
    virtual void blendModePopUpAction();
    virtual void doubleSideAction();
    virtual void writeDepthAction();
    virtual void readDepthAction();
    virtual void lockAmbientWithDiffuseAction();
    virtual void transparencyModeAction(int itemIndex);
    void writeToColorAction();
    // Typing (and the plus-minus steps) in the transparency or fresnel field.
    void controlTextDidChange(QLineEdit* field);

    // Stores the text under the key for the single selected material, with undo named "Update <name>" (or
    // "Update Material" without a name); the control shows the old value again on undo.
    void applyValue(const std::string& value, QWidget* control, const std::string& key,
                    const std::optional<std::string>& name);

protected:
    QWidget* loadView() override;
    void viewDidLoad() override;

private:
    void checkBoxAction(QCheckBox* box, const char* key, const char* name);
    void restoreControl(QWidget* control, const std::string& key, const std::string& oldText,
                        const platform::scene::Value& oldValue);

    QPointer<QComboBox> transparencyModePopUpButton_;
    QPointer<PlusMinusTextField> transparencyValueTextField_;
    QPointer<PlusMinusTextField> fresnelTextField_;
    QPointer<QCheckBox> litPerPixelButton_;
    QPointer<QComboBox> visibilityPopUpButton_;
    QPointer<QComboBox> blendModePopUpButton_;
    QPointer<QCheckBox> doubleSidedButton_;
    QPointer<QCheckBox> writeDepthButton_;
    QPointer<QCheckBox> readDepthButton_;
    QPointer<QCheckBox> lockAmbientButton_;
    QPointer<QCheckBox> writeColorRedButton_;
    QPointer<QCheckBox> writeColorGreenButton_;
    QPointer<QCheckBox> writeColorBlueButton_;
    QPointer<QCheckBox> writeColorAlphaButton_;
};

} // namespace surfkit::ui
