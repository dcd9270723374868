/*
 * Presents the inspector's materials as a list and turns the user's selection into a stored value
 * and a notification. The list model holds just a row count; names and tooltips come from the
 * pane, which asks the inspector again at each call. A changed number of materials therefore
 * reaches the list through refresh(), which has the model recount. refresh() and clearSelection()
 * raise one shared flag around their work, and tableViewSelectionDidChange() returns at once while
 * it is up.
 */
#include "SurfkitUI/PBRInspector/NodeMaterialsViewController.h"

#include <QAbstractListModel>
#include <QItemSelectionModel>
#include <QListView>
#include <QVBoxLayout>

#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/Foundation/Text.h"
#include "SurfkitCore/PBRConfiguration/Configuration.h"
#include "SurfkitCore/PBRDocument/PBRDocument.h"
#include "SurfkitUI/PBRInspector/MaterialViewController.h"

namespace surfkit::ui {

// The rows of the table, read from the pane at every call.
class NodeMaterialsModel : public QAbstractListModel {
public:
    explicit NodeMaterialsModel(NodeMaterialsViewController* pane) : pane_(pane) {}

    // A valid parent is a row, and the rows of a flat list have no children.
    int rowCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : rows_; }
    QVariant data(const QModelIndex& index, int role) const override {
        if (!index.isValid() || index.row() >= rows_) return {};
        if (role == Qt::DisplayRole) return pane_->displayedName(index.row());
        if (role == Qt::ToolTipRole) {
            const QString tip = pane_->toolTip(index.row());
            // A null QVariant tells the view there is no tooltip, where an empty string would
            // still be a value.
            return tip.isEmpty() ? QVariant() : QVariant(tip);
        }
        return {};
    }

    // An unchanged count is reported as changed contents, which leaves the view's selection alone;
    // another count resets the model, and a reset drops the selection. Going from 3 rows to 3
    // emits dataChanged for rows 0 to 2, going from 3 to 5 resets.
    void reload() {
        const int rows = pane_->numberOfMaterials();
        if (rows == rows_) {
            if (rows > 0) emit dataChanged(index(0), index(rows - 1));
            return;
        }
        // The count may change only between these two calls: the view must not see a new
        // rowCount() before it is told of the reset.
        beginResetModel();
        rows_ = rows;
        endResetModel();
    }

private:
    NodeMaterialsViewController* pane_;
    // The count last reported to the view, which can differ from the pane's until the next
    // reload().
    int rows_ = 0;
};

NodeMaterialsViewController::NodeMaterialsViewController(QObject* parent) : MaterialChildController(parent) {}

NodeMaterialsViewController::~NodeMaterialsViewController() = default;

QWidget* NodeMaterialsViewController::loadView() {
    auto* root = new QWidget;
    root->setObjectName(QLatin1String(storyboardScene));
    auto* layout = new QVBoxLayout(root);
    layout->setContentsMargins(8, 6, 8, 6);
    tableView_ = new QListView(root);
    tableView_->setObjectName(QStringLiteral("tableView"));
    tableView_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    tableView_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tableView_->setUniformItemSizes(true);
    model_ = new NodeMaterialsModel(this);
    // setModel() takes no ownership, so the list becomes the parent and deletes the model along
    // with itself.
    model_->setParent(tableView_);
    tableView_->setModel(model_);
    const int rowHeight = tableView_->fontMetrics().height() + 6;
    // Room for four rows, the rest scrolls: a font height of 16 gives rows of 22, so 88 plus the
    // frame at top and bottom.
    tableView_->setFixedHeight(rowHeight * 4 + 2 * tableView_->frameWidth());
    // setModel() gives the view a new selection model, so this connection has to come after it.
    connect(tableView_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { tableViewSelectionDidChange(); });
    layout->addWidget(tableView_);
    return root;
}

// Only loadView() sets tableView_, so the view is asked for before the pointer is read.
QListView* NodeMaterialsViewController::tableView() {
    view();
    return tableView_;
}

// Unlike tableView(), this does not ask for the view, so it is null until loadView() has run.
QWidget* NodeMaterialsViewController::selectionView() const {
    return tableView_;
}

