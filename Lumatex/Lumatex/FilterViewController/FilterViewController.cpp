/*
 * Shows a document's texture maps as a row of items and keeps three things in step: each item's
 * setting, the document's configuration and the scene's material. A change of material binds the
 * items to the filters of the filter set and queues their renders; a finished render comes back
 * from the render thread through a shared link and is written to its item and the material. An
 * edit goes the other way, from the item through its delegate to the controller, which registers
 * undo, stores the setting and updates the material. The row asks the controller before it changes
 * the selection or starts a drag, and a drop changes the saved order. Flags shared by these paths
 * decide whether maps render again, whether undo is registered and whether an edited item gets
 * selected.
 */
#include "Lumatex/Lumatex/FilterViewController/FilterViewController.h"

#include <QAction>
#include <QApplication>
#include <QDrag>
#include <QDragEnterEvent>
#include <QHBoxLayout>
#include <QLayout>
#include <QMimeData>
#include <QScrollBar>
#include <QWindow>
#include <algorithm>
#include <condition_variable>
#include <mutex>

#include "Lumatex/Lumatex/App/CommandRouter.h"
#include "Lumatex/Lumatex/App/Document.h"
#include "Lumatex/Lumatex/App/DocumentWindowContent.h"
#include "Lumatex/Lumatex/App/DragWindow.h"
#include "Lumatex/Lumatex/ImageFilterEditor/FloatingPanel.h"
#include "Lumatex/Lumatex/Workspace/SceneViewPane.h"
#include "Platform/Foundation/FileWrapper.h"
#include "Platform/Foundation/Localized.h"
#include "Platform/Foundation/Logger.h"
#include "Platform/Foundation/MainQueue.h"
#include "Platform/Foundation/UndoManager.h"
#include "Platform/Foundation/UserDefaults.h"
#include "Platform/Scene/Geometry.h"
#include "Platform/Scene/Transaction.h"
#include "SurfkitCore/PBRDocument/PBRDocument.h"
#include "SurfkitCore/PBRDocument/PBRSceneExtensions.h"
#include "SurfkitCore/PBRFilter/FilterSet.h"
#include "SurfkitCore/PBRFilter/ImageFilterMask.h"
#include "SurfkitCore/PBRFilter/ImageFilterQueue.h"
#include "SurfkitCore/PBRFilter/MaterialTreeUpdate.h"
#include "SurfkitCore/PBRFilter/NormalFilter.h"
#include "SurfkitCore/PBRLibrary/ImageFile.h"
#include "SurfkitUI/Controls/Beeper.h"
#include "SurfkitUI/Controls/MenuItem.h"
#include "SurfkitUI/Controls/Storyboard.h"

namespace lumatex {

using platform::foundation::MainQueue;
using platform::scene::MaterialPtr;
using surfkit::FilterName;
using surfkit::FilterSetting;

namespace {

// Posted by the 3D view with the document when the document is locked or unlocked for editing.
constexpr const char* documentLockChangedNotification = "documentLockChangedNotification";

// The action with which a mask or crop edit ends.
constexpr const char* editOffAction = "Edit.off";

// The sequence in which imageItems() answers, whatever order the row shows.
constexpr std::array<FilterName, FilterViewController::numberOfItems> fixedOrder = {
    FilterName::diffuse,  FilterName::normal,     FilterName::roughness,
    FilterName::metallic, FilterName::occlusion,  FilterName::displacement,
    FilterName::coat,     FilterName::coatNormal, FilterName::coatRoughness};

} // namespace

// Held by the controller and by each render hand-over, so it outlives the controller. The mutex
// guards closed and the hand-over's own ran flag. Closing it releases a render thread that waits
// for a block the main queue has not run yet, and keeps that block from reaching a destroyed
// controller.
struct FilterViewController::RenderLink {
    std::mutex mutex;
    std::condition_variable done;
    bool closed = false;
    FilterViewController* owner = nullptr; // read on the main thread only, while not closed

