// One map of the selected material in the map collection: the item is bound to the map filter that produces the map
// (its represented object), shows the rendered map in an image well and its histogram under the tone curve, and
// turns every edit of its controls into a filter setting, a render on the shared render queue and, when the render
// is back, a change report to its delegate, which stores the setting in the document.
//
// The render road: reportChange() applies or captures the setting, asks the filter for a render in the background
// and starts the shared queue. The queue calls the handler on its worker; the worker hands the finished filter to
// the main thread and waits there until the item has shown the image (or the item has gone: an item that is
// destroyed drops its pending hand-overs, so closing a window during a render never waits for the render). The
// main thread itself never waits for a render. Main thread only, but for that handler.
#pragma once

#include <QCheckBox>
#include <QLabel>
#include <QPointer>
#include <QToolButton>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Lumatex/Lumatex/FilterViewController/ControlSlider.h"
#include "Lumatex/Lumatex/FilterViewController/CurveView.h"
#include "Lumatex/Lumatex/FilterViewController/HistogramView.h"
#include "Lumatex/Lumatex/FilterViewController/ImageItemDelegate.h"
#include "Lumatex/Lumatex/FilterViewController/ItemControlView.h"
#include "Lumatex/Lumatex/FilterViewController/SetValueViewController.h"
#include "Lumatex/Lumatex/ImageFilterEditor/FilterPreview.h"
#include "Lumatex/Lumatex/ImageFilterEditor/ImageFilterView.h"
#include "Platform/Foundation/NotificationCenter.h"
#include "SurfkitCore/PBRConfiguration/FilterSetting.h"
#include "SurfkitUI/Controls/ViewController.h"
#include "SurfkitUI/PBRInspector/PathImageView.h"

