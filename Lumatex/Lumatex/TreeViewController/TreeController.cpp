/*
 * Ties an outline's model to its selection model. Edits raise quiet_ around calls that can make
 * the selection model emit; meanwhile the connected lambda only sets pending_, and the edit
 * decides about announce() once the tree is whole again. User selections take the other path:
 * OutlineSelectionModel::select trims the request by the rule, and the resulting signal is
 * announced at once.
 */
#include "Lumatex/Lumatex/TreeViewController/TreeController.h"

#include <algorithm>

#include "Platform/Foundation/NotificationCenter.h"

namespace lumatex {

OutlineSelectionModel::OutlineSelectionModel(OutlineModel* model, QObject* parent)
    : QItemSelectionModel(model, parent) {}

void OutlineSelectionModel::select(const QModelIndex& index, QItemSelectionModel::SelectionFlags command) {
    select(QItemSelection(index, index), command);
}

void OutlineSelectionModel::select(const QItemSelection& selection, QItemSelectionModel::SelectionFlags command) {
    if (untested_ || !rule_ || selection.isEmpty()) {
        QItemSelectionModel::select(selection, command);
        return;
    }
    QItemSelection allowed;
    bool refused = false;
    // Asks index by index, so a range can come out with gaps: rows 2 to 4 with row 3 refused leave
    // rows 2 and 4.
    for (const QModelIndex& index : selection.indexes()) {
        if (rule_(index))
            allowed.select(index, index);
        else
            refused = true;
    }
    // A click on a refused row leaves the selection as it was.
    if (refused && allowed.isEmpty()) return;
    QItemSelectionModel::select(allowed, command);
}

TreeController::TreeController(QObject* parent)
    : QObject(parent), model_(new OutlineModel(this)), selection_(new OutlineSelectionModel(model_, this)) {
    connect(selection_, &QItemSelectionModel::selectionChanged, this, [this] {
        if (quiet_ > 0)
            pending_ = true;
        else
            announce();
    });
}

TreeController::~TreeController() {
    // Both models are children, deleted only later by the QObject base destructor, so the lambda
    // is cut off while the members it uses still exist.
    selection_->disconnect(this);
}

void TreeController::announce() {
    pending_ = false;
    emit selectionChanged();
    // With two base classes the address of this base can differ from that of the QObject, so
    // observers must compare against the same pointer type.
    platform::foundation::NotificationCenter::defaultCenter().post(selectionChangedNotification,
                                                                   static_cast<const OutlineTreeController*>(this));
}

void TreeController::setContents(std::vector<std::unique_ptr<OutlineNode>> contents) {
    // Read before the swap, because a model reset drops the selection without selectionChanged and
    // pending_ would miss it.
    const bool hadSelection = selection_->hasSelection();
    ++quiet_;
    model_->setContents(std::move(contents));
    --quiet_;
    if (hadSelection || pending_) announce();
}

OutlineNode* TreeController::insert(const IndexPath& path, std::unique_ptr<OutlineNode> node) {
    ++quiet_;
    OutlineNode* inserted = model_->insert(path, std::move(node));
    --quiet_;
    if (inserted) {
        setSelectionIndexPaths({*model_->pathOf(inserted)});
    } else if (pending_) {
        announce();
    }
    return inserted;
}

void TreeController::remove(std::vector<IndexPath> paths) {
    // Descending order keeps the remaining paths true: with {0} and {2}, taking {0} first would
    // move the other row to {1}. Duplicates go, since a second removal of {2} would hit the row
    // that moved up.
    std::sort(paths.begin(), paths.end(), std::greater<>());
    paths.erase(std::unique(paths.begin(), paths.end()), paths.end());
    // Removing {1} above a selected {3} turns its path into {2} without a selection signal, so the
    // paths are compared as well.
    const std::vector<IndexPath> before = selectionIndexPaths();
    ++quiet_;
    for (const IndexPath& path : paths)
        model_->remove(path);
    --quiet_;
    if (pending_ || selectionIndexPaths() != before) announce();
}

std::vector<OutlineNode*> TreeController::selectedNodes() const {
    std::vector<OutlineNode*> nodes;
    for (const QModelIndex& index : selection_->selectedRows())
        if (OutlineNode* node = model_->nodeOf(index)) nodes.push_back(node);
    return nodes;
}

std::vector<std::any> TreeController::selectedObjects() const {
    std::vector<std::any> objects;
    for (OutlineNode* node : selectedNodes())
        objects.push_back(node->representedObject);
    return objects;
}

std::vector<IndexPath> TreeController::selectionIndexPaths() const {
    std::vector<IndexPath> paths;
    for (OutlineNode* node : selectedNodes())
        if (auto path = model_->pathOf(node)) paths.push_back(*path);
    return paths;
}

std::optional<IndexPath> TreeController::selectionIndexPath() const {
    const std::vector<IndexPath> paths = selectionIndexPaths();
    if (paths.empty()) return std::nullopt;
    return paths.front();
}

void TreeController::setSelectionIndexPaths(const std::vector<IndexPath>& paths) {
    QItemSelection selection;
    for (const IndexPath& path : paths) {
        const QModelIndex index = model_->indexAt(path);
        if (index.isValid()) selection.select(index, index);
    }
    // Quiet, since announce() runs below in any case and the signal would make it two. untested_
    // is raised just for these calls.
    ++quiet_;
    selection_->untested_ = true;
    selection_->select(selection, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    if (const QModelIndexList indexes = selection.indexes(); !indexes.isEmpty())
        selection_->setCurrentIndex(indexes.front(), QItemSelectionModel::NoUpdate);
    selection_->untested_ = false;
    --quiet_;
    // Every change set by code is announced, also one that leaves the selection as it was.
    announce();
}

} // namespace lumatex
