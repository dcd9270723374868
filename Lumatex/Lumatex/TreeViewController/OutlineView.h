// The tree view of every outline: rows of OutlineNode records from an OutlineModel, expansion only where the
// model's predicate allows it (clicks, keys and code alike), and a focus ring around the row whose context menu is
// open when that row is not selected. The menu itself comes from the menu provider. Main thread only.
#pragma once

#include <QTreeView>
#include <functional>
#include <vector>

class QMenu;

namespace lumatex {

class OutlineModel;

class OutlineView : public QTreeView {
    Q_OBJECT
public:
    // Builds the context menu for the rows (view row indexes, top to bottom); null shows none.
    using MenuProvider = std::function<QMenu*(OutlineView* view, const std::vector<int>& rows)>;
    // What the Delete (or Backspace) key does while no title is being edited.
    using DeleteHandler = std::function<void()>;

    explicit OutlineView(QWidget* parent = nullptr);

    void setOutlineModel(OutlineModel* model);
    OutlineModel* outlineModel() const { return model_; }
    void setMenuProvider(MenuProvider provider) { menuProvider_ = std::move(provider); }
    void setDeleteHandler(DeleteHandler handler) { deleteHandler_ = std::move(handler); }

    // The rows as the view shows them now, from the top: index i is row i.
    std::vector<QModelIndex> visibleRows() const;
    int rowOf(const QModelIndex& index) const;
    QModelIndex indexOfRow(int row) const;
    std::vector<int> selectedRows() const;

    // Expands the index when the model's predicate allows it; answers whether it is expanded now.
    bool expandIfAllowed(const QModelIndex& index);
    // Expands every row the predicate allows, at every depth.
    void expandAllAllowed();

    // The frame of the row whose menu is open (empty when there is none, or when that row is selected).
    QRect contextualRect() const { return contextualRect_; }

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void clearRing();

    OutlineModel* model_ = nullptr;
    MenuProvider menuProvider_;
    DeleteHandler deleteHandler_;
    QRect contextualRect_;
};

} // namespace lumatex