    void close() {
        {
            std::lock_guard lock(mutex);
            closed = true;
            owner = nullptr;
        }
        // Notified after the mutex is released, so a woken render thread can take it at once.
        done.notify_all();
    }
};

// What the items need of the collection, answered by the controller (its own document() is the PBRDocument).
class FilterViewController::ItemDelegate : public ImageItemDelegate {
public:
    explicit ItemDelegate(FilterViewController* owner) : owner_(owner) {}
    void updateItem(ImageItem* item, const std::optional<ChangeDictionary>& changeDict) override {
        owner_->updateItem(item, changeDict);
    }
    std::vector<ImageItem*> imageItems() const override { return owner_->imageItems(); }
    MaterialPtr targetMaterial() const override { return owner_->targetMaterial(); }
    void applyDefaultMaterialProperties(const std::vector<surfkit::DefaultMaterialSetting>& settings) override {
        const auto document = owner_->document();
        const MaterialPtr material = owner_->targetMaterial();
        if (!document || !material) return;
        for (const auto& setting : settings)
            document->modifyConfiguration([&](surfkit::Configuration& configuration) {
                // This value is a command, not a setting: it takes the key path's entry for the
                // material out of the configuration.
                if (setting.value == "#remove#")
                    configuration.removeMaterialConfig(setting.keyPath, {material});
                else
                    configuration.addMaterialConfig(setting.value, setting.keyPath, {material});
            });
    }
    std::shared_ptr<surfkit::ConfigurationDocument> document() const override { return owner_->document(); }
    std::shared_ptr<surfkit::PBRImageProvider> imageProvider() const override { return owner_->document(); }
    std::optional<surfkit::Configuration> configuration() const override { return owner_->configuration(); }
    surfkit::ui::Popover* popover() const override { return owner_->previewPopover(); }
    ImageItem* displacementImageItem() const override { return owner_->itemNamed(FilterName::displacement); }
    void selectItem(ImageItem* item) override { owner_->selectItem(item); }
    bool performItemCommand(ImageItem* item, const std::string& selector) override {
        return owner_->performItemCommand(item, selector);
    }

private:
    FilterViewController* owner_;
};

// --- The collection view ---------------------------------------------------------------------------------------

ItemCollectionView::ItemCollectionView(FilterViewController* controller, QWidget* parent)
    : FilterScrollView(parent), controller_(controller) {
    setObjectName(QStringLiteral("collectionView"));
    setFocusPolicy(Qt::StrongFocus);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    horizontalScrollBar()->setSingleStep(lineStep);
    setWidgetResizable(true);
    setAcceptDrops(true);
    row_ = new QWidget;
    row_->setObjectName(QStringLiteral("collectionRow"));
    layout_ = new QHBoxLayout(row_);
    layout_->setContentsMargins(4, 4, 4, 4);
    layout_->setSpacing(4);
    setWidget(row_);
    // The viewport's resize reaches eventFilter() this way, and the items are then fitted to the
    // new height.
    viewport()->installEventFilter(this);
}

// The row keeps bare pointers and does not own the items. Their owner therefore passes an empty
// list before it destroys them.
void ItemCollectionView::setItems(std::vector<ImageItem*> items) {
    items_ = std::move(items);
    // Repeating this for an item already in the row adds nothing: Qt keeps one entry for a filter
    // installed twice, and the unique connection refuses a second one.
    for (ImageItem* item : items_) {
        item->view()->installEventFilter(this);
        // A new map may have another aspect.
        connect(item, &ImageItem::imageShown, this, &ItemCollectionView::itemImageShown, Qt::UniqueConnection);
    }
    relayout();
    fitItems();
}

// What the row's margins leave of the viewport: with 4 above and 4 below, a viewport 208 high
// gives items 200 high.
int ItemCollectionView::itemHeight() const {
    const QMargins margins = layout_->contentsMargins();
    return viewport()->height() - margins.top() - margins.bottom();
}

int ItemCollectionView::itemWidthLimit() const {
    // Half the pane: two maps side by side where the pane has room, however tall it is.
    return viewport()->width() / 2;
}

void ItemCollectionView::fitItems() {
    for (ImageItem* item : items_)
        item->fitToHeight(itemHeight(), itemWidthLimit());
}

void ItemCollectionView::itemImageShown() {
    // The connection lasts as long as the item, so an item that has left the row may still send;
    // it is ignored.
    if (auto* item = qobject_cast<ImageItem*>(sender()); item && indexOf(item) >= 0)
        item->fitToHeight(itemHeight(), itemWidthLimit());
}

// Rebuilds the layout in the order of items_. Deleting what takeAt() returns frees the layout's
// entry, not the widget in it, so the views survive and are added again. The stretch at the end
// keeps them to the left.
void ItemCollectionView::relayout() {
    while (layout_->count() > 0)
        delete layout_->takeAt(0);
    for (ImageItem* item : items_)
        layout_->addWidget(item->view());
    layout_->addStretch(1);
}

// Null outside the range, so callers can pass the -1 that stands for no selection.
ImageItem* ItemCollectionView::itemAt(int index) const {
    return index >= 0 && index < int(items_.size()) ? items_[std::size_t(index)] : nullptr;
}

int ItemCollectionView::indexOf(const ImageItem* item) const {
    const auto it = std::find(items_.begin(), items_.end(), item);
    return it == items_.end() ? -1 : int(it - items_.begin());
}

// The way in for the user's own selections, which the controller may refuse; setSelectedIndex()
// does not ask. The index already selected counts as granted without a question, so a press on the
// selected item can still begin a drag.
bool ItemCollectionView::requestSelection(int index) {
    if (index == selected_) return true;
    const bool allowed = index < 0 ? controller_->shouldDeselect() : controller_->shouldSelect(index);
    if (!allowed) {
        surfkit::ui::Beeper::beep();
        return false;
    }
    setSelectedIndex(index);
    return true;
}

// Selects without asking. An index past the end becomes -1, which clears the selection. The old
// item loses its highlight before the new one gets its own, and the controller is told even when
// nothing is selected.
void ItemCollectionView::setSelectedIndex(int index) {
    if (index >= int(items_.size())) index = -1;
    if (ImageItem* old = itemAt(selected_)) {
        old->setSelected(false);
        old->updateHighlight(false);
    }
    selected_ = index;
    if (ImageItem* item = itemAt(selected_)) {
        item->setSelected(true);
        item->updateHighlight(true);
        ensureWidgetVisible(item->view(), 0, 0);
    }
    controller_->didSelect(selected_);
}

void ItemCollectionView::updateHighlights() {
    if (ImageItem* item = selectedItem()) item->updateHighlight(true);
}

// The target is the index the item has afterwards: in A B C D, moving 0 to 2 first leaves B C D
// and then gives B C A D. A target out of range is clamped to the row, while a source out of range
// changes nothing.
void ItemCollectionView::moveItem(int from, int to) {
    if (from < 0 || from >= int(items_.size())) return;
    to = std::clamp(to, 0, int(items_.size()) - 1);
    ImageItem* selected = selectedItem();
    ImageItem* moving = items_[std::size_t(from)];
    items_.erase(items_.begin() + from);
    items_.insert(items_.begin() + to, moving);
    // Looked up by pointer, since the move may have shifted the selected item's index; without a
    // selection this gives -1 again. The controller is not told, because the selected item is the
    // same.
    selected_ = indexOf(selected);
    relayout();
}

bool ItemCollectionView::validateMenuItem(QAction* item) const {
    if (item && surfkit::ui::menuItem::selector(item) == QLatin1String("copy:"))
        surfkit::ui::menuItem::setTitle(item, QString::fromLatin1(copyTitle));
    return true;
}

void ItemCollectionView::copy() {
    if (!window() || !QApplication::focusWidget()) return;
    if (ImageItem* item = selectedItem()) item->copy();
}

void ItemCollectionView::paste() {
    if (!window() || !QApplication::focusWidget()) return;
    if (ImageItem* item = selectedItem()) item->paste();
}

int ItemCollectionView::indexAt(const QPoint& viewportPoint) const {
    // The views' geometries are relative to the row, which moves under the viewport as it scrolls,
    // so the point is mapped first. A point in the spacing or beyond the last item gives -1.
    const QPoint inRow = row_->mapFrom(viewport(), viewportPoint);
    for (std::size_t i = 0; i < items_.size(); ++i)
        if (items_[i]->view()->geometry().contains(inRow)) return int(i);
    return -1;
}

// The row takes no focus while the selected item is being edited or while the controller refuses
// it because of the lock.
bool ItemCollectionView::acceptsFirstResponder() const {
    return !controller_->isEditingSelectedItem() && controller_->acceptsFirstResponder();
}

void ItemCollectionView::focusInEvent(QFocusEvent* event) {
    if (!acceptsFirstResponder()) {
        // The focus has already arrived when this handler runs, so refusing it means giving it up
        // again.
        clearFocus();
        return;
    }
    QScrollArea::focusInEvent(event);
    updateHighlights();
}

void ItemCollectionView::focusOutEvent(QFocusEvent* event) {
    QScrollArea::focusOutEvent(event);
    updateHighlights();
}

void ItemCollectionView::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Left || event->key() == Qt::Key_Right) {
        const int step = event->key() == Qt::Key_Left ? -1 : 1;
        // Without a selection either arrow picks item 0. At the ends the clamp gives the selected
        // index again, which requestSelection() grants without a change or a beep. In an empty row
        // setSelectedIndex() turns the 0 into -1.
        const int next = selected_ < 0 ? 0 : std::clamp(selected_ + step, 0, int(items_.size()) - 1);
        requestSelection(next);
        event->accept();
        return;
    }
    QScrollArea::keyPressEvent(event);
}

void ItemCollectionView::mousePressEvent(QMouseEvent* event) {
    // A click on the empty area deselects.
    if (event->button() == Qt::LeftButton && indexAt(event->position().toPoint()) < 0) requestSelection(-1);
    QScrollArea::mousePressEvent(event);
}

