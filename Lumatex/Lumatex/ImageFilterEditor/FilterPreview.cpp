/*
 * Shows a filter's image and, on request, turns the same image area into a crop or mask editor.
 * beginEditing() lifts that widget out of the default controller's layout, lays an overlay on it
 * and puts it into an EditorViewController, shown in the stack for a popover or in a dialog that
 * stands in for a detached window. Apply, cancel and other reports pass through here to the
 * delegate. endEditing() gives the widget back, and restoreDefaultView(), run after a fade or a
 * turn of the event loop, lets the editor go. editedContent_ marks a running edit, and
 * contentSize_ excludes the editor's panels.
 */
#include "Lumatex/Lumatex/ImageFilterEditor/FilterPreview.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QGraphicsOpacityEffect>
#include <QPropertyAnimation>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <utility>

#include "Lumatex/Lumatex/ImageFilterEditor/BrushPopover.h"
#include "Lumatex/Lumatex/ImageFilterEditor/CropPreviewController.h"
#include "Lumatex/Lumatex/ImageFilterEditor/MagnifyViewController.h"
#include "Lumatex/Lumatex/ImageFilterEditor/MapImage.h"
#include "Lumatex/Lumatex/ImageFilterEditor/MaskCanvasView.h"
#include "Platform/Imaging/ImageConversions.h"
#include "SurfkitUI/Controls/WindowPlacement.h"
#include "SurfkitUI/PBRInspector/PathImageView.h"

namespace lumatex {

using surfkit::FilterSet;

namespace {

// Applies to the outgoing view alone: fade() shows the incoming one at full opacity once this time
// is over.
constexpr int fadeMilliseconds = 100;

// The events eventFilter() may swallow while the modal run is on. ShortcutOverride is among them
// because Qt sends it ahead of a key press; types not listed, such as paint and timer events,
// still reach other windows, so these keep drawing.
bool isInputEvent(QEvent::Type type) {
    switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
        return true;
    default:
        return false;
    }
}

// A null image gives no value instead of a size of 0 x 0, so the size calculations can tell a
// missing image from a real one.
std::optional<QSizeF> sizeOf(const QImage& image) {
    if (image.isNull()) return std::nullopt;
    return QSizeF(image.size());
}

// A missing filter counts as no editor, which lets editorKind() ask while no edit runs.
EditorKind editorKindOf(const surfkit::ImageFilterPtr& filter) {
    if (!filter) return EditorKind::none;
    if (filter->canCrop()) return EditorKind::crop;
    if (filter->useMask()) return EditorKind::mask;
    return EditorKind::none;
}

} // namespace

// The editor's window from a detached window. Closing it by its title bar, or an Escape that reaches the window
// itself, asks for a cancel as the Cancel button does (an edit left running in a closed window would keep the
// detached window hidden and the next edit from starting); only the end of the edit closes it.
class EditorWindow : public QDialog {
public:
    EditorWindow(QWidget* parent, std::function<void()> cancel) : QDialog(parent), cancel_(std::move(cancel)) {}
    // The flag must be set before close(), which delivers the close event at once: without it
    // closeEvent() would ignore the event and ask for a cancel again.
    void closeForGood() {
        closing_ = true;
        close();
    }

protected:
    // Ignoring the event keeps the window open. If the cancel is granted and the edit ends,
    // endEditing() closes the window through closeForGood().
    void closeEvent(QCloseEvent* event) override {
        if (closing_) return QDialog::closeEvent(event);
        event->ignore();
        if (cancel_) cancel_();
    }
    // QDialog calls this for Escape, and its own closeEvent() calls it too for a visible dialog.
    // The flag therefore has to be tested here as well, or closing for good would end in another
    // cancel request.
    void reject() override {
        if (closing_) return QDialog::reject();
        if (cancel_) cancel_();
    }

private:
    std::function<void()> cancel_;
    // Goes from false to true once and is not reset; a new edit makes a new window.
    bool closing_ = false;
};

FilterPreviewViewController::FilterPreviewViewController(QObject* parent) : ViewController(parent) {}