namespace lumatex {

class ImageItem : public surfkit::ui::ViewController,
                  public ImageFilterView,
                  public CurveViewDelegate,
                  public ItemControlViewDelegate,
                  public SetValueViewControllerDelegate {
    Q_OBJECT
public:
    // The change hints as the item passes them: the codes of FilterSet::ChangedHint in order, and 8 for none.
    enum Hint {
        cropEdited = 0,
        maskEdited,
        sourceChanged,
        curveEdited,
        controlEdited,
        filterSelected,
        filterChanged,
        processAction,
        noHint
    };
    static std::optional<surfkit::FilterSet::ChangedHint> changedHint(int code);

    static constexpr const char* identifier = "ImageItem";
    static constexpr int minimumWidth = 220;
    static constexpr int minimumHeight = 170;
    // The render size of a map that is not used.
    static constexpr int unusedRenderSize = 256;
    static constexpr const char* unknownObjectMessage = "ImageItem try to set unknown ImageFilter object: %1";

    explicit ImageItem(QObject* parent = nullptr);
    ~ImageItem() override;

    // --- Binding ---
    void setRepresentedObject(surfkit::ui::RepresentedObject object) override;
    surfkit::ImageFilterPtr imageFilter() const override;
    QWidget* imageView() const override { return imageWell_; }
    // The item's user-interface identifier: the raw value of its filter's map name once bound.
    const std::string& userInterfaceIdentifier() const { return userInterfaceIdentifier_; }

    // --- Outlets ---
    surfkit::ui::PathImageView* imageWell() const { return imageWell_; }
    QCheckBox* useButton() const { return useButton_; }
    QCheckBox* useAlternateFilterButton() const { return useAlternateFilterButton_; }
    ItemControlView* controlView() const { return controlView_; }
    ControlSlider* contrastSlider() const { return contrastSlider_; }
    QLabel* contrastValueLabel() const { return contrastValueLabel_; }
    HistogramView* curveView() const { return curveView_; }
    QToolButton* popUpButton() const { return popUpButton_; }
    QLabel* sliderLabel() const { return sliderLabel_; }
    QToolButton* filterMethodPopUpButton() const { return filterMethodPopUpButton_; }
    // The height of the control area under the image.
    double heightConstraint() const;
    void setHeightConstraint(double height);

    // --- State ---
    ImageItemDelegate* delegate() const { return delegate_; }
    void setDelegate(ImageItemDelegate* delegate) { delegate_ = delegate; }
    const std::optional<ChangeDictionary>& currentChangeDict() const { return currentChangeDict_; }
    bool needsUpdateSetting() const { return needsUpdateSetting_; }
    void setNeedsUpdateSetting(bool needs) { needsUpdateSetting_ = needs; }
    bool isUpdating() const { return isUpdating_; }
    void setIsUpdating(bool updating) { isUpdating_ = updating; }
    std::int64_t currentFilterMethod() const { return currentFilterMethod_; }
    double originalControlHeight() const { return originalControlHeight_; }
    double additionalControlHeight() const override { return additionalControlHeight_; }
    void setAdditionalControlHeight(double height) override { additionalControlHeight_ = height; }
    bool isSelected() const { return isSelected_; }
    void setSelected(bool selected) { isSelected_ = selected; }
    // The filter preview that shows this item, if any (held weakly: the owner clears it).
    FilterPreviewViewController* previewController() const { return previewController_; }
    void setPreviewController(FilterPreviewViewController* preview) { previewController_ = preview; }

    // --- Filter settings ---
    surfkit::FilterSetting filterSetting() const;
    void setFilterSetting(const std::optional<surfkit::FilterSetting>& setting);
    const std::optional<surfkit::FilterSetting>& storedFilterSetting() const { return filterSetting_; }
    surfkit::FilterSetting defaultFilterSetting() const;
    const surfkit::FilterSetting& zeroFilterSetting();
    void captureFilterSetting();

    // --- The edit road ---
    void reportChange(int hint, const std::optional<std::string>& action,
                      const std::optional<surfkit::FilterSetting>& setting, bool apply);
    void filterDidFinish(const surfkit::ImageFilterPtr& filter);
    void updateImage(ImageItem* forItem);
    void updateFromFilter(bool refilter);
    void showImage(const platform::imaging::BitmapPtr& image);
    // The largest side the map is rendered at: the filter's own when the map is used, else unusedRenderSize.
    int renderSize() const;
    // The image the well and the histogram show now.
    QImage shownImage() const;
    // Lets go of the hand-overs of renders still in flight (the window closes); later renders are not shown.
    void dropPendingRenders();

    bool isEditable() const;
    bool acceptsFirstResponder() const override { return isEditable(); }

    // --- The curve's edits ---
    void insertCurvePoint(const surfkit::ControlPoint& point, int at) override;
    void removeCurvePoint(const surfkit::ControlPoint& point, int at) override;
    void curvePointsChanged(const std::vector<surfkit::ControlPoint>& points) override;

    // --- The value entry ---
    void setValue(SetValueViewController* controller, const std::string& text) override;

    void prepareForDestruction() override;

signals:
    // After the well and the histogram took a new image.
    void imageShown();

protected:
    QWidget* loadView() override;
    void viewDidLoad() override;

private:
    struct RenderLink;

    void applyFilterSetting(const surfkit::FilterSetting& setting);
    // Starts the shared render queue with this item's hand-over of finished renders.
    void startRenders();
    void rebuildFilterMethodPopUp();
    void updateEnabledState();
    void contrastSliderAction(double value);
    void filterControlValueChanged(const void* row);

    QPointer<surfkit::ui::PathImageView> imageWell_;
    QPointer<QCheckBox> useButton_, useAlternateFilterButton_;
    QPointer<ItemControlView> controlView_;
    QPointer<ControlSlider> contrastSlider_;
    QPointer<QLabel> contrastValueLabel_, sliderLabel_;
    QPointer<HistogramView> curveView_;
    QPointer<QToolButton> popUpButton_, filterMethodPopUpButton_;
    QPointer<QWidget> controlArea_;

    ImageItemDelegate* delegate_ = nullptr;
    std::optional<ChangeDictionary> currentChangeDict_;
    double originalControlHeight_ = 0;
    double additionalControlHeight_ = 0;
    std::optional<surfkit::FilterSetting> zeroFilterSetting_;
    std::optional<surfkit::FilterSetting> filterSetting_;
    std::int64_t currentFilterMethod_ = 1;
    bool sliderDoubleClick_ = false;
    bool needsUpdateSetting_ = false;
    bool isUpdating_ = false;
    bool isSelected_ = false;
    std::string userInterfaceIdentifier_;
    FilterPreviewViewController* previewController_ = nullptr;
    std::shared_ptr<const QImage> shownImage_;
    std::shared_ptr<RenderLink> renderLink_;
    std::vector<platform::foundation::ObserverToken> observers_;
};

} // namespace lumatex
