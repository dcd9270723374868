/*
 * Runs the pane that shows the material library folder as outline rows and lets the user create,
 * rename, remove, copy, paste and save materials in it. setLibraryTree() keeps a scanned tree and
 * rebuildOutline() turns it into rows, each holding its own library node and file path. The menu,
 * button and rename actions read those paths and change the disk, not the tree, so the outline
 * takes in a change with the next tree it is given. willCreateFolderAtPath_ bridges that gap: it
 * remembers a folder just made or renamed until the rebuild that finds its row. Failures on disk
 * are reported through showAlert().
 */
#include "Lumatex/Lumatex/TreeViewController/MaterialLibraryViewController.h"

#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QMenu>
#include <QScrollBar>
#include <QToolButton>
#include <QUuid>
#include <QVBoxLayout>
#include <algorithm>
#include <functional>
#include <system_error>

#include "Lumatex/Lumatex/App/AppDelegate.h"
#include "Lumatex/Lumatex/App/LibraryFolders.h"
#include "Lumatex/Lumatex/TreeViewController/MaterialLibraryQueries.h"
#include "Lumatex/Lumatex/TreeViewController/OutlineItemDelegate.h"
#include "Lumatex/Lumatex/TreeViewController/OutlineView.h"
#include "Platform/Foundation/Error.h"
#include "Platform/Foundation/Localized.h"
#include "Platform/Foundation/MainQueue.h"
#include "SurfkitCore/PBRConfiguration/Configuration.h"
#include "SurfkitCore/PBRDocument/PBRDocument.h"
#include "SurfkitCore/PBRDocument/PBRDocumentError.h"
#include "SurfkitCore/PBRDocument/Pasteboard.h"
#include "SurfkitUI/Controls/Alert.h"

