/*
 * Builds the editor for cropping and mask painting: a toolbar with the controls of both modes
 * above a replaceable left content and a side panel. updateToolbar shows the controls that suit
 * the filter, and replaceLeftContent swaps in the widget whose direct children are searched for
 * the image, canvas and crop views. Apply and cancel first ask the owner and then tell it. The
 * ratio and grid choices are kept in the user defaults and put back on the controls in
 * viewDidLoad.
 */
#include "Lumatex/Lumatex/ImageFilterEditor/EditorViewController.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QTimer>
#include <QVBoxLayout>

#include "Platform/Foundation/UserDefaults.h"
#include "SurfkitUI/Controls/PaletteIcon.h"

namespace lumatex {

using platform::foundation::UserDefaults;

// Lightness runs from 0 to 1: a grey window colour of 51 out of 255 gives 0.2 and counts as dark,
// while 0.5 or more counts as light.
bool isDarkPalette(const QPalette& palette) {
    return palette.color(QPalette::Window).lightnessF() < 0.5;
}

void EditorEffectView::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // Only the first palette change is recorded. The palette that viewDidLoad sets from this
    // record therefore does not overwrite it.
    if (event->type() == QEvent::PaletteChange && !appearance_) appearance_ = palette();
}

EditorViewController::EditorViewController(QObject* parent) : EditImageFilterViewController(parent) {}

EditorViewController::~EditorViewController() = default;

QWidget* EditorViewController::loadView() {
    auto* background = new EditorEffectView;
    background->setAutoFillBackground(true);
    backgroundView_ = background;
    auto* column = new QVBoxLayout(background);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* toolbar = new QWidget(background);
    toolbar->setFixedHeight(toolbarHeight);
    toolbarStackView_ = new QHBoxLayout(toolbar);
    toolbarStackView_->setContentsMargins(8, 4, 8, 4);
    // Tight enough that the crop controls with their size label keep their text in an editor as narrow as a small
    // screen at twice the scale (640 points) with a desktop's larger font.
    toolbarStackView_->setSpacing(4);
    const auto button = [toolbar](const QString& text, const QString& name, bool checkable) {
        auto* b = new QToolButton(toolbar);
        b->setText(text);
        b->setObjectName(name);
        b->setCheckable(checkable);
        return b;
    };
    applyButton_ = button(QStringLiteral("Apply"), QStringLiteral("applyButton"), false);
    cancelButton_ = button(QStringLiteral("Cancel"), QStringLiteral("cancelButton"), false);
    ratioControl_ = new surfkit::ui::SegmentedControl(toolbar);
    // Segment 0 is the free crop and segment 1 keeps the ratio; applyRatio and the stored setting
    // both rely on this order.
    ratioControl_->setSegmentCount(2);
    ratioControl_->setLabel(QStringLiteral("Free"), 0);
    ratioControl_->setLabel(QStringLiteral("Keep Ratio"), 1);
    drawGridButton_ = button(QStringLiteral("Grid"), QStringLiteral("drawGridButton"), true);
    labelField_ = new QLabel(toolbar);
    labelField_->setObjectName(QStringLiteral("labelField"));
    labelField_->setMinimumWidth(90);
    drawModeControl_ = new surfkit::ui::SegmentedControl(toolbar);
    // drawModeAction casts the segment index straight to CanvasDrawMode, so the order of these
    // labels must follow the values of that enum.
    drawModeControl_->setSegmentCount(3);
    drawModeControl_->setLabel(QStringLiteral("Dodge"), 0);
    drawModeControl_->setLabel(QStringLiteral("Burn"), 1);
    drawModeControl_->setLabel(QStringLiteral("Erase"), 2);
    drawModeControl_->setSelectedSegment(0);
    configBrushButton_ = button(QStringLiteral("Brush"), QStringLiteral("configBrushButton"), false);
    toggleRightContentButton_ = button(QStringLiteral("Preview"), QStringLiteral("toggleRightContentButton"), false);
    toggleRightContentButton_->setToolTip(QStringLiteral("Show or Hide the Crop Preview"));

    QHBoxLayout* bar = makeControlBar();
    // The toolbar has its own margins, so those of the nested bar are removed.
    bar->setContentsMargins(0, 0, 0, 0);
    toolbarStackView_->addWidget(applyButton_);
    toolbarStackView_->addWidget(cancelButton_);
    toolbarStackView_->addSpacing(8);
    toolbarStackView_->addWidget(ratioControl_);
    toolbarStackView_->addWidget(drawGridButton_);
    toolbarStackView_->addWidget(labelField_);
    toolbarStackView_->addWidget(drawModeControl_);
    toolbarStackView_->addWidget(configBrushButton_);
    // The bar takes the spare width, which pushes the preview button to the right end.
    toolbarStackView_->addLayout(bar, 1);
    toolbarStackView_->addWidget(toggleRightContentButton_);
    column->addWidget(toolbar);

    contentStackView_ = new QHBoxLayout;
    contentStackView_->setContentsMargins(0, 0, 0, 0);
    contentStackView_->setSpacing(0);
    leftContent_ = new QWidget(background);
    leftContent_->setObjectName(QStringLiteral("leftContent"));
    // A starting size for the empty placeholder; replaceLeftContent puts a widget fixed at its own
    // size in its place.
    leftContent_->setFixedSize(512, 512);
    rightContent_ = new QWidget(background);
    rightContent_->setObjectName(QStringLiteral("rightContent"));
    rightContent_->setFixedWidth(sidePanelWidth);
    contentStackView_->addWidget(leftContent_);
    contentStackView_->addWidget(rightContent_);
    // Content narrower than the toolbar stays at the left.
    contentStackView_->addStretch(1);
    column->addLayout(contentStackView_, 1);

    connect(applyButton_, &QToolButton::clicked, this, [this] { applyAction(); });
    connect(cancelButton_, &QToolButton::clicked, this, [this] { cancelAction(); });
    connect(ratioControl_, &surfkit::ui::SegmentedControl::segmentClicked, this,
            [this] { ratioAction(ratioControl_->selectedSegment()); });
    connect(drawGridButton_, &QToolButton::clicked, this, [this] { drawGridAction(drawGridButton_); });
    connect(drawModeControl_, &surfkit::ui::SegmentedControl::segmentClicked, this,
            [this] { drawModeAction(drawModeControl_->selectedSegment()); });
    connect(configBrushButton_, &QToolButton::clicked, this, [this] { configBrushAction(); });
    connect(toggleRightContentButton_, &QToolButton::clicked, this, [this] { toogleRightContent(); });
    return background;
}

