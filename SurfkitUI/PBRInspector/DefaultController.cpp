/*
 * Keeps one name field in step with the selected material or variant and turns edits into renames.
 * refresh() fills the field from the selection; typing runs canRename() only to colour the text,
 * and the end of editing runs rename(), which asks canRename() again before it touches the
 * document. A variant's name takes precedence over the material's own throughout. Checking and
 * renaming both need exactly one material in the inspector.
 */
#include "SurfkitUI/PBRInspector/DefaultController.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>

#include "SurfkitCore/PBRConfiguration/Configuration.h"
#include "SurfkitCore/PBRDocument/PBRDocument.h"
#include "SurfkitUI/PBRInspector/MaterialViewController.h"

namespace surfkit::ui {

namespace {

QString text(const std::string& value) {
    return QString::fromStdString(value);
}

} // namespace

DefaultController::DefaultController(QObject* parent) : MaterialChildController(parent) {}

QWidget* DefaultController::loadView() {
    auto* root = new QWidget;
    root->setObjectName(QLatin1String(storyboardScene));
    auto* layout = new QHBoxLayout(root);
    layout->setContentsMargins(8, 6, 8, 6);
    auto* label = new QLabel(QObject::tr("Name"), root);
    textField_ = new QLineEdit(root);
    textField_->setObjectName(QStringLiteral("textField"));
    layout->addWidget(label);
    layout->addWidget(textField_, 1);
    // textEdited is emitted for the user's typing only, not for setText(), so filling the field
    // from refresh() or rename() does not start a check.
    connect(textField_, &QLineEdit::textEdited, this, [this] { controlTextDidChange(); });
    // Comes on Return and also when the field loses focus, so rename() must cope with text that
    // has not changed.
    connect(textField_, &QLineEdit::editingFinished, this, [this] { controlTextDidEndEditing(); });
    return root;
}

QLineEdit* DefaultController::textField() {
    // Has the view loaded first, since loadView() is what creates the field.
    view();
    return textField_;
}

std::optional<std::string> DefaultController::selectedVariantName() const {
    const std::shared_ptr<PBRDocument> shown = document();
    return shown ? shown->configuration().currentVariantName() : std::nullopt;
}

// Null when there is no inspector, when it shows no materials and when it shows several, so
// callers need a single test.
platform::scene::MaterialPtr DefaultController::singleMaterial() const {
    const MaterialViewController* host = inspector();
    const std::optional<MaterialList> shown = host ? host->materials() : std::nullopt;
    return shown && shown->size() == 1 ? shown->front() : nullptr;
}

void DefaultController::refresh() {
    QLineEdit* field = textField();
    const std::optional<MaterialList> selected = selectedMaterials();
    if (!selected) {
        field->setText(QString());
        return;
    }
    if (selected->size() != 1) {
        field->setPlaceholderText(QObject::tr(multipleValuesPlaceholder));
        return;
    }
    const std::optional<MaterialConfiguration> selection = selectedMaterialConfiguration();
    const platform::scene::MaterialPtr material = selection ? selection->first : nullptr;
    const std::optional<std::string> variant = selectedVariantName();
    // The variant's name wins, then the material's own name, and the untitled name is left for a
    // material that has neither.
    std::string shown = Configuration::UntitledMaterialName;
    if (variant)
        shown = *variant;
    else if (material && material->name())
        shown = *material->name();
    const std::shared_ptr<PBRDocument> owner = document();
    // A plain material name can be edited only in the default scene or without a document; a
    // variant's name can be edited in any scene.
    const bool editable = variant.has_value() || !owner || owner->configuration().isDefaultScene();
    field->setReadOnly(!editable);
    field->setEnabled(editable);
    field->setText(text(shown));
    setTextValid(true);
}

// With a material "Stone" and its variant "Stone-wet" selected, "Stone" is refused as the
// material's own name, "Stone-wet" is accepted as unchanged, and for any other name the document
// decides. Without a variant, the unchanged name is accepted, as is any name for a material that
// has none. Where the document has to decide and there is none, the answer is no.
bool DefaultController::canRename(const QString& to) const {
    const platform::scene::MaterialPtr material = singleMaterial();
    if (!material) return false;
    const std::string name = to.toStdString();
    const std::shared_ptr<PBRDocument> owner = document();
    const std::optional<std::string>& own = material->name();
    if (const std::optional<std::string> variant = selectedVariantName()) {
        if (own && name == *own) return false;
        if (name == *variant) return true;
        return owner && owner->canRenameMaterial(material, nullptr, name);
    }
    if (!own || name == *own) return true;
    return owner && owner->canRenameMaterial(material, nullptr, name);
}

void DefaultController::setTextValid(bool valid) {
    // Only an invalid name sets a colour of its own; a valid one follows the window's palette, dark ones too.
    QPalette palette;
    if (!valid) palette.setColor(QPalette::Text, invalidTextColor());
    textField()->setPalette(palette);
}

void DefaultController::controlTextDidChange() {
    setTextValid(canRename(textField()->text()));
}

void DefaultController::controlTextDidEndEditing() {
    rename(textField()->text());
}

void DefaultController::rename(const QString& to) {
    const platform::scene::MaterialPtr material = singleMaterial();
    if (!material) return;
    const std::shared_ptr<PBRDocument> owner = document();
    std::optional<std::string> oldName;
    if (const std::optional<std::string> variant = selectedVariantName()) {
        // Nothing is renamed while the variant bears the material's own name.
        if (material->name() && *material->name() == *variant) return;
        oldName = variant;
    } else {
        oldName = material->name();
    }
    QLineEdit* field = textField();
    if (canRename(to)) {
        if (!oldName || to.toStdString() == *oldName) return;
        if (!owner) {
            field->setText(text(*oldName));
            return;
        }
        // The field shows the name the document returns and not the typed one, so it follows the
        // document should the two differ.
        const std::string borne = owner->renameMaterial(material, nullptr, to.toStdString());
        field->setText(text(borne));
        return;
    }
    if (!oldName) return;
    // A refused name gives way to the old one: with the variant "Stone-wet" of "Stone", typing
    // "Stone" brings "Stone-wet" back. The colour is reset separately because setText() does not
    // trigger the check made while typing.
    field->setText(text(*oldName));
    setTextValid(true);
}

} // namespace surfkit::ui