// Sees the events of the viewport and of each item's view. A left press remembers where and on
// which item it began, a move far enough from there starts a drag, and a release forgets the
// press. Apart from the move that reaches the drag distance, the events go on to the base class.
bool ItemCollectionView::eventFilter(QObject* watched, QEvent* event) {
    // The items take the pane's height, and the width that shows their maps at it.
    if (watched == viewport() && event->type() == QEvent::Resize) fitItems();
    auto* widget = qobject_cast<QWidget*>(watched);
    int index = -1;
    for (std::size_t i = 0; i < items_.size(); ++i)
        if (items_[i]->view() == widget) index = int(i);
    if (index < 0) return QScrollArea::eventFilter(watched, event);
    // Its controls changed what they need (a text, a font, the method pop-up).
    if (event->type() == QEvent::LayoutRequest) items_[std::size_t(index)]->fitToHeight(itemHeight(), itemWidthLimit());
    if (event->type() == QEvent::MouseButtonPress) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::LeftButton) {
            pressPoint_ = mouse->position().toPoint();
            // A refused selection leaves -1 here, so the moves that follow cannot start a drag.
            pressIndex_ = requestSelection(index) ? index : -1;
            if (acceptsFirstResponder()) setFocus(Qt::MouseFocusReason);
        }
    } else if (event->type() == QEvent::MouseMove) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        // The distance is the sum of both axes: with a drag distance of 10, a press at (20, 20)
        // and a move to (26, 25) give 6 + 5 = 11 and start the drag.
        if (pressIndex_ == index && (mouse->buttons() & Qt::LeftButton) &&
            (mouse->position().toPoint() - pressPoint_).manhattanLength() >= QApplication::startDragDistance()) {
            // Forgotten before the drag starts, because the drag runs its own event loop. One
            // press starts at most one drag, or one beep.
            pressIndex_ = -1;
            if (controller_->canDragItems())
                startDrag(index);
            else
                surfkit::ui::Beeper::beep();
            // The move is used up, so the item's view does not act on it as well.
            return true;
        }
    } else if (event->type() == QEvent::MouseButtonRelease) {
        pressIndex_ = -1;
    }
    return QScrollArea::eventFilter(watched, event);
}

// Runs the whole drag: exec() returns only after the drop or the cancel, so dropEvent() happens
// inside that call. The two session calls must enclose it, since acceptsDrag() and the
// controller's acceptDrop() go by movingIndexPath_ in between.
void ItemCollectionView::startDrag(int index) {
    auto* drag = new QDrag(this);
    auto* mime = new QMimeData;
    // The data marks the drag as one of the row's items. The index in it (item 3 gives "3") is not
    // read back on the drop, which takes the source from movingIndexPath_.
    mime->setData(QString::fromLatin1(dragMimeType), QByteArray::number(index));
    drag->setMimeData(mime);
    if (ImageItem* item = itemAt(index)) drag->setPixmap(item->view()->grab().scaledToWidth(110));
    draggingSessionWillBegin(index);
    drag->exec(Qt::MoveAction);
    draggingSessionEnded();
}

bool ItemCollectionView::acceptsDrag(const QDropEvent* event) const {
    // Both conditions count: the format names the kind of drag, and a filled index path shows that
    // this row has a drag of its own running.
    return !movingIndexPath_.empty() && event->mimeData() &&
           event->mimeData()->hasFormat(QString::fromLatin1(dragMimeType));
}

void ItemCollectionView::dragEnterEvent(QDragEnterEvent* event) {
    // Only the collection's own items move here; anything else is refused rather than taken and dropped.
    if (acceptsDrag(event)) {
        // Set before accept(), which keeps the chosen action, so the drag is a move even where a
        // copy was proposed.
        event->setDropAction(Qt::MoveAction);
        event->accept();
    } else {
        event->ignore();
    }
}

void ItemCollectionView::dragMoveEvent(QDragMoveEvent* event) {
    if (acceptsDrag(event)) {
        event->setDropAction(Qt::MoveAction);
        event->accept();
    } else {
        event->ignore();
    }
}

void ItemCollectionView::dropEvent(QDropEvent* event) {
    if (!acceptsDrag(event)) {
        event->ignore();
        return;
    }
    int to = indexAt(event->position().toPoint());
    // A drop between items or past the last one moves the item to the end.
    if (to < 0) to = int(items_.size()) - 1;
    event->setDropAction(Qt::MoveAction);
    event->accept();
    controller_->acceptDrop(to);
}

// --- The controller --------------------------------------------------------------------------------------------

FilterViewController::FilterViewController(QObject* parent)
    : PBRDocumentViewController(parent), itemDelegate_(std::make_unique<ItemDelegate>(this)),
      renderLink_(std::make_shared<RenderLink>()) {
    // Render hand-overs find the controller through this pointer; the destructor clears it by
    // closing the link.
    renderLink_->owner = this;
}

// The order matters. The observers go early because their handlers hold a bare pointer to the
// controller, and the link is closed while the items still exist, so no later hand-over looks for
// them and a waiting render thread goes on. Only then are the row, the undo steps, the pending
// renders and the items themselves taken down.
FilterViewController::~FilterViewController() {
    detachWindowPreview();
    observers_.clear();
    awaitingMaterial_.clear();
    renderLink_->close();
    // The row forgets the items before they go: their views' last events must not reach items already destroyed.
    if (collectionView_) collectionView_->setItems({});
    // The registered steps hold a bare pointer to the controller and would call it after its end.
    if (auto* manager = undoManager()) manager->removeAllActions(this);
    for (auto& item : items_)
        if (auto* imageItem = static_cast<ImageItem*>(item.get())) imageItem->dropPendingRenders();
    // The map holds bare pointers into items_, so it is emptied before the items are destroyed.
    fields_.clear();
    items_.clear();
}

void FilterViewController::registerScene() {
    surfkit::ui::Storyboard::registerScene(QLatin1String(DocumentWindowContent::storyboardName),
                                           QLatin1String(MapCollectionPane::storyboardScene),
                                           [] { return std::make_unique<FilterViewController>(); });
}

std::optional<FilterName> FilterViewController::mapNamed(const std::string& key) {
    // Several keys may name one map: "diffuse" and "albedo" both give diffuse. An unknown key
    // gives none.
    static const std::map<std::string, FilterName> keys = {
        {"diffuse", FilterName::diffuse},       {"albedo", FilterName::diffuse},
        {"normal", FilterName::normal},         {"metallic", FilterName::metallic},
        {"roughness", FilterName::roughness},   {"ao", FilterName::occlusion},
        {"disp", FilterName::displacement},     {"coat", FilterName::coat},
        {"coatNormal", FilterName::coatNormal}, {"coatRoughness", FilterName::coatRoughness}};
    const auto found = keys.find(key);
    return found == keys.end() ? std::nullopt : std::optional(found->second);
}

const std::vector<std::string>& FilterViewController::builtInOrder() {
    static const std::vector<std::string> order = {"diffuse", "normal", "metallic",   "roughness",    "ao",
                                                   "disp",    "coat",   "coatNormal", "coatRoughness"};
    return order;
}

std::vector<std::string> FilterViewController::itemOrder() {
    const auto stored = platform::foundation::UserDefaults::standard().stringArray(filterOrderKey);
    // Only the length is checked here. A key that names no map is dealt with item by item in
    // configureItem().
    if (!stored || stored->size() != std::size_t(numberOfItems)) return builtInOrder();
    return *stored;
}

// Writes the keys in the order the row shows them, which itemOrder() reads back. An item without a
// filter adds no key, and itemOrder() ignores a list whose length is not numberOfItems. An empty
// list is not written, so the stored order stays.
void FilterViewController::saveFilterOrder() {
    if (!collectionView_) return;
    std::vector<std::string> keys;
    for (ImageItem* item : collectionView_->items())
        if (const auto filter = item ? item->imageFilter() : nullptr) keys.push_back(filter->mapName());
    if (!keys.empty()) platform::foundation::UserDefaults::standard().setStringArray(filterOrderKey, keys);
}

