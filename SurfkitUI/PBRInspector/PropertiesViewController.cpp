/*
 * Builds the section with the lighting pop-up and keeps it in step with the selected material.
 * Loading creates the controls first and fills the pop-up from MaterialProperty::lightingModes()
 * afterwards, and each item carries its table index as data, which rows() later uses to find the
 * property rows. A user's choice travels as the item's text to the hosting MaterialViewController;
 * in the other direction refresh() reads the stored and the live mode and selects the matching
 * item. The accessors load the view on demand, because the pop-up pointer is null until then.
 */
#include "SurfkitUI/PBRInspector/PropertiesViewController.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>

#include "SurfkitCore/PBRConfiguration/MaterialBridge.h"
#include "SurfkitCore/PBRDocument/PBRDocument.h"
#include "SurfkitUI/PBRInspector/CollapsibleView.h"
#include "SurfkitUI/PBRInspector/MaterialViewController.h"

namespace surfkit::ui {

PropertiesViewController::PropertiesViewController(QObject* parent) : MaterialChildController(parent) {}

QWidget* PropertiesViewController::loadView() {
    auto* section = new CollapsibleView;
    section->setObjectName(QLatin1String(storyboardScene));
    section->setContentTitle(QObject::tr(sectionTitle));
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("stackView"));
    auto* layout = new QHBoxLayout(content);
    layout->setContentsMargins(8, 4, 8, 6);
    // The section's title says "Lighting": the short label leaves the pop-up the room for its longest model's name
    // in the narrow pane.
    layout->addWidget(new QLabel(QObject::tr("Model"), content));
    lightingPopUpButton_ = new QComboBox(content);
    lightingPopUpButton_->setObjectName(QStringLiteral("lightingPopUpButton"));
    // The items are added only in viewDidLoad(), so the width has to follow the contents rather
    // than be fixed here.
    lightingPopUpButton_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    // Minimum makes the size hint the lower bound: the pop-up may grow with the pane but is not
    // squeezed below it.
    lightingPopUpButton_->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Fixed);
    layout->addWidget(lightingPopUpButton_, 1);
    content->resize(content->sizeHint());
    section->setContentView(content);
    return section;
}

void PropertiesViewController::viewDidLoad() {
    MaterialChildController::viewDidLoad();
    Q_ASSERT(lightingPopUpButton_);
    // Emptying the list first keeps a repeated call from doubling the items.
    lightingPopUpButton_->clear();
    const MaterialProperty::LightingModeTable& table = MaterialProperty::lightingModes();
    for (std::size_t index = 0; index < table.size(); ++index)
        lightingPopUpButton_->insertItem(static_cast<int>(index), QString::fromStdString(rawValue(table[index].first)),
                                         static_cast<int>(index));
    // The items' target is the host set by then; without one the choice goes to the enclosing inspector.
    target_ = delegate();
    // activated fires for the user's choices only, so the setCurrentIndex() calls in refresh() and
    // selectTitle() do not come back here as edits.
    connect(lightingPopUpButton_, &QComboBox::activated, this, [this](int index) { itemChosen(index); });
    collapsibleView()->setDelegate(qobject_cast<MaterialViewController*>(delegate()));
}

QComboBox* PropertiesViewController::lightingPopUpButton() {
    view();
    return lightingPopUpButton_;
}

CollapsibleView* PropertiesViewController::collapsibleView() {
    return qobject_cast<CollapsibleView*>(view());
}

// The target is held weakly: once it is destroyed, or if none was set at load, the parent
// controller is used. A host that is not a MaterialViewController gets nothing.
// currentLightingMode_ is left alone here; only refresh() changes it.
void PropertiesViewController::itemChosen(int index) {
    auto* host = qobject_cast<MaterialViewController*>(target_ ? target_.data() : parentViewController());
    if (host) host->lightingAction(lightingPopUpButton_->itemText(index));
}

std::vector<MaterialProperty> PropertiesViewController::rowsOfItem(int index) {
    const MaterialProperty::LightingModeTable& table = MaterialProperty::lightingModes();
    // The range is checked on the signed value, before the cast would turn -1 into a huge index.
    if (index < 0 || index >= static_cast<int>(table.size())) return {};
    return table[static_cast<std::size_t>(index)].second;
}

std::vector<MaterialProperty> PropertiesViewController::rows() {
    QComboBox* popup = lightingPopUpButton();
    Q_ASSERT(popup);
    const QVariant item = popup->currentData();
    // With no current item the data is an invalid QVariant; toInt() alone would give 0 and so the
    // first model's rows.
    return item.isValid() ? rowsOfItem(item.toInt()) : std::vector<MaterialProperty>{};
}

void PropertiesViewController::selectTitle(const std::string& title) {
    QComboBox* popup = lightingPopUpButton();
    const int index = popup->findText(QString::fromStdString(title));
    // findText() gives -1 for an unknown title, and passing that on would clear the selection; the
    // current item stays instead.
    if (index >= 0) popup->setCurrentIndex(index);
}

// Without a selection list the pane stays as it is. An empty or multiple selection shows the first
// item and leaves currentLightingMode_ unchanged. For one material the stored mode wins over the
// live one, and the live one counts only when nothing is stored.
void PropertiesViewController::refresh() {
    QComboBox* popup = lightingPopUpButton();
    Q_ASSERT(popup);
    const std::optional<MaterialList> selected = selectedMaterials();
    if (!selected) return;
    if (selected->size() != 1) {
        popup->setCurrentIndex(0);
        return;
    }
    const std::optional<MaterialConfiguration> selection = selectedMaterialConfiguration();
    const platform::scene::MaterialPtr material = selection ? selection->first : nullptr;
    std::optional<MaterialLightingMode> live;
    if (material) live = liveMaterial::materialLightingMode(*material);
    if (selection && selection->second) {
        if (const std::optional<MaterialLightingMode> stored =
                selection->second->selectedConfiguration().lightingMode()) {
            currentLightingMode_ = *stored;
            selectTitle(rawValue(*stored));
            // A live mode that could not be read counts as drift too, so the stored one is written
            // back in that case as well.
            if (live.has_value() && rawValue(live.value()) == rawValue(*stored)) return;
            // The live material drifted from what is stored: put the stored model back, without undo.
            if (const std::shared_ptr<PBRDocument> shown = document())
                for (const platform::scene::MaterialPtr& each : *selected)
                    shown->syncValue(rawValue(*stored), rawValue(MaterialKeys::lighting), each);
            // Leaves even when there is no document to sync through, so a differing live mode
            // never replaces the stored one in the pop-up.
            return;
        }
    }
    // Reached only when no mode is stored; with no live mode either, the first item stands in.
    if (!live) {
        popup->setCurrentIndex(0);
        return;
    }
    currentLightingMode_ = *live;
    selectTitle(rawValue(*live));
}

} // namespace surfkit::ui
