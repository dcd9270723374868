/*
 * Fills a two-column browser from the scene's material tree and turns its selection into
 * notifications, and selection requests back into selected rows. Rows are plain indexes into lists
 * read from the tree, so before a row is turned back into a material or node its text is compared
 * with what the tree holds now. A user's click runs from the selection filter through the refill
 * of the second column to browserCellSelected, which posts only changed names. Requests from
 * outside run through the main queue with those posts muted, so that the workspace is not told of
 * its own changes.
 */
#include "Lumatex/Lumatex/TreeViewController/MaterialListViewController.h"

#include <QVBoxLayout>
#include <algorithm>

#include "Lumatex/Lumatex/TreeViewController/NodeViewController.h"
#include "Lumatex/Lumatex/TreeViewController/TwoColumnBrowser.h"
#include "Platform/Foundation/MainQueue.h"
#include "Platform/Scene/Geometry.h"
#include "SurfkitCore/PBRConfiguration/Configuration.h"
#include "SurfkitCore/PBRDocument/PBRDocument.h"
#include "SurfkitCore/PBRDocument/PBRProjectScene.h"
#include "SurfkitCore/PBRDocument/PBRScene.h"
#include "SurfkitCore/PBRLibrary/MaterialTree.h"
#include "SurfkitUI/Controls/Beeper.h"
#include "SurfkitUI/Controls/Storyboard.h"

