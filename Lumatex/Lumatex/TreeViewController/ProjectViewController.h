// The project outline of a document window's left pane: the group "Material Scenes" (one row per built-in material
// scene, with its variant rows) and the group "Project Scenes" (one row per user scene file, with its named nodes
// nested as in the scene). Below it the export-state control (keep, ignore, hide a node for export) and the add,
// delete, copy and paste buttons. A click on a row reaches the workspace through the tree controller's
// "selectionChangedNotification"; the workspace calls back through ProjectOutlinePane to keep the rows in step with
// the document.
//
// Registered as the storyboard scene "Main" / "ProjectViewController" (registerProjectOutline). Main thread only.
#pragma once

#include <QPointer>

#include "Lumatex/Lumatex/TreeViewController/NodeViewController.h"
#include "Lumatex/Lumatex/TreeViewController/ProjectOutlinePane.h"
#include "SurfkitCore/PBRDocument/PBRNodeState.h"

class QComboBox;
class QToolButton;

namespace surfkit::ui {
class SegmentedControl;
}

namespace lumatex {

class ProjectViewController : public NodeViewController, public ProjectOutlinePane {
    Q_OBJECT
public:
    static constexpr const char* materialScenesIdentifier = "1000";
    static constexpr const char* projectScenesIdentifier = "1001";
    // Segment images; segment 0 "InclusiveOn"/"InclusiveOff", 1 "ExclusiveOn"/"ExclusiveOff", 2 "HiddenOn"/"HiddenOff".
    static constexpr int inclusiveSegment = 0;
    static constexpr int exclusiveSegment = 1;
    static constexpr int hiddenSegment = 2;
    // The variant pop-up's fixed items.
    static constexpr int originalTag = -1;
    static constexpr int editTag = -2;

    explicit ProjectViewController(QObject* parent = nullptr);
    ~ProjectViewController() override;

    // The widgets under the outline (null before the view loaded).
    surfkit::ui::SegmentedControl* stateControl() const { return stateControl_; }
    QToolButton* addButton() const { return addButton_; }
    QToolButton* deleteButton() const { return deleteButton_; }
    QToolButton* copyButton() const { return copyButton_; }
    QToolButton* pasteButton() const { return pasteButton_; }
    // The variant pop-up of a node row (null when the row has none).
    QComboBox* variantPopup(const OutlineNode* node) const;

    // ProjectOutlinePane.
    OutlineTreeController* treeController() override;
    QWidget* outlineView() override;
    void setDelegate(NodeViewControllerDelegate* delegate) override { setNodeDelegate(delegate); }
    std::vector<IndexPath> savedSelection() const override { return saved(); }
    std::vector<IndexPath> backupSelection() const override { return backup(); }
    void setBackupSelection(std::vector<IndexPath> selection) override { setBackup(std::move(selection)); }
    void searchAction(const QString& text) override { search(text); }
    void insertProjectScenes(const std::vector<surfkit::PBRProjectScenePtr>& scenes) override;
    void rebuildProjectScene(const surfkit::PBRProjectScenePtr& scene, bool deep) override;
    void removeProjectScenes(const std::vector<surfkit::PBRProjectScenePtr>& scenes) override;
    void renameItem(const surfkit::ConfigurationSelection& at, const std::string& from, const std::string& to) override;
    void selectProjectScene(const surfkit::PBRProjectScenePtr& scene) override;
    void selectNode(const platform::scene::NodePtr& node, const surfkit::PBRProjectScenePtr& in) override;
    void selectMaterialVariant(const platform::scene::NodePtr& node, const surfkit::ConfigurationSelection& selection,
                               const surfkit::PBRProjectScenePtr& in) override;
    void updateVariants(const platform::scene::NodePtr& node, const surfkit::ConfigurationSelection& selection,
                        const surfkit::PBRProjectScenePtr& in) override;
    surfkit::PBRProjectScenePtr enclosingProjectScene() const override;
    std::optional<IndexPath> indexPath(const surfkit::ConfigurationSelection& selection) const override {
        return indexPathFor(selection);
    }
    std::shared_ptr<surfkit::SceneNode> sceneNodeFor(const void* object,
                                                     const surfkit::PBRProjectScenePtr& in) const override;

    // Group 1 with the scene index, else group 0; then material and (with a material) variant index.
    static IndexPath indexPathFor(const surfkit::ConfigurationSelection& selection);
    // The selection of a row under "Material Scenes" ([0, m] or [0, m, v]); none for any other path.
    static std::optional<surfkit::ConfigurationSelection> selectionForIndexPath(const std::optional<IndexPath>& path);

    // The export-state control's click on a segment.
    void stateControlAction(int segment);
    void updateStateControl();
    void updateButtons();
    void deleteItem();
    void deleteKeyPressed() override { deleteItem(); }
    void copyMaterial();
    // The scene node of the single selected row; none otherwise.
    platform::scene::NodePtr singleSelectedItem() const;

    std::optional<QString> selectedItemTitle() const override;
    void selectionDidChange() override;
    std::optional<surfkit::ConfigurationSelection> dragSelection(const OutlineNode& node) const override;
    std::optional<std::filesystem::path> url(const OutlineNode& node) const override;

    // Row building.
    void addGroups();
    void insertProjectSceneRow(const surfkit::PBRProjectScenePtr& scene);
    void loadProjectSceneRows(const surfkit::PBRProjectScenePtr& scene);
    OutlineNode* makeOutlineNode(const surfkit::PBRProjectScenePtr& scene, const IndexPath& path, bool addNodeRows);
    void addChildRows(const std::vector<platform::scene::NodePtr>& nodes, const IndexPath& path,
                      const surfkit::PBRProjectScenePtr& scene);
    void makeVariantNodes(const std::vector<surfkit::MaterialVariant>& variants,
                          const std::optional<surfkit::ConfigurationSelection>& selection, const IndexPath& path);
    void showNodeStates(OutlineNode& row);

    // Searches over the rows.
    OutlineNode* rowForProjectScene(const surfkit::PBRProjectScenePtr& scene) const;
    OutlineNode* rowForSceneNode(const platform::scene::NodePtr& node, OutlineNode* from) const;
    std::optional<IndexPath> indexPathOfSceneNodeInScene(const platform::scene::NodePtr& node,
                                                         const surfkit::PBRProjectScenePtr& scene) const;
    std::optional<IndexPath> indexPathOfSceneNodeInUserScenes(const platform::scene::NodePtr& node) const;

    bool ignoresNextNodeStateEcho() const { return ignoreNotification_; }

protected:
    void viewDidLoad() override;
    void addViewsBelowOutline(QVBoxLayout* layout) override;

private:
    void nodeStateChanged(const platform::foundation::Notification& notification);
    void refreshVariantPopups();
    void fillVariantPopup(QComboBox* popup, const std::shared_ptr<surfkit::SceneNode>& sceneNode);
    void variantChosen(QComboBox* popup, const std::shared_ptr<surfkit::SceneNode>& sceneNode, int tag);

    surfkit::ui::SegmentedControl* stateControl_ = nullptr;
    QToolButton* addButton_ = nullptr;
    QToolButton* deleteButton_ = nullptr;
    QToolButton* copyButton_ = nullptr;
    QToolButton* pasteButton_ = nullptr;
    bool ignoreNotification_ = false;
    int sceneDepth_ = 0;
    bool popupRefreshQueued_ = false;
    platform::foundation::ObserverToken nodeStateObserver_;
};

// Registers the controller as the storyboard scene "Main" / "ProjectViewController".
void registerProjectOutline();

} // namespace lumatex