QWidget* FilterViewController::loadView() {
    collectionView_ = new ItemCollectionView(this);
    return collectionView_;
}

void FilterViewController::viewDidLoad() {
    // The items come before the observers, so the first notification already finds them.
    makeItems();
    addObservers();
}

void FilterViewController::addObservers() {
    using platform::foundation::Notification;
    auto& center = platform::foundation::NotificationCenter::defaultCenter();
    // The tokens in observers_ are kept until the destructor. Handlers that concern one document
    // or one item get the sender and compare it themselves, because other windows may post the
    // same notifications.
    const auto observe = [&](const char* name, std::function<void(const Notification&)> handler) {
        observers_.push_back(center.addObserver(name, nullptr, std::move(handler)));
    };
    observe(DragWindow::editStartNotification,
            [this](const Notification& note) { editingStartedOrEnded(note.object); });
    observe(DragWindow::editEndNotification, [this](const Notification& note) { editingStartedOrEnded(note.object); });
    observe(surfkit::PBRDocument::DocumentSavedNotification, [this](const Notification& note) {
        const auto* type = note.value<std::string>(surfkit::PBRDocument::TypeKey);
        documentSaved(note.object, type ? std::optional(*type) : std::nullopt);
    });
    observe(FloatingPanel::didShowNotification, [this](const Notification&) { closePopover(); });
    // The document window becoming the active one: the floating window shows its map.
    connect(qApp, &QGuiApplication::focusWindowChanged, this, [this](QWindow* window) {
        // Asking isViewLoaded() first keeps a mere change of focus from loading the view.
        if (window && isViewLoaded() && view()->window()->windowHandle() == window) didBecomeMain();
    });
    observe(surfkit::ImageFile::ImagePreviewLoaded, [this](const Notification& note) {
        const auto* url =
            note.value<std::filesystem::path>(surfkit::ImageFile::rawValue(surfkit::ImageFile::NotificationKey::url));
        if (url) previewLoaded(*url);
    });
    observe(documentLockChangedNotification, [this](const Notification& note) { lockChanged(note.object); });
    observe(surfkit::PBRDocument::MaterialSelectionWillChangeNotification,
            [this](const Notification& note) { materialWillChange(note.object); });
}

// Replaces the whole set of items. The row and the map of fields hold bare pointers, so both are
// emptied before the old items are destroyed.
void FilterViewController::makeItems() {
    if (collectionView_) collectionView_->setItems({});
    fields_.clear();
    items_.clear();
    std::vector<ImageItem*> shown;
    const std::vector<std::string> order = itemOrder();
    for (int at = 0; at < numberOfItems; ++at) {
        auto made = std::make_unique<ImageItem>();
        ImageItem* item = made.get();
        // Both flags are saved, switched for the set-up and put back, so nothing that configuring
        // an item reports registers an undo step or moves the selection.
        const bool autoSelect = autoSelectItem_, supress = supressUndo_;
        supressUndo_ = true;
        autoSelectItem_ = false;
        configureItem(item, at);
        supressUndo_ = supress;
        autoSelectItem_ = autoSelect;
        item->view();
        shown.push_back(item);
        // Ownership passes to items_; the row and fields_ keep bare pointers.
        items_.emplace_back(made.release());
    }
    collectionView_->setItems(std::move(shown));
}

void FilterViewController::configureItem(ImageItem* item, int at) {
    item->setDelegate(itemDelegate_.get());
    connect(item, &ImageItem::saveDocumentRequested, this, [] {
        // Without a router the item's request to save is dropped.
        if (CommandRouter* router = CommandRouter::shared())
            router->sendCommand(QString::fromLatin1(Document::saveDocumentSelector));
    });
    // A reload's render may come back through the item's own hand-over: the material still takes it.
    connect(item, &ImageItem::imageShown, this, [this, item] {
        // Only an item that updateItems() left waiting is written, and erasing it makes that
        // happen once per reload. An image shown for another reason finds no entry and leaves the
        // material alone.
        if (awaitingMaterial_.erase(item) > 0) updateMaterial(item, std::nullopt);
    });
    const std::string key = itemOrder()[std::size_t(at)];
    const auto name = mapNamed(key);
    if (!name) {
        // The item stays in the row without a map: it has no entry in fields_, so imageItems()
        // leaves it out and prepareItem() binds nothing to it.
        platform::foundation::logInfo("Model", "error unkown filter Optional(\"" + key + "\")");
        return;
    }
    // If two stored keys name the same map, such as "diffuse" and "albedo", the later item takes
    // the entry and prepareItem() leaves the earlier one unbound.
    fields_[*name] = item;
    item->setUserInterfaceIdentifier(surfkit::rawValue(*name));
}

ImageItem* FilterViewController::existingItem(int at) const {
    // A position out of range ends the program, while a valid position whose key names no map
    // gives null.
    if (at < 0 || at >= numberOfItems) qFatal("map item number %d out of range", at);
    const auto name = mapNamed(itemOrder()[std::size_t(at)]);
    return name ? itemNamed(*name) : nullptr;
}

// The result holds null for a map that has no item, so callers check each entry.
std::vector<ImageItem*> FilterViewController::imageItems() const {
    std::vector<ImageItem*> items;
    for (FilterName name : fixedOrder)
        items.push_back(itemNamed(name));
    return items;
}

// Compares addresses only and never looks into the object, so a pointer to anything may be asked
// about.
std::optional<FilterName> FilterViewController::mapOfItem(const void* item) const {
    if (!item) return std::nullopt;
    for (FilterName name : fixedOrder)
        if (static_cast<const void*>(itemNamed(name)) == item) return name;
    return std::nullopt;
}

ImageItem* FilterViewController::itemNamed(FilterName name) const {
    const auto found = fields_.find(name);
    return found == fields_.end() ? nullptr : found->second;
}

void FilterViewController::setRepresentedObject(surfkit::ui::RepresentedObject object) {
    PBRDocumentViewController::setRepresentedObject(std::move(object));
    // Forgetting the materials makes the next list differ from the stored one, so another document
    // reloads the maps even when it brings equal materials.
    materials_.reset();
    if (!document()) {
        // Loads the view if need be, because collectionView_ is only made by loadView().
        view();
        for (ImageItem* item : collectionView_->items())
            item->setRepresentedObject({});
    }
}

// Tells three cases apart: no list means there is no target, an empty list falls back to the 3D
// view's current material, and a filled list gives its first material.
MaterialPtr FilterViewController::targetMaterial() const {
    if (!materials_) return nullptr;
    if (!materials_->empty()) return materials_->front();
    return sceneViewController_ ? sceneViewController_->currentMaterial() : nullptr;
}

platform::scene::NodePtr FilterViewController::currentNode() const {
    if (sceneViewController_) return sceneViewController_->currentNode();
    return currentNode_.lock();
}

