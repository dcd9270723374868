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

#include <utility>

#include <QCheckBox>
#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QToolButton>
#include <filesystem>
#include <functional>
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
#include "Lumatex/Lumatex/Workspace/MapCollectionPane.h"
#include "Platform/Foundation/NotificationCenter.h"
#include "SurfkitCore/PBRConfiguration/FilterSetting.h"
#include "SurfkitUI/Controls/Popover.h"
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
    // The image and the curve give up height to the rows of an open control strip down to this.
    static constexpr int minimumWellHeight = 32;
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
    void setUserInterfaceIdentifier(std::string identifier) { userInterfaceIdentifier_ = std::move(identifier); }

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
    // The material is about to change: the well shows its progress and the controls take no edits until the item is
    // refreshed from its filter.
    void materialWillChange();
    // Enables the controls unless the preview edits, the document is locked or the item is updating; from another
    // thread the change is made on the main queue.
    void updateControlsEnabled();
    std::int64_t currentFilterMethod() const { return currentFilterMethod_; }
    double originalControlHeight() const { return originalControlHeight_; }
    double additionalControlHeight() const override { return additionalControlHeight_; }
    void setAdditionalControlHeight(double height) override { additionalControlHeight_ = height; }
    QWidget* controlHostView() override { return view(); }
    void controlHostNeedsLayout() override { viewDidLayout(); }
    // A row about to be shown: the filter's current control of its identifier, enabled while the map is editable.
    void configure(FilterControlViewController* row) override;
    bool isSelected() const { return isSelected_; }
    // The control view follows; a newly selected item tells the window ("selectItemNotification").
    void setSelected(bool selected);
    // The filter preview that shows this item, if any (held weakly: the owner clears it).
    FilterPreviewViewController* previewController() const { return previewController_; }
    void setPreviewController(FilterPreviewViewController* preview) { previewController_ = preview; }
    // Whether a slider's double click came just before; asking clears it, so that one such click keeps one double
    // click on the map from toggling the preview.
    bool takeSliderDoubleClick() { return std::exchange(sliderDoubleClick_, false); }

    // --- Filter settings ---
    surfkit::FilterSetting filterSetting() const;
    void setFilterSetting(const std::optional<surfkit::FilterSetting>& setting);
    const std::optional<surfkit::FilterSetting>& storedFilterSetting() const { return filterSetting_; }
    surfkit::FilterSetting defaultFilterSetting() const;
    const surfkit::FilterSetting& zeroFilterSetting();
    void captureFilterSetting();

    // --- The edit road ---
    // While a slider is dragged the map renders as the knob moves, one render at a time: a step that comes while
    // the map's last render is still out takes effect in the filter and the shown value at once, and the map renders
    // it (the newest value) as soon as that render is back.
    void reportChange(int hint, const std::optional<std::string>& action,
                      const std::optional<surfkit::FilterSetting>& setting, bool apply);
    // The slider drag that made the change being reported (DoubleSlider::dragIdentifier()); 0 for any other edit.
    // One drag's reports make one undo step.
    std::uint64_t dragOfReport() const { return reportDrag_; }
    // A render this item asked for is out and not shown yet.
    bool isRenderInFlight() const;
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
    // Starts the shared render queue with this item's hand-over of finished renders.
    void startRendering() { startRenders(); }

    // --- Controls ---
    // The contrast slider's action with the slider's value: the filter's contrast cut to hundredths.
    void contrastSliderAction(double value);
    void toggleUseAction();
    void toggleAlternateFilter();
    void selectForEditing();
    // A file dropped on an image well ("ImageDroppedNotification"): the map's custom source when it is this item's.
    void imageDropped(const void* object, const std::filesystem::path& url);
    // A mask canvas painted ("CanvasChangedNotification"): when it paints this item's mask, its bitmap becomes the
    // mask's image and the map renders again (after a cancel, from the mask the canvas put back).
    void canvasChanged(CanvasView* canvas);
    // A stored default was removed ("defaultSettingChanged"); only the items of the map it names act.
    void defaultSettingChanged(const std::optional<std::string>& mapKey);

    // --- Keyboard ---
    static constexpr const char* showPreviewNotification = "showPreviewNotification";
    static constexpr const char* hidePreviewNotification = "hidePreviewNotification";
    static constexpr const char* selectItemNotification = MapCollectionPane::selectItemNotification;
    void installKeyMonitor();
    void removeKeyMonitor();
    bool hasKeyMonitor() const { return keyMonitorInstalled_; }
    // Whether the key was taken.
    bool handleKeyDown(const QKeyEvent& event);
    // The slider the keys act on (the contrast slider when none is selected) and its row (none for the contrast).
    ControlSlider* currentSlider() const;
    FilterControlViewController* selectedRow() const { return selectedRow_; }
    void selectSlider(ControlSlider* slider, FilterControlViewController* row);
    void setSelectedSliderValue(double value);
    // The method Alt with a digit key picks (keypad digits alike); none for 0, comma and period.
    static std::optional<int> methodForDigitKey(int key);
    // The step of the step keys for a slider of that span.
    static double stepFor(double span, bool shift);
    SetValueViewController* valueEntry() const { return valueEntry_; }
    void updateSliderHighlight();

    // --- Menus ---
    static constexpr int saveSettingsTag = 4711;
    static constexpr int saveMapTag = 4712;
    static constexpr int editSettingsTag = 4713;
    static constexpr const char* saveMapNotification = "saveMapNotification";
    QMenu* itemMenu() const;
    void updateItemMenu();
    // Enables, checks and retitles an entry of the item menu; answers whether it is enabled.
    bool validateMenuItem(QAction* item);
    void validateMenu(QMenu* menu);
    bool curveMatchesPreset() const;
    // The named setting matching the curve, as the menu last found it ("Edit Settings…" edits it).
    const std::optional<std::string>& selectedCustomSettingName() const { return selectedCustomSettingName_; }
    std::optional<std::string> customSettingMatchingCurve() const;
    void curveSelectAction(const std::vector<surfkit::ControlPoint>& points);
    void customFilterValuesSelectAction(const surfkit::FilterValues& values);
    void resetAction();
    void saveMapAction();
    void saveSettingsAction();
    void removeSourceAction();
    void removeMaskAction();
    // The responses of the removal alerts: 1000 "Remove", 1001 show in the file manager, others nothing.
    void removeSourceAlertDidEnd(int response, const surfkit::ImageFilterMaskPtr& source);
    void removeMaskAlertDidEnd(int response, const surfkit::ImageFilterMaskPtr& mask);
    // Deletes a mask file only when it is a regular file whose real path lies inside the "Masks" folder.
    static bool deleteMaskFile(const std::filesystem::path& file);
    // Where the removal alert of a custom source said the file is: the path deleted, and only a regular file.
    static bool deleteSourceFile(const std::filesystem::path& shownPath);
    // The alert in use; tests answer it.
    static std::function<void(const QString& message, const QString& detail, const QStringList& buttons,
                              std::function<void(int)> completion)>&
    alertPresenter();

    // --- Highlight and layout ---
    void updateHighlight(bool highlighted);
    bool isHighlighted() const { return highlighted_; }
    QColor highlightColor() const;
    // The control area takes the height its controls need, directly under the map and its curve, which take the
    // rest of the item: open rows take their height from the map (the controls under the pointer stay where they
    // are), and the controls never float in empty space.
    void viewDidLayout();
    // Takes the width at which the map (at its aspect) and its curve (square) fill the item of that height with the
    // strip closed, up to the limit and never less than the controls need nor than minimumWidth, the map and the
    // curve sharing it as they need; what height the map does not fill is left under the controls.
    void fitToHeight(int height, int widthLimit);
    // The height the map and its curve can still give up to rows of the strip.
    int roomForRows() const override;
    // Starts (true) or ends the crop or mask edit in the item's preview; the preview window does it.
    virtual void beginOrEndPreviewEditing(bool begin);
    void showControlView(bool show, bool animated);

    // --- Copy and paste of the filter setting ---
    // The clipboard's plain text: the setting as indented JSON.
    static constexpr int maximumPastedSettingBytes = 1 << 20;
    // Puts the setting on the clipboard, only once it is encoded.
    void copy();
    // Applies a setting from the clipboard's text when its sliders are this map's (else a beep), keeping the
    // map's own mask and source; text that is no setting, or over maximumPastedSettingBytes, does nothing.
    void paste();

    // --- The curve's edits ---
    void insertCurvePoint(const surfkit::ControlPoint& point, int at) override;
    void removeCurvePoint(const surfkit::ControlPoint& point, int at) override;
    void curvePointsChanged(const std::vector<surfkit::ControlPoint>& points) override;
    void curveViewTookFocus() override { selectForEditing(); }

    // --- The value entry ---
    // Opens the value entry beside the anchor field (the selected row's value field, else the contrast value) for
    // the slider, the typed characters in it; it closes only by its own save or cancel.
    void showSetValuePopover(ControlSlider* slider, QWidget* anchor, const std::string& text);
    void closeSetValuePopover();
    surfkit::ui::Popover* setValuePopover() const { return valuePopover_.get(); }
    void setValueViewControllerDidSave(SetValueViewController* controller) override;

    void prepareForDestruction() override;

