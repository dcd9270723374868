// The filter preview: one map filter's image shown large, in the pane's preview popover or in the detached preview
// window, and the host of that map's crop or mask editor. Its default child, a magnifying view of the map, is always
// there; editing builds the editor around the default child's content (the image with the crop or mask overlay on
// top, the crop previews in the side panel) and ending the edit puts the content back.
// In a popover the two children swap in a stack with a short fade (the completions run on the next turn of the main
// queue), and while a crop is edited the popover's window is the only one that takes input, until endEditing().
// From a detached window the editor opens as a window-modal dialog that takes the hidden window's geometry and title.
// Either way the editor fits the free area of its screen: where the image area and the editor's panels around it do
// not, the image area shrinks, keeping its aspect.
// The container ends no edit by itself: its owner calls endEditing() on "Edit.off" and "Edit.cancel". Main thread
// only.
#pragma once

#include <QDialog>
#include <QPointer>
#include <QSizeF>
#include <QStackedWidget>
#include <functional>
#include <optional>

#include "Lumatex/Lumatex/ImageFilterEditor/CropView.h"
#include "Lumatex/Lumatex/ImageFilterEditor/EditGeometry.h"
#include "Lumatex/Lumatex/ImageFilterEditor/EditView.h"
#include "Lumatex/Lumatex/ImageFilterEditor/EditorViewController.h"
#include "Lumatex/Lumatex/ImageFilterEditor/FloatingPanel.h"
#include "Lumatex/Lumatex/ImageFilterEditor/ImageEditingTools.h"
#include "Lumatex/Lumatex/ImageFilterEditor/ImageFilterViewController.h"

namespace lumatex {

class CropPreviewController;
class MagnifyViewController;

// The owner of a filter preview (the map item, the photo import).
class FilterPreviewViewDelegate : public ImageFilterView, public ZoomControl {
public:
    // Every report of the children but the mask display, and the end of an edit, with the container as sender.
    virtual void processAction(QObject* sender, const ChangeDictionary& changeDict) = 0;
    virtual void previewAction() {}
};

class FilterPreviewViewController : public surfkit::ui::ViewController,
                                    public ZoomControl,
                                    public ImageFilterView,
                                    public EditorViewControllerDelegate,
                                    public CropViewDelegate,
                                    public EditViewDelegate,
                                    public FloatingPanelDelegate {
    Q_OBJECT
public:
    // Makes the mask editor's overlay; without one the mask painting canvas is used.
    using CanvasViewFactory = std::function<CanvasView*()>;

    explicit FilterPreviewViewController(QObject* parent = nullptr);
    ~FilterPreviewViewController() override;

    FilterPreviewViewDelegate* delegate() const { return delegate_; }
    void setDelegate(FilterPreviewViewDelegate* delegate) { delegate_ = delegate; }
    bool presentingAsPopover() const { return presentingAsPopover_; }
    // In a popover the map's area is laid out at the preferred content size; in a window it follows the window.
    void setPresentingAsPopover(bool popover);
    void setCanvasViewFactory(CanvasViewFactory factory) { canvasFactory_ = std::move(factory); }
    // Makes the mask editor's brush settings popover; without one the brush popover is used.
    void setBrushViewControllerFactory(BrushViewControllerFactory factory) { brushFactory_ = std::move(factory); }

    // The edit overlay while an edit runs (an owner treats one as a running edit).
    virtual EditView* editView() const { return editView_; }
    // The child shown now: the default child, or the editor while editing.
    virtual ImageFilterViewController* currentViewController() const { return currentViewController_; }
    EditImageFilterViewController* currentChild() const;
    MagnifyViewController* defaultController() const;
    EditorViewController* editController() const { return editController_; }
    CropPreviewController* cropPreviewController() const { return cropPreviewController_; }
    // The dialog the editor runs in from a detached window.
    QDialog* editorWindow() const { return editorWindow_; }
    // The stack the popover presentation swaps the children in.
    QStackedWidget* stackView() const { return stack_; }

    void setRepresentedObject(surfkit::ui::RepresentedObject object) override;
    void updateZoomButtons();
    // Shows the delegate's image view's image (a large map view's or a map well's) in the current child and takes
    // the delegate's filter. While that filter's edit runs, a mask edit takes only the new image (its overlay and
    // painting stay) and a crop edit keeps its photo.
    void reloadImage();

    QSizeF preferredContentSize() const;
    void setPreferredContentSize(QSizeF size);
    QSizeF contentSizeKeepingAspect(QSizeF proposed) const;
    // The size a window showing the container takes for a proposed frame size.
    QSizeF constrainedWindowSize(QWidget* window, bool useContentSize, QSizeF proposed) const;

    void beginEditing();
    void endEditing();

    // "Mask.on" and "Mask.off" change the current child's display; everything else goes to the delegate.
    void processAction(QObject* sender, const ChangeDictionary& changeDict) override;

    // ZoomControl: the owner changes the size; a running edit's overlay follows the image.
    void plusControlAction(QObject* sender) override;
    void minusControlAction(QObject* sender) override;
    QAbstractButton* plusControl() const override;
    QAbstractButton* minusControl() const override;

    // ImageFilterView.
    surfkit::ImageFilterPtr imageFilter() const override;
    QWidget* imageView() const override;

    // EditorViewControllerDelegate (and the children's reports).
    bool editorViewControllerShouldApply(EditorViewController* editor) override;
    void editorViewControllerDidApply(EditorViewController* editor) override;
    bool editorViewControllerShouldCancel(EditorViewController* editor) override;
    void editorViewControllerDidCancel(EditorViewController* editor) override;
    void editorViewControllerDidResizeContent(EditorViewController* editor) override;

    void cropViewDidChange(CropView* sender) override;
    MagnifyViewDelegate* magnifyViewDelegate() const override;

    // FloatingPanelDelegate: no closing while an edit runs; a resize keeps the image's aspect.
    bool windowShouldClose(QWidget* window) override;
    QSize windowDidResize(QWidget* window, QSize size) override;

    void updateCropInfo();

protected:
    QWidget* loadView() override;
    void viewDidLoad() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    EditorKind editorKind() const;
    void applyContentSize();
    // The content taken into the editor shrunk, keeping its aspect, when the editor of that kind around it would not
    // fit the free area of the screen the container is shown on; on a screen that holds it nothing changes.
    void fitEditorToScreen(QWidget* content, EditorKind editor);
    void layoutEditView(EditView* overlay, const surfkit::ImageFilterPtr& filter);
    void fitEditView();
    QList<QPointer<QWidget>> controlButtons() const;
    void enterEditMode();
    void restoreDefaultView();
    void fade(QWidget* from, QWidget* to, std::function<void()> completion);
    void setModalRun(bool running);
    void showButtons(bool minus, bool plus, bool mask, bool edit);

    QPointer<QStackedWidget> stack_;
    MagnifyViewController* defaultController_ = nullptr;
    QPointer<EditView> editView_;
    EditorViewController* editController_ = nullptr;
    FilterPreviewViewDelegate* delegate_ = nullptr;
    bool presentingAsPopover_ = true;
    QPointer<ImageFilterViewController> currentViewController_;
    CropPreviewController* cropPreviewController_ = nullptr;
    std::optional<QSizeF> contentSize_;
    QPointer<QWidget> editedContent_;
    QPointer<QDialog> editorWindow_;
    QPointer<QWidget> hiddenWindow_;
    bool modalRun_ = false;
    CanvasViewFactory canvasFactory_;
    BrushViewControllerFactory brushFactory_;
};

} // namespace lumatex