void FilterViewController::setMaterials(const std::optional<std::vector<MaterialPtr>>& materials) {
    // The same materials in the same order (or none twice) reload nothing, unless a reset was asked for.
    const bool differs = materials != materials_;
    // Stored before the reload, since reloadFilters() takes its material from this list.
    materials_ = materials;
    if (!differs && !needsReset_) return;
    reloadFilters();
}

// Brings the items in line with the current material: first the looks of the scroll view, then the
// photo, then the binding of each item, and at last the maps in updateItems(). The binding has to
// come before updateItems(), which works with the filters that the items then hold.
void FilterViewController::reloadFilters() {
    // Loading the view makes the items that are bound below.
    view();
    const MaterialPtr material = targetMaterial();
    const auto shown = document();
    isApplicable_ = material != nullptr;
    isLocked_ = shown && shown->configuration().isLocked();
    if (collectionView_) {
        if (collectionView_->widget()) collectionView_->widget()->setVisible(isApplicable_);
        // The scroll view's looks: the not-applicable view without a material, the locked look over the maps.
        collectionView_->setApplicable(isApplicable_);
        collectionView_->setLocked(isLocked_);
    }
    // Leaves before needsReset_ is cleared, so a requested reset is still carried out by the next
    // setMaterials().
    if (!material) {
        // The items keep their maps; only the popover goes.
        closePopover();
        return;
    }
    supressUpdate_ = true;
    const auto filters = filterSet();
    bool newPhoto = false;
    if (shown && filters) {
        // Taken before the switch of material, which may replace the source image; comparing the
        // two shows whether the photo is another one.
        const platform::imaging::BitmapPtr before = filters->sourceImage();
        filters->setCurrentMaterial(material, filters->currentVariant());
        // The photo counts as new if there was none before, if the switch brought another bitmap,
        // or if the filter set says that this material's image must be updated.
        newPhoto = !before || filters->sourceImage() != before || filters->needUpdateSourceImage(material);
        if (newPhoto) {
            closePopover();
            if (filters->needUpdateSourceImage(material))
                sourceImage_ = filters->updateSourceImage(material);
            else
                sourceImage_ = filters->sourceImage();
        }
    }
    // A new photo: every map renders again and reaches the material when its render is back. The same photo: the
    // material takes the maps as they are.
    startFilter_ = newPhoto;
    // Bound in display order.
    if (collectionView_)
        for (ImageItem* item : collectionView_->items())
            prepareItem(item);
    supressUpdate_ = false;
    autoSelectItem_ = true;
    needsReset_ = false;
    updateItems();
}

// Binds one item to its filter and loads the material's setting into it. Without a document, a
// filter set or a material the item stays as it is.
void FilterViewController::prepareItem(ImageItem* item) {
    const auto filters = filterSet();
    const MaterialPtr material = targetMaterial();
    if (!item || !document() || !filters || !material) return;
    const auto name = surfkit::filterNames::fromName(item->userInterfaceIdentifier());
    // An item whose stored key names no map, or whose map another item shows, stays unbound.
    if (!name || itemNamed(*name) != item) return;
    const surfkit::ImageFilterPtr filter = filters->filterNamed(*name);
    // An item that already shows this filter is not bound again; reloading the same material only
    // loads the setting.
    if (filter && filter != item->imageFilter()) item->setRepresentedObject(filter);
    item->setDelegate(itemDelegate_.get());
    // Comes after the binding, because the setting is looked up for the filter the item holds.
    loadFilterSetting(item, material);
}

void FilterViewController::loadFilterSetting(ImageItem* item, const MaterialPtr& material) {
    const auto filters = filterSet();
    const auto filter = item ? item->imageFilter() : nullptr;
    if (!filters || !filter) return;
    const FilterSetting setting = filters->filterSetting(material, *filter);
    item->setFilterSetting(setting);
}

// Only items entered in fields_ count. An item whose key names no map, or whose map another item
// took, gets false, and its reports and refreshes are ignored.
bool FilterViewController::isOwnItem(const ImageItem* item) const {
    if (!item) return false;
    const auto items = imageItems();
    return std::find(items.begin(), items.end(), item) != items.end();
}

std::string FilterViewController::undoActionName(FilterName name) {
    return platform::foundation::localized("Update " + surfkit::rawValue(name), "Update filter");
}

// Starts the render queue with a callback that takes each finished filter to the main thread and
// holds the render thread until it has been handled there. The callback captures the link and not
// the controller, so it may still run after the controller is gone.
void FilterViewController::startRenders() {
    std::shared_ptr<RenderLink> link = renderLink_;
    surfkit::ImageFilter::filterOperationQueue().start([link](const surfkit::ImageFilterPtr& finished) {
        // Already on the main thread the filter is handled directly: queueing a block and waiting
        // for it here would block the thread that has to run it.
        if (MainQueue::isMain()) {
            if (!link->closed && link->owner) link->owner->filterDidFinish(finished);
            return;
        }
        // The render thread waits for the main thread's hand-over, never the reverse.
        auto ran = std::make_shared<bool>(false);
        // The ran flag is shared with the block and not a local of the render thread, because that
        // thread may stop waiting when the link closes while the block is still queued.
        MainQueue::async([link, finished, ran] {
            FilterViewController* owner = nullptr;
            {
                std::lock_guard lock(link->mutex);
                if (!link->closed) owner = link->owner;
            }
            // Called without the mutex, as the work may start further renders or take long. The
            // controller cannot vanish in between, because its destructor runs on this same
            // thread.
            if (owner) owner->filterDidFinish(finished);
            {
                // Set under the mutex, so the change cannot fall between the render thread's test
                // and its sleep and leave it waiting.
                std::lock_guard lock(link->mutex);
                *ran = true;
            }
            link->done.notify_all();
        });
        std::unique_lock lock(link->mutex);
        // Ends when the block has run or the link has closed, whichever comes first.
        link->done.wait(lock, [&] { return *ran || link->closed; });
    });
}

// Takes one finished render to the item that shows its filter and on to the material. The item is
// found by the filter itself, so a render for a filter that no item holds any more is dropped.
void FilterViewController::filterDidFinish(const surfkit::ImageFilterPtr& filter) {
    if (!filter) return;
    ImageItem* shown = nullptr;
    for (ImageItem* item : imageItems())
        if (item && item->imageFilter() == filter) {
            shown = item;
            break;
        }
    if (!shown) return;
    // A render a newer edit has cleared already: that edit's own render arrives later.
    if (filter->filteredImageSize().width <= 0) return;
    // New heights go to the normal map first, and that map's own render then arrives here as a
    // separate call.
    feedNormalMap(*filter);
    // Erased before the item updates its image: an imageShown sent from there finds nothing
    // waiting, and the material is written once, by the call below.
    awaitingMaterial_.erase(shown);
    shown->updateImage(shown);
    updateMaterial(shown, std::nullopt);
}

// Hands a finished displacement render to the normal filter and queues that map again. The
// displacement check also ends the chain: when the normal map's render comes back, it feeds
// nothing further.
void FilterViewController::feedNormalMap(surfkit::ImageFilter& filter) {
    if (filter.identifier() != FilterName::displacement || filter.filteredImageSize().width <= 0) return;
    ImageItem* normalItem = itemNamed(FilterName::normal);
    auto* normal = normalItem ? dynamic_cast<surfkit::NormalFilter*>(normalItem->imageFilter().get()) : nullptr;
    if (!normal) return;
    // The normal map is built from the new heights on the render queue, not here; its render writes it. A normal
    // map that does not blend the heights in stays as it is.
    if (normal->setDisplacementImage(filter.filteredCIImage(0))) {
        normalItem->updateFromFilter(true);
        startRenders();
    }
}

