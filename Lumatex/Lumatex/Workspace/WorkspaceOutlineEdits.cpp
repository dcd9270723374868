// What the workspace decides on the proposed edits of the project outline (renames, removals) and of the
// add-to-library sheet's outline (renamed and added category rows), the sheet itself, the import panel, and the
// notification of a finished export.
#include <QDialog>
#include <QFileDialog>
#include <QTreeView>
#include <QVBoxLayout>
#include <algorithm>
#include <cctype>

#include "Lumatex/Lumatex/App/AppDelegate.h"
#include "Lumatex/Lumatex/TreeViewController/AddToLibraryController.h"
#include "Lumatex/Lumatex/TreeViewController/MaterialLibraryQueries.h"
#include "Lumatex/Lumatex/TreeViewController/OutlineNode.h"
#include "Lumatex/Lumatex/TreeViewController/OutlineView.h"
#include "Lumatex/Lumatex/TreeViewController/ProjectOutlinePane.h"
#include "Lumatex/Lumatex/Workspace/SceneViewPane.h"
#include "Lumatex/Lumatex/Workspace/WorkspaceController.h"
#include "Platform/Foundation/MainQueue.h"
#include "SurfkitCore/PBRConfiguration/PBRDocumentFileType.h"
#include "SurfkitCore/PBRLibrary/VariantNode.h"
#include "SurfkitUI/Controls/NameIconProvider.h"

