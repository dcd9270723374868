#include "Lumatex/Lumatex/Workspace/DragWindowController.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QLineEdit>
#include <QMenu>
#include <QStackedWidget>
#include <QStyle>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>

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

namespace {

QString latin(const char* text) {
    return QString::fromLatin1(text);
}

std::shared_ptr<surfkit::FilterSet> filterSetOf(const WorkspaceController* workspace) {
    if (!workspace) return nullptr;
    const auto document = workspace->document();
    return document ? document->filterSet() : nullptr;
}

QToolButton* makeButton(QWidget* parent, const QString& toolTip) {
    auto* button = new QToolButton(parent);
    button->setToolTip(toolTip);
    button->setAutoRaise(true);
    button->setFixedSize(36, 30);
    button->setIconSize(QSize(20, 20));
    return button;
}

ExportDriver*& exportListOverride() {
    static ExportDriver* list = nullptr;
    return list;
}

QPointer<DragWindowController>& exportingController() {
    static QPointer<DragWindowController> controller;
    return controller;
}

} // namespace

DragWindowController::DragWindowController(DragWindow* window, WorkspaceController* workspace)
    : window_(window), workspace_(workspace) {
    build();
    observeNotifications();
    if (window) window->installEventFilter(this);
}

DragWindowController::~DragWindowController() {
    observers_.clear();
    if (window_) window_->removeEventFilter(this);
    delete toolbar_.data();
}

void DragWindowController::install(DragWindow* window, WorkspaceController* workspace) {
    window->setToolbarController(std::make_unique<DragWindowController>(window, workspace));
}

void DragWindowController::installInDocumentWindows() {
    DocumentWindow::setWindowSetup([](DocumentWindow* window) {
        install(window, dynamic_cast<WorkspaceController*>(window->contentViewController()));
    });
}

void DragWindowController::setExportList(ExportDriver* list) {
    exportListOverride() = list;
}

ExportDriver* DragWindowController::exportList() const {
    if (ExportDriver* list = exportListOverride()) return list;
    if (workspace_) return workspace_->exportViewController();
    AppDelegate* app = AppDelegate::shared();
    return app ? app->exportViewController() : nullptr;
}

DragWindowController* DragWindowController::exportingWindowController() {
    return exportingController();
}

void DragWindowController::observeNotifications() {
    // Any thread may post these; the work runs on the main queue.
    auto on = [this](const char* name, void (DragWindowController::*work)()) {
        observers_.push_back(NotificationCenter::defaultCenter().addObserver(
            name, nullptr, [self = QPointer<DragWindowController>(this), work](const auto&) {
                MainQueue::async([self, work] {
                    if (self) (self->*work)();
                });
            }));
    };
    on("ExportDidStartNotification", &DragWindowController::exportDidStart);
    on("ExportDidStopNotification", &DragWindowController::exportDidStop);
    on("ExportClearNotification", &DragWindowController::exportClearAction);
    // Only the warnings of this window's workspace hide its button.
    observers_.push_back(NotificationCenter::defaultCenter().addObserver(
        WarningViewController::clearNotification, nullptr,
        [self = QPointer<DragWindowController>(this)](const platform::foundation::Notification& notification) {
            const void* sender = notification.object;
            MainQueue::async([self, sender] {
                if (self && self->workspace_ && sender == self->workspace_->warningViewController())
                    self->warningClearAction();
            });
        }));
}

QToolBar* DragWindowController::toolbar() const {
    return toolbar_;
}

SegmentedControl* DragWindowController::addSegmented(const char* identifier, int count) {
    auto* control = new SegmentedControl(toolbar_);
    control->setSegmentCount(count);
    control->setTrackingMode(SegmentedControl::TrackingMode::momentary);
    control->setObjectName(latin(identifier));
    items_[latin(identifier)] = control;
    return control;
}

