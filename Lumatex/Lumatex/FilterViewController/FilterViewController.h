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

#include "Lumatex/Lumatex/FilterViewController/ImageItem.h"
#include "Lumatex/Lumatex/Workspace/MapCollectionPane.h"
#include "SurfkitUI/PBRInspector/PBRDocumentViewController.h"

class QHBoxLayout;

namespace lumatex {

class FilterViewController;

class ItemCollectionView : public QScrollArea {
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

    // The map identifiers in display order: the stored "FilterOrder" when it names every map once, else the
    // built-in order.
    static std::vector<std::string> itemOrder();
    static const std::vector<std::string>& builtInOrder();
    // Stores the identifiers of the items in their current display order under "FilterOrder".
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
    void filterDidFinish(const surfkit::ImageFilterPtr& filter);
    // Stores the item's setting in the document (undoable) and writes its map into the material.
    void updateItem(ImageItem* item, const std::optional<ChangeDictionary>& changeDict);
    void updateMaterial(ImageItem* item, const std::optional<ChangeDictionary>& changeDict);
    platform::scene::MaterialPtr targetMaterial() const;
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

    void makeItems();
    void reloadItems();
    void storeSetting(surfkit::FilterName name, const surfkit::FilterSetting& setting,
                      const platform::scene::MaterialPtr& material, bool registerUndo);

    SceneViewDelegate* delegate_ = nullptr;
    SceneViewPane* sceneViewController_ = nullptr;
    QPointer<ItemCollectionView> collectionView_;
    std::unique_ptr<ItemDelegate> itemDelegate_;
    std::vector<surfkit::ui::ViewControllerPtr> items_;
    std::optional<std::vector<platform::scene::MaterialPtr>> materials_;
    // What the document holds for each map of the target material, for undo.
    std::map<surfkit::FilterName, surfkit::FilterSetting> storedSettings_;
    bool needsReset_ = false;
    bool startFilter_ = true;
    bool supressUndo_ = false;
    bool autoSelectItem_ = false;
};

} // namespace lumatex