// Takes down whatever an unfinished edit left behind. The application-wide event filter goes
// first, so that no input is routed through a half-destroyed controller.
FilterPreviewViewController::~FilterPreviewViewController() {
    setModalRun(false);
    // The previews go with the container also when the restore that lets them go was still queued (an import window
    // dropped right after its edit ended): they hold the filter, and with it the photo and its full-size map.
    if (cropPreviewController_) {
        // The pointer delegate is the crop overlay deleted further down, so the link is cut while
        // both ends still exist.
        cropPreviewController_->setMovePointerDelegate(nullptr);
        cropPreviewController_->setRepresentedObject(surfkit::ui::RepresentedObject());
        // The member is emptied in the same step that hands the controller to a local owning
        // pointer, so nothing finds a stale pointer in it.
        surfkit::ui::ViewControllerPtr gone(std::exchange(cropPreviewController_, nullptr));
    }
    if (editView_) {
        // The overlay is told that editing has ended before it is deleted, the same order as in
        // endEditing().
        editView_->editingEnded();
        delete editView_.data();
    }
    delete editorWindow_.data();
    delegate_ = nullptr;
}

// The stack holds the default view and, during an edit in a popover, the editor's view beside it;
// an edit from a detached window does not use the stack.
QWidget* FilterPreviewViewController::loadView() {
    auto* root = new QWidget;
    auto* layout = new QVBoxLayout(root);
    layout->setContentsMargins(0, 0, 0, 0);
    stack_ = new QStackedWidget(root);
    layout->addWidget(stack_);
    return root;
}

void FilterPreviewViewController::viewDidLoad() {
    defaultController_ = new MagnifyViewController;
    defaultController_->view();
    defaultController_->setDelegate(this);
    addChildViewController(defaultController_);
    stack_->addWidget(defaultController_->view());
    currentViewController_ = defaultController_;
}

MagnifyViewController* FilterPreviewViewController::defaultController() const {
    return defaultController_;
}

// Null before the view has loaded, or if the current controller is not an image filter controller
// with edit controls; callers test for it.
EditImageFilterViewController* FilterPreviewViewController::currentChild() const {
    return qobject_cast<EditImageFilterViewController*>(currentViewController_.data());
}

// Answers for the editor that exists, not for the filter shown: a filter that can crop still gives
// none until beginEditing() has made the editor. This keeps the editor's extra space out of the
// sizes at other times.
EditorKind FilterPreviewViewController::editorKind() const {
    return editorKindOf(editController_ ? editController_->imageFilter() : nullptr);
}

// The represented object may be empty or hold another type, and both give a null filter. The
// shared pointer is copied, so a caller's filter stays alive even if the represented object
// changes meanwhile.
surfkit::ImageFilterPtr FilterPreviewViewController::imageFilter() const {
    const auto* filter = representedObject().value<surfkit::ImageFilterPtr>();
    return filter ? *filter : nullptr;
}

QWidget* FilterPreviewViewController::imageView() const {
    const auto* child = currentChild();
    return child ? child->imageView() : nullptr;
}

void FilterPreviewViewController::setRepresentedObject(surfkit::ui::RepresentedObject object) {
    ViewController::setRepresentedObject(std::move(object));
    const auto filter = imageFilter();
    // Without a filter the children keep what they last showed; the new object is stored all the
    // same.
    if (!filter) return;
    view();
    defaultController_->setRepresentedObject(filter);
    EditImageFilterViewController* child = currentChild();
    if (child) {
        if (child->editButton()) child->editButton()->setHidden(!(filter->useMask() || filter->canCrop()));
        if (child->maskButton()) child->maskButton()->setHidden(!filter->useMask());
    }
    if (!editView_) return;
    // A checked edit button on the current child stands for a running edit: the overlay is then
    // laid out again for the new filter. Otherwise just its help is switched off.
    if (child && child->editButton() && child->editButton()->isChecked()) {
        layoutEditView(editView_, filter);
        child->updateImage();
    } else {
        editView_->setShowHelp(false);
    }
}

void FilterPreviewViewController::updateZoomButtons() {
    EditImageFilterViewController* child = currentChild();
    if (!child) return;
    if (child->plusButton()) child->plusButton()->setVisible(presentingAsPopover_);
    if (child->minusButton()) child->minusButton()->setVisible(presentingAsPopover_);
}

