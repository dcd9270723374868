// The base of the panes that work on the whole document: the represented object is the document, read through at
// every call (nothing is cached, so a new represented object is seen at once), and the document's undo manager is
// the one the pane's Undo and Redo commands use.
#pragma once

#include <QString>

#include "SurfkitUI/Controls/CommandTarget.h"
#include "SurfkitUI/Controls/UndoMenuItems.h"
#include "SurfkitUI/Controls/ViewController.h"
#include "SurfkitUI/PBRInspector/PBRDocumentController.h"

namespace platform::foundation {
class UndoManager;
}

namespace surfkit::ui {

class PBRDocumentViewController : public ViewController, public PBRDocumentController, public CommandTarget {
    Q_OBJECT
public:
    static constexpr const char* undoSelector = undoMenuItems::undoSelector;
    static constexpr const char* redoSelector = undoMenuItems::redoSelector;

    explicit PBRDocumentViewController(QObject* parent = nullptr);

    // The represented object when it is a PBRDocument (of any subclass), else none.
    std::shared_ptr<PBRDocument> document() const override;
    std::optional<Configuration> configuration() const override;
    std::shared_ptr<FilterSet> filterSet() const override;

    // The document's undo manager; none without a document.
    platform::foundation::UndoManager* undoManager() const;

    // Undo or redo once through undoManager(); nothing without a document. The sender is not used.
    virtual void undo(QAction* sender);
    virtual void redo(QAction* sender);

    bool respondsToCommand(const QString& selector) const override;
    void performCommand(const QString& selector, QAction* sender) override;
    // Undo and Redo: "Undo " and the action name, enabled, while the manager can undo (Redo alike); "Undo",
    // disabled, otherwise. Every other item is enabled and keeps its title. A subclass that validates more items
    // calls this first.
    bool validateMenuItem(QAction* item) override;

    bool acceptsFirstResponder() const override { return true; }
};

} // namespace surfkit::ui
