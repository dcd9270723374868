/*
 * Lets the user add, remove and rename variants in a working copy, variants_, that reaches the
 * document only through doneAction. The list model reads that same vector by reference, so a
 * change to it has to be followed by a model reload before the list shows it. A rename travels
 * from the view through the delegate: opening the field records the old name and the names already
 * taken, typing checks against them, and committing stores the new name or restores the old one.
 * Work posted to the main queue holds a weak reference to lifetime_ and is skipped once the
 * controller is gone.
 */
#include "Lumatex/Lumatex/TreeViewController/EditVariantViewController.h"

#include <QAbstractListModel>
#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

#include "Platform/Foundation/MainQueue.h"
#include "SurfkitCore/PBRConfiguration/Configuration.h"
#include "SurfkitCore/PBRDocument/PBRDocument.h"
#include "SurfkitCore/PBRLibrary/SceneNode.h"
#include "SurfkitUI/Controls/Storyboard.h"

namespace lumatex {

using platform::foundation::MainQueue;
using surfkit::ConfigurationSelection;
using surfkit::MaterialVariant;

// The working copy of the variants, one name per row.
class VariantListModel : public QAbstractListModel {
public:
    // Keeps a reference, not a copy: the vector must outlive any use of the model, and the model
    // learns of changes only through reload().
    VariantListModel(const std::vector<MaterialVariant>& variants, QObject* parent)
        : QAbstractListModel(parent), variants_(variants) {}

    // A valid parent means a list row, and rows have no children here, so the count is 0 as Qt
    // expects of a flat list.
    int rowCount(const QModelIndex& parent = {}) const override {
        return parent.isValid() ? 0 : static_cast<int>(variants_.size());
    }
    QVariant data(const QModelIndex& index, int role) const override {
        if (role != Qt::DisplayRole && role != Qt::EditRole) return {};
        const auto row = static_cast<std::size_t>(index.row());
        // The vector can shrink before the view hears of it. With three variants and one erased, a
        // request for row 2 finds a size of 2 and gets the untitled name instead of reading past
        // the end.
        if (index.row() < 0 || row >= variants_.size())
            return QString::fromStdString(surfkit::Configuration::UntitledMaterialName);
        return QString::fromStdString(variants_[row].name);
    }
    Qt::ItemFlags flags(const QModelIndex& index) const override {
        // Without this flag the view would refuse to open a name field. No setData is needed,
        // because the delegate sends the committed text to the controller.
        return QAbstractListModel::flags(index) | Qt::ItemIsEditable;
    }
    // A reset makes the view drop its selection and any open editor, so callers that want a
    // selected row must set it again afterwards.
    void reload() {
        beginResetModel();
        endResetModel();
    }

private:
    const std::vector<MaterialVariant>& variants_;
};

namespace {

// The name field of a row: the controller hears when it opens, on every keystroke and when it is committed, with
// the row the field belongs to.
class VariantNameDelegate : public QStyledItemDelegate {
public:
    VariantNameDelegate(EditVariantViewController* controller, QObject* parent)
        : QStyledItemDelegate(parent), controller_(controller) {}

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex& index) const override {
        auto* field = new QLineEdit(parent);
        field->setObjectName(QStringLiteral("variantNameField"));
        field->setFrame(false);
        // Called before the view fills the field, so the old name and the taken names are in place
        // by the first keystroke.
        controller_->controlTextDidBeginEditing(index.row());
        // textEdited reports only the user's typing, so the setText calls that fill the field or
        // put an old name back do not trigger a check. With the field as context, the connection
        // ends when the field is deleted.
        QObject::connect(field, &QLineEdit::textEdited, field,
                         [controller = controller_, field] { controller->controlTextDidChange(field); });
        return field;
    }
    void setEditorData(QWidget* editor, const QModelIndex& index) const override {
        if (auto* field = qobject_cast<QLineEdit*>(editor)) field->setText(index.data(Qt::EditRole).toString());
    }
    // The view calls this when an edit is committed. Escape closes the field without a commit, so
    // the controller then gets no end call and the row keeps its name.
    void setModelData(QWidget* editor, QAbstractItemModel*, const QModelIndex& index) const override {
        if (auto* field = qobject_cast<QLineEdit*>(editor)) controller_->controlTextDidEndEditing(index.row(), field);
    }

private:
    EditVariantViewController* controller_;
};

// The editor's root view: Escape is Cancel (a name field being edited takes its own Escape first).
class EditorView : public QWidget {
public:
    explicit EditorView(EditVariantViewController* controller) : controller_(controller) {}

protected:
    void keyPressEvent(QKeyEvent* event) override {
        if (event->key() == Qt::Key_Escape) {
            controller_->cancelAction();
            event->accept();
            return;
        }
        QWidget::keyPressEvent(event);
    }

private:
    EditVariantViewController* controller_;
};

void setTextColor(QLineEdit* field, bool valid) {
    QPalette palette = field->palette();
    // The normal colour comes from the application's palette, because the field's own may still
    // hold the red of an earlier keystroke.
    palette.setColor(QPalette::Text, valid ? QApplication::palette(field).color(QPalette::Text) : QColor(Qt::red));
    field->setPalette(palette);
}

} // namespace