// Fetches the image from the delegate's image view, which may be a magnifying view or an image
// well. With no delegate, or with a view of another kind, the image stays null and is passed on as
// such.
void FilterPreviewViewController::reloadImage() {
    view();
    QImage image;
    if (delegate_) {
        QWidget* shown = delegate_->imageView();
        if (auto* large = dynamic_cast<MagnifyImageView*>(shown))
            image = large->image();
        else if (auto* well = qobject_cast<surfkit::ui::PathImageView*>(shown))
            image = well->image();
    }
    const surfkit::ImageFilterPtr filter = delegate_ ? delegate_->imageFilter() : nullptr;
    // Only an overlay on this very filter counts as an edit to protect. If the delegate has moved
    // on to another filter, the new one is taken over in full although an overlay exists.
    const bool editing = editView_ && filter && filter == imageFilter();
    // A crop is edited on the photo: the rendered map waits until the editor closes.
    if (editing && filter->canCrop()) return;
    // A mask edit gets here too, so its editor shows the newly rendered map under the strokes.
    if (ImageFilterViewController* child = currentViewController_) child->setBackingImage(image);
    // The running edit keeps its overlay: laid out again it would start a new, blank painting.
    if (editing) return;
    setRepresentedObject(delegate_ ? surfkit::ui::RepresentedObject(filter) : surfkit::ui::RepresentedObject());
}

// ---- Sizes ----

QSizeF FilterPreviewViewController::preferredContentSize() const {
    // Until a size has been set, the view's present size stands in, or an invalid size if the view
    // is not loaded. Afterwards the editor's extra is added on reading and not stored, so it
    // disappears by itself when the editor goes.
    if (!contentSize_)
        return isViewLoaded() ? QSizeF(const_cast<FilterPreviewViewController*>(this)->view()->size()) : QSizeF();
    return *contentSize_ + editorExtra(editorKind());
}

// Expects the size of the image area alone. A value read from preferredContentSize() during an
// edit already includes the editor's extra and would have it added a second time.
void FilterPreviewViewController::setPreferredContentSize(QSizeF size) {
    contentSize_ = size;
    applyContentSize();
}

void FilterPreviewViewController::applyContentSize() {
    if (!contentSize_ || !currentViewController_) return;
    // The default view takes the size as a whole while it is current. During an edit the current
    // view also holds a toolbar and perhaps a panel, so there only the content and the image
    // inside are resized.
    if (currentViewController_ == defaultController_) defaultController_->view()->resize(contentSize_->toSize());
    if (QWidget* content = currentViewController_->contentView()) content->resize(contentSize_->toSize());
    if (QWidget* image = currentViewController_->imageView()) image->resize(contentSize_->toSize());
    // A popover's window takes its size from its layout, so the map's area asks for its size there (the editor
    // holds it at that size while an edit runs); a window's size is its own, given by its owner.
    if (QWidget* content = defaultController_ ? defaultController_->contentView() : nullptr; content && !editedContent_)
        content->setMinimumSize(presentingAsPopover_ ? contentSize_->toSize() : QSize(0, 0));
}

// Shrinks the image area so that it fits on the screen together with the editor's panels. The
// content must already be detached from its layout, and editedContent_ must be set.
void FilterPreviewViewController::fitEditorToScreen(QWidget* content, EditorKind editor) {
    QWidget* host = view()->window();
    if (!host->isVisible()) return;
    // The editor's window from a detached window is the editor alone; a popover keeps its frame around it.
    const QSize around = presentingAsPopover_ ? host->size() - view()->size() : QSize(0, 0);
    const QRect area = surfkit::ui::availableAreaFor(host->geometry(), host);
    const QSizeF shown(content->size());
    const QSizeF fitted = editorImageArea(shown, editor, QSizeF(area.size() - around));
    if (fitted == shown) return;
    // The stored size must change along with the widget, since the dialog's size is computed from
    // it later. The fixed size set next lasts until endEditing() opens the limits again.
    contentSize_ = fitted;
    content->setFixedSize(fitted.toSize());
    // The overlay is laid over the image before the content shows again and lays the image out itself.
    if (QWidget* image = defaultController_->imageView()) image->resize(fitted.toSize());
}

void FilterPreviewViewController::setPresentingAsPopover(bool popover) {
    presentingAsPopover_ = popover;
    applyContentSize();
}

// The proposal comes back unchanged unless an editor exists and the current image view is a
// magnifying one.
QSizeF FilterPreviewViewController::contentSizeKeepingAspect(QSizeF proposed) const {
    const auto* image = dynamic_cast<MagnifyImageView*>(imageView());
    if (!editController_ || !image) return proposed;
    return lumatex::contentSizeKeepingAspect(proposed, sizeOf(image->image()), editorKind());
}

