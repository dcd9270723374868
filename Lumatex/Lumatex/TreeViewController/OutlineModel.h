// The item model over an outline's tree of OutlineNode records: the model owns the top-level nodes, each index's
// internal pointer is its OutlineNode, and every change of the tree goes through it so that views follow. Whether a
// row shows children (and so may expand) is answered by one predicate, set by the outline's controller.
// Main thread only.
#pragma once

#include <QAbstractItemModel>
#include <functional>
#include <memory>
#include <vector>

#include "Lumatex/Lumatex/TreeViewController/OutlineNode.h"
#include "Lumatex/Lumatex/TreeViewController/OutlineTreeController.h"

namespace lumatex {

class OutlineModel : public QAbstractItemModel {
    Q_OBJECT
public:
    // The role that answers the row's OutlineNode* (as a quintptr).
    static constexpr int nodeRole = Qt::UserRole + 1;
    static constexpr int infoRole = Qt::UserRole + 2;

    using ExpansionGate = std::function<bool(const OutlineNode&)>;
    // Writes the data of a drag of the rows; null refuses the drag.
    using DragWriter = std::function<QMimeData*(const std::vector<OutlineNode*>& nodes)>;

    explicit OutlineModel(QObject* parent = nullptr);
    ~OutlineModel() override;

    // The top-level nodes. Their parent() is the model's root, a node of no type and no title that no row shows.
    const std::vector<std::unique_ptr<OutlineNode>>& contents() const { return root_->children(); }
    const OutlineNode* root() const { return root_.get(); }
    // Replaces the whole tree.
    void setContents(std::vector<std::unique_ptr<OutlineNode>> contents);

    OutlineNode* nodeAt(const IndexPath& path) const;
    OutlineNode* nodeOf(const QModelIndex& index) const;
    std::optional<IndexPath> pathOf(const OutlineNode* node) const;
    IndexPath pathOf(const QModelIndex& index) const;
    QModelIndex indexOf(const OutlineNode* node) const;
    QModelIndex indexAt(const IndexPath& path) const;

    // Inserts at the path (its last component clamped to the parent's children); null when the parent is missing.
    OutlineNode* insert(const IndexPath& path, std::unique_ptr<OutlineNode> node);
    // Removes the node at the path; null when there is none.
    std::unique_ptr<OutlineNode> remove(const IndexPath& path);
    // The row's display changed (title, flags, represented object).
    void reload(const OutlineNode* node);

    // Whether a node's row shows its children; none lets every non-leaf row expand.
    void setExpansionGate(ExpansionGate gate) { gate_ = std::move(gate); }
    bool mayExpand(const OutlineNode& node) const { return !node.isLeaf() && (!gate_ || gate_(node)); }

    void setDragWriter(DragWriter writer) { dragWriter_ = std::move(writer); }
    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QModelIndexList& indexes) const override;
    Qt::DropActions supportedDragActions() const override { return Qt::CopyAction; }

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    bool hasChildren(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    OutlineNode* parentNode(const QModelIndex& parent) const;

    std::unique_ptr<OutlineNode> root_;
    ExpansionGate gate_;
    DragWriter dragWriter_;
};

} // namespace lumatex
