// The outline controller of the material library: categories, sub-categories and materials of a MaterialLibraryTree
// as rows, the folders on disk kept in step with what the user does (add, rename and remove folders, remove, copy and
// paste materials), the add, delete, copy and paste buttons, the library's context menu, and the request to save the
// current material into a chosen category ("saveMaterialNotification", answered by the workspace).
//
// The library tab's LibraryViewController hands in the tree scanned from disk; the add-to-library sheet's
// AddToLibraryController the category tree of the settings. A row's represented object is a
// std::shared_ptr<surfkit::MaterialLibraryNode> that holds its file or folder path. Main thread only.
#pragma once

#include <QPointer>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Lumatex/Lumatex/TreeViewController/NodeViewController.h"
#include "Lumatex/Lumatex/TreeViewController/NodeViewControllerDelegate.h"
#include "Platform/Foundation/FileWrapper.h"
#include "SurfkitCore/PBRLibrary/MaterialLibraryTree.h"

class QAction;
#include <QToolButton>

namespace lumatex {

class MaterialLibraryViewController : public NodeViewController, public NodeViewControllerDelegate {
    Q_OBJECT
public:
    static constexpr const char* saveMaterialNotification = "saveMaterialNotification";
    static constexpr const char* pathKey = "Path";                     // std::filesystem::path
    static constexpr const char* nodeKey = "Node";                     // surfkit::MaterialLibraryNode
    static constexpr const char* windowKey = "Window";                 // QWidget*
    static constexpr const char* documentWindowKey = "DocumentWindow"; // QWidget*
    // The alerts' messages.
    static constexpr const char* createFailedMessage = "Cannot create folder";
    static constexpr const char* renameFailedMessage = "Cannot rename folder";
    static constexpr const char* removeFailedMessage = "Cannot remove folder";
    static constexpr const char* replaceFailedMessage = "Cannot replace material!";
    static constexpr const char* importFailedMessage = "Import failed";

    // Shows the application's alert (message, the error's description); tests record them instead.
    using AlertPresenter = std::function<void(const std::string& message, std::exception_ptr error)>;
    static void setAlertPresenter(AlertPresenter presenter);
    static void showAlert(const std::string& message, std::exception_ptr error);

    explicit MaterialLibraryViewController(QObject* parent = nullptr);
    ~MaterialLibraryViewController() override;

    // The buttons under the outline (null before the view loaded).
    QToolButton* addButton() const { return addButton_; }
    QToolButton* deleteButton() const { return deleteButton_; }
    QToolButton* copyButton() const { return copyButton_; }
    QToolButton* pasteButton() const { return pasteButton_; }
    // The outline's own copy and paste commands (Ctrl+C, Ctrl+V while the outline has the focus).
    QAction* copyAction() const { return copyAction_; }
    QAction* pasteAction() const { return pasteAction_; }

    // The tree on display; every assignment rebuilds the rows.
    const std::optional<surfkit::MaterialLibraryTree>& libraryTree() const { return libraryTree_; }
    void setLibraryTree(std::optional<surfkit::MaterialLibraryTree> tree);
    // The folder a library row is made in: the library folder, unless a test gives another.
    std::filesystem::path libraryFolder() const;
    void setLibraryFolder(std::optional<std::filesystem::path> folder) { libraryFolder_ = std::move(folder); }

    // A folder this controller has just made or renamed: the next rebuild finds its row and asks for it to be
    // selected (updateSelection).
    const std::optional<std::filesystem::path>& willCreateFolderAtPath() const { return willCreateFolderAtPath_; }
    const std::vector<IndexPath>& updateSelection() const { return updateSelection_; }
    void setUpdateSelection(std::vector<IndexPath> paths) { updateSelection_ = std::move(paths); }
    bool supressSelection() const { return supressSelection_; }

    // The rows' context menu: for one category, sub-category or material row its reveal, preview and open items,
    // rename, the add-category items and the remove item.
    QMenu* outlineViewMenuForRows(OutlineView* view, const std::vector<int>& rows) override;
    // Appends the add-category items for the one row (a category or sub-category) to the menu.
    void addCategoryItems(QMenu* menu, const std::vector<int>& rows);

