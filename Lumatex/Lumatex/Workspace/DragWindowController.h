// The toolbar of a document window: the panes' switches, the scene view's HDR, grid, tessellation and geometry
// controls, the texture size pop-up, camera, export, the export progress item, the warning button and the search
// field. Every action goes to the window's workspace and is followed by a refresh of its control on the main
// queue; each refresh reads the workspace's state (WorkspaceController::menuState) and shows it through the rules
// of ToolbarRules.h. Without a workspace, a scene pane or a map collection the controls show their off state.
//
// Every item but the warning and play buttons also has a menu form: a title with a submenu of commands (or a
// command of its own), set at load and rebuilt by the item's refresh. While the toolbar shows text only (its tool
// button style Qt::ToolButtonTextOnly), each such item shows its form as a button with that title and submenu in
// place of its control; with icon and text a label sits under each control. The toolbar's context menu chooses
// the style; it belongs to the window and is not stored. A form's command goes to the workspace, as the controls'
// do.
//
// Also: the title of a document window, and storing the frame of the last document window when it closes. The
// window owns the controller (DragWindow::setToolbarController). Main thread only, except updateToolbar().
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <map>
#include <vector>

#include "Lumatex/Lumatex/App/DragWindow.h"
#include "Lumatex/Lumatex/Workspace/ToolbarRules.h"

class QAction;
class QLabel;
class QLineEdit;
class QMenu;
class QTimer;
class QToolButton;

namespace surfkit::ui {
class SegmentedControl;
}

namespace lumatex {

class DocumentWindow;
class ExportDriver;
class ToolbarProgressView;
class WorkspaceController;

class DragWindowController : public QObject, public DocumentWindowToolbar {
    Q_OBJECT
public:
    // How long the search field waits after the last key before it searches.
    static constexpr int searchPauseMilliseconds = 400;

    // Builds the toolbar into the window; the workspace may be none (the controls then stay off).
    DragWindowController(DragWindow* window, WorkspaceController* workspace);
    ~DragWindowController() override;

    // Makes a controller for the window and hands it over.
    static void install(DragWindow* window, WorkspaceController* workspace);
    // From now on every document window gets its toolbar as it is made (with its workspace, when it shows one).
    static void installInDocumentWindows();

    // The export list the progress items mirror; none (the default) is the application's.
    static void setExportList(ExportDriver* list);
    ExportDriver* exportList() const;
    // The controller whose progress item the export popover belongs to; none at first and once it is gone.
    static DragWindowController* exportingWindowController();

    // DocumentWindowToolbar.
    QToolBar* toolbar() const override;
    void updateToolbar() override;
    void updateSidebarControl() override;
    void updateDisplayScale() override;
    void prepareForWindowClose() override;

    // The refreshes, one per item.
    void updateLeftSidebarControl();
    void updateTessellationControl();
    void updatePlayStopControl();
    void updatePreviewControl();
    void updateHDRControl();
    void updateScaleControl();
    void updateGeometryControl();
    void updateProgressItem();
    void updateWarningItem();

    // The progress button: opens the export list below this window's progress item, closes it when it is pinned
    // here already, moves it here from another window.
    void progressAction();
    // The export button: this window's popover opens when the export starts.
    void exportAction();
    // The work of the export list's and the warnings' notifications (on the main queue).
    void exportDidStart();
    void exportDidStop();
    void exportClearAction();
    void warningClearAction();

    // Stores the size as "DisplayScaleSize", gives it to the document's filter set for its next render (nothing is
    // rendered here) and refreshes the pop-up.
    void setDisplayScale(int size);

    // How the toolbar shows its items, as the toolbar's tool button style: icon and label (Qt::ToolButtonTextUnderIcon:
    // labels under the controls), icon only (Qt::ToolButtonIconOnly, as a window starts), label only
    // (Qt::ToolButtonTextOnly: the items' menu forms).
    enum class DisplayMode { iconAndLabel = 1, iconOnly = 2, labelOnly = 3 };
    DisplayMode displayMode() const;
    void setDisplayMode(DisplayMode mode);
    // The toolbar's context menu: the three modes, the current one checked (the caller owns it).
    QMenu* makeDisplayModeMenu();
    // The search field to the front: enabled, a text-only toolbar switched to icon and label, the field focused.
    void showSearch() override;

