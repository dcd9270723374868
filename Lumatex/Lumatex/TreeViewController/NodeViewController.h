// The common base of the outline controllers (the project outline, later the material library and its browser):
// the tree controller and the view, the delegate that validates names and performs removals, selection tracking
// (kept in savedSelection after every change) and its restoring around searches, the search, inserting a node, the
// removal flow with its confirmation alert, renaming in place, revealing files, and the expand and select rules.
// Subclasses fill the tree when they are given a document, and override the hooks below.
//
// Life: made with its plain constructor (through its storyboard scene), handed a document as represented object,
// and its view placed in a window. Anything else as represented object resets the tree's work (running search and
// variant update, selection observation). Main thread only.
#pragma once

#include <QIcon>
#include <QRect>
#include <QString>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include "Lumatex/Lumatex/TreeViewController/OutlineNode.h"
#include "Lumatex/Lumatex/TreeViewController/TreeController.h"
#include "Lumatex/Lumatex/TreeViewController/TreeOperations.h"
#include "Platform/Foundation/NotificationCenter.h"
#include "SurfkitCore/PBRConfiguration/ConfigurationSelection.h"
#include "SurfkitUI/PBRInspector/PBRDocumentViewController.h"

class QLineEdit;
class QMimeData;
class QMenu;
class QMessageBox;
class QVBoxLayout;

namespace surfkit {
class Pasteboard;
}

namespace lumatex {

class NodeViewControllerDelegate;
class OutlineItemDelegate;
class OutlineView;

class NodeViewController : public surfkit::ui::PBRDocumentViewController {
    Q_OBJECT
public:
    // When true, removals skip the confirmation alert.
    static constexpr const char* removeAlertSuppressionKey = "ItemRemoveAlertSuppression";
    static constexpr const char* editStartNotification = "editStartNotification";
    static constexpr const char* editEndNotification = "editEndNotification";
    static constexpr const char* addFolderNotification = "addFolderNotification";
    static constexpr const char* removeItemNotification = "removeItemNotification";

    explicit NodeViewController(QObject* parent = nullptr);
    ~NodeViewController() override;

    TreeController* treeControllerObject() const { return tree_; }
    // Null until the view has loaded.
    OutlineView* outline() const { return outlineView_; }
    NodeViewControllerDelegate* nodeDelegate() const { return delegate_; }
    void setNodeDelegate(NodeViewControllerDelegate* delegate) { delegate_ = delegate; }

    const std::vector<IndexPath>& saved() const { return savedSelection_; }
    const std::vector<IndexPath>& backup() const { return backupSelection_; }
    void setBackup(std::vector<IndexPath> selection) { backupSelection_ = std::move(selection); }

    virtual bool shouldExpand() const { return shouldExpand_; }
    virtual void setShouldExpand(bool value) { shouldExpand_ = value; }
    bool isEditing() const { return isEditing_; }
    void setEditing(bool editing) { isEditing_ = editing; }
    int rowToAdd() const { return rowToAdd_; }
    // Once the row at rowToAdd (a view row index) shows, its title is put into editing and rowToAdd goes back to -1.
    void setRowToAdd(int row) { rowToAdd_ = row; }
    bool needLaterImageRequest() const { return needLaterImageRequest_; }
    void setNeedLaterImageRequest(bool value) { needLaterImageRequest_ = value; }

    // The rows to collapse (true) or expand (false) when the search is cleared.
    virtual bool collapsesOnEmptySearch() const { return false; }
    virtual std::optional<QString> selectedItemTitle() const { return std::nullopt; }
    // Cancels the running search and variant update and stops the selection tracking.
    virtual void resetContents();
    virtual void selectionDidChange() {}
    // What a dragged row stands for; none refuses the drag.
    virtual std::optional<surfkit::ConfigurationSelection> dragSelection(const OutlineNode& node) const;
    // The file a row stands for (revealed in the file manager): the node's own.
    virtual std::optional<std::filesystem::path> url(const OutlineNode& node) const { return node.url; }
    // The tags of the context menus' items.
    enum MenuTag {
        removeTag = 1,
        revealTag = 2,
        renameTag = 3,
        previewTag = 4,
        openTag = 5,
        addCategoryTag = 6,
        addSubcategoryTag = 7
    };
    // The context menu for the rows (view row indexes, the caller owns it; empty when there is nothing to offer):
    // for one scene or variant row "Show in File Manager" when the row has a file, and its remove item when the
    // delegate offers removal.
    virtual QMenu* outlineViewMenuForRows(OutlineView* view, const std::vector<int>& rows);
    // The action of a menu item: the tag's work on the first of the rows (view row indexes); nothing for a row that
    // holds no node any more.
    void handleContextualMenu(int tag, const std::vector<int>& rows);
    // Nothing in the base; the library outlines answer them.
    virtual void previewItem() {}
    virtual void openItem() {}
    virtual void addCategory(OutlineNode& node, bool asSubcategory) { (void)node, (void)asSubcategory; }

