// The crop and mask editor: the content of the window in which the user crops the source photo (a filter that can
// crop) or paints a map's mask (a filter that uses a mask). It contributes the toolbar (apply, cancel, crop ratio,
// crop grid, draw mode, brush settings, mask toggle, an information label and the side-panel toggle), keeps the
// ratio and the grid under "CropRatio" and "DrawCropGrid", answers its window's size from its content, and reports
// apply, cancel and the side-panel toggle to its delegate. The overlays (crop view, canvas view) and the image
// content come from the filter preview, which lays them into the left content. Main thread only.
#pragma once

#include <QLabel>
#include <QPointer>
#include <QToolButton>
#include <memory>

#include "Lumatex/Lumatex/ImageFilterEditor/EditImageFilterViewController.h"
#include "Lumatex/Lumatex/ImageFilterEditor/ImageEditingTools.h"
#include "SurfkitUI/Controls/SegmentedControl.h"

class QHBoxLayout;

namespace lumatex {

class EditorViewController;

// What the editor asks of its owner; used only when the editor's delegate also adopts this interface.
class EditorViewControllerDelegate : public EditImageFilterViewControllerDelegate {
public:
    virtual bool editorViewControllerShouldApply(EditorViewController* editor) = 0;
    virtual void editorViewControllerDidApply(EditorViewController* editor) = 0;
    virtual bool editorViewControllerShouldCancel(EditorViewController* editor) = 0;
    virtual void editorViewControllerDidCancel(EditorViewController* editor) = 0;
    virtual void editorViewControllerDidResizeContent(EditorViewController* editor) = 0;
};

// The editor's background: it keeps the first palette it was given (the appearance the editor opened in).
class EditorEffectView : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;
    const std::optional<QPalette>& appearance() const { return appearance_; }

protected:
    void changeEvent(QEvent* event) override;

private:
    std::optional<QPalette> appearance_;
};

// Makes the brush settings controller the first time the brush button is used.
using BrushViewControllerFactory = std::function<std::unique_ptr<BrushViewController>()>;

class EditorViewController : public EditImageFilterViewController {
    Q_OBJECT
public:
    static constexpr const char* cropRatioKey = "CropRatio";
    static constexpr const char* drawCropGridKey = "DrawCropGrid";
    // What a crop adds to the image area (the side panel and the toolbar), and what a mask adds (the toolbar).
    static constexpr int sidePanelWidth = 202;
    static constexpr int toolbarHeight = 41;
    // The names of the mask button's images (the "Light" ones in a dark palette); the button carries the names
    // it shows in the properties "imageName" and "alternateImageName".
    static constexpr const char* maskOffImage = "MaskOff";
    static constexpr const char* maskOnImage = "MaskOn";
    static constexpr const char* maskOffLightImage = "MaskOffLight";
    static constexpr const char* maskOnLightImage = "MaskOnLight";

    explicit EditorViewController(QObject* parent = nullptr);
    ~EditorViewController() override;

    bool isEditing() const { return isEditing_; }
    // Takes effect on the edit button (and, at the end, on the overlay) one turn of the main queue later.
    void setIsEditing(bool editing);

    EditorEffectView* backgroundView() const { return backgroundView_; }
    QHBoxLayout* toolbarStackView() const { return toolbarStackView_; }
    QHBoxLayout* contentStackView() const { return contentStackView_; }
    QToolButton* applyButton() const { return applyButton_; }
    QToolButton* cancelButton() const { return cancelButton_; }
    surfkit::ui::SegmentedControl* ratioControl() const { return ratioControl_; }
    QToolButton* drawGridButton() const { return drawGridButton_; }
    QLabel* labelField() const { return labelField_; }
    surfkit::ui::SegmentedControl* drawModeControl() const { return drawModeControl_; }
    QToolButton* configBrushButton() const { return configBrushButton_; }
    QWidget* leftContent() const { return leftContent_; }
    QWidget* rightContent() const { return rightContent_; }
    QToolButton* toggleRightContentButton() const { return toggleRightContentButton_; }
    BrushViewController* brushViewController() const { return brushViewController_.get(); }
    void setBrushViewControllerFactory(BrushViewControllerFactory factory) { brushFactory_ = std::move(factory); }

    // The first magnifying image view, canvas view and crop view among the left content's direct children.
    QWidget* imageView() const override;
    MagnifyImageView* magnifyImageView() const;
    CanvasView* canvasView() const;
    CropView* cropView() const;

    // Shows the controls of the filter's kind.
    void updateToolbar();
    // The view becomes the image area (sized to its frame); a crop view in it takes the ratio of the control.
    void replaceLeftContent(QWidget* content);

    void configBrushAction();
    void drawGridAction(QAbstractButton* sender);
    void drawModeAction(int selectedSegment);
    void ratioAction(int selectedSegment);
    void applyAction();
    void cancelAction();
    void toogleRightContent();

    // The size of a window that holds the editor, whatever size is proposed.
    QSize windowWillResize(QSize proposed) const;
    QSize windowWillUseFullScreenContentSize(QSize proposed) const { return windowWillResize(proposed); }
    QList<QWidget*> customWindowsToEnterFullScreen() const;

    void updateImage() override;

protected:
    QWidget* loadView() override;
    void viewDidLoad() override;

private:
    EditorViewControllerDelegate* editorDelegate() const;
    template <class T> T* firstInLeftContent() const;
    void applyRatio(int segment);

    bool isEditing_ = false;
    QPointer<EditorEffectView> backgroundView_;
    QHBoxLayout* toolbarStackView_ = nullptr;
    QHBoxLayout* contentStackView_ = nullptr;
    QPointer<QToolButton> applyButton_, cancelButton_, drawGridButton_, configBrushButton_, toggleRightContentButton_;
    QPointer<surfkit::ui::SegmentedControl> ratioControl_, drawModeControl_;
    QPointer<QLabel> labelField_;
    QPointer<QWidget> leftContent_, rightContent_;
    std::unique_ptr<BrushViewController> brushViewController_;
    BrushViewControllerFactory brushFactory_;
};

// Whether a palette is dark (a window colour of lightness below one half).
bool isDarkPalette(const QPalette& palette);

} // namespace lumatex
