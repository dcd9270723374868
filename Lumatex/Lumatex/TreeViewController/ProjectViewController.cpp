/*
 * Builds and maintains the rows of the project outline: built-in scenes with their variants under
 * the first group, user scenes with their node trees under the second. Workspace calls find a row
 * by scene, node or index path and then change, select or rebuild it. Export states travel both
 * ways: a click on the state control changes row flags and then the document, and the document's
 * notification is copied back into the rows. Changes to the model queue a pass that brings the
 * variant pop-ups in line with the rows. The groups have to go in first, since the index paths
 * built here count on their positions 0 and 1.
 */
#include "Lumatex/Lumatex/TreeViewController/ProjectViewController.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QToolButton>
#include <QUuid>
#include <QVBoxLayout>
#include <algorithm>

#include "Lumatex/Lumatex/TreeViewController/OutlineItemDelegate.h"
#include "Lumatex/Lumatex/TreeViewController/OutlineView.h"
#include "Platform/Foundation/Localized.h"
#include "Platform/Scene/Geometry.h"
#include "Platform/Scene/Material.h"
#include "SurfkitCore/PBRDocument/PBRDocument.h"
#include "SurfkitCore/PBRDocument/PBRSceneExtensions.h"
#include "SurfkitCore/PBRDocument/Pasteboard.h"
#include "SurfkitCore/PBRLibrary/SceneNode.h"
#include "SurfkitCore/PBRLibrary/VariantNode.h"
#include "SurfkitUI/Controls/SegmentedControl.h"
#include "SurfkitUI/Controls/Storyboard.h"

