// Arranges an outline's OutlineNode tree and its selection: the model that holds the tree, the selection model the
// outline view shares, inserts that select what they insert, removals, and selection by index paths. After every
// change of the selection (by the user, by code, by an insert or a removal) it emits selectionChanged once and posts
// "selectionChangedNotification" with itself (as a const OutlineTreeController*) as the object.
//
// Clicks and keys reach the selection through OutlineSelectionModel, which asks the controller's selection rule
// first; code that sets the selection here is never refused. Main thread only.
#pragma once

#include <QItemSelectionModel>
#include <QObject>
#include <functional>

#include "Lumatex/Lumatex/TreeViewController/OutlineModel.h"
#include "Lumatex/Lumatex/TreeViewController/OutlineTreeController.h"

namespace lumatex {

// The selection model of an outline view: selections made through the view pass the rule (refused rows drop out of
// the selection asked for); those the tree controller makes pass untested.
class OutlineSelectionModel : public QItemSelectionModel {
    Q_OBJECT
public:
    using Rule = std::function<bool(const QModelIndex&)>;
    explicit OutlineSelectionModel(OutlineModel* model, QObject* parent = nullptr);
    void setRule(Rule rule) { rule_ = std::move(rule); }

    void select(const QModelIndex& index, QItemSelectionModel::SelectionFlags command) override;
    void select(const QItemSelection& selection, QItemSelectionModel::SelectionFlags command) override;

private:
    friend class TreeController;
    bool untested_ = false;
    Rule rule_;
};

class TreeController : public QObject, public OutlineTreeController {
    Q_OBJECT
public:
    explicit TreeController(QObject* parent = nullptr);
    ~TreeController() override;

    OutlineModel* model() const { return model_; }
    OutlineSelectionModel* selectionModel() const { return selection_; }
    const std::vector<std::unique_ptr<OutlineNode>>& contents() const { return model_->contents(); }
    void setContents(std::vector<std::unique_ptr<OutlineNode>> contents);

    OutlineNode* nodeAt(const IndexPath& path) const { return model_->nodeAt(path); }
    std::optional<IndexPath> pathOf(const OutlineNode* node) const { return model_->pathOf(node); }

    // Inserts at the path and selects the inserted node alone; null when the path's parent is missing.
    OutlineNode* insert(const IndexPath& path, std::unique_ptr<OutlineNode> node);
    // Removes the nodes at the paths (paths that name nothing are passed over); deeper and later paths go first, so
    // every path names the row it named before the call.
    void remove(std::vector<IndexPath> paths);
    void reload(const OutlineNode* node) { model_->reload(node); }

    std::vector<OutlineNode*> selectedNodes() const;
    std::vector<std::any> selectedObjects() const override;
    std::vector<IndexPath> selectionIndexPaths() const override;
    void setSelectionIndexPaths(const std::vector<IndexPath>& paths) override;
    // The first selected path; none without a selection.
    std::optional<IndexPath> selectionIndexPath() const;

signals:
    void selectionChanged();

private:
    void announce();

    OutlineModel* model_;
    OutlineSelectionModel* selection_;
    int quiet_ = 0;
    bool pending_ = false;
};

} // namespace lumatex