void DragWindowController::build() {
    toolbar_ = new QToolBar(QStringLiteral("Toolbar"), window_);
    toolbar_->setObjectName(QStringLiteral("DocumentToolbar"));
    toolbar_->setMovable(false);
    toolbar_->setFloatable(false);
    toolbar_->setToolButtonStyle(Qt::ToolButtonIconOnly);
    toolbar_->setContextMenuPolicy(Qt::PreventContextMenu);
    toolbar_->setIconSize(QSize(20, 20));

    auto* left = addSegmented(id::leftSidebar, 2);
    left->setToolTip(QStringLiteral("Materials & Scenes"), 0);
    left->setToolTip(QStringLiteral("Material Library"), 1);
    connect(left, &SegmentedControl::segmentClicked, this, [this](int segment) {
        if (segment == 0) perform("showProjects:");
        if (segment == 1) perform("showLibrary:");
        refreshLater(&DragWindowController::updateLeftSidebarControl);
    });

    search_ = new QLineEdit(toolbar_);
    search_->setObjectName(latin(id::search));
    search_->setPlaceholderText(QStringLiteral("Search"));
    search_->setClearButtonEnabled(true);
    search_->setFixedWidth(150);
    items_[latin(id::search)] = search_;
    searchTimer_ = new QTimer(this);
    searchTimer_->setSingleShot(true);
    searchTimer_->setInterval(searchPauseMilliseconds);
    auto sendSearch = [this] {
        searchTimer_->stop();
        if (workspace_) workspace_->searchAction(search_->text());
    };
    connect(searchTimer_, &QTimer::timeout, this, sendSearch);
    connect(search_, &QLineEdit::textEdited, searchTimer_, qOverload<>(&QTimer::start));
    connect(search_, &QLineEdit::returnPressed, this, sendSearch);

    scale_ = new QToolButton(toolbar_);
    scale_->setObjectName(latin(id::scale));
    scale_->setPopupMode(QToolButton::InstantPopup);
    scale_->setToolButtonStyle(Qt::ToolButtonTextOnly);
    scale_->setMinimumWidth(80);
    items_[latin(id::scale)] = scale_;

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
        if (segment >= 1 && segment <= 3) perform("smoothness:", latin(levels[segment - 1]));
        refreshLater(&DragWindowController::updateTessellationControl);
    });

    playStop_ = makeButton(toolbar_, QStringLiteral("Play"));
    playStop_->setObjectName(QStringLiteral("ToolbarPlayStopItem"));
    // Acts on the press, as a mouse-down button.
    connect(playStop_, &QToolButton::pressed, this, [this] {
        if (workspace_)
            if (auto* target = dynamic_cast<surfkit::ui::CommandTarget*>(workspace_->sceneViewController()))
                target->performCommand(QStringLiteral("togglePlayMode:"), nullptr);
        refreshLater(&DragWindowController::updatePlayStopControl);
    });

    auto* preview = addSegmented(id::preview, 2);
    preview->setToolTip(QStringLiteral("Show Preview Window"), 0);
    preview->setToolTip(QStringLiteral("Edit Crop/Mask"), 1);
    setImage(latin(id::preview), 0, QStringLiteral("Loupe Overlay"));
    connect(preview, &SegmentedControl::segmentClicked, this, [this](int segment) {
        if (segment == 0) perform("showPreviewWindow:");
        if (segment == 1) perform("editMaskInPreviewWindow:");
        refreshLater(&DragWindowController::updatePreviewControl);
    });

    auto* camera = addSegmented(id::camera, 2);
    camera->setToolTip(QStringLiteral("Reset Camera to saved position"), 0);
    camera->setToolTip(QStringLiteral("Save Camera"), 1);
    camera->setImage(toolbar_->style()->standardIcon(QStyle::SP_BrowserReload), 0);
    camera->setImage(toolbar_->style()->standardIcon(QStyle::SP_DialogSaveButton), 1);
    connect(camera, &SegmentedControl::segmentClicked, this, [this](int segment) {
        if (segment == 0) perform("resetScene:");
        if (segment == 1) perform("saveCamera:");
    });

    export_ = makeButton(toolbar_, QStringLiteral("Export"));
    export_->setObjectName(latin(id::exportItem));
    export_->setIcon(toolbar_->style()->standardIcon(QStyle::SP_ArrowUp));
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

    // The widgets in the order of the identifiers; the play button follows the tessellation item.
    for (const QString& identifier : toolbarItemIdentifiers()) {
        if (identifier == latin(id::flexibleSpace)) {
            auto* space = new QWidget(toolbar_);
            space->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
            toolbar_->addWidget(space);
        } else if (identifier == latin(id::sidebarTrackingSeparator)) {
            toolbar_->addSeparator();
        } else if (QWidget* widget = item(identifier)) {
            QAction* action = toolbar_->addWidget(widget);
            if (widget == warning_) warningAction_ = action;
            if (identifier == latin(id::tessellation)) toolbar_->addWidget(playStop_);
        }
    }
    progress_->setJobCount(0);
    setWarningVisible(false);
    if (window_) window_->addToolBar(Qt::TopToolBarArea, toolbar_);
}

