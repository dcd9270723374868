/*
 * Keeps a tree view's expansion in line with its outline model and runs the keys, right clicks and
 * context menu of its rows. Row numbers count the rows as now laid out, so expanding or collapsing
 * a row renumbers those below it. The selection queries and the menu rows come from one walk over
 * the shown rows. A right press leaves the selection alone; the context menu event then picks the
 * rows, draws a ring where needed and clears it once the menu has closed.
 */
#include "Lumatex/Lumatex/TreeViewController/OutlineView.h"

#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QPointer>

#include "Lumatex/Lumatex/TreeViewController/OutlineModel.h"

namespace lumatex {

OutlineView::OutlineView(QWidget* parent) : QTreeView(parent) {
    setHeaderHidden(true);
    setUniformRowHeights(false);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed);
    setIndentation(14);
    setAnimated(false);
    setFrameShape(QFrame::NoFrame);
    setDragEnabled(true);
    setDragDropMode(QAbstractItemView::DragOnly);
    setContextMenuPolicy(Qt::DefaultContextMenu);
    // Whatever asks for an expansion (a click on the disclosure, a key, code) goes through the predicate.
    connect(this, &QTreeView::expanded, this, [this](const QModelIndex& index) {
        // The signal comes after the view has opened the row, so a refusal has to close it again.
        // Without an outline model nothing is refused.
        const OutlineNode* node = model_ ? model_->nodeOf(index) : nullptr;
        if (node && !model_->mayExpand(*node)) collapse(index);
    });
}

// Both pointers have to name the same model: model_ answers the predicate and the node look-ups,
// while the base's model() feeds the walk over the shown rows.
void OutlineView::setOutlineModel(OutlineModel* model) {
    model_ = model;
    setModel(model);
}

void OutlineView::keyPressEvent(QKeyEvent* event) {
    const bool deleteKey = event->key() == Qt::Key_Delete || event->key() == Qt::Key_Backspace;
    // The keypad modifier is masked out so that the keypad's Delete counts too. With Shift, Ctrl
    // or another modifier, or while a title is edited, the key goes on to the base class.
    if (deleteKey && deleteHandler_ && state() != QAbstractItemView::EditingState &&
        (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        deleteHandler_();
        event->accept();
        return;
    }
    QTreeView::keyPressEvent(event);
}

std::vector<QModelIndex> OutlineView::visibleRows() const {
    std::vector<QModelIndex> rows;
    // indexBelow steps through the laid-out rows and passes over the children of collapsed ones.
    // An empty or absent model gives an invalid first index and so an empty list.
    for (QModelIndex index = model() ? model()->index(0, 0) : QModelIndex(); index.isValid(); index = indexBelow(index))
        rows.push_back(index);
    return rows;
}

// Gives -1 for an index that is not shown, such as a child of a collapsed row. Each call walks the
// rows afresh, so take visibleRows once when many look-ups are needed.
int OutlineView::rowOf(const QModelIndex& index) const {
    const std::vector<QModelIndex> rows = visibleRows();
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (rows[i] == index) return static_cast<int>(i);
    return -1;
}

QModelIndex OutlineView::indexOfRow(int row) const {
    const std::vector<QModelIndex> rows = visibleRows();
    return row >= 0 && row < static_cast<int>(rows.size()) ? rows[static_cast<std::size_t>(row)] : QModelIndex();
}

std::vector<int> OutlineView::selectedRows() const {
    std::vector<int> selected;
    if (!selectionModel()) return selected;
    const std::vector<QModelIndex> rows = visibleRows();
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (selectionModel()->isSelected(rows[i])) selected.push_back(static_cast<int>(i));
    return selected;
}

bool OutlineView::expandIfAllowed(const QModelIndex& index) {
    const OutlineNode* node = model_ ? model_->nodeOf(index) : nullptr;
    if (!node || !model_->mayExpand(*node)) return false;
    expand(index);
    // Reads the state back instead of assuming success, because the handler of the expanded signal
    // can close the row again.
    return isExpanded(index);
}

void OutlineView::expandAllAllowed() {
    if (!model_) return;
    std::function<void(const QModelIndex&)> walk = [&](const QModelIndex& parent) {
        for (int row = 0; row < model_->rowCount(parent); ++row) {
            const QModelIndex index = model_->index(row, 0, parent);
            // The walk goes below a row only once it is open, so a refused row keeps its whole
            // subtree closed.
            if (expandIfAllowed(index)) walk(index);
        }
    };
    walk({});
}

void OutlineView::contextMenuEvent(QContextMenuEvent* event) {
    clearRing();
    const QModelIndex clicked = indexAt(event->pos());
    std::vector<int> rows = selectedRows();
    // A click outside the selection makes the menu act on that row alone. With rows 2 and 3
    // selected, a click on 5 passes {5}, a click on 3 passes {2, 3}, and so does a click on empty
    // space.
    if (clicked.isValid() && !(selectionModel() && selectionModel()->isSelected(clicked))) {
        contextualRect_ = visualRect(clicked).adjusted(1, 1, -1, -1);
        // The visual rectangle starts at the row's indentation; the new edges stretch the ring
        // over the width of the viewport.
        contextualRect_.setLeft(1);
        contextualRect_.setRight(viewport()->width() - 2);
        rows = {rowOf(clicked)};
    }
    viewport()->update();
    // The view deletes the provider's menu after use. The guarded pointer turns null if the menu
    // is destroyed while exec runs its own event loop, which keeps the delete below from hitting
    // it twice.
    QPointer<QMenu> menu = menuProvider_ ? menuProvider_(this, rows) : nullptr;
    if (menu && !menu->isEmpty()) menu->exec(event->globalPos());
    delete menu;
    clearRing();
}

void OutlineView::mousePressEvent(QMouseEvent* event) {
    clearRing();
    // A right click opens the menu of the row under it (framed by the ring) without selecting that row.
    if (event->button() == Qt::RightButton) {
        event->accept();
        return;
    }
    QTreeView::mousePressEvent(event);
}

void OutlineView::paintEvent(QPaintEvent* event) {
    // The rows are painted first so that the ring lies on top of them.
    QTreeView::paintEvent(event);
    if (contextualRect_.isEmpty()) return;
    QPainter painter(viewport());
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(palette().color(QPalette::Highlight), 2);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(QRectF(contextualRect_), 3, 3);
}

void OutlineView::clearRing() {
    if (contextualRect_.isNull()) return;
    contextualRect_ = QRect();
    viewport()->update();
}

} // namespace lumatex
