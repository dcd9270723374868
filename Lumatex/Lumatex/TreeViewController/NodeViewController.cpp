/*
 * Connects a tree controller to an outline view and puts selection, search, renaming, dragging,
 * menus and removal on top. The tree owns the nodes and the selection; the view shows them and
 * calls back through handlers set in loadView. Every selection change is stored in
 * savedSelection_, and searches copy it to backupSelection_ so that clearing the query can restore
 * it. Removals pass through confirmRemoval to performRemoval, which hands them to the delegate or,
 * without one, edits the tree. The notification observers need viewDidLoad, while selection
 * tracking starts in the constructor and stops when the document goes.
 */
#include "Lumatex/Lumatex/TreeViewController/NodeViewController.h"

#include <QApplication>
#include <QCheckBox>
#include <QEasingCurve>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QVBoxLayout>

#include "Lumatex/Lumatex/TreeViewController/NodeViewControllerDelegate.h"
#include "Lumatex/Lumatex/TreeViewController/OutlineItemDelegate.h"
#include "Lumatex/Lumatex/TreeViewController/OutlineView.h"
#include "Platform/Foundation/FileWrapper.h"
#include "Platform/Foundation/Localized.h"
#include "Platform/Foundation/UserDefaults.h"
#include "SurfkitCore/PBRDocument/PBRDocument.h"
#include "SurfkitCore/PBRDocument/PBRProjectScene.h"
#include "SurfkitCore/PBRDocument/Pasteboard.h"
#include "SurfkitUI/Controls/AnimationPolicy.h"
#include "SurfkitUI/Controls/Beeper.h"
#include "SurfkitUI/Controls/FileRevealer.h"
#include "SurfkitUI/Controls/QtPasteboard.h"

