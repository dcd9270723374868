/*
 * Runs one row of the material inspector, which shows and edits a single material property.
 * refresh() queues a reload that rebuilds the contents menu, lets showContents() choose between
 * stored text and live material, and folds or unfolds the groups. Edits go the other way: they end
 * in setContents(), storeFieldValue() or storeSetting(), which read the old value, register an
 * undo and write to the document. Rows of one document pass values on by notification. Filling a
 * control from code should store nothing, so edits hang on signals such as textEdited and
 * activated.
 */
#include "SurfkitUI/PBRInspector/MaterialPropertyViewController.h"
#include "SurfkitUI/Controls/BitmapImage.h"

#include <QAction>
#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QGraphicsOpacityEffect>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QPainter>
#include <QPropertyAnimation>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWidgetAction>
#include <cmath>
#include <cstdio>
#include <limits>

#include "Platform/Foundation/Localized.h"
#include "Platform/Foundation/MainQueue.h"
#include "Platform/Foundation/NumberText.h"
#include "Platform/Foundation/Text.h"
#include "Platform/Foundation/UndoManager.h"
#include "Platform/Scene/Transform.h"
#include "SurfkitCore/PBRConfiguration/ColorManager.h"
#include "SurfkitCore/PBRConfiguration/FilterName.h"
#include "SurfkitCore/PBRConfiguration/MaterialBridge.h"
#include "SurfkitCore/PBRConfiguration/MaterialCache.h"
#include "SurfkitCore/PBRConfiguration/MaterialPropertiesStoring.h"
#include "SurfkitCore/PBRDocument/PBRDocument.h"
#include "SurfkitCore/PBRLibrary/DielectricGroup.h"
#include "SurfkitCore/PBRLibrary/ImageFile.h"
#include "SurfkitCore/PBRLibrary/MetallicColor.h"
#include "SurfkitCore/PBRLibrary/ValueRange.h"
#include "SurfkitUI/Controls/AnimationPolicy.h"
#include "SurfkitUI/Controls/DoubleSlider.h"
#include "SurfkitUI/Controls/FileRevealer.h"
#include "SurfkitUI/Controls/QtColor.h"
#include "SurfkitUI/Controls/Storyboard.h"
#include "SurfkitUI/PBRInspector/ImagePopUpBottonCell.h"
#include "SurfkitUI/PBRInspector/MaterialViewController.h"
#include "SurfkitUI/PBRInspector/MenuImageView.h"
#include "SurfkitUI/PBRInspector/MenuItemViewController.h"
#include "SurfkitUI/PBRInspector/PathImageView.h"
#include "SurfkitUI/PBRInspector/PlusMinusTextField.h"

Q_DECLARE_METATYPE(surfkit::ValueRange)