std::optional<std::vector<platform::scene::MaterialPtr>> NodeMaterialsViewController::inspectorMaterials() const {
    const MaterialViewController* host = inspector();
    return host ? host->materials() : std::nullopt;
}

int NodeMaterialsViewController::numberOfMaterials() const {
    const auto materials = inspectorMaterials();
    return materials ? static_cast<int>(materials->size()) : 0;
}

// The name falls back in steps: the untitled name, then the material's own, then the selected
// variant's. With current material "Oak" and variant "Dark", the row "Oak" shows "Dark" and the
// row "Pine" stays "Pine". A material without a name never takes the variant's, as there is
// nothing to compare with the current one. An out-of-range row gives the untitled name.
QString NodeMaterialsViewController::displayedName(int row) const {
    std::string name = Configuration::UntitledMaterialName;
    std::optional<std::string> ownName;
    const auto materials = inspectorMaterials();
    if (materials && row >= 0 && row < static_cast<int>(materials->size()) && (*materials)[row])
        ownName = (*materials)[row]->name();
    if (ownName) name = *ownName;
    const std::shared_ptr<PBRDocument> shown = document();
    if (!shown) return QString::fromStdString(name);
    // Only the configuration's current material has the selected variant: the other rows keep their own names.
    const Configuration& configuration = shown->configuration();
    const std::optional<std::string> variant = configuration.currentVariantName();
    const std::optional<std::string> current = configuration.currentMaterialName();
    if (variant && ownName && current && platform::foundation::canonicallyEqual(*ownName, *current) && *variant != name)
        return QString::fromStdString(*variant);
    return QString::fromStdString(name);
}

// Works from the result of displayedName(): a tip exists only where the row shows something other
// than the material's own name. "Oak" shown as "Dark" gives the tip Variant of: "Oak".
QString NodeMaterialsViewController::toolTip(int row) const {
    const auto materials = inspectorMaterials();
    if (!materials || row < 0 || row >= static_cast<int>(materials->size()) || !(*materials)[row]) return {};
    const std::optional<std::string>& ownName = (*materials)[row]->name();
    const QString shown = displayedName(row);
    if (!ownName || shown == QString::fromStdString(*ownName)) return {};
    return QLatin1String(variantOfPrefix) + QLatin1Char('"') + QString::fromStdString(*ownName) + QLatin1Char('"');
}

std::optional<std::vector<platform::scene::MaterialPtr>> NodeMaterialsViewController::selectedMaterials() const {
    if (!tableView_) return std::nullopt;
    const auto materials = inspectorMaterials();
    if (!materials) return std::nullopt;
    QModelIndexList rows = tableView_->selectionModel()->selectedRows();
    // selectedRows() promises no order, so the rows are sorted to give the materials in list
    // order.
    std::sort(rows.begin(), rows.end(), [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); });
    std::vector<platform::scene::MaterialPtr> selected;
    // The inspector may hold fewer materials than the list did at its last reload; rows past the
    // end are skipped.
    for (const QModelIndex& index : rows)
        if (index.row() < static_cast<int>(materials->size())) selected.push_back((*materials)[index.row()]);
    if (selected.empty()) return std::nullopt;
    return selected;
}

void NodeMaterialsViewController::refresh() {
    // Called for its effect: model_ does not exist until loadView() has run.
    tableView();
    supressSelection_ = true;
    model_->reload();
    supressSelection_ = false;
}

// Without a view there is no selection to clear. The stored selection is not changed here, because
// the raised flag stops the handler before it stores. The flag ends lowered, whatever it was
// before.
void NodeMaterialsViewController::clearSelection() {
    if (!tableView_) return;
    supressSelection_ = true;
    tableView_->clearSelection();
    supressSelection_ = false;
}

void NodeMaterialsViewController::tableViewSelectionDidChange() {
    if (supressSelection_) return;
    // Stored before the post, so that an observer reading the pane's selection finds the new one.
    setSelectedMaterials(selectedMaterials());
    // The sender is the NodeMaterialsSelection base, whose address can differ from that of the
    // whole object under multiple inheritance; an observer that matches on the sender needs the
    // same cast.
    platform::foundation::NotificationCenter::defaultCenter().post(selectionChangedNotification,
                                                                   static_cast<const NodeMaterialsSelection*>(this));
}

} // namespace surfkit::ui