void EditorViewController::viewDidLoad() {
    EditImageFilterViewController::viewDidLoad();
    // This only sets the control. A crop view gets the ratio later, when replaceLeftContent calls
    // applyRatio with the selected segment.
    ratioControl_->setSelectedSegment(static_cast<int>(UserDefaults::standard().integer(cropRatioKey)));
    drawGridButton_->setChecked(UserDefaults::standard().boolValue(drawCropGridKey));
    // The recorded palette goes on before the darkness test, so that the image names are chosen
    // for the palette in use.
    if (backgroundView_->appearance()) backgroundView_->setPalette(*backgroundView_->appearance());
    const bool dark = isDarkPalette(backgroundView_->palette());
    QToolButton* mask = maskButton();
    mask->setProperty("imageName", QString::fromLatin1(dark ? maskOffLightImage : maskOffImage));
    mask->setProperty("alternateImageName", QString::fromLatin1(dark ? maskOnLightImage : maskOnImage));
    // The images' ink is the palette's text colour, so the light images for a dark appearance are the same drawings.
    mask->setIcon(
        surfkit::ui::paletteImage("Lumatex", QString::fromLatin1(maskOffImage), QString::fromLatin1(maskOnImage)));
    mask->setToolButtonStyle(Qt::ToolButtonIconOnly);
}

// Looks at direct children only, in the order of the child list, and returns the first of the
// wanted type; a view nested deeper is not found. Callers check leftContent_ first, since it is
// null until the view is loaded.
template <class T> T* EditorViewController::firstInLeftContent() const {
    Q_ASSERT(leftContent_);
    for (QObject* child : leftContent_->children())
        if (auto* found = qobject_cast<T*>(child)) return found;
    return nullptr;
}

QWidget* EditorViewController::imageView() const {
    return magnifyImageView();
}