    // The item's menu form: its title, and a submenu or else a command (selector) of its own; none for the items
    // without one. Each refresh of the item makes a new one.
    QAction* menuFormRepresentation(const QString& identifier) const;
    // The forms set at load: the left pane's switch, the camera and the export item.
    void setupMenuFormRepresentations();
    // The button that shows the item's form while the toolbar shows text only.
    QToolButton* menuFormButton(const QString& identifier) const;
    // The label the item shows: "Texture Size" for the texture size item (its form's title while the toolbar shows
    // text only), the form's title for the other items.
    QString itemLabel(const QString& identifier) const;

    // The item's widget by identifier (segmented controls, buttons, the search field); none for spaces.
    QWidget* item(const QString& identifier) const;
    // The name of the image a segment (or button: segment 0) shows now.
    QString imageName(const QString& identifier, int segment = 0) const;
    surfkit::ui::SegmentedControl* segmented(const QString& identifier) const;
    QToolButton* playStopButton() const { return playStop_; }
    QToolButton* warningButton() const { return warning_; }
    QToolButton* exportButton() const { return export_; }
    QToolButton* scaleButton() const { return scale_; }
    QToolButton* geometryButton() const { return geometry_; }
    ToolbarProgressView* progressView() const { return progress_; }
    QLineEdit* searchField() const { return search_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void build();
    surfkit::ui::SegmentedControl* addSegmented(const char* identifier, int count);
    void setImage(const QString& identifier, int segment, const QString& name);
    void perform(const char* selector, const QString& senderTitle = {});
    // Queues the refresh on the main queue, so it sees the state after the command.
    void refreshLater(void (DragWindowController::*refresh)());
    ToolbarState state() const;
    void storeFrameIfLast();
    void observeNotifications();
    void setWarningVisible(bool visible);
    // Replaces the item's form with a new one; an owned submenu is deleted with the form it belongs to.
    void setMenuForm(const QString& identifier, const QString& title, QMenu* submenu, bool ownsSubmenu,
                     const char* selector = nullptr);
    // A submenu of the item's form button, with commands added by addFormCommand.
    QMenu* newFormMenu(const QString& identifier, const QString& title);
    QAction* addFormCommand(QMenu* menu, const QString& title, const char* selector);
    // A form item's command: the controller's own (showSearch:, progressAction:), else the workspace's; the items
    // refresh afterwards.
    void sendFormCommand(const QString& selector, QAction* sender);
    void applyDisplayMode();
    void updateProgressForm();

    // One toolbar item: its control inside a box with the label under it, and the form's button beside it.
    struct Slot {
        QWidget* box = nullptr;
        QLabel* label = nullptr;
        QAction* controlAction = nullptr;
        QPointer<QAction> form;
        QPointer<QMenu> ownedSubmenu;
        QToolButton* formButton = nullptr;
        QAction* formAction = nullptr;
    };
    Slot* slot(const QString& identifier);
    const Slot* slot(const QString& identifier) const;
    std::map<QString, Slot> slots_;

    QPointer<DragWindow> window_;
    QPointer<WorkspaceController> workspace_;
    QPointer<QToolBar> toolbar_;
    std::map<QString, QWidget*> items_;
    std::map<std::pair<QString, int>, QString> imageNames_;
    QToolButton* scale_ = nullptr;
    QToolButton* geometry_ = nullptr;
    QToolButton* playStop_ = nullptr;
    QToolButton* warning_ = nullptr;
    QAction* warningAction_ = nullptr;
    QToolButton* export_ = nullptr;
    ToolbarProgressView* progress_ = nullptr;
    QLineEdit* search_ = nullptr;
    QTimer* searchTimer_ = nullptr;
    QMenu* scaleMenu_ = nullptr;
    QMenu* geometryMenu_ = nullptr;
    std::vector<platform::foundation::ObserverToken> observers_;
};

} // namespace lumatex
