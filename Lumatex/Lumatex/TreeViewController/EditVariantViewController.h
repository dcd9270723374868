// The variant editor that a node row's variant pop-up opens: the node's variants as a one-column list of editable
// names, with add (a copy of the selected variant, or an empty one, under a free name), remove, Done and Cancel.
// Every edit stays in the editor's working copy until Done writes the list to the document as one undoable step
// ("Set Variants"); Cancel (or Escape) drops it. Names are trimmed and must stay non-empty and unlike every material
// and variant name in use; a name that is not valid shows red while typed and is put back when the edit ends.
//
// The names are checked against, and the list written to, the material of the node's own selection (the document's
// current selection only when the node has none): the editor may be opened from a row that is not the selected one.
//
// Life: the presenter makes one editor per opening, loads its view, sets the document as represented object, then
// setSceneNode and reloadVariants, and shows the view in an application-defined popover; Done and Cancel close the
// popover the view lies in. Made from the storyboard scene "Main" / "EditVariantViewController"
// (registerVariantEditor). Main thread only.
#pragma once

#include <QString>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Lumatex/Lumatex/TreeViewController/VariantEditorPane.h"
#include "SurfkitCore/PBRConfiguration/ConfigurationSelection.h"
#include "SurfkitCore/PBRConfiguration/MaterialVariant.h"
#include "SurfkitUI/PBRInspector/PBRDocumentViewController.h"

class QLineEdit;
class QListView;
class QPushButton;
class QToolButton;

namespace lumatex {

class VariantListModel;

class EditVariantViewController : public surfkit::ui::PBRDocumentViewController, public VariantEditorPane {
    Q_OBJECT
public:
    // The name of a variant added without a document.
    static constexpr const char* defaultVariantName = "Variant";

    explicit EditVariantViewController(QObject* parent = nullptr);
    ~EditVariantViewController() override;

    // Null until the view has loaded.
    QListView* tableView() const { return tableView_; }
    QToolButton* plusButton() const { return plusButton_; }
    QToolButton* minusButton() const { return minusButton_; }
    QPushButton* doneButton() const { return doneButton_; }
    QPushButton* cancelButton() const { return cancelButton_; }

    const std::vector<surfkit::MaterialVariant>& variants() const { return variants_; }
    const std::shared_ptr<surfkit::SceneNode>& sceneNode() const { return sceneNode_; }
    const std::optional<std::string>& editingName() const { return editingName_; }
    const std::optional<std::vector<std::string>>& usedNames() const { return usedNames_; }

    // VariantEditorPane
    void setSceneNode(const std::shared_ptr<surfkit::SceneNode>& sceneNode) override;
    // The node's variants become the working copy; the node's current variant is selected on the main queue.
    void reloadVariants() override;

    // Reloads the list, keeping the selected rows that are still there, and sets the minus button.
    void reloadTable();
    void reloadSelectingCurrentVariant();
    // The variants of the selected rows; none without selected rows.
    std::optional<std::vector<surfkit::MaterialVariant>> selectedVariants() const;
    // Whether a typed name may be taken (see the header comment).
    bool validateName(const QString& text) const;
    // The selection the edited list belongs to: the node's own, else the document's current one.
    std::optional<surfkit::ConfigurationSelection> editedSelection() const;

    void addButtonAction();
    void removeButtonAction();
    void doneAction();
    void cancelAction();

    // The name field of a row: opened, typed into, closed with its text committed.
    void controlTextDidBeginEditing(int row);
    void controlTextDidChange(QLineEdit* field);
    void controlTextDidEndEditing(int row, QLineEdit* field);

protected:
    QWidget* loadView() override;

private:
    std::vector<int> selectedRows() const;
    void selectRow(std::optional<int> row);
    void updateMinusButton();
    void dismiss();

    QListView* tableView_ = nullptr;
    VariantListModel* model_ = nullptr;
    QToolButton* plusButton_ = nullptr;
    QToolButton* minusButton_ = nullptr;
    QPushButton* doneButton_ = nullptr;
    QPushButton* cancelButton_ = nullptr;
    std::vector<surfkit::MaterialVariant> variants_;
    std::shared_ptr<surfkit::SceneNode> sceneNode_;
    std::optional<std::string> editingName_;
    std::optional<std::vector<std::string>> usedNames_;
    // Keeps queued work from running after the controller has gone.
    std::shared_ptr<char> lifetime_ = std::make_shared<char>();
};

// Puts the editor under the storyboard scene "Main" / "EditVariantViewController".
void registerVariantEditor();

} // namespace lumatex