namespace lumatex {

using platform::foundation::MainQueue;
using platform::foundation::NotificationCenter;
using platform::scene::MaterialPtr;
using platform::scene::NodePtr;

MaterialListViewController::MaterialListViewController(QObject* parent) : PBRDocumentViewController(parent) {}

// The observers' callbacks hold a bare this, so they are removed before any member goes. Work
// still queued is stopped separately, by lifetime_ expiring.
MaterialListViewController::~MaterialListViewController() {
    editStartObserver_.remove();
    editEndObserver_.remove();
    currentMaterialSelection_.reset();
    currentNodeSelection_.reset();
}

// The view is returned without a parent, so the caller has to take it over. It owns the browser
// through Qt parenting; browser_ is only a borrowed pointer.
QWidget* MaterialListViewController::loadView() {
    auto* view = new QWidget;
    auto* layout = new QVBoxLayout(view);
    layout->setContentsMargins(0, 0, 0, 0);
    browser_ = new TwoColumnBrowser(view);
    browser_->setObjectName(QStringLiteral("materialBrowser"));
    layout->addWidget(browser_);
    return view;
}

void MaterialListViewController::viewDidLoad() {
    PBRDocumentViewController::viewDidLoad();
    auto& center = NotificationCenter::defaultCenter();
    // isEditing_ is a flag and not a count: one end notification clears it, however many starts
    // came before.
    editStartObserver_ = center.addObserver(NodeViewController::editStartNotification, nullptr,
                                            [this](const platform::foundation::Notification&) { isEditing_ = true; });
    editEndObserver_ = center.addObserver(NodeViewController::editEndNotification, nullptr,
                                          [this](const platform::foundation::Notification&) { isEditing_ = false; });
    browser_->setTitle(0, QString::fromLatin1(materialsTitle));
    browser_->setTitle(1, QString::fromLatin1(nodesTitle));
    browser_->setSelectionFilter([this](const std::vector<int>& proposed, int column) {
        return selectionIndexesForProposedSelection(proposed, column);
    });
    // The two signals have separate jobs: a click announces, while a change of the first column's
    // selection refills the second. The refill ignores supressSelection_, so it also happens for
    // selections made by code.
    connect(browser_, &TwoColumnBrowser::cellClicked, this, [this] { browserCellSelected(); });
    connect(browser_, &TwoColumnBrowser::firstColumnSelectionChanged, this, [this] { reloadNodeColumn(); });
}

std::shared_ptr<surfkit::MaterialTree> MaterialListViewController::tree() const {
    const auto shown = document();
    if (!shown) return nullptr;
    const surfkit::PBRProjectScenePtr scene = shown->selectedProjectScene();
    return scene ? scene->materialTree() : nullptr;
}

// Both the tree's names and the shown texts bound the row, since either list may be the shorter
// after a change. With A and B on display and only B left in the tree, row 1 is out of range and
// row 0 fails the text comparison, so neither gives a name.
std::optional<std::string> MaterialListViewController::materialNameAt(int row) const {
    const auto materials = tree();
    if (!materials || !browser_ || row < 0) return std::nullopt;
    const std::vector<std::string> names = materials->materialNames();
    const QStringList shown = browser_->texts(0);
    if (static_cast<std::size_t>(row) >= names.size() || row >= shown.size()) return std::nullopt;
    // A row the tree no longer matches (it changed without a reload) stands for nothing.
    if (shown[row] != QString::fromStdString(names[static_cast<std::size_t>(row)])) return std::nullopt;
    return names[static_cast<std::size_t>(row)];
}

QString MaterialListViewController::displayName(const NodePtr& node) {
    if (node && node->name()) return QString::fromStdString(*node->name());
    return QString::fromStdString(surfkit::Configuration::UntitledNodeName);
}

void MaterialListViewController::loadColumnZero() {
    if (!browser_) return;
    QStringList names;
    if (const auto materials = tree())
        for (const std::string& name : materials->materialNames())
            names.append(QString::fromStdString(name));
    browser_->setTexts(0, names);
    // Refilled explicitly, so the nodes of an earlier tree do not stay listed if replacing the
    // texts raises no selection signal.
    reloadNodeColumn();
}

// Nodes are listed only for exactly one selected material; none or several leave the column empty.
// Every node gets a row, unnamed ones included, so that row n stays nodes()[n], which
// selectedNodesInBrowser and selectMaterialsOfNode rely on.
void MaterialListViewController::reloadNodeColumn() {
    if (!browser_) return;
    QStringList nodes;
    const std::vector<int> rows = browser_->selectedRows(0);
    if (rows.size() == 1)
        if (const auto name = materialNameAt(rows.front()))
            if (const surfkit::MaterialNodesItemPtr item = tree()->childFor(*name))
                for (const NodePtr& node : item->nodes())
                    nodes.append(displayName(node));
    browser_->setTexts(1, nodes);
}

std::vector<int> MaterialListViewController::selectionIndexesForProposedSelection(const std::vector<int>& proposed,
                                                                                  int column) const {
    if (isEditing_) {
        surfkit::ui::Beeper::beep();
        // Each column keeps its own row while a map is edited.
        return browser_ ? browser_->selectedRows(column) : std::vector<int>{};
    }
    // An empty proposal passes through, so a selection can be cleared. Otherwise the lowest row
    // wins, whatever the order: {4, 2} becomes {2}.
    if (proposed.empty()) return proposed;
    return {*std::min_element(proposed.begin(), proposed.end())};
}

void MaterialListViewController::browserCellSelected() {
    // While a map is edited the selection cannot have changed, so there is nothing to announce.
    if (supressSelection_ || isEditing_ || !browser_) return;
    auto& center = NotificationCenter::defaultCenter();
    // With several base classes the pane's address can differ from the controller's, so observers
    // must be given exactly this pointer type.
    const auto* self = static_cast<const MaterialListPane*>(this);

    std::vector<std::string> materials;
    for (int row : browser_->selectedRows(0))
        if (const auto name = materialNameAt(row)) materials.push_back(*name);
    // An empty optional means nothing has been announced yet, so the first click posts even when
    // the list of names is empty.
    if (!currentMaterialSelection_ || *currentMaterialSelection_ != materials) {
        // Stored before the post, because selectedMaterials() reads these names when an observer
        // asks for the choice.
        currentMaterialSelection_ = materials;
        center.post(surfkit::PBRScene::NotificationNames::materialSelectionChanged, self);
    }

    const auto nodes = selectedNodesInBrowser();
    if (!nodes) return;
    std::vector<std::string> names;
    // No null check is needed here: selectedNodesInBrowser has already dropped null nodes.
    for (const NodePtr& node : *nodes)
        if (node->name()) names.push_back(*node->name());
    if (currentNodeSelection_ && *currentNodeSelection_ == names) return;
    currentNodeSelection_ = names;
    center.post(surfkit::PBRScene::NotificationNames::nodeSelectionChanged, self);
}

// Gives at least one node or nothing at all, never an empty list. A stale row is skipped on its
// own, and the other selected rows still count.
std::optional<std::vector<NodePtr>> MaterialListViewController::selectedNodesInBrowser() const {
    if (!browser_) return std::nullopt;
    const std::vector<int> rows = browser_->selectedRows(1);
    if (rows.empty()) return std::nullopt;
    const std::vector<int> materialRows = browser_->selectedRows(0);
    if (materialRows.size() != 1) return std::nullopt;
    const auto name = materialNameAt(materialRows.front());
    if (!name) return std::nullopt;
    // tree() can be dereferenced because materialNameAt gives a name only when there is a tree.
    const surfkit::MaterialNodesItemPtr item = tree()->childFor(*name);
    if (!item) return std::nullopt;
    std::vector<NodePtr> nodes;
    const QStringList shown = browser_->texts(1);
    for (int row : rows) {
        if (static_cast<std::size_t>(row) >= item->nodes().size() || row >= shown.size()) continue;
        const NodePtr& node = item->nodes()[static_cast<std::size_t>(row)];
        if (node && shown[row] == displayName(node)) nodes.push_back(node);
    }
    if (nodes.empty()) return std::nullopt;
    return nodes;
}

void MaterialListViewController::changeSelectionLater(std::function<void()> change) {
    MainQueue::async([this, alive = std::weak_ptr<char>(lifetime_), change = std::move(change)] {
        if (!alive.lock() || !browser_) return;
        // Raised only while the change runs, not from the time it is queued, so clicks made in
        // between are still announced.
        supressSelection_ = true;
        change();
        supressSelection_ = false;
    });
}

void MaterialListViewController::reloadBrowserAsync() {
    MainQueue::async([this, alive = std::weak_ptr<char>(lifetime_)] {
        if (alive.lock()) loadColumnZero();
    });
}

// Row numbers are worked out at the call and only the selection waits for the queue. Null, unnamed
// and unlisted materials are left out; if none remain, an empty selection is still applied.
void MaterialListViewController::selectMaterials(const std::vector<MaterialPtr>& materials) {
    std::vector<int> rows;
    if (const auto materialTree = tree()) {
        const std::vector<std::string> names = materialTree->materialNames();
        for (const MaterialPtr& material : materials) {
            if (!material || !material->name()) continue;
            const auto at = std::find(names.begin(), names.end(), *material->name());
            if (at != names.end()) rows.push_back(static_cast<int>(at - names.begin()));
        }
    }
    // std::unique drops only neighbouring duplicates, so the rows must be sorted first: {2, 0, 2}
    // becomes {0, 2, 2} and then {0, 2}.
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    changeSelectionLater([this, rows] { browser_->selectRows(0, rows); });
}

// Only the geometry's first material is selected. The node itself is selected in the second column
// only when that material is the sole one. A null node or one without geometry changes nothing,
// while a geometry without materials clears the first column.
void MaterialListViewController::selectMaterialsOfNode(const NodePtr& node) {
    if (!node || !node->geometry()) return;
    const std::vector<MaterialPtr> materials = node->geometry()->materials();
    if (materials.empty()) {
        selectMaterials({});
        return;
    }
    selectMaterials({materials.front()});
    if (materials.size() > 1) return;
    // Queued after the first column's selection, so the second column has been refilled for it.
    const MaterialPtr material = materials.front();
    changeSelectionLater([this, material, node] {
        // Unlike in selectMaterials, the row is looked up when the queued work runs, so it fits
        // the tree of that moment. A node not found there leaves an empty selection.
        std::vector<int> rows;
        if (const auto materialTree = tree())
            if (const surfkit::MaterialNodesItemPtr item = materialTree->childFor(material)) {
                const auto& nodes = item->nodes();
                const auto at = std::find(nodes.begin(), nodes.end(), node);
                if (at != nodes.end()) rows.push_back(static_cast<int>(at - nodes.begin()));
            }
        browser_->selectRows(1, rows);
    });
}

// Goes by the names browserCellSelected stored, not by the rows now selected, so a selection made
// through selectMaterials does not show up here until a click announces it.
std::optional<std::vector<MaterialPtr>> MaterialListViewController::selectedMaterials() const {
    const auto materialTree = tree();
    if (!materialTree) return std::nullopt;
    std::vector<MaterialPtr> materials =
        materialTree->materials(currentMaterialSelection_.value_or(std::vector<std::string>{}));
    if (materials.empty()) return std::nullopt;
    return materials;
}

QWidget* MaterialListViewController::selectionView() const {
    return browser_;
}

void registerMaterialList() {
    surfkit::ui::Storyboard::registerScene(QStringLiteral("Main"),
                                           QString::fromLatin1(MaterialListPane::storyboardScene),
                                           [] { return std::make_unique<MaterialListViewController>(); });
}

} // namespace lumatex