MagnifyImageView* EditorViewController::magnifyImageView() const {
    return leftContent_ ? firstInLeftContent<MagnifyImageView>() : nullptr;
}

CanvasView* EditorViewController::canvasView() const {
    return leftContent_ ? firstInLeftContent<CanvasView>() : nullptr;
}

CropView* EditorViewController::cropView() const {
    return leftContent_ ? firstInLeftContent<CropView>() : nullptr;
}

// The flag changes at once, while the overlay and the edit button follow on a later turn of the
// event loop. By then leftContent_ may be another widget, and the one present at that time is
// used. With this object as the timer's context, the callback is dropped if the controller is
// destroyed first.
void EditorViewController::setIsEditing(bool editing) {
    isEditing_ = editing;
    QTimer::singleShot(0, this, [this, editing] {
        if (!editing)
            if (auto* overlay = qobject_cast<EditView*>(leftContent_.data())) overlay->editingEnded();
        if (editButton()) editButton()->setChecked(editing);
    });
}

// A filter that can crop gets the crop controls even if it also uses a mask; one that does neither
// leaves the toolbar as it is. The base updateImage also sets the mask button's visibility, by
// whether a mask has been painted, so the later of the two calls decides.
void EditorViewController::updateToolbar() {
    const auto filter = imageFilter();
    if (!filter || !isViewLoaded()) return;
    if (filter->canCrop()) {
        maskButton()->hide();
        drawModeControl_->hide();
        configBrushButton_->hide();
        drawGridButton_->show();
        if (CropView* crop = cropView()) {
            // The crop view may have been swapped in since the button was last pressed, so it is
            // given the button's state here.
            crop->setDrawGrid(drawGridButton_->isChecked());
            crop->update();
        }
        labelField_->show();
        ratioControl_->show();
    } else if (filter->useMask()) {
        maskButton()->show();
        drawModeControl_->show();
        configBrushButton_->show();
        drawGridButton_->hide();
        labelField_->hide();
        ratioControl_->hide();
    }
}

// Segment 0 gives unconstrained and any other gives keepRatio; oneByOne is not reached from this
// control. Without a crop view nothing happens.
void EditorViewController::applyRatio(int segment) {
    if (CropView* crop = cropView()) {
        crop->setCropRatio(segment == 0 ? CropRatio::unconstrained : CropRatio::keepRatio);
        crop->updateSavedAspect();
    }
}

void EditorViewController::replaceLeftContent(QWidget* content) {
    // Loads the view if needed, because the stack and the ratio control used below are made in
    // loadView.
    view();
    if (!content) return;
    // The content is frozen at its present size, so the caller must size it before handing it
    // over. windowWillResize builds on that size.
    content->setFixedSize(content->size());
    // The position is read before the old widget leaves the layout, so that the new one lands to
    // the left of the side panel. If the old one is not in the layout, indexOf gives -1 and the
    // insertion below uses 0.
    const int index = contentStackView_->indexOf(leftContent_);
    if (leftContent_ && leftContent_ != content) {
        contentStackView_->removeWidget(leftContent_);
        leftContent_->hide();
        leftContent_->deleteLater();
    }
    contentStackView_->insertWidget(std::max(index, 0), content);
    content->show();
    // Must come before the cropView call, which searches the children of leftContent_.
    leftContent_ = content;
    if (cropView()) applyRatio(ratioControl_->selectedSegment());
}

void EditorViewController::ratioAction(int selectedSegment) {
    applyRatio(selectedSegment);
    // Stored even when there is no crop view, unlike the grid setting, which is stored only once
    // the checks in drawGridAction have passed.
    UserDefaults::standard().setInteger(cropRatioKey, selectedSegment);
}

void EditorViewController::drawGridAction(QAbstractButton* sender) {
    const auto filter = imageFilter();
    CropView* crop = cropView();
    if (!filter || !filter->canCrop() || !crop || !sender) return;
    crop->setDrawGrid(sender->isChecked());
    crop->update();
    UserDefaults::standard().setBool(drawCropGridKey, sender->isChecked());
}