QWidget* DragWindowController::item(const QString& identifier) const {
    auto found = items_.find(identifier);
    return found == items_.end() ? nullptr : found->second;
}

SegmentedControl* DragWindowController::segmented(const QString& identifier) const {
    return qobject_cast<SegmentedControl*>(item(identifier));
}

QString DragWindowController::imageName(const QString& identifier, int segment) const {
    auto found = imageNames_.find({identifier, segment});
    return found == imageNames_.end() ? QString() : found->second;
}

void DragWindowController::setImage(const QString& identifier, int segment, const QString& name) {
    if (name.isEmpty()) return;
    imageNames_[{identifier, segment}] = name;
    if (SegmentedControl* control = segmented(identifier)) control->setImage(toolbarImage(name), segment);
}

void DragWindowController::perform(const char* selector, const QString& senderTitle) {
    if (!workspace_) return;
    if (senderTitle.isEmpty()) {
        workspace_->performCommand(latin(selector), nullptr);
        return;
    }
    QAction sender;
    surfkit::ui::menuItem::setTitle(&sender, senderTitle);
    workspace_->performCommand(latin(selector), &sender);
}

void DragWindowController::refreshLater(void (DragWindowController::*refresh)()) {
    MainQueue::async([self = QPointer<DragWindowController>(this), refresh] {
        if (self) (self->*refresh)();
    });
}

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

