/*
 * Frames the base controller's outline with a search row and a button row, and keeps the Next
 * button in step with the selected row. A selection change runs through handleTreeSelectionChange,
 * which finds the row's library node, to libraryNodeSelected, which judges the node's type and
 * posts the button's new state to the main queue. Loading the tree and toggling share showAll_, so
 * a reload respects the current expansion mode.
 */
#include "Lumatex/Lumatex/TreeViewController/AddToLibraryController.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "Lumatex/Lumatex/TreeViewController/MaterialLibraryQueries.h"
#include "Lumatex/Lumatex/TreeViewController/OutlineView.h"
#include "Platform/Foundation/Localized.h"
#include "Platform/Foundation/MainQueue.h"
#include "SurfkitCore/PBRFilter/Settings.h"
#include "SurfkitCore/PBRFilter/SettingsManager.h"

namespace lumatex {

namespace {

QString text(const char* english) {
    return QString::fromStdString(platform::foundation::localized(english));
}

} // namespace

AddToLibraryController::AddToLibraryController(QObject* parent) : MaterialLibraryViewController(parent) {}

void AddToLibraryController::addViewsBelowOutline(QVBoxLayout* layout) {
    searchField_ = new QLineEdit;
    searchField_->setObjectName(QStringLiteral("searchField"));
    searchField_->setPlaceholderText(text("Search"));
    searchField_->setClearButtonEnabled(true);
    // textChanged also fires when the clear button empties the field, so clearing runs the search
    // again with an empty string.
    connect(searchField_, &QLineEdit::textChanged, this, [this](const QString& query) { search(query); });
    // Off the sheet's edges, as the buttons below are.
    auto* searchRow = new QHBoxLayout;
    searchRow->setContentsMargins(6, 6, 6, 0);
    searchRow->addWidget(searchField_);
    // Index 0 puts the search row above what the layout already holds; the button row is appended
    // at the end.
    layout->insertLayout(0, searchRow);

    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(6, 0, 6, 6);
    actionButton_ = new QPushButton(text("Show All"));
    actionButton_->setObjectName(QStringLiteral("actionButton"));
    connect(actionButton_, &QPushButton::clicked, this, [this] { toggleShowAll(); });
    cancelButton_ = new QPushButton(text("Cancel"));
    cancelButton_->setObjectName(QStringLiteral("cancelButton"));
    connect(cancelButton_, &QPushButton::clicked, this, [this] { endSheetCancelled(); });
    nextButton_ = new QPushButton(text("Next\u2026"));
    nextButton_->setObjectName(QStringLiteral("nextButton"));
    // Starts disabled; within this class only libraryNodeSelected turns it on.
    nextButton_->setEnabled(false);
    nextButton_->setDefault(true);
    connect(nextButton_, &QPushButton::clicked, this, [this] { nextAction(); });
    buttons->addWidget(actionButton_);
    buttons->addStretch(1);
    buttons->addWidget(cancelButton_);
    buttons->addWidget(nextButton_);
    layout->addLayout(buttons);
}

void AddToLibraryController::loadLibraryTree() {
    const surfkit::Settings setting = surfkit::SettingsManager::shared().setting();
    setLibraryTree(setting.libraryTree ? *setting.libraryTree : surfkit::Settings::defaultLibraryTree());
    // Collapsing has to follow setLibraryTree, since it acts on the rows of the new tree. With
    // showAll_ set the rows are left as they are.
    if (outline() && !showAll_) outline()->collapseAll();
}

void AddToLibraryController::libraryNodeSelected(const std::shared_ptr<surfkit::MaterialLibraryNode>& node,
                                                 OutlineNode*) {
    using Type = surfkit::MaterialLibraryNode::LibraryNodeType;
    const bool enabled = node && (node->type() == Type::category || node->type() == Type::subCategory);
    // The queued work captures a guarded pointer and the computed flag rather than the controller,
    // so it does nothing once the button has been deleted.
    QPointer<QPushButton> button = nextButton_;
    platform::foundation::MainQueue::async([button, enabled] {
        if (button) button->setEnabled(enabled);
    });
}

void AddToLibraryController::handleTreeSelectionChange() {
    // Unlike the library tab's outline, the sheet follows its selection whoever has the focus.
    if (supressSelection()) return;
    // Without a selected row the null node is still passed on, which disables Next.
    OutlineNode* row = selectedOutlineNode();
    libraryNodeSelected(row ? libraryNodeOf(row) : nullptr, row);
}

void AddToLibraryController::addCategory(OutlineNode& node, bool asSubcategory) {
    MaterialLibraryViewController::addCategory(node, asSubcategory);
    handleTreeSelectionChange();
}

void AddToLibraryController::toggleShowAll() {
    const bool wasShown = showAll_;
    showAll_ = !showAll_;
    if (outline()) {
        if (wasShown)
            outline()->collapseAll();
        else
            outline()->expandAllAllowed();
    }
    // Runs outside the outline check, so the selection is cleared even when there is no outline to
    // expand.
    treeControllerObject()->setSelectionIndexPaths({});
}

void AddToLibraryController::endSheetCancelled() {
    QWidget* window = view() ? view()->window() : nullptr;
    if (!window) return;
    QPointer<QWidget> sheet = window;
    platform::foundation::MainQueue::async([sheet] {
        // A deleted sheet fails the cast and then the second test too, so nothing is closed twice.
        // A window that is not a dialog has no result code and is simply closed.
        if (auto* dialog = qobject_cast<QDialog*>(sheet.data()))
            dialog->done(0);
        else if (sheet)
            sheet->close();
    });
}

} // namespace lumatex