EditVariantViewController::EditVariantViewController(QObject* parent) : PBRDocumentViewController(parent) {}

EditVariantViewController::~EditVariantViewController() {
    variants_.clear();
    sceneNode_.reset();
    editingName_.reset();
    usedNames_.reset();
}

QWidget* EditVariantViewController::loadView() {
    auto* view = new EditorView(this);
    auto* layout = new QVBoxLayout(view);
    layout->setContentsMargins(0, 0, 0, 0);

    tableView_ = new QListView(view);
    tableView_->setObjectName(QStringLiteral("variantTable"));
    // The model is bound to variants_ for good; later code replaces the vector's contents, never
    // the model.
    model_ = new VariantListModel(variants_, this);
    tableView_->setModel(model_);
    // A view does not own its delegate, so the table is made its parent to have it deleted along
    // with the table.
    tableView_->setItemDelegate(new VariantNameDelegate(this, tableView_));
    tableView_->setSelectionMode(QAbstractItemView::SingleSelection);
    // A single click only selects, which leaves it free for choosing the row to copy or remove.
    tableView_->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed);
    tableView_->setMinimumSize(200, 140);
    layout->addWidget(tableView_);
    connect(tableView_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { updateMinusButton(); });

    auto* buttons = new QHBoxLayout;
    plusButton_ = new QToolButton(view);
    plusButton_->setObjectName(QStringLiteral("plusButton"));
    plusButton_->setText(QStringLiteral("+"));
    plusButton_->setToolTip(QStringLiteral("Add Variant"));
    minusButton_ = new QToolButton(view);
    minusButton_->setObjectName(QStringLiteral("minusButton"));
    minusButton_->setText(QStringLiteral("\u2212"));
    minusButton_->setToolTip(QStringLiteral("Remove Variant"));
    minusButton_->setEnabled(false);
    cancelButton_ = new QPushButton(QStringLiteral("Cancel"), view);
    doneButton_ = new QPushButton(QStringLiteral("Done"), view);
    doneButton_->setDefault(true);
    buttons->addWidget(plusButton_);
    buttons->addWidget(minusButton_);
    buttons->addStretch(1);
    buttons->addWidget(cancelButton_);
    buttons->addWidget(doneButton_);
    layout->addLayout(buttons);

    connect(plusButton_, &QToolButton::clicked, this, [this] { addButtonAction(); });
    connect(minusButton_, &QToolButton::clicked, this, [this] { removeButtonAction(); });
    connect(doneButton_, &QPushButton::clicked, this, [this] { doneAction(); });
    connect(cancelButton_, &QPushButton::clicked, this, [this] { cancelAction(); });
    return view;
}

// Only stores the node; the list keeps its old contents until reloadVariants copies the node's
// variants.
void EditVariantViewController::setSceneNode(const std::shared_ptr<surfkit::SceneNode>& sceneNode) {
    sceneNode_ = sceneNode;
}