// Takes an item's report of a change and sorts it by its hint. A crop goes to the document's crop,
// a mask edit marks the document as changed and is stored when it ends, and other changes store
// the setting and then write the material. Without a dictionary the hint is empty, which counts as
// an ordinary change.
void FilterViewController::updateItem(ImageItem* item, const std::optional<ChangeDictionary>& changeDict) {
    if (!isOwnItem(item)) return;
    std::string hint;
    std::optional<std::string> action;
    if (changeDict) {
        if (const auto found = changeDict->find(surfkit::FilterSet::HintKey); found != changeDict->end())
            hint = found->second;
        if (const auto found = changeDict->find(surfkit::FilterSet::ActionKey); found != changeDict->end())
            action = found->second;
    }
    using Hint = surfkit::FilterSet::ChangedHint;
    const auto shownDocument = document();
    const auto hintDictionary = [&]() -> std::optional<HintDictionary> {
        if (!changeDict) return std::nullopt;
        return surfkit::FilterSet::hintDictionary(*changeDict);
    };
    const auto updateNode = [&] {
        // The delegate is told only if there is a node to name.
        if (const auto node = currentNode(); node && delegate_) delegate_->materialsDidChange(node, hintDictionary());
    };
    if (hint == surfkit::FilterSet::rawValue(Hint::cropEdited)) {
        const auto filter = item->imageFilter();
        // A crop has its own entry in the document, so storeSetting() is not used; undo is
        // registered unless it is suppressed.
        if (shownDocument && filter) shownDocument->updateCrop(filter->crop(), targetMaterial(), !supressUndo_);
        updateNode();
        return;
    }
    if (hint == surfkit::FilterSet::rawValue(Hint::maskEdited)) {
        // Further mask reports add no change while the document already has unautosaved ones.
        if (shownDocument && !shownDocument->hasUnautosavedChanges())
            shownDocument->updateChangeCount(platform::foundation::Document::ChangeType::changeDone);
        // During the edit only the material follows. The setting is stored once, with the action
        // that ends the edit.
        if (action == std::string(editOffAction)) storeSetting(item, true);
        updateMaterial(item, changeDict);
        return;
    }
    storeSetting(item, true, item->dragOfReport());
    updateMaterial(item, changeDict);
    // Control and curve edits stop at the document and the material; the delegate hears of the
    // other changes.
    if (hint != surfkit::FilterSet::rawValue(Hint::controlEdited) &&
        hint != surfkit::FilterSet::rawValue(Hint::curveEdited))
        updateNode();
}

// Stores an item's setting in the document if it differs from the stored one, and registers the
// way back. The drag number joins the stores of one drag into a single undo step; 0 means that the
// store belongs to no drag.
void FilterViewController::storeSetting(ImageItem* item, bool registerUndo, std::uint64_t drag) {
    const auto filter = item ? item->imageFilter() : nullptr;
    const auto name = filter ? std::optional(filter->identifier())
                             : surfkit::filterNames::fromName(item ? item->userInterfaceIdentifier() : "");
    if (!name || *name == FilterName::undefined) return;
    // False skips the selection for one store only and is set back here; toggleUse() relies on
    // that.
    if (autoSelectItem_)
        selectItem(item);
    else
        autoSelectItem_ = true;
    const FilterSetting setting = item->filterSetting();
    const auto shownDocument = document();
    const MaterialPtr material = targetMaterial();
    const std::optional<FilterSetting> old =
        shownDocument ? shownDocument->configuration().filterSetting(*name, material) : std::nullopt;
    // Equal settings end here, so a report that follows an undo neither registers a step nor
    // changes the document.
    if (old && *old == setting) return;
    if (!shownDocument) return;
    platform::foundation::UndoManager* manager = undoManager();
    // A drag's later stores join the step its first store registered.
    const bool sameDrag = drag != 0 && dragOfUndoStep_[item] == drag;
    if (!supressUndo_ && registerUndo && !sameDrag && manager && !shownDocument->supressUndo()) {
        dragOfUndoStep_[item] = drag;
        // The step may outlive the item, for instance when makeItems() replaces it; it then does
        // nothing.
        QPointer<ImageItem> held(item);
        manager->registerUndo(this, [this, held, old] {
            if (held) restoreSetting(held, old);
        });
        manager->setActionName(undoActionName(*name));
    }
    // Comes last, because the old setting for the undo step had to be read first.
    shownDocument->updateFilterSetting(setting, *name, material, currentNode());
}

// Undo and redo alike: the item takes the setting back, the document stores it (registering the opposite step) and
// the map renders again; its report then finds the document equal and stores nothing more.
void FilterViewController::restoreSetting(ImageItem* item, const std::optional<FilterSetting>& setting) {
    // A store of the drag still to come is a change after this one.
    dragOfUndoStep_.erase(item);
    // Forced on so that refreshItem() renders the map with the restored setting, and put back at
    // the end for whatever comes next.
    const bool start = startFilter_;
    startFilter_ = true;
    // No old setting means that the document held none, so the item returns to its default.
    item->setFilterSetting(setting ? *setting : item->defaultFilterSetting());
    storeSetting(item, true);
    refreshItem(item);
    // Has to follow refreshItem(), which clears this mark.
    item->setNeedsUpdateSetting(true);
    startRenders();
    startFilter_ = start;
}

void FilterViewController::refreshItem(ImageItem* item) {
    if (!isOwnItem(item)) return;
    item->setNeedsUpdateSetting(false);
    item->updateFromFilter(startFilter_);
    // With a render on its way the material waits for filterDidFinish(); otherwise the map that is
    // already there is written now.
    if (!startFilter_) updateMaterial(item, std::nullopt);
}

// Selects on the program's behalf, without the question that requestSelection() asks. An item
// already selected is left alone, so it is not scrolled into view again at each store.
void FilterViewController::selectItem(ImageItem* item) {
    if (!collectionView_) return;
    const int index = collectionView_->indexOf(item);
    if (index < 0 || index == collectionView_->selectedIndex()) return;
    collectionView_->setSelectedIndex(index);
}