// Collects the state of the window for the free function of the same name, which does the
// calculation. The proposal comes back unchanged without a window or a magnifying image view.
QSizeF FilterPreviewViewController::constrainedWindowSize(QWidget* window, bool useContentSize, QSizeF proposed) const {
    const auto* image = dynamic_cast<MagnifyImageView*>(imageView());
    if (!window || !image) return proposed;
    WindowSizeQuery query;
    query.proposed = proposed;
    query.imageSize = sizeOf(image->image());
    query.editor = editorKind();
    query.editing = editController_ != nullptr;
    // All that surrounds the image during an edit, taken from the present layout: a window of 902
    // x 541 with an image of 700 x 500 has a chrome of 202 x 41.
    if (query.editing) query.chrome = QSizeF(window->size() - image->size());
    query.useContentSize = useContentSize;
    query.contentSize = QSizeF(window->size());
    return lumatex::constrainedWindowSize(query);
}

// Refuses while an overlay exists: the edit has to be applied or cancelled before its window may
// go.
bool FilterPreviewViewController::windowShouldClose(QWidget*) {
    return !editView_;
}

QSize FilterPreviewViewController::windowDidResize(QWidget* window, QSize size) {
    return constrainedWindowSize(window, false, QSizeF(size)).toSize();
}

// ---- Reports ----

void FilterPreviewViewController::processAction(QObject*, const ChangeDictionary& changeDict) {
    const auto found = changeDict.find(FilterSet::ActionKey);
    // A dictionary without an action gives an empty string, which matches neither mask action and
    // is therefore forwarded.
    const std::string action = found == changeDict.end() ? std::string() : found->second;
    const bool maskOn = action == std::string(EditImageFilterViewController::maskPrefix) + "on";
    const bool maskOff = action == std::string(EditImageFilterViewController::maskPrefix) + "off";
    if ((maskOn || maskOff) && currentViewController_) {
        currentViewController_->setShowMask(maskOn);
        currentViewController_->scheduleImageUpdate();
        return;
    }
    if (delegate_) delegate_->processAction(this, changeDict);
}

// The delegate does the zooming. The image may then have a new place or size, so the overlay is
// fitted afterwards; without an overlay that call does nothing.
void FilterPreviewViewController::plusControlAction(QObject*) {
    if (delegate_) delegate_->plusControlAction(this);
    fitEditView();
}

void FilterPreviewViewController::minusControlAction(QObject*) {
    if (delegate_) delegate_->minusControlAction(this);
    fitEditView();
}

QAbstractButton* FilterPreviewViewController::plusControl() const {
    const auto* child = currentChild();
    return child ? child->plusButton() : nullptr;
}

QAbstractButton* FilterPreviewViewController::minusControl() const {
    const auto* child = currentChild();
    return child ? child->minusButton() : nullptr;
}

bool FilterPreviewViewController::editorViewControllerShouldApply(EditorViewController*) {
    return true;
}

// The crop is written to the filter before the delegate hears of the end, so the delegate already
// finds the new crop there. This method does not close the editor itself.
void FilterPreviewViewController::editorViewControllerDidApply(EditorViewController*) {
    const auto filter = imageFilter();
    if (filter && filter->canCrop())
        if (auto* crop = qobject_cast<CropView*>(editView_.data())) filter->setCrop(surfkit::Crop(crop->curvePoints()));
    if (delegate_) delegate_->processAction(this, FilterSet::action(FilterSet::ChangedHint::processAction, "Edit.off"));
}

// The overlay may refuse the cancel; with no overlay nothing stands against it.
bool FilterPreviewViewController::editorViewControllerShouldCancel(EditorViewController*) {
    return editView_ ? editView_->shouldCancel() : true;
}

void FilterPreviewViewController::editorViewControllerDidCancel(EditorViewController*) {
    // Focus is taken away before the cancel is reported, but only from a widget in this view's
    // window; a widget focused in another window keeps it.
    if (QWidget* focused = QApplication::focusWidget();
        focused && isViewLoaded() && focused->window() == view()->window())
        focused->clearFocus();
    if (delegate_)
        delegate_->processAction(this, FilterSet::action(FilterSet::ChangedHint::processAction, "Edit.cancel"));
}

void FilterPreviewViewController::editorViewControllerDidResizeContent(EditorViewController* editor) {
    QWidget* panel = editor ? editor->rightContent() : nullptr;
    if (!panel) return;
    QWidget* editorView = editor->view();
    // Read before the panel is toggled, because the old state decides the sign of the width
    // change: showing the panel widens the editor by the panel's width, hiding it narrows it by as
    // much. isHidden() looks at the panel's own flag and so is right even while the window is not
    // visible.
    const bool wasHidden = panel->isHidden();
    const int width = editorView->width() + (wasHidden ? cropPanelWidth : -cropPanelWidth);
    panel->setHidden(!wasHidden);
    editorView->resize(width, editorView->height());
    if (QWidget* window = editorView->window(); window != editorView) window->adjustSize();
}