namespace lumatex {

namespace {

// The text is read as UTF-8, and a %1 in it stays in place for the caller to fill with arg().
QString localizedText(const char* text) {
    return QString::fromStdString(platform::foundation::localized(text));
}

constexpr const char* suppressionTitle = "Do not show this warning again";

} // namespace

NodeViewController::NodeViewController(QObject* parent)
    : PBRDocumentViewController(parent), tree_(new TreeController(this)) {
    // The callbacks look up shouldExpandItem when a row is tested, not now, so a subclass's
    // override decides once construction is over.
    tree_->model()->setExpansionGate([this](const OutlineNode& node) { return shouldExpandItem(node); });
    trackSelection();
    tree_->model()->setDragWriter([this](const std::vector<OutlineNode*>& nodes) { return dragData(nodes); });
    // The rule sits on the tree's selection model, so it applies to whichever view shares that
    // model.
    tree_->selectionModel()->setRule(
        [this](const QModelIndex& index) { return shouldSelectItem(tree_->model()->nodeOf(index)); });
}

NodeViewController::~NodeViewController() {
    // An open title editor closes with the view: it must not write into the tree that goes with this controller.
    if (itemDelegate_) itemDelegate_->detach();
    // The observers and the search callback capture this, so both are dropped before the base
    // class tears down and while the members they use still exist.
    observers_.clear();
    searchOperation_.reset();
    prepareForDestruction();
    delegate_ = nullptr;
    savedSelection_.clear();
    backupSelection_.clear();
}

// The root comes back without a parent, for the caller to place. The view and its item delegate
// are children of it, directly or through the view, so outlineView_ and itemDelegate_ are plain
// pointers that own nothing.
QWidget* NodeViewController::loadView() {
    auto* root = new QWidget;
    auto* layout = new QVBoxLayout(root);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    outlineView_ = new OutlineView(root);
    outlineView_->setObjectName(QStringLiteral("outlineView"));
    // The model goes in before the selection model: Qt accepts a selection model on an item view
    // only when it works on the model the view already shows.
    outlineView_->setOutlineModel(tree_->model());
    outlineView_->setSelectionModel(tree_->selectionModel());
    itemDelegate_ = new OutlineItemDelegate(this, outlineView_);
    outlineView_->setItemDelegate(itemDelegate_);
    outlineView_->setMenuProvider(
        [this](OutlineView* view, const std::vector<int>& rows) { return outlineViewMenuForRows(view, rows); });
    outlineView_->setDeleteHandler([this] { deleteKeyPressed(); });
    // The view lays out inserted rows when the event loop turns: the added row is looked for after that.
    connect(tree_->model(), &QAbstractItemModel::rowsInserted, this, [this] {
        QMetaObject::invokeMethod(
            this, [this] { editAddedRow(); }, Qt::QueuedConnection);
    });
    layout->addWidget(outlineView_, 1);
    addViewsBelowOutline(layout);
    return root;
}

void NodeViewController::viewDidLoad() {
    startObserving();
}

// Dropping the old tokens first lets this run again without handling a notification twice. The two
// editing notifications set the flag that makes shouldSelectItem refuse rows, so an edit start
// must be followed by an end before selecting works again.
void NodeViewController::startObserving() {
    auto& center = platform::foundation::NotificationCenter::defaultCenter();
    observers_.clear();
    observers_.push_back(
        center.addObserver(editStartNotification, nullptr, [this](const auto&) { isEditing_ = true; }));
    observers_.push_back(center.addObserver(editEndNotification, nullptr, [this](const auto&) { isEditing_ = false; }));
    observers_.push_back(
        center.addObserver(removeItemNotification, nullptr, [this](const auto&) { removeSelectedItems(); }));
    trackSelection();
}

// Called from the constructor, startObserving and setRepresentedObject; tracking_ keeps this to
// one connection, as a second would run selectionDidChange twice for each change. resetContents
// must clear the flag when it disconnects, or tracking could not start again.
void NodeViewController::trackSelection() {
    if (tracking_) return;
    tracking_ = true;
    connect(tree_, &TreeController::selectionChanged, this, [this] {
        // Stored before the hook runs, so an override of selectionDidChange already reads the new
        // selection from saved().
        savedSelection_ = tree_->selectionIndexPaths();
        selectionDidChange();
    });
}

// Runs after each insertion and does nothing while rowToAdd_ is -1, so rows inserted for other
// reasons open no editor.
void NodeViewController::editAddedRow() {
    if (rowToAdd_ == -1 || !outlineView_) return;
    const QModelIndex index = outlineView_->indexOfRow(rowToAdd_);
    // Not shown yet: the next inserted rows try again.
    if (!index.isValid()) return;
    // Cleared before editing starts, so an insertion that follows does not open the editor a
    // second time.
    rowToAdd_ = -1;
    outlineView_->edit(index);
}

void NodeViewController::resetContents() {
    searchOperation_.reset();
    updateOperation_.reset();
    if (tracking_) {
        // Cuts every connection from this signal to this object, including one a subclass made
        // itself. savedSelection_ and backupSelection_ keep their values.
        disconnect(tree_, &TreeController::selectionChanged, this, nullptr);
        tracking_ = false;
    }
}

void NodeViewController::setRepresentedObject(surfkit::ui::RepresentedObject object) {
    // The base takes the object first, because document() below must answer for the new one. With
    // a document but no view yet, viewDidLoad does the tracking call later.
    PBRDocumentViewController::setRepresentedObject(std::move(object));
    if (!document()) {
        resetContents();
    } else if (isViewLoaded()) {
        trackSelection();
    }
}

// With no selection given, writeDraggedRows moves on to its rule for the single selected, copyable
// row.
std::optional<surfkit::ConfigurationSelection> NodeViewController::dragSelection(const OutlineNode&) const {
    return std::nullopt;
}

QMenu* NodeViewController::outlineViewMenuForRows(OutlineView* view, const std::vector<int>& rows) {
    auto* menu = new QMenu(view);
    if (rows.size() != 1 || !view) return menu;
    OutlineNode* node = tree_->model()->nodeOf(view->indexOfRow(rows.front()));
    // Several rows, a row without a node, and nodes of other types get the empty menu rather than
    // null, so the caller has a menu to delete in each case.
    if (!node || (node->type != OutlineNodeType::scene && node->type != OutlineNodeType::variant)) return menu;
    auto addItem = [&](const QString& title, int tag) {
        QAction* action = menu->addAction(title);
        action->setData(tag);
        // The row numbers are copied into the action, since the caller's vector may be gone when
        // the item is chosen. The node is looked up again from the row at that time.
        connect(action, &QAction::triggered, this, [this, tag, rows] { handleContextualMenu(tag, rows); });
    };
    if (url(*node)) addItem(localizedText("Show in File Manager"), revealTag);
    // Without a delegate the item is left out, although removeSelectedItems still works then and
    // removes from the tree.
    if (delegate_ && delegate_->canRemoveNodes(view, {node}))
        addItem((node->type == OutlineNodeType::variant ? localizedText("Remove Variant \u201c%1\u201d")
                                                        : localizedText("Remove Scene \u201c%1\u201d"))
                    .arg(node->title),
                removeTag);
    return menu;
}

void NodeViewController::handleContextualMenu(int tag, const std::vector<int>& rows) {
    if (rows.empty() || !outlineView_) return;
    const QModelIndex index = outlineView_->indexOfRow(rows.front());
    OutlineNode* node = tree_->model()->nodeOf(index);
    if (!node) return;
    // Needed by the tags whose work starts from the selection: previewItem and openItem take no
    // node. Removing and revealing are given the node directly and leave the selection as it is.
    auto selectRow = [&] { tree_->setSelectionIndexPaths({*tree_->pathOf(node)}); };
    switch (tag) {
    case removeTag:
        confirmRemoval({node});
        break;
    case revealTag:
        revealInFinder({node});
        break;
    case renameTag:
        selectRow();
        if (node->isEditable()) outlineView_->edit(index);
        break;
    case previewTag:
        selectRow();
        previewItem();
        break;
    case openTag:
        selectRow();
        openItem();
        break;
    case addCategoryTag:
        selectRow();
        addCategory(*node, false);
        break;
    case addSubcategoryTag:
        selectRow();
        // The new category goes inside the clicked node only when that node is itself a category;
        // for another type the flag is false, as with addCategoryTag.
        addCategory(*node, node->type == OutlineNodeType::category);
        break;
    default:
        break;
    }
}

namespace {

// The file is read before the pasteboard is touched, so a file that can't be read returns false
// and leaves the pasteboard's contents alone.
bool writeFile(const std::filesystem::path& file, surfkit::Pasteboard& pasteboard) {
    platform::foundation::FileWrapperPtr wrapper;
    try {
        wrapper = platform::foundation::FileWrapper::read(file);
    } catch (const std::exception&) {
        return false;
    }
    if (!wrapper) return false;
    pasteboard.declareTypes({surfkit::Pasteboard::fileContentsType});
    pasteboard.clearContents();
    return pasteboard.writeFileWrapper(*wrapper);
}

} // namespace

bool NodeViewController::writeDraggedRows(const std::vector<OutlineNode*>& nodes, surfkit::Pasteboard& pasteboard) {
    if (nodes.empty() || !nodes.front()) return false;
    OutlineNode& node = *nodes.front();
    // A material with a file is written straight away, whether or not its row is selected. The
    // rules below are tried in order, and the first that applies decides.
    if (node.type == OutlineNodeType::material && node.url) return writeFile(*node.url, pasteboard);
    auto document = this->document();
    if (auto selection = dragSelection(node)) {
        // A selection that names a scene refuses the drag at once. A failed copy on the next line
        // does not: it falls through to the selected-row rule.
        if (selection->sceneIndex) return false;
        if (document && document->copyMaterial(*selection, std::nullopt, pasteboard)) return true;
    }
    // selectedOutlineNode is null unless exactly one row is selected, so dragging one of several
    // selected rows is refused here.
    if (selectedOutlineNode() != &node || !node.isCopyable()) return false;
    if (node.url) return writeFile(*node.url, pasteboard);
    return document && document->copyMaterial(std::optional<std::string>(), pasteboard);
}

QMimeData* NodeViewController::dragData(const std::vector<OutlineNode*>& nodes) {
    // Held by the unique_ptr until writing succeeds, so a refused drag frees the data; on success
    // the caller owns it.
    auto data = std::make_unique<QMimeData>();
    surfkit::ui::QtPasteboard pasteboard(data.get());
    if (!writeDraggedRows(nodes, pasteboard)) return nullptr;
    return data.release();
}

OutlineNode* NodeViewController::insertNode(std::unique_ptr<OutlineNode> node) {
    // Without a selection the path is one past the last top-level node: with three top-level nodes
    // it is {3}, which appends.
    const IndexPath path = tree_->selectionIndexPath().value_or(IndexPath{static_cast<int>(tree_->contents().size())});
    return tree_->insert(path, std::move(node));
}

void NodeViewController::removeSelectedItems() {
    std::vector<OutlineNode*> nodes = tree_->selectedNodes();
    // An empty selection has nothing to name in the alert and nothing to remove.
    if (nodes.empty()) return;
    confirmRemoval(nodes);
}

// Needs at least one node, as it reads the first; confirmRemoval returns early on an empty list.
// With two or more nodes no title is named.
QString NodeViewController::removalMessage(const std::vector<OutlineNode*>& nodes) {
    if (nodes.size() >= 2) return localizedText("Do you really want to remove the selected items?");
    const OutlineNode& node = *nodes.front();
    if (node.type == OutlineNodeType::scene) {
        auto scene = node.objectAs<surfkit::PBRProjectScene>();
        if (scene && scene->isBuildInScene())
            return localizedText("Do you really want to remove the material \u201c%1\u201d?").arg(node.title);
        return localizedText("Do you really want to remove the scene \u201c%1\u201d?").arg(node.title);
    }
    return localizedText("Do you really want to remove \u201c%1\u201d?").arg(node.title);
}

void NodeViewController::confirmRemoval(const std::vector<OutlineNode*>& nodes) {
    // One alert at a time: a second request while one is open is dropped, not queued.
    if (nodes.empty() || removalAlert_) return;
    if (platform::foundation::UserDefaults::standard().boolValue(removeAlertSuppressionKey)) {
        performRemoval(nodes);
        return;
    }
    QWidget* window = view()->window();
    auto* alert = new QMessageBox(window);
    alert->setWindowModality(Qt::WindowModal);
    // Titles come from the user, so plain text keeps a title such as <b>x</b> from being shown as
    // markup.
    alert->setTextFormat(Qt::PlainText);
    alert->setIcon(QMessageBox::Warning);
    alert->setText(removalMessage(nodes));
    QPushButton* ok = alert->addButton(localizedText("OK"), QMessageBox::AcceptRole);
    alert->addButton(localizedText("Cancel"), QMessageBox::RejectRole);
    alert->setDefaultButton(ok);
    alert->setCheckBox(new QCheckBox(QString::fromLatin1(suppressionTitle), alert));
    alert->setAttribute(Qt::WA_DeleteOnClose);
    removalAlert_ = alert;
    // The rows are named again when the answer comes: the nodes may have gone meanwhile.
    std::vector<IndexPath> paths;
    for (OutlineNode* node : nodes)
        if (auto path = tree_->pathOf(node)) paths.push_back(*path);
    connect(alert, &QMessageBox::finished, this, [this, alert, ok, nodes] {
        // Cleared on every answer, Cancel included, or no later removal could ask again.
        removalAlert_ = nullptr;
        if (alert->clickedButton() != static_cast<QAbstractButton*>(ok)) return;
        std::vector<OutlineNode*> present;
        for (OutlineNode* node : nodes)
            if (tree_->pathOf(node)) present.push_back(node);
        // Read only after OK, so ticking the box and then cancelling stores nothing and the next
        // removal asks again.
        const bool suppress = alert->checkBox()->isChecked();
        performRemoval(present);
        if (suppress) platform::foundation::UserDefaults::standard().setBool(removeAlertSuppressionKey, true);
    });
    alert->open();
}

void NodeViewController::performRemoval(const std::vector<OutlineNode*>& nodes) {
    if (delegate_) {
        // The tree is not changed here: with a delegate, the rows go when the owner's model does.
        delegate_->removeNodes(outlineView_, nodes);
        return;
    }
    std::vector<IndexPath> paths;
    for (OutlineNode* node : nodes)
        if (auto path = indexPathOfNode(node, tree_->contents())) paths.push_back(*path);
    // All paths are collected before anything is removed and handed over together, since removing
    // one node can shift the paths of its later siblings. The selection then moves to the first
    // child of the first top-level node.
    tree_->remove(paths);
    tree_->setSelectionIndexPaths({{0, 0}});
}

void NodeViewController::revealInFinder(const std::vector<OutlineNode*>& nodes) {
    for (OutlineNode* node : nodes)
        if (auto file = url(*node)) surfkit::ui::FileRevealer::reveal(QString::fromStdString(file->string()));
}

void NodeViewController::search(const QString& query) {
    // Any change of the text ends the running search, also when the new text is too short to start
    // another.
    if (searchOperation_) searchOperation_->cancel();
    searchOperation_.reset();
    // Counted in UTF-8 bytes, not characters: "ab" is 2 bytes and starts nothing, while a single
    // Chinese character is usually 3 and does. A non-empty text below the limit leaves rows and
    // selection as they are.
    if (query.toUtf8().size() >= 3) {
        if (tree_->contents().empty()) return;
        // The result is posted to this object's event loop, so the tree and view are changed there
        // and not inside the operation's callback. A missing result is treated as no matches.
        searchOperation_ = std::make_unique<TreeSearchOperation>(
            query, nodeList(tree_->contents()), tree_->model(), [this](std::optional<std::vector<IndexPath>> result) {
                QMetaObject::invokeMethod(
                    this, [this, paths = result.value_or(std::vector<IndexPath>{})] { applySearchResult(paths); },
                    Qt::QueuedConnection);
            });
        searchOperation_->execute();
        return;
    }
    if (!query.isEmpty()) return;
    if (outlineView_) {
        if (collapsesOnEmptySearch())
            outlineView_->collapseAll();
        else
            outlineView_->expandAllAllowed();
    }
    // backupSelection_ is empty when no search result was applied since the last clearing, or when
    // nothing was selected before it; savedSelection_ then serves. Emptying the backup lets the
    // next series of searches take its own.
    tree_->setSelectionIndexPaths(!backupSelection_.empty() ? backupSelection_ : savedSelection_);
    backupSelection_.clear();
}

void NodeViewController::applySearchResult(const std::vector<IndexPath>& paths) {
    // The selection from before the first search of a series is kept for when the search is cleared, also when
    // that first search finds nothing (its cleared selection must not become the one to restore).
    if (backupSelection_.empty() && !savedSelection_.empty()) backupSelection_ = savedSelection_;
    // Works from the top down, as a child can't show before its parent: for a match at {1, 2, 0}
    // it expands {1}, then {1, 2}, and not the match itself.
    if (!paths.empty()) {
        // Matches show: their ancestors are expanded.
        if (outlineView_)
            for (const IndexPath& path : paths)
                for (std::size_t depth = 1; depth < path.size(); ++depth)
                    outlineView_->expandIfAllowed(
                        tree_->model()->indexAt(IndexPath(path.begin(), path.begin() + static_cast<long>(depth))));
        tree_->setSelectionIndexPaths(paths);
        return;
    }
    if (outlineView_) outlineView_->collapseAll();
    tree_->setSelectionIndexPaths({});
}

bool NodeViewController::shouldExpandItem(const OutlineNode& node) const {
    if (shouldExpand()) return true;
    // Tested before isGroup(), which is also true for categories; in the other order they would
    // expand even with shouldExpand() off.
    if (node.type == OutlineNodeType::category) return false;
    return node.isGroup() || node.type == OutlineNodeType::scene;
}

bool NodeViewController::shouldSelectItem(const OutlineNode* node) const {
    if (isEditing_) {
        surfkit::ui::Beeper::beep();
        return false;
    }
    if (!node) return false;
    // Categories are selectable although they count as groups, so they must be let through before
    // the group test below.
    if (node->type == OutlineNodeType::category) return true;
    return !node->isGroup() && node->type != OutlineNodeType::separator;
}

QIcon NodeViewController::selectedNodeImage() const {
    const std::vector<OutlineNode*> nodes = tree_->selectedNodes();
    return nodes.empty() ? QIcon() : outlineIcon(*nodes.front());
}

QRect NodeViewController::selectedRowIconRect() const {
    const std::vector<OutlineNode*> nodes = tree_->selectedNodes();
    if (nodes.empty() || !outlineView_) return {};
    const QRect row = outlineView_->visualRect(tree_->model()->indexOf(nodes.front()));
    if (outlineIcon(*nodes.front()).isNull()) return row;
    return OutlineItemDelegate::iconRect(*nodes.front(), row);
}

void NodeViewController::flySelectedImage(QWidget* target) {
    const QIcon image = selectedNodeImage();
    if (image.isNull() || !target || !target->parentWidget() || !outlineView_) return;
    QWidget* content = outlineView_->window();
    // Both rectangles are mapped into one window and the flying label is a child of it, so a
    // target in another window has no valid position.
    if (target->window() != content) return;
    const QRect start(outlineView_->viewport()->mapTo(content, selectedRowIconRect().topLeft()),
                      selectedRowIconRect().size());
    const QRect end(target->mapTo(content, QPoint(0, 0)), target->size());
    auto* flying = new QLabel(content);
    flying->setObjectName(QStringLiteral("flyingImage"));
    flying->setAttribute(Qt::WA_TransparentForMouseEvents);
    flying->setScaledContents(true);
    // The pixmap is asked for at 16 by 16 or larger, even if the row's rectangle is smaller, and
    // at the view's pixel ratio so it stays sharp on dense screens.
    flying->setPixmap(image.pixmap(start.size().expandedTo(QSize(16, 16)), outlineView_->devicePixelRatioF()));
    flying->setGeometry(start);
    flying->show();
    flying->raise();
    auto* flight = new QPropertyAnimation(flying, "geometry", flying);
    // duration() is given seconds: 750 / 1000.0 is 0.75. An integer divisor would give 0.
    flight->setDuration(surfkit::ui::AnimationPolicy::duration(flightDuration / 1000.0));
    QEasingCurve easeInOut(QEasingCurve::BezierSpline);
    easeInOut.addCubicBezierSegment(QPointF(0.42, 0), QPointF(0.58, 1), QPointF(1, 1));
    flight->setEasingCurve(easeInOut);
    flight->setStartValue(start);
    flight->setEndValue(end);
    // The animation is a child of the label, so deleting the label removes both.
    connect(flight, &QPropertyAnimation::finished, flying, &QObject::deleteLater);
    flight->start();
}

OutlineNode* NodeViewController::selectedOutlineNode() const {
    const std::vector<OutlineNode*> nodes = tree_->selectedNodes();
    return nodes.size() == 1 ? nodes.front() : nullptr;
}

void NodeViewController::nameDidChange(QLineEdit* field, OutlineNode* node) {
    if (!field || !node || !delegate_) return;
    const QString name = field->text().trimmed();
    QPalette palette = field->palette();
    palette.setColor(QPalette::Text, delegate_->shouldRenameNode(outlineView_, *node, name)
                                         ? QApplication::palette().color(QPalette::Text)
                                         : QColor(Qt::red));
    field->setPalette(palette);
}

void NodeViewController::nameDidEndEditing(QLineEdit* field, OutlineNode* node) {
    if (!field || !node) return;
    const QString name = field->text().trimmed();
    // Undoes the red from nameDidChange whether the name is then accepted or refused.
    field->setPalette(QApplication::palette());
    if (delegate_ && !delegate_->shouldRenameNode(outlineView_, *node, name)) {
        field->setText(node->displayTitle());
        return;
    }
    // The title is set before the delegate is told, so didRenameNode reads the new name. The field
    // is filled afterwards from node->title, and so shows any change the delegate made to it.
    node->title = name;
    if (delegate_) delegate_->didRenameNode(outlineView_, *node);
    field->setText(node->title);
    tree_->reload(node);
}

} // namespace lumatex
