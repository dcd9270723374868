// A browser of two titled columns: two lists side by side, each under its title, each showing the texts its owner
// hands over on a reload. The owner's filter decides every change of a column's selection that the user asks for
// (clicks, shift-clicks, keys): it gets the rows the change would leave selected and answers the rows to select. A
// click in either list is reported by cellClicked, also when the filter kept the selection as it was. A change of
// the first column's selection, however made, is reported by firstColumnSelectionChanged before anything else sees
// it, so that the owner can refill the second column. Rows are the small control font's size plus 4 points high.
// Main thread only.
#pragma once

#include <QItemSelectionModel>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <vector>

class QLabel;
class QListView;
class QStringListModel;

namespace lumatex {

class TwoColumnBrowser;

// The selection of one column: changes that come from the view pass the browser's filter first; changes the owner
// makes through TwoColumnBrowser::selectRows do not.
class BrowserSelectionModel : public QItemSelectionModel {
    Q_OBJECT
public:
    BrowserSelectionModel(TwoColumnBrowser* browser, int column, QAbstractItemModel* model);

    using QItemSelectionModel::select;
    void select(const QItemSelection& selection, QItemSelectionModel::SelectionFlags command) override;
    // Selects exactly the rows (in range), past the filter.
    void setRows(const std::vector<int>& rows);
    std::vector<int> rows() const;

private:
    TwoColumnBrowser* browser_;
    int column_;
};

class TwoColumnBrowser : public QWidget {
    Q_OBJECT
public:
    static constexpr int columnCount = 2;
    // Answers the rows to select in the column for the rows a change would leave selected (ascending).
    using SelectionFilter = std::function<std::vector<int>(const std::vector<int>& proposed, int column)>;

    explicit TwoColumnBrowser(QWidget* parent = nullptr);

    void setTitle(int column, const QString& title);
    QString title(int column) const;
    void setSelectionFilter(SelectionFilter filter) { filter_ = std::move(filter); }

    // Shows the texts in the column; its selection is cleared.
    void setTexts(int column, const QStringList& texts);
    QStringList texts(int column) const;
    // The selected rows of the column, ascending.
    std::vector<int> selectedRows(int column) const;
    // Selects exactly those rows of the column (an empty list clears it), without consulting the filter.
    void selectRows(int column, const std::vector<int>& rows);

    QListView* listView(int column) const { return lists_[column]; }
    QLabel* titleLabel(int column) const { return titles_[column]; }
    // The height of every row, in device-independent pixels.
    int rowHeight() const;

signals:
    void cellClicked(int column);
    void firstColumnSelectionChanged();

private:
    friend class BrowserSelectionModel;
    std::vector<int> filtered(const std::vector<int>& proposed, int column) const;

    QLabel* titles_[columnCount] = {};
    QListView* lists_[columnCount] = {};
    QStringListModel* models_[columnCount] = {};
    BrowserSelectionModel* selections_[columnCount] = {};
    SelectionFilter filter_;
};

} // namespace lumatex
