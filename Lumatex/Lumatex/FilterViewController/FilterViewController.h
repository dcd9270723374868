// The map collection under the 3D view: one map item per map of the selected material, side by side in a scrolling
// row, in the order the user arranged them ("FilterOrder"). The controller binds every item to its map filter of
// the document's filter set when materials arrive, loads the material's stored setting into it, stores what the
// items report in the document under undo and writes the rendered maps into the material. It guards the selection
// while a map is being edited and lets the user reorder the maps by dragging.
//
// ItemCollectionView is the scrolling row, its items as tall as the pane and as wide as their maps and controls
// want at that height, up to half the pane: its own selection (at most one item; none allowed), the highlight of the
// selected item following the keyboard focus, Left and Right moving the selection, Copy and Paste handed to the
// selected item, and drags of its own items (a private MIME type); drags from elsewhere are refused. Main thread.
#pragma once

#include <QPointer>
#include <QRect>
#include <QScrollArea>
#include <QSizeF>
#include <array>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Lumatex/Lumatex/FilterViewController/FilterPopover.h"
#include "Lumatex/Lumatex/FilterViewController/FilterScrollView.h"
#include "Lumatex/Lumatex/FilterViewController/ImageItem.h"
#include "Lumatex/Lumatex/Workspace/MapCollectionPane.h"
#include "SurfkitCore/PBRDocument/PBRDocument.h"
#include "SurfkitCore/PBRFilter/ImageFilterMask.h"
#include "SurfkitUI/PBRInspector/PBRDocumentViewController.h"

class QHBoxLayout;

namespace lumatex {

class FilterViewController;

class ItemCollectionView : public FilterScrollView {
    Q_OBJECT
public:
    static constexpr const char* dragMimeType = "application/x-lumatex-map-item";
    static constexpr const char* copyTitle = "Copy Filter Setting";
    static constexpr int lineStep = 220;

    explicit ItemCollectionView(FilterViewController* controller, QWidget* parent = nullptr);

    // The items in display order.
    const std::vector<ImageItem*>& items() const { return items_; }
    void setItems(std::vector<ImageItem*> items);
    ImageItem* itemAt(int index) const;
    int indexOf(const ImageItem* item) const;

    // -1 when nothing is selected.
    int selectedIndex() const { return selected_; }
    ImageItem* selectedItem() const { return itemAt(selected_); }
    // A selection the user asks for (a click, Left or Right): the controller may refuse it (with a beep).
    bool requestSelection(int index);
    // A selection the program makes; nothing is asked.
    void setSelectedIndex(int index);

    // The items being dragged inside the collection; empty when no drag of its own items is under way.
    const std::set<int>& movingIndexPath() const { return movingIndexPath_; }
    void draggingSessionWillBegin(int index) { movingIndexPath_ = {index}; }
    void draggingSessionEnded() { movingIndexPath_.clear(); }
    // Moves the item at from to index to (animated in the original; here at once).
    void moveItem(int from, int to);

    // "Copy Filter Setting" for copy:, every item enabled.
    bool validateMenuItem(QAction* item) const;
    void copy();
    void paste();

    // The item index at a point of the viewport; -1 over the empty area.
    int indexAt(const QPoint& viewportPoint) const;
    // No keyboard focus while the selected item's preview edits, nor in a locked document.
    bool acceptsFirstResponder() const;

protected:
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void relayout();
    // The height the row gives its items; each item takes its width for it, up to the limit.
    int itemHeight() const;
    int itemWidthLimit() const;
    void fitItems();
    void itemImageShown();
    void updateHighlights();
    bool acceptsDrag(const QDropEvent* event) const;
    void startDrag(int index);

    FilterViewController* controller_;
    QWidget* row_ = nullptr;
    QHBoxLayout* layout_ = nullptr;
    std::vector<ImageItem*> items_;
    int selected_ = -1;
    std::set<int> movingIndexPath_;
    QPoint pressPoint_;
    int pressIndex_ = -1;
};

class FilterViewController : public surfkit::ui::PBRDocumentViewController, public MapCollectionPane {
    Q_OBJECT
public:
    static constexpr int numberOfItems = 9;
    static constexpr const char* filterOrderKey = "FilterOrder";

