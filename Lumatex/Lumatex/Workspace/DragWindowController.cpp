/*
 * Builds a document window's toolbar and keeps it in step with the workspace. A click becomes a
 * command name that perform or sendFormCommand hands to the workspace, and a refresh queued on the
 * main queue then reads the workspace's state back into images, tool tips and menus. Items live in
 * slots_, where a control in its box and a text button for its menu form take turns as the display
 * mode changes. Notifications about exports, map selection and warnings drive the remaining
 * updates. The slots must exist before menu forms are set, and the toolbar can go before the
 * controller, so queued work checks both.
 */
#include "Lumatex/Lumatex/Workspace/DragWindowController.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMenu>
#include <QStackedWidget>
#include <QStyle>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

#include "Lumatex/Lumatex/App/AppDelegate.h"
#include "Lumatex/Lumatex/App/DocumentWindow.h"
#include "Lumatex/Lumatex/App/ExportDriver.h"
#include "Lumatex/Lumatex/App/RectText.h"
#include "Lumatex/Lumatex/TreeViewController/LeftViewController.h"
#include "Lumatex/Lumatex/Workspace/SceneViewPane.h"
#include "Lumatex/Lumatex/Workspace/ToolbarImagePopUpCell.h"
#include "Lumatex/Lumatex/Workspace/ToolbarProgressView.h"
#include "Lumatex/Lumatex/Workspace/WarningViewController.h"
#include "Lumatex/Lumatex/Workspace/WorkspaceController.h"
#include "Platform/Foundation/MainQueue.h"
#include "Platform/Foundation/UserDefaults.h"
#include "SurfkitCore/PBRDocument/PBRDocument.h"
#include "SurfkitCore/PBRFilter/FilterSet.h"
#include "SurfkitUI/Controls/MenuItem.h"
#include "SurfkitUI/Controls/SegmentedControl.h"