// The previews must take the change first, since updateCropInfo() reads the crop size from them.
void FilterPreviewViewController::cropViewDidChange(CropView* sender) {
    if (cropPreviewController_) cropPreviewController_->cropViewDidChange(sender);
    updateCropInfo();
}

MagnifyViewDelegate* FilterPreviewViewController::magnifyViewDelegate() const {
    return dynamic_cast<MagnifyImageView*>(imageView());
}

// Also called for mask edits, where it refreshes the toolbar and the zoom buttons and stops before
// the label because there are no crop previews.
void FilterPreviewViewController::updateCropInfo() {
    if (!editController_) return;
    editController_->updateToolbar();
    if (editController_->plusButton()) editController_->plusButton()->setVisible(presentingAsPopover_);
    if (editController_->minusButton()) editController_->minusButton()->setVisible(presentingAsPopover_);
    if (!cropPreviewController_ || !editController_->labelField()) return;
    // The casts cut a fraction instead of rounding: a width of 1920.7 would be shown as 1920. With
    // no crop size the label keeps its text.
    if (const auto size = cropPreviewController_->cropSize())
        editController_->labelField()->setText(QStringLiteral("%1 x %2 Pixel")
                                                   .arg(static_cast<long long>(size->width()))
                                                   .arg(static_cast<long long>(size->height())));
}

// ---- Editing ----

QList<QPointer<QWidget>> FilterPreviewViewController::controlButtons() const {
    // Guarded pointers, since the overlay keeps the list while the buttons belong to the
    // controllers: a deleted button turns into null there. Buttons the child lacks are left out.
    QList<QPointer<QWidget>> buttons;
    const auto* child = currentChild();
    if (!child) return buttons;
    for (QWidget* button : {static_cast<QWidget*>(child->minusButton()), static_cast<QWidget*>(child->plusButton()),
                            static_cast<QWidget*>(child->maskButton()), static_cast<QWidget*>(child->editButton())})
        if (button) buttons << button;
    return buttons;
}

// Prepares the overlay in a fixed order: controls and working size, then its place over the image,
// and last the filter, so that it receives the filter when it already has its geometry. The
// working size is the image's pixel size, or the view's size while there is no image.
void FilterPreviewViewController::layoutEditView(EditView* overlay, const surfkit::ImageFilterPtr& filter) {
    if (overlay) {
        overlay->setControls(controlButtons());
        const auto* image = dynamic_cast<MagnifyImageView*>(imageView());
        overlay->prepareEditing(image && !image->image().isNull() ? QSizeF(image->image().size())
                                                                  : QSizeF(view()->size()));
    }
    fitEditView();
    if (overlay) overlay->setRepresentedObject(filter);
}

// Lays the overlay over the drawn image, not over the whole image view. It asks the default
// controller's image view even during an edit, because that widget is the one moved into the
// editor. With an empty image rectangle the overlay stays where it was.
void FilterPreviewViewController::fitEditView() {
    if (!editView_) return;
    auto* image = defaultController_ ? defaultController_->magnifyImageView() : nullptr;
    if (!image) return;
    const QRectF rect = image->imageRect();
    if (rect.isEmpty()) return;
    const QPointF inset = image->inset();
    // The overlay reaches past the image by the inset on each side: with a converted rectangle of
    // 400 x 300 and an inset of 10 it measures 420 x 320. This gives crop handles on the image's
    // edge room to be drawn and grabbed.
    const QRectF grown = image->toQt(rect).adjusted(-inset.x(), -inset.y(), inset.x(), inset.y());
    editView_->setGeometry(image->mapTo(image->parentWidget(), grown.topLeft().toPoint()).x(),
                           image->mapTo(image->parentWidget(), grown.topLeft().toPoint()).y(), qRound(grown.width()),
                           qRound(grown.height()));
    editView_->raise();
}

// Works on the default controller's buttons whichever controller is current; beginEditing() uses
// it to hide them and restoreDefaultView() to bring back those the filter needs.
void FilterPreviewViewController::showButtons(bool minus, bool plus, bool mask, bool edit) {
    EditImageFilterViewController* child = defaultController_;
    if (child->minusButton()) child->minusButton()->setVisible(minus);
    if (child->plusButton()) child->plusButton()->setVisible(plus);
    if (child->maskButton()) child->maskButton()->setVisible(mask);
    if (child->editButton()) child->editButton()->setVisible(edit);
}