namespace lumatex {

namespace {

using surfkit::ConfigurationSelection;
using surfkit::PBRNodeState;
using surfkit::PBRProjectScenePtr;
using ChangeType = surfkit::PBRNodeState::ChangeType;

QString newIdentifier() {
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

QString text(const char* english) {
    return QString::fromStdString(platform::foundation::localized(english));
}

// Two scene objects that compare equal count as the same scene, so a row is still found when the
// caller holds another object for it. A null scene matches nothing, which lets callers use the
// scene freely once a row was found.
bool sameScene(const PBRProjectScenePtr& a, const PBRProjectScenePtr& b) {
    return a && b && (a == b || *a == *b);
}

// The null check matters: group and variant rows have no scene node either, and without it a null
// node would match the first of them.
bool standsFor(const OutlineNode& row, const platform::scene::NodePtr& node) {
    return node && row.sceneKitNode() == node;
}

// The row is titled by its file name when the scene has a file, otherwise by its label.
std::unique_ptr<OutlineNode> sceneRow(const PBRProjectScenePtr& scene) {
    auto row = std::make_unique<OutlineNode>(OutlineNodeType::scene, QString(), scene);
    if (scene->url()) {
        row->url = scene->url();
        row->title = QString::fromStdString(scene->url()->filename().string());
    } else {
        row->title = QString::fromStdString(scene->label());
    }
    return row;
}

std::unique_ptr<OutlineNode> nodeRow(const platform::scene::NodePtr& node,
                                     std::optional<std::vector<surfkit::MaterialVariant>> variants,
                                     std::optional<ConfigurationSelection> selection) {
    // A missing variant list and an empty one both become an empty list, which later means that
    // the row gets no pop-up.
    auto sceneNode = std::make_shared<surfkit::SceneNode>(
        node, variants && !variants->empty() ? std::move(*variants) : std::vector<surfkit::MaterialVariant>{},
        std::move(selection));
    OutlineNodeType type = OutlineNodeType::unknown;
    // The first match wins: a node with both a geometry and a light becomes a geometry row. A node
    // with none of the three, such as a plain group, stays unknown.
    if (node->geometry())
        type = OutlineNodeType::geometry;
    else if (node->light())
        type = OutlineNodeType::light;
    else if (node->camera())
        type = OutlineNodeType::camera;
    auto row =
        std::make_unique<OutlineNode>(type, QString::fromStdString(node->name().value_or(std::string())), sceneNode);
    // Starts from the scene node's own visibility; a hidden state recorded in the document can
    // replace it afterwards in showNodeStates.
    row->setHidden(node->isHidden());
    return row;
}

} // namespace

ProjectViewController::ProjectViewController(QObject* parent) : NodeViewController(parent) {}

ProjectViewController::~ProjectViewController() {
    // The observer's callback captures this object, so it has to go before the object does.
    nodeStateObserver_.remove();
}

OutlineTreeController* ProjectViewController::treeController() {
    return treeControllerObject();
}

QWidget* ProjectViewController::outlineView() {
    view();
    return outline();
}

void ProjectViewController::addViewsBelowOutline(QVBoxLayout* layout) {
    stateControl_ = new surfkit::ui::SegmentedControl;
    stateControl_->setObjectName(QStringLiteral("stateControl"));
    // Momentary tracking keeps no segment pressed. Whether a state is on is shown by the segment's
    // image, which updateStateControl swaps.
    stateControl_->setTrackingMode(surfkit::ui::SegmentedControl::TrackingMode::momentary);
    stateControl_->setSegmentCount(3);
    // The position in both arrays is the segment number that stateControlAction receives, so the
    // order has to agree with the inclusive, exclusive and hidden segment constants.
    const char* images[] = {"InclusiveOff", "ExclusiveOff", "HiddenOff"};
    const char* tips[] = {"Keep node and all children but exclude siblings for export",
                          "Exclude node and all children from export", "Node will be marked as hidden for export"};
    for (int segment = 0; segment < 3; ++segment) {
        stateControl_->setImage(outlineImage(QString::fromLatin1(images[segment])), segment);
        stateControl_->setToolTip(text(tips[segment]), segment);
        stateControl_->setTag(segment, segment);
        // The segments stay disabled until updateStateControl finds a selected row with a scene
        // node.
        stateControl_->setEnabled(false, segment);
    }
    connect(stateControl_, &surfkit::ui::SegmentedControl::segmentClicked, this,
            [this](int segment) { stateControlAction(segment); });

    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(6, 0, 6, 6);
    buttons->setSpacing(2);
    // The desktop theme's image, else the package's own: a text would not fit beside the state control.
    auto makeButton = [&](const char* name, const char* theme, const char* image, const char* tip) {
        auto* button = new QToolButton;
        button->setObjectName(QLatin1String(name));
        button->setIcon(QIcon::fromTheme(QLatin1String(theme), outlineImage(QLatin1String(image))));
        // The words serve as a last resort, when neither the theme nor the package yields an icon.
        if (button->icon().isNull()) button->setText(text(tip));
        button->setToolTip(text(tip));
        button->setAutoRaise(true);
        buttons->addWidget(button);
        return button;
    };
    addButton_ = makeButton("addButton", "list-add", "AddTemplate", "Add");
    deleteButton_ = makeButton("deleteButton", "list-remove", "RemoveTemplate", "Delete");
    copyButton_ = makeButton("copyButton", "edit-copy", "CopyTemplate", "Copy Material");
    pasteButton_ = makeButton("pasteButton", "edit-paste", "PasteTemplate", "Paste Material");
    buttons->addStretch(1);
    buttons->addWidget(stateControl_);
    connect(deleteButton_, &QToolButton::clicked, this, [this] { deleteItem(); });
    connect(copyButton_, &QToolButton::clicked, this, [this] { copyMaterial(); });
    layout->addLayout(buttons);
}

void ProjectViewController::viewDidLoad() {
    NodeViewController::viewDidLoad();
    addGroups();
    // Observes the notification from whatever object posts it; nodeStateChanged compares the
    // sender with the current document, so the observer need not be renewed when the document
    // changes.
    nodeStateObserver_ = platform::foundation::NotificationCenter::defaultCenter().addObserver(
        surfkit::PBRDocument::NodeStateChangedNotification, nullptr,
        [this](const platform::foundation::Notification& notification) { nodeStateChanged(notification); });
    OutlineModel* model = treeControllerObject()->model();
    // New, removed or reloaded rows can each need a pop-up added, refilled or taken away. These
    // connections follow addGroups, so inserting the two groups queues no refresh.
    for (auto signal : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved})
        connect(model, signal, this, [this] { refreshVariantPopups(); });
    connect(model, &QAbstractItemModel::dataChanged, this, [this] { refreshVariantPopups(); });
    connect(model, &QAbstractItemModel::modelReset, this, [this] { refreshVariantPopups(); });
    updateButtons();
}

void ProjectViewController::addGroups() {
    // The order fixes the top-level positions: material scenes at 0, project scenes at 1. Paths
    // such as {0, n} and {1, n} elsewhere in this class depend on it.
    for (auto [title, identifier] : {std::pair{&materialScenesTitle(), materialScenesIdentifier},
                                     std::pair{&projectScenesTitle(), projectScenesIdentifier}}) {
        sceneDepth_ = 0;
        setShouldExpand(true);
        auto group = std::make_unique<OutlineNode>(OutlineNodeType::container, *title);
        group->identifier = QString::fromLatin1(identifier);
        insertNode(std::move(group));
        treeControllerObject()->setSelectionIndexPaths({});
    }
}

// ---- Index paths and selections

IndexPath ProjectViewController::indexPathFor(const ConfigurationSelection& selection) {
    // The first number is the group, chosen by whether a scene index is set. Material 3 with
    // variant 0 and no scene gives {0, 3, 0}; scene 2 with material 1 gives {1, 2, 1}. A variant
    // without a material is left out.
    IndexPath path{selection.sceneIndex ? 1 : 0};
    if (selection.sceneIndex) path.push_back(static_cast<int>(*selection.sceneIndex));
    if (selection.materialIndex) {
        path.push_back(static_cast<int>(*selection.materialIndex));
        if (selection.variantIndex) path.push_back(static_cast<int>(*selection.variantIndex));
    }
    return path;
}

std::optional<ConfigurationSelection>
ProjectViewController::selectionForIndexPath(const std::optional<IndexPath>& path) {
    // Rows under "Project Scenes" stand for a scene or a node, which no configuration selection names.
    if (!path || path->size() < 2 || path->size() > 3 || path->front() != 0) return std::nullopt;
    // The path {0, 3} becomes material 3 without a variant, and {0, 3, 1} becomes material 3 with
    // variant 1. The group row {0} and anything deeper than a variant were turned away above.
    ConfigurationSelection selection(std::nullopt, (*path)[1], std::nullopt);
    if (path->size() == 3) selection.variantIndex = (*path)[2];
    return selection;
}

// ---- Row building

void ProjectViewController::insertProjectScenes(const std::vector<PBRProjectScenePtr>& scenes) {
    // Two passes put the built-in scenes in before the user scenes, however the list mixes them;
    // null entries are passed over.
    for (const auto& scene : scenes)
        if (scene && scene->isBuildInScene()) insertProjectSceneRow(scene);
    for (const auto& scene : scenes)
        if (scene && scene->isUserScene()) loadProjectSceneRows(scene);
}

// Appends to the first group without looking for an existing row of the scene, unlike
// loadProjectSceneRows, which reuses one.
void ProjectViewController::insertProjectSceneRow(const PBRProjectScenePtr& scene) {
    const auto& top = treeControllerObject()->contents();
    const int n = top.size() == 2 ? static_cast<int>(top[0]->childCount()) : 0;
    setShouldExpand(true);
    makeOutlineNode(scene, {0, n}, false);
}

void ProjectViewController::loadProjectSceneRows(const PBRProjectScenePtr& scene) {
    // Taken before rows go in, because an insertion may alter the selection; the queued step below
    // puts this one back.
    const std::vector<IndexPath> selected = treeControllerObject()->selectionIndexPaths();
    const auto& top = treeControllerObject()->contents();
    const int n = top.size() == 2 ? static_cast<int>(top[1]->childCount()) : 0;
    setShouldExpand(false);
    OutlineNode* row = rowForProjectScene(scene);
    if (!row) {
        row = makeOutlineNode(scene, {1, n}, true);
    } else {
        // The row was found by equality and may hold another object for the same scene, so it
        // takes the caller's. Its child rows are left as they are; rebuildProjectScene is the call
        // that makes them anew.
        row->representedObject = scene;
        treeControllerObject()->reload(row);
    }
    // A scene that is not loaded ends here: its row is in place, but nothing is expanded and no
    // selection is put back.
    if (!scene->isLoaded()) return;
    setShouldExpand(true);
    QPointer<ProjectViewController> self(this);
    const std::vector<IndexPath> afterInsert = treeControllerObject()->selectionIndexPaths();
    // Runs from the event loop after the current work has finished. With this object as the
    // context, the call is dropped if the controller is destroyed first.
    QMetaObject::invokeMethod(
        this,
        [this, row, selected, afterInsert] {
            // A selection made since the rows went in is newer than the one they found, and stays.
            const bool selectedSince = treeControllerObject()->selectionIndexPaths() != afterInsert;
            // The row may have gone meanwhile: find it again.
            auto path = treeControllerObject()->pathOf(row);
            if (path && outline()) {
                // The group is opened before the scene's row, which cannot show while its parent
                // is collapsed.
                outline()->expandIfAllowed(treeControllerObject()->model()->indexAt({path->front()}));
                outline()->expandIfAllowed(treeControllerObject()->model()->indexAt(*path));
            }
            if (!selectedSince) treeControllerObject()->setSelectionIndexPaths(selected);
        },
        Qt::QueuedConnection);
}

// Inserts the scene's row at the path, then fills it in one of two ways: with node rows when
// addNodeRows is set, or with variant rows for a built-in scene that has a configuration. Answers
// null when the insertion fails; a scene without content still gets its bare row.
OutlineNode* ProjectViewController::makeOutlineNode(const PBRProjectScenePtr& scene, const IndexPath& path,
                                                    bool addNodeRows) {
    auto row = sceneRow(scene);
    row->identifier = newIdentifier();
    if (!treeControllerObject()->insert(path, std::move(row))) return nullptr;
    if (addNodeRows) {
        if (scene->isLoaded() && scene->scene()) {
            sceneDepth_ = 1;
            // The children go in at position 0 below the new row. addChildRows and
            // makeVariantNodes both reuse this one path for every sibling.
            IndexPath first = path;
            first.push_back(0);
            if (auto root = surfkit::currentRootNode(*scene->scene())) addChildRows(root->childNodes(), first, scene);
        }
    } else if (auto document = this->document(); document && scene->isBuildInScene()) {
        const auto& configuration = document->configuration();
        // A built-in scene's label serves as the key of its material configuration and as an entry
        // in the list of materials.
        auto found = configuration.materialConfig.find(scene->label());
        if (found != configuration.materialConfig.end() && !found->second.variants().empty()) {
            std::optional<surfkit::Index> material;
            const auto& names = configuration.materials;
            // The position in the list becomes the material index: a label found third gives 2. A
            // label missing from the list leaves the index unset, and the variant rows are still
            // made.
            if (auto at = std::find(names.begin(), names.end(), scene->label()); at != names.end())
                material = static_cast<surfkit::Index>(at - names.begin());
            setShouldExpand(false);
            IndexPath first = path;
            first.push_back(0);
            makeVariantNodes(found->second.variants(), ConfigurationSelection(std::nullopt, material, std::nullopt),
                             first);
        }
    }
    // The row was moved into the tree, so its pointer is fetched back by path. The child rows went
    // in below it and did not shift it.
    return treeControllerObject()->nodeAt(path);
}

// Inserts the nodes backwards at one fixed path, so each new row pushes the earlier ones down. For
// A, B, C the insertions are C, B, A, and the display order ends as A, B, C. Rows already present
// at that level end up behind them.
void ProjectViewController::addChildRows(const std::vector<platform::scene::NodePtr>& nodes, const IndexPath& path,
                                         const PBRProjectScenePtr& scene) {
    if (nodes.empty()) return;
    ++sceneDepth_;
    auto document = this->document();
    for (auto it = nodes.rbegin(); it != nodes.rend(); ++it) {
        const platform::scene::NodePtr& node = *it;
        const auto& name = node->name();
        // Unnamed nodes, the default camera and the grid get no row, and their children are
        // skipped with them.
        if (!name || *name == surfkit::defaultCameraNodeName || *name == surfkit::PBRScene::GridNodeName) continue;
        surfkit::PBRDocument::NodeVariants variants;
        if (document) variants = document->variants(node, scene);
        auto row = nodeRow(node, std::move(variants.variants), std::move(variants.selection));
        row->identifier = newIdentifier();
        // Comes after nodeRow has set the hidden flag from the scene node, so that the document's
        // recorded states have the last word.
        showNodeStates(*row);
        // When the insertion fails, the children have to be skipped too: the path would name some
        // other row, and they would land under it.
        if (!treeControllerObject()->insert(path, std::move(row))) continue;
        const auto children = node->childNodes();
        if (!children.empty()) {
            // The recursion has to run before the next sibling goes in. Just now the path still
            // names this node's row; one insertion later it names another. With path {1, 0, 0},
            // the children go in at {1, 0, 0, 0}.
            IndexPath below = path;
            below.push_back(0);
            addChildRows(children, below, scene);
        }
    }
    --sceneDepth_;
}

void ProjectViewController::makeVariantNodes(const std::vector<surfkit::MaterialVariant>& variants,
                                             const std::optional<ConfigurationSelection>& selection,
                                             const IndexPath& path) {
    if (variants.empty()) return;
    ++sceneDepth_;
    auto document = this->document();
    // Counts down for the same reason as addChildRows: all rows go in at one path. The test comes
    // before the decrement, so three variants give 2, 1, 0 and the unsigned counter stops without
    // wrapping inside the loop.
    for (std::size_t i = variants.size(); i-- > 0;) {
        const surfkit::MaterialVariant& variant = variants[i];
        platform::imaging::BitmapPtr thumbnail;
        if (document) {
            // Thumbnails are looked up by variant name; a variant without one gets a null bitmap.
            const auto& thumbnails = document->thumbnails();
            if (auto found = thumbnails.find(variant.name); found != thumbnails.end() && found->second)
                thumbnail = found->second->thumbnail();
        }
        // Each row receives its own copy of the selection with its variant number, which is the
        // position in the list and not the order of insertion. Without a selection the row carries
        // none.
        std::optional<ConfigurationSelection> rowSelection = selection;
        if (rowSelection) rowSelection->variantIndex = static_cast<surfkit::Index>(i);
        auto row =
            std::make_unique<OutlineNode>(OutlineNodeType::variant, QString::fromStdString(variant.name),
                                          std::make_shared<surfkit::VariantNode>(variant, thumbnail, rowSelection));
        row->identifier = newIdentifier();
        treeControllerObject()->insert(path, std::move(row));
    }
    ++sceneDepth_;
}

// Copies the document's recorded states into the row's flags. A kind of state that is not recorded
// leaves its flag untouched, and a row without a scene node or states is left alone.
void ProjectViewController::showNodeStates(OutlineNode& row) {
    const platform::scene::NodePtr node = row.sceneKitNode();
    auto document = this->document();
    if (!node || !document) return;
    const auto states = document->nodeStates(node);
    if (!states) return;
    for (const PBRNodeState& state : *states) {
        switch (state.type) {
        case ChangeType::keepNode:
            // Switching on goes through setKept, which excludes ignoring; switching off takes away
            // just this flag. If keeping and ignoring are both recorded as on, the later entry
            // wins.
            if (state.isOn(ChangeType::keepNode))
                row.setKept(true);
            else
                row.flags.remove(OutlineNodeFlag::keepNode);
            break;
        case ChangeType::ignoreNode:
            if (state.isOn(ChangeType::ignoreNode))
                row.setIgnored(true);
            else
                row.flags.remove(OutlineNodeFlag::ignoreNode);
            break;
        case ChangeType::isHidden:
            row.setHidden(state.isOn(ChangeType::isHidden));
            break;
        }
    }
}

// ---- Searches

OutlineNode* ProjectViewController::rowForProjectScene(const PBRProjectScenePtr& scene) const {
    // Looks at the direct children of the groups, where scene rows live, and not below them. A
    // null scene finds nothing.
    for (const auto& group : treeControllerObject()->contents())
        for (const auto& child : group->children())
            if (sameScene(child->objectAs<surfkit::PBRProjectScene>(), scene)) return child.get();
    return nullptr;
}

// Searches depth-first and tests the starting row itself. Accepting a null start lets callers pass
// the result of rowForProjectScene without a check.
OutlineNode* ProjectViewController::rowForSceneNode(const platform::scene::NodePtr& node, OutlineNode* from) const {
    if (!from) return nullptr;
    if (standsFor(*from, node)) return from;
    for (const auto& child : from->children())
        if (OutlineNode* found = rowForSceneNode(node, child.get())) return found;
    return nullptr;
}

std::optional<IndexPath> ProjectViewController::indexPathOfSceneNodeInScene(const platform::scene::NodePtr& node,
                                                                            const PBRProjectScenePtr& scene) const {
    OutlineNode* found = rowForSceneNode(node, rowForProjectScene(scene));
    return found ? treeControllerObject()->pathOf(found) : std::nullopt;
}

std::optional<IndexPath>
ProjectViewController::indexPathOfSceneNodeInUserScenes(const platform::scene::NodePtr& node) const {
    // Scenes are tried in display order and the first hit wins. A node that has its row under
    // another kind of scene yields none.
    for (const auto& group : treeControllerObject()->contents())
        for (const auto& child : group->children()) {
            auto scene = child->objectAs<surfkit::PBRProjectScene>();
            if (!scene || !scene->isUserScene()) continue;
            if (OutlineNode* found = rowForSceneNode(node, child.get())) return treeControllerObject()->pathOf(found);
        }
    return std::nullopt;
}

// ---- Calls of the workspace

void ProjectViewController::removeProjectScenes(const std::vector<PBRProjectScenePtr>& scenes) {
    // Each path is worked out just before its removal, because taking out one row shifts the
    // numbers of those after it.
    for (const auto& scene : scenes)
        if (OutlineNode* row = rowForProjectScene(scene))
            treeControllerObject()->remove({*treeControllerObject()->pathOf(row)});
}

void ProjectViewController::selectProjectScene(const PBRProjectScenePtr& scene) {
    if (!scene) return;
    setShouldExpand(scene->isLoaded());
    // Without a row for the scene, the present selection stays.
    if (OutlineNode* row = rowForProjectScene(scene))
        treeControllerObject()->setSelectionIndexPaths({*treeControllerObject()->pathOf(row)});
}

void ProjectViewController::selectNode(const platform::scene::NodePtr& node, const PBRProjectScenePtr& in) {
    setShouldExpand(true);
    if (auto path = indexPathOfSceneNodeInScene(node, in)) {
        if (outline())
            for (std::size_t depth = 1; depth < path->size(); ++depth)
                outline()->expandIfAllowed(
                    treeControllerObject()->model()->indexAt(IndexPath(path->begin(), path->begin() + long(depth))));
        treeControllerObject()->setSelectionIndexPaths({*path});
    }
}

void ProjectViewController::selectMaterialVariant(const platform::scene::NodePtr& node,
                                                  const ConfigurationSelection& selection,
                                                  const PBRProjectScenePtr& in) {
    setShouldExpand(true);
    if (!in) return;
    // A built-in scene is selected by its own row or a variant row below it. User scenes, and
    // built-in ones without a row, fall through to the node at the end.
    OutlineNode* row = in->isBuildInScene() ? rowForProjectScene(in) : nullptr;
    if (row) {
        IndexPath path = *treeControllerObject()->pathOf(row);
        if (selection.variantIndex) {
            if (auto document = this->document()) {
                const auto& configs = document->configuration().materialConfig;
                auto found = configs.find(in->label());
                // The path is lengthened only if the variant number lies within the configured
                // list and the row found there really is a variant. With two variants, 0 and 1
                // pass and 2 does not; in that case the scene's row is selected instead.
                if (found != configs.end() && *selection.variantIndex >= 0 &&
                    *selection.variantIndex < static_cast<surfkit::Index>(found->second.variants().size())) {
                    IndexPath variant = path;
                    variant.push_back(static_cast<int>(*selection.variantIndex));
                    OutlineNode* variantRow = treeControllerObject()->nodeAt(variant);
                    if (variantRow && variantRow->objectAs<surfkit::VariantNode>()) path = variant;
                }
            }
        }
        if (outline()) outline()->expandIfAllowed(treeControllerObject()->model()->indexAt({path.front()}));
        treeControllerObject()->setSelectionIndexPaths({path});
        return;
    }
    if (node) selectNode(node, in);
}

void ProjectViewController::renameItem(const ConfigurationSelection& at, const std::string& from,
                                       const std::string& to) {
    OutlineNode* row = treeControllerObject()->nodeAt(indexPathFor(at));
    if (!row) return;
    // The label is written only when it differs. The row's title needs no change, since a scene
    // row displays its scene's label.
    if (auto scene = row->objectAs<surfkit::PBRProjectScene>(); scene && scene->label() != to) scene->setLabel(to);
    // The old name has to match still, so a variant that was already renamed, or that now sits at
    // this path after a change of rows, is left as it is.
    if (auto variant = row->objectAs<surfkit::VariantNode>(); variant && variant->variant().name == from) {
        surfkit::MaterialVariant renamed = variant->variant();
        renamed.name = to;
        variant->setVariant(renamed);
        row->title = QString::fromStdString(to);
    }
    QMetaObject::invokeMethod(
        this,
        [this, row] {
            // The reload is queued, and the row may have been removed by then. Looking for its
            // path first tells whether it is still in the tree.
            if (treeControllerObject()->pathOf(row)) treeControllerObject()->reload(row);
        },
        Qt::QueuedConnection);
}

void ProjectViewController::rebuildProjectScene(const PBRProjectScenePtr& scene, bool deep) {
    OutlineNode* row = rowForProjectScene(scene);
    // A row is found only for a scene that is not null, so the scene may be used after this test.
    // A scene that is not loaded keeps the rows it has.
    if (!row || !scene->isLoaded() || !scene->scene()) return;
    row->representedObject = scene;
    row->title = QString::fromStdString(scene->label());
    if (!deep) {
        treeControllerObject()->reload(row);
        return;
    }
    sceneDepth_ = 0;
    setShouldExpand(true);
    const IndexPath path = *treeControllerObject()->pathOf(row);
    auto clearChildren = [&] {
        std::vector<IndexPath> children;
        // Lists the children from last to first: removing child 2, then 1, then 0 leaves the paths
        // still to come valid, whereas starting at 0 would shift them.
        for (int i = static_cast<int>(row->childCount()); i-- > 0;) {
            IndexPath child = path;
            child.push_back(i);
            children.push_back(child);
        }
        treeControllerObject()->remove(children);
    };
    IndexPath first = path;
    first.push_back(0);
    if (scene->isUserScene()) {
        clearChildren();
        if (auto root = surfkit::currentRootNode(*scene->scene())) addChildRows(root->childNodes(), first, scene);
        return;
    }
    auto document = this->document();
    // The variants come from the material selected in the document's configuration, not from a
    // look-up by this scene's label as in makeOutlineNode. The caller therefore has to rebuild the
    // scene that the selection belongs to.
    std::optional<surfkit::MaterialConfig> config =
        document ? document->configuration().selectedMaterialConfig() : std::nullopt;
    // Tested before the children are cleared, so that a missing configuration leaves the old
    // variant rows standing.
    if (!config) {
        treeControllerObject()->reload(row);
        return;
    }
    clearChildren();
    makeVariantNodes(config->variants(), document->configuration().selection, first);
}

void ProjectViewController::updateVariants(const platform::scene::NodePtr& node,
                                           const ConfigurationSelection& selection, const PBRProjectScenePtr& in) {
    auto document = this->document();
    if (!document) return;
    auto variants = document->variants(node, in);
    // No variant list for the node means there is nothing to refresh, and an update already under
    // way is left to finish.
    if (!variants.variants) return;
    OutlineNode* row = rowForProjectScene(in);
    if (!row || !in->isLoaded()) return;
    // A newer request replaces the one before it. The old operation is cancelled even when the
    // scene's row has no children and no new one starts.
    if (updateOperation_) updateOperation_->cancel();
    updateOperation_.reset();
    if (row->childCount() == 0) return;
    // Rows made before the scene had a record in the document's configuration (its first display) know no
    // selection yet; they take theirs now, so that the update below finds the rows of the node's material.
    std::function<void(const OutlineNode&)> fillSelections = [&](const OutlineNode& parent) {
        for (const auto& child : parent.children()) {
            // Descends before testing the row, because the tests below skip to the next child and
            // would otherwise cut off its descendants.
            fillSelections(*child);
            auto sceneNode = child->objectAs<surfkit::SceneNode>();
            // A row that already knows its scene index keeps its selection and variants.
            if (!sceneNode || (sceneNode->selection() && sceneNode->selection()->sceneIndex)) continue;
            const auto known = document->variants(sceneNode->node(), in);
            if (!known.selection || !known.variants) continue;
            sceneNode->setSelection(*known.selection);
            sceneNode->setVariants(*known.variants);
        }
    };
    fillSelections(*row);
    updateOperation_ = std::make_unique<VariantUpdateOperation>(
        *variants.variants, selection, nodeList(row->children()), treeControllerObject()->model(),
        [this](std::optional<std::vector<IndexPath>> paths) {
            QMetaObject::invokeMethod(
                this,
                [this, paths = paths.value_or(std::vector<IndexPath>{})] {
                    // The paths are answered earlier than this queued step runs, so each is looked
                    // up again and one that no longer names a row is passed over. A result without
                    // paths reloads nothing.
                    for (const IndexPath& path : paths)
                        if (OutlineNode* at = treeControllerObject()->nodeAt(path)) treeControllerObject()->reload(at);
                },
                Qt::QueuedConnection);
        });
    updateOperation_->execute();
}

surfkit::PBRProjectScenePtr ProjectViewController::enclosingProjectScene() const {
    const std::vector<OutlineNode*> selected = treeControllerObject()->selectedNodes();
    if (selected.size() != 1) return nullptr;
    // The climb starts at the selected row itself, so a selected scene row answers its own scene.
    // A group row has no scene above it and gives null.
    for (const OutlineNode* at = selected.front(); at; at = at->parent())
        if (auto scene = at->objectAs<surfkit::PBRProjectScene>()) return scene;
    return nullptr;
}

std::shared_ptr<surfkit::SceneNode> ProjectViewController::sceneNodeFor(const void* object,
                                                                        const PBRProjectScenePtr& in) const {
    OutlineNode* sceneRowNode = rowForProjectScene(in);
    if (!sceneRowNode || !object) return nullptr;
    std::function<std::shared_ptr<surfkit::SceneNode>(const OutlineNode&)> walk = [&](const OutlineNode& row) {
        for (const auto& child : row.children()) {
            // The object is compared by address and not read through, so a pointer whose scene
            // node is gone simply finds nothing. The answer shares ownership with the row.
            if (auto sceneNode = child->objectAs<surfkit::SceneNode>(); sceneNode && sceneNode.get() == object)
                return sceneNode;
            if (auto found = walk(*child)) return found;
        }
        return std::shared_ptr<surfkit::SceneNode>();
    };
    return walk(*sceneRowNode);
}

// ---- Overridden hooks

std::optional<QString> ProjectViewController::selectedItemTitle() const {
    const OutlineNode* node = selectedOutlineNode();
    if (!node) return std::nullopt;
    // Scene and variant rows answer their title. A node row answers the name of its geometry's
    // first material instead of its own name, because copyMaterial hands this text to the document
    // as the material to copy.
    if (node->objectAs<surfkit::PBRProjectScene>() || node->objectAs<surfkit::VariantNode>()) return node->title;
    if (auto sceneNode = node->sceneKitNode())
        if (auto geometry = sceneNode->geometry()) {
            const std::vector<platform::scene::MaterialPtr> materials = geometry->materials();
            if (!materials.empty() && materials.front() && materials.front()->name())
                return QString::fromStdString(*materials.front()->name());
        }
    return std::nullopt;
}

void ProjectViewController::selectionDidChange() {
    updateStateControl();
    updateButtons();
}

// Yields a selection just for rows of the first group at the scene and variant levels; for a node
// row selectionForIndexPath gives none.
std::optional<ConfigurationSelection> ProjectViewController::dragSelection(const OutlineNode& node) const {
    return selectionForIndexPath(indexPathOfNode(&node, treeControllerObject()->contents()));
}

// An image that the document has for the row's material or variant comes before the row's own
// file.
std::optional<std::filesystem::path> ProjectViewController::url(const OutlineNode& node) const {
    if (auto selection = dragSelection(node))
        if (auto document = this->document())
            if (auto file = document->imageURLFor(*selection)) return file;
    return node.url;
}

platform::scene::NodePtr ProjectViewController::singleSelectedItem() const {
    const OutlineNode* node = selectedOutlineNode();
    return node ? node->sceneKitNode() : nullptr;
}

// ---- Export states and buttons

void ProjectViewController::stateControlAction(int segment) {
    OutlineNode* row = selectedOutlineNode();
    const platform::scene::NodePtr node = row ? row->sceneKitNode() : nullptr;
    if (!node) return;
    std::vector<PBRNodeState> changes;
    switch (segment) {
    case inclusiveSegment: {
        // Keeping is a choice among siblings. If B of A, B and C is kept, the changes are B kept
        // on, A ignored on and C ignored on. Releasing B takes the ignored flag off A and C,
        // however it got there.
        row->setKept(!row->isKept());
        changes.emplace_back(node, ChangeType::keepNode, row->isKept());
        // The parent is present here: rows with a scene node are inserted below a scene's row and
        // not at the top level.
        for (const auto& sibling : row->parent()->children()) {
            if (sibling.get() == row) continue;
            if (row->isKept()) {
                sibling->flags.remove(OutlineNodeFlag::keepNode);
                sibling->flags.insert(OutlineNodeFlag::ignoreNode);
            } else {
                sibling->flags.remove(OutlineNodeFlag::ignoreNode);
            }
            // A sibling without a scene node has its flags changed, but there is no node to report
            // to the document.
            if (auto sceneNode = sibling->objectAs<surfkit::SceneNode>(); sceneNode && sceneNode->node())
                changes.emplace_back(sceneNode->node(), ChangeType::ignoreNode, sibling->isIgnored());
            treeControllerObject()->reload(sibling.get());
        }
        break;
    }
    case exclusiveSegment:
        row->setIgnored(!row->isIgnored());
        changes.emplace_back(node, ChangeType::ignoreNode, row->isIgnored());
        break;
    case hiddenSegment:
        row->setHidden(!row->isHidden());
        changes.emplace_back(node, ChangeType::isHidden, row->isHidden());
        break;
    default:
        break;
    }
    treeControllerObject()->reload(row);
    updateStateControl();
    // Only a change the document receives comes back as an echo to skip.
    if (auto document = this->document(); document && !changes.empty()) {
        // Has to be set before the call, so that a notification posted during it is already
        // recognised as this change.
        ignoreNotification_ = true;
        document->updateNodeStateChanges(changes);
    }
}

void ProjectViewController::nodeStateChanged(const platform::foundation::Notification& notification) {
    auto document = this->document();
    // The observer hears every sender, so changes of other documents are dropped here, before they
    // can use up the ignore flag below.
    if (!document || notification.object != static_cast<const void*>(document.get())) return;
    const auto* changes = notification.value<std::vector<PBRNodeState>>(surfkit::PBRDocument::ChangesKey);
    if (!changes) return;
    // The flag covers one notification: the first that carries changes from this document clears
    // it, and the next is applied to the rows.
    if (ignoreNotification_) {
        ignoreNotification_ = false;
        return;
    }
    const std::vector<OutlineNode*> selected = treeControllerObject()->selectedNodes();
    for (const PBRNodeState& change : *changes) {
        // Looks through the user scenes only; a change to a node without a row there is passed
        // over.
        auto path = indexPathOfSceneNodeInUserScenes(change.node);
        OutlineNode* row = path ? treeControllerObject()->nodeAt(*path) : nullptr;
        if (!row) continue;
        showNodeStates(*row);
        treeControllerObject()->reload(row);
        // The state control shows a single row, so it is refreshed only when the first selected
        // row is the one that changed.
        if (!selected.empty() && selected.front() == row) updateStateControl();
    }
}

void ProjectViewController::updateStateControl() {
    // The control is absent until addViewsBelowOutline has run, and a selection change may come
    // before that.
    if (!stateControl_) return;
    const OutlineNode* row = selectedOutlineNode();
    const bool enabled = row && row->sceneKitNode();
    for (int segment = 0; segment < 3; ++segment)
        stateControl_->setEnabled(enabled, segment);
    // Without a usable row the segments are disabled and keep their last images.
    if (!enabled) return;
    stateControl_->setImage(
        outlineImage(row->isKept() ? QStringLiteral("InclusiveOn") : QStringLiteral("InclusiveOff")), inclusiveSegment);
    stateControl_->setImage(
        outlineImage(row->isIgnored() ? QStringLiteral("ExclusiveOn") : QStringLiteral("ExclusiveOff")),
        exclusiveSegment);
    stateControl_->setImage(outlineImage(row->isHidden() ? QStringLiteral("HiddenOn") : QStringLiteral("HiddenOff")),
                            hiddenSegment);
}

void ProjectViewController::updateButtons() {
    // The buttons are created together, so testing one of them covers the three used here.
    if (!copyButton_) return;
    const OutlineNode* row = selectedOutlineNode();
    bool copy = false, remove = false, paste = false;
    if (row) {
        copy = row->isCopyable();
        remove = row->isRemovable();
        auto pasteboard = surfkit::Pasteboard::general();
        const std::vector<std::string> types = pasteboard ? pasteboard->types() : std::vector<std::string>{};
        const bool offersFile =
            std::find(types.begin(), types.end(), surfkit::Pasteboard::fileContentsType) != types.end();
        // Pasting needs both a fitting target (a copyable, material or subcategory row) and file
        // contents on the pasteboard. Without a pasteboard the list of types is empty and the
        // button stays off.
        paste =
            (copy || row->type == OutlineNodeType::material || row->type == OutlineNodeType::subCategory) && offersFile;
    }
    copyButton_->setEnabled(copy);
    deleteButton_->setEnabled(remove);
    pasteButton_->setEnabled(paste);
}

void ProjectViewController::deleteItem() {
    if (!selectedItemTitle()) return;
    OutlineNode* row = selectedOutlineNode();
    // Node rows stop here even though they may have a title, since theirs is a material's name;
    // only scenes and variants go on to the confirmation.
    if (row && (row->objectAs<surfkit::PBRProjectScene>() || row->objectAs<surfkit::VariantNode>()))
        confirmRemoval({row});
}

void ProjectViewController::copyMaterial() {
    const std::optional<QString> title = selectedItemTitle();
    if (!title) return;
    flySelectedImage(copyButton_);
    auto document = this->document();
    if (!document) return;
    // A successful copy changes what the pasteboard offers, so the paste button has to be judged
    // again.
    if (document->copyMaterial(title->toStdString())) updateButtons();
}

// ---- Variant pop-ups

QComboBox* ProjectViewController::variantPopup(const OutlineNode* node) const {
    if (!outline() || !node) return nullptr;
    return qobject_cast<QComboBox*>(outline()->indexWidget(treeControllerObject()->model()->indexOf(node)));
}

void ProjectViewController::refreshVariantPopups() {
    // Gathers many model signals into one pass: inserting fifty rows queues a single refresh,
    // because the flag stays set until that pass begins.
    if (popupRefreshQueued_ || !outline()) return;
    popupRefreshQueued_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Cleared before the walk, so that a model change during it can queue another pass.
            popupRefreshQueued_ = false;
            OutlineModel* model = treeControllerObject()->model();
            std::function<void(const OutlineNode&)> walk = [&](const OutlineNode& row) {
                for (const auto& child : row.children()) {
                    auto sceneNode = child->objectAs<surfkit::SceneNode>();
                    const QModelIndex index = model->indexOf(child.get());
                    auto* popup = qobject_cast<QComboBox*>(outline()->indexWidget(index));
                    // Compares what the row should have with what it has: a missing pop-up is
                    // made, an existing one is refilled, and one whose row no longer has variants
                    // is removed. The walk covers rows in collapsed branches too.
                    if (sceneNode && !sceneNode->variants().empty()) {
                        if (!popup) {
                            popup = new QComboBox;
                            popup->setObjectName(QStringLiteral("variantPopup"));
                            popup->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
                            popup->setMinimumContentsLength(8);
                            // The view hands a click on a row with an index widget that takes focus to that
                            // widget instead of selecting the row: the pop-up opens on its own clicks only.
                            popup->setFocusPolicy(Qt::NoFocus);
                            // The view takes ownership of the pop-up, and setting a null widget
                            // for the index further down makes it dispose of the old one.
                            outline()->setIndexWidget(index, popup);
                        }
                        fillVariantPopup(popup, sceneNode);
                    } else if (popup) {
                        outline()->setIndexWidget(index, nullptr);
                    }
                    walk(*child);
                }
            };
            walk(*model->root());
        },
        Qt::QueuedConnection);
}