void EditVariantViewController::reloadVariants() {
    // Without a node the working copy becomes empty. Edits not yet written to the document are
    // discarded here.
    variants_ = sceneNode_ ? sceneNode_->variants() : std::vector<MaterialVariant>{};
    if (model_) model_->reload();
    // The lambda holds a raw pointer to the controller, so it must lock the weak reference before
    // touching a member; locking fails once lifetime_ has been destroyed.
    MainQueue::async([this, alive = std::weak_ptr<char>(lifetime_)] {
        if (alive.lock()) reloadSelectingCurrentVariant();
    });
}

std::vector<int> EditVariantViewController::selectedRows() const {
    std::vector<int> rows;
    if (!tableView_) return rows;
    for (const QModelIndex& index : tableView_->selectionModel()->selectedRows())
        rows.push_back(index.row());
    // The selection model promises no order; sorting makes front() the topmost selected row, which
    // adding, removing and reloading rely on.
    std::sort(rows.begin(), rows.end());
    return rows;
}

void EditVariantViewController::selectRow(std::optional<int> row) {
    if (!tableView_) return;
    QItemSelectionModel* selection = tableView_->selectionModel();
    // No row, or one outside the list, clears the selection, so callers may pass an index without
    // checking it first.
    if (!row || *row < 0 || *row >= model_->rowCount()) {
        selection->clearSelection();
    } else {
        const QModelIndex index = model_->index(*row, 0);
        selection->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
    }
    updateMinusButton();
}

void EditVariantViewController::updateMinusButton() {
    if (minusButton_) minusButton_->setEnabled(!selectedRows().empty());
}

void EditVariantViewController::reloadTable() {
    if (!tableView_) return;
    // A reload keeps the selected row, as long as the list still reaches it.
    const std::vector<int> rows = selectedRows();
    model_->reload();
    // The row is kept by position, not by variant. If row 2 of three was selected and one variant
    // has gone, 2 < 2 fails and nothing is selected.
    if (!rows.empty() && rows.front() < model_->rowCount()) selectRow(rows.front());
    // A model reset clears the selection without emitting selectionChanged, so the button has to
    // be updated by hand.
    updateMinusButton();
}

void EditVariantViewController::reloadSelectingCurrentVariant() {
    if (!tableView_) return;
    model_->reload();
    std::optional<int> row;
    if (sceneNode_ && sceneNode_->selection() && sceneNode_->selection()->variantIndex)
        row = static_cast<int>(*sceneNode_->selection()->variantIndex);
    // A node without a variant index leaves row empty, which clears the selection.
    selectRow(row);
}

std::optional<std::vector<MaterialVariant>> EditVariantViewController::selectedVariants() const {
    std::vector<MaterialVariant> selected;
    for (int row : selectedRows())
        if (static_cast<std::size_t>(row) < variants_.size())
            selected.push_back(variants_[static_cast<std::size_t>(row)]);
    if (selected.empty()) return std::nullopt;
    return selected;
}

std::optional<ConfigurationSelection> EditVariantViewController::editedSelection() const {
    if (sceneNode_ && sceneNode_->selection()) return sceneNode_->selection();
    if (const auto shown = document()) return shown->configuration().selection;
    return std::nullopt;
}

bool EditVariantViewController::validateName(const QString& text) const {
    const std::string trimmed = text.trimmed().toStdString();
    // Tested first, so an unchanged name passes even when there is no list of taken names. With
    // "Oak" being edited and "Pine" taken, " Oak " and "Elm" pass while "Pine" and a blank text
    // fail. The comparison is case-sensitive, so "pine" passes too.
    if (editingName_ && *editingName_ == trimmed) return true;
    if (trimmed.empty()) return false;
    if (!usedNames_) return false;
    return std::find(usedNames_->begin(), usedNames_->end(), trimmed) == usedNames_->end();
}