    explicit FilterViewController(QObject* parent = nullptr);
    ~FilterViewController() override;

    // Registers the collection under the storyboard scene the workspace makes it from.
    static void registerScene();

    // The map keys in display order: the stored "FilterOrder" when it is a list of nine texts, else the built-in
    // order. "diffuse" and "albedo" both name the Diffuse map; a key that names no map leaves its item unbound.
    static std::vector<std::string> itemOrder();
    static std::optional<surfkit::FilterName> mapNamed(const std::string& key);
    static const std::vector<std::string>& builtInOrder();
    // Stores the map keys of the bound items in their current display order under "FilterOrder".
    void saveFilterOrder();

    void setRepresentedObject(surfkit::ui::RepresentedObject object) override;

    // --- MapCollectionPane ---
    void setDelegate(SceneViewDelegate* delegate) override { delegate_ = delegate; }
    void setSceneViewController(SceneViewPane* controller) override { sceneViewController_ = controller; }
    void setMaterials(const std::optional<std::vector<platform::scene::MaterialPtr>>& materials) override;
    void setNeedsReset(bool needsReset) override { needsReset_ = needsReset; }
    void configNode(const platform::scene::NodePtr& node, const std::optional<HintDictionary>& hint) override;
    void clearMaterialContents() override;
    bool isEditingSelectedItem() const override;
    bool isEditingMaskOfSelectedItem() const override;
    void closePopover() override;
    void closeSharedPreviews() override;
    const void* inputImageView() const override;
    void updateItems() override;
    void removeMaskFiles(bool untitled) override;
    std::optional<bool> useState(surfkit::FilterName map) const override;
    void toggleUse(surfkit::FilterName map) override;
    // Flips the item's use box (a mixed box becomes on) and reports the change without selecting the item.
    void toggleUse(ImageItem* item);
    bool selectedItemIsDiffuse() const override;
    bool selectedItemUsesMask() const override;
    bool selectedFilterUsesMask() const override { return selectedItemUsesMask(); }
    void updateHistograms() override;
    std::optional<surfkit::FilterName> mapOfItem(const void* item) const override;

    // --- The items ---
    ItemCollectionView* collectionView() const { return collectionView_; }
    // In the fixed order Diffuse, Normal, ..., Coat Roughness; each may be absent.
    std::vector<ImageItem*> imageItems() const;
    ImageItem* itemNamed(surfkit::FilterName name) const;
    ImageItem* selectedImageItem() const { return collectionView_ ? collectionView_->selectedItem() : nullptr; }
    ImageItem* existingItem(int at) const;
    void configureItem(ImageItem* item, int at);
    // Binds the item to its filter and loads the material's stored setting into it; updateItems() shows the map.
    void prepareItem(ImageItem* item);
    void loadFilterSetting(ImageItem* item, const platform::scene::MaterialPtr& material);
    // The pane's hand-over of a finished render, on the main thread: a displacement map reaches the normal filter
    // first; the item shows the map (storing its setting when it reported a change) and the map goes into the
    // material.
    void filterDidFinish(const surfkit::ImageFilterPtr& filter);
    // What an item reports once its render is back, by the change's hint: a crop goes to the document (with its own
    // undo step), a mask edit marks the document changed (and stores the setting when the edit ends), anything else
    // stores the setting under undo; every change but a crop writes the map into the material, and a change of the
    // map's use, source or method updates the node.
    void updateItem(ImageItem* item, const std::optional<ChangeDictionary>& changeDict);
    // Stores the item's setting for the current material, with an undo step "Update <map>" when asked; a setting
    // equal to the stored one stores nothing. The stores of one slider drag (a drag identifier other than 0) make
    // one undo step, which goes back to the setting before the drag.
    void storeSetting(ImageItem* item, bool registerUndo, std::uint64_t drag = 0);
    // Writes the item's rendered map (none while its use box is off, which only the displacement map passes on)
    // into the current material. Never renders: only a finished render is written.
    void updateMaterial(ImageItem* item, const std::optional<ChangeDictionary>& changeDict);
    void refreshItem(ImageItem* item);
    void selectItem(ImageItem* item);
    // The undo step's name for a map: "Update " and the map's name, localized.
    static std::string undoActionName(surfkit::FilterName name);
    // The material the maps are shown for: the first of the materials handed over; for an empty list the 3D view's
    // current material; none while no list is handed over.
    platform::scene::MaterialPtr targetMaterial() const;
    // The node the maps are shown on: the 3D view's current node; without a 3D view the one set last, if it still
    // exists.
    platform::scene::NodePtr currentNode() const;
    void setCurrentNode(const platform::scene::NodePtr& node) { currentNode_ = node; }
    bool supressUndo() const { return supressUndo_; }
    void setSupressUndo(bool supress) { supressUndo_ = supress; }
    bool autoSelectItem() const { return autoSelectItem_; }
    const std::optional<std::vector<platform::scene::MaterialPtr>>& materials() const { return materials_; }
    bool startFilter() const { return startFilter_; }
    void setStartFilter(bool start) { startFilter_ = start; }