namespace lumatex {

using platform::foundation::MainQueue;
using platform::foundation::NotificationCenter;
using platform::foundation::UserDefaults;
using surfkit::ui::SegmentedControl;
namespace id = toolbarItem;
namespace menuItem = surfkit::ui::menuItem;

namespace {

// Turns the plain C strings used for identifiers, selectors and fixed titles into QString. Bytes
// are read as Latin-1, so text outside that range must not go through here.
QString latin(const char* text) {
    return QString::fromLatin1(text);
}

// Follows workspace, document and filter set, and gives null as soon as one of them is missing, so
// callers need a single check before they touch the image size.
std::shared_ptr<surfkit::FilterSet> filterSetOf(const WorkspaceController* workspace) {
    if (!workspace) return nullptr;
    const auto document = workspace->document();
    return document ? document->filterSet() : nullptr;
}

// Key of the play button in slots_ and imageNames_. It is not registered in items_, so item()
// returns null for it and the code that handles this button names it directly.
constexpr const char* playStopIdentifier = "ToolbarPlayStopItem";

// A button's text reads "&" as a mnemonic; a title shows it as it is.
QString buttonText(QString title) {
    // "Projects & Library" becomes "Projects && Library", which a button draws with one ampersand.
    // FormButton::sizeHint reverses this before it measures the text.
    return title.replace(QLatin1Char('&'), QLatin1String("&&"));
}

// A menu replaced by a newer one: deleted once it is closed (a refresh may come while it is open).
void retireMenu(QMenu* menu) {
    if (!menu) return;
    // An open menu must outlive the user's choice in it. The queued connection requests the
    // deletion in a later turn of the event loop, after the menu has finished hiding. A closed
    // menu can be scheduled for deletion at once.
    if (menu->isVisible())
        QObject::connect(menu, &QMenu::aboutToHide, menu, &QObject::deleteLater, Qt::QueuedConnection);
    else
        menu->deleteLater();
}

// Common look of the single buttons: flat until hovered, 36 by 30 with a 20 by 20 icon. The parent
// owns the result, and the caller sets the object name, the icon and the connections.
QToolButton* makeButton(QWidget* parent, const QString& toolTip) {
    auto* button = new QToolButton(parent);
    button->setToolTip(toolTip);
    button->setAutoRaise(true);
    button->setFixedSize(36, 30);
    button->setIconSize(QSize(20, 20));
    return button;
}

// A menu form of the text-only toolbar: its text with a margin of four points each side, where the style's tool
// button keeps eight, so that the forms of every item fit where the icons do.
class FormButton : public QToolButton {
public:
    using QToolButton::QToolButton;
    // The doubled ampersand is folded first, since it is drawn as one character. A text 60 wide
    // asks for 68, unless the style's own hint is smaller; the height stays the style's.
    QSize sizeHint() const override {
        const QSize hint = QToolButton::sizeHint();
        QString shown = text();
        shown.replace(QLatin1String("&&"), QLatin1String("&"));
        return {std::min(hint.width(), fontMetrics().horizontalAdvance(shown) + 8), hint.height()};
    }
    // Same as the preferred size, so the layout does not squeeze a form below its text.
    QSize minimumSizeHint() const override { return sizeHint(); }
};

// One slot shared by the controllers of the whole process, created on first use. It holds a plain
// pointer and takes no ownership, so whoever sets a list must clear it before that list is
// destroyed.
ExportDriver*& exportListOverride() {
    static ExportDriver* list = nullptr;
    return list;
}

// The controller whose window the export popover belongs to, at most one in the process. The
// QPointer turns null when that controller is destroyed, so a closed window is not addressed
// later.
QPointer<DragWindowController>& exportingController() {
    static QPointer<DragWindowController> controller;
    return controller;
}

} // namespace

// The order matters: build creates the slots that setupMenuFormRepresentations fills, and
// setMenuForm drops a form whose slot does not exist. Images that depend on the workspace's state
// are not set here; they arrive with updateToolbar.
DragWindowController::DragWindowController(DragWindow* window, WorkspaceController* workspace)
    : window_(window), workspace_(workspace) {
    build();
    observeNotifications();
    setupMenuFormRepresentations();
    if (window) window->installEventFilter(this);
}

// Observers go first, so no notification arrives while the rest is torn down. If the window has
// already deleted the toolbar, toolbar_ is null and the delete does nothing.
DragWindowController::~DragWindowController() {
    observers_.clear();
    if (window_) window_->removeEventFilter(this);
    delete toolbar_.data();
}

// The window takes ownership of the controller, so the controller lives no longer than the window
// keeps it.
void DragWindowController::install(DragWindow* window, WorkspaceController* workspace) {
    window->setToolbarController(std::make_unique<DragWindowController>(window, workspace));
}

// Registers a setup function for document windows. A content controller of another type gives a
// null workspace here, which is why the methods test workspace_ before using it.
void DragWindowController::installInDocumentWindows() {
    DocumentWindow::setWindowSetup([](DocumentWindow* window) {
        install(window, dynamic_cast<WorkspaceController*>(window->contentViewController()));
    });
}

// The list given here replaces the application's for all windows; null goes back to the
// application's. The pointer is not owned.
void DragWindowController::setExportList(ExportDriver* list) {
    exportListOverride() = list;
}

// Callers must expect null, which comes back when there is neither an override nor an application
// delegate. The result should be fetched anew for each use and not stored.
ExportDriver* DragWindowController::exportList() const {
    if (ExportDriver* list = exportListOverride()) return list;
    // The application's list, asked each time: the workspace keeps the pointer it got, which outlives the list when
    // the application goes before its windows.
    AppDelegate* app = AppDelegate::shared();
    return app ? app->exportViewController() : nullptr;
}

DragWindowController* DragWindowController::exportingWindowController() {
    return exportingController();
}

// Fills observers_, which keeps the registrations alive until the destructor clears it. The
// callbacks hold a QPointer instead of this, because a task already queued can run after the
// controller is gone.
void DragWindowController::observeNotifications() {
    // Any thread may post these; the work runs on the main queue.
    auto on = [this](const char* name, void (DragWindowController::*work)()) {
        observers_.push_back(NotificationCenter::defaultCenter().addObserver(
            name, nullptr, [self = QPointer<DragWindowController>(this), work](const auto&) {
                // Both checks belong inside the queued task, since controller and toolbar may
                // disappear between the notification and its turn on the main queue.
                MainQueue::async([self, work] {
                    if (self && self->toolbar_) (self->*work)();
                });
            }));
    };
    on("ExportDidStartNotification", &DragWindowController::exportDidStart);
    on("ExportDidStopNotification", &DragWindowController::exportDidStop);
    on("ExportClearNotification", &DragWindowController::exportClearAction);
    // The preview item follows the selected map (its edit segment is for maps with a crop or a mask).
    observers_.push_back(NotificationCenter::defaultCenter().addObserver(
        MapCollectionPane::selectItemNotification, nullptr,
        [self = QPointer<DragWindowController>(this)](const platform::foundation::Notification& notification) {
            // Runs directly in the posting call, unlike the export and warning callbacks, so this
            // notification has to be posted on the main thread. One without an object is ignored.
            if (self && self->toolbar_ && notification.object) self->updatePreviewControl();
        }));
    // Only the warnings of this window's workspace hide its button.
    observers_.push_back(NotificationCenter::defaultCenter().addObserver(
        WarningViewController::clearNotification, nullptr,
        [self = QPointer<DragWindowController>(this)](const platform::foundation::Notification& notification) {
            // The sender is kept as a bare address and compared, not dereferenced, so it does no
            // harm if the object is gone by the time the task runs.
            const void* sender = notification.object;
            MainQueue::async([self, sender] {
                if (self && self->toolbar_ && self->workspace_ && sender == self->workspace_->warningViewController())
                    self->warningClearAction();
            });
        }));
}

QToolBar* DragWindowController::toolbar() const {
    return toolbar_;
}

// Creates a segmented control and registers it under its identifier, which is how segmented,
// setImage and the slot loop in build find it. Momentary tracking means a segment does not stay
// pressed; on and off are shown by changing its image.
SegmentedControl* DragWindowController::addSegmented(const char* identifier, int count) {
    auto* control = new SegmentedControl(toolbar_);
    control->setSegmentCount(count);
    control->setTrackingMode(SegmentedControl::TrackingMode::momentary);
    control->setObjectName(latin(identifier));
    items_[latin(identifier)] = control;
    return control;
}

// Creates the controls first, then places them in the order of toolbarItemIdentifiers, then sets
// the first forms, and adds the finished toolbar to the window last. A control must be in items_
// before the placing loop, or it gets no slot.
void DragWindowController::build() {
    toolbar_ = new QToolBar(QStringLiteral("Toolbar"), window_);
    toolbar_->setObjectName(QStringLiteral("DocumentToolbar"));
    toolbar_->setMovable(false);
    toolbar_->setFloatable(false);
    toolbar_->setToolButtonStyle(Qt::ToolButtonIconOnly);
    // The context menu chooses how the items show; the choice stays with this window.
    toolbar_->setContextMenuPolicy(Qt::CustomContextMenu);
    // A new menu is made for each request, so its check mark shows the current mode, and it
    // deletes itself on closing.
    connect(toolbar_, &QToolBar::customContextMenuRequested, this, [this](const QPoint& at) {
        QMenu* menu = makeDisplayModeMenu();
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(toolbar_->mapToGlobal(at));
    });
    // This connection is what makes a mode change visible: setDisplayMode merely sets the style,
    // and a style set directly on the toolbar takes the same path.
    connect(toolbar_, &QToolBar::toolButtonStyleChanged, this, &DragWindowController::applyDisplayMode);
    toolbar_->setIconSize(QSize(20, 20));

    auto* left = addSegmented(id::leftSidebar, 2);
    left->setToolTip(QStringLiteral("Materials & Scenes"), 0);
    left->setToolTip(QStringLiteral("Material Library"), 1);
    // The refresh is queued instead of called, so it reads the tab that is current once the
    // command has returned. The other segmented controls that show state follow the same pattern.
    connect(left, &SegmentedControl::segmentClicked, this, [this](int segment) {
        if (segment == 0) perform("showProjects:");
        if (segment == 1) perform("showLibrary:");
        refreshLater(&DragWindowController::updateLeftSidebarControl);
    });

    search_ = new QLineEdit(toolbar_);
    search_->setObjectName(latin(id::search));
    search_->setPlaceholderText(QStringLiteral("Search"));
    search_->setClearButtonEnabled(true);
    // Its own width (about 17 characters), at most 150; narrowed down to 100 before the toolbar puts items in its
    // overflow menu.
    search_->setMinimumWidth(100);
    search_->setMaximumWidth(150);
    items_[latin(id::search)] = search_;
    // Typing restarts this single-shot timer, so the workspace searches once the user has paused
    // for searchPauseMilliseconds and not at each letter.
    searchTimer_ = new QTimer(this);
    searchTimer_->setSingleShot(true);
    searchTimer_->setInterval(searchPauseMilliseconds);
    auto sendSearch = [this] {
        // Return sends at once, and stopping the timer keeps the same text from being sent a
        // second time when the pause ends.
        searchTimer_->stop();
        if (workspace_) workspace_->searchAction(search_->text());
    };
    connect(searchTimer_, &QTimer::timeout, this, sendSearch);
    // textEdited reports the user's edits and not text set by code, so setting the field from code
    // starts no search.
    connect(search_, &QLineEdit::textEdited, searchTimer_, qOverload<>(&QTimer::start));
    connect(search_, &QLineEdit::returnPressed, this, sendSearch);

    // Text only and opening at once, because the button shows the current size as its title.
    // updateScaleControl supplies both menu and title.
    scale_ = new QToolButton(toolbar_);
    scale_->setObjectName(latin(id::scale));
    scale_->setPopupMode(QToolButton::InstantPopup);
    scale_->setToolButtonStyle(Qt::ToolButtonTextOnly);
    scale_->setMinimumWidth(80);
    items_[latin(id::scale)] = scale_;

    // Starts without a menu; updateGeometryControl fills it from the scene pane and disables it
    // when that pane has nothing to offer.
    geometry_ = new ImagePopUpButton<ToolbarImagePopUpCell>(toolbar_);
    geometry_->setObjectName(latin(id::geometry));
    geometry_->setToolTip(QStringLiteral("Geometry"));
    items_[latin(id::geometry)] = geometry_;

    auto* hdr = addSegmented(id::hdr, 3);
    hdr->setToolTip(QStringLiteral("Use HDR Camera"), 0);
    hdr->setToolTip(QStringLiteral("HDR Background"), 1);
    hdr->setToolTip(QStringLiteral("Grid"), 2);
    connect(hdr, &SegmentedControl::segmentClicked, this, [this](int segment) {
        static constexpr const char* selectors[] = {"toggleHDRCamera:", "toggleBackground:", "toggleGrid:"};
        // The range check protects the array index. The order of the selectors must match the
        // segments, since the position is the only link between them.
        if (segment >= 0 && segment < 3) perform(selectors[segment]);
        refreshLater(&DragWindowController::updateHDRControl);
    });

    auto* tessellation = addSegmented(id::tessellation, 4);
    tessellation->setToolTip(QStringLiteral("Tesselation"), 0);
    tessellation->setToolTip(QStringLiteral("Smooth"), 1);
    tessellation->setToolTip(QStringLiteral("Normal"), 2);
    tessellation->setToolTip(QStringLiteral("Low"), 3);
    connect(tessellation, &SegmentedControl::segmentClicked, this, [this](int segment) {
        static constexpr const char* levels[] = {"Smooth", "Normal", "Low"};
        if (segment == 0) perform("toggleTesselation:");
        // Segments 1 to 3 map to entries 0 to 2, so segment 2 sends "Normal". The level travels as
        // the title of the sender, because the three share one command.
        if (segment >= 1 && segment <= 3) perform("smoothness:", latin(levels[segment - 1]));
        refreshLater(&DragWindowController::updateTessellationControl);
    });

    // Kept out of items_ on purpose of placement: the loop below gives it a slot right after the
    // tessellation item, under its own identifier.
    playStop_ = makeButton(toolbar_, QStringLiteral("Play"));
    playStop_->setObjectName(latin(playStopIdentifier));
    // Acts on the press, as a mouse-down button.
    connect(playStop_, &QToolButton::pressed, this, [this] {
        // Goes straight to the scene pane instead of through perform. Without a workspace, or with
        // a pane that takes no commands, the press has no effect beyond the refresh.
        if (workspace_)
            if (auto* target = dynamic_cast<surfkit::ui::CommandTarget*>(workspace_->sceneViewController()))
                target->performCommand(QStringLiteral("togglePlayMode:"), nullptr);
        refreshLater(&DragWindowController::updatePlayStopControl);
    });

    auto* preview = addSegmented(id::preview, 2);
    preview->setToolTip(QStringLiteral("Show Preview Window"), 0);
    preview->setToolTip(QStringLiteral("Edit Crop/Mask"), 1);
    // The first image is fixed. The second depends on the selected map and is set by
    // updatePreviewControl.
    setImage(latin(id::preview), 0, QStringLiteral("PreviewWindow"));
    connect(preview, &SegmentedControl::segmentClicked, this, [this](int segment) {
        if (segment == 0) perform("showPreviewWindow:");
        if (segment == 1) perform("editMaskInPreviewWindow:");
        refreshLater(&DragWindowController::updatePreviewControl);
    });

    auto* camera = addSegmented(id::camera, 2);
    camera->setToolTip(QStringLiteral("Reset Camera to saved position"), 0);
    camera->setToolTip(QStringLiteral("Save Camera"), 1);
    setImage(latin(id::camera), 0, QStringLiteral("CameraReset"));
    setImage(latin(id::camera), 1, QStringLiteral("CameraSave"));
    // No refresh follows, since neither the images nor the menu form of the camera item depend on
    // the workspace's state.
    connect(camera, &SegmentedControl::segmentClicked, this, [this](int segment) {
        if (segment == 0) perform("resetScene:");
        if (segment == 1) perform("saveCamera:");
    });

    export_ = makeButton(toolbar_, QStringLiteral("Export"));
    export_->setObjectName(latin(id::exportItem));
    export_->setIcon(toolbarImage(QStringLiteral("Export")));
    items_[latin(id::exportItem)] = export_;
    connect(export_, &QToolButton::clicked, this, &DragWindowController::exportAction);

    progress_ = new ToolbarProgressView(toolbar_);
    progress_->setObjectName(latin(id::progress));
    items_[latin(id::progress)] = progress_;
    connect(progress_->button(), &QToolButton::clicked, this, &DragWindowController::progressAction);

    warning_ = makeButton(toolbar_, QStringLiteral("Warnings"));
    warning_->setObjectName(latin(id::warning));
    warning_->setIcon(toolbar_->style()->standardIcon(QStyle::SP_MessageBoxWarning));
    items_[latin(id::warning)] = warning_;
    connect(warning_, &QToolButton::clicked, this, [this] {
        // The button is passed along as the place the warnings belong to. Without a document the
        // click does nothing.
        if (workspace_ && workspace_->document()) workspace_->showWarnings(warning_);
    });

    auto* sidebar = addSegmented(id::sidebar, 3);
    sidebar->setToolTip(QStringLiteral("Sidebar"), 0);
    sidebar->setToolTip(QStringLiteral("Map Editor"), 1);
    sidebar->setToolTip(QStringLiteral("Inspector"), 2);
    connect(sidebar, &SegmentedControl::segmentClicked, this, [this](int segment) {
        static constexpr const char* selectors[] = {
            "toggleLeftSplitViewItem:", "toggleBottomSplitViewItem:", "toggleRightSplitViewItem:"};
        if (segment >= 0 && segment < 3) perform(selectors[segment]);
        refreshLater(&DragWindowController::updateSidebarControl);
    });

    // Each control in a box with its label under it, and its form's button beside the box.
    auto addSlot = [this](const QString& identifier, QWidget* control) {
        // Indexing creates the slot. This must happen before setMenuForm is called for the
        // identifier, because that method looks slots up and does not add them.
        Slot& item = slots_[identifier];
        item.box = new QWidget(toolbar_);
        item.box->setObjectName(identifier + QStringLiteral("Box"));
        auto* layout = new QVBoxLayout(item.box);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(1);
        // The control takes what height the box has beyond the label's, so that labels line up at the bottom.
        layout->addWidget(control, 1, Qt::AlignCenter);
        item.label = new QLabel(item.box);
        item.label->setTextFormat(Qt::PlainText);
        item.label->setAlignment(Qt::AlignHCenter);
        QFont small = item.label->font();
        // A font sized in pixels reports a point size of -1 and is left as it is. A 10 point font
        // becomes 8.5.
        if (small.pointSizeF() > 0) small.setPointSizeF(small.pointSizeF() * 0.85);
        item.label->setFont(small);
        item.label->hide();
        layout->addWidget(item.label, 0, Qt::AlignHCenter);
        // The toolbar returns an action for the added widget. Visibility has to be switched
        // through that action, so it is kept in the slot beside the one for the form button.
        item.controlAction = toolbar_->addWidget(item.box);
        item.formButton = new FormButton(toolbar_);
        item.formButton->setObjectName(identifier + QStringLiteral("Form"));
        item.formButton->setToolButtonStyle(Qt::ToolButtonTextOnly);
        // In the labels' smaller font, as toolbar labels are: the forms of every item fit where the icons do.
        item.formButton->setFont(small);
        item.formButton->setAutoRaise(true);
        item.formAction = toolbar_->addWidget(item.formButton);
        item.formAction->setVisible(false);
        // A form without a submenu is a command of its own.
        connect(item.formButton, &QToolButton::clicked, this, [this, identifier] {
            // The slot is looked up at the click and not captured, because setMenuForm replaces
            // the form's action at each refresh. A form with a submenu is skipped here, as the
            // button opens it by itself.
            const Slot* shown = slot(identifier);
            if (shown && shown->form && !shown->form->menu()) shown->form->trigger();
        });
    };

    // The widgets in the order of the identifiers; the play button follows the tessellation item.
    for (const QString& identifier : toolbarItemIdentifiers()) {
        // The flexible space and the separator get no slot, so display modes do not affect them.
        // An identifier without a registered widget is passed over.
        if (identifier == latin(id::flexibleSpace)) {
            auto* space = new QWidget(toolbar_);
            space->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
            toolbar_->addWidget(space);
        } else if (identifier == latin(id::sidebarTrackingSeparator)) {
            toolbar_->addSeparator();
        } else if (QWidget* widget = item(identifier)) {
            addSlot(identifier, widget);
            // setWarningVisible needs this action, so it must be stored before the first call at
            // the end of build.
            if (widget == warning_) warningAction_ = slots_[identifier].controlAction;
            if (identifier == latin(id::tessellation)) addSlot(latin(playStopIdentifier), playStop_);
        }
    }
    // Built with the search item and with the progress item.
    setMenuForm(latin(id::search), QStringLiteral("Search"), nullptr, false, DragWindow::showSearchSelector);
    // No submenu, but a selector, so a click on the form runs the command. updateProgressForm
    // disables it again while there are no jobs.
    setMenuForm(latin(id::progress), QStringLiteral("Recent Exports"), nullptr, false, "progressAction:");
    progress_->setJobCount(0);
    updateProgressForm();
    // Hidden until updateWarningItem finds permission requests in the document.
    setWarningVisible(false);
    if (window_) window_->addToolBar(Qt::TopToolBarArea, toolbar_);
}

// Null for an unknown identifier, and also for the play button, which has a slot but no entry
// here.
QWidget* DragWindowController::item(const QString& identifier) const {
    auto found = items_.find(identifier);
    return found == items_.end() ? nullptr : found->second;
}

// Null both for a missing item and for one of another kind, such as the scale button. Callers
// check before they use the control.
SegmentedControl* DragWindowController::segmented(const QString& identifier) const {
    return qobject_cast<SegmentedControl*>(item(identifier));
}

// Returns the recorded name, empty if that segment has had no image yet. The play button's name is
// stored under segment 0.
QString DragWindowController::imageName(const QString& identifier, int segment) const {
    auto found = imageNames_.find({identifier, segment});
    return found == imageNames_.end() ? QString() : found->second;
}

// An empty name means no change, so the previous image stays. The name is recorded even if the
// identifier has no segmented control; the picture is set only if it has one.
void DragWindowController::setImage(const QString& identifier, int segment, const QString& name) {
    if (name.isEmpty()) return;
    imageNames_[{identifier, segment}] = name;
    if (SegmentedControl* control = segmented(identifier)) control->setImage(toolbarImage(name), segment);
}

// Sends a command to the workspace, with a sender if the command needs a title to tell variants
// apart, as "smoothness:" does.
void DragWindowController::perform(const char* selector, const QString& senderTitle) {
    if (!workspace_) return;
    if (senderTitle.isEmpty()) {
        workspace_->performCommand(latin(selector), nullptr);
        return;
    }
    // The sender lives on the stack and is gone when this method returns, so whoever handles the
    // command must not keep the pointer.
    QAction sender;
    surfkit::ui::menuItem::setTitle(&sender, senderTitle);
    workspace_->performCommand(latin(selector), &sender);
}

// Runs one update method in a later turn of the main queue, after the command that caused it. The
// task does nothing if controller or toolbar has gone by then.
void DragWindowController::refreshLater(void (DragWindowController::*refresh)()) {
    MainQueue::async([self = QPointer<DragWindowController>(this), refresh] {
        if (self && self->toolbar_) (self->*refresh)();
    });
}

// Collects what toolbarImages needs in one value. Missing parts, such as a workspace without a
// left pane, leave the default in their field, so the result can be used at any time.
ToolbarState DragWindowController::state() const {
    ToolbarState state;
    if (!workspace_) return state;
    state.menu = workspace_->menuState();
    if (LeftViewController* left = workspace_->leftViewController())
        if (QStackedWidget* tabs = left->tabView()) state.leftTab = tabs->currentIndex();
    if (MapCollectionPane* maps = workspace_->filterViewController())
        state.isEditingSelectedItem = maps->isEditingSelectedItem();
    return state;
}

// Queues a refresh of everything that depends on state. Calls are not merged: two calls in one
// turn refresh twice. The camera and export items are not included, since their forms are set once
// at construction.
void DragWindowController::updateToolbar() {
    // The window may have taken its toolbar (and the items in it) away by the time this runs.
    MainQueue::async([self = QPointer<DragWindowController>(this)] {
        if (!self || !self->toolbar_) return;
        self->updateLeftSidebarControl();
        self->updateTessellationControl();
        self->updateSidebarControl();
        self->updatePlayStopControl();
        self->updatePreviewControl();
        self->updateHDRControl();
        self->updateDisplayScale();
        self->updateGeometryControl();
        self->updateProgressItem();
        self->updateWarningItem();
    });
}

// Chooses the two images by the current tab and replaces the form made at construction, whose
// title was "Sidebar".
void DragWindowController::updateLeftSidebarControl() {
    const ToolbarImages images = toolbarImages(state());
    for (int i = 0; i < 2; ++i)
        setImage(latin(id::leftSidebar), i, images.leftSidebar[i]);
    QMenu* menu = newFormMenu(latin(id::leftSidebar), QStringLiteral("Projects & Library"));
    addFormCommand(menu, QStringLiteral("Materials & Projects"), "showProjects:");
    addFormCommand(menu, QStringLiteral("Material Library"), "showLibrary:");
    // The true hands the menu to the slot, which retires it when the next refresh brings a new
    // one.
    setMenuForm(latin(id::leftSidebar), menu->title(), menu, true);
}

// Titles come from the state as well as images, and the same text serves as the segment's tool tip
// and as the menu entry, so the two agree.
void DragWindowController::updateSidebarControl() {
    const ToolbarImages images = toolbarImages(state());
    SegmentedControl* control = segmented(latin(id::sidebar));
    for (int i = 0; i < 3; ++i) {
        setImage(latin(id::sidebar), i, images.sidebar[i]);
        if (control) control->setToolTip(images.sidebarTitles[i], i);
    }
    QMenu* menu = newFormMenu(latin(id::sidebar), QStringLiteral("Sidebars"));
    static constexpr const char* selectors[] = {
        "toggleLeftSplitViewItem:", "toggleBottomSplitViewItem:", "toggleRightSplitViewItem:"};
    for (int i = 0; i < 3; ++i)
        addFormCommand(menu, images.sidebarTitles[i], selectors[i]);
    setMenuForm(latin(id::sidebar), menu->title(), menu, true);
}

void DragWindowController::updateHDRControl() {
    // The background and grid titles follow the state, so they are used below for both the menu
    // entries and the tool tips.
    const ToolbarImages images = toolbarImages(state());
    SegmentedControl* control = segmented(latin(id::hdr));
    for (int i = 0; i < 3; ++i)
        setImage(latin(id::hdr), i, images.hdr[i]);
    QMenu* menu = newFormMenu(latin(id::hdr), QStringLiteral("Scene View"));
    addFormCommand(menu, QStringLiteral("Use HDR Camera"), "toggleHDRCamera:");
    addFormCommand(menu, images.backgroundTitle, "toggleBackground:");
    addFormCommand(menu, images.gridTitle, "toggleGrid:");
    setMenuForm(latin(id::hdr), menu->title(), menu, true);
    // The check comes after the menu form is set, so the form is kept current even if there is no
    // segmented control.
    if (!control) return;
    control->setEnabled(images.hdrCameraEnabled, 0);
    control->setToolTip(images.backgroundTitle, 1);
    control->setToolTip(images.gridTitle, 2);
}

// Segment 0 switches tessellation and stays usable; the three levels after it are enabled or
// disabled together.
void DragWindowController::updateTessellationControl() {
    const ToolbarImages images = toolbarImages(state());
    SegmentedControl* control = segmented(latin(id::tessellation));
    for (int i = 0; i < 4; ++i) {
        setImage(latin(id::tessellation), i, images.tessellation[i]);
        if (control && i > 0) control->setEnabled(images.tessellationLevelsEnabled, i);
    }
    // The scene pane's tessellation commands: on and off, then the three levels; none without a scene pane.
    const ToolbarState shown = state();
    QMenu* menu = nullptr;
    if (shown.menu.scene) {
        menu = newFormMenu(latin(id::tessellation), QStringLiteral("Tesselation"));
        QAction* toggle = addFormCommand(menu, QStringLiteral("Tesselation"), "toggleTesselation:");
        toggle->setCheckable(true);
        toggle->setChecked(!shown.menu.disableTesselation);
        menu->addSeparator();
        const int level = shown.menu.scene->defaultTesselation;
        static constexpr const char* levels[] = {"Smooth", "Normal", "Low"};
        for (int i = 0; i < 3; ++i) {
            QAction* entry = addFormCommand(menu, latin(levels[i]), "smoothness:");
            entry->setCheckable(true);
            // Levels 0 and 1 check Smooth and Normal, and any other value checks Low. A stored
            // level of 5 therefore marks Low, so exactly one of the three is checked.
            entry->setChecked(i == 2 ? level != 0 && level != 1 : level == i);
        }
    }
    // Without a scene pane the menu is null. As no selector is given either, setMenuForm then
    // disables the form.
    setMenuForm(latin(id::tessellation), QStringLiteral("Tesselation"), menu, true);
}

// Called by the full refresh, after a click on the item, and when a map is selected. It updates
// just the edit segment, as the preview window's image does not change.
void DragWindowController::updatePreviewControl() {
    const ToolbarImages images = toolbarImages(state());
    setImage(latin(id::preview), 1, images.previewEdit);
    if (SegmentedControl* control = segmented(latin(id::preview))) control->setEnabled(images.previewEditEnabled, 1);
    QMenu* menu = newFormMenu(latin(id::preview), QStringLiteral("Preview"));
    addFormCommand(menu, QStringLiteral("Show Preview Window"), "showPreviewWindow:");
    addFormCommand(menu, QStringLiteral("Edit Crop/Mask"), "editMaskInPreviewWindow:");
    setMenuForm(latin(id::preview), menu->title(), menu, true);
}

void DragWindowController::updatePlayStopControl() {
    const QString name = toolbarImages(state()).playStop;
    // Recorded by hand, because setImage draws only on segmented controls and this is a plain tool
    // button.
    imageNames_[{playStop_->objectName(), 0}] = name;
    const bool playing = name == QLatin1String("NSTouchBarStopTemplate");
    playStop_->setIcon(toolbarImage(name));
    playStop_->setToolTip(playing ? QStringLiteral("Stop") : QStringLiteral("Play"));
    // itemLabel takes this item's text from the tool tip, so the tool tip has to be set first.
    if (Slot* item = slot(latin(playStopIdentifier))) item->label->setText(itemLabel(latin(playStopIdentifier)));
}

// Brings the stored size to this window's filter set before the menu is rebuilt, so a choice made
// in another window reaches this one at its next refresh.
void DragWindowController::updateDisplayScale() {
    const int size = static_cast<int>(UserDefaults::standard().integer(displayScaleSizeKey));
    if (auto filterSet = filterSetOf(workspace_)) filterSet->setMaxImageSize(size);
    updateScaleControl();
}

void DragWindowController::setDisplayScale(int size) {
    // Stored first, because updateScaleControl reads the size back from the defaults to set title
    // and check mark.
    UserDefaults::standard().setInteger(displayScaleSizeKey, size);
    if (auto filterSet = filterSetOf(workspace_)) filterSet->setMaxImageSize(size);
    updateScaleControl();
}

void DragWindowController::updateScaleControl() {
    const int size = static_cast<int>(UserDefaults::standard().integer(displayScaleSizeKey));
    // Both sizes stay empty without a source image, and processed also stays empty if the filter
    // set gives no size. The tool tip is built from whichever are present.
    std::optional<QSize> source, processed;
    bool cropped = false;
    if (auto filterSet = filterSetOf(workspace_); filterSet && filterSet->sourceImage()) {
        source = QSize(filterSet->sourceImage()->width(), filterSet->sourceImage()->height());
        // Width and height are cut to whole pixels: 1023.9 gives 1023.
        if (auto shown = filterSet->sourceImageSize())
            processed = QSize(static_cast<int>(shown->width), static_cast<int>(shown->height));
        cropped = filterSet->isCropped();
    }
    // The menu is built anew at each refresh.
    QMenu* menu = new QMenu(QStringLiteral("Texture Size"), scale_);
    for (const ScaleMenuEntry& entry : scaleMenuEntries()) {
        QAction* action = menu->addAction(entry.title);
        // A heading is a disabled entry without a tag, so it can be neither checked nor chosen.
        if (entry.isHeader) {
            action->setEnabled(false);
            continue;
        }
        action->setData(entry.tag);
        action->setCheckable(true);
        action->setChecked(entry.tag == size);
        // The tag is captured by value, since the list of entries exists only while this loop
        // runs.
        connect(action, &QAction::triggered, this, [this, tag = entry.tag] { setDisplayScale(tag); });
    }
    // The button gets the new menu before the old one is retired, so it does not point to a menu
    // about to be deleted. This refresh can come from a choice in the old menu itself.
    scale_->setMenu(menu);
    retireMenu(scaleMenu_);
    scaleMenu_ = menu;
    // The form shares the button's menu, hence the false: the slot must not retire it, because
    // this method does so through scaleMenu_.
    setMenuForm(latin(id::scale), QStringLiteral("Texture Size: ") + scaleTitle(size), menu, false);
    scale_->setText(scaleTitle(size));
    scale_->setToolTip(scaleToolTip(source, processed, cropped));
}

// Rebuilds the menu from the scene pane. Without a workspace or a pane the menu stays empty and
// the button is disabled.
void DragWindowController::updateGeometryControl() {
    QMenu* menu = new QMenu(QStringLiteral("Geometry"), geometry_);
    if (workspace_)
        if (SceneViewPane* scene = workspace_->sceneViewController()) scene->populateGeometryMenu(menu);
    // The scene pane's items name their command only: it goes to the workspace, which hands it on.
    connect(menu, &QMenu::triggered, this, [this](QAction* entry) {
        const QString selector = menuItem::selector(entry);
        // Entries without a selector are not forwarded from here.
        if (!selector.isEmpty()) sendFormCommand(selector, entry);
    });
    geometry_->setMenu(menu);
    geometry_->setEnabled(!menu->isEmpty());
    setMenuForm(latin(id::geometry), QStringLiteral("Geometry"), menu, false);
    // Retired after both the control and the form have moved to the new menu. The form borrows it,
    // so the slot does not delete it.
    retireMenu(geometryMenu_);
    geometryMenu_ = menu;
}

// Sets the button's state before updateProgressForm, which copies the enabled state to the form
// and lays out the toolbar by the button's visibility. A missing list counts as no jobs.
void DragWindowController::updateProgressItem() {
    // A list still holding finished jobs keeps the button; an emptied one hides it.
    ExportDriver* list = exportList();
    const int jobs = list ? list->exportJobCount() : 0;
    progress_->button()->setEnabled(jobs > 0);
    progress_->button()->setVisible(jobs > 0);
    updateProgressForm();
}

// Without a workspace or document the button is left as it is. Otherwise it shows exactly when the
// document has at least one permission request.
void DragWindowController::updateWarningItem() {
    if (!workspace_) return;
    const auto document = workspace_->document();
    if (!document) return;
    const auto requests = document->permissionRequests();
    setWarningVisible(requests && !requests->empty());
}

// One place for both ways of hiding: the action for the toolbar's layout, and the button itself
// inside its box.
void DragWindowController::setWarningVisible(bool visible) {
    // The toolbar shows and hides its widgets by their actions: a hidden widget alone would come back.
    if (warningAction_) warningAction_->setVisible(visible);
    warning_->setVisible(visible);
}

void DragWindowController::warningClearAction() {
    setWarningVisible(false);
}

void DragWindowController::exportAction() {
    // Set before the command is sent, so that exportDidStart, which runs later on the main queue,
    // recognises this window and opens the popover here.
    exportingController() = this;
    perform("exportAsPrevious:");
}

void DragWindowController::progressAction() {
    ExportDriver* list = exportList();
    if (!list) return;
    // A pinned popover that belongs to this window is toggled. In any other case, including one
    // pinned from another window, it is shown at this window's item.
    if (exportingController() == this && list->exportPopoverPinned())
        list->toggleExportPopover(progress_);
    else
        list->showExportPopover(progress_);
    // The window keeps the popover only while it is pinned. Otherwise the record is cleared, so
    // the next export started elsewhere does not open it here.
    exportingController() = list->exportPopoverPinned() ? this : nullptr;
}

// The notification reaches the controller of each window, so all of them show the button, while
// the popover opens just in the window that asked for the export.
void DragWindowController::exportDidStart() {
    progress_->button()->setEnabled(true);
    progress_->button()->show();
    progress_->setProgress(-1);
    updateProgressForm();
    if (exportingController() == this)
        if (ExportDriver* list = exportList()) list->showExportPopover(progress_);
}

// The button stays after the export ends, so the list can still be opened. A later refresh hides
// it if no jobs are left.
void DragWindowController::exportDidStop() {
    progress_->button()->setEnabled(true);
    progress_->button()->show();
    progress_->setProgress(1);
    progress_->hideProgress();
    updateProgressForm();
}

// The button is hidden before the form is updated, since the form takes both its enabled state and
// its visibility from the button.
void DragWindowController::exportClearAction() {
    progress_->hideProgress();
    progress_->button()->setEnabled(false);
    progress_->button()->hide();
    updateProgressForm();
}

// With no export list, or no popover, only the button is hidden.
void DragWindowController::prepareForWindowClose() {
    if (ExportDriver* list = exportList(); list && list->hasExportPopover()) list->closeExportPopover();
    progress_->button()->hide();
}

// Watches without consuming: the base class returns false, so the window still handles its close
// event.
bool DragWindowController::eventFilter(QObject* watched, QEvent* event) {
    if (watched == window_ && event->type() == QEvent::Close) storeFrameIfLast();
    return QObject::eventFilter(watched, event);
}

// The closing window is still visible when its close event arrives and is counted too.
// closingStoresWindowFrame decides from that number.
void DragWindowController::storeFrameIfLast() {
    int documentWindows = 0;
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (qobject_cast<DragWindow*>(widget) && widget->isVisible()) ++documentWindows;
    if (!closingStoresWindowFrame(documentWindows) || !window_) return;
    // The window may still refuse the close (or wait for its document): the frame is stored once it is gone.
    MainQueue::async([window = window_, frame = window_->geometry()] {
        if (window && window->isVisible()) return;
        UserDefaults& defaults = UserDefaults::standard();
        defaults.setString(DragWindow::mainWindowFrameKey, stringFromRect(frame).toStdString());
        defaults.synchronize();
    });
}

} // namespace lumatex