void EditVariantViewController::addButtonAction() {
    std::string name = defaultVariantName;
    if (const auto shown = document()) {
        std::vector<std::string> listed;
        for (const MaterialVariant& variant : variants_)
            listed.push_back(variant.name);
        // The working copy's names are passed along because variants added since opening are not
        // in the document yet.
        name = shown->configuration().newVariantName(listed, editedSelection());
    }
    MaterialVariant added(name);
    if (const auto selected = selectedVariants()) {
        // Copying the whole variant carries over everything it holds; only the name is then
        // replaced, so that the two differ.
        added = selected->front();
        added.name = name;
    }
    variants_.push_back(std::move(added));
    reloadTable();
    // Must follow the reload, which would otherwise bring back the earlier selection. Going from
    // three variants to four selects row 3, the new one.
    selectRow(static_cast<int>(variants_.size()) - 1);
}

void EditVariantViewController::removeButtonAction() {
    const std::vector<int> rows = selectedRows();
    if (rows.empty() || static_cast<std::size_t>(rows.front()) >= variants_.size()) return;
    const int row = rows.front();
    variants_.erase(variants_.begin() + row);
    reloadTable();
    if (variants_.empty())
        selectRow(std::nullopt);
    else
        selectRow(std::min(row, static_cast<int>(variants_.size()) - 1));
}

void EditVariantViewController::controlTextDidBeginEditing(int row) {
    if (row < 0 || static_cast<std::size_t>(row) >= variants_.size()) return;
    editingName_ = variants_[static_cast<std::size_t>(row)].name;
    // Dropped first so that names gathered for an earlier edit cannot decide this one when there
    // is no document.
    usedNames_.reset();
    if (const auto shown = document()) {
        // Taken names come from two sources: the configuration for the edited selection, and the
        // working copy, whose unsaved names the document does not know.
        usedNames_ = shown->configuration().usedMaterialNames(editedSelection());
        for (const MaterialVariant& variant : variants_)
            if (variant.name != *editingName_) usedNames_->push_back(variant.name);
    }
}

// Only colours the text; the working copy stays untouched until the edit ends.
void EditVariantViewController::controlTextDidChange(QLineEdit* field) {
    if (field) setTextColor(field, validateName(field->text()));
}

void EditVariantViewController::controlTextDidEndEditing(int row, QLineEdit* field) {
    if (editingName_ && field && row >= 0 && static_cast<std::size_t>(row) < variants_.size()) {
        // The name goes to the row the field belongs to, whatever row is selected by now.
        if (validateName(field->text()))
            variants_[static_cast<std::size_t>(row)].name = field->text().trimmed().toStdString();
        else
            field->setText(QString::fromStdString(*editingName_));
        // Either branch leaves a valid name in the field, so a red left from typing is cleared.
        setTextColor(field, true);
    }
    // The delegate calls this while the view is still finishing the edit. Resetting the model at
    // once would release the field in the middle of that call, so the reload waits for the main
    // queue.
    MainQueue::async([this, alive = std::weak_ptr<char>(lifetime_)] {
        if (alive.lock()) reloadTable();
    });
}

void EditVariantViewController::doneAction() {
    if (const auto shown = document()) {
        const auto selection = editedSelection();
        // Writing needs a document, a selection and a live node; if one is missing nothing is
        // written, but the editor still closes.
        if (sceneNode_ && selection)
            if (const platform::scene::NodePtr node = sceneNode_->node())
                shown->setVariants(variants_, node, *selection);
    }
    dismiss();
}

void EditVariantViewController::cancelAction() {
    dismiss();
}

void EditVariantViewController::dismiss() {
    if (!isViewLoaded()) return;
    // The popover the view is shown in (a tool window of its own), or the view itself when it is a window.
    QWidget* top = view()->window();
    // Closes a window that is the view itself or a tool window around it. When the view is
    // embedded in an ordinary window, that window stays open.
    if (top && (top == view() || top->windowType() == Qt::Tool)) top->close();
}

void registerVariantEditor() {
    // The factory builds a new controller for each request, so no working copy is shared between
    // two openings.
    surfkit::ui::Storyboard::registerScene(QStringLiteral("Main"),
                                           QString::fromLatin1(VariantEditorPane::storyboardScene),
                                           [] { return std::make_unique<EditVariantViewController>(); });
}

} // namespace lumatex