    // --- Selection and drags, as the collection view asks ---
    bool isEditing() const { return isEditingSelectedItem() || isEditingMaskOfSelectedItem(); }
    bool shouldSelect(int index) const;
    bool shouldDeselect() const;
    void didSelect(int index);
    bool canDragItems() const;
    void acceptDrop(int to);

    // Copy and Paste of the focused collection reach the selected item.
    bool respondsToCommand(const QString& selector) const override;
    void performCommand(const QString& selector, QAction* sender) override;
    bool validateMenuItem(QAction* item) override;

    // --- Reload, locking, the preview commands and the observed notifications ---
    // Shows the maps of the current material: the not-applicable state without one; a new source photo renders
    // every map before the material is written, otherwise the material takes the current maps at once.
    void reloadFilters();
    bool isApplicable() const { return isApplicable_; }
    bool isLocked() const { return isLocked_; }
    // A locked document's collection takes no keyboard focus.
    bool acceptsFirstResponder() const override;
    // The item the preview commands act on: the selected one, else the first shown.
    ImageItem* previewItem() const;
    // Whether the crop (Diffuse) or the mask of the item may be edited in its preview now: not while its preview
    // edits already, not in a locked document, and only for a map that uses a mask or the Diffuse map.
    bool canEditInPreview(const ImageItem* item) const;
    void editMaskInPreviewWindow(QAction* sender) override;
    void showPreviewWindow(QAction* sender) override;
    // Writes the edited masks of a flat document after it was saved (a package holds its masks itself).
    void documentSaved(const void* object, const std::optional<std::string>& type);
    void lockChanged(const void* object);
    // A preview edit of one of the items began or ended: every item recomputes whether its controls are enabled.
    void editingStartedOrEnded(const void* object);
    void previewLoaded(const std::filesystem::path& url);
    // The file the material's diffuse map shows: its URL, or its path, taken inside the current scene's folder
    // unless it lies there already; none for other contents, or for a path without a document or scene.
    std::optional<std::filesystem::path> diffuseContentsURL(const platform::scene::MaterialPtr& material) const;
    // A preview of the current material's diffuse file at least that wide (in points) is asked of the workspace,
    // which announces its arrival; nothing without a document, in the built-in scene or without a diffuse file.
    void requestPreview(QSizeF size);
    // The document's material is about to change: the items show their progress and take no edits until they are
    // refreshed.
    void materialWillChange(const void* object);
    // Writes one edited mask of a flat document (writeMask unless replaced); throws when it could not be written.
    using MaskWriter =
        std::function<void(surfkit::ImageFilterMask& mask, const std::shared_ptr<surfkit::PBRDocument>& document)>;
    static MaskWriter& maskWriter();
    bool supressUpdate() const { return supressUpdate_; }
    // --- The items' source, mask, settings and preview commands (FilterViewControllerActions.cpp) ---
    // An item's command by its selector ("useSourceAction:", "previewAction:", "Edit.on", ...); answers whether
    // it is one of these.
    bool performItemCommand(ImageItem* item, const std::string& selector);
    void useSourceAction(ImageItem* item);
    // Only while the custom source is in use.
    void useSourceCropAction(ImageItem* item);
    void showSourceInFinderAction(ImageItem* item);
    void useMaskAction(ImageItem* item);
    void showMaskInFinderAction(ImageItem* item);
    // The displacement map's depth data into its mask: the rendered depth map replaces an existing mask under the
    // "Depth Map" method, any other method blends into it; without a mask a new one the photo's size, cropped like
    // the material, is made. The mask is always left on.
    void copyDepthMapAction(ImageItem* item);
    // Selects the item, shows its preview and, unless it edits already or the document is locked, starts the mask
    // edit a quarter second later.
    void editMaskAction(ImageItem* item);
    static constexpr int editMaskDelay = 250;
    void editSettingsAction(ImageItem* item);
    // Removes the saved default when the controls equal it; otherwise opens the settings popover.
    void saveSettingsAction(ImageItem* item);
    // The settings popover (the settings editor makes it); none installed: the commands do nothing more.
    struct SettingsPopoverRequest {
        ImageItem* item = nullptr;
        surfkit::ImageFilterPtr filter;
        bool editMode = false;
        std::optional<std::string> settingName;
        // In the item's control area, on its lower edge, closing on a click elsewhere.
        QWidget* anchorView = nullptr;
        QRect anchorRect;
    };
    using SettingsPopoverPresenter = std::function<void(const SettingsPopoverRequest&)>;
    static SettingsPopoverPresenter& settingsPopoverPresenter();

