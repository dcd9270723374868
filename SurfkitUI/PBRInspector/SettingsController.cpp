/*
 * Builds the settings pane, fills it from the one selected material and turns user edits into text
 * values stored in the document. loadView() creates the controls, and viewDidLoad() then fills the
 * transparency modes and connects the signals. refresh() leads to showSettings(), which asks
 * materialValue() for each key. In the other direction the actions turn a control's state into
 * text for applyValue(), which reads the old value, registers the undo and then stores the new
 * text. Undoing runs applyValue() with the old text and then restoreControl().
 */
#include "SurfkitUI/PBRInspector/SettingsController.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "Platform/Foundation/Localized.h"
#include "Platform/Foundation/NumberText.h"
#include "Platform/Foundation/Text.h"
#include "Platform/Foundation/UndoManager.h"
#include "SurfkitCore/PBRConfiguration/MaterialBridge.h"
#include "SurfkitCore/PBRDocument/PBRDocument.h"
#include "SurfkitUI/PBRInspector/MaterialViewController.h"
#include "SurfkitUI/PBRInspector/PlusMinusTextField.h"
#include "SurfkitUI/PBRInspector/PropertiesViewController.h"

namespace surfkit::ui {

using platform::scene::Value;

namespace {

constexpr const char* updatePrefix = "Update ";
// Names the change that an undo registers in turn, since the undo closure passes no name to
// applyValue().
constexpr const char* updateMaterialName = "Update Material";

// The titles of the transparency modes, in the order of their stored numbers.
constexpr const char* transparencyModeTitles[] = {"Default", "RGB Zero", "Single Layer", "Dual Layer"};
// Cull and blend modes with the numbers the renderer stores for them.
constexpr std::pair<const char*, int> cullModes[] = {{"Back", 0}, {"Front", 1}};
constexpr std::pair<const char*, int> blendModes[] = {{"Alpha", 0},  {"Add", 1},     {"Subtract", 2}, {"Multiply", 3},
                                                      {"Screen", 4}, {"Replace", 5}, {"Max", 6}};

// An old value as the text it is stored as again; none for a kind that has no such text.
std::optional<std::string> storedText(const Value& value) {
    // A flag becomes "1" or "0", the same texts checkBoxAction() stores, so undoing a live flag
    // writes what a click would have written.
    if (const bool* flag = value.get<bool>()) return std::string(*flag ? "1" : "0");
    if (const std::int64_t* integer = value.get<std::int64_t>()) return std::to_string(*integer);
    if (const double* number = value.get<double>()) return platform::foundation::textFromFloat(float(*number));
    if (const std::string* text = value.text()) return *text;
    // Without a text applyValue() still stores the new value but registers no undo for it.
    return std::nullopt;
}

// The integer an old value stands for: a native integer or flag, or decimal text.
std::optional<int> integerOf(const Value& value) {
    if (const bool* flag = value.get<bool>()) return *flag ? 1 : 0;
    if (value.get<std::int64_t>() || value.text()) return PropertyViewController::intValue(value);
    return std::nullopt;
}

// Looks the tag up in the item data, not by row. A missing popup, no tag or a tag that no item
// carries leaves the selection as it is. setCurrentIndex() does not emit activated, so selecting
// here stores nothing.
void selectTag(QComboBox* popup, std::optional<int> tag) {
    if (!popup || !tag) return;
    const int index = popup->findData(*tag);
    if (index >= 0) popup->setCurrentIndex(index);
}

QCheckBox* checkBox(QWidget* parent, const char* objectName, const QString& title) {
    auto* box = new QCheckBox(title, parent);
    box->setObjectName(QLatin1String(objectName));
    return box;
}

} // namespace

SettingsController::SettingsController(QObject* parent) : MaterialChildController(parent) {}

// Returns a root widget without a parent. The controls are its children and die with it, at which
// point the QPointer members turn null.
QWidget* SettingsController::loadView() {
    auto* root = new QWidget;
    root->setObjectName(QLatin1String(storyboardScene));
    auto* column = new QVBoxLayout(root);
    column->setContentsMargins(8, 6, 8, 8);
    auto* title = new QLabel(QObject::tr("Settings"), root);
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    column->addWidget(title);

    auto* grid = new QGridLayout;
    grid->setColumnStretch(1, 1);
    column->addLayout(grid);
    // The last used grid row. Each ++row starts a new one, and a label and its control share it:
    // transparency takes row 0, its mode 1, fresnel 2, cull mode 3, blend mode 4, the five check
    // boxes 5 to 9, the colour title 10 and the channels 11.
    int row = 0;
    transparencyValueTextField_ = new PlusMinusTextField(root);
    transparencyValueTextField_->setObjectName(QStringLiteral("transparencyValueTextField"));
    transparencyModePopUpButton_ = new QComboBox(root);
    transparencyModePopUpButton_->setObjectName(QStringLiteral("transparencyModePopUpButton"));
    grid->addWidget(new QLabel(QObject::tr("Transparency"), root), row, 0);
    grid->addWidget(transparencyValueTextField_, row, 1);
    grid->addWidget(transparencyModePopUpButton_, ++row, 1);
    fresnelTextField_ = new PlusMinusTextField(root);
    fresnelTextField_->setObjectName(QStringLiteral("fresnelTextField"));
    grid->addWidget(new QLabel(QObject::tr("Fresnel"), root), ++row, 0);
    grid->addWidget(fresnelTextField_, row, 1);
    visibilityPopUpButton_ = new QComboBox(root);
    visibilityPopUpButton_->setObjectName(QStringLiteral("visibilityPopUpButton"));
    // The stored number travels as item data, so "Front" carries 1 whatever its row, and the
    // actions read that data back.
    for (const auto& [name, tag] : cullModes)
        visibilityPopUpButton_->addItem(QObject::tr(name), tag);
    grid->addWidget(new QLabel(QObject::tr("Cull Mode"), root), ++row, 0);
    grid->addWidget(visibilityPopUpButton_, row, 1);
    blendModePopUpButton_ = new QComboBox(root);
    blendModePopUpButton_->setObjectName(QStringLiteral("blendModePopUpButton"));
    for (const auto& [name, tag] : blendModes)
        blendModePopUpButton_->addItem(QObject::tr(name), tag);
    grid->addWidget(new QLabel(QObject::tr("Blend Mode"), root), ++row, 0);
    grid->addWidget(blendModePopUpButton_, row, 1);

    litPerPixelButton_ = checkBox(root, "litPerPixelButton", QObject::tr("Lit per Pixel"));
    doubleSidedButton_ = checkBox(root, "doubleSidedButton", QObject::tr("Double Sided"));
    writeDepthButton_ = checkBox(root, "writeDepthButton", QObject::tr("Write Depth"));
    readDepthButton_ = checkBox(root, "readDepthButton", QObject::tr("Reads Depth"));
    lockAmbientButton_ = checkBox(root, "lockAmbientButton", QObject::tr("Lock Ambient"));
    for (QCheckBox* box : {litPerPixelButton_.data(), doubleSidedButton_.data(), writeDepthButton_.data(),
                           readDepthButton_.data(), lockAmbientButton_.data()})
        grid->addWidget(box, ++row, 1);

    writeColorRedButton_ = checkBox(root, "writeColorRedButton", QObject::tr("R"));
    writeColorGreenButton_ = checkBox(root, "writeColorGreenButton", QObject::tr("G"));
    writeColorBlueButton_ = checkBox(root, "writeColorBlueButton", QObject::tr("B"));
    writeColorAlphaButton_ = checkBox(root, "writeColorAlphaButton", QObject::tr("A"));
    auto* colours = new QHBoxLayout;
    for (QCheckBox* box : {writeColorRedButton_.data(), writeColorGreenButton_.data(), writeColorBlueButton_.data(),
                           writeColorAlphaButton_.data()})
        colours->addWidget(box);
    colours->addStretch(1);
    // The channels under their title, across the pane: beside it they would not fit the narrow pane in the desktop's
    // larger fonts.
    grid->addWidget(new QLabel(QObject::tr("Write To Color"), root), ++row, 0, 1, 2);
    grid->addLayout(colours, ++row, 0, 1, 2);
    return root;
}

void SettingsController::viewDidLoad() {
    MaterialChildController::viewDidLoad();
    Q_ASSERT(transparencyModePopUpButton_ && transparencyValueTextField_ && fresnelTextField_);
    transparencyModePopUpButton_->clear();
    const auto& modes = transparencyModes::allValues();
    // The position in the list doubles as row and stored number. The loop stops at the shorter of
    // the two lists, so with four titles a fifth mode would get no item instead of reading past
    // the titles.
    for (std::size_t tag = 0; tag < modes.size() && tag < std::size(transparencyModeTitles); ++tag)
        transparencyModePopUpButton_->insertItem(static_cast<int>(tag), QObject::tr(transparencyModeTitles[tag]),
                                                 static_cast<int>(tag));
    // activated, and clicked and textEdited below, answer user input and are not emitted when code
    // sets an index, check state or text. This lets showSettings() and restoreControl() set
    // pop-ups and boxes without storing anything.
    connect(transparencyModePopUpButton_, &QComboBox::activated, this,
            [this](int index) { transparencyModeAction(index); });
    connect(visibilityPopUpButton_, &QComboBox::activated, this, [this] { visiblityPopUpAction(); });
    connect(blendModePopUpButton_, &QComboBox::activated, this, [this] { blendModePopUpAction(); });
    connect(litPerPixelButton_, &QCheckBox::clicked, this, [this] { litPerPixelAction(); });
    connect(doubleSidedButton_, &QCheckBox::clicked, this, [this] { doubleSideAction(); });
    connect(writeDepthButton_, &QCheckBox::clicked, this, [this] { writeDepthAction(); });
    connect(readDepthButton_, &QCheckBox::clicked, this, [this] { readDepthAction(); });
    connect(lockAmbientButton_, &QCheckBox::clicked, this, [this] { lockAmbientWithDiffuseAction(); });
    for (QCheckBox* box : {writeColorRedButton_.data(), writeColorGreenButton_.data(), writeColorBlueButton_.data(),
                           writeColorAlphaButton_.data()})
        connect(box, &QCheckBox::clicked, this, [this] { writeToColorAction(); });
    for (PlusMinusTextField* field : {transparencyValueTextField_.data(), fresnelTextField_.data()}) {
        field->setDelegate(this);
        connect(field, &QLineEdit::textEdited, this, [this, field] { controlTextDidChange(field); });
    }
}

// Each accessor calls view() before it reads its member, because the members are set in
// loadView(). The text fields are returned as plain QLineEdit pointers, which needs the full
// PlusMinusTextField type included here.
#define SURFKIT_SETTINGS_OUTLET(Type, name)                                                                            \
    Type* SettingsController::name() {                                                                                 \
        view();                                                                                                        \
        return name##_;                                                                                                \
    }
SURFKIT_SETTINGS_OUTLET(QComboBox, transparencyModePopUpButton)
SURFKIT_SETTINGS_OUTLET(QLineEdit, transparencyValueTextField)
SURFKIT_SETTINGS_OUTLET(QLineEdit, fresnelTextField)
SURFKIT_SETTINGS_OUTLET(QCheckBox, litPerPixelButton)
SURFKIT_SETTINGS_OUTLET(QComboBox, visibilityPopUpButton)
SURFKIT_SETTINGS_OUTLET(QComboBox, blendModePopUpButton)
SURFKIT_SETTINGS_OUTLET(QCheckBox, doubleSidedButton)
SURFKIT_SETTINGS_OUTLET(QCheckBox, writeDepthButton)
SURFKIT_SETTINGS_OUTLET(QCheckBox, readDepthButton)
SURFKIT_SETTINGS_OUTLET(QCheckBox, lockAmbientButton)
SURFKIT_SETTINGS_OUTLET(QCheckBox, writeColorRedButton)
SURFKIT_SETTINGS_OUTLET(QCheckBox, writeColorGreenButton)
SURFKIT_SETTINGS_OUTLET(QCheckBox, writeColorBlueButton)
SURFKIT_SETTINGS_OUTLET(QCheckBox, writeColorAlphaButton)
#undef SURFKIT_SETTINGS_OUTLET

void SettingsController::refresh() {
    const std::optional<MaterialList> selected = selectedMaterials();
    if (!selected || selected->size() != 1) return;
    const std::optional<MaterialConfiguration> selection = selectedMaterialConfiguration();
    if (selection && selection->first) showSettings(selection->first, selection->second);
}

// Stored text wins over the live value, so the kind of the result varies: a flag can come back as
// the text "1" from the configuration or in whatever kind liveMaterial::read() gives. Callers have
// to accept both. With neither a stored text nor a material the result is an empty value.
Value SettingsController::materialValue(const platform::scene::MaterialPtr& material,
                                        const std::optional<MaterialConfig>& config, const std::string& key) const {
    if (config)
        if (const std::optional<std::string> stored = config->selectedConfiguration().valueForKey(key)) return *stored;
    if (!material) return {};
    return liveMaterial::read(*material, key);
}

// Fills the controls key by key. A key with no value leaves its pop-up, number field or channel
// boxes as they were. view() comes first since the member pointers are used directly.
void SettingsController::showSettings(const platform::scene::MaterialPtr& material,
                                      const std::optional<MaterialConfig>& config) {
    view();
    const auto valueOf = [&](MaterialKeys key) { return materialValue(material, config, rawValue(key)); };
    const auto showFlag = [&](MaterialKeys key, QCheckBox* box) {
        const Value value = valueOf(key);
        if (boolValue(value)) setState(value, {box});
    };
    const auto showTag = [&](MaterialKeys key, QComboBox* popup) {
        const Value value = valueOf(key);
        if (!value.isNone()) selectTag(popup, intValue(value));
    };
    if (const Value value = valueOf(MaterialKeys::transparency); !value.isNone())
        setFloatValue(value, {transparencyValueTextField_}, 1);
    showFlag(MaterialKeys::isLitPerPixel, litPerPixelButton_);
    showFlag(MaterialKeys::isDoubleSided, doubleSidedButton_);
    showTag(MaterialKeys::cullMode, visibilityPopUpButton_);
    showTag(MaterialKeys::transparencyMode, transparencyModePopUpButton_);
    showFlag(MaterialKeys::locksAmbientWithDiffuse, lockAmbientButton_);
    showFlag(MaterialKeys::writesToDepthBuffer, writeDepthButton_);
    if (const Value value = valueOf(MaterialKeys::colorBufferWriteMask); !value.isNone())
        if (const std::optional<int> mask = intValue(value)) showColorMask(*mask);
    showFlag(MaterialKeys::readsFromDepthBuffer, readDepthButton_);
    if (const Value value = valueOf(MaterialKeys::fresnelExponent); !value.isNone())
        setFloatValue(value, {fresnelTextField_}, 1);
    const MaterialViewController* host = inspector();
    const PropertiesViewController* lighting = host ? host->propertiesViewController() : nullptr;
    // The fresnel field is disabled only while the properties pane reports PBR lighting; without
    // an inspector or such a pane it stays enabled.
    fresnelTextField_->setEnabled(!lighting || lighting->currentLightingMode() != MaterialLightingMode::pbr);
    showTag(MaterialKeys::blendMode, blendModePopUpButton_);
}

// Tests each bit on its own: 13 is 8 + 4 + 1, so red, green and alpha go on and blue goes off.
// Bits beyond the four are ignored.
void SettingsController::showColorMask(int mask) {
    view();
    const std::pair<QCheckBox*, int> boxes[] = {{writeColorRedButton_, redBit},
                                                {writeColorGreenButton_, greenBit},
                                                {writeColorBlueButton_, blueBit},
                                                {writeColorAlphaButton_, alphaBit}};
    for (const auto& [box, bit] : boxes) {
        // Leaving tristate on would let later clicks cycle the box through the mixed state.
        box->setTristate(false);
        box->setCheckState((mask & bit) ? Qt::Checked : Qt::Unchecked);
    }
}

// Reverse of showColorMask(): red and blue alone give 8 | 2 = 10, all four give 15 and none gives
// 0.
int SettingsController::colorMask() {
    view();
    int mask = 0;
    if (writeColorRedButton_->checkState() == Qt::Checked) mask |= redBit;
    if (writeColorGreenButton_->checkState() == Qt::Checked) mask |= greenBit;
    if (writeColorBlueButton_->checkState() == Qt::Checked) mask |= blueBit;
    if (writeColorAlphaButton_->checkState() == Qt::Checked) mask |= alphaBit;
    return mask;
}

// Qt emits clicked after the box has changed, so the state read here is the new one. The box goes
// along to applyValue() for the undo to set back.
void SettingsController::checkBoxAction(QCheckBox* box, const char* key, const char* name) {
    // A box shows the mixed state only until the user sets it.
    box->setTristate(false);
    applyValue(box->checkState() == Qt::Checked ? "1" : "0", box, key, std::string(name));
}

// showSettings() reads this flag under rawValue(MaterialKeys::isLitPerPixel), so the literal has
// to spell the same key; the same holds for the four actions below.
void SettingsController::litPerPixelAction() {
    checkBoxAction(litPerPixelButton(), "isLitPerPixel", "Lit per Pixel");
}
void SettingsController::doubleSideAction() {
    checkBoxAction(doubleSidedButton(), "isDoubleSided", "Double Sided");
}
void SettingsController::writeDepthAction() {
    checkBoxAction(writeDepthButton(), "writesToDepthBuffer", "Write Depth");
}
void SettingsController::readDepthAction() {
    checkBoxAction(readDepthButton(), "readsFromDepthBuffer", "Reads Depth");
}
void SettingsController::lockAmbientWithDiffuseAction() {
    checkBoxAction(lockAmbientButton(), "locksAmbientWithDiffuse", "Lock Ambient");
}

void SettingsController::visiblityPopUpAction() {
    QComboBox* popup = visibilityPopUpButton();
    applyValue(std::to_string(popup->currentData().toInt()), popup, rawValue(MaterialKeys::cullMode), "Cull Mode");
}

// The row plays no part; "Multiply" is stored as "3" because its item data is 3.
void SettingsController::blendModePopUpAction() {
    QComboBox* popup = blendModePopUpButton();
    applyValue(std::to_string(popup->currentData().toInt()), popup, rawValue(MaterialKeys::blendMode), "Blend Mode");
}

// Takes the row the signal delivers. A row outside the list stores nothing, and row 2, "Single
// Layer", stores "2".
void SettingsController::transparencyModeAction(int itemIndex) {
    QComboBox* popup = transparencyModePopUpButton();
    if (itemIndex < 0 || itemIndex >= popup->count()) return;
    applyValue(std::to_string(popup->itemData(itemIndex).toInt()), popup, rawValue(MaterialKeys::transparencyMode),
               "Transparency Mode");
}

// No single box stands for the mask, so the control is null and restoreControl() finds the boxes
// by the key. With only blue off it stores "13".
void SettingsController::writeToColorAction() {
    applyValue(std::to_string(colorMask()), nullptr, rawValue(MaterialKeys::colorBufferWriteMask), "Write To Color");
}

// Runs on each edit of the text, so typing 0.5 passes through with "0", "0." and "0.5".
void SettingsController::controlTextDidChange(QLineEdit* field) {
    const MaterialViewController* host = inspector();
    // An empty field stores nothing, so it can be cleared before a new number is typed.
    if (!host || !host->materials() || !field || field->text().isEmpty()) return;
    const bool transparency = field == transparencyValueTextField_;
    if (!transparency && field != fresnelTextField_) return;
    // Parsing and formatting again stores the number in the helper's own form, not the raw
    // characters; the field's text is not touched here.
    const float number = platform::foundation::floatValue(field->text().toStdString());
    applyValue(platform::foundation::textFromFloat(number), nullptr,
               rawValue(transparency ? MaterialKeys::transparency : MaterialKeys::fresnelExponent),
               std::string(transparency ? "Transparency Value" : "Fresnel Value"));
}

void SettingsController::applyValue(const std::string& value, QWidget* control, const std::string& key,
                                    const std::optional<std::string>& name) {
    const std::optional<MaterialList> selected = selectedMaterials();
    if (!selected || selected->size() != 1) return;
    const std::optional<MaterialConfiguration> selection = selectedMaterialConfiguration();
    const platform::scene::MaterialPtr material = selection ? selection->first : selected->front();
    // Must be read before the store below, or the undo would capture the new value.
    const Value oldValue = materialValue(material, selection ? selection->second : std::nullopt, key);
    // A key with no current value, neither stored nor live, is not written at all.
    if (oldValue.isNone()) return;
    if (const std::optional<std::string> oldText = storedText(oldValue)) {
        if (platform::foundation::UndoManager* manager = undoManager()) {
            // The undo closure can outlive the pane, so both pointers are guarded: a destroyed
            // controller ends the undo early, and a destroyed control arrives as null.
            QPointer<SettingsController> self = this;
            QPointer<QWidget> used = control;
            manager->registerUndo(this, [self, used, key, text = *oldText, oldValue] {
                if (!self) return;
                // The old text goes through applyValue() again, which can register the opposite
                // change in turn: after "0" became "1", the undo stores "0" and its own undo would
                // store "1".
                self->applyValue(text, used, key, std::nullopt);
                self->restoreControl(used, key, text, oldValue);
            });
            const std::string actionName = name ? std::string(updatePrefix) + *name : std::string(updateMaterialName);
            manager->setActionName(platform::foundation::localized(actionName));
        }
    }
    // Runs without an undo manager too; only a missing document keeps the value from being passed
    // on at this point.
    if (const std::shared_ptr<PBRDocument> shown = document()) shown->addMaterialConfig(value, key, {material});
}

// The kind of control decides how the old value is shown. The channel boxes and the text fields
// pass a null control with their edits, so for them the key tells what to update.
void SettingsController::restoreControl(QWidget* control, const std::string& key, const std::string& oldText,
                                        const Value& oldValue) {
    if (auto* box = qobject_cast<QCheckBox*>(control)) {
        box->setTristate(false);
        box->setCheckState(oldText != "0" ? Qt::Checked : Qt::Unchecked);
        return;
    }
    if (auto* popup = qobject_cast<QComboBox*>(control)) {
        // Uses the old value's number and not its text, since items are found by their integer
        // data.
        selectTag(popup, integerOf(oldValue));
        return;
    }
    if (control) return;
    if (key == rawValue(MaterialKeys::colorBufferWriteMask)) {
        if (const std::optional<int> mask = integerOf(oldValue)) showColorMask(*mask);
    } else if (key == rawValue(MaterialKeys::transparency)) {
        setFloatValue(oldValue, {transparencyValueTextField()}, 1);
    } else if (key == rawValue(MaterialKeys::fresnelExponent)) {
        setFloatValue(oldValue, {fresnelTextField()}, 1);
    }
}

} // namespace surfkit::ui