signals:
    // After the well and the histogram took a new image.
    void imageShown();
    // A removed mask is to be saved: the document saves itself.
    void saveDocumentRequested();

protected:
    QWidget* loadView() override;
    void viewDidLoad() override;

private:
    struct RenderLink;

    struct Fit {
        int width = minimumWidth, mapWidth = 1, curveWidth = 1, fillHeight = minimumWellHeight;
    };
    Fit fitFor(int height, int widthLimit) const;
    void applyFilterSetting(const surfkit::FilterSetting& setting);
    // The filter's contrast into the slider and, with one fraction digit, into its value label.
    void showContrast();
    // Starts the shared render queue with this item's hand-over of finished renders.
    void startRenders();
    void rebuildFilterMethodPopUp();
    void updateEnabledState();
    void filterControlValueChanged(const void* row);
    void controlSliderDoubleClick(const void* slider);
    void openWith(const surfkit::ImageFilterMaskPtr& file, const std::filesystem::path& desktopFile);
    void fillOpenWithMenu(QAction* entry, const surfkit::ImageFilterMaskPtr& file);
    bool eventFilter(QObject* watched, QEvent* event) override;

    QPointer<surfkit::ui::PathImageView> imageWell_;
    QPointer<QCheckBox> useButton_, useAlternateFilterButton_;
    QPointer<ItemControlView> controlView_;
    QPointer<ControlSlider> contrastSlider_;
    QPointer<QLabel> contrastValueLabel_, sliderLabel_;
    QPointer<HistogramView> curveView_;
    QPointer<QToolButton> popUpButton_, filterMethodPopUpButton_;
    QPointer<QWidget> controlArea_;
    // The row of the map and its curve, and the height at which the map fills its width there.
    QHBoxLayout* middle_ = nullptr;
    int mapFillHeight_ = QWIDGETSIZE_MAX;

    ImageItemDelegate* delegate_ = nullptr;
    std::optional<ChangeDictionary> currentChangeDict_;
    // The drag of the next report (set by the slider actions) and of the report in flight.
    std::uint64_t nextDrag_ = 0, reportDrag_ = 0;
    // The render asked for last is out (since renderClock_ started); a drag's step waits for it.
    bool renderOut_ = false, renderWanted_ = false;
    QElapsedTimer renderClock_;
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
    // The filter the control strip's rows were made for.
    std::weak_ptr<surfkit::ImageFilter> boundFilter_;
    std::vector<platform::foundation::ObserverToken> observers_;
    QPointer<FilterControlViewController> selectedRow_;
    QPointer<ControlSlider> selectedSlider_;
    bool keyMonitorInstalled_ = false;
    int swallowKey_ = 0;
    QPointer<SetValueViewController> valueEntry_;
    surfkit::ui::ViewControllerPtr valueEntryOwner_;
    std::unique_ptr<surfkit::ui::Popover> valuePopover_;
    QPointer<QWidget> valueEntryFocus_;
    std::optional<std::string> selectedCustomSettingName_;
    bool highlighted_ = false;
};

} // namespace lumatex
