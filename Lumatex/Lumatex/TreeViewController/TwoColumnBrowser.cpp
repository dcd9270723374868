/*
 * Shows two lists whose selection passes through a filter before it takes effect. A view's request
 * reaches BrowserSelectionModel::select, which works out the rows it would leave selected, has
 * TwoColumnBrowser::filtered answer, and applies a differing answer with setRows. selectRows
 * enters at setRows and so skips the filter. Changes in column 0 are passed on as
 * firstColumnSelectionChanged, and a mouse release ends in cellClicked after the view has dealt
 * with it.
 */
#include "Lumatex/Lumatex/TreeViewController/TwoColumnBrowser.h"

#include <QGridLayout>
#include <QLabel>
#include <QListView>
#include <QStringListModel>
#include <QStyledItemDelegate>
#include <cmath>
#include <set>

#include "SurfkitUI/Controls/SystemFont.h"

namespace lumatex {

namespace {

// Rows of one fixed height.
class RowDelegate : public QStyledItemDelegate {
public:
    RowDelegate(const TwoColumnBrowser* browser, QObject* parent) : QStyledItemDelegate(parent), browser_(browser) {}
    // Keeps the width the style asks for and replaces the height alone.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QSize size = QStyledItemDelegate::sizeHint(option, index);
        size.setHeight(browser_->rowHeight());
        return size;
    }

private:
    const TwoColumnBrowser* browser_;
};

// Reports every click once the view has handled it, also one beside the rows or one the filter refused.
class ColumnListView : public QListView {
public:
    using QListView::QListView;
    std::function<void()> onRelease;

protected:
    void mouseReleaseEvent(QMouseEvent* event) override {
        QListView::mouseReleaseEvent(event);
        if (onRelease) onRelease();
    }
};

// The set drops repeated rows and sorts the rest, because the ranges of a selection can come in
// any order while the filter is promised ascending rows.
std::vector<int> rowsOf(const QItemSelection& selection) {
    std::set<int> rows;
    for (const QModelIndex& index : selection.indexes())
        rows.insert(index.row());
    return {rows.begin(), rows.end()};
}

} // namespace

BrowserSelectionModel::BrowserSelectionModel(TwoColumnBrowser* browser, int column, QAbstractItemModel* model)
    : QItemSelectionModel(model, browser), browser_(browser), column_(column) {}

// Plays the command through on a set of rows instead of on the selection itself. With row 2
// selected, a toggle of row 5 proposes {2, 5}, while a clear-and-select of rows 2 to 5 proposes
// {2, 3, 4, 5}.
void BrowserSelectionModel::select(const QItemSelection& selection, QItemSelectionModel::SelectionFlags command) {
    if (command == QItemSelectionModel::NoUpdate) return;
    // The rows the view's change would leave selected.
    std::set<int> proposed;
    if (!command.testFlag(QItemSelectionModel::Clear))
        for (int row : rows())
            proposed.insert(row);
    for (int row : rowsOf(selection)) {
        if (command.testFlag(QItemSelectionModel::Toggle)) {
            // erase() returns 0 for a row that was not in the set, and that row is then switched
            // on.
            if (!proposed.erase(row)) proposed.insert(row);
        } else if (command.testFlag(QItemSelectionModel::Deselect)) {
            proposed.erase(row);
        } else if (command.testFlag(QItemSelectionModel::Select)) {
            proposed.insert(row);
        }
    }
    const std::vector<int> answer = browser_->filtered({proposed.begin(), proposed.end()}, column_);
    // An unchanged answer ends here, so no selection signal goes out and the current index is not
    // moved.
    if (answer == rows()) return;
    setRows(answer);
}

void BrowserSelectionModel::setRows(const std::vector<int>& rows) {
    QItemSelection selection;
    for (int row : rows) {
        // A row outside the model gives an invalid index and is left out.
        const QModelIndex index = model()->index(row, 0);
        if (index.isValid()) selection.select(index, index);
    }
    // The qualified call goes to the base class directly; the override here would ask the filter
    // again.
    QItemSelectionModel::select(selection, QItemSelectionModel::ClearAndSelect);
    // The focus follows the selected row, so that a later shift-click extends from it.
    if (!selection.isEmpty()) setCurrentIndex(selection.indexes().front(), QItemSelectionModel::NoUpdate);
}