namespace lumatex {

namespace {

using surfkit::MaterialLibraryNode;
using surfkit::PBRProjectScene;
using surfkit::VariantNode;

// Lower case and without the dot, the form to which importKind brings a file's extension before it
// compares.
constexpr const char* imageExtensions[] = {"jpg", "jpeg", "png"};

// The characters pass through unsigned char because std::tolower is undefined for negative values,
// which bytes outside ASCII have where char is signed.
std::string lowercased(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// The import panel's types, scene types first.
std::vector<std::string> sceneExtensions() {
    // Several types can share an extension. Each is kept once, at its first place: x, y, x becomes
    // x, y. The result serves both the panel's filter and importKind, so the two agree on what a
    // scene is.
    std::vector<std::string> extensions;
    for (const auto type : surfkit::fileTypes::importTypes()) {
        const std::string& extension = surfkit::fileTypes::fileExtension(type);
        if (std::find(extensions.begin(), extensions.end(), extension) == extensions.end())
            extensions.push_back(extension);
    }
    return extensions;
}

// The current material: the first of the workspace's materials named as the configuration's current material.
platform::scene::MaterialPtr currentMaterialOf(const WorkspaceController& workspace) {
    // Null when there is no document, no material list, no current name or no match. A result that
    // is not null therefore proves that the document exists, and the rename methods rely on this.
    const auto shown = workspace.document();
    const auto& materials = workspace.materials();
    if (!shown || !materials) return nullptr;
    const auto name = shown->configuration().currentMaterialName();
    if (!name) return nullptr;
    for (const auto& material : *materials)
        if (material && material->name() == name) return material;
    return nullptr;
}

// Scenes and variants are kept apart because the document removes them through separate calls. The
// shared pointers keep the objects alive even if their rows disappear during the removal.
struct Removable {
    std::vector<std::shared_ptr<PBRProjectScene>> scenes;
    std::vector<std::shared_ptr<VariantNode>> variants;
    bool empty() const { return scenes.empty() && variants.empty(); }
};

// The rows the project outline may remove: user scenes, built-in scenes while the document has more than one, and
// variants.
Removable removableItems(const std::vector<OutlineNode*>& nodes, const surfkit::PBRDocument& document) {
    // With a single built-in scene, 1 > 1 is false and its row is left out. Rows that may not be
    // removed are skipped without blocking the others, so one user scene selected beside that row
    // is still collected.
    Removable removable;
    const bool severalBuiltIn = document.buildInScenes().size() > 1;
    for (const OutlineNode* node : nodes) {
        if (!node) continue;
        if (const auto scene = node->objectAs<PBRProjectScene>()) {
            if (scene->isUserScene() || (scene->isBuildInScene() && severalBuiltIn)) removable.scenes.push_back(scene);
        } else if (const auto variant = node->objectAs<VariantNode>()) {
            removable.variants.push_back(variant);
        }
    }
    return removable;
}

} // namespace

// --- Outline edits ---------------------------------------------------------------------------------------------

bool WorkspaceController::shouldRenameNode(QTreeView* outlineView, const OutlineNode& node, const QString& name) {
    // Answers for two outlines: the sheet's, where only the form of the name counts, and the
    // project's, where the document decides. Any other view is refused. Nothing is changed here;
    // didRenameNode carries out the accepted name.
    if (isSheetOutline(outlineView))
        // The name becomes a folder's in the library once a material is saved there: one plain component.
        return node.objectAs<MaterialLibraryNode>() && isPlainFolderName(name);
    ProjectOutlinePane* outline = nodeViewController();
    if (!outline || !outlineView || outlineView != outline->outlineView()) return false;
    const auto shown = document();
    const std::string to = name.toStdString();
    if (const auto scene = node.objectAs<PBRProjectScene>()) {
        // A built-in scene's row stands for the current material.
        if (scene->isBuildInScene()) {
            const auto material = currentMaterialOf(*this);
            // The document needs no test of its own, since a material is found only when there is
            // one. The scene rename below looks up no material and so has to test it.
            return material && shown->canRenameMaterial(material, nullptr, to);
        }
        return shown && shown->canRenameProjectScene(scene, to);
    }
    if (node.objectAs<VariantNode>()) {
        const auto material = currentMaterialOf(*this);
        // For a variant's row the current name itself is refused, so an edit that ends with the
        // same text does not become a rename.
        if (!material || shown->configuration().currentMaterialName() == to) return false;
        return shown->canRenameMaterial(material, nullptr, to);
    }
    return false;
}

// Runs after the edit, when the node's title already holds the new name. The sheet's rows change
// only their represented object, while the project's rows pass the name on to the document.
void WorkspaceController::didRenameNode(QTreeView* outlineView, OutlineNode& node) {
    if (isSheetOutline(outlineView)) {
        if (const auto old = node.objectAs<MaterialLibraryNode>())
            node.representedObject = std::make_shared<MaterialLibraryNode>(node.title.toStdString(), old->type());
        return;
    }
    ProjectOutlinePane* outline = nodeViewController();
    const auto shown = document();
    if (!outline || !shown || !outlineView || outlineView != outline->outlineView()) return;
    const std::string title = node.title.toStdString();
    const auto scene = node.objectAs<PBRProjectScene>();
    if (scene && scene->isUserScene()) {
        // An empty title is passed as no name at all and not as an empty string.
        shown->renameProjectScene(scene, title.empty() ? std::nullopt : std::optional(title));
        return;
    }
    // The material is looked up by the configuration's current name, so the old name must still be
    // in force here. Changing it in the document before this call would make the lookup fail.
    if ((scene && scene->isBuildInScene()) || node.objectAs<VariantNode>())
        if (const auto material = currentMaterialOf(*this)) shown->renameMaterial(material, nullptr, title);
}

void WorkspaceController::didAddNode(QTreeView* outlineView, OutlineNode& node, const std::vector<int>&) {
    // Rows are added only in the sheet's outline; the folder of a new category is made when a material is saved.
    if (!isSheetOutline(outlineView)) return;
    // The new row needs this object for later edits too: shouldRenameNode accepts a row of the
    // sheet only if it represents a library node. Every type other than category becomes a
    // subcategory.
    node.representedObject = std::make_shared<MaterialLibraryNode>(
        node.title.toStdString(), node.type == OutlineNodeType::category
                                      ? MaterialLibraryNode::LibraryNodeType::category
                                      : MaterialLibraryNode::LibraryNodeType::subCategory);
}

// False whenever no sheet is open, and for a null view, so a missing view is not mistaken for the
// sheet's outline.
bool WorkspaceController::isSheetOutline(const QTreeView* outlineView) const {
    return outlineView && addToLibraryController_ && outlineView == addToLibraryController_->outline();
}

// --- The add-to-library sheet ----------------------------------------------------------------------------------

AddToLibraryController* WorkspaceController::addToLibraryController() const {
    // Null while no sheet is open, since the pointer is cleared when the sheet finishes.
    return addToLibraryController_;
}

// A workspace has one sheet at a time. If one is open, it is brought to the front instead of a
// second being made.
void WorkspaceController::addMaterialToLibrary() {
    if (addToLibraryController_) {
        QWidget* open = addToLibraryController_->view()->window();
        open->raise();
        open->activateWindow();
        return;
    }
    // The sheet belongs to the workspace's window: without one there is nothing to show it on.
    QWidget* window = isViewLoaded() ? view()->window() : nullptr;
    if (!window) return;
    auto* sheet = new QDialog(window);
    sheet->setObjectName(QStringLiteral("AddToLibrarySheet"));
    sheet->setWindowTitle(QStringLiteral("Add Material to Library"));
    sheet->setWindowModality(Qt::WindowModal);
    // The dialog deletes itself when it is closed, and the controller, its child, is deleted with
    // it. Neither may be deleted by hand.
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    // The controller goes with the sheet's window.
    auto* controller = new AddToLibraryController(sheet);
    auto* layout = new QVBoxLayout(sheet);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(controller->view());
    controller->setRepresentedObject(document());
    controller->setNodeDelegate(this);
    // Stored before the sheet opens, because isSheetOutline recognises the sheet's outline through
    // this pointer when the delegate calls arrive.
    addToLibraryController_ = controller;
    // Clears the pointer so that it does not outlive the controller. The comparison keeps an older
    // sheet from clearing the pointer of a newer one, and passing this as the context drops the
    // connection if the workspace goes first.
    connect(sheet, &QDialog::finished, this, [this, controller] {
        if (addToLibraryController_ == controller) addToLibraryController_ = nullptr;
    });
    sheet->resize(380, 480);
    // Unlike exec(), open() returns at once, so the sheet must live on the heap and its end is
    // reported through the finished signal.
    sheet->open();
}

// For views other than the project outline the answer is true, as the workspace sets no limits
// there. In the project outline one removable row among those selected is enough; removeNodes then
// filters out the rest.
bool WorkspaceController::canRemoveNodes(QTreeView* outlineView, const std::vector<OutlineNode*>& nodes) {
    ProjectOutlinePane* outline = nodeViewController();
    const auto shown = document();
    if (!outline || !outlineView || outlineView != outline->outlineView() || !shown) return true;
    return !removableItems(nodes, *shown).empty();
}

// Filters the rows again with the same rules as canRemoveNodes and passes only non-empty lists to
// the document. The outline itself is not touched here; for scenes, removedProjects takes out the
// rows when its notification arrives.
void WorkspaceController::removeNodes(QTreeView* outlineView, const std::vector<OutlineNode*>& nodes) {
    ProjectOutlinePane* outline = nodeViewController();
    const auto shown = document();
    if (!outline || !outlineView || outlineView != outline->outlineView() || !shown) return;
    const Removable removable = removableItems(nodes, *shown);
    if (!removable.scenes.empty()) shown->removeProjects(removable.scenes);
    if (!removable.variants.empty()) shown->removeVariants(removable.variants);
}

// --- Imports ---------------------------------------------------------------------------------------------------

WorkspaceController::ImportKind WorkspaceController::importKind(const std::filesystem::path& url) {
    // For Photo.PNG this is ".PNG", which loses its dot and becomes "png", an image. A file named
    // just ".png" has no extension by the rules of std::filesystem and gives none.
    std::string extension = url.extension().string();
    if (extension.empty()) return ImportKind::none;
    extension = lowercased(extension.substr(1));
    // Scenes are tested first, so an extension found in both lists counts as a scene.
    for (const std::string& scene : sceneExtensions())
        if (extension == scene) return ImportKind::scene;
    for (const char* image : imageExtensions)
        if (extension == image) return ImportKind::image;
    return ImportKind::none;
}

// Only opens the panel and returns; the chosen file is handled later in the finished handler,
// which carries the background flag along. Unlike the sheet, the panel also opens without a
// window, then with no parent.
void WorkspaceController::importFile(bool background) {
    if (!document()) return;
    QWidget* window = isViewLoaded() ? view()->window() : nullptr;
    auto* dialog = new QFileDialog(window);
    dialog->setObjectName(QStringLiteral("importPanel"));
    dialog->setOption(QFileDialog::DontUseNativeDialog, true);
    surfkit::ui::useNameIcons(dialog);
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    QStringList patterns;
    for (const std::string& extension : sceneExtensions())
        patterns << QStringLiteral("*.") + QString::fromStdString(extension);
    for (const char* extension : imageExtensions)
        patterns << QStringLiteral("*.") + QLatin1String(extension);
    // Qt reads the patterns between the parentheses, separated by spaces, as in "(*.jpg *.jpeg
    // *.png)".
    dialog->setNameFilter(QStringLiteral("Scenes and images (") + patterns.join(QLatin1Char(' ')) + QLatin1Char(')'));
    // The panel deletes itself on closing, so the handler holds it through a QPointer, which turns
    // null once the dialog is destroyed.
    QPointer<QFileDialog> panel(dialog);
    connect(dialog, &QFileDialog::finished, this, [this, panel, background](int result) {
        if (!panel || result != QDialog::Accepted) return;
        const QStringList chosen = panel->selectedFiles();
        if (chosen.size() == 1) importChosenFile(chosen.front().toStdString(), background);
    });
    dialog->open();
}

// The document is fetched again because the panel does not block: it may have changed since
// importFile tested it. The background flag matters only for images; a scene is added to the
// project either way.
void WorkspaceController::importChosenFile(const std::filesystem::path& url, bool background) {
    const auto shown = document();
    if (!shown) return;
    switch (importKind(url)) {
    case ImportKind::scene:
        shown->addProject(url, false);
        break;
    case ImportKind::image:
        if (!background)
            shown->importImage(url);
        else if (SceneViewPane* scene = sceneViewController())
            scene->setBackgroundImage(url);
        break;
    case ImportKind::none:
        break;
    }
}

// --- Exports ---------------------------------------------------------------------------------------------------

void WorkspaceController::exportDidFinish(const std::filesystem::path& url) {
    // The task copies the path and does not capture this, so it can still run after the workspace
    // is gone. The app delegate is looked up only when the task runs on the main queue.
    platform::foundation::MainQueue::async([url] {
        if (AppDelegate* delegate = AppDelegate::shared()) delegate->postExportFinishedNotification(url, true);
    });
}

} // namespace lumatex