namespace lumatex {

namespace fs = std::filesystem;
using surfkit::MaterialLibraryNode;
using LibraryNodeType = surfkit::MaterialLibraryNode::LibraryNodeType;

namespace {

// The English text is also the lookup key, so changing the wording at a call also changes which
// translation is found.
QString text(const char* english) {
    return QString::fromStdString(platform::foundation::localized(english));
}

// A function-local static: one presenter for the whole program, made at first use and shared by
// every controller.
MaterialLibraryViewController::AlertPresenter& alertPresenter() {
    static MaterialLibraryViewController::AlertPresenter presenter;
    return presenter;
}

QString newIdentifier() {
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

// There is no default case, so a compiler can warn when a new library type is not mapped. Unknown
// breaks out to the final return, which also covers values outside the enumeration.
OutlineNodeType outlineType(LibraryNodeType type) {
    switch (type) {
    case LibraryNodeType::category:
        return OutlineNodeType::category;
    case LibraryNodeType::subCategory:
        return OutlineNodeType::subCategory;
    case LibraryNodeType::material:
        return OutlineNodeType::material;
    case LibraryNodeType::image:
        return OutlineNodeType::image;
    case LibraryNodeType::unknown:
        break;
    }
    return OutlineNodeType::unknown;
}

// Looks at the offered types only and reads no contents, which keeps it cheap enough to run on
// each button update.
bool clipboardOffersFile() {
    auto pasteboard = surfkit::Pasteboard::general();
    if (!pasteboard) return false;
    const std::vector<std::string> types = pasteboard->types();
    return std::find(types.begin(), types.end(), surfkit::Pasteboard::fileContentsType) != types.end();
}

// Wraps the error in an exception_ptr because showAlert() takes one. Code that needs to throw it
// passes it to std::rethrow_exception.
std::exception_ptr libraryError(const fs::path& path, const std::string& what) {
    return std::make_exception_ptr(
        platform::foundation::Error("MaterialLibrary", 1, "\u201c" + path.string() + "\u201d " + what));
}

// Looks at the entry itself and does not follow a link, so a link whose target is gone still
// counts as existing and its name as taken. The error_code overload keeps a failed lookup from
// throwing.
bool itemExists(const fs::path& path) {
    std::error_code error;
    return fs::exists(fs::symlink_status(path, error));
}

// Works depth-first: a child is inserted before its own children are appended, so the recursion
// goes on with the pointer insertChild() returns, as the local one has been moved from.
void appendChildren(OutlineNode& row, const std::vector<MaterialLibraryNode>& nodes) {
    for (const MaterialLibraryNode& node : nodes) {
        auto child = MaterialLibraryViewController::makeLibraryOutlineNode(node);
        child->identifier = newIdentifier();
        OutlineNode* inserted = row.insertChild(row.childCount(), std::move(child));
        appendChildren(*inserted, node.children());
    }
}

} // namespace

// Replaces the way alerts are shown for all controllers at once. An empty presenter brings back
// the application delegate's alert.
void MaterialLibraryViewController::setAlertPresenter(AlertPresenter presenter) {
    alertPresenter() = std::move(presenter);
}

// The presenter, when set, takes the alert alone. Otherwise it goes to the application delegate,
// and with no delegate the message is dropped silently.
void MaterialLibraryViewController::showAlert(const std::string& message, std::exception_ptr error) {
    if (alertPresenter()) {
        alertPresenter()(message, std::move(error));
        return;
    }
    if (AppDelegate* delegate = AppDelegate::shared()) delegate->showAlert(message, std::move(error), nullptr);
}

MaterialLibraryViewController::MaterialLibraryViewController(QObject* parent) : NodeViewController(parent) {}

// The observer's lambda captures this, so it is let go first. viewDidLoad() made the controller
// its own node delegate, and that pointer is cleared here before the base class is torn down; a
// delegate set by someone else is left in place.
MaterialLibraryViewController::~MaterialLibraryViewController() {
    selectionObserver_ = {};
    if (nodeDelegate() == this) setNodeDelegate(nullptr);
}

// Makes one row without its children, which appendChildren() adds. The row holds its own copy of
// the node, so replacing it later, as a rename does, leaves the kept tree untouched.
std::unique_ptr<OutlineNode> MaterialLibraryViewController::makeLibraryOutlineNode(const MaterialLibraryNode& node) {
    auto row = std::make_unique<OutlineNode>(outlineType(node.type()), QString::fromStdString(node.name()),
                                             std::make_shared<MaterialLibraryNode>(node));
    row->url = libraryNodeURL(node);
    return row;
}

// A folder set on this controller wins over the general library folder. Every path built here from
// category names starts from this one.
fs::path MaterialLibraryViewController::libraryFolder() const {
    return libraryFolder_ ? *libraryFolder_ : libraryFolderURL();
}

// ---- Life

void MaterialLibraryViewController::viewDidLoad() {
    NodeViewController::viewDidLoad();
    // The observer is registered for any sender, so the lambda compares the sender with this
    // controller's own tree; without that test a selection in another outline would be handled
    // here too.
    selectionObserver_ = platform::foundation::NotificationCenter::defaultCenter().addObserver(
        OutlineTreeController::selectionChangedNotification, nullptr,
        [this](const platform::foundation::Notification& notification) {
            if (notification.object == static_cast<const OutlineTreeController*>(treeControllerObject()))
                handleTreeSelectionChange();
        });
    loadLibraryTree();
    setNodeDelegate(this);
    // The filter lets eventFilter() see when the view is shown.
    view()->installEventFilter(this);

    // The outline's own copy and paste while it has the focus.
    copyAction_ = new QAction(text("Copy Material"), outline());
    copyAction_->setObjectName(QStringLiteral("libraryCopyAction"));
    copyAction_->setShortcut(QKeySequence::Copy);
    copyAction_->setShortcutContext(Qt::WidgetShortcut);
    connect(copyAction_, &QAction::triggered, this, [this] { copyMaterialFile(); });
    pasteAction_ = new QAction(text("Paste Material"), outline());
    pasteAction_->setObjectName(QStringLiteral("libraryPasteAction"));
    pasteAction_->setShortcut(QKeySequence::Paste);
    pasteAction_->setShortcutContext(Qt::WidgetShortcut);
    connect(pasteAction_, &QAction::triggered, this, [this] { pasteFromClipboard(); });
    // With a widget-only shortcut context, the actions must be added to the outline itself. Being
    // its children is not enough for the keys to reach them.
    outline()->addAction(copyAction_);
    outline()->addAction(pasteAction_);
}

// The clipboard may have changed while the pane was hidden, so the buttons are brought up to date
// on each show. The event still goes on to the base class and is not consumed.
bool MaterialLibraryViewController::eventFilter(QObject* watched, QEvent* event) {
    if (watched == view() && event->type() == QEvent::Show) refreshOnAppear();
    return NodeViewController::eventFilter(watched, event);
}

// The buttons start disabled and stay so until updateButtons() finds a selected row that allows
// their action.
void MaterialLibraryViewController::addViewsBelowOutline(QVBoxLayout* layout) {
    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(6, 0, 6, 6);
    buttons->setSpacing(2);
    // The desktop theme's image, else the outline's own: the texts do not fit the pane's width.
    auto makeButton = [&](const char* name, const char* theme, const char* image, const char* tip) {
        auto* button = new QToolButton;
        button->setObjectName(QLatin1String(name));
        button->setIcon(QIcon::fromTheme(QLatin1String(theme), outlineImage(QLatin1String(image))));
        // Neither the theme nor the outline has an image, so the text is shown after all;
        // otherwise the button would be blank.
        if (button->icon().isNull()) button->setText(text(tip));
        button->setToolTip(text(tip));
        button->setAutoRaise(true);
        button->setEnabled(false);
        buttons->addWidget(button);
        return button;
    };
    addButton_ = makeButton("addButton", "list-add", "AddTemplate", "Add");
    // A click opens the menu straight away, which is why this button has no clicked handler. The
    // menu itself comes from updateButtons().
    addButton_->setPopupMode(QToolButton::InstantPopup);
    deleteButton_ = makeButton("deleteButton", "list-remove", "RemoveTemplate", "Delete");
    copyButton_ = makeButton("copyButton", "edit-copy", "CopyTemplate", "Copy Material");
    pasteButton_ = makeButton("pasteButton", "edit-paste", "PasteTemplate", "Paste Material");
    buttons->addStretch(1);
    connect(deleteButton_, &QToolButton::clicked, this, [this] { removeSelectedItems(); });
    connect(copyButton_, &QToolButton::clicked, this, [this] { copyMaterialFile(); });
    connect(pasteButton_, &QToolButton::clicked, this, [this] { pasteFromClipboard(); });
    layout->addLayout(buttons);
}

void MaterialLibraryViewController::refreshOnAppear() {
    updateButtons();
}

// Forgets the pending folder and selection along with the tree, so that nothing from the old
// contents is applied to the next. With no tree set, rebuildOutline() does nothing.
void MaterialLibraryViewController::resetContents() {
    NodeViewController::resetContents();
    willCreateFolderAtPath_.reset();
    updateSelection_.clear();
    libraryTree_.reset();
    treeControllerObject()->setContents({});
}

void MaterialLibraryViewController::selectionDidChange() {
    updateButtons();
}

// ---- Rows

void MaterialLibraryViewController::setLibraryTree(std::optional<surfkit::MaterialLibraryTree> tree) {
    // Passing no tree leaves the rows that are shown as they are, since rebuildOutline() returns
    // at once; resetContents() is the call that empties the outline.
    libraryTree_ = std::move(tree);
    rebuildOutline();
}

void MaterialLibraryViewController::rebuildOutline() {
    if (!libraryTree_) return;
    // Read before the rows are replaced, because the reset of the view can move the scroll bar.
    const int scroll = outline() ? outline()->verticalScrollBar()->value() : 0;
    // Replacing the rows also changes the selection. While this flag is set,
    // handleTreeSelectionChange() ignores such changes, so a rebuild is not taken for a choice by
    // the user. It must be cleared again before returning.
    supressSelection_ = true;
    setNeedLaterImageRequest(true);
    // The rows are made whole and handed over at once: one reset of the view for the whole library.
    std::vector<std::unique_ptr<OutlineNode>> rows;
    setShouldExpand(false);
    for (const MaterialLibraryNode& node : libraryTree_->children()) {
        rows.push_back(makeLibraryOutlineNode(node));
        appendChildren(*rows.back(), node.children());
    }
    setShouldExpand(true);
    treeControllerObject()->setContents(std::move(rows));
    setNeedLaterImageRequest(false);
    supressSelection_ = false;
    // The search has to follow setContents(), as it needs the index path among the new rows. The
    // remembered folder is dropped whether or not a row was found, so it affects one rebuild only.
    if (willCreateFolderAtPath_) {
        if (auto path = indexPathOfLibraryURL(*treeControllerObject()->model(), *willCreateFolderAtPath_))
            updateSelection_ = {*path};
        willCreateFolderAtPath_.reset();
        if (outline())
            QMetaObject::invokeMethod(
                this,
                [this, scroll] {
                    if (outline()) outline()->verticalScrollBar()->setValue(scroll);
                },
                Qt::QueuedConnection);
    }
}

// ---- Folders from the menus

void MaterialLibraryViewController::createFolder(const fs::path& folder) {
    // An existing entry of any kind ends the call quietly and leaves a pending folder pending.
    // Otherwise the old pending path is cleared first and the new one stored only after success,
    // so a failed creation never leaves a path for the next rebuild to look for.
    if (itemExists(folder)) return;
    willCreateFolderAtPath_.reset();
    std::error_code error;
    fs::create_directories(folder, error);
    if (error) {
        showAlert(createFailedMessage, std::make_exception_ptr(fs::filesystem_error(error.message(), folder, error)));
        return;
    }
    willCreateFolderAtPath_ = folder;
}

void MaterialLibraryViewController::createCategoryFolder(const QString& title) {
    // A name that is not one plain component is ignored without a message, as it could otherwise
    // lead out of the library folder.
    if (!isPlainFolderName(title)) return;
    createFolder(libraryFolder() / title.toStdString());
}

void MaterialLibraryViewController::createSubcategoryFolder(const QString& title, int row) {
    // The row is a view row number, looked up when the action fires and not when the menu was
    // built.
    if (!isPlainFolderName(title) || !outline()) return;
    OutlineNode* node = treeControllerObject()->model()->nodeOf(outline()->indexOfRow(row));
    if (!node || !node->url || (node->type != OutlineNodeType::category && node->type != OutlineNodeType::subCategory))
        return;
    fs::path base = *node->url;
    // A sub-category directly under a category gets a sibling, not a child. With the row at
    // Metal/Steel, the title "Brass" makes Metal/Brass; with the row at Metal it makes the same
    // folder. A sub-category nested deeper keeps its own folder as the base.
    if (node->type == OutlineNodeType::subCategory && node->parent() &&
        node->parent()->type == OutlineNodeType::category) {
        if (!node->parent()->url) return;
        base = *node->parent()->url;
    }
    createFolder(base / title.toStdString());
}

// ---- Menus

QMenu* MaterialLibraryViewController::outlineViewMenuForRows(OutlineView* view, const std::vector<int>& rows) {
    // Returns an empty menu, not null, when there is not exactly one row or the row is of another
    // kind. The view owns the menu. The items carry a tag as their data and hand it with the rows
    // to handleContextualMenu().
    auto* menu = new QMenu(view);
    if (rows.size() != 1 || !view) return menu;
    OutlineNode* node = treeControllerObject()->model()->nodeOf(view->indexOfRow(rows.front()));
    if (!node || (node->type != OutlineNodeType::category && node->type != OutlineNodeType::subCategory &&
                  node->type != OutlineNodeType::material))
        return menu;
    auto addItem = [&](const QString& title, int tag) {
        QAction* action = menu->addAction(title);
        action->setData(tag);
        // The tag and the rows are captured by value, because the action fires after this method
        // has returned.
        connect(action, &QAction::triggered, this, [this, tag, rows] { handleContextualMenu(tag, rows); });
    };
    addItem(text("Show in File Manager"), revealTag);
    if (node->type == OutlineNodeType::material) {
        addItem(text("Preview"), previewTag);
        addItem(text("Open"), openTag);
        menu->addSeparator();
    }
    addItem(text("Rename"), renameTag);
    menu->addSeparator();
    addCategoryItems(menu, rows);
    menu->addSeparator();
    const char* remove = node->type == OutlineNodeType::material      ? "Remove Material \u201c%1\u201d"
                         : node->type == OutlineNodeType::subCategory ? "Remove Subcategory \u201c%1\u201d"
                                                                      : "Remove Main Category \u201c%1\u201d";
    addItem(text(remove).arg(node->title), removeTag);
    return menu;
}

void MaterialLibraryViewController::addCategoryItems(QMenu* menu, const std::vector<int>& rows) {
    // Serves both the context menu and the Add button's menu, and adds nothing unless exactly one
    // row is given. Category rows get items for main categories and for their own sub-categories;
    // sub-categories directly under a category get the items of that parent; other rows get none.
    if (!menu || rows.size() != 1 || !outline()) return;
    OutlineNode* node = treeControllerObject()->model()->nodeOf(outline()->indexOfRow(rows.front()));
    if (!node) return;
    const int row = rows.front();
    auto tagged = [&](QMenu* into, const QString& title, int tag, bool indented) {
        QAction* action = into->addAction(indented ? QStringLiteral("    ") + title : title);
        action->setData(tag);
        connect(action, &QAction::triggered, this, [this, tag, rows] { handleContextualMenu(tag, rows); });
    };
    auto subcategoryItems = [&](const OutlineNode& category) {
        std::vector<MaterialLibraryNode> missing;
        // With no tree, or no such category in either library, the list stays empty and just the
        // custom item is offered.
        if (libraryTree_) missing = missingSubcategories(category.title.toStdString(), libraryTree_->children());
        if (missing.empty()) {
            tagged(menu, text("Add Custom Subcategory to \u201c%1\u201d\u2026").arg(category.title), addSubcategoryTag,
                   false);
            return;
        }
        // A disabled action serves as a heading, and the four spaces before the items below it
        // show that they belong to it.
        menu->addAction(text("Add Subcategory to \u201c%1\u201d").arg(category.title))->setEnabled(false);
        for (const MaterialLibraryNode& sub : missing) {
            const QString title = QString::fromStdString(sub.name());
            connect(menu->addAction(QStringLiteral("    ") + title), &QAction::triggered, this,
                    [this, title, row] { createSubcategoryFolder(title, row); });
        }
        tagged(menu, text("Add Custom Subcategory\u2026"), addSubcategoryTag, true);
    };
    if (node->type == OutlineNodeType::category) {
        std::vector<MaterialLibraryNode> missing;
        if (libraryTree_)
            missing = libraryNodesMissing(surfkit::MaterialLibraryTree::defaultLibrary().children(),
                                          libraryTree_->children());
        auto categoryItem = [&](QMenu* into, const MaterialLibraryNode& category) {
            const QString title = QString::fromStdString(category.name());
            connect(into->addAction(QStringLiteral("    ") + title), &QAction::triggered, this,
                    [this, title] { createCategoryFolder(title); });
        };
        // The number of missing default categories decides the layout. With 0 there is just the
        // custom item; with 1 to 10, say 7, they are listed in the menu under a heading; from 11
        // on they move into a submenu, with the custom item at its top.
        if (missing.empty()) {
            tagged(menu, text("Add Custom Main Category\u2026"), addCategoryTag, false);
        } else if (missing.size() <= 10) {
            menu->addAction(QStringLiteral("Add Main Category"))->setEnabled(false);
            for (const MaterialLibraryNode& category : missing)
                categoryItem(menu, category);
            tagged(menu, text("Add Custom Main Category\u2026"), addCategoryTag, true);
        } else {
            QMenu* submenu = menu->addMenu(QStringLiteral("Add Main Category"));
            tagged(submenu, text("Add Custom\u2026"), addCategoryTag, false);
            submenu->addSeparator();
            for (const MaterialLibraryNode& category : missing)
                categoryItem(submenu, category);
        }
        subcategoryItems(*node);
    } else if (node->type == OutlineNodeType::subCategory && node->parent() &&
               node->parent()->type == OutlineNodeType::category) {
        subcategoryItems(*node->parent());
    }
}

// ---- Buttons and selection

void MaterialLibraryViewController::updateButtons() {
    // Works out every button's state from the first selected row and the clipboard; with no row
    // all are disabled. It has to run again after each change of either.
    OutlineNode* row = selectedOutlineNode();
    bool add = false, remove = false, copy = false, paste = false;
    if (row) {
        add = row->canAddItems();
        remove = row->isRemovable();
        copy = row->isCopyable();
        // Paste needs both a suitable row and a file on the clipboard. A row that is neither a
        // material nor a sub-category qualifies only if it is copyable.
        paste = (copy || row->type == OutlineNodeType::material || row->type == OutlineNodeType::subCategory) &&
                clipboardOffersFile();
    }
    if (copyButton_) copyButton_->setEnabled(copy);
    if (pasteButton_) pasteButton_->setEnabled(paste);
    if (deleteButton_) deleteButton_->setEnabled(remove);
    if (!addButton_) return;
    addButton_->setEnabled(add);
    // The menu is built anew each time, since its items depend on the selected row. setMenu() does
    // not take ownership, so the button is given as parent. The old menu is deleted later, from
    // the event loop, because this method may be running inside one of that menu's own actions.
    QMenu* old = addButton_->menu();
    auto* menu = new QMenu(QStringLiteral("Add"), addButton_);
    menu->setObjectName(QStringLiteral("addMenu"));
    if (add && outline()) addCategoryItems(menu, outline()->selectedRows());
    addButton_->setMenu(menu);
    if (old) old->deleteLater();
}

void MaterialLibraryViewController::handleTreeSelectionChange() {
    if (supressSelection_) return;
    // Reports the selection only when the outline is the focus widget of its window, so changes
    // made while the user works elsewhere are passed over. Asking the window and not the
    // application means the outline still counts while its window is inactive.
    QWidget* window = view() ? view()->window() : nullptr;
    QWidget* focus = window ? window->focusWidget() : nullptr;
    if (focus ? focus != outline() : outline() != nullptr) return;
    OutlineNode* row = selectedOutlineNode();
    if (row)
        libraryNodeSelected(libraryNodeOf(row), row);
    else
        libraryNodeSelected(nullptr, nullptr);
}

std::optional<QString> MaterialLibraryViewController::selectedLibraryNodeName() const {
    const std::vector<OutlineNode*> rows = treeControllerObject()->selectedNodes();
    if (rows.empty()) return std::nullopt;
    return editingStringValue(*rows.front());
}

// Gives the library node's name, not the row's title: didRenameNode() turns the title of a
// top-level row into capitals, while the node keeps the letters that were typed.
std::optional<QString> MaterialLibraryViewController::editingStringValue(const OutlineNode& row) const {
    if (auto node = libraryNodeOf(&row)) return QString::fromStdString(node->name());
    return std::nullopt;
}

// ---- Adding rows

void MaterialLibraryViewController::addCategory(OutlineNode& clicked, bool asSubcategory) {
    // Inserts a row next to or below the clicked one, depending on its depth, and then starts
    // editing its title. No folder is made here; that waits until the title has been accepted.
    TreeController* tree = treeControllerObject();
    std::optional<IndexPath> path = tree->pathOf(&clicked);
    if (!path || !outline()) return;
    int rowToAdd = outline()->rowOf(tree->model()->indexOf(&clicked));
    auto row = std::make_unique<OutlineNode>();
    row->title = newFolderTitle();
    row->identifier = newIdentifier();
    IndexPath at;
    // A top-level row at {2} without children, or with asSubcategory set, gets a first child at
    // {2, 0}. Otherwise a new category follows it at {3}. Titles are made unique among the rows
    // that will be the new row's siblings.
    if (path->size() == 1) {
        if (clicked.childCount() == 0 || asSubcategory) {
            row->type = OutlineNodeType::subCategory;
            if (asSubcategory) row->title = uniqueChildTitle(clicked, row->title);
            at = {path->front(), 0};
        } else {
            row->type = OutlineNodeType::category;
            row->title = uniqueChildTitle(*tree->model()->root(), row->title);
            at = {path->front() + 1};
        }
        // On the second level, a row at {2, 1} gets a first child at {2, 1, 0} with asSubcategory
        // set, and otherwise a sibling at {2, 2}.
        rowToAdd += 1;
    } else if (path->size() == 2) {
        row->type = OutlineNodeType::subCategory;
        if (asSubcategory) {
            row->title = uniqueChildTitle(clicked, row->title);
            at = *path;
            at.push_back(0);
        } else {
            row->title = uniqueChildTitle(*clicked.parent(), row->title);
            at = *path;
            at.back() += 1;
        }
        rowToAdd += 1;
    } else {
        // Deeper rows get the new row as their last child, whatever asSubcategory says: {2, 1, 0}
        // with 3 children leads to {2, 1, 0, 3}.
        at = *path;
        at.push_back(static_cast<int>(clicked.childCount()));
        rowToAdd += static_cast<int>(clicked.childCount());
    }
    setRowToAdd(rowToAdd);
    OutlineNode* inserted = tree->insert(at, std::move(row));
    if (!inserted) return;
    // The delegate gives the row its library node, and this must come before editing:
    // shouldRenameNode() refuses every name for a row without one.
    if (nodeDelegate()) nodeDelegate()->didAddNode(outline(), *inserted, at);
    const std::vector<int> selected = outline()->selectedRows();
    setRowToAdd(selected.empty() ? -1 : selected.front());
    // The new row's title is edited as soon as the row shows.
    QPointer<OutlineView> view = outline();
    // Editing waits for the next turn of the event loop. By then the view or the row may be gone,
    // so both are checked before the index is used.
    QMetaObject::invokeMethod(
        this,
        [this, view, inserted] {
            if (!view || !treeControllerObject()->pathOf(inserted)) return;
            const QModelIndex index = treeControllerObject()->model()->indexOf(inserted);
            view->scrollTo(index);
            view->edit(index);
        },
        Qt::QueuedConnection);
}

void MaterialLibraryViewController::addGroupAtSelection() {
    if (!outline()) return;
    const std::vector<int> rows = outline()->selectedRows();
    if (rows.empty()) return;
    if (OutlineNode* node = treeControllerObject()->model()->nodeOf(outline()->indexOfRow(rows.front())))
        addCategory(*node, false);
}

void MaterialLibraryViewController::didAddNode(QTreeView* view, OutlineNode& row, const std::vector<int>& path) {
    (void)path;
    // Gives the new row a node with the path its folder would have, while nothing exists there
    // yet; didRenameNode() later finds the path unused and creates the folder. A row under
    // /lib/Metal takes its path from that parent, a top-level one from the library folder. If the
    // parent has a node without a path, none is set, and renaming then does nothing on disk.
    if (view != outline()) return;
    auto node = std::make_shared<MaterialLibraryNode>(row.title.toStdString(), row.type == OutlineNodeType::category
                                                                                   ? LibraryNodeType::category
                                                                                   : LibraryNodeType::subCategory);
    std::optional<fs::path> parentURL;
    if (auto parent = libraryNodeOf(row.parent())) parentURL = libraryNodeURL(*parent);
    if (parentURL)
        node->setRepresentedObject(*parentURL / row.title.toStdString());
    else if (!row.parent() || row.parent() == treeControllerObject()->model()->root())
        node->setRepresentedObject(libraryFolder() / row.title.toStdString());
    row.representedObject = node;
}

// ---- Renaming

bool MaterialLibraryViewController::shouldRenameNode(QTreeView*, const OutlineNode& row, const QString& name) {
    if (name.toUtf8().isEmpty()) return false;
    // The name becomes a folder's: one plain component of the folder it is made in.
    if (!isPlainFolderName(name)) return false;
    auto node = libraryNodeOf(&row);
    TreeController* tree = treeControllerObject();
    // A row whose node is not in the current tree cannot be renamed.
    if (!node || !indexPathOfLibraryNode(*tree->model(), *node)) return false;
    const OutlineNode* parent = nullptr;
    if (!row.parent() || row.parent() == tree->model()->root()) {
        parent = tree->model()->root();
    } else {
        const std::vector<OutlineNode*> selected = tree->selectedNodes();
        if (selected.empty() || !selected.front()->parent()) return true;
        parent = selected.front()->parent();
    }
    // Collects the siblings that already have the name. None means it is free. Exactly one is
    // accepted if it equals this row's own node, which lets an edit end with the name unchanged.
    // The comparison is case-sensitive.
    std::vector<std::shared_ptr<MaterialLibraryNode>> equal;
    for (const auto& sibling : parent->children())
        if (auto other = libraryNodeOf(sibling.get()); other && QString::fromStdString(other->name()) == name)
            equal.push_back(other);
    if (equal.empty()) return true;
    return equal.size() == 1 && *equal.front() == *node;
}

// Brings the folder in line with the accepted title. An added row that has no folder yet gets one;
// an existing folder is renamed inside its parent folder.
void MaterialLibraryViewController::didRenameNode(QTreeView*, OutlineNode& row) {
    auto node = libraryNodeOf(&row);
    if (!node || !treeControllerObject()->pathOf(&row)) return;
    const std::optional<fs::path> oldURL = libraryNodeURL(*node);
    if (!oldURL) return;
    if (isPlainFolderName(row.title)) {
        const fs::path newURL = oldURL->parent_path() / row.title.toStdString();
        std::error_code error;
        const fs::file_status status = fs::symlink_status(*oldURL, error);
        bool moved = false;
        try {
            if (!fs::exists(status)) {
                // create_directory() returns false without an error when the folder is already
                // there, so that case is turned into an error here.
                if (!fs::create_directory(newURL)) std::rethrow_exception(libraryError(newURL, "exists already."));
                // An unchanged name is skipped, as the check below would find the folder itself
                // and report it as a clash. A flat file is not a directory and keeps its name.
                moved = true;
            } else if (fs::is_directory(status) && oldURL->filename().string() != row.title.toStdString()) {
                // The check has to come first, because on POSIX systems a rename silently replaces
                // an empty folder of the new name.
                if (itemExists(newURL)) std::rethrow_exception(libraryError(newURL, "exists already."));
                fs::rename(*oldURL, newURL);
                moved = true;
            }
            if (moved) {
                // The next rebuild then looks for the row at the new path.
                willCreateFolderAtPath_ = newURL;
                // Until the rescan brings new rows, this row and those below it stand for the folder as it is now:
                // a second edit starts from the new name, and a second rename moves the folder that is there.
                movedLibraryRows(row, *oldURL, newURL);
            }
        } catch (...) {
            showAlert(renameFailedMessage, std::current_exception());
        }
    }
    // This comes last because the folder takes its name from the title: typing "metal" names the
    // folder "metal" while the top-level row shows "METAL".
    if (!row.parent() || row.parent() == treeControllerObject()->model()->root()) row.title = row.title.toUpper();
}

void MaterialLibraryViewController::movedLibraryRows(OutlineNode& row, const fs::path& from, const fs::path& to) {
    // Maps a path under from to the same place under to, by text alone, as the old folder no
    // longer exists. With from /lib/Metal and to /lib/Brass, /lib/Metal/Steel gives
    // /lib/Brass/Steel. /lib/Metal itself is "." relative to from and gives to. /lib/Wood starts
    // with ".." and gives none, so it is left alone.
    auto moved = [&](const fs::path& path) -> std::optional<fs::path> {
        const fs::path relative = path.lexically_relative(from);
        if (relative.empty() || *relative.begin() == "..") return std::nullopt;
        return relative == "." ? to : to / relative;
    };
    std::function<void(OutlineNode&)> update = [&](OutlineNode& at) {
        if (auto node = libraryNodeOf(&at)) {
            const std::optional<fs::path> url = libraryNodeURL(*node);
            if (const std::optional<fs::path> now = url ? moved(*url) : std::nullopt) {
                // Builds a new node and swaps it into the row, so anyone still holding the old one
                // sees no change. Only the renamed row takes its title as name; the rows below
                // keep theirs and change just their paths.
                auto renamed = std::make_shared<MaterialLibraryNode>(
                    &at == &row ? at.title.toStdString() : node->name(), node->type());
                for (const MaterialLibraryNode& child : node->children())
                    renamed->addNode(child);
                renamed->setRepresentedObject(*now);
                at.representedObject = renamed;
            }
        }
        if (at.url)
            if (const std::optional<fs::path> now = moved(*at.url)) at.url = now;
        for (const auto& child : at.children())
            update(*child);
    };
    update(row);
}

// ---- Removing

void MaterialLibraryViewController::removeNodes(QTreeView*, const std::vector<OutlineNode*>& nodes) {
    removeLibraryItems(nodes);
}

// Gathers the paths of all the rows and decides whether to ask first. Rows without a library node
// are skipped, and without any path or any folder or material row nothing happens.
void MaterialLibraryViewController::removeLibraryItems(const std::vector<OutlineNode*>& rows) {
    enum class Kind { none, emptyFolder, folderWithContent, materials };
    std::optional<fs::path> first;
    QString title = QStringLiteral("Remove Material");
    Kind kind = Kind::none;
    std::vector<fs::path> urls;
    for (OutlineNode* row : rows) {
        auto node = libraryNodeOf(row);
        if (!node) continue;
        const std::optional<fs::path> url = libraryNodeURL(*node);
        if (url) {
            urls.push_back(*url);
            if (!first) first = url;
        }
        if (row->type == OutlineNodeType::category || row->type == OutlineNodeType::subCategory) {
            title = row->type == OutlineNodeType::category ? QStringLiteral("Remove Main Category")
                                                           : QStringLiteral("Remove Subcategory");
            if (kind == Kind::none) kind = row->childCount() == 0 ? Kind::emptyFolder : Kind::folderWithContent;
        } else if (row->type == OutlineNodeType::material && kind == Kind::none) {
            kind = Kind::materials;
        }
    }
    if (!first || kind == Kind::none) return;
    // A folder row with no child rows is removed without a question. The other kinds ask first,
    // and the question names the first path found.
    if (kind == Kind::emptyFolder) {
        removeNodeFolders(urls);
        return;
    }
    surfkit::ui::Alert alert;
    alert.messageText = title;
    alert.informativeText = (kind == Kind::folderWithContent
                                 ? text("Do you really want to remove the folder \u201c%1\u201d with all its contents?")
                                 : text("Do you really want to remove the material \u201c%1\u201d?"))
                                .arg(QString::fromStdString(first->string()));
    alert.buttons = {text("Remove"), text("Cancel")};
    // The QPointer becomes null when the controller is destroyed, so an answer that comes after
    // that does nothing. The paths are copied into the lambda because the rows may have been
    // rebuilt by then.
    QPointer<MaterialLibraryViewController> self(this);
    alert.beginSheet(view()->window(), [self, urls](int response) {
        if (self && response == surfkit::ui::Alert::firstButtonReturn) self->removeNodeFolders(urls);
    });
}

void MaterialLibraryViewController::removeNodeFolders(const std::vector<fs::path>& folders) {
    for (const fs::path& folder : folders) {
        std::error_code error;
        // Does not follow links, so a link to a folder is not taken for a folder and remove_all()
        // is not reached for it.
        const fs::file_status status = fs::symlink_status(folder, error);
        // A path that is already gone is no error: when a folder and something inside it are both
        // listed, removing the first takes the second with it.
        if (!fs::exists(status)) continue;
        try {
            // Folders go, packages among them; a flat document is kept, and saying so stops the rest.
            if (!fs::is_directory(status))
                std::rethrow_exception(libraryError(folder, "is a file, not a folder: it is kept."));
            fs::remove_all(folder);
        } catch (...) {
            showAlert(removeFailedMessage, std::current_exception());
            // The first failure ends the run. Folders removed before it stay removed.
            return;
        }
    }
}

// ---- Copy and paste

bool MaterialLibraryViewController::copyMaterialFile() {
    // Puts the first selected row's file or package on the clipboard as a file wrapper. A row
    // without a path, a failed read or a missing clipboard gives false and shows no alert.
    const std::vector<OutlineNode*> rows = treeControllerObject()->selectedNodes();
    if (rows.empty() || !rows.front()->url) return false;
    // The row's picture flies to the copy button.
    flySelectedImage(copyButton_);
    auto pasteboard = surfkit::Pasteboard::general();
    if (!pasteboard) return false;
    platform::foundation::FileWrapperPtr wrapper;
    try {
        wrapper = platform::foundation::FileWrapper::read(*rows.front()->url);
    } catch (const std::exception&) {
        return false;
    }
    if (!wrapper) return false;
    pasteboard->declareTypes({surfkit::Pasteboard::fileContentsType});
    pasteboard->clearContents();
    const bool written = pasteboard->writeFileWrapper(*wrapper);
    // Whether Paste is enabled depends on the clipboard's types, which have just changed, and no
    // selection change follows that would update it.
    updateButtons();
    return written;
}

void MaterialLibraryViewController::pasteFromClipboard() {
    auto pasteboard = surfkit::Pasteboard::general();
    // pasteMaterial() reports its failures by throwing, and this block is where they become an
    // alert.
    try {
        // A file list that names no package is refused as the reading fails.
        const platform::foundation::FileWrapperPtr wrapper = pasteboard ? pasteboard->readFileWrapper() : nullptr;
        if (!wrapper) return;
        pasteMaterial(wrapper);
    } catch (...) {
        showAlert(importFailedMessage, std::current_exception());
    }
}

// Works out where the wrapper belongs from the first selected row and names the file after the
// material's own name, not after the copied file. Throws when no usable name is found, and returns
// quietly when the row has no path or the wrapper no preferred file name.
void MaterialLibraryViewController::pasteMaterial(const platform::foundation::FileWrapperPtr& wrapper) {
    const std::vector<OutlineNode*> rows = treeControllerObject()->selectedNodes();
    auto node = rows.empty() ? nullptr : libraryNodeOf(rows.front());
    const std::optional<fs::path> url = node ? libraryNodeURL(*node) : std::nullopt;
    if (!url || !wrapper || !wrapper->preferredFilename()) return;
    std::optional<std::string> name;
    // A flat file is itself the configuration and is read directly, while a package has to be
    // opened as a document to reach it.
    if (wrapper->isRegularFile()) {
        const std::vector<std::uint8_t>& bytes = *wrapper->regularFileContents();
        name = surfkit::Configuration::read(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()))
                   .name;
    } else {
        name = surfkit::PBRDocument::fromFileWrapper(wrapper)->configuration().name;
    }
    if (!name) throw surfkit::PBRDocumentError(surfkit::PBRDocumentError::Code::libraryImportError);
    // The name becomes one plain component of the chosen folder.
    std::string component = *name;
    // A slash would split the name into several path components, so "Oak/Dark" becomes "Oak-Dark".
    // Null characters are dropped, and what is then empty, "." or ".." cannot name a file.
    std::replace(component.begin(), component.end(), '/', '-');
    component.erase(std::remove(component.begin(), component.end(), '\0'), component.end());
    if (component.empty() || component == "." || component == "..")
        throw surfkit::PBRDocumentError(surfkit::PBRDocumentError::Code::libraryImportError);
    // A material row stands for the folder it lies in: with /lib/Wood/Oak.pbr selected, the paste
    // goes into /lib/Wood.
    const fs::path folder = node->type() == LibraryNodeType::material ? url->parent_path() : *url;
    // The extension is appended as text and not set through the path, so a name with a dot keeps
    // its ending: "Steel 1.4" pasted from "x.pbr" becomes "Steel 1.4.pbr".
    const fs::path target = folder / (component + fs::path(*wrapper->preferredFilename()).extension().string());
    writeMaterial(wrapper, target);
}

void MaterialLibraryViewController::writeMaterial(const platform::foundation::FileWrapperPtr& wrapper,
                                                  const fs::path& target) {
    // A free target is written at once, and a failure then reaches the caller as an exception. For
    // a taken one the user is asked, and without a window to ask in nothing is written.
    if (!itemExists(target)) {
        wrapper->write(target);
        return;
    }
    QWidget* window = view() ? view()->window() : nullptr;
    if (!window) return;
    surfkit::ui::Alert alert;
    alert.messageText = text("Replace Material");
    alert.informativeText = text("A material named \u201c%1\u201d exists already. Do you want to replace it?")
                                .arg(QString::fromStdString(target.stem().string()));
    alert.buttons = {text("Replace"), text("Cancel")};
    QPointer<MaterialLibraryViewController> self(this);
    alert.beginSheet(window, [self, wrapper, target](int response) {
        if (self && response == surfkit::ui::Alert::firstButtonReturn) self->replaceMaterial(wrapper, target);
    });
}

void MaterialLibraryViewController::replaceMaterial(const platform::foundation::FileWrapperPtr& wrapper,
                                                    const fs::path& target) {
    // Has its own catch because it is called from the alert's answer, outside the try block in
    // pasteFromClipboard().
    try {
        // The new version is built beside the old one and swapped in whole: a failed write keeps the old one.
        wrapper->write(target);
    } catch (...) {
        showAlert(replaceFailedMessage, std::current_exception());
    }
}

// ---- Saving into the library

QWidget* MaterialLibraryViewController::documentWindow() {
    // When the library's window has a parent widget, the document window is the one holding that
    // parent. Otherwise the library shares the document's window, and the result may be null if
    // there is no view.
    QWidget* window = view() ? view()->window() : nullptr;
    if (window && window->parentWidget()) return window->parentWidget()->window();
    return window;
}

void MaterialLibraryViewController::saveMaterialToSelection(bool confirm) {
    QWidget* window = view() ? view()->window() : nullptr;
    const std::vector<OutlineNode*> rows = treeControllerObject()->selectedNodes();
    if (!window || rows.empty()) return;
    // The names come innermost first, so they are reversed before joining: {"Steel", "Metal"}
    // becomes "Metal/Steel" below the library folder. For a selected material these are the names
    // of the folders around it.
    std::vector<std::string> names = libraryCategoryNames(rows.front());
    std::reverse(names.begin(), names.end());
    std::string relative;
    for (const std::string& name : names)
        relative += (relative.empty() ? "" : "/") + name;
    auto node = libraryNodeOf(rows.front());
    if (!node) return;
    const fs::path folder = libraryFolder() / relative;
    if (itemExists(folder)) {
        postSaveMaterial(folder, *node);
        return;
    }
    // With confirm false a missing folder is created without asking, since postSaveMaterial()
    // makes whatever is absent.
    if (!confirm) {
        postSaveMaterial(folder, *node);
        return;
    }
    surfkit::ui::Alert alert;
    alert.messageText = QStringLiteral("Add Material To Library.");
    alert.informativeText = QStringLiteral("Library path ") + QStringLiteral("Library/") +
                            QString::fromStdString(relative) + QStringLiteral(" does not exist.");
    alert.buttons = {text("Create"), text("Cancel")};
    QPointer<MaterialLibraryViewController> self(this);
    // A copy of the node, because the row may be rebuilt or given another node before the user
    // answers.
    MaterialLibraryNode chosen = *node;
    alert.beginSheet(window, [self, folder, chosen](int response) {
        if (self && response == surfkit::ui::Alert::firstButtonReturn) self->postSaveMaterial(folder, chosen);
    });
}

void MaterialLibraryViewController::postSaveMaterial(const fs::path& folder, const MaterialLibraryNode& node) {
    // Makes sure the folder exists and then announces the request. The material is not written
    // here; that is up to whoever observes the notification.
    std::error_code error;
    fs::create_directories(folder, error);
    // Covers an entry that exists at the path but is not a folder, so that it is reported and no
    // save is requested into it.
    if (!error && !fs::is_directory(folder, error)) error = std::make_error_code(std::errc::not_a_directory);
    if (error) {
        showAlert(createFailedMessage, std::make_exception_ptr(fs::filesystem_error(error.message(), folder, error)));
        return;
    }
    QWidget* window = view() ? view()->window() : nullptr;
    QWidget* documentWindow = this->documentWindow();
    if (!window || !documentWindow) {
        showAlert(createFailedMessage, libraryError(folder, "has no document window to save into."));
        return;
    }
    // Everything an observer needs travels in the info: the target folder, the chosen node, the
    // library's window and the document's window. Both windows have been checked and are not null.
    platform::foundation::UserInfo info;
    info[pathKey] = folder;
    info[nodeKey] = node;
    info[windowKey] = window;
    info[documentWindowKey] = documentWindow;
    platform::foundation::NotificationCenter::defaultCenter().post(saveMaterialNotification, this, std::move(info));
}

} // namespace lumatex