    // --- Mask files ---
    // The support folder, then its "Masks" folder, each made when missing (no intermediate folders). Throws.
    static void createMaskFolder();
    // Writes a mask with an image: into a package document's wrapper, else as a file in the format its name says
    // (JPEG for ".jpg", else PNG) at its place beside the document or in "Masks"; clears its edited mark. A name
    // that is not a plain file name is never written. Throws on failure; the mask then stays marked edited.
    static void writeMask(surfkit::ImageFilterMask& mask, const std::shared_ptr<surfkit::PBRDocument>& document);
    // writeMask for the shown document, a failure reported to the user through the document; answers success.
    bool writeMaskReporting(surfkit::ImageFilterMask& mask);
    // A flat document saves: every edited mask of the items is written (a package writes its masks itself).
    void writeEditedMasks();
    // Deletes a mask's file under the removal rules: never for a package document, and only a regular file whose
    // real path lies inside "Masks". Answers whether a file was deleted.
    static bool removeMaskFile(const surfkit::ImageFilterMask& mask, const surfkit::PBRDocument* document);

    // --- The item's preview ---
    static constexpr const char* popoverSizeKey = "PopoverSize";
    static constexpr const char* previewWindowSizeKey = "PreviewWindowSize";
    static constexpr int previewMinimum = 512;
    static constexpr int previewMaximum = 1024;
    static constexpr int previewStep = 128;
    // The preview's content size: the stored width (never below 512), the height by the map's aspect (a square
    // without a map), rounded.
    static QSizeF previewContentSize(double storedWidth, QSizeF imageSize);
    QSizeF previewContentSize(const ImageItem* item, bool forWindow) const;
    // One zoom step from the current size for an image of that size; none when the step is not allowed.
    static std::optional<QSizeF> zoomedSize(QSizeF current, QSizeF imageSize, bool plus);
    FilterPopover* previewPopover() const { return previewPopover_.get(); }
    FilterPreviewViewController* sharedPreviewController() const { return sharedPreview_; }
    // The preview showing a map now: the popover's while it is there.
    FilterPreviewViewController* previewController() const;
    void showPreview(ImageItem* item);
    void closePreviewPopover();
    // A shown popover moves to the newly selected item.
    void movePopoverToItem(ImageItem* item);
    void plusControlAction(ImageItem* item);
    void minusControlAction(ImageItem* item);
    // One zoom step of the item's preview, larger or smaller, stored as the popover's width unless it edits.
    void zoomPreview(ImageItem* item, bool plus);
    void updateZoomButtons(ImageItem* item);
    // Begins or ends (applied or cancelled) the crop or mask edit of the item in the preview.
    void edit(ImageItem* item, bool begin, bool cancelled);
    bool canEditMask(const ImageItem* item) const;
    // Space: shows the preview, or closes a popover that is not editing. Escape: cancels a running edit (when the
    // editor agrees), else closes the popover.
    void showPreviewRequested(ImageItem* item);
    // A double click on a selected item's map: shows the preview, or closes a popover that is not editing.
    void willShowPreview(ImageItem* item);
    void hidePreviewRequested(ImageItem* item);
    // Whether the popover may close now: not while editing, nor while the keyboard focus is in the curves, the
    // collection or the 3D view (or in a widget inside one of them).
    bool popoverShouldClose() const;
    // Popover content wider than the standard 512 points asks for a preview of the diffuse file that large.
    void requestLargerPreview(QSizeF contentSize);