    // Makes the folder of a menu's category (the title) in the library folder, or in the category folder of the
    // row's category or sub-category; nothing when something is there already.
    virtual void createCategoryFolder(const QString& title);
    virtual void createSubcategoryFolder(const QString& title, int row);
    virtual void updateButtons();
    virtual void refreshOnAppear();
    virtual void loadLibraryTree() {}
    // Makes the folder (with its parents) and posts "saveMaterialNotification"; a folder that cannot be made (or no
    // document window) is shown as "Cannot create folder".
    virtual void postSaveMaterial(const std::filesystem::path& folder, const surfkit::MaterialLibraryNode& node);
    // Asks for the current material to be saved into the selected category's folder; with confirm, a missing
    // folder is made only after "Create".
    virtual void saveMaterialToSelection(bool confirm);
    virtual void addGroupAtSelection();
    // The library node of the single selected row (null for none or several rows).
    virtual void libraryNodeSelected(const std::shared_ptr<surfkit::MaterialLibraryNode>& node, OutlineNode* row) {
        (void)node, (void)row;
    }

    void addCategory(OutlineNode& node, bool asSubcategory) override;
    void resetContents() override;
    void selectionDidChange() override;

    // Writes the first selected material's file or package to the clipboard; false when nothing was written.
    bool copyMaterialFile();
    // Writes a pasted material into the selected row's folder under its configuration's name, asking first when
    // one of that name is there. Throws the document's read error, libraryImportError for a material without name,
    // and the write's error.
    void pasteMaterial(const platform::foundation::FileWrapperPtr& wrapper);
    // The paste command: the clipboard's material to pasteMaterial; an error (also a clipboard whose files are no
    // package) is shown as "Import failed".
    void pasteFromClipboard();
    // Deletes the rows' folders and packages (after a second question for folders with content and materials).
    void removeLibraryItems(const std::vector<OutlineNode*>& rows);

    // The name of the selected row's library node.
    std::optional<QString> selectedLibraryNodeName() const;
    // A category's title field edits its folder's name, not the upper-case title the row shows.
    std::optional<QString> editingStringValue(const OutlineNode& node) const override;

    // NodeViewControllerDelegate.
    bool shouldRenameNode(QTreeView* outlineView, const OutlineNode& node, const QString& name) override;
    void didRenameNode(QTreeView* outlineView, OutlineNode& node) override;
    void didAddNode(QTreeView* outlineView, OutlineNode& node, const std::vector<int>& path) override;
    bool canRemoveNodes(QTreeView*, const std::vector<OutlineNode*>&) override { return true; }
    void removeNodes(QTreeView* outlineView, const std::vector<OutlineNode*>& nodes) override;

    // One library node as its row.
    static std::unique_ptr<OutlineNode> makeLibraryOutlineNode(const surfkit::MaterialLibraryNode& node);

protected:
    void viewDidLoad() override;
    void addViewsBelowOutline(QVBoxLayout* layout) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void rebuildOutline();
    virtual void handleTreeSelectionChange();
    // The window the document workspace belongs to: the sheet's parent window, else the view's own.
    QWidget* documentWindow();

private:
    void writeMaterial(const platform::foundation::FileWrapperPtr& wrapper, const std::filesystem::path& target);
    void replaceMaterial(const platform::foundation::FileWrapperPtr& wrapper, const std::filesystem::path& target);
    void removeNodeFolders(const std::vector<std::filesystem::path>& folders);
    void createFolder(const std::filesystem::path& folder);
    // The row (now named by its title) and the rows below it, whose folder moved from one path to the other.
    void movedLibraryRows(OutlineNode& row, const std::filesystem::path& from, const std::filesystem::path& to);

    bool supressSelection_ = true;
    QPointer<QToolButton> addButton_;
    QPointer<QToolButton> deleteButton_;
    QPointer<QToolButton> copyButton_;
    QPointer<QToolButton> pasteButton_;
    QAction* copyAction_ = nullptr;
    QAction* pasteAction_ = nullptr;
    std::optional<std::filesystem::path> willCreateFolderAtPath_;
    std::vector<IndexPath> updateSelection_;
    std::optional<surfkit::MaterialLibraryTree> libraryTree_;
    std::optional<std::filesystem::path> libraryFolder_;
    platform::foundation::ObserverToken selectionObserver_;
};

} // namespace lumatex