    // Writes a dragged row (only the first of the nodes counts) to the pasteboard: a library material's file, the
    // document's copy of the material the row's selection names (none for a material of a project scene), else
    // for the single selected copyable row its file or the document's copy of its material. False writes nothing
    // and refuses the drag.
    bool writeDraggedRows(const std::vector<OutlineNode*>& nodes, surfkit::Pasteboard& pasteboard);
    // The data of a drag of the nodes; null when writeDraggedRows refuses.
    QMimeData* dragData(const std::vector<OutlineNode*>& nodes);

    // At the first selected path, or at the end of the top level without a selection; the node is then selected.
    OutlineNode* insertNode(std::unique_ptr<OutlineNode> node);
    // The alert (unless suppressed), then the removal: by the delegate when there is one, else from the tree.
    void confirmRemoval(const std::vector<OutlineNode*>& nodes);
    // The selected rows' nodes to confirmRemoval; nothing without a selection.
    void removeSelectedItems();
    // The Delete key on the outline: removeSelectedItems unless a subclass narrows it.
    virtual void deleteKeyPressed() { removeSelectedItems(); }
    void revealInFinder(const std::vector<OutlineNode*>& nodes);

    // The search field's text: three bytes or more select the matching rows (later, on the main queue); an empty
    // text expands (or collapses) every row and restores the selection from before the search.
    void search(const QString& query);
    void applySearchResult(const std::vector<IndexPath>& paths);
    const TreeSearchOperation* searchOperation() const { return searchOperation_.get(); }

    // The expand and select rules of the rows.
    virtual bool shouldExpandItem(const OutlineNode& node) const;
    // Beeps and refuses while a map edit runs.
    bool shouldSelectItem(const OutlineNode* node) const;
    // True for category rows and the two group rows.
    bool isGroupItem(const OutlineNode& node) const { return node.isGroup(); }

    // The node of the single selected row; none unless exactly one row is selected.
    OutlineNode* selectedOutlineNode() const;

    // The copy animation: the first selected row's icon, in the outline view's viewport (the selected row's frame
    // when it shows no icon; empty without a selection), and its flight from there onto the target (the copy
    // button) over 0.75 s, ease in and out; the flying image goes when it lands. Nothing without a selection, an
    // icon, or a target inside this controller's window.
    QIcon selectedNodeImage() const;
    QRect selectedRowIconRect() const;
    void flySelectedImage(QWidget* target);
    static constexpr int flightDuration = 750;

    // Renaming in place: while typing the field turns red when the delegate refuses the trimmed name; at the end a
    // refused name is put back, an accepted one becomes the title and is reported.
    void nameDidChange(QLineEdit* field, OutlineNode* node);
    void nameDidEndEditing(QLineEdit* field, OutlineNode* node);
    // The text a group row's title field starts from (a group row shows its title in upper case); none starts from
    // the row's title.
    virtual std::optional<QString> editingStringValue(const OutlineNode& node) const {
        (void)node;
        return std::nullopt;
    }

    void setRepresentedObject(surfkit::ui::RepresentedObject object) override;

    // The alert on show while a removal waits for its answer (null otherwise).
    QMessageBox* removalAlert() const { return removalAlert_; }
    // The text of the alert for the nodes.
    static QString removalMessage(const std::vector<OutlineNode*>& nodes);

protected:
    QWidget* loadView() override;
    void viewDidLoad() override;
    // Adds the widgets under the outline (the base adds none).
    virtual void addViewsBelowOutline(QVBoxLayout* layout) { (void)layout; }
    void startObserving();
    void performRemoval(const std::vector<OutlineNode*>& nodes);

    std::unique_ptr<VariantUpdateOperation> updateOperation_;

private:
    void trackSelection();
    void editAddedRow();

    TreeController* tree_;
    OutlineView* outlineView_ = nullptr;
    OutlineItemDelegate* itemDelegate_ = nullptr;
    NodeViewControllerDelegate* delegate_ = nullptr;
    std::vector<platform::foundation::ObserverToken> observers_;
    bool tracking_ = false;
    std::vector<IndexPath> savedSelection_;
    std::vector<IndexPath> backupSelection_;
    int rowToAdd_ = -1;
    bool shouldExpand_ = true;
    bool needLaterImageRequest_ = false;
    std::unique_ptr<TreeSearchOperation> searchOperation_;
    bool isEditing_ = false;
    QMessageBox* removalAlert_ = nullptr;
};

} // namespace lumatex