void DragWindowController::updateToolbar() {
    MainQueue::async([self = QPointer<DragWindowController>(this)] {
        if (!self) return;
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

void DragWindowController::updateLeftSidebarControl() {
    const ToolbarImages images = toolbarImages(state());
    for (int i = 0; i < 2; ++i)
        setImage(latin(id::leftSidebar), i, images.leftSidebar[i]);
}

void DragWindowController::updateSidebarControl() {
    const ToolbarImages images = toolbarImages(state());
    SegmentedControl* control = segmented(latin(id::sidebar));
    for (int i = 0; i < 3; ++i) {
        setImage(latin(id::sidebar), i, images.sidebar[i]);
        if (control) control->setToolTip(images.sidebarTitles[i], i);
    }
}

void DragWindowController::updateHDRControl() {
    const ToolbarImages images = toolbarImages(state());
    SegmentedControl* control = segmented(latin(id::hdr));
    for (int i = 0; i < 3; ++i)
        setImage(latin(id::hdr), i, images.hdr[i]);
    if (!control) return;
    control->setEnabled(images.hdrCameraEnabled, 0);
    control->setToolTip(images.backgroundTitle, 1);
    control->setToolTip(images.gridTitle, 2);
}

void DragWindowController::updateTessellationControl() {
    const ToolbarImages images = toolbarImages(state());
    SegmentedControl* control = segmented(latin(id::tessellation));
    for (int i = 0; i < 4; ++i) {
        setImage(latin(id::tessellation), i, images.tessellation[i]);
        if (control && i > 0) control->setEnabled(images.tessellationLevelsEnabled, i);
    }
}

void DragWindowController::updatePreviewControl() {
    const ToolbarImages images = toolbarImages(state());
    setImage(latin(id::preview), 1, images.previewEdit);
    if (SegmentedControl* control = segmented(latin(id::preview))) control->setEnabled(images.previewEditEnabled, 1);
}

void DragWindowController::updatePlayStopControl() {
    const QString name = toolbarImages(state()).playStop;
    imageNames_[{playStop_->objectName(), 0}] = name;
    const bool playing = name == QLatin1String("NSTouchBarStopTemplate");
    playStop_->setIcon(playStop_->style()->standardIcon(playing ? QStyle::SP_MediaStop : QStyle::SP_MediaPlay));
    playStop_->setToolTip(playing ? QStringLiteral("Stop") : QStringLiteral("Play"));
}

void DragWindowController::updateDisplayScale() {
    const int size = static_cast<int>(UserDefaults::standard().integer(displayScaleSizeKey));
    if (auto filterSet = filterSetOf(workspace_)) filterSet->setMaxImageSize(size);
    updateScaleControl();
}

void DragWindowController::setDisplayScale(int size) {
    UserDefaults::standard().setInteger(displayScaleSizeKey, size);
    if (auto filterSet = filterSetOf(workspace_)) filterSet->setMaxImageSize(size);
    updateScaleControl();
}

void DragWindowController::updateScaleControl() {
    const int size = static_cast<int>(UserDefaults::standard().integer(displayScaleSizeKey));
    std::optional<QSize> source, processed;
    bool cropped = false;
    if (auto filterSet = filterSetOf(workspace_); filterSet && filterSet->sourceImage()) {
        source = QSize(filterSet->sourceImage()->width(), filterSet->sourceImage()->height());
        if (auto shown = filterSet->sourceImageSize())
            processed = QSize(static_cast<int>(shown->width), static_cast<int>(shown->height));
        cropped = filterSet->isCropped();
    }
    // The menu is built anew at each refresh.
    QMenu* menu = new QMenu(QStringLiteral("Texture Size"), scale_);
    for (const ScaleMenuEntry& entry : scaleMenuEntries()) {
        QAction* action = menu->addAction(entry.title);
        if (entry.isHeader) {
            action->setEnabled(false);
            continue;
        }
        action->setData(entry.tag);
        action->setCheckable(true);
        action->setChecked(entry.tag == size);
        connect(action, &QAction::triggered, this, [this, tag = entry.tag] { setDisplayScale(tag); });
    }
    scale_->setMenu(menu);
    if (scaleMenu_) scaleMenu_->deleteLater();
    scaleMenu_ = menu;
    scale_->setText(scaleTitle(size));
    scale_->setToolTip(scaleToolTip(source, processed, cropped));
}

void DragWindowController::updateGeometryControl() {
    QMenu* menu = new QMenu(QStringLiteral("Geometry"), geometry_);
    if (workspace_)
        if (SceneViewPane* scene = workspace_->sceneViewController()) scene->populateGeometryMenu(menu);
    geometry_->setMenu(menu);
    geometry_->setEnabled(!menu->isEmpty());
    if (geometryMenu_) geometryMenu_->deleteLater();
    geometryMenu_ = menu;
}

void DragWindowController::updateProgressItem() {
    // A list still holding finished jobs keeps the button; an emptied one hides it.
    ExportDriver* list = exportList();
    const int jobs = list ? list->exportJobCount() : 0;
    progress_->button()->setEnabled(jobs > 0);
    progress_->button()->setVisible(jobs > 0);
}

void DragWindowController::updateWarningItem() {
    if (!workspace_) return;
    const auto document = workspace_->document();
    if (!document) return;
    const auto requests = document->permissionRequests();
    setWarningVisible(requests && !requests->empty());
}

void DragWindowController::setWarningVisible(bool visible) {
    // The toolbar shows and hides its widgets by their actions: a hidden widget alone would come back.
    if (warningAction_) warningAction_->setVisible(visible);
    warning_->setVisible(visible);
}

void DragWindowController::warningClearAction() {
    setWarningVisible(false);
}

void DragWindowController::exportAction() {
    exportingController() = this;
    perform("exportAsPrevious:");
}

void DragWindowController::progressAction() {
    ExportDriver* list = exportList();
    if (!list) return;
    if (exportingController() == this && list->exportPopoverPinned())
        list->toggleExportPopover(progress_);
    else
        list->showExportPopover(progress_);
    exportingController() = list->exportPopoverPinned() ? this : nullptr;
}

void DragWindowController::exportDidStart() {
    progress_->button()->setEnabled(true);
    progress_->button()->show();
    progress_->setProgress(-1);
    if (exportingController() == this)
        if (ExportDriver* list = exportList()) list->showExportPopover(progress_);
}

void DragWindowController::exportDidStop() {
    progress_->button()->setEnabled(true);
    progress_->button()->show();
    progress_->setProgress(1);
    progress_->hideProgress();
}

void DragWindowController::exportClearAction() {
    progress_->hideProgress();
    progress_->button()->setEnabled(false);
    progress_->button()->hide();
}

void DragWindowController::prepareForWindowClose() {
    if (ExportDriver* list = exportList(); list && list->hasExportPopover()) list->closeExportPopover();
    progress_->button()->hide();
}

bool DragWindowController::eventFilter(QObject* watched, QEvent* event) {
    if (watched == window_ && event->type() == QEvent::Close) storeFrameIfLast();
    return QObject::eventFilter(watched, event);
}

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