// Builds overlay and editor, moves the image area over and then presents the editor in one of two
// ways. Does nothing without a filter. The matching endEditing() relies on editedContent_ being
// set here.
void FilterPreviewViewController::beginEditing() {
    const auto filter = imageFilter();
    // An edit already running keeps its editor (a second photo for a running import asks again).
    if (!filter || editedContent_) return;
    view();
    if (filter->canCrop())
        if (const auto source = filter->sourceImage()) {
            // A crop is made on a reduced copy of the source photo, not on the rendered map;
            // restoreDefaultView() puts the filter's result back afterwards.
            const auto reduced = platform::imaging::downScaleTo(source, 1024);
            const QSizeF size(reduced->width(), reduced->height());
            // Taken while the editor is normally not made yet, so preferredContentSize() gives the
            // bare image area without the editor's extra.
            contentSize_ = aspectSize(size, preferredContentSize());
            applyContentSize();
            defaultController_->setBackingImage(mapImage(reduced));
        }
    if (!editController_) {
        editController_ = new EditorViewController;
        editController_->setBrushViewControllerFactory(brushFactory_ ? brushFactory_
                                                                     : [] { return std::make_unique<BrushPopover>(); });
        editController_->view();
    }
    editController_->setRepresentedObject(filter);

    EditView* overlay = nullptr;
    MagnifyImageView* image = defaultController_->magnifyImageView();
    if (filter->useMask()) {
        // Painting needs a mask to paint on. A filter without one gets a new grey mask, which
        // takes over the filter's crop before it is attached.
        if (!filter->imageFilterMask()) {
            auto mask = std::make_shared<surfkit::ImageFilterMask>(surfkit::FilterImageFile(std::nullopt, true),
                                                                   platform::imaging::ColorModel::grey);
            mask->setCrop(filter->crop());
            filter->setImageFilterMask(mask);
        }
        overlay = canvasFactory_ ? canvasFactory_() : new MaskCanvasView;
        overlay->setShowHelp(true);
        // The image and the mask toggle are copied from the controller still on show, so the
        // editor opens with the same picture; this has to happen before the editor becomes
        // current.
        editController_->setBackingImage(currentViewController_ ? currentViewController_->backingImage() : QImage());
        editController_->setShowMask(currentViewController_ && currentViewController_->showMask());
        editController_->scheduleImageUpdate();
    } else if (filter->canCrop()) {
        auto* crop = new CropView;
        crop->setCropDelegate(this);
        // An earlier crop is taken up again; without one the crop view keeps the points it starts
        // with.
        if (const auto stored = filter->crop()) crop->setCurvePoints(stored->cropPoints);
        cropPreviewController_ = new CropPreviewController;
        cropPreviewController_->setMovePointerDelegate(crop);
        overlay = crop;
    }
    if (overlay) {
        // An overlay left from before is ended and deleted first, because the member is about to
        // point to the new one.
        if (editView_) {
            editView_->editingEnded();
            delete editView_.data();
        }
        editView_ = overlay;
        overlay->setDelegate(this);
        editController_->setIsEditing(true);
        if (filter->canCrop() && image) {
            image->setInset(QPointF(10, 10));
            image->applyInsetToCell();
        }
        overlay->setParent(defaultController_->contentView());
        // setParent() hides a widget, so it has to be shown again explicitly.
        overlay->show();
    }
    layoutEditView(editView_, filter);

    QWidget* content = defaultController_->contentView();
    if (!content) return;
    showButtons(false, false, false, false);
    // From here on the edit counts as running: another beginEditing() returns early, and
    // applyContentSize() leaves the content's minimum size alone. It must be set before the
    // content is fitted to the screen.
    editedContent_ = content;
    if (content->parentWidget() && content->parentWidget()->layout())
        content->parentWidget()->layout()->removeWidget(content);
    content->setParent(nullptr);
    fitEditorToScreen(content, editorKindOf(filter));
    editController_->setDelegate(this);
    editController_->replaceLeftContent(content);
    QWidget* panel = editController_->rightContent();
    if (panel) panel->setHidden(!filter->canCrop());
    if (cropPreviewController_ && panel) {
        QWidget* previews = cropPreviewController_->view();
        // The previews' view is loaded before they receive the filter, and both happen before the
        // view goes into the side panel.
        cropPreviewController_->setRepresentedObject(filter);
        previews->setParent(panel);
        if (!panel->layout()) new QVBoxLayout(panel);
        panel->layout()->setContentsMargins(0, 0, 0, 0);
        panel->layout()->addWidget(previews);
        previews->show();
    }
    // The content has moved and may have been shrunk since the first layout, so the overlay is
    // fitted again.
    fitEditView();
    updateCropInfo();
    addChildViewController(editController_);

    // In a popover the editor becomes current only in enterEditMode(), after the fade; in a window
    // of its own it becomes current right below.
    if (presentingAsPopover_) {
        stack_->addWidget(editController_->view());
        fade(defaultController_->view(), editController_->view(), [this] { enterEditMode(); });
        return;
    }
    QWidget* hidden = view()->window();
    hiddenWindow_ = hidden;
    // The dialog gets the hidden window's parent and not that window itself, since a child dialog
    // would be tied to a window that is about to hide. Its close request takes the same path as
    // the Cancel button, including the overlay's right to refuse.
    auto* dialog = new EditorWindow(hidden->parentWidget(), [this] {
        if (editController_ && editorViewControllerShouldCancel(editController_))
            editorViewControllerDidCancel(editController_);
    });
    // The dialog must outlive its closing: endEditing() still uses it afterwards and disposes of
    // it itself.
    dialog->setAttribute(Qt::WA_DeleteOnClose, false);
    auto* layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(editController_->view());
    dialog->setWindowTitle(hidden->windowTitle());
    dialog->setGeometry(hidden->geometry());
    editorWindow_ = dialog;
    hidden->hide();
    updateCropInfo();
    currentViewController_ = editController_;
    // Grown by the editor's panels from the hidden window's frame, and kept on that window's screen.
    surfkit::ui::setFittedGeometry(
        dialog, QRect(dialog->pos(), preferredContentSize().toSize().expandedTo(dialog->minimumSizeHint())));
    // open() returns at once, unlike exec(), so the overlay can be given the focus right after it.
    dialog->open();
    if (editView_) editView_->setFocus();
}

