// The add-to-library sheet: the category tree of the settings (or the default one) as rows, a search field, an
// expand-all toggle, and Next, which asks for the document's current material to be saved into the chosen category
// or sub-category ("saveMaterialNotification"; the workspace then runs its save panel on the sheet). Next is enabled
// only while a category or sub-category row is selected, whatever has the focus (Show All clears the selection while
// the button has it). Main thread only.
#pragma once

#include <QPointer>

#include "Lumatex/Lumatex/TreeViewController/MaterialLibraryViewController.h"

#include <QLineEdit>
#include <QPushButton>

namespace lumatex {

class AddToLibraryController : public MaterialLibraryViewController {
    Q_OBJECT
public:
    explicit AddToLibraryController(QObject* parent = nullptr);

    QPushButton* nextButton() const { return nextButton_; }
    QPushButton* actionButton() const { return actionButton_; }
    QPushButton* cancelButton() const { return cancelButton_; }
    QLineEdit* searchField() const { return searchField_; }
    bool showAll() const { return showAll_; }

    bool collapsesOnEmptySearch() const override { return !showAll_; }
    // A new row gets its library node from the delegate only after it was selected: Next looks at it once more.
    void addCategory(OutlineNode& node, bool asSubcategory) override;
    void loadLibraryTree() override;
    void libraryNodeSelected(const std::shared_ptr<surfkit::MaterialLibraryNode>& node, OutlineNode* row) override;

    // Expands every row, or collapses them when all are shown; clears the selection.
    virtual void toggleShowAll();
    // Ends the sheet (the view's window) with the response 0, on the main queue.
    virtual void endSheetCancelled();
    void nextAction() { saveMaterialToSelection(true); }

protected:
    void addViewsBelowOutline(QVBoxLayout* layout) override;
    void handleTreeSelectionChange() override;

private:
    QPointer<QPushButton> nextButton_;
    QPointer<QPushButton> actionButton_;
    QPointer<QPushButton> cancelButton_;
    QPointer<QLineEdit> searchField_;
    bool showAll_ = false;
};

} // namespace lumatex
