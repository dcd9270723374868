// The scene material browser below the left pane's outlines: the first column ("Scene Materials") lists the
// material names of the document's selected project scene, the second ("Used by Nodes") the nodes that use the
// material selected in the first. Everything shown is read from that scene's material tree afresh on every reload;
// the controller keeps only the names it last announced.
//
// A click in either column is announced to the workspace when the selected names change:
// "materialSelectionChangedNotification" and "nodeSelectionChangedNotification", each with the controller (as a
// const MaterialListPane*) as object and no user info; the workspace reads the choice back with selectedMaterials()
// and selectedNodesInBrowser(). The workspace's own requests (selectMaterials, selectMaterialsOfNode) change the
// browser on the main queue and announce nothing. Between "editStartNotification" and "editEndNotification" (a map
// is being edited) every click is refused with a beep and each column keeps its own row.
//
// Made from the storyboard scene "Main" / "MaterialListViewController" (registerMaterialList). Main thread only.
#pragma once

#include <QString>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Lumatex/Lumatex/TreeViewController/MaterialListPane.h"
#include "Platform/Foundation/NotificationCenter.h"
#include "SurfkitUI/PBRInspector/NodeMaterialsSelection.h"
#include "SurfkitUI/PBRInspector/PBRDocumentViewController.h"

namespace surfkit {
class MaterialTree;
}

namespace lumatex {

class TwoColumnBrowser;

class MaterialListViewController : public surfkit::ui::PBRDocumentViewController,
                                   public MaterialListPane,
                                   public surfkit::ui::NodeMaterialsSelection {
    Q_OBJECT
public:
    static constexpr const char* materialsTitle = "Scene Materials";
    static constexpr const char* nodesTitle = "Used by Nodes";

    explicit MaterialListViewController(QObject* parent = nullptr);
    ~MaterialListViewController() override;

    // Null until the view has loaded.
    TwoColumnBrowser* browser() const { return browser_; }
    bool isEditing() const { return isEditing_; }
    bool supressSelection() const { return supressSelection_; }
    const std::optional<std::vector<std::string>>& currentMaterialSelection() const {
        return currentMaterialSelection_;
    }
    const std::optional<std::vector<std::string>>& currentNodeSelection() const { return currentNodeSelection_; }

    // The browser's action, after every click in it: announces the material and the node names when they changed.
    void browserCellSelected();
    // The rows a change of a column's selection leaves selected: the first proposed row; while a map is edited
    // (with a beep) the column's own selection.
    std::vector<int> selectionIndexesForProposedSelection(const std::vector<int>& proposed, int column) const;
    // Reloads the first column from the tree now (the second follows the first's selection).
    void loadColumnZero();

    // MaterialListPane
    void reloadBrowserAsync() override;
    std::optional<std::vector<platform::scene::NodePtr>> selectedNodesInBrowser() const override;
    void selectMaterials(const std::vector<platform::scene::MaterialPtr>& materials) override;
    void selectMaterialsOfNode(const platform::scene::NodePtr& node) override;

    // NodeMaterialsSelection: the tree's materials of the names last announced; none when there are none.
    std::optional<std::vector<platform::scene::MaterialPtr>> selectedMaterials() const override;
    QWidget* selectionView() const override;

    // The text a node is listed with: its name, or "<untitled_node>".
    static QString displayName(const platform::scene::NodePtr& node);

protected:
    QWidget* loadView() override;
    void viewDidLoad() override;

private:
    // The material tree of the document's selected project scene; none without document, scene or tree.
    std::shared_ptr<surfkit::MaterialTree> tree() const;
    // The tree's name at a first-column row, when that row still shows it.
    std::optional<std::string> materialNameAt(int row) const;
    void reloadNodeColumn();
    // Runs a change of the browser's selection on the main queue, with the action's announcements held back.
    void changeSelectionLater(std::function<void()> change);

    TwoColumnBrowser* browser_ = nullptr;
    bool isEditing_ = false;
    bool supressSelection_ = false;
    std::optional<std::vector<std::string>> currentMaterialSelection_;
    std::optional<std::vector<std::string>> currentNodeSelection_;
    platform::foundation::ObserverToken editStartObserver_;
    platform::foundation::ObserverToken editEndObserver_;
    // Keeps queued work from running after the controller has gone.
    std::shared_ptr<char> lifetime_ = std::make_shared<char>();
};

// Puts the browser under the storyboard scene "Main" / "MaterialListViewController".
void registerMaterialList();

} // namespace lumatex