void ProjectViewController::fillVariantPopup(QComboBox* popup, const std::shared_ptr<surfkit::SceneNode>& sceneNode) {
    // The same pop-up is filled again on later passes. Without this, each pass would add a
    // connection and one choice would be handled several times.
    popup->disconnect(this);
    popup->clear();
    popup->addItem(QString::fromLatin1(OutlineItemDelegate::variantOriginalTitle), originalTag);
    // An entry's data is the variant's number, and the two fixed entries carry their own tags.
    // Look-ups go by that data because rows are offset: with two variants, variant 1 sits in row
    // 2, after the original entry and variant 0.
    for (std::size_t i = 0; i < sceneNode->variants().size(); ++i)
        popup->addItem(QString::fromStdString(sceneNode->variants()[i].name), static_cast<int>(i));
    popup->insertSeparator(popup->count());
    popup->addItem(QString::fromUtf8(OutlineItemDelegate::variantEditTitle), editTag);
    const auto& selection = sceneNode->selection();
    const int current = selection && selection->variantIndex ? static_cast<int>(*selection->variantIndex) : originalTag;
    const int at = popup->findData(current);
    // If the selected number is no longer among the variants, the pop-up falls back to the first
    // entry, the original.
    popup->setCurrentIndex(at >= 0 ? at : 0);
    // Held weakly so that the connection does not keep the scene node alive after its row is gone.
    // The pop-up itself is the sender, so its pointer is valid whenever the handler runs.
    std::weak_ptr<surfkit::SceneNode> weak = sceneNode;
    // The activated signal comes from the user's choice and not from setCurrentIndex, so filling
    // the pop-up posts nothing.
    connect(popup, &QComboBox::activated, this, [this, popup, weak](int index) {
        if (auto node = weak.lock()) variantChosen(popup, node, popup->itemData(index).toInt());
    });
}