std::vector<int> BrowserSelectionModel::rows() const {
    return rowsOf(selection());
}

TwoColumnBrowser::TwoColumnBrowser(QWidget* parent) : QWidget(parent) {
    auto* layout = new QGridLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // A narrow gap keeps the two columns' selected rows apart.
    layout->setHorizontalSpacing(4);
    layout->setVerticalSpacing(2);
    const QFont font = surfkit::ui::smallSystemFont();
    for (int column = 0; column < columnCount; ++column) {
        auto* title = new QLabel(this);
        title->setFont(font);
        title->setContentsMargins(4, 2, 4, 0);
        titles_[column] = title;

        auto* list = new ColumnListView(this);
        list->setFont(font);
        list->setFrameShape(QFrame::NoFrame);
        // The pane's own background shows through.
        list->setAutoFillBackground(false);
        list->viewport()->setAutoFillBackground(false);
        list->setEditTriggers(QAbstractItemView::NoEditTriggers);
        // The filter, not the view, keeps a column to one row: a shift-click proposes a range.
        list->setSelectionMode(QAbstractItemView::ExtendedSelection);
        // The list may measure one row and reuse the size, which fits because the delegate gives
        // all rows the same height.
        list->setUniformItemSizes(true);
        list->setItemDelegate(new RowDelegate(this, list));
        auto* model = new QStringListModel(this);
        list->setModel(model);
        auto* selection = new BrowserSelectionModel(this, column, model);
        // Has to follow setModel, which installs a default selection model of its own and would
        // replace this one.
        list->setSelectionModel(selection);
        lists_[column] = list;
        models_[column] = model;
        selections_[column] = selection;

        layout->addWidget(title, 0, column);
        layout->addWidget(list, 1, column);
        layout->setColumnStretch(column, 1);
        list->onRelease = [this, column] { emit cellClicked(column); };
    }
    // Spare height goes to the lists in row 1, and the titles in row 0 keep their own.
    layout->setRowStretch(1, 1);
    connect(selections_[0], &QItemSelectionModel::selectionChanged, this,
            [this] { emit firstColumnSelectionChanged(); });
}

void TwoColumnBrowser::setTitle(int column, const QString& title) {
    titles_[column]->setText(title);
}

QString TwoColumnBrowser::title(int column) const {
    return titles_[column]->text();
}

void TwoColumnBrowser::setTexts(int column, const QStringList& texts) {
    // Read before the texts are replaced, since afterwards the selection is already gone. The
    // signal follows the new texts, so a listener that calls texts(0) gets the new ones.
    const bool hadSelection = selections_[column]->hasSelection();
    // A reset clears the selection without a signal; the owner still hears of the first column's change.
    models_[column]->setStringList(texts);
    if (column == 0 && hadSelection) emit firstColumnSelectionChanged();
}

QStringList TwoColumnBrowser::texts(int column) const {
    return models_[column]->stringList();
}

std::vector<int> TwoColumnBrowser::selectedRows(int column) const {
    return selections_[column]->rows();
}

void TwoColumnBrowser::selectRows(int column, const std::vector<int>& rows) {
    selections_[column]->setRows(rows);
}

int TwoColumnBrowser::rowHeight() const {
    // Points become pixels at 72 points to the inch: an 11 point font gives 15 points, which is 15
    // pixels at 72 dpi and 20 at 96 dpi.
    const double points = surfkit::ui::smallSystemFont().pointSizeF() + 4;
    return static_cast<int>(std::lround(points * logicalDpiY() / 72.0));
}

std::vector<int> TwoColumnBrowser::filtered(const std::vector<int>& proposed, int column) const {
    if (filter_) return filter_(proposed, column);
    // Without a filter the lowest proposed row wins, so {3, 4, 5} becomes {3}. An empty proposal
    // stays empty, which lets a column be cleared.
    return proposed.empty() ? proposed : std::vector<int>{proposed.front()};
}

} // namespace lumatex