void EditorViewController::drawModeAction(int selectedSegment) {
    const auto filter = imageFilter();
    // A crop view in the left content rules out painting, even if a canvas is there too.
    CanvasView* canvas = cropView() ? nullptr : canvasView();
    if (!filter || !filter->useMask() || !canvas) return;
    // Keeps the cast below within the three segments; -1 or 3 is refused.
    if (selectedSegment < 0 || selectedSegment > 2) return;
    canvas->setCurrentDrawMode(static_cast<CanvasDrawMode>(selectedSegment));
    canvas->updateBrushCursor();
    if (brushViewController_ && brushViewController_->isPopoverShown()) {
        brushViewController_->setDontClose(true);
        // Read after the mode has changed, so that the open brush panel gets the brush now in use.
        brushViewController_->setBrush(canvas->currentBrush());
    }
}

void EditorViewController::configBrushAction() {
    const auto filter = imageFilter();
    CanvasView* canvas = canvasView();
    if (!filter || !filter->useMask() || !canvas) return;
    // The brush panel is made on first use and then kept; a press while it is open closes it.
    if (!brushViewController_) {
        if (!brushFactory_) return; // the brush settings are not available in this build
        brushViewController_ = brushFactory_();
        if (!brushViewController_) return;
    }
    if (brushViewController_->isPopoverShown()) {
        brushViewController_->closePopover();
        return;
    }
    brushViewController_->showPopover(configBrushButton_);
    brushViewController_->setBrush(canvas->currentBrush());
    // Set at every opening, since replaceLeftContent may have brought in another canvas since the
    // last one.
    brushViewController_->setCanvasDelegate(canvas);
}

// Null when there is no delegate or when it is not an editor's owner; apply, cancel and the
// preview toggle then send nothing.
EditorViewControllerDelegate* EditorViewController::editorDelegate() const {
    return dynamic_cast<EditorViewControllerDelegate*>(delegate());
}

void EditorViewController::applyAction() {
    if (applyButton_) {
        // setChecked has no effect on a button that is not checkable, so this comes first.
        applyButton_->setCheckable(true);
        applyButton_->setChecked(true);
    }
    // The owner hears of the apply only after it has agreed; cancelAction keeps the same order.
    if (auto* owner = editorDelegate(); owner && owner->editorViewControllerShouldApply(this))
        owner->editorViewControllerDidApply(this);
}

void EditorViewController::cancelAction() {
    if (auto* owner = editorDelegate(); owner && owner->editorViewControllerShouldCancel(this))
        owner->editorViewControllerDidCancel(this);
}

void EditorViewController::toogleRightContent() {
    if (auto* owner = editorDelegate()) owner->editorViewControllerDidResizeContent(this);
}

// Ignores the proposed size and answers from the left content. For a mask filter with content of
// 640 by 480 the width stays 640 and the height is 480 plus the toolbar; a crop filter also adds
// the side panel's width.
QSize EditorViewController::windowWillResize(QSize) const {
    const QSize content = leftContent_ ? leftContent_->size() : QSize();
    const auto filter = imageFilter();
    if (filter && filter->canCrop()) return content + QSize(sidePanelWidth, toolbarHeight);
    if (filter && filter->useMask()) return content + QSize(0, toolbarHeight);
    return content;
}

QList<QWidget*> EditorViewController::customWindowsToEnterFullScreen() const {
    // view() would load the view on demand, so this check keeps a mere query from creating it.
    if (!isViewLoaded()) return {};
    // A view that is not shown is in no window.
    QWidget* root = const_cast<EditorViewController*>(this)->view();
    if (!root->isVisible()) return {};
    return {root->window()};
}

void EditorViewController::updateImage() {
    // The base call sets whether the mask button is visible; the rest chooses the picture and the
    // button's state.
    EditImageFilterViewController::updateImage();
    MagnifyImageView* image = magnifyImageView();
    // When the mask is wanted but there is none, the backing image is shown; if that is empty too,
    // the present picture stays.
    const auto mask = showMask() ? maskImage() : std::nullopt;
    if (image) {
        if (mask)
            image->setImage(mask->image.scaled(mask->size.toSize()));
        else if (!backingImage().isNull())
            image->setImage(backingImage());
    }
    const auto filter = imageFilter();
    // setChecked does not emit clicked, so matching the button to the state sends no action to the
    // delegate.
    if (filter && filter->useMask() && maskButton()) maskButton()->setChecked(showMask());
}

} // namespace lumatex