namespace lumatex {

// --- Menu forms and display modes ------------------------------------------------------------------------------

DragWindowController::Slot* DragWindowController::slot(const QString& identifier) {
    // A null result means the identifier is not in the toolbar. The pointer stays usable while
    // slots_ is unchanged, and slots are added only in build.
    auto found = slots_.find(identifier);
    return found == slots_.end() ? nullptr : &found->second;
}

const DragWindowController::Slot* DragWindowController::slot(const QString& identifier) const {
    auto found = slots_.find(identifier);
    return found == slots_.end() ? nullptr : &found->second;
}

// The action is replaced by each setMenuForm, so callers should ask again and not keep it. Null if
// the item has no form, as for the play button.
QAction* DragWindowController::menuFormRepresentation(const QString& identifier) const {
    const Slot* item = slot(identifier);
    return item ? item->form.data() : nullptr;
}

// Unlike the form's action, the button stays the same for the life of the toolbar.
QToolButton* DragWindowController::menuFormButton(const QString& identifier) const {
    const Slot* item = slot(identifier);
    return item ? item->formButton : nullptr;
}

// Gives the items their first forms. The sidebar's is replaced at the first refresh, while those
// of camera and export remain.
void DragWindowController::setupMenuFormRepresentations() {
    QMenu* left = newFormMenu(latin(id::leftSidebar), QStringLiteral("Sidebar"));
    addFormCommand(left, QStringLiteral("Materials & Scenes"), "showProjects:");
    addFormCommand(left, QStringLiteral("Material Library"), "showLibrary:");
    setMenuForm(latin(id::leftSidebar), left->title(), left, true);

    QMenu* camera = newFormMenu(latin(id::camera), QStringLiteral("Camera"));
    addFormCommand(camera, QStringLiteral("Reset Camera to saved position"), "resetScene:");
    addFormCommand(camera, QStringLiteral("Save Camera"), "saveCamera:");
    addFormCommand(camera, QStringLiteral("Reset Camera to default position"), "resetSceneToDefault:");
    setMenuForm(latin(id::camera), camera->title(), camera, true);

    setMenuForm(latin(id::exportItem), QStringLiteral("Export"), nullptr, false, "exportAsPrevious:");
}

// Creates a menu owned by the slot's form button, or by nobody if there is no slot. In that case
// setMenuForm deletes it, provided ownership is passed on.
QMenu* DragWindowController::newFormMenu(const QString& identifier, const QString& title) {
    Slot* item = slot(identifier);
    auto* menu = new QMenu(title, item ? item->formButton : nullptr);
    // Enabled as the workspace validates the commands, each time before it opens; the titles stay the form's.
    connect(menu, &QMenu::aboutToShow, this, [this, menu] {
        for (QAction* entry : menu->actions()) {
            const QString selector = menuItem::selector(entry);
            // Separators have no selector and are skipped.
            if (selector.isEmpty()) continue;
            const QString shownTitle = menuItem::title(entry);
            const bool checkable = entry->isCheckable(), checked = entry->isChecked();
            // An entry is enabled if the workspace knows the command and also accepts it now.
            // Without a workspace it is disabled.
            entry->setEnabled(workspace_ && workspace_->respondsToCommand(selector) &&
                              workspace_->validateMenuItem(entry));
            // Validation may rewrite the entry as it would one in the main menu, so title and
            // check mark are put back. The shortcut is cleared to keep it from competing with
            // another action using the same keys.
            menuItem::setTitle(entry, shownTitle);
            entry->setCheckable(checkable);
            entry->setChecked(checked);
            entry->setShortcut(QKeySequence());
        }
    });
    return menu;
}

// The entry starts with an empty text because setTitle sets the real one. Its selector is read
// when it is triggered, and the entry itself goes along as sender.
QAction* DragWindowController::addFormCommand(QMenu* menu, const QString& title, const char* selector) {
    QAction* entry = menu->addAction(QString());
    menuItem::setTitle(entry, title);
    menuItem::setSelector(entry, latin(selector));
    connect(entry, &QAction::triggered, this, [this, entry] { sendFormCommand(menuItem::selector(entry), entry); });
    return entry;
}

void DragWindowController::setMenuForm(const QString& identifier, const QString& title, QMenu* submenu,
                                       bool ownsSubmenu, const char* selector) {
    Slot* item = slot(identifier);
    if (!item) {
        // With nowhere to put the form, an owned menu is deleted here so it does not leak; a
        // borrowed one is left to its owner.
        if (ownsSubmenu) delete submenu;
        return;
    }
    if (item->form) item->form->deleteLater();
    // The comparison keeps a menu that is set again from being retired while it is still in use.
    if (item->ownedSubmenu && item->ownedSubmenu != submenu) retireMenu(item->ownedSubmenu);
    auto* form = new QAction(this);
    menuItem::setTitle(form, title);
    if (submenu) {
        // A submenu takes precedence: a selector given with it is not used.
        form->setMenu(submenu);
    } else if (selector) {
        menuItem::setSelector(form, latin(selector));
        connect(form, &QAction::triggered, this, [this, form] { sendFormCommand(menuItem::selector(form), form); });
    }
    item->form = form;
    item->ownedSubmenu = ownsSubmenu ? submenu : nullptr;
    item->formButton->setText(buttonText(title));
    item->formButton->setMenu(submenu);
    // With a menu the button opens it on the press. Without one, the press ends in clicked, which
    // the handler from build turns into the form's command.
    item->formButton->setPopupMode(submenu ? QToolButton::InstantPopup : QToolButton::DelayedPopup);
    // Through the toolbar's action: it gives its own enabled state to the button whenever it changes.
    item->formAction->setEnabled(submenu || selector);
    if (identifier == latin(id::progress)) updateProgressForm();
    // Applied at once, because a first form may have to take the control's place in text-only mode
    // and the label takes its text from the form.
    applyDisplayMode();
}

void DragWindowController::updateProgressForm() {
    // The form answers as the item does: only while the export list has jobs.
    if (Slot* item = slot(latin(id::progress)); item && item->form)
        item->formAction->setEnabled(progress_->button()->isEnabled());
    // The progress item's label and form also depend on whether its button is hidden, so the whole
    // layout is applied again.
    applyDisplayMode();
}

// Search and progress belong to the toolbar and are answered here; the rest goes to the workspace.
// The queued refresh follows in each case, so images and check marks catch up with the command.
void DragWindowController::sendFormCommand(const QString& selector, QAction* sender) {
    if (selector == QLatin1String(DragWindow::showSearchSelector))
        showSearch();
    else if (selector == QLatin1String("progressAction:"))
        progressAction();
    else if (workspace_)
        workspace_->performCommand(selector, sender);
    updateToolbar();
}

// In text-only mode the scale item shows its form's title, which includes the chosen size. Under
// the icon the short name is enough, as the button already shows the size.
QString DragWindowController::itemLabel(const QString& identifier) const {
    const QAction* form = menuFormRepresentation(identifier);
    if (identifier == latin(id::scale))
        return displayMode() == DisplayMode::labelOnly && form ? menuItem::title(form) : QStringLiteral("Texture Size");
    if (form) return menuItem::title(form);
    if (identifier == latin(id::warning)) return QStringLiteral("Warnings");
    if (identifier == latin(playStopIdentifier)) return playStop_->toolTip();
    return {};
}

// The toolbar's style is the one place where the mode is stored. Without a toolbar the answer is
// iconOnly.
DragWindowController::DisplayMode DragWindowController::displayMode() const {
    if (!toolbar_) return DisplayMode::iconOnly;
    switch (toolbar_->toolButtonStyle()) {
    case Qt::ToolButtonIconOnly:
        return DisplayMode::iconOnly;
    case Qt::ToolButtonTextOnly:
        return DisplayMode::labelOnly;
    // Covers text under and beside the icon, and following the style: whatever shows more than one
    // of the two counts as icon and label.
    default:
        return DisplayMode::iconAndLabel;
    }
}

// Sets just the style. The toolbar signals a change, which runs applyDisplayMode before this
// returns; setting the current mode again does nothing.
void DragWindowController::setDisplayMode(DisplayMode mode) {
    if (!toolbar_) return;
    toolbar_->setToolButtonStyle(mode == DisplayMode::iconOnly    ? Qt::ToolButtonIconOnly
                                 : mode == DisplayMode::labelOnly ? Qt::ToolButtonTextOnly
                                                                  : Qt::ToolButtonTextUnderIcon);
}

// Shows either the control or the form of each slot and sets the labels. It can be called
// repeatedly, and must be after a form, a mode or the progress button has changed.
void DragWindowController::applyDisplayMode() {
    if (!toolbar_) return;
    const DisplayMode mode = displayMode();
    for (auto& [identifier, item] : slots_) {
        // The items without a form (warning, play) keep their controls, and the warning button its own visibility.
        // The progress item's form goes with its button, which shows only with jobs in the list.
        const bool hasJobs = identifier != latin(id::progress) || !progress_->button()->isHidden();
        // The job test uses isHidden, which tells whether the button itself was hidden; isVisible
        // would also be false while the window is not shown yet.
        const bool showsForm = mode == DisplayMode::labelOnly && item.form && hasJobs;
        if (item.form) item.controlAction->setVisible(!showsForm);
        item.formAction->setVisible(showsForm);
        item.label->setText(itemLabel(identifier));
        item.label->setVisible(mode == DisplayMode::iconAndLabel && hasJobs && !item.label->text().isEmpty());
    }
    // With labels every box is as high as the highest, so the labels share one line.
    int height = 0;
    if (mode == DisplayMode::iconAndLabel)
        for (auto& [identifier, item] : slots_) {
            item.box->setMinimumHeight(0);
            // Boxes of 31, 38 and 44 all end up with a minimum of 44. In the other modes the
            // height stays 0, which lifts the minimum again.
            height = std::max(height, item.box->sizeHint().height());
        }
    for (auto& [identifier, item] : slots_)
        item.box->setMinimumHeight(height);
    // The toolbar shows and hides its widgets as it lays them out: at once, so that what is shown can be focused.
    if (toolbar_->layout()) toolbar_->layout()->activate();
}

QMenu* DragWindowController::makeDisplayModeMenu() {
    auto* menu = new QMenu(toolbar_);
    menu->setObjectName(QStringLiteral("ToolbarDisplayModeMenu"));
    // A group allows one checked entry at a time by default. It belongs to the menu and goes with
    // it.
    auto* group = new QActionGroup(menu);
    const std::pair<const char*, DisplayMode> modes[] = {{"Icon Only", DisplayMode::iconOnly},
                                                         {"Icon and Text", DisplayMode::iconAndLabel},
                                                         {"Text Only", DisplayMode::labelOnly}};
    for (const auto& [title, mode] : modes) {
        QAction* entry = menu->addAction(latin(title));
        entry->setCheckable(true);
        entry->setChecked(displayMode() == mode);
        group->addAction(entry);
        // The new capture is needed because the loop's mode is a structured binding, which C++17
        // does not let a lambda capture by name.
        connect(entry, &QAction::triggered, this, [this, mode = mode] { setDisplayMode(mode); });
    }
    return menu;
}

void DragWindowController::showSearch() {
    if (!toolbar_) return;
    if (!search_->isEnabled()) search_->setEnabled(true);
    // In text-only mode the field is hidden behind its form and could not take the focus. The
    // change applies before the call returns, so the field is visible when the window is activated
    // and the focus is set.
    if (displayMode() == DisplayMode::labelOnly) setDisplayMode(DisplayMode::iconAndLabel);
    if (window_) window_->activateWindow();
    search_->setFocus(Qt::ShortcutFocusReason);
}

} // namespace lumatex
