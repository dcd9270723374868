// The map collection under the 3D view: one map item per map of the selected material, side by side in a scrolling
// row, in the order the user arranged them ("FilterOrder"). The controller binds every item to its map filter of
// the document's filter set when materials arrive, loads the material's stored setting into it, stores what the
// items report in the document under undo and writes the rendered maps into the material. It guards the selection
// while a map is being edited and lets the user reorder the maps by dragging.
//
// ItemCollectionView is the scrolling row: its own selection (at most one item; none allowed), the highlight of the
// selected item following the keyboard focus, Left and Right moving the selection, Copy and Paste handed to the
// selected item, and drags of its own items (a private MIME type); drags from elsewhere are refused. Main thread.
#pragma once

#include <QPointer>
#include <QScrollArea>
#include <array>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Lumatex/Lumatex/FilterViewController/FilterScrollView.h"
#include "Lumatex/Lumatex/FilterViewController/ImageItem.h"
#include "Lumatex/Lumatex/Workspace/MapCollectionPane.h"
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
    void closeSharedPreviews() override {}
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

    // --- The items ---
    ItemCollectionView* collectionView() const { return collectionView_; }
    // In the fixed order Diffuse, Normal, ..., Coat Roughness; each may be absent.
    std::vector<ImageItem*> imageItems() const;
    ImageItem* itemNamed(surfkit::FilterName name) const;
    ImageItem* selectedImageItem() const { return collectionView_ ? collectionView_->selectedItem() : nullptr; }
    ImageItem* existingItem(int at) const;
    void configureItem(ImageItem* item, int at);
    // Binds the item to its filter, loads the material's stored setting into it and shows its map.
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
    // equal to the stored one stores nothing.
    void storeSetting(ImageItem* item, bool registerUndo);
    // Writes the item's rendered map (none while its use box is off, which only the displacement map passes on)
    // into the current material. Never renders: only a finished render is written.
    void updateMaterial(ImageItem* item, const std::optional<ChangeDictionary>& changeDict);
    void refreshItem(ImageItem* item);
    void selectItem(ImageItem* item);
    // The undo step's name for a map: "Update " and the map's name, localized.
    static std::string undoActionName(surfkit::FilterName name);
    platform::scene::MaterialPtr targetMaterial() const;
    // The node the maps are shown on: the one the 3D view last switched to, if it still exists.
    platform::scene::NodePtr currentNode() const { return currentNode_.lock(); }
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

protected:
    QWidget* loadView() override;
    void viewDidLoad() override;

private:
    class ItemDelegate;
    struct RenderLink;

    void makeItems();
    void reloadItems();
    bool isOwnItem(const ImageItem* item) const;
    // A finished displacement map becomes the normal filter's heights; the normal map then renders again.
    void feedNormalMap(surfkit::ImageFilter& filter);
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
};

} // namespace lumatex