void ProjectViewController::variantChosen(QComboBox* popup, const std::shared_ptr<surfkit::SceneNode>& sceneNode,
                                          int tag) {
    platform::foundation::UserInfo info;
    auto selection = sceneNode->selection();
    if (tag == editTag) {
        // The pop-up has already moved to the edit entry, which is a command and not a variant. It
        // is set back to the current choice, and the selection stays as it was.
        const int current =
            selection && selection->variantIndex ? static_cast<int>(*selection->variantIndex) : originalTag;
        const int at = popup->findData(current);
        popup->setCurrentIndex(at >= 0 ? at : 0);
        info[ButtonKey] = static_cast<QWidget*>(popup);
        info[ActionKey] = std::string(editAction);
    } else {
        if (selection) {
            // The original entry is stored as no variant at all; any other tag is the variant's
            // number. A scene node without a selection is not given one here.
            selection->variantIndex = tag == originalTag ? std::nullopt : std::optional<surfkit::Index>(tag);
            sceneNode->setSelection(selection);
        }
        info[ActionKey] = std::string(selectAction);
    }
    // Read from the scene node again, so that it includes the choice just stored. The key is left
    // out when there is no selection, and receivers have to allow for that.
    if (sceneNode->selection()) info[SelectionKey] = *sceneNode->selection();
    // The object is the scene node's address, the same one that sceneNodeFor compares to find the
    // row's node again.
    platform::foundation::NotificationCenter::defaultCenter().post(
        variantChangedNotification, static_cast<const surfkit::SceneNode*>(sceneNode.get()), std::move(info));
}

void registerProjectOutline() {
    // The factory makes a new controller for each request. This has to run before the storyboard
    // is asked for the scene.
    surfkit::ui::Storyboard::registerScene(QStringLiteral("Main"),
                                           QString::fromLatin1(ProjectOutlinePane::storyboardScene),
                                           [] { return std::make_unique<ProjectViewController>(); });
}

} // namespace lumatex