// Runs when the fade to the editor is over, and returns if the editor has gone in the meantime.
// Only a crop blocks input to other windows; a mask edit leaves them usable.
void FilterPreviewViewController::enterEditMode() {
    if (!editController_) return;
    currentViewController_ = editController_;
    updateCropInfo();
    if (!editView_ || !editView_->window()) return;
    if (cropPreviewController_) setModalRun(true);
    editView_->setFocus();
}

// Takes the edit apart in the reverse direction: overlay, image area, then the presentation. A
// second call finds editedContent_ null and returns, so ending twice does no harm.
void FilterPreviewViewController::endEditing() {
    if (!editController_ || !editController_->leftContent() || !editedContent_) return;
    // The previews report the pointer to the overlay until here; they may still see it leave after it is gone.
    if (cropPreviewController_) cropPreviewController_->setMovePointerDelegate(nullptr);
    // The overlay is a child of the content and would travel back with it, so it is deleted before
    // the content moves. The filter is taken from it first.
    if (editView_) {
        editView_->editingEnded();
        editView_->setControls({});
        editView_->setRepresentedObject(nullptr);
        delete editView_.data();
        editView_ = nullptr;
    }
    editController_->setIsEditing(false);
    if (EditImageFilterViewController* child = currentChild(); child && child->editButton())
        child->editButton()->setChecked(false);
    QWidget* content = editedContent_;
    editedContent_ = nullptr;
    if (editController_->contentStackView()) editController_->contentStackView()->removeWidget(content);
    // Undoes the fixed size from fitEditorToScreen(); otherwise the image area could not follow
    // its window any more.
    content->setMinimumSize(0, 0);
    content->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    QWidget* host = defaultController_->view();
    content->setParent(host);
    if (auto* column = qobject_cast<QVBoxLayout*>(host->layout())) column->insertWidget(0, content, 1);
    content->show();
    defaultController_->setDelegate(this);
    if (MagnifyImageView* image = defaultController_->magnifyImageView()) {
        image->setInset(QPointF(0, 0));
        image->applyInsetToCell();
    }
    if (presentingAsPopover_) {
        // Input to other windows is let through again before the fade starts, not after it.
        setModalRun(false);
        fade(editController_->view(), defaultController_->view(), [this] { restoreDefaultView(); });
        return;
    }
    if (editorWindow_) {
        // The editor's view is taken out first, because the dialog would delete it as its child
        // while restoreDefaultView() still needs it.
        editController_->view()->setParent(nullptr);
        static_cast<EditorWindow*>(editorWindow_.data())->closeForGood();
        // Deleted later rather than now, since this may run inside the dialog's own close event
        // when that led to the cancel.
        editorWindow_->deleteLater();
        editorWindow_ = nullptr;
    }
    if (hiddenWindow_) hiddenWindow_->show();
    // Queued because the call may come from the editor itself, which restoreDefaultView() lets go.
    QTimer::singleShot(0, this, [this] { restoreDefaultView(); });
}

