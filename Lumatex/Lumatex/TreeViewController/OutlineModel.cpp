/*
 * Presents a tree of OutlineNode objects to Qt's views, with the node's address stored in each
 * index. An invisible root_ owns the top-level nodes, so they are handled like any other children,
 * and Qt's invalid index stands for that root. Nodes can also be named by an IndexPath, the child
 * positions from the top down; nodeAt and pathOf convert between the two. Changes to the tree run
 * between Qt's begin and end calls, which is how views keep their indexes valid.
 */
#include "Lumatex/Lumatex/TreeViewController/OutlineModel.h"

#include <QMimeData>

#include "SurfkitCore/PBRDocument/Pasteboard.h"

namespace lumatex {

// The root exists from the start, so the other methods use root_ without a null check.
OutlineModel::OutlineModel(QObject* parent) : QAbstractItemModel(parent), root_(std::make_unique<OutlineNode>()) {}

OutlineModel::~OutlineModel() = default;

// Replacing root_ destroys the old nodes, so pointers to them end here. This happens inside the
// reset, when views drop their indexes too. Null entries in the list are skipped by insertChild.
void OutlineModel::setContents(std::vector<std::unique_ptr<OutlineNode>> contents) {
    beginResetModel();
    root_ = std::make_unique<OutlineNode>();
    for (auto& node : contents)
        root_->insertChild(root_->childCount(), std::move(node));
    endResetModel();
}

// Path {1, 0} means the first child of the second top-level node. An empty path gives null, not
// the root.
OutlineNode* OutlineModel::nodeAt(const IndexPath& path) const {
    if (path.empty()) return nullptr;
    OutlineNode* node = root_.get();
    for (int component : path) {
        // Must precede the cast, which would turn -1 into a huge index.
        if (component < 0) return nullptr;
        node = node->child(static_cast<std::size_t>(component));
        if (!node) return nullptr;
    }
    return node;
}

// The model check matters: another model's index, such as a proxy's, holds a pointer that is not
// an OutlineNode.
OutlineNode* OutlineModel::nodeOf(const QModelIndex& index) const {
    if (!index.isValid() || index.model() != this) return nullptr;
    return static_cast<OutlineNode*>(index.internalPointer());
}

// Climbs from the node to the root, putting each row in front: row 0 gives {0}, then its parent's
// row 1 gives {1, 0}. A node whose topmost ancestor is not this model's root has no path.
std::optional<IndexPath> OutlineModel::pathOf(const OutlineNode* node) const {
    if (!node || node == root_.get()) return std::nullopt;
    IndexPath path;
    for (const OutlineNode* at = node; at != root_.get(); at = at->parent()) {
        if (!at || !at->parent()) return std::nullopt;
        path.insert(path.begin(), at->row());
    }
    return path;
}

IndexPath OutlineModel::pathOf(const QModelIndex& index) const {
    return pathOf(nodeOf(index)).value_or(IndexPath{});
}

// The root gives an invalid index, which is what Qt expects as the parent of top-level rows;
// insert, remove and parent() depend on that.
QModelIndex OutlineModel::indexOf(const OutlineNode* node) const {
    if (!node || node == root_.get() || !node->parent()) return {};
    return createIndex(node->row(), 0, const_cast<OutlineNode*>(node));
}

QModelIndex OutlineModel::indexAt(const IndexPath& path) const {
    return indexOf(nodeAt(path));
}

// A path of one component inserts at the top level. When null is returned, the node passed in is
// destroyed with the argument.
OutlineNode* OutlineModel::insert(const IndexPath& path, std::unique_ptr<OutlineNode> node) {
    if (path.empty() || !node) return nullptr;
    OutlineNode* parent = path.size() == 1 ? root_.get() : nodeAt(IndexPath(path.begin(), path.end() - 1));
    if (!parent) return nullptr;
    // Clamped before beginInsertRows, because the announced row must be the real one. With three
    // children, 7 becomes 3 and -1 becomes 0.
    const int row = std::clamp(path.back(), 0, static_cast<int>(parent->childCount()));
    beginInsertRows(indexOf(parent), row, row);
    OutlineNode* inserted = parent->insertChild(static_cast<std::size_t>(row), std::move(node));
    endInsertRows();
    // A parent that had no children shows its disclosure now.
    if (parent != root_.get() && parent->childCount() == 1) reload(parent);
    return inserted;
}

// The caller receives the node with its whole subtree. Later siblings move up one row, so paths to
// them taken earlier no longer fit.
std::unique_ptr<OutlineNode> OutlineModel::remove(const IndexPath& path) {
    OutlineNode* node = nodeAt(path);
    if (!node) return nullptr;
    OutlineNode* parent = node->parent();
    const int row = node->row();
    beginRemoveRows(indexOf(parent), row, row);
    std::unique_ptr<OutlineNode> taken = parent->takeChild(static_cast<std::size_t>(row));
    endRemoveRows();
    return taken;
}

// Announces this one row, not its children. The root and detached nodes have no index and are
// ignored.
void OutlineModel::reload(const OutlineNode* node) {
    const QModelIndex index = indexOf(node);
    if (index.isValid()) emit dataChanged(index, index);
}

OutlineNode* OutlineModel::parentNode(const QModelIndex& parent) const {
    return parent.isValid() ? nodeOf(parent) : root_.get();
}

QModelIndex OutlineModel::index(int row, int column, const QModelIndex& parent) const {
    if (column != 0 || row < 0) return {};
    OutlineNode* node = parentNode(parent);
    OutlineNode* child = node ? node->child(static_cast<std::size_t>(row)) : nullptr;
    return child ? createIndex(row, 0, child) : QModelIndex{};
}

QModelIndex OutlineModel::parent(const QModelIndex& child) const {
    OutlineNode* node = nodeOf(child);
    return node ? indexOf(node->parent()) : QModelIndex{};
}

// Counts children without asking the expansion gate; the gate acts through hasChildren. By Qt's
// convention only column 0 has children.
int OutlineModel::rowCount(const QModelIndex& parent) const {
    if (parent.column() > 0) return 0;
    OutlineNode* node = parentNode(parent);
    if (!node) return 0;
    // A separator keeps its children to itself.
    if (node != root_.get() && node->isLeaf()) return 0;
    return static_cast<int>(node->childCount());
}

int OutlineModel::columnCount(const QModelIndex&) const {
    return 1;
}

// Does not count a row's children: an empty node that may expand still answers true.
bool OutlineModel::hasChildren(const QModelIndex& parent) const {
    if (!parent.isValid()) return !root_->children().empty();
    const OutlineNode* node = nodeOf(parent);
    return node && mayExpand(*node);
}

// DisplayRole gives groups in upper case, while EditRole keeps the title as written.
QVariant OutlineModel::data(const QModelIndex& index, int role) const {
    const OutlineNode* node = nodeOf(index);
    if (!node) return {};
    switch (role) {
    case Qt::DisplayRole:
        return node->isGroup() ? node->displayTitle().toUpper() : node->displayTitle();
    case Qt::EditRole:
        return node->displayTitle();
    case nodeRole:
        return QVariant::fromValue(reinterpret_cast<quintptr>(node));
    case infoRole:
        return node->info() ? QVariant(*node->info()) : QVariant();
    default:
        return {};
    }
}

Qt::ItemFlags OutlineModel::flags(const QModelIndex& index) const {
    const OutlineNode* node = nodeOf(index);
    if (!node) return Qt::NoItemFlags;
    // Every row is offered for selection: the outline's selection model refuses group rows and separators, so a
    // click on one leaves the selection as it was instead of clearing it.
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled;
    if (node->isEditable()) flags |= Qt::ItemIsEditable;
    return flags;
}

QStringList OutlineModel::mimeTypes() const {
    return {QString::fromLatin1(surfkit::Pasteboard::fileContentsType), QStringLiteral("text/uri-list")};
}

// Keeps the order of the indexes and takes each node once, however many indexes name it. Null, for
// no nodes or no writer, means no drag.
QMimeData* OutlineModel::mimeData(const QModelIndexList& indexes) const {
    std::vector<OutlineNode*> nodes;
    for (const QModelIndex& index : indexes)
        if (OutlineNode* node = nodeOf(index); node && std::find(nodes.begin(), nodes.end(), node) == nodes.end())
            nodes.push_back(node);
    return dragWriter_ && !nodes.empty() ? dragWriter_(nodes) : nullptr;
}

} // namespace lumatex