// Writes an item's finished map into the material, through the material tree of the selected
// project scene or, without one, straight into the filter's property. It may be called before a
// render is done: a used map then waits, and filterDidFinish() calls again.
void FilterViewController::updateMaterial(ImageItem* item, const std::optional<ChangeDictionary>& changeDict) {
    const MaterialPtr material = targetMaterial();
    const auto filter = item ? item->imageFilter() : nullptr;
    if (!material || !filter) return;
    // An item without a use button counts as used.
    const bool used = !item->useButton() || item->useButton()->isChecked();
    const bool displacement = filter->identifier() == FilterName::displacement;
    // Other unused maps stop here. An unused displacement map goes on with empty contents, which
    // the material tree is given.
    if (!used && !displacement) return;
    feedNormalMap(*filter);
    // Only a finished render: an uncached map is never rendered here, on the main thread.
    platform::scene::Value contents;
    if (used && filter->filteredImageSize().width > 0) {
        contents = platform::scene::Value(filter->filteredImage(0));
    } else if (used) {
        // The map is used but not rendered yet, so the material keeps what it has.
        return;
    }
    const auto shownDocument = document();
    if (!shownDocument) return;
    const std::optional<HintDictionary> hint =
        changeDict ? std::optional(surfkit::FilterSet::hintDictionary(*changeDict)) : std::nullopt;
    const auto scene = shownDocument->selectedProjectScene();
    if (const auto tree = scene ? scene->materialTree() : nullptr) {
        // The normal map follows on the render queue (filterDidFinish), so the tree gets no normal filter to render.
        surfkit::update(*tree, contents, material, currentNode(), *filter, nullptr, hint);
        redrawSceneView();
        return;
    }
    // A material outside any project scene's tree is written alone.
    if (contents.isNone()) return;
    if (const auto property = filter->propertyFor(material)) {
        // The scope lasts to the end of this block, so the change is made inside the transaction
        // and the redraw comes after it.
        platform::scene::TransactionScope transaction;
        property->setContents(contents);
    }
    redrawSceneView();
}

void FilterViewController::redrawSceneView() {
    // The 3D view draws on demand: a map written into the material shows only in a frame asked for.
    if (!sceneViewController_) return;
    // The scene's view need not be a widget; if it is none, only the controller is told.
    if (auto* view = dynamic_cast<QWidget*>(sceneViewController_->sceneView())) view->update();
    sceneViewController_->materialMapsDidChange();
}

void FilterViewController::configNode(const platform::scene::NodePtr& node, const std::optional<HintDictionary>& hint) {
    if (!node || !node->geometry()) return;
    const auto materials = node->geometry()->materials();
    if (materials.empty()) return;
    if (const auto filters = filterSet()) filters->configNode(node, hint, false);
    // Comes after the filter set has configured the node, so without a Metal device the first
    // material ends up with its ambient occlusion empty.
    if (!surfkit::hasMetalDevice()) materials.front()->ambientOcclusion()->setContents(platform::scene::Value());
}

void FilterViewController::clearMaterialContents() {
    const auto filters = filterSet();
    if (!filters) return;
    for (ImageItem* item : imageItems())
        if (const auto filter = item ? item->imageFilter() : nullptr) filters->clearMaterialContents(*filter);
}

// The selected item counts as being edited while its preview controller has an edit view; a
// preview alone does not.
bool FilterViewController::isEditingSelectedItem() const {
    const ImageItem* item = selectedImageItem();
    return item && item->previewController() && item->previewController()->editView();
}

bool FilterViewController::isEditingMaskOfSelectedItem() const {
    const ImageItem* item = selectedImageItem();
    const auto filter = item ? item->imageFilter() : nullptr;
    return isEditingSelectedItem() && filter && filter->useMask();
}

void FilterViewController::closePopover() {
    closePreviewPopover();
}

const void* FilterViewController::inputImageView() const {
    ImageItem* input = itemNamed(FilterName::diffuse);
    return input ? static_cast<const void*>(input->imageWell()) : nullptr;
}

// Renders or hands over the maps of a reload. A map that is already rendered, with no new render
// asked for, goes to the material at once; the others are noted in awaitingMaterial_ until
// filterDidFinish() or the item's imageShown delivers them.
void FilterViewController::updateItems() {
    // The displacement map before the normal map, which is built from it.
    for (FilterName name : {FilterName::diffuse, FilterName::displacement, FilterName::normal, FilterName::roughness,
                            FilterName::occlusion, FilterName::metallic, FilterName::coat, FilterName::coatNormal,
                            FilterName::coatRoughness}) {
        ImageItem* item = itemNamed(name);
        if (!item) continue;
        item->setNeedsUpdateSetting(false);
        item->updateFromFilter(startFilter_);
        const auto filter = item->imageFilter();
        if (!startFilter_ && filter && filter->filteredImageSize().width > 0)
            updateMaterial(item, std::nullopt);
        else if (filter)
            awaitingMaterial_.insert(item);
    }
    // Started once, after all the items have been updated, so the order above is settled before
    // the first render begins.
    startRenders();
}

// Deletes the mask files of an untitled document. A titled document keeps its files, and so does
// one in package form.
void FilterViewController::removeMaskFiles(bool untitled) {
    if (!untitled) return;
    const auto shown = document();
    if (shown && shown->isPackageForm()) return;
    for (ImageItem* item : imageItems()) {
        const auto filter = item ? item->imageFilter() : nullptr;
        const auto mask = filter ? filter->imageFilterMask() : nullptr;
        if (mask) ImageItem::deleteMaskFile(mask->url());
    }
}

// No answer means that the map has no item or no use button, which differs from false, an
// unchecked button.
std::optional<bool> FilterViewController::useState(FilterName map) const {
    const ImageItem* item = itemNamed(map);
    if (!item || !item->useButton()) return std::nullopt;
    return item->useButton()->checkState() == Qt::Checked;
}

void FilterViewController::toggleUse(FilterName map) {
    toggleUse(itemNamed(map));
}

void FilterViewController::toggleUse(ImageItem* item) {
    if (!item || !item->useButton()) return;
    QCheckBox* box = item->useButton();
    // A state other than checked, the partial one included, becomes checked.
    box->setCheckState(box->checkState() == Qt::Checked ? Qt::Unchecked : Qt::Checked);
    // The store that follows this report skips its selection once, so switching a map on or off
    // leaves the selected item as it is.
    autoSelectItem_ = false;
    item->showControlView(box->isChecked(), true);
    item->reportChange(ImageItem::filterChanged, {}, {}, true);
}

bool FilterViewController::selectedItemIsDiffuse() const {
    const ImageItem* item = selectedImageItem();
    const auto filter = item ? item->imageFilter() : nullptr;
    return filter && filter->identifier() == FilterName::diffuse;
}

bool FilterViewController::selectedItemUsesMask() const {
    const ImageItem* item = selectedImageItem();
    const auto filter = item ? item->imageFilter() : nullptr;
    return filter && filter->useMask();
}

void FilterViewController::updateHistograms() {
    for (ImageItem* item : imageItems()) {
        // Each item gets a block of its own, so other work can run between the histograms. An item
        // or a curve view that is gone by then is skipped.
        QPointer<ImageItem> held(item);
        MainQueue::async([held] {
            if (!held || !held->curveView()) return;
            held->curveView()->updateHistogram(false);
            held->curveView()->update();
        });
    }
}

// --- Selection and drags ---------------------------------------------------------------------------------------

bool FilterViewController::shouldSelect(int) const {
    return !isEditing();
}

bool FilterViewController::shouldDeselect() const {
    return !isEditingSelectedItem();
}

void FilterViewController::didSelect(int) {}

bool FilterViewController::canDragItems() const {
    const ImageItem* item = selectedImageItem();
    return !(item && item->previewController() && item->previewController()->editView());
}

// The source is the first index of the running drag, and without such a drag nothing moves. The
// order is saved after the move, since it is read from the row.
void FilterViewController::acceptDrop(int to) {
    if (!collectionView_ || collectionView_->movingIndexPath().empty()) return;
    const int from = *collectionView_->movingIndexPath().begin();
    collectionView_->moveItem(from, to);
    saveFilterOrder();
}