void FilterPreviewViewController::restoreDefaultView() {
    // Both answers come from the controller shown so far and must be read before the default one
    // takes its place, or the mask toggle set in the editor would be lost.
    const bool mask = currentViewController_ && currentViewController_->showMask();
    const bool hadImageView = currentViewController_ && currentViewController_->imageView();
    currentViewController_ = defaultController_;
    if (cropPreviewController_) {
        cropPreviewController_->setRepresentedObject(surfkit::ui::RepresentedObject());
        surfkit::ui::ViewControllerPtr gone(cropPreviewController_);
        cropPreviewController_ = nullptr;
    }
    if (editController_) {
        // The editor leaves the child list and the stack before it is let go, so neither refers to
        // a controller or view that no longer exists.
        removeChildViewController(editController_);
        if (stack_) stack_->removeWidget(editController_->view());
        surfkit::ui::ViewControllerPtr gone(editController_);
        editController_ = nullptr;
    }
    if (const auto filter = imageFilter()) {
        if (filter->canCrop()) {
            defaultController_->setBackingImage(mapImage(filter->filteredImage(0)));
            showButtons(presentingAsPopover_, presentingAsPopover_, false, true);
        } else if (filter->useMask()) {
            // The filter's result is rendered anew so that it includes the edit, and the mask
            // display and its button take the state they had in the editor.
            defaultController_->setBackingImage(mapImage(filter->filteredImage(0)));
            showButtons(presentingAsPopover_, presentingAsPopover_, true, true);
            defaultController_->setShowMask(mask);
            defaultController_->scheduleImageUpdate();
            if (defaultController_->maskButton()) defaultController_->maskButton()->setChecked(mask);
        } else {
            showButtons(true, true, false, false);
        }
    }
    if (defaultController_->editButton()) defaultController_->editButton()->setChecked(false);
    // The editor is gone by now, so preferredContentSize() is the image area alone and the window
    // loses the space the panels took.
    if (!presentingAsPopover_ && hadImageView && contentSize_)
        view()->window()->resize(preferredContentSize().toSize());
    // A popover takes its size from the content: with the editor gone from the stack, the map's own size again.
    if (presentingAsPopover_)
        if (QWidget* host = view()->window(); host && host != view()) host->adjustSize();
}

// ---- Presentation ----

void FilterPreviewViewController::fade(QWidget* from, QWidget* to, std::function<void()> completion) {
    // Shared by both ways out. The completion runs a turn later, after the stack has switched, and
    // is dropped if this controller is destroyed before then.
    auto finish = [this, to, completion = std::move(completion)] {
        if (stack_) stack_->setCurrentWidget(to);
        to->setGraphicsEffect(nullptr);
        QTimer::singleShot(0, this, completion);
    };
    // An invisible view has nothing to fade: the switch happens at once, yet the completion still
    // comes a turn later as in the animated case.
    if (!from->isVisible()) {
        finish();
        return;
    }
    auto* effect = new QGraphicsOpacityEffect(from);
    from->setGraphicsEffect(effect);
    auto* animation = new QPropertyAnimation(effect, "opacity", this);
    animation->setDuration(fadeMilliseconds);
    animation->setStartValue(1.0);
    animation->setEndValue(0.0);
    connect(animation, &QPropertyAnimation::finished, this, [from, finish] {
        // Removing the effect also deletes it, since the widget owns it; the view is then fully
        // opaque when it is shown the next time.
        from->setGraphicsEffect(nullptr);
        finish();
    });
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

// Repeating the present state changes nothing, so endEditing() and the destructor can switch it
// off without knowing whether it was on.
void FilterPreviewViewController::setModalRun(bool running) {
    if (running == modalRun_) return;
    modalRun_ = running;
    if (running)
        qApp->installEventFilter(this);
    else
        qApp->removeEventFilter(this);
}

// Installed on the application, so it sees events for objects in other windows too. Returning true
// swallows the event: a mouse press on a widget of another window is dropped, while one in this
// view's window passes, as do events for objects that are not widgets.
bool FilterPreviewViewController::eventFilter(QObject* watched, QEvent* event) {
    if (!modalRun_ || !isInputEvent(event->type()) || !isViewLoaded()) return false;
    auto* widget = qobject_cast<QWidget*>(watched);
    if (!widget) return false;
    return widget->window() != view()->window();
}

} // namespace lumatex