namespace surfkit::ui {

namespace fnd = platform::foundation;
namespace scn = platform::scene;
using scn::Value;

namespace {

// The trailing space parts the prefix from the property's label, which updateActionName() appends:
// "Update " and "Diffuse" give "Update Diffuse".
constexpr const char* updatePrefix = "Update ";
constexpr const char* syncValuesName = "Sync Values";

// A swatch of the size in points, at the screens' pixel density so that its outline stays sharp.
QImage swatch(const QColor& color, QSize size) {
    // The image is made in pixels but painted in points: 32 by 12 at a ratio of 2 is 64 by 24
    // pixels. The ratio has to be set before the painter is opened, or the outline would cover a
    // quarter of the area. The half-point inset puts the one-point pen wholly inside the edge.
    const qreal ratio = qGuiApp->devicePixelRatio();
    QImage image(size * ratio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(color);
    QPainter painter(&image);
    painter.setPen(QColor(0, 0, 0, 160));
    painter.drawRect(QRectF(0.5, 0.5, size.width() - 1, size.height() - 1));
    return image;
}

// The "#" is added here as undoText() adds it, so that setContents() can recognise an unchanged
// colour by comparing the two texts.
std::string hexText(const QColor& color) {
    return "#" + fromQColor(color).toHexString();
}

// The text of a value for its undo record: integers as digits, numbers as shortest text, texts as they are, colours
// as "#" and hex; none for anything else (an image).
std::optional<std::string> undoText(const Value& value) {
    // Flags become "1" and "0", the form anisotropyAction() stores. A double is narrowed to float
    // first, so a 0.1 that was widened from single precision is written from the float again,
    // without the digits the widening brought in. Callers take none to mean that no undo can be
    // registered.
    if (const std::string* text = value.text()) return *text;
    if (const bool* flag = value.get<bool>()) return std::string(*flag ? "1" : "0");
    if (const std::int64_t* integer = value.get<std::int64_t>()) return std::to_string(*integer);
    if (const double* number = value.get<double>()) return fnd::textFromFloat(static_cast<float>(*number));
    if (const fnd::Color* color = value.color()) return "#" + color->toHexString();
    return std::nullopt;
}

QToolButton* makeSyncButton(QWidget* parent, const char* name) {
    auto* button = new QToolButton(parent);
    button->setObjectName(QLatin1String(name));
    button->setText(QStringLiteral("⇄"));
    button->setAutoRaise(true);
    button->setToolTip(QString::fromStdString(
        fnd::localized("Sync values with other maps", "Inspector button to sync values with other maps")));
    // A square of the text's height: the style's padding would take room the narrow pane has not got.
    button->setFixedSize(button->fontMetrics().height() + 2, button->fontMetrics().height() + 2);
    // Its column keeps its width while it is hidden, so that showing it moves nothing.
    QSizePolicy policy = button->sizePolicy();
    policy.setRetainSizeWhenHidden(true);
    button->setSizePolicy(policy);
    // Hidden explicitly, so that showing the row does not bring it up with the other controls.
    // setSyncButton() and the store methods read this state through isHidden(), which does not
    // depend on the parents being visible.
    button->hide();
    return button;
}

QLineEdit* makeNumberField(QWidget* parent, const char* name) {
    auto* field = new QLineEdit(parent);
    field->setObjectName(QLatin1String(name));
    field->setMinimumWidth(36);
    // The width hint is ignored, so the layout may squeeze the field down to its minimum width in
    // a narrow pane.
    field->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    return field;
}

PlusMinusTextField* makePlusMinusField(QWidget* parent, const char* name, QObject* delegate) {
    auto* field = new PlusMinusTextField(parent);
    field->setObjectName(QLatin1String(name));
    field->setDelegate(delegate);
    // The layout ignores the field's hints, so the least width that shows a few digits between its images is set.
    field->setMinimumWidth(std::max(72, field->minimumSizeHint().width()));
    field->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    return field;
}

DoubleSlider* makeSlider(QWidget* parent, const char* name, double maximum) {
    auto* slider = new DoubleSlider(Qt::Horizontal, parent);
    slider->setObjectName(QLatin1String(name));
    slider->setDoubleRange(0, maximum);
    // A thousand steps over the whole range: 0.001 a step for the float value, which goes to 1,
    // and 0.002 for the intensities, which go to 2.
    slider->setStepCount(1000);
    slider->setMinimumWidth(24);
    slider->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    return slider;
}

QComboBox* makePopup(QWidget* parent, const char* name, const std::vector<std::pair<const char*, int>>& items) {
    auto* box = new QComboBox(parent);
    box->setObjectName(QLatin1String(name));
    // Each title carries its tag as item data, and the tag is what gets stored and looked up, not
    // the position. "Clamp" is the first entry of the wrap pop-ups but stores 1, so entries can be
    // reordered freely as long as their tags stay.
    for (const auto& [title, tag] : items)
        box->addItem(QObject::tr(title), tag);
    // Never narrower than its longest title, in the font it shows.
    box->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Fixed);
    box->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    return box;
}

// Short titles, so that a pop-up and its label fit the narrow pane in the desktop's larger fonts too.
const std::vector<std::pair<const char*, int>> filterItems = {{"None", 0}, {"Nearest", 1}, {"Linear", 2}};
const std::vector<std::pair<const char*, int>> wrapItems = {{"Clamp", 1}, {"Repeat", 2}, {"Border", 3}, {"Mirror", 4}};

// The width of the header's label: that of the longest label of every lighting model's rows, so that the pop-ups of
// all rows line up.
int headerLabelWidth(const QFontMetrics& metrics) {
    int width = 0;
    for (const auto& [mode, rows] : MaterialProperty::lightingModes())
        for (const MaterialProperty& row : rows)
            width = std::max(width, metrics.horizontalAdvance(QString::fromStdString(row.label)));
    return width + 2;
}
// The tags are bit sums of the channels: RGB is 8 + 4 + 2 = 14, and All adds alpha's 1 for 15.
const std::vector<std::pair<const char*, int>> componentItems = {{"Red", 8},   {"Green", 4}, {"Blue", 2},
                                                                 {"Alpha", 1}, {"RGB", 14},  {"All", 15}};

// Turns a row's label into the name that filterNames::fromName() is asked for. The labels listed
// differ from their map's name; any other label is passed on unchanged.
std::string mapNameOf(const std::string& label) {
    if (label == "Occlusion") return "Ambient Occlusion";
    if (label == "Coat Roughn.") return "Coat Roughness";
    if (label == "Metalness") return "Metallic";
    return label;
}

} // namespace

// setExpanded() makes its changes through animate_, which starts out as the scrolling stack's
// animation.
MaterialPropertyViewController::MaterialPropertyViewController(QObject* parent)
    : MaterialChildController(parent),
      animate_([](std::function<void()> changes, std::function<void(bool)> completion) {
          ScrollingStackViewController::animateChanges(std::move(changes), std::move(completion));
      }) {}

// The observers' callbacks hold a bare this, so they go first. The menu is emptied while the row
// still exists, since its items are connected to the row's methods.
MaterialPropertyViewController::~MaterialPropertyViewController() {
    observers_.clear();
    if (menu_) menu_->clear();
}

void MaterialPropertyViewController::prepareForDestruction() {
    observers_.clear();
    MaterialChildController::prepareForDestruction();
}

// Builds the row's widgets; the structure is relied on elsewhere. The header and the rule must
// stay the first two entries of contentView_'s layout, because setExpanded() starts at the third,
// and the header must stay a direct child of contentView_, which propertyButtonTapped() checks.
// The groups after them are found by their object names, so renaming one detaches it from the
// visibility rules.
QWidget* MaterialPropertyViewController::loadView() {
    auto* root = new QWidget;
    root->setObjectName(QLatin1String(storyboardScene));
    auto* outer = new QVBoxLayout(root);
    outer->setContentsMargins(8, 2, 8, 2);
    outer->setSpacing(2);
    contentView_ = new QWidget(root);
    contentView_->setObjectName(QStringLiteral("contentView"));
    auto* stack = new QVBoxLayout(contentView_);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(3);
    outer->addWidget(contentView_);

    // 1: the header.
    auto* header = new QWidget(contentView_);
    auto* headerLayout = new QHBoxLayout(header);
    headerLayout->setContentsMargins(0, 0, 0, 0);
    disclosureButton_ = new QToolButton(header);
    disclosureButton_->setObjectName(QStringLiteral("disclosureButton"));
    disclosureButton_->setCheckable(true);
    disclosureButton_->setAutoRaise(true);
    disclosureButton_->setArrowType(Qt::RightArrow);
    propertyLabel_ = new QLabel(header);
    propertyLabel_->setObjectName(QStringLiteral("label"));
    propertyLabel_->setFixedWidth(headerLabelWidth(propertyLabel_->fontMetrics()));
    popupButton_ = new DragPopUpButton(header);
    popupButton_->setObjectName(QStringLiteral("popupButton"));
    popupButton_->setMinimumWidth(90);
    popupButton_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    menu_ = new QMenu(popupButton_);
    popupButton_->setMenu(menu_);
    headerLayout->addWidget(disclosureButton_);
    headerLayout->addWidget(propertyLabel_);
    headerLayout->addWidget(popupButton_, 1);
    stack->addWidget(header);
    // 2: a thin rule under the header, which the visibility rules leave alone.
    auto* rule = new QWidget(contentView_);
    rule->setFixedHeight(1);
    stack->addWidget(rule);

    auto* floatGroup = new QWidget(contentView_);
    floatGroup->setObjectName(QStringLiteral("FloatValueView"));
    auto* floatLayout = new QHBoxLayout(floatGroup);
    floatLayout->setContentsMargins(12, 0, 0, 0);
    floatValueTextField_ = makePlusMinusField(floatGroup, "floatValueTextField", this);
    floatValueSlider_ = makeSlider(floatGroup, "floatValueSlider", 1);
    floatLayout->addWidget(floatValueTextField_, 1);
    floatLayout->addWidget(floatValueSlider_, 2);
    stack->addWidget(floatGroup);

    auto* intensityGroup = new QWidget(contentView_);
    intensityGroup->setObjectName(QStringLiteral("IntensityView"));
    auto* intensityLayout = new QHBoxLayout(intensityGroup);
    intensityLayout->setContentsMargins(12, 0, 0, 0);
    intensityLayout->addWidget(new QLabel(tr("Intensity"), intensityGroup));
    intensityTextField_ = makePlusMinusField(intensityGroup, "intensityTextField", this);
    intensitySlider_ = makeSlider(intensityGroup, "intensitySlider", 2);
    intensityLayout->addWidget(intensityTextField_, 1);
    intensityLayout->addWidget(intensitySlider_, 2);
    stack->addWidget(intensityGroup);

    // The image section: a label column, a column of controls (pairs side by side) and the sync buttons.
    auto* imageGroup = new QWidget(contentView_);
    imageGroup->setObjectName(QStringLiteral("ImageView"));
    auto* grid = new QGridLayout(imageGroup);
    grid->setContentsMargins(8, 0, 0, 0);
    grid->setHorizontalSpacing(4);
    grid->setVerticalSpacing(2);
    grid->setColumnStretch(1, 1);
    int row = 0;
    pathTextField_ = new QLineEdit(imageGroup);
    pathTextField_->setObjectName(QStringLiteral("pathTextField"));
    pathTextField_->setReadOnly(true);
    pathTextField_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    pathShowButton_ = new QToolButton(imageGroup);
    pathShowButton_->setObjectName(QStringLiteral("pathShowButton"));
    pathShowButton_->setText(tr("Show"));
    // The tool tip doubles as the full path that pathTextFieldAction() reveals. Empty, with the
    // button disabled, means that there is no file to show.
    pathShowButton_->setToolTip(QString());
    pathShowButton_->setEnabled(false);
    auto* pathRow = new QHBoxLayout;
    pathRow->addWidget(pathTextField_, 1);
    pathRow->addWidget(pathShowButton_);
    grid->addLayout(pathRow, row, 0, 1, 3);
    pathImageView_ = new PathImageView(imageGroup);
    pathImageView_->setObjectName(QStringLiteral("pathImageView"));
    pathImageView_->setFixedSize(96, 96);
    grid->addWidget(pathImageView_, ++row, 0, 1, 3, Qt::AlignLeft);

    // Adds one line to the grid: label, controls, sync button. The row counter is captured by
    // reference and raised first, so the lines continue below the path image. A null control
    // becomes a stretch that takes the width of one field, and an empty title leaves the label
    // column free.
    const auto addRow = [&](const QString& title, std::initializer_list<QWidget*> controls, QToolButton* sync) {
        ++row;
        if (!title.isEmpty()) grid->addWidget(new QLabel(title, imageGroup), row, 0);
        auto* cell = new QHBoxLayout;
        for (QWidget* control : controls)
            if (control)
                cell->addWidget(control, 1);
            else
                cell->addStretch(1);
        grid->addLayout(cell, row, 1);
        if (sync) grid->addWidget(sync, row, 2);
    };
    // Images have intensity controls of their own, apart from those in IntensityView. Both pairs
    // edit the same intensity field of the property; the content type decides which pair is loaded
    // and shown.
    intensityImageTextField_ = makePlusMinusField(imageGroup, "intensityImageTextField", this);
    intensityImageSlider_ = makeSlider(imageGroup, "intensityImageSlider", 2);
    intensitySyncButton_ = makeSyncButton(imageGroup, "intensitySyncButton");
    addRow(tr("Intensity"), {intensityImageTextField_, intensityImageSlider_}, intensitySyncButton_);
    minPopupButton_ = makePopup(imageGroup, "minPopupButton", filterItems);
    minFilterSyncButton_ = makeSyncButton(imageGroup, "minFilterSyncButton");
    addRow(tr("Min Filter"), {minPopupButton_}, minFilterSyncButton_);
    magPopupButton_ = makePopup(imageGroup, "magPopupButton", filterItems);
    magFilterSyncButton_ = makeSyncButton(imageGroup, "magFilterSyncButton");
    addRow(tr("Mag Filter"), {magPopupButton_}, magFilterSyncButton_);
    mipPopupButton_ = makePopup(imageGroup, "mipPopupButton", filterItems);
    mipFilterSyncButton_ = makeSyncButton(imageGroup, "mipFilterSyncButton");
    addRow(tr("Mip Filter"), {mipPopupButton_}, mipFilterSyncButton_);
    wrapSPopupButton_ = makePopup(imageGroup, "wrapSPopupButton", wrapItems);
    wrapSSyncButton_ = makeSyncButton(imageGroup, "wrapSSyncButton");
    addRow(tr("Wrap S"), {wrapSPopupButton_}, wrapSSyncButton_);
    wrapTPopupButton_ = makePopup(imageGroup, "wrapTPopupButton", wrapItems);
    wrapTSyncButton_ = makeSyncButton(imageGroup, "wrapTSyncButton");
    addRow(tr("Wrap T"), {wrapTPopupButton_}, wrapTSyncButton_);
    componentsPopupButton_ = makePopup(imageGroup, "componentsPopupButton", componentItems);
    componentsSyncButton_ = makeSyncButton(imageGroup, "componentsSyncButton");
    addRow(tr("Components"), {componentsPopupButton_}, componentsSyncButton_);
    anisotropyButton_ = new QCheckBox(tr("Anisotropy"), imageGroup);
    anisotropyButton_->setObjectName(QStringLiteral("anisotropyButton"));
    anisotropySyncButton_ = makeSyncButton(imageGroup, "anisotropySyncButton");
    addRow(QString(), {anisotropyButton_}, anisotropySyncButton_);
    uvChannelTextField_ = makeNumberField(imageGroup, "uvChannelTextField");
    uvChannelStepper_ = new QSpinBox(imageGroup);
    uvChannelStepper_->setObjectName(QStringLiteral("uvChannelStepper"));
    uvChannelStepper_->setRange(0, 7);
    uvChannelSyncButton_ = makeSyncButton(imageGroup, "uvChannelSyncButton");
    addRow(tr("Channel"), {uvChannelTextField_, uvChannelStepper_}, uvChannelSyncButton_);

    offsetXTextField_ = makeNumberField(imageGroup, "offsetXTextField");
    offsetYTextField_ = makeNumberField(imageGroup, "offsetYTextField");
    scaleXTextField_ = makeNumberField(imageGroup, "scaleXTextField");
    scaleYTextField_ = makeNumberField(imageGroup, "scaleYTextField");
    rotationTextField_ = makeNumberField(imageGroup, "rotationTextField");
    // One button serves offset, scale and rotation, because the five fields are stored together as
    // a single text.
    transformSyncButton_ = makeSyncButton(imageGroup, "transformSyncButton");
    transformWarningButton_ = new QToolButton(imageGroup);
    transformWarningButton_->setObjectName(QStringLiteral("transformWarningButton"));
    transformWarningButton_->hide();
    addRow(tr("Offset"), {offsetXTextField_, offsetYTextField_}, transformSyncButton_);
    addRow(tr("Scale"), {scaleXTextField_, scaleYTextField_}, nullptr);
    // The rotation takes the width of one field of a pair.
    addRow(tr("Rotation"), {rotationTextField_, nullptr}, transformWarningButton_);
    stack->addWidget(imageGroup);
    return root;
}

void MaterialPropertyViewController::viewDidLoad() {
    MaterialChildController::viewDidLoad();
    const std::optional<MaterialProperty> property = materialProperty();
    if (property) popupButton_->setProperty("identifier", QString::fromStdString(property->key));
    popupButton_->setDelegate(this);
    auto cell = std::make_unique<ImagePopUpBottonCell>();
    cell->setColorImage(swatch(Qt::black, ImagePopUpBottonCell::compactImageSize().toSize()));
    popupButton_->setCell(std::move(cell));

    for (QToolButton* button : syncButtons())
        connect(button, &QToolButton::clicked, this, [this, button] { syncValuesAction(button); });
    transformWarningButton_->hide();

    // The observers name no sender, so the handlers have to sort out what concerns this row: by
    // document, by material or by file.
    fnd::NotificationCenter& center = fnd::NotificationCenter::defaultCenter();
    observers_.push_back(center.addObserver(ImageFile::ImagePreviewLoaded, nullptr,
                                            [this](const fnd::Notification& n) { previewLoaded(n); }));
    observers_.push_back(
        center.addObserver(SyncValuesNotification, nullptr, [this](const fnd::Notification& n) { syncValues(n); }));
    observers_.push_back(
        center.addObserver(SyncColorNotification, nullptr, [this](const fnd::Notification& n) { syncColor(n); }));
    observers_.push_back(center.addObserver(MaterialPropertyChangedNotification, nullptr,
                                            [this](const fnd::Notification& n) { syncMaterial(n); }));

    connect(disclosureButton_, &QToolButton::clicked, this, [this] { propertyButtonTapped(); });
    // textEdited is raised by typing and not by setText(), so the many places that fill these
    // fields store nothing by doing so. Code that does want to store calls commitTextField()
    // itself after setting the text.
    for (QLineEdit* field : std::initializer_list<QLineEdit*>{
             floatValueTextField_, intensityTextField_, intensityImageTextField_, uvChannelTextField_,
             offsetXTextField_, offsetYTextField_, scaleXTextField_, scaleYTextField_, rotationTextField_})
        connect(field, &QLineEdit::textEdited, this, [this, field] { controlTextDidChange(field); });
    for (DoubleSlider* slider : {floatValueSlider_.data(), intensitySlider_.data(), intensityImageSlider_.data()})
        connect(slider, &DoubleSlider::doubleValueEdited, this, [this, slider] { sliderAction(slider); });
    // activated comes from the user's choice and not from setCurrentIndex(), so selectPopup() can
    // load a box without storing. It is also raised when the same entry is chosen again.
    connect(minPopupButton_, &QComboBox::activated, this,
            [this] { filterAction(minPopupButton_, minFilterSyncButton_, MaterialPropertyField::minificationFilter); });
    connect(magPopupButton_, &QComboBox::activated, this, [this] {
        filterAction(magPopupButton_, magFilterSyncButton_, MaterialPropertyField::magnificationFilter);
    });
    connect(mipPopupButton_, &QComboBox::activated, this,
            [this] { filterAction(mipPopupButton_, mipFilterSyncButton_, MaterialPropertyField::mipFilter); });
    connect(wrapSPopupButton_, &QComboBox::activated, this,
            [this] { filterAction(wrapSPopupButton_, wrapSSyncButton_, MaterialPropertyField::wrapS); });
    connect(wrapTPopupButton_, &QComboBox::activated, this,
            [this] { filterAction(wrapTPopupButton_, wrapTSyncButton_, MaterialPropertyField::wrapT); });
    connect(componentsPopupButton_, &QComboBox::activated, this, [this] {
        filterAction(componentsPopupButton_, componentsSyncButton_, MaterialPropertyField::textureComponents);
    });
    connect(anisotropyButton_, &QCheckBox::clicked, this, [this] { anisotropyAction(); });
    // The stepper steps from the channel the field shows, whatever filled the field (a reload, a sync, an undo,
    // typing); loading it stores nothing, so every change it reports is the user's.
    connect(uvChannelTextField_, &QLineEdit::textChanged, this, [this](const QString& text) {
        const QSignalBlocker loading(uvChannelStepper_);
        // Cut towards zero, as commitTextField() stores it: 2.7 loads 2. The spin box also clamps
        // to its range, so 9 in the field loads 7.
        uvChannelStepper_->setValue(static_cast<int>(std::trunc(floatValueOfText(text))));
    });
    connect(uvChannelStepper_, &QSpinBox::valueChanged, this, [this] { stepperAction(); });
    connect(pathShowButton_, &QToolButton::clicked, this, [this] { pathTextFieldAction(pathShowButton_); });

    // Brings the groups into the folded state at once, since the disclosure button starts
    // unchecked. The header and contentView_ have to exist by now.
    propertyButtonTapped();
    disclosureButton_->setChecked(false);
    if (property) propertyLabel_->setText(QString::fromStdString(property->label));
}

std::optional<MaterialProperty> MaterialPropertyViewController::materialProperty() const {
    if (const MaterialProperty* property = representedObject().value<MaterialProperty>()) return *property;
    return std::nullopt;
}

QLabel* MaterialPropertyViewController::label() {
    // Loads the view first if need be, since the label does not exist before that.
    view();
    return propertyLabel_;
}

// Updates the label at once but puts the rest off to the main queue. Calls made before the queued
// reload runs find the flag set and return, so setting several values in a row costs one rebuild
// of the menu. Callers must not expect the controls to be up to date when this returns.
void MaterialPropertyViewController::refresh() {
    const std::optional<MaterialProperty> property = materialProperty();
    if (property) label()->setText(QString::fromStdString(property->label));
    if (reloadScheduled_) return;
    reloadScheduled_ = true;
    QPointer<MaterialPropertyViewController> self = this;
    fnd::MainQueue::async([self] {
        if (!self) return;
        // Cleared before the reload and not after it, so that a refresh asked for while reloading
        // queues another one and is not lost.
        self->reloadScheduled_ = false;
        self->reloadControls();
    });
}

void MaterialPropertyViewController::reloadControls() {
    view();
    const std::optional<MaterialProperty> property = materialProperty();
    if (!property) return;
    popupButton_->setProperty("identifier", QString::fromStdString(property->key));
    // The order matters. showContents() looks up and selects items in the menu, so the menu has to
    // be rebuilt first. It also hides the intensity and image groups, so setExpanded() comes last
    // to show them again in an unfolded row.
    rebuildContentsMenu();
    if (const std::optional<MaterialConfiguration> current = selectedMaterialConfiguration(); current && current->first)
        showContents(current->first, current->second);
    setExpanded(disclosureButton_->isChecked());
}

// --- Reading -----------------------------------------------------------------------------------------------------

std::string MaterialPropertyViewController::keyPath(MaterialPropertyField field) const {
    const std::optional<MaterialProperty> property = materialProperty();
    return property ? MaterialProperty::propertyPath(property->key, field) : std::string();
}

std::string MaterialPropertyViewController::updateActionName() const {
    const std::optional<MaterialProperty> property = materialProperty();
    return fnd::localized(updatePrefix, "Update Material") + (property ? property->label : std::string());
}

// Looks in three places: the stored text of the selected material, then the live material, and for
// the contents the property's default. A stored value comes back as text, while a live one keeps
// its own type, so callers have to cope with both. An empty result means that there is nothing to
// edit, and the store methods then do nothing.
Value MaterialPropertyViewController::propertyValue(MaterialPropertyField field) const {
    const std::optional<MaterialConfiguration> current = selectedMaterialConfiguration();
    const std::optional<MaterialProperty> property = materialProperty();
    if (!current || !current->first || !property) return {};
    if (current->second) {
        const MaterialProperty path = ConfigurationView::materialProperty(*property, field);
        if (std::optional<std::string> text = current->second->selectedConfiguration().valueForString(path.key, true))
            return *text;
    }
    const scn::MaterialPropertyPtr slot = liveMaterial::materialProperty(*current->first, property->key);
    if (!slot) return {};
    Value value = slot->value(rawValue(field));
    // Just the contents have a default here; a missing filter, wrap or intensity value stays
    // empty.
    if (!value && field == MaterialPropertyField::contents)
        value = liveMaterial::defaultMaterialContents(property->key).second;
    return value;
}

Value MaterialPropertyViewController::propertyValue(const std::string& path) const {
    const std::optional<MaterialConfiguration> current = selectedMaterialConfiguration();
    if (!current || !current->first) return {};
    if (current->second)
        if (std::optional<std::string> text = current->second->selectedConfiguration().valueForString(path, true))
            return *text;
    return liveMaterial::materialContents(*current->first, path);
}

// Stored colours arrive as hex text and live ones as colours; both end up as a QColor. A number or
// an image gives none.
std::optional<QColor> MaterialPropertyViewController::propertyColor(const std::string& path) const {
    const Value value = propertyValue(path);
    if (const std::string* text = value.text()) return toQColor(fnd::Color::fromHex(*text));
    if (const fnd::Color* color = value.color()) return toQColor(*color);
    return std::nullopt;
}

// Asks the live material and not the stored record. syncValues() uses it to leave rows alone that
// show no image, as texture settings mean nothing to them.
bool MaterialPropertyViewController::hasImageContents() const {
    const std::optional<MaterialConfiguration> current = selectedMaterialConfiguration();
    const std::optional<MaterialProperty> property = materialProperty();
    if (!current || !current->first || !property) return false;
    return liveMaterial::materialContentType(*current->first, property->key) == MaterialPropertyType::image &&
           !liveMaterial::materialContents(*current->first, property->key).isNone();
}

std::optional<FilterSetting> MaterialPropertyViewController::filterSetting() const {
    const std::optional<MaterialConfiguration> current = selectedMaterialConfiguration();
    const std::optional<MaterialProperty> property = materialProperty();
    const std::shared_ptr<PBRDocument> shown = document();
    if (!current || !current->first || !property || !shown) return std::nullopt;
    const std::optional<FilterName> map = filterNames::fromName(mapNameOf(property->label));
    if (!map) return std::nullopt;
    return shown->configuration().filterSetting(*map, current->first);
}

// While a filter makes the map, the row just displays: showInPopUp() disables the pop-up button,
// and showContents() passes over the stored text and shows the live material.
bool MaterialPropertyViewController::mapFilterInUse() const {
    const std::optional<FilterSetting> setting = filterSetting();
    return setting && setting->useFilter;
}

// Menu items for files carry an ImageFile. With a colour, a number or nothing selected the answer
// is none.
std::optional<std::filesystem::path> MaterialPropertyViewController::selectedImageURL() const {
    if (!selectedItem_) return std::nullopt;
    const ContentsMenuItemData data = itemData(selectedItem_);
    if (const auto* file = std::any_cast<std::shared_ptr<ImageFile>>(&data.representedObject); file && *file)
        return (*file)->url();
    return std::nullopt;
}

// --- Writing -----------------------------------------------------------------------------------------------------

void MaterialPropertyViewController::setContents(const std::optional<std::string>& value,
                                                 const std::string& pickedKey) {
    const std::optional<MaterialList> selected = selectedMaterials();
    if (!selected) return;
    // The old value is read before anything is written, because it goes into the undo record. When
    // it is empty, the property has nothing to replace and the change is dropped.
    const Value old = propertyValue(MaterialPropertyField::contents);
    if (!old) return;
    const std::optional<std::string> oldText = undoText(old);
    // Compares texts, so choosing the present colour or file again adds no undo step. A reset has
    // no value to compare and goes through.
    if (oldText && value && *oldText == *value) return;
    const std::shared_ptr<PBRDocument> shown = document();
    if (fnd::UndoManager* manager = undoManager(); oldText && manager && shown) {
        QPointer<MaterialPropertyViewController> self = this;
        // Undoing runs setContents() again, which registers the opposite change in its turn. The
        // record holds the old text, so undoing the first edit of a live value stores that value
        // as text and does not remove the record. Without a text form, as for a bitmap, the change
        // is made with no undo registered.
        manager->registerUndo(this, [self, text = *oldText, pickedKey] {
            if (self) self->setContents(text, pickedKey);
        });
        manager->setActionName(updateActionName());
    }
    if (shown) {
        const std::string path = keyPath(MaterialPropertyField::contents);
        if (value) {
            // The old value is passed on when it was text; for a live number, colour or image the
            // document gets an empty one.
            std::any oldValue;
            if (const std::string* text = old.text()) oldValue = *text;
            shown->setMaterialConfig(*value, oldValue, path, *selected);
        } else {
            shown->removeMaterialConfig(path, *selected);
        }
    }
    refresh();
}

void MaterialPropertyViewController::storeFieldValue(const std::string& value, QLineEdit* textField,
                                                     MaterialPropertyField field, QToolButton* syncButton,
                                                     bool showSyncButton) {
    const std::optional<MaterialList> selected = selectedMaterials();
    if (!selected) return;
    // Noted before the button changes, so that undoing an edit also puts the sync button back as
    // it was.
    const bool wasVisible = syncButton && !syncButton->isHidden();
    const Value old = propertyValue(field);
    if (!old) return;
    const std::shared_ptr<PBRDocument> shown = document();
    if (const std::optional<std::string> oldText = undoText(old)) {
        if (fnd::UndoManager* manager = undoManager(); manager && shown) {
            QPointer<MaterialPropertyViewController> self = this;
            QPointer<QLineEdit> edited = textField;
            QPointer<QToolButton> sync = syncButton;
            // The undo closure outlives a reload and perhaps the row, so it holds its widgets
            // weakly. It stores the old text first and then shows it. A transform reloads all five
            // fields, since the one that was edited cannot show the whole text. setText() raises
            // no textEdited, so showing the value does not store it a second time.
            manager->registerUndo(this, [self, edited, sync, field, wasVisible, text = *oldText] {
                if (!self) return;
                self->storeFieldValue(text, edited, field, sync, wasVisible);
                if (field == MaterialPropertyField::contentsTransform)
                    self->updateTransformFields(text);
                else if (edited)
                    edited->setText(localizedStringValue(floatValueOfText(QString::fromStdString(text))));
            });
            manager->setActionName(updateActionName());
        }
    }
    // Keeps the slider beside the field in step. Fields without a slider, such as those of the
    // transform or the channel, leave it null.
    DoubleSlider* slider = nullptr;
    if (textField == intensityTextField_) slider = intensitySlider_;
    if (textField == intensityImageTextField_) slider = intensityImageSlider_;
    if (textField == floatValueTextField_) slider = floatValueSlider_;
    if (slider) slider->setDoubleValue(fnd::floatValue(value));
    if (shown) shown->addMaterialConfig(value, keyPath(field), *selected);
    if (syncButton) setSyncButton(syncButton, showSyncButton);
}

// Selects by tag, so for the filters the value 2 selects "Linear". A value that is no integer, or
// a tag the box does not offer, leaves the selection as it was.
void MaterialPropertyViewController::selectPopup(QComboBox* box, const Value& value) {
    const std::optional<int> tag = intValue(value);
    if (!box || !tag) return;
    const int index = box->findData(*tag);
    if (index >= 0) box->setCurrentIndex(index);
}

// The counterpart of storeFieldValue() for pop-ups and the check box, with the same order of
// steps: read the old value, register the undo, write, then show or hide the sync button. The undo
// keeps the old value in two forms, as text for storing and as it was for selecting the entry
// again.
void MaterialPropertyViewController::storeSetting(const std::string& value, QWidget* control,
                                                  MaterialPropertyField field, QToolButton* syncButton,
                                                  bool showSyncButton) {
    const std::optional<MaterialList> selected = selectedMaterials();
    if (!selected) return;
    const bool wasVisible = syncButton && !syncButton->isHidden();
    const Value old = propertyValue(field);
    if (!old) return;
    const std::shared_ptr<PBRDocument> shown = document();
    if (const std::optional<std::string> oldText = undoText(old)) {
        if (fnd::UndoManager* manager = undoManager(); manager && shown) {
            QPointer<MaterialPropertyViewController> self = this;
            QPointer<QWidget> used = control;
            QPointer<QToolButton> sync = syncButton;
            manager->registerUndo(this, [self, used, sync, field, wasVisible, text = *oldText, old] {
                if (!self) return;
                self->storeSetting(text, used, field, sync, wasVisible);
                if (auto* box = qobject_cast<QComboBox*>(used.data()))
                    self->selectPopup(box, old);
                else if (auto* check = qobject_cast<QCheckBox*>(used.data()))
                    check->setChecked(text != "0");
            });
            manager->setActionName(updateActionName());
        }
    }
    if (shown) shown->addMaterialConfig(value, keyPath(field), *selected);
    if (syncButton) setSyncButton(syncButton, showSyncButton);
}

// Stores what a field shows under the setting the field stands for. An empty field stores nothing,
// so a number can be deleted and typed anew without passing through 0. Any of the five transform
// fields stores all five as one text. The channel is stored as a whole number, the others in the
// text form of a float. This path does not itself call refresh(), so the menu is not rebuilt at
// each keystroke.
void MaterialPropertyViewController::commitTextField(QLineEdit* textField, bool showSyncButton) {
    if (!inspector() || !inspector()->materials() || !textField || textField->text().isEmpty()) return;
    const std::string number = fnd::textFromFloat(floatValueOfText(textField->text()));
    if (textField == offsetXTextField_ || textField == offsetYTextField_ || textField == scaleXTextField_ ||
        textField == scaleYTextField_ || textField == rotationTextField_)
        storeFieldValue(contentsTransformString(), textField, MaterialPropertyField::contentsTransform,
                        transformSyncButton_, showSyncButton);
    else if (textField == intensityTextField_ || textField == intensityImageTextField_)
        storeFieldValue(number, textField, MaterialPropertyField::intensity, intensitySyncButton_, showSyncButton);
    else if (textField == floatValueTextField_)
        storeFieldValue(number, textField, MaterialPropertyField::contents, intensitySyncButton_, showSyncButton);
    else if (textField == uvChannelTextField_)
        storeFieldValue(std::to_string(static_cast<int>(std::trunc(floatValueOfText(textField->text())))), textField,
                        MaterialPropertyField::mappingChannel, uvChannelSyncButton_, showSyncButton);
}

// The menu's way to set a number: 1 for metallic, 0 for dielectric, 0.5 for a plain float value.
// setText() raises no textEdited, so the commit has to be called here.
void MaterialPropertyViewController::setFloatValue(float value) {
    view();
    floatValueTextField_->setText(localizedStringValue(value));
    commitTextField(floatValueTextField_, true);
}

void MaterialPropertyViewController::setSyncButton(QToolButton* button, bool visible) {
    if (!button) return;
    // The effect belongs to the button, and setting one deletes the one before. The animation
    // belongs to the button as well and deletes itself when it stops.
    auto fade = [button](double from, double to, std::function<void()> done) {
        auto* effect = new QGraphicsOpacityEffect(button);
        effect->setOpacity(from);
        button->setGraphicsEffect(effect);
        auto* animation = new QPropertyAnimation(effect, "opacity", button);
        animation->setDuration(AnimationPolicy::duration(0.5));
        animation->setStartValue(from);
        animation->setEndValue(to);
        QPointer<QToolButton> target = button;
        QObject::connect(animation, &QPropertyAnimation::finished, button, [target, done, to] {
            if (done) done();
            // At full opacity the effect only costs drawing time.
            if (target && to >= 1) target->setGraphicsEffect(nullptr);
        });
        animation->start(QAbstractAnimation::DeleteWhenStopped);
    };
    // A fade starts just on a real change, so repeated edits do not restart it on a button that is
    // already shown. Showing comes before the fade in, while hiding waits until the fade out has
    // ended.
    if (visible && button->isHidden()) {
        button->show();
        fade(0, 1, nullptr);
    } else if (!visible && !button->isHidden()) {
        QPointer<QToolButton> target = button;
        fade(1, 0, [target] {
            if (!target) return;
            target->hide();
            target->setGraphicsEffect(nullptr);
        });
    }
}

void MaterialPropertyViewController::controlTextDidChange(QLineEdit* textField) {
    if (!textField) return;
    // A text that ends in the locale's decimal point is a number still being typed: "1" is stored,
    // "1." waits, and "1.5" is stored next.
    if (textField->text().endsWith(QLocale().decimalPoint())) return;
    commitTextField(textField, true);
}

// Goes through the field beside the slider, so that dragging and typing share one path for
// storing, undo and the sync button. The field must be filled first, because commitTextField()
// reads its text.
void MaterialPropertyViewController::sliderAction(DoubleSlider* slider) {
    if (!inspector() || !inspector()->materials() || !slider) return;
    QLineEdit* field = nullptr;
    if (slider == floatValueSlider_) field = floatValueTextField_;
    if (slider == intensitySlider_) field = intensityTextField_;
    if (slider == intensityImageSlider_) field = intensityImageTextField_;
    if (!field) return;
    field->setText(localizedStringValue(static_cast<float>(slider->doubleValue())));
    commitTextField(field, true);
}

// One dialog serves all rows and stays alive when it is closed, so it opens again where it was.
// The weak pointer lets it be made anew should it ever be destroyed.
QColorDialog* MaterialPropertyViewController::sharedColorDialog() {
    static QPointer<QColorDialog> dialog;
    if (!dialog) {
        dialog = new QColorDialog;
        dialog->setOption(QColorDialog::DontUseNativeDialog);
        dialog->setModal(false);
        dialog->setAttribute(Qt::WA_DeleteOnClose, false);
    }
    return dialog;
}

void MaterialPropertyViewController::pickColor(const std::string& key, const std::optional<QColor>& color) {
    pickColorState_ = key;
    QColorDialog* dialog = sharedColorDialog();
    // The dialog serves the row that opened it last.
    QObject::disconnect(dialog, &QColorDialog::colorSelected, nullptr, nullptr);
    // colorSelected is raised when the user confirms a colour, so colours merely tried out in the
    // dialog are not stored and leave no undo steps.
    connect(dialog, &QColorDialog::colorSelected, this, [this](const QColor& chosen) { changeColor(chosen); });
    if (color) dialog->setCurrentColor(*color);
    dialog->show();
    dialog->raise();
}

void MaterialPropertyViewController::changeColor(const QColor& color) {
    if (!inspector() || !inspector()->materials() || !color.isValid()) return;
    setContents(hexText(color.toRgb()), pickColorState_);
}

void MaterialPropertyViewController::pathTextFieldAction(QWidget* sender) {
    const std::optional<MaterialList> selected = selectedMaterials();
    if (!selected || selected->size() != 1) return;
    // The file of the selected menu item comes first. Failing that, the sender's tool tip is used,
    // where showFile() and selectContents() leave the full path of a file that has no item in the
    // menu.
    if (const std::optional<std::filesystem::path> url = selectedImageURL())
        FileRevealer::reveal(QString::fromStdString(url->string()));
    else if (sender && !sender->toolTip().isEmpty())
        FileRevealer::reveal(sender->toolTip());
}

void MaterialPropertyViewController::propertyButtonTapped() {
    QWidget* header = disclosureButton_ ? disclosureButton_->parentWidget() : nullptr;
    QWidget* stack = header ? header->parentWidget() : nullptr;
    // Folds or unfolds when the header sits directly in contentView_ with at least one group after
    // the header and the rule. Otherwise there is nothing to unfold, and the button springs back.
    if (stack && stack == contentView_ && stack->layout() && stack->layout()->count() > 2)
        setExpanded(disclosureButton_->isChecked());
    else if (disclosureButton_)
        disclosureButton_->setChecked(false);
}

// --- Texture settings --------------------------------------------------------------------------------------------

std::string MaterialPropertyViewController::contentsTransformString() const {
    // Joins offset x, offset y, scale x, scale y and rotation with single spaces. An offset of 0.5
    // on x alone gives "0.500000 0.000000 1.000000 1.000000 0.000000". updateTransformFields()
    // reads the same order back, so the two have to change together.
    const auto number = [](const QLineEdit* field) {
        return static_cast<double>(field ? floatValueOfText(field->text()) : 0.0f);
    };
    // Long enough for five floats of any size: the largest has 39 digits before the point, which
    // with sign, point and six decimals makes 47 characters, and 5 * 47 + 4 spaces = 239.
    char text[256];
    // The C formatting routines follow the process locale; the stored form always has ".".
    const auto piece = [](double value) {
        std::string formatted = fnd::textFromDouble(0);
        char buffer[64];
        std::snprintf(buffer, sizeof buffer, "%f", value);
        formatted = buffer;
        for (char& c : formatted)
            if (c == ',') c = '.';
        return formatted;
    };
    std::snprintf(text, sizeof text, "%s %s %s %s %s", piece(number(offsetXTextField_)).c_str(),
                  piece(number(offsetYTextField_)).c_str(), piece(number(scaleXTextField_)).c_str(),
                  piece(number(scaleYTextField_)).c_str(), piece(number(rotationTextField_)).c_str());
    return text;
}

// Fills the five fields from a live matrix or from the stored text; any other value leaves them as
// they are. Nothing is stored by this, as setText() raises no textEdited.
void MaterialPropertyViewController::updateTransformFields(const Value& value) {
    view();
    transformWarningButton_->hide();
    float values[5] = {0, 0, 1, 1, 0};
    if (const scn::Transform* matrix = value.transform()) {
        // The offset is the matrix's last row, each scale is the length of a row, and the rotation
        // is the first row's angle in degrees. With m11 = 0, m12 = 2, m21 = -2 and m22 = 0 the
        // fields get a scale of 2 and 2 and a rotation of 90.
        values[0] = static_cast<float>(matrix->m41);
        values[1] = static_cast<float>(matrix->m42);
        values[2] = static_cast<float>(std::hypot(matrix->m11, matrix->m12));
        values[3] = static_cast<float>(std::hypot(matrix->m21, matrix->m22));
        values[4] = static_cast<float>(std::atan2(matrix->m12, matrix->m11) * 180.0 / M_PI);
    } else if (const std::string* text = value.text()) {
        std::vector<std::string> parts;
        std::string part;
        // The space added at the end closes the last part, and runs of spaces yield no empty
        // parts. A text without exactly five parts changes no field. A part that is not a number
        // keeps its default, which is 1 for the scales and 0 for the rest.
        for (char c : *text + " ") {
            if (c == ' ') {
                if (!part.empty()) parts.push_back(part);
                part.clear();
            } else {
                part += c;
            }
        }
        if (parts.size() != 5) return;
        for (int i = 0; i < 5; ++i)
            if (const std::optional<float> number = fnd::parseFloat(parts[static_cast<std::size_t>(i)]))
                values[i] = *number;
    } else {
        return;
    }
    QLineEdit* fields[5] = {offsetXTextField_, offsetYTextField_, scaleXTextField_, scaleYTextField_,
                            rotationTextField_};
    for (int i = 0; i < 5; ++i)
        fields[i]->setText(localizedStringValue(values[i]));
}

// Loads the settings of the groups that belong to the type. A setting with no value leaves its
// control as it was, so a control may still show what an earlier material had.
void MaterialPropertyViewController::updateSettingControls(MaterialPropertyType type) {
    view();
    const auto show = [this](MaterialPropertyField field, const std::vector<QWidget*>& controls, float fallback) {
        const Value value = propertyValue(field);
        if (value) PropertyViewController::setFloatValue(value, controls, fallback);
    };
    switch (type) {
    case MaterialPropertyType::color:
    case MaterialPropertyType::floatValue:
    case MaterialPropertyType::metallic:
        show(MaterialPropertyField::intensity, {intensityTextField_, intensitySlider_}, 1);
        break;
    case MaterialPropertyType::image: {
        show(MaterialPropertyField::intensity, {intensityImageTextField_, intensityImageSlider_}, 1);
        const std::pair<QComboBox*, MaterialPropertyField> popups[] = {
            {minPopupButton_, MaterialPropertyField::minificationFilter},
            {magPopupButton_, MaterialPropertyField::magnificationFilter},
            {mipPopupButton_, MaterialPropertyField::mipFilter},
            {wrapSPopupButton_, MaterialPropertyField::wrapS},
            {wrapTPopupButton_, MaterialPropertyField::wrapT},
            {componentsPopupButton_, MaterialPropertyField::textureComponents}};
        for (const auto& [box, field] : popups)
            if (const Value value = propertyValue(field)) selectPopup(box, value);
        // The stepper is not listed, because it follows the field's text by itself through the
        // connection made in viewDidLoad().
        show(MaterialPropertyField::mappingChannel, {uvChannelTextField_}, 0);
        // The check box stands for a number: 0 means off and any other value on, so a material
        // with a maximum anisotropy of 16 shows it checked.
        if (const Value anisotropy = propertyValue(MaterialPropertyField::maxAnisotropy))
            anisotropyButton_->setChecked(floatValue(anisotropy, std::numeric_limits<float>::max()) != 0);
        if (const Value transform = propertyValue(MaterialPropertyField::contentsTransform))
            updateTransformFields(transform);
        break;
    }
    default:
        break;
    }
}

void MaterialPropertyViewController::filterAction(QComboBox* sender, QToolButton* syncButton,
                                                  MaterialPropertyField field) {
    if (!sender) return;
    storeSetting(std::to_string(sender->currentData().toInt()), sender, field, syncButton, true);
}

void MaterialPropertyViewController::anisotropyAction() {
    storeSetting(anisotropyButton_->isChecked() ? "1" : "0", anisotropyButton_, MaterialPropertyField::maxAnisotropy,
                 anisotropySyncButton_, true);
}

// Setting the text loads the stepper again, but with its signals blocked, so this does not call
// itself. The commit is explicit because setText() raises no textEdited.
void MaterialPropertyViewController::stepperAction() {
    if (!inspector() || !inspector()->materials()) return;
    uvChannelTextField_->setText(QString::number(uvChannelStepper_->value()));
    commitTextField(uvChannelTextField_, true);
}

// --- Sync --------------------------------------------------------------------------------------------------------

std::vector<QToolButton*> MaterialPropertyViewController::syncButtons() const {
    return {intensitySyncButton_,  transformSyncButton_, minFilterSyncButton_, magFilterSyncButton_,
            mipFilterSyncButton_,  wrapSSyncButton_,     wrapTSyncButton_,     uvChannelSyncButton_,
            anisotropySyncButton_, componentsSyncButton_};
}

// Sends one setting of this row to the other rows of the document. The value is read from the
// control as it stands, and the entry's key tells syncValues() which control it is meant for. A
// button not listed sends nothing.
void MaterialPropertyViewController::syncValuesAction(QToolButton* sender) {
    std::pair<std::string, std::string> entry;
    const auto tagOf = [](QComboBox* box) { return std::to_string(box->currentData().toInt()); };
    if (sender == intensitySyncButton_)
        entry = {"intensity", intensityImageTextField_->text().toStdString()};
    else if (sender == minFilterSyncButton_)
        entry = {"minificationFilter", tagOf(minPopupButton_)};
    else if (sender == magFilterSyncButton_)
        entry = {"magnificationFilter", tagOf(magPopupButton_)};
    else if (sender == mipFilterSyncButton_)
        entry = {"mipFilter", tagOf(mipPopupButton_)};
    else if (sender == wrapSSyncButton_)
        entry = {"wrapS", tagOf(wrapSPopupButton_)};
    else if (sender == wrapTSyncButton_)
        entry = {"wrapT", tagOf(wrapTPopupButton_)};
    else if (sender == uvChannelSyncButton_)
        entry = {"mappingChannel", uvChannelTextField_->text().toStdString()};
    else if (sender == anisotropySyncButton_)
        entry = {"maxAnisotropy", anisotropyButton_->isChecked() ? "1" : "0"};
    else if (sender == componentsSyncButton_)
        entry = {"textureComponents", tagOf(componentsPopupButton_)};
    else if (sender == transformSyncButton_)
        entry = {"contentsTransform", contentsTransformString()};
    else
        return;
    fnd::UndoManager* manager = undoManager();
    // Each row that takes the value registers an undo of its own. The group makes them one step
    // for the user, which works as long as the rows store before post() returns.
    if (manager) manager->beginUndoGrouping();
    fnd::NotificationCenter::defaultCenter().post(
        SyncValuesNotification, this, {{"entries", std::map<std::string, std::string>{{entry.first, entry.second}}}});
    if (manager) {
        manager->endUndoGrouping();
        // Named after the rows have stored, since each store sets its own "Update ..." name and
        // the last name set should be this one.
        manager->setActionName(fnd::localized(syncValuesName, "Sync settings"));
    }
}

void MaterialPropertyViewController::syncValues(const fnd::Notification& notification) {
    // First finds out which row sent the values: one of this inspector's rows, this row itself, or
    // a row of another inspector. The pointer is compared with known rows before it is cast. A
    // sender of another document is ignored, so two open documents do not change each other.
    const auto* sender = static_cast<const QObject*>(notification.object);
    const MaterialPropertyViewController* row = nullptr;
    for (MaterialPropertyViewController* candidate :
         inspector() ? inspector()->propertyRows() : std::vector<MaterialPropertyViewController*>{})
        if (candidate == sender) row = candidate;
    if (!row && sender == this) row = this;
    if (!row) {
        // A row of another inspector: only the document decides.
        row = qobject_cast<const MaterialPropertyViewController*>(const_cast<QObject*>(sender));
    }
    if (!row || row->document() != document()) return;
    const auto* entries = notification.value<std::map<std::string, std::string>>("entries");
    if (!entries || !hasImageContents()) return;
    for (const auto& [key, value] : *entries) {
        // The sender has stored its value already when it was edited, so all that is left here is
        // to hide the button that was clicked.
        if (row == this) {
            const std::map<std::string, QToolButton*> buttons = {{"intensity", intensitySyncButton_},
                                                                 {"minificationFilter", minFilterSyncButton_},
                                                                 {"magnificationFilter", magFilterSyncButton_},
                                                                 {"mipFilter", mipFilterSyncButton_},
                                                                 {"wrapS", wrapSSyncButton_},
                                                                 {"wrapT", wrapTSyncButton_},
                                                                 {"mappingChannel", uvChannelSyncButton_},
                                                                 {"maxAnisotropy", anisotropySyncButton_},
                                                                 {"textureComponents", componentsSyncButton_},
                                                                 {"contentsTransform", transformSyncButton_}};
            if (auto button = buttons.find(key); button != buttons.end()) setSyncButton(button->second, false);
            continue;
        }
        const QString text = QString::fromStdString(value);
        if (key == "intensity") {
            intensityImageSlider_->setDoubleValue(fnd::parseFloat(value).value_or(1.0f));
            intensityImageTextField_->setText(text);
            commitTextField(intensityImageTextField_, false);
            intensityImageSlider_->setDoubleValue(floatValueOfText(text));
        } else if (key == "mappingChannel") {
            uvChannelTextField_->setText(
                QString::number(static_cast<int>(std::trunc(fnd::parseFloat(value).value_or(0)))));
            commitTextField(uvChannelTextField_, false);
        } else if (key == "maxAnisotropy") {
            anisotropyButton_->setChecked(value == "1");
            storeSetting(value, anisotropyButton_, MaterialPropertyField::maxAnisotropy, anisotropySyncButton_, false);
        } else if (key == "contentsTransform") {
            // Stores the text as it was received instead of building it again from the fields. The
            // offset field merely stands in for all five: for a transform, the undo reloads every
            // one of them.
            updateTransformFields(value);
            storeFieldValue(value, offsetXTextField_, MaterialPropertyField::contentsTransform, transformSyncButton_,
                            false);
        } else {
            // The remaining keys are pop-ups, whose values are tags as text. A key not in the
            // table, or a text that is no integer, is passed over. selectPopup() raises no
            // activated, so the store has to follow it.
            const std::map<std::string, std::tuple<QComboBox*, QToolButton*, MaterialPropertyField>> popups = {
                {"minificationFilter",
                 {minPopupButton_, minFilterSyncButton_, MaterialPropertyField::minificationFilter}},
                {"magnificationFilter",
                 {magPopupButton_, magFilterSyncButton_, MaterialPropertyField::magnificationFilter}},
                {"mipFilter", {mipPopupButton_, mipFilterSyncButton_, MaterialPropertyField::mipFilter}},
                {"wrapS", {wrapSPopupButton_, wrapSSyncButton_, MaterialPropertyField::wrapS}},
                {"wrapT", {wrapTPopupButton_, wrapTSyncButton_, MaterialPropertyField::wrapT}},
                {"textureComponents",
                 {componentsPopupButton_, componentsSyncButton_, MaterialPropertyField::textureComponents}}};
            auto found = popups.find(key);
            const std::optional<int> tag = fnd::parseInt(value);
            if (found == popups.end() || !tag) continue;
            auto [box, button, field] = found->second;
            selectPopup(box, Value(*tag));
            storeSetting(value, box, field, button, false);
        }
    }
}

// Lets a metal chosen in the metalness row colour the diffuse row. colorActionFromMenuItem() posts
// the colour there instead of storing it, and the diffuse row of the same document takes it as its
// own contents, with its own undo.
void MaterialPropertyViewController::syncColor(const fnd::Notification& notification) {
    const std::optional<MaterialProperty> property = materialProperty();
    if (!property || property->key != "diffuse") return;
    // The poster converts itself to QObject* before it passes the pointer on, so the untyped
    // pointer is turned back into exactly that type before the checked cast.
    auto* sender =
        qobject_cast<MaterialPropertyViewController*>(static_cast<QObject*>(const_cast<void*>(notification.object)));
    if (!sender || sender->document() != document()) return;
    const auto* color = notification.value<std::string>("Color");
    const auto* key = notification.value<std::string>("PropKey");
    if (!color || !key || *key != "metalness") return;
    setContents(*color, property->key);
}

// --- Contents menu -----------------------------------------------------------------------------------------------

ContentsMenuItemData MaterialPropertyViewController::itemData(const QAction* action) {
    if (!action) return {};
    const QVariant data = action->data();
    // The type is compared exactly, so that a QColor left in the data is not mistaken for item
    // data and reaches the branch below. Separators and other items without data get the default.
    if (data.canConvert<ContentsMenuItemData>() && data.metaType() == QMetaType::fromType<ContentsMenuItemData>())
        return data.value<ContentsMenuItemData>();
    // The recent-colours view leaves the clicked colour in the item's data.
    if (data.metaType() == QMetaType::fromType<QColor>()) return {colorTag, data.value<QColor>()};
    return {};
}

QMenu* MaterialPropertyViewController::contentsMenu() const {
    return menu_;
}

// Just notes the item for selectedImageURL(); what the button shows is set separately by
// showInPopUp().
void MaterialPropertyViewController::selectItem(QAction* item) {
    selectedItem_ = item;
}

// Makes a widget action even where plain text will do, because configureMenuItem() may give it a
// view later. An index at or past the end appends: with two items in the menu, index 2 finds no
// item to insert before. The menu owns the item, which can be deleted when the menu is cleared, so
// the handler holds it weakly.
QAction* MaterialPropertyViewController::insertItem(int index, const QString& title, int tag, std::any object,
                                                    void (MaterialPropertyViewController::*action)(QAction*)) {
    auto* item = new QWidgetAction(menu_);
    item->setText(title);
    item->setData(QVariant::fromValue(ContentsMenuItemData{tag, std::move(object)}));
    if (action) {
        QPointer<QAction> sender = item;
        connect(item, &QAction::triggered, this, [this, sender, action] {
            if (sender) (this->*action)(sender);
        });
    }
    const QList<QAction*> actions = menu_->actions();
    menu_->insertAction(index < actions.size() ? actions.at(index) : nullptr, item);
    return item;
}

void MaterialPropertyViewController::setItemView(QWidgetAction* item, QWidget* view) {
    // The view leaves its present parent first, because setDefaultWidget() makes the item its
    // owner.
    view->setParent(nullptr);
    item->setDefaultWidget(view);
    // A menu makes an item's widget when the item is added, so an item already in the menu goes in again, at its
    // place, for the menu to show its new view.
    const QList<QAction*> actions = menu_->actions();
    const qsizetype index = actions.indexOf(item);
    if (index < 0) return;
    menu_->removeAction(item);
    // The list was taken before the removal, so index + 1 still names the item's right-hand
    // neighbour; the last item is appended again.
    menu_->insertAction(index + 1 < actions.size() ? actions.at(index + 1) : nullptr, item);
}

// Gives an item its title and picture and makes it the selected one. The text is set on the action
// as well as on the view, since itemWithTitle() searches the action. The view is made on first use
// and reused after that; if the storyboard gives none of the right kind, the item keeps its text
// and icon.
void MaterialPropertyViewController::configureMenuItem(QAction* item, const QImage& image, const QString& title,
                                                       bool compact) {
    auto* widgetItem = qobject_cast<QWidgetAction*>(item);
    if (!widgetItem) return;
    item->setText(title);
    item->setIcon(QIcon(QPixmap::fromImage(image)));
    auto* menuView = qobject_cast<MenuImageView*>(widgetItem->defaultWidget());
    if (!menuView) {
        std::unique_ptr<MenuItemViewController> controller =
            Storyboard::instantiate<MenuItemViewController>(inspectorStoryboard, menuItemImageScene);
        if (controller) {
            menuView = qobject_cast<MenuImageView*>(controller->view());
            if (menuView) {
                setItemView(widgetItem, menuView);
                // The controller lives as long as the item that shows its view.
                controller.release()->setParent(widgetItem);
            }
        }
    }
    if (menuView) {
        menuView->setCompact(compact);
        menuView->setLabel(title);
        menuView->setImage(image);
        menuView->update();
    }
    selectItem(item);
}

// Puts in a separator and one item for each metal, and answers the next free index, so three
// metals move the index on by four.
int MaterialPropertyViewController::insertMetalColorItems(int index) {
    menu_->insertSeparator(index < menu_->actions().size() ? menu_->actions().at(index) : nullptr);
    ++index;
    for (const MetallicColor& metal : MetallicColor::metallicColors()) {
        const QColor color = toQColor(fnd::Color::fromHex(metal.hexValue));
        QAction* item =
            insertItem(index++, QString(), colorTag, color, &MaterialPropertyViewController::colorActionFromMenuItem);
        configureMenuItem(item, swatch(color, swatchSize()), QString::fromStdString(metal.string), true);
    }
    return index;
}

// Rebuilds the whole menu for the kinds of contents the property accepts. The order of the blocks
// is the order on screen, and index has to be raised for every item and separator, or later items
// land in the wrong place. No item is chosen for display here; that is left to showContents().
void MaterialPropertyViewController::rebuildContentsMenu() {
    view();
    const std::optional<MaterialProperty> property = materialProperty();
    if (!property) return;
    popupButton_->setProperty("identifier", QString::fromStdString(property->key));
    // Let go of before clear(), which deletes the items.
    selectedItem_ = nullptr;
    menu_->clear();
    const auto accepts = [&](MaterialPropertyType type) {
        return std::find(property->properties.begin(), property->properties.end(), type) != property->properties.end();
    };
    QAction* reset = insertItem(0, tr("Reset"), resetTag, {}, nullptr);
    connect(reset, &QAction::triggered, this, [this] { clearContents(); });
    menu_->addSeparator();
    // Reset and the separator take the places 0 and 1.
    int index = 2;
    if (accepts(MaterialPropertyType::metallic)) {
        QAction* item = insertItem(index++, tr("Metallic"), metallicTag, {}, nullptr);
        connect(item, &QAction::triggered, this, [this] { setFloatValue(1); });
    }
    if (accepts(MaterialPropertyType::dielectric)) {
        QAction* item = insertItem(index++, tr("Dielectric"), dielectricTag, {}, nullptr);
        connect(item, &QAction::triggered, this, [this] { setFloatValue(0); });
        auto* submenu = new QMenu(tr("Dielectric"), menu_);
        QPointer<MaterialPropertyViewController> self = this;
        // The group supplies the entries and their texts, and its own callback is left empty. The
        // entries are copied into a submenu whose actions carry a value range, which
        // dielectricValueRangeAction() turns into a number when one is chosen.
        const DielectricGroup::Menu built = DielectricGroup::menu(this, [self](const DielectricGroup::MenuItem&) {});
        for (const DielectricGroup::MenuItem& entry : built.items) {
            auto* sub = submenu->addAction(QString());
            // An entry without an attributed title is a heading between the materials and cannot
            // be chosen.
            if (entry.attributedTitle.empty()) {
                sub->setText(QString::fromStdString(entry.title));
                sub->setEnabled(false);
                continue;
            }
            // "name<tab>value": the menu shows the value in a column of its own at the right.
            QString title;
            for (const DielectricGroup::TitleRun& run : entry.attributedTitle)
                title += QString::fromStdString(run.text);
            sub->setText(title);
            sub->setData(
                QVariant::fromValue(ContentsMenuItemData{colorTag, entry.representedObject.value_or(ValueRange{})}));
            QPointer<QAction> sender = sub;
            connect(sub, &QAction::triggered, this, [this, sender] { dielectricValueRangeAction(sender); });
        }
        item->setMenu(submenu);
    }
    if (accepts(MaterialPropertyType::floatValue)) {
        QAction* item = insertItem(index++, tr("Float value"), floatValueTag, {}, nullptr);
        connect(item, &QAction::triggered, this, [this] { setFloatValue(0.5f); });
    }
    if (accepts(MaterialPropertyType::metallic)) index = insertMetalColorItems(index);
    if (accepts(MaterialPropertyType::color)) {
        insertItem(index++, tr("Current Color"), currentColorTag, {},
                   &MaterialPropertyViewController::colorActionFromMenuItem);
        // This item starts without a colour. The view inside it puts the clicked colour into the
        // item's data, where itemData() finds it when the item is triggered.
        auto* recent = static_cast<QWidgetAction*>(
            insertItem(index++, QString(), colorTag, {}, &MaterialPropertyViewController::colorActionFromMenuItem));
        if (std::unique_ptr<MenuItemViewController> controller =
                Storyboard::instantiate<MenuItemViewController>(inspectorStoryboard, menuItemColorImageScene)) {
            setItemView(recent, controller->view());
            controller.release()->setParent(recent);
        }
        menu_->insertSeparator(index < menu_->actions().size() ? menu_->actions().at(index) : nullptr);
        ++index;
        for (const auto& [title, color] :
             {std::pair{"Black", QColor(Qt::black)}, std::pair{"White", QColor(Qt::white)}}) {
            QAction* item = insertItem(index++, QString(), colorTag, color,
                                       &MaterialPropertyViewController::colorActionFromMenuItem);
            configureMenuItem(item, swatch(color, swatchSize()), tr(title), true);
        }
        // A property that also takes a number gets no metals at this place.
        if (!accepts(MaterialPropertyType::floatValue)) index = insertMetalColorItems(index);
        menu_->insertSeparator(index < menu_->actions().size() ? menu_->actions().at(index) : nullptr);
        ++index;
        QAction* colors = insertItem(index++, tr("Colors…"), colorTag, {}, nullptr);
        connect(colors, &QAction::triggered, this, [this] { popupColorAction(); });
    }
    // The index is not raised any more, since appendImageItems() starts from the number of items
    // in the menu.
    menu_->insertSeparator(index < menu_->actions().size() ? menu_->actions().at(index) : nullptr);
    appendImageItems(inspector() ? inspector()->imageFiles() : std::vector<std::shared_ptr<ImageFile>>{});
}

void MaterialPropertyViewController::appendImageItems(const std::vector<std::shared_ptr<ImageFile>>& files) {
    // Appends to whatever is there, as it is also called later by selectContents() for a folder
    // whose images are not listed yet. A separator goes in unless the menu already ends with one.
    int index = static_cast<int>(menu_->actions().size());
    if (!menu_->actions().isEmpty() && !menu_->actions().back()->isSeparator() &&
        !menu_->actions().back()->text().isEmpty()) {
        menu_->addSeparator();
        ++index;
    }
    const std::shared_ptr<PBRDocument> shown = document();
    // The document's own path serves as a folder here: files lying directly inside its package are
    // left out of the menu.
    const std::optional<std::filesystem::path> excluded =
        shown && shown->fileURL() ? std::optional(*shown->fileURL()) : std::nullopt;
    // Image items are numbered from 0. Items already there with a tag of 0 or more are counted
    // first, so a second call goes on where the first one ended: after three images the next gets
    // 3.
    int counter = 0;
    for (const QAction* action : menu_->actions())
        if (itemData(action).tag >= 0 && !action->isSeparator() && action->data().isValid()) ++counter;
    const auto add = [&](const std::shared_ptr<ImageFile>& file) {
        if (!file) return;
        const std::filesystem::path url = file->url();
        const std::optional<std::filesystem::path> folder =
            url.has_parent_path() ? std::optional(url.parent_path()) : std::nullopt;
        if (folder == excluded) return;
        insertItem(index++, QString::fromStdString(url.filename().string()), counter++, file,
                   &MaterialPropertyViewController::popUpImageAction);
    };
    if (shown)
        for (const auto& file : shown->cachedImageFiles())
            add(file);
    if (!files.empty()) {
        menu_->addSeparator();
        ++index;
        for (const auto& file : files)
            add(file);
    }
}

// Finds the first item with this text in the menu itself, not in the Dielectric submenu. Two files
// of the same name in different folders therefore lead to the same item.
QAction* MaterialPropertyViewController::itemWithTitle(const QString& title) const {
    for (QAction* action : menu_->actions())
        if (!action->isSeparator() && action->text() == title) return action;
    return nullptr;
}

QAction* MaterialPropertyViewController::itemWithTag(int tag) const {
    for (QAction* action : menu_->actions())
        if (!action->isSeparator() && action->data().isValid() && itemData(action).tag == tag) return action;
    return nullptr;
}

// Passing no value makes setContents() remove the stored entry, so that the row shows the
// material's own contents again.
void MaterialPropertyViewController::clearContents() {
    if (!selectedMaterialConfiguration()) return;
    const std::optional<MaterialProperty> property = materialProperty();
    if (property) setContents(std::nullopt, property->key);
}

void MaterialPropertyViewController::colorActionFromMenuItem(QAction* item) {
    if (!inspector() || !inspector()->materials() || !item) return;
    const ContentsMenuItemData data = itemData(item);
    // An item that carries no colour does nothing when it is chosen.
    const auto* color = std::any_cast<QColor>(&data.representedObject);
    const std::optional<MaterialProperty> property = materialProperty();
    if (!color || !property) return;
    const std::string text = hexText(*color);
    // The metalness row takes numbers, so a metal's colour is not stored here but handed to the
    // diffuse row, which picks it up in syncColor().
    if (property->key == "metalness") {
        fnd::NotificationCenter::defaultCenter().post(SyncColorNotification, static_cast<QObject*>(this),
                                                      {{"Color", text}, {"PropKey", property->key}});
        return;
    }
    setContents(text, property->key);
}

void MaterialPropertyViewController::popupColorAction() {
    const std::optional<MaterialProperty> property = materialProperty();
    if (property) pickColor(property->key, propertyColor(keyPath(MaterialPropertyField::contents)));
}

void MaterialPropertyViewController::floatValueFromMenu(float value) {
    setFloatValue(value);
}

void MaterialPropertyViewController::dielectricValueRangeAction(QAction* item) {
    const ContentsMenuItemData data = itemData(item);
    const auto* range = std::any_cast<ValueRange>(&data.representedObject);
    // A range is stored as its average; an item that carries none gives 0.
    setFloatValue(range ? range->averageValue() : 0.0f);
}

void MaterialPropertyViewController::popUpImageAction(QAction* item) {
    if (!item) return;
    const std::optional<MaterialProperty> property = materialProperty();
    const std::shared_ptr<PBRDocument> shown = document();
    if (!property) return;
    const ContentsMenuItemData data = itemData(item);
    const auto* file = std::any_cast<std::shared_ptr<ImageFile>>(&data.representedObject);
    // With material syncing on, the full path is stored, after the document has been told of the
    // file and the inspector has listed it; the reload queued by setContents() can then find the
    // file. In the other case just the item's title, a file name, is stored.
    if (shown && shown->configuration().syncMaterials && file && *file) {
        const std::string path = (*file)->url().string();
        shown->willAddImage(path);
        if (inspector()) inspector()->addConfigurationImageFile((*file)->url());
        setContents(path, property->key);
    } else {
        setContents(item->text().toStdString(), property->key);
    }
}

bool MaterialPropertyViewController::dragPopUpButtonAcceptsDrop(DragPopUpButton*) {
    // The button is disabled while a map filter makes the contents, so drops are refused then as
    // well.
    return popupButton_ && popupButton_->isEnabled();
}

// Follows the order of popUpImageAction(): tell the document, list the file, then store the path.
// The notification goes out last, when the new contents are already in place. Without an inspector
// the first two steps are left out, and setContents() finds no selected material.
void MaterialPropertyViewController::dragPopUpButtonDidDropFileURL(DragPopUpButton* button, const QUrl& url) {
    if (button != popupButton_) return;
    const std::optional<MaterialProperty> property = materialProperty();
    if (!property) return;
    const std::string path = url.toLocalFile().toStdString();
    MaterialViewController* host = inspector();
    if (host)
        if (const std::shared_ptr<PBRDocument> shown = host->document()) shown->willAddImage(path);
    if (host) host->addConfigurationImageFile(path);
    setContents(path, property->key);
    fnd::NotificationCenter::defaultCenter().post(
        ImageDroppedNotification, static_cast<QObject*>(host),
        {{"url", std::filesystem::path(path)}, {"materialPropKey", property->key}});
}

// --- Display -----------------------------------------------------------------------------------------------------

std::pair<MaterialPropertyType, Value>
MaterialPropertyViewController::currentMaterialContents(const scn::MaterialPtr& material) const {
    const std::optional<MaterialProperty> property = materialProperty();
    if (!property || !material) return {MaterialPropertyType::unknown, {}};
    // Without a filter in use, the backup copy from the material cache is read when there is one,
    // so the row shows the contents from before filtering. With a filter in use, the material
    // itself is read, as it holds the filter's result.
    scn::MaterialPtr source = material;
    if (!mapFilterInUse())
        if (scn::MaterialPtr backup = MaterialCache::shared().backupMaterial(material)) source = std::move(backup);
    MaterialPropertyType type = liveMaterial::materialContentType(*source, property->key);
    Value contents = liveMaterial::materialContents(*source, property->key);
    if (!contents) {
        const auto [defaultType, defaultContents] = liveMaterial::defaultMaterialContents(property->key);
        if (defaultType && defaultContents) return {*defaultType, defaultContents};
    }
    return {type, contents};
}

// Shows the stored text when there is one and no filter is in use, otherwise the live material.
// Both ways end with the same steps: the pop-up through selectContents(), the groups, the
// settings, and the value passed on to the document for the material. The material's type decides
// how the stored text is read, so the same text can be a number, a colour or a path.
void MaterialPropertyViewController::showContents(const scn::MaterialPtr& material,
                                                  const std::optional<MaterialConfig>& configuration) {
    const std::optional<MaterialProperty> property = materialProperty();
    if (!material || !property) return;
    const std::shared_ptr<PBRDocument> shown = document();
    std::optional<std::string> stored;
    std::optional<ConfigurationView> view;
    if (!mapFilterInUse() && configuration) {
        view = configuration->selectedConfiguration();
        stored = view->valueForString(property->key, true);
    }
    if (stored) {
        const MaterialPropertyType type = view->materialPropertyType(property->key);
        switch (type) {
        case MaterialPropertyType::floatValue: {
            // Text that is no number gives an empty value: the pop-up still gets its title, while
            // slider and field keep what they show.
            const std::optional<float> number = fnd::parseFloat(*stored);
            selectContents(number ? Value(*number) : Value(), std::nullopt, type);
            break;
        }
        case MaterialPropertyType::color: {
            std::string title = *stored;
            // A diffuse colour that matches a known metal is shown by the metal's name; other
            // colours show their stored text.
            if (property->key == "diffuse")
                if (std::optional<std::string> metal = MetallicColor::nameFor(*stored)) title = *metal;
            selectContents(Value(fnd::Color::fromHex(*stored)), title, type);
            break;
        }
        case MaterialPropertyType::image: {
            // A path the document maps to a file of its own (a member of its package) is shown as that file, as the
            // inspector's image files list it.
            std::string path = *stored;
            if (shown && shown->configuration().fileMappingForPath(*stored)) path = shown->imageURL(*stored).string();
            selectContents(Value(path), *stored, type);
            break;
        }
        default:
            break;
        }
        showCollapsedControls(type);
        updateSettingControls(type);
        if (shown) shown->syncValue(*stored, property->key, material);
        return;
    }
    auto [type, contents] = currentMaterialContents(material);
    if (type == MaterialPropertyType::color && contents.color())
        selectContents(contents, "#" + contents.color()->toHexString(), type);
    else if ((type == MaterialPropertyType::floatValue || type == MaterialPropertyType::metallic) && contents.number())
        selectContents(Value(static_cast<float>(*contents.number())), std::nullopt, type);
    else if (type == MaterialPropertyType::image && contents) {
        selectContents(contents, std::nullopt, type);
        // An image in a scene without a chosen variant cannot be exchanged from here. This has to
        // come after selectContents(), because showInPopUp() sets the button's state anew each
        // time.
        if (shown && shown->configuration().selection.sceneIndex && !shown->configuration().selection.variantIndex)
            popupButton_->setEnabled(false);
    } else if (type == MaterialPropertyType::image)
        showInPopUp(QImage(), std::nullopt, tr("None"), false);
    showCollapsedControls(type);
    updateSettingControls(type);
    if (shown) shown->syncContents(contents, property->key, material);
}

// Shows one file in three places: the path field, the preview and the pop-up. The short name is
// displayed, while the full path goes into the tool tips, where the Show button looks for it.
// Without a file the preview is blank but the texts are still set.
void MaterialPropertyViewController::showFile(const std::shared_ptr<ImageFile>& file, const QString& shown,
                                              const QString& toolTip) {
    const QImage preview = file ? imageOf(file->previewImage()) : QImage();
    pathTextField_->setText(shown);
    pathTextField_->setToolTip(toolTip);
    pathShowButton_->setEnabled(true);
    pathShowButton_->setToolTip(toolTip);
    pathImageView_->setImage(preview);
    showInPopUp(preview, std::nullopt,
                QString::fromStdString(std::filesystem::path(shown.toStdString()).filename().string()), true);
}

void MaterialPropertyViewController::selectContents(const Value& value, const std::optional<std::string>& title,
                                                    MaterialPropertyType type) {
    const std::optional<MaterialProperty> property = materialProperty();
    if (!property) return;
    const auto accepts = [&](MaterialPropertyType kind) {
        return std::find(property->properties.begin(), property->properties.end(), kind) != property->properties.end();
    };
    if (type == MaterialPropertyType::floatValue || type == MaterialPropertyType::metallic) {
        QString shownTitle = type == MaterialPropertyType::metallic ? tr("Metallic") : tr("Float value");
        std::optional<float> number;
        if (const double* n = value.get<double>())
            number = static_cast<float>(*n);
        else if (const std::string* text = value.text())
            number = fnd::parseFloat(*text);
        // Where a property accepts metallic, the number names itself: 0 or less is "Dielectric", 1
        // or more "Metallic", and 0.3 stays "Float value". The translated titles match those
        // rebuildContentsMenu() gives its items, which is how the item is found below.
        if (number && (type == MaterialPropertyType::metallic || accepts(MaterialPropertyType::metallic)))
            shownTitle = *number <= 0 ? tr("Dielectric") : (*number >= 1 ? tr("Metallic") : tr("Float value"));
        if (type == MaterialPropertyType::metallic && !number) {
            showInPopUp(QImage(), QColor(Qt::black), shownTitle, false);
        } else {
            showInPopUp(QImage(), std::nullopt, shownTitle, false);
            if (QAction* item = itemWithTitle(shownTitle)) selectItem(item);
        }
        if (property->isColorProperty())
            if (QAction* current = itemWithTag(currentColorTag)) configureMenuItem(current, QImage(), shownTitle, true);
        if (number) {
            floatValueSlider_->setDoubleValue(*number);
            floatValueTextField_->setText(localizedStringValue(*number));
        }
        return;
    }
    if (type == MaterialPropertyType::color) {
        const fnd::Color* color = value.color();
        if (!color) return;
        const QColor shown = toQColor(*color);
        showInPopUp(QImage(), shown, QString::fromStdString(title.value_or("")), false);
        if (property->isColorProperty())
            if (QAction* current = itemWithTag(currentColorTag)) {
                // Drops the handler set by insertItem(): from now on the item shows the present
                // colour, and choosing it changes nothing.
                current->disconnect(this);
                configureMenuItem(current, swatch(shown, swatchSize()),
                                  title ? QString::fromStdString(*title) : tr("Current Color"), true);
            }
        return;
    }
    if (type != MaterialPropertyType::image) return;
    if (const std::string* text = value.text()) {
        // Items bear file names, so a stored bare name can match one, while a full path falls
        // through to the search by path below. A match that is not a file item selects the menu's
        // first item instead.
        if (QAction* item = itemWithTitle(QString::fromStdString(*text))) {
            const ContentsMenuItemData data = itemData(item);
            const auto* file = std::any_cast<std::shared_ptr<ImageFile>>(&data.representedObject);
            if (data.tag >= 0 && file && *file) {
                selectItem(item);
                const QString path = QString::fromStdString((*file)->url().string());
                showFile(*file, QString::fromStdString((*file)->url().filename().string()), path);
            } else if (!menu_->actions().isEmpty()) {
                selectItem(menu_->actions().front());
            }
            return;
        }
        // The inspector's list is searched for exactly this path first, then the document is
        // asked. If neither knows the file, the pop-up shows the text alone, without a preview.
        std::shared_ptr<ImageFile> file = imageFile(*text);
        const std::shared_ptr<PBRDocument> shown = document();
        if (!file && shown) file = shown->imageFileForFilePath(*text);
        if (file)
            selectImageFile(file, *text);
        else
            showInPopUp(QImage(), std::nullopt, QString::fromStdString(*text), false);
        return;
    }
    // A live material may point to a file that was never stored. Its item is looked up by file
    // name, and the path field shows the path relative to the document where that is possible.
    if (const scn::URL* url = value.url()) {
        const std::filesystem::path path = url->path();
        const std::string display = documentRelativePath(path);
        const QString name = QString::fromStdString(std::filesystem::path(display).filename().string());
        QAction* item = itemWithTitle(name);
        // When the name is not in the menu, the images of its folder are added and the search is
        // made once more. If that fails too, the name and path are shown without a preview.
        if (!item && inspector()) {
            const std::filesystem::path folder = std::filesystem::path(display).parent_path();
            appendImageItems(
                inspector()->folderImageFiles(folder.empty() ? std::nullopt : std::optional(folder.string())));
            item = itemWithTitle(name);
        }
        std::shared_ptr<ImageFile> file;
        if (item) {
            selectItem(item);
            const ContentsMenuItemData data = itemData(item);
            if (const auto* held = std::any_cast<std::shared_ptr<ImageFile>>(&data.representedObject)) file = *held;
        }
        const QString full = QString::fromStdString(path.string());
        pathTextField_->setText(QString::fromStdString(display));
        pathTextField_->setToolTip(full);
        pathImageView_->setImage(file ? imageOf(file->previewImage()) : QImage());
        pathShowButton_->setEnabled(true);
        pathShowButton_->setToolTip(full);
        showInPopUp(file ? imageOf(file->previewImage()) : QImage(), std::nullopt, name, true);
        return;
    }
    // An image held in memory has no path. If the document knows which file it came from, it is
    // shown as that file; otherwise a preview of at most 96 by 96 appears, with "None" for a path
    // and the Show button disabled.
    if (const platform::imaging::BitmapPtr bitmap = value.bitmap()) {
        const std::shared_ptr<PBRDocument> shown = document();
        if (std::shared_ptr<ImageFile> file = shown ? shown->cachedImageFile(bitmap) : nullptr) {
            selectImageFile(file, std::nullopt);
            return;
        }
        const QImage image = imageOf(bitmap).scaled(96, 96, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        pathImageView_->setImage(image);
        pathTextField_->setText(tr("None"));
        pathTextField_->setToolTip(QString());
        pathShowButton_->setEnabled(false);
        pathShowButton_->setToolTip(QString());
        showInPopUp(image, std::nullopt, tr("Image"), true);
    }
}

void MaterialPropertyViewController::selectImageFile(const std::shared_ptr<ImageFile>& file,
                                                     const std::optional<std::string>& title) {
    if (!file) return;
    const QString path = QString::fromStdString(file->url().string());
    const QString shown =
        QString::fromStdString(std::filesystem::path(title.value_or(file->url().string())).filename().string());
    showFile(file, shown, path);
    // Matches the same file object and not an equal path, so a second ImageFile for the same path
    // selects nothing. Of several matching items, the last one stays selected.
    for (QAction* action : menu_->actions()) {
        const ContentsMenuItemData data = itemData(action);
        if (const auto* held = std::any_cast<std::shared_ptr<ImageFile>>(&data.representedObject);
            held && *held == file)
            selectItem(action);
    }
}

std::string MaterialPropertyViewController::documentRelativePath(const std::filesystem::path& url) const {
    const std::shared_ptr<PBRDocument> shown = document();
    if (!shown || !shown->fileURL()) return url.filename().string();
    // With the document in /a/b, the file /a/b/tex/c.png becomes tex/c.png. The test for the slash
    // keeps /a/bc/c.png whole, although it begins with the same letters. A document without a file
    // has no folder to compare with, and the file name alone is returned above.
    const std::string folder = shown->fileURL()->parent_path().string();
    const std::string path = url.string();
    // Inside the document's folder the path is relative to it; anywhere else it is shown whole.
    if (!folder.empty() && path.size() > folder.size() + 1 && path.compare(0, folder.size(), folder) == 0 &&
        path[folder.size()] == '/')
        return path.substr(folder.size() + 1);
    return path;
}

void MaterialPropertyViewController::showInPopUp(const QImage& image, const std::optional<QColor>& color,
                                                 const QString& label, bool compact) {
    if (ImagePopUpBottonCell* cell = popupButton_->cell()) {
        cell->setCompact(compact);
        cell->setColorImage(image);
        cell->setColor(color);
        cell->setLabel(label);
    }
    // Each display decides afresh whether the button can be used, so anything that disables it for
    // another reason has to do so after this call.
    popupButton_->setEnabled(!mapFilterInUse());
    popupButton_->update();
}

QWidget* MaterialPropertyViewController::group(const QString& identifier) const {
    if (!contentView_) return nullptr;
    QLayout* layout = contentView_->layout();
    for (int i = 0; i < layout->count(); ++i)
        if (QWidget* widget = layout->itemAt(i)->widget(); widget && widget->objectName() == identifier) return widget;
    return nullptr;
}

// Puts the groups into their folded state for the type: intensity and image hidden, the number
// shown for a numeric type. An unfolded row gets the others back from setExpanded(), which has to
// run after this. For a dielectric or unknown type nothing changes.
void MaterialPropertyViewController::showCollapsedControls(MaterialPropertyType type) {
    if (type == MaterialPropertyType::dielectric || type == MaterialPropertyType::unknown) return;
    const bool number = type == MaterialPropertyType::floatValue || type == MaterialPropertyType::metallic;
    const auto apply = [this](const char* name, bool hidden) {
        // isHidden() is the widget's own state and holds even while the whole row is out of sight.
        // The comparison saves needless layout passes.
        if (QWidget* widget = group(QLatin1String(name)); widget && widget->isHidden() != hidden)
            widget->setHidden(hidden);
    };
    apply("IntensityView", true);
    apply("ImageView", true);
    apply("FloatValueView", !number);
}

void MaterialPropertyViewController::setExpanded(bool expanded) {
    const std::optional<MaterialList> selected = selectedMaterials();
    const std::optional<MaterialProperty> property = materialProperty();
    // A row can be unfolded for a single material only; with none or several selected it springs
    // back to folded.
    if (!selected || selected->size() != 1 || !property || !contentView_) {
        if (disclosureButton_) disclosureButton_->setChecked(false);
        if (disclosureButton_) disclosureButton_->setArrowType(Qt::RightArrow);
        return;
    }
    std::optional<MaterialPropertyType> type;
    const std::shared_ptr<PBRDocument> shown = document();
    // With a filter in use the live material tells the type, otherwise the document's
    // configuration does. Without a document the type stays unknown, and the groups simply follow
    // the fold.
    if (mapFilterInUse() && selected->front())
        type = liveMaterial::materialContentType(*selected->front(), property->key);
    else if (shown)
        type = shown->configuration().materialType(selected->front(), property->key);
    QPointer<MaterialPropertyViewController> self = this;
    animate_(
        [self, expanded, type] {
            if (!self) return;
            self->disclosureButton_->setChecked(expanded);
            self->disclosureButton_->setArrowType(expanded ? Qt::DownArrow : Qt::RightArrow);
            QLayout* layout = self->contentView_->layout();
            for (int i = 2; i < layout->count(); ++i) {
                QWidget* widget = layout->itemAt(i)->widget();
                if (!widget) continue;
                const QString name = widget->objectName();
                bool hidden = !expanded;
                const bool number = type == MaterialPropertyType::floatValue || type == MaterialPropertyType::metallic;
                // A number keeps its field and slider in sight even when folded, and unfolding
                // adds the intensity. A colour shows nothing folded and the intensity unfolded. An
                // image shows its own section unfolded, which has an intensity line of its own, so
                // IntensityView stays hidden. For other types every group follows the fold.
                if (type == MaterialPropertyType::color || number || type == MaterialPropertyType::image) {
                    if (name == QLatin1String("ImageView"))
                        hidden = type == MaterialPropertyType::image ? !expanded : true;
                    else if (name == QLatin1String("FloatValueView"))
                        hidden = !number;
                    else if (name == QLatin1String("IntensityView"))
                        hidden = type == MaterialPropertyType::image ? true : !expanded;
                }
                if (widget->isHidden() != hidden) widget->setHidden(hidden);
            }
        },
        nullptr);
}

// Previews load in the background and are announced for all files. The row reloads when the file
// lies directly in the document's package or is the one selected in the menu; other files would
// rebuild the menu for nothing.
void MaterialPropertyViewController::previewLoaded(const fnd::Notification& notification) {
    const auto* url = notification.value<std::filesystem::path>("url");
    if (!url) return;
    const std::shared_ptr<PBRDocument> shown = document();
    const bool inPackage = shown && shown->fileURL() && url->parent_path() == *shown->fileURL();
    const std::optional<std::filesystem::path> selected = selectedImageURL();
    if (!inPackage && !(selected && *selected == *url)) return;
    QPointer<MaterialPropertyViewController> self = this;
    fnd::MainQueue::async([self] {
        if (self) self->refresh();
    });
}

// Reloads the row when a map of its own material has changed. The notification names the material
// and the filters concerned, and this row is meant when the name looked up from its label is among
// them. With several materials selected nothing happens, as the row then shows no single one.
void MaterialPropertyViewController::syncMaterial(const fnd::Notification& notification) {
    const std::optional<MaterialList> selected = selectedMaterials();
    const std::optional<MaterialProperty> property = materialProperty();
    if (!selected || selected->size() != 1 || !property) return;
    const auto* material = notification.value<scn::MaterialPtr>("Material");
    const auto* names = notification.value<std::vector<FilterName>>("FilterNames");
    if (!material || *material != selected->front() || !names) return;
    const std::optional<FilterName> name = filterNames::fromName(property->label);
    if (name && std::find(names->begin(), names->end(), *name) != names->end()) refresh();
}

} // namespace surfkit::ui