// --- Commands --------------------------------------------------------------------------------------------------

bool FilterViewController::respondsToCommand(const QString& selector) const {
    // Copy and paste belong to the row only while it has the focus; otherwise the base class
    // answers. performCommand() and validateMenuItem() make the same test, and the three must
    // agree, or a menu item would be offered that is handled elsewhere.
    if ((selector == QLatin1String("copy:") || selector == QLatin1String("paste:")) && collectionView_ &&
        collectionView_->hasFocus())
        return true;
    return PBRDocumentViewController::respondsToCommand(selector);
}

void FilterViewController::performCommand(const QString& selector, QAction* sender) {
    if (selector == QLatin1String("copy:") && collectionView_ && collectionView_->hasFocus())
        return collectionView_->copy();
    if (selector == QLatin1String("paste:") && collectionView_ && collectionView_->hasFocus())
        return collectionView_->paste();
    PBRDocumentViewController::performCommand(selector, sender);
}

bool FilterViewController::validateMenuItem(QAction* item) {
    const QString selector = surfkit::ui::menuItem::selector(item);
    if (item && (selector == QLatin1String("copy:") || selector == QLatin1String("paste:")) && collectionView_ &&
        collectionView_->hasFocus())
        return collectionView_->validateMenuItem(item);
    return PBRDocumentViewController::validateMenuItem(item);
}

// --- Locking, the preview commands and the observed notifications ---------------------------------------------

bool FilterViewController::acceptsFirstResponder() const {
    // The value of the last reloadFilters(), which also runs when the document's lock changes.
    return !isLocked_;
}

ImageItem* FilterViewController::previewItem() const {
    if (!collectionView_) return nullptr;
    // Without a selection the first item stands in; an empty row gives null.
    if (ImageItem* selected = collectionView_->selectedItem()) return selected;
    return collectionView_->itemAt(0);
}

// Refuses an item whose edit is already running and a locked document, which is asked directly and
// not through isLocked_. Of the rest, maps that use a mask qualify, and the diffuse map does even
// without one.
bool FilterViewController::canEditInPreview(const ImageItem* item) const {
    if (!item) return false;
    if (item->previewController() && item->previewController()->editView()) return false;
    if (const auto shown = document(); shown && shown->configuration().isLocked()) return false;
    const auto filter = item->imageFilter();
    if (!filter) return false;
    return filter->useMask() || filter->identifier() == FilterName::diffuse;
}

void FilterViewController::editMaskInPreviewWindow(QAction*) {
    ImageItem* item = previewItem();
    if (!canEditInPreview(item)) return;
    // With a preview already there the edit starts at once; otherwise the window has to be opened
    // first.
    if (canEditMask(item) && previewFor(item)) {
        edit(item, true, false);
        return;
    }
    // The window first; the editor once it shows the map.
    showPreviewWindow(item);
    QPointer<FilterViewController> alive(this);
    QPointer<ImageItem> held(item);
    // By the time the delay is over, the controller, the item or the preview may be gone, so all
    // three are checked again.
    QTimer::singleShot(editMaskDelay, this, [alive, held] {
        if (alive && held && alive->previewFor(held)) alive->edit(held, true, false);
    });
}

FilterViewController::MaskWriter& FilterViewController::maskWriter() {
    // Made on the first call and returned by reference, so assigning another writer changes it for
    // all controllers.
    static MaskWriter writer = [](surfkit::ImageFilterMask& mask,
                                  const std::shared_ptr<surfkit::PBRDocument>& document) { writeMask(mask, document); };
    return writer;
}

void FilterViewController::documentSaved(const void* object, const std::optional<std::string>& type) {
    const auto shown = document();
    // A notification for another document, or one without a type, writes nothing.
    if (!shown || object != shown.get() || !type) return;
    // A package holds its masks itself; only a flat document's edited masks are written, each on its own.
    if (*type != surfkit::PBRDocument::PBRDocumentType) return;
    writeEditedMasks();
}

void FilterViewController::lockChanged(const void* object) {
    const auto shown = document();
    if (!shown || object != shown.get()) return;
    reloadFilters();
    // A reload without material leaves the items as they are: they still follow the lock.
    for (ImageItem* item : imageItems())
        if (item) item->updateControlsEnabled();
}

void FilterViewController::editingStartedOrEnded(const void* object) {
    const auto items = imageItems();
    // Only the address is compared, so an object of another kind is turned away without being
    // touched.
    if (!object || std::find(items.begin(), items.end(), static_cast<const ImageItem*>(object)) == items.end()) return;
    QPointer<FilterViewController> self(this);
    // The controls are updated one turn of the main queue later, those of all the items and not
    // only the sender's.
    MainQueue::async([self] {
        if (!self) return;
        for (ImageItem* item : self->imageItems())
            if (item) item->updateControlsEnabled();
    });
}

// Reloads the maps if the loaded file is the material's photo in the configuration or, outside the
// default scene, the file in its diffuse contents. Previews of other files are ignored.
void FilterViewController::previewLoaded(const std::filesystem::path& url) {
    const MaterialPtr material = targetMaterial();
    const auto shown = document();
    if (!material || !shown) return;
    const surfkit::Configuration& configuration = shown->configuration();
    if (const auto photo = configuration.filterImageFile(material); photo && std::filesystem::path(*photo) == url)
        return reloadFilters();
    if (configuration.isDefaultScene()) return;
    if (const auto diffuse = diffuseContentsURL(material); diffuse && *diffuse == url) reloadFilters();
}

std::optional<std::filesystem::path> FilterViewController::diffuseContentsURL(const MaterialPtr& material) const {
    if (!material) return std::nullopt;
    // A URL, or a path that may be relative to the scene's folder.
    const platform::scene::Value& contents = material->diffuse()->contents();
    if (const auto* link = contents.url()) return std::filesystem::path(link->path());
    const auto* text = contents.text();
    const auto shown = document();
    if (!text || !shown) return std::nullopt;
    const auto sceneURL = shown->configuration().currentSceneURL();
    if (!sceneURL) return std::nullopt;
    const std::filesystem::path folder = sceneURL->parent_path();
    // With the folder /scenes/car, "wood.png" becomes /scenes/car/wood.png, while a text that
    // already begins with the folder is kept. An absolute path elsewhere also comes out unchanged,
    // because joining with an absolute path replaces the folder.
    return text->rfind(folder.string(), 0) == 0 ? std::filesystem::path(*text) : folder / *text;
}

void FilterViewController::requestPreview(QSizeF size) {
    const auto shown = document();
    // The default scene is left out here just as previewLoaded() leaves out its diffuse file.
    if (!shown || shown->configuration().isDefaultScene()) return;
    const auto diffuse = diffuseContentsURL(targetMaterial());
    if (!diffuse || !delegate_) return;
    // Only the request counts: the larger preview arrives later, announced as loaded, and reloads the maps then.
    delegate_->imageFor(*diffuse, static_cast<int>(size.width()));
}

void FilterViewController::materialWillChange(const void* object) {
    const auto shown = document();
    if (!shown || object != shown.get()) return;
    for (ImageItem* item : imageItems())
        if (item) item->materialWillChange();
}

} // namespace lumatex