    // --- The floating preview window, one for the process ---
    // The window's preview while the window exists.
    static FilterPreviewViewController* windowPreviewController();
    // The window's preview lets go of its pane and goes; the window itself is left to its closing.
    static void forgetWindowPreview();
    // The preview showing the item's map now: the window's or the popover's; null when none does.
    FilterPreviewViewController* previewFor(const ImageItem* item) const;
    // Closes a popover that is not editing and shows the item's map in the floating window (made on first use at
    // the stored "PreviewWindowSize" width); nothing while the popover edits.
    void showPreviewWindow(ImageItem* item);
    // A visible window shows the selected item's map, titled by its filter.
    void updatePreviewWindow(ImageItem* item);
    // The newly selected item: the popover moves to it, the window shows it (the item itself then tells the window).
    void followSelection(ImageItem* item);
    // This pane's document window became the active one: the window shows its selected map.
    void didBecomeMain();

protected:
    QWidget* loadView() override;
    void viewDidLoad() override;

private:
    class ItemDelegate;
    struct RenderLink;

    void makeItems();
    void addObservers();
    bool isOwnItem(const ImageItem* item) const;
    // A finished displacement map becomes the normal filter's heights; the normal map then renders again.
    void feedNormalMap(surfkit::ImageFilter& filter);
    // Asks the 3D view for a frame that shows the material as now written.
    void redrawSceneView();
    void restoreSetting(ImageItem* item, const std::optional<surfkit::FilterSetting>& setting);
    // Starts the shared render queue with the pane's hand-over.
    void startRenders();

    SceneViewDelegate* delegate_ = nullptr;
    SceneViewPane* sceneViewController_ = nullptr;
    QPointer<ItemCollectionView> collectionView_;
    std::unique_ptr<ItemDelegate> itemDelegate_;
    std::vector<surfkit::ui::ViewControllerPtr> items_;
    // The item of each map (the last one made for it).
    std::map<surfkit::FilterName, ImageItem*> fields_;
    std::optional<std::vector<platform::scene::MaterialPtr>> materials_;
    std::shared_ptr<RenderLink> renderLink_;
    std::weak_ptr<platform::scene::Node> currentNode_;
    bool needsReset_ = false;
    bool startFilter_ = true;
    bool supressUndo_ = false;
    bool autoSelectItem_ = false;
    bool supressUpdate_ = false;
    bool isApplicable_ = false;
    bool isLocked_ = false;
    platform::imaging::BitmapPtr sourceImage_;
    std::vector<platform::foundation::ObserverToken> observers_;
    // The slider drag whose first store registered the item's last undo step.
    std::map<const ImageItem*, std::uint64_t> dragOfUndoStep_;
    // The items whose next render the material still waits for after a reload.
    std::set<const ImageItem*> awaitingMaterial_;
    // The item's preview (FilterViewControllerActions.cpp).
    class PreviewDelegate;
    std::shared_ptr<PreviewDelegate> previewDelegate_;
    // Owns the preview while it shows.
    std::unique_ptr<FilterPopover> previewPopover_;
    QPointer<FilterPreviewViewController> sharedPreview_;
    QPointer<ImageItem> previewItem_;
    // The item whose mask edit runs and the mask's bitmap when it began.
    std::pair<QPointer<ImageItem>, platform::imaging::BitmapPtr> maskAtEditStart_;
    // The window's preview, while this pane's item is shown in it.
    std::shared_ptr<PreviewDelegate> windowDelegate_;
    // The window's preview lets go of this pane's item.
    void detachWindowPreview();
    void attachWindowPreview(ImageItem* item);
};

} // namespace lumatex
