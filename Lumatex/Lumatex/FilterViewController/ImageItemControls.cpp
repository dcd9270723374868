// The map item's controls, keys, selection highlight and control-area layout.
#include <QApplication>
#include <QClipboard>
#include <QLayout>
#include <QPalette>
#include <algorithm>
#include <cmath>

#include "Lumatex/Lumatex/FilterViewController/ImageItem.h"
#include "Platform/Foundation/JsonObjectReader.h"
#include "Platform/Foundation/MainQueue.h"
#include "Platform/Foundation/NotificationCenter.h"
#include "SurfkitCore/PBRConfiguration/Curve.h"
#include "SurfkitCore/PBRFilter/SettingsManager.h"
#include "SurfkitUI/Controls/Beeper.h"

namespace lumatex {

using platform::foundation::MainQueue;
using platform::foundation::NotificationCenter;

// --- Controls ----------------------------------------------------------------------------------------------------

void ImageItem::setSelected(bool selected) {
    // The flag and the strip change at once, while the preview and the window are told in a later
    // turn of the main queue. A deselection returns here and announces nothing.
    isSelected_ = selected;
    if (controlView_) controlView_->setSelected(selected);
    if (!selected) return;
    QPointer<ImageItem> alive(this);
    MainQueue::async([alive] {
        // The item may be gone or deselected again by the time this runs. Checking both keeps a
        // selection that was taken back from moving the preview or the window to this map.
        if (!alive || !alive->isSelected_) return;
        // A shown preview moves to the newly selected map.
        if (alive->delegate_) alive->delegate_->performItemCommand(alive, "followSelection");
        // The pointer is tested a second time because the delegate's command runs code outside the
        // item, and the post below uses the item itself.
        if (alive)
            NotificationCenter::defaultCenter().post(selectItemNotification, static_cast<ImageItem*>(alive.data()));
    });
}

void ImageItem::toggleUseAction() {
    // The checkbox has already changed when this runs, so its new state decides whether the strip
    // shows. The report then goes out with the strip in its new state.
    showControlView(useButton_->isChecked(), true);
    reportChange(filterChanged, {}, {}, true);
}

void ImageItem::toggleAlternateFilter() {
    // The filter's own flag flips; the checkbox follows when the setting is captured.
    if (const auto filter = imageFilter()) {
        filter->setUseAlternateFilter(!filter->useAlternateFilter());
        // The box is set from what the filter now answers rather than by flipping the box, so that
        // the two cannot drift apart.
        useAlternateFilterButton_->setChecked(filter->useAlternateFilter());
    }
    reportChange(filterChanged, {}, {}, true);
}

void ImageItem::selectForEditing() {
    // While the preview has its edit view open, or the document is locked, the selection stays
    // where it is. A crop or mask edit therefore keeps its map.
    if (previewController_ && previewController_->editView()) return;
    if (delegate_)
        if (const auto configuration = delegate_->configuration(); configuration && configuration->isLocked()) return;
    // An item that is already selected queues no second selection notice, but the delegate is
    // still told of each call.
    if (!isSelected_) setSelected(true);
    if (delegate_) delegate_->selectItem(this);
}

void ImageItem::defaultSettingChanged(const std::optional<std::string>& mapKey) {
    const auto filter = imageFilter();
    if (!filter) return;
    // Only the map whose default went; another map's setting, mask and source stay as they are.
    if (!mapKey || *mapKey != surfkit::rawValue(filter->identifier())) return;
    surfkit::FilterSetting setting = defaultFilterSetting();
    const surfkit::FilterSetting current = filterSetting();
    // The defaults replace the slider values and the rest of the setting, but the mask and source
    // in use are put back before the report. Without these two lines, removing a stored default
    // would also take the map's own files off it.
    setting.filterValues.imageMask = current.filterValues.imageMask;
    setting.filterValues.imageSource = current.filterValues.imageSource;
    reportChange(filterChanged, {}, setting, true);
}

void ImageItem::controlSliderDoubleClick(const void* object) {
    const auto filter = imageFilter();
    // The sender is known only by its address. The contrast slider is compared first, and then
    // each row's slider. An address that matches none of them changes nothing.
    if (object == contrastSlider_.data() && filter) {
        selectForEditing();
        // Remembers the click for takeSliderDoubleClick(), which answers true once and clears it,
        // so the same double click does not also toggle the preview.
        sliderDoubleClick_ = true;
        contrastSlider_->setDoubleValue(filter->filterDefaults().defaultConstrast);
        contrastSliderAction(filter->filterDefaults().defaultConstrast);
        return;
    }
    for (FilterControlViewController* row : controlView_->controllerItems()) {
        if (row->slider() != object) continue;
        const auto mine = row->controlSetting();
        const auto defaults = defaultFilterSetting().filterValues.controls;
        if (!mine || !defaults) return;
        const auto match = std::find_if(defaults->begin(), defaults->end(), [&](const surfkit::ControlSetting& c) {
            return c.identifier == mine->identifier;
        });
        // A row whose identifier has no default is left as it is: no selection, no remembered
        // click and no report.
        if (match == defaults->end()) return;
        selectForEditing();
        sliderDoubleClick_ = true;
        row->setRepresentedObject(*match);
        row->updateControls();
        selectSlider(row->slider(), row);
        // The default goes into the row and into the filter before the report, because the report
        // carries no setting of its own. Leaving out this step would show the default in the row
        // while the filter kept the old value.
        if (filter) filter->setControlSetting(*match);
        reportChange(controlEdited, {}, {}, true);
        return;
    }
}

void ImageItem::configure(FilterControlViewController* row) {
    const auto filter = imageFilter();
    const auto setting = row->controlSetting();
    // A row can hold an older copy of its control, so the filter's current one replaces it,
    // matched by identifier. If the filter has no such control, the row keeps what it has.
    if (filter && setting)
        if (const auto current = filter->control(setting->identifier)) row->setRepresentedObject(*current);
    row->setEnabled(isEditable());
}

// --- Keyboard ----------------------------------------------------------------------------------------------------

void ImageItem::installKeyMonitor() {
    // Qt moves an event filter that is installed again to the front of the line, so the flag keeps
    // a repeated call from changing the order among the items' monitors.
    if (keyMonitorInstalled_) return;
    qApp->installEventFilter(this);
    keyMonitorInstalled_ = true;
}

void ImageItem::removeKeyMonitor() {
    if (!keyMonitorInstalled_) return;
    qApp->removeEventFilter(this);
    keyMonitorInstalled_ = false;
}

bool ImageItem::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress && event->type() != QEvent::ShortcutOverride)
        return ViewController::eventFilter(watched, event);
    // A key event travels up the parents; it is looked at once, at the focused widget.
    if (watched != QApplication::focusWidget()) return false;
    auto* key = static_cast<QKeyEvent*>(event);
    // Qt sends a shortcut override first and then the key press. If the override was handled, this
    // takes the press that follows, so one stroke acts once. For example, a step key moves the
    // slider by one step, not two.
    if (event->type() == QEvent::KeyPress && swallowKey_ != 0 && key->key() == swallowKey_) {
        swallowKey_ = 0;
        return true;
    }
    // Any other key event seen here ends the wait, so a remembered key whose press never came
    // cannot swallow a later stroke.
    swallowKey_ = 0;
    if (!handleKeyDown(*key)) return false;
    // Handled before the menu shortcuts see it; the key press that follows is taken as well.
    if (event->type() == QEvent::ShortcutOverride) {
        swallowKey_ = key->key();
        event->accept();
    }
    return true;
}

std::optional<int> ImageItem::methodForDigitKey(int key) {
    // The digit names the method: 1 the first, 2 the second ...; 0 and the separators name none.
    if (key >= Qt::Key_1 && key <= Qt::Key_9) return key - Qt::Key_0;
    return std::nullopt;
}

double ImageItem::stepFor(double span, bool shift) {
    // A span of 2 gives steps of 0.1, or 0.5 with Shift. A span of exactly 1 falls in the finer
    // case, with 0.05, or 0.1 with Shift.
    if (span > 1) return shift ? 0.5 : 0.1;
    return shift ? 0.1 : 0.05;
}

ControlSlider* ImageItem::currentSlider() const {
    // The pointer to the selected slider clears itself when that slider is destroyed, so the keys
    // then fall back to the contrast slider.
    return selectedSlider_ ? selectedSlider_.data() : contrastSlider_.data();
}

void ImageItem::selectSlider(ControlSlider* slider, FilterControlViewController* row) {
    selectedSlider_ = slider;
    selectedRow_ = row;
    updateSliderHighlight();
}

void ImageItem::updateSliderHighlight() {
    // By role, so that the labels follow a palette change.
    const QPalette::ColorRole selected = QPalette::WindowText;
    const QPalette::ColorRole other = QPalette::PlaceholderText;
    auto paint = [](QLabel* label, QPalette::ColorRole role) {
        if (label) label->setForegroundRole(role);
    };
    const bool contrast = currentSlider() == contrastSlider_.data();
    paint(contrastValueLabel_, contrast ? selected : other);
    paint(sliderLabel_, contrast ? selected : other);
    for (FilterControlViewController* row : controlView_->controllerItems()) {
        // A row counts as selected only while the contrast slider is not the current one, so the
        // contrast labels and a row's labels are not both painted as selected.
        const bool mine = !contrast && row == selectedRow_.data();
        paint(row->labelTextField(), mine ? selected : other);
        paint(row->valueTextField(), mine ? selected : other);
    }
}

void ImageItem::setSelectedSliderValue(double value) {
    ControlSlider* target = currentSlider();
    if (!target) return;
    target->setDoubleValue(value);
    // The slider's action is called by hand after its value is set. The contrast action gets the
    // requested value itself, not one read back from the slider, which may have moved to its
    // nearest step. A row reads its own slider in sliderChanged().
    if (target == contrastSlider_.data()) {
        contrastSliderAction(value);
    } else if (selectedRow_) {
        selectedRow_->sliderChanged();
    }
    updateSliderHighlight();
}

namespace {

bool isDigitKey(int key) {
    // Comma and period count as digits here because they can begin a typed value such as ".5".
    // methodForDigitKey() gives no method for them.
    return (key >= Qt::Key_0 && key <= Qt::Key_9) || key == Qt::Key_Comma || key == Qt::Key_Period;
}

// The rows shown now, in order.
std::vector<FilterControlViewController*> shownRows(const ItemControlView* view) {
    std::vector<FilterControlViewController*> rows;
    // A closed strip gives an empty list, which the arrow keys read as "nothing to move through".
    if (!view || !view->isExpanded()) return rows;
    for (FilterControlViewController* row : view->controllerItems())
        rows.push_back(row);
    return rows;
}

} // namespace

bool ImageItem::handleKeyDown(const QKeyEvent& event) {
    QWidget* root = isViewLoaded() ? view() : nullptr;
    QWidget* focus = QApplication::focusWidget();
    // The monitor watches the whole application, so keys of other windows arrive here too. Only a
    // key for the active window that holds this item goes further. Answering false lets the key
    // travel on.
    if (!root || !root->window() || root->window() != QApplication::activeWindow() || !focus) return false;
    const bool focusTakesKeys = qobject_cast<HistogramView*>(focus) || qobject_cast<QAbstractSlider*>(focus) ||
                                focus->inherits("lumatex::ItemCollectionView") || focus->inherits("lumatex::SceneView");
    // Keys are taken only while a curve, a slider, the collection or the scene has the focus, so
    // typing in a text field stays typing.
    if (!focusTakesKeys) return false;
    const Qt::KeyboardModifiers modifiers = event.modifiers();
    // Control combinations are left to the menu shortcuts. Several items can watch the same keys,
    // and the selection decides which one acts.
    if ((modifiers & Qt::ControlModifier) || !isSelected_) return false;
    const int key = event.key();
    const bool keypad = modifiers & Qt::KeypadModifier;
    const bool shift = modifiers & Qt::ShiftModifier;
    const auto filter = imageFilter();

    if (isDigitKey(key)) {
        if (!isEditable()) return false;
        const auto methods = filter ? filter->filterMethods() : std::nullopt;
        if ((modifiers & Qt::AltModifier) && methods && methods->size() > 1) {
            const auto digit = methodForDigitKey(key);
            // With three methods, Alt+2 picks the second, while Alt+5, Alt+0 and Alt+comma are not
            // taken. A filter with one method or none skips this block, and the digit opens the
            // value entry below instead.
            if (!digit || std::size_t(*digit) > methods->size()) return false;
            currentFilterMethod_ = *digit;
            reportChange(filterSelected, {}, {}, true);
            return true;
        }
        QLabel* label = selectedRow_ && selectedRow_->valueTextField() ? selectedRow_->valueTextField()
                                                                       : contrastValueLabel_.data();
        showSetValuePopover(currentSlider(), label, event.text().toStdString());
        return true;
    }
    // Each step key is listed with its shifted character, since on a US layout Shift turns the
    // bracket into a brace and the slash into a question mark. Shift can then choose the larger
    // step. Plus and minus count only on the keypad.
    const bool up = key == Qt::Key_BracketRight || key == Qt::Key_BraceRight || (keypad && key == Qt::Key_Plus);
    const bool down = key == Qt::Key_Slash || key == Qt::Key_Question || (keypad && key == Qt::Key_Minus);
    if (up || down) {
        if (!isEditable()) return false;
        ControlSlider* target = currentSlider();
        if (!target) return false;
        const double span = std::abs(target->doubleMaximum()) - std::abs(target->doubleMinimum());
        const double step = stepFor(span, shift);
        // The slider keeps its value at its own step positions; the contrast itself is exact in the filter.
        const double current =
            target == contrastSlider_.data() && filter ? double(filter->contrast()) : target->doubleValue();
        setSelectedSliderValue(current + (up ? step : -step));
        return true;
    }
    switch (key) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (!previewController_) return false;
        if (!previewController_->editView()) {
            // Return begins an edit only for a map that uses a mask or can be cropped. If an edit
            // view is already open, the code below ends the edit without asking this.
            if (!filter || !(filter->useMask() || filter->canCrop())) return false;
            beginOrEndPreviewEditing(true);
            return true;
        }
        beginOrEndPreviewEditing(false);
        return true;
    case Qt::Key_Space:
        NotificationCenter::defaultCenter().post(showPreviewNotification, static_cast<QWidget*>(curveView_.data()));
        return true;
    case Qt::Key_Escape:
        // Escape is taken only while the delegate has a popover to close; otherwise it stays free
        // for other uses.
        if (delegate_ && delegate_->popover()) {
            NotificationCenter::defaultCenter().post(hidePreviewNotification, static_cast<QWidget*>(curveView_.data()));
            return true;
        }
        return false;
    case Qt::Key_Left:
    case Qt::Key_Right:
        return false;
    case Qt::Key_Down: {
        if (qobject_cast<HistogramView*>(focus)) return false;
        const auto rows = shownRows(controlView_);
        if (rows.empty()) return false;
        // The nearest shown row before the selected one, else the contrast slider.
        if (!selectedRow_) {
            // Down walks back through the rows. With rows A and B and B selected, it selects A,
            // then the contrast slider, and the next press closes the strip.
            if (controlView_->isExpanded()) controlView_->collapse(true);
            selectSlider(contrastSlider_, nullptr);
            return true;
        }
        const auto at = std::find(rows.begin(), rows.end(), selectedRow_.data());
        // The first row has none before it, and a selected row that is no longer listed has no
        // place at all. Both lead to the contrast slider, so the step back never leaves the list.
        if (at == rows.begin() || at == rows.end())
            selectSlider(contrastSlider_, nullptr);
        else
            selectSlider((*(at - 1))->slider(), *(at - 1));
        return true;
    }
    case Qt::Key_Up: {
        if (qobject_cast<HistogramView*>(focus)) return false;
        const auto rows = shownRows(controlView_);
        if (rows.empty()) {
            // On a closed strip, Up opens it if it may open, and selects nothing yet. The key is
            // taken even when the strip stays closed.
            if (controlView_->canExpand() && !controlView_->processed()) {
                controlView_->stopOpeningCheck();
                controlView_->expand();
            }
            return true;
        }
        if (!selectedRow_) {
            selectSlider(rows.front()->slider(), rows.front());
            return true;
        }
        const auto at = std::find(rows.begin(), rows.end(), selectedRow_.data());
        // Up goes from the contrast slider to the first row, on through the rows, and from the
        // last one back to the contrast slider.
        if (at == rows.end() || at + 1 == rows.end())
            selectSlider(contrastSlider_, nullptr);
        else
            selectSlider((*(at + 1))->slider(), *(at + 1));
        return true;
    }
    default:
        break;
    }
    // A letter selects the slider whose title starts with it; the same letter again the next such row.
    const QString text = event.text().toUpper();
    if (text.isEmpty() || !text.at(0).isPrint()) return false;
    // The strip has to open before the search, because shownRows() lists nothing while it is
    // closed.
    if (!controlView_->isExpanded() && controlView_->canExpand() && !controlView_->processed()) controlView_->expand();
    const auto rows = shownRows(controlView_);
    auto titled = [&](FilterControlViewController* row) {
        return row->labelTextField() && row->labelTextField()->text().toUpper().startsWith(text);
    };
    FilterControlViewController* match = nullptr;
    for (FilterControlViewController* row : rows)
        if (titled(row)) {
            match = row;
            break;
        }
    if (match && match == selectedRow_.data()) {
        const auto at = std::find(rows.begin(), rows.end(), match);
        auto next = std::find_if(at + 1, rows.end(), titled);
        if (next == rows.end()) next = std::find_if(rows.begin(), at, titled);
        if (next != at && next != rows.end()) match = *next;
    }
    if (match) {
        selectSlider(match->slider(), match);
        return true;
    }
    // The contrast title is tried last, so a row that starts with the same letter wins.
    if (sliderLabel_ && sliderLabel_->text().toUpper().startsWith(text)) {
        selectSlider(contrastSlider_, nullptr);
        return true;
    }
    return false;
}

// --- Highlight and layout ------------------------------------------------------------------------------------------

QColor ImageItem::highlightColor() const {
    const QWidget* collection = isViewLoaded() ? const_cast<ImageItem*>(this)->view()->parentWidget() : nullptr;
    // The collection is found by its class name among the parents. Without one, or while it lacks
    // the focus, the highlight is light gray instead of the palette's colour.
    while (collection && !collection->inherits("lumatex::ItemCollectionView"))
        collection = collection->parentWidget();
    if (collection && collection->hasFocus()) return QApplication::palette().color(QPalette::Highlight);
    return QColor(Qt::lightGray);
}

void ImageItem::updateHighlight(bool highlighted) {
    highlighted_ = highlighted;
    if (isViewLoaded()) view()->update();
}

void ImageItem::viewDidLayout() {
    if (!imageWell_ || !controlView_ || !controlArea_) return;
    // Exactly what the controls need now (the open rows, the method pop-up when there is one), right under the map
    // and its curve, which take the rest up to the height at which the map fills its width: open rows take their
    // height from the map, so that the controls under them stay where they are.
    const double needed = controlArea_->layout()->sizeHint().height();
    // Differences of up to half a pixel are ignored, so that a layout pass does not keep setting
    // the height and causing the next pass.
    if (std::abs(heightConstraint() - needed) > 0.5) setHeightConstraint(needed);
    // With a fill height of 200 and 60 for open rows, the wells get 140. With 190 for rows they
    // stop at 32. Until fitToHeight() has run, the fill height is Qt's largest widget size, which
    // sets no practical limit.
    const int mapHeight = std::max(minimumWellHeight, mapFillHeight_ - int(std::lround(additionalControlHeight_)));
    for (QWidget* well : {static_cast<QWidget*>(imageWell_), static_cast<QWidget*>(curveView_)})
        if (well->maximumHeight() != mapHeight) well->setMaximumHeight(mapHeight);
    curveView_->updateHistogram(false);
}

ImageItem::Fit ImageItem::fitFor(int height, int widthLimit) const {
    Fit fit;
    if (!isViewLoaded() || !middle_) return fit;
    QLayout* column = const_cast<ImageItem*>(this)->view()->layout();
    const QMargins margins = column->contentsMargins();
    const int spacing = column->spacing();
    // The controls with the strip closed, so that opening it changes no width.
    const int controls = controlArea_->layout()->sizeHint().height() - int(std::lround(additionalControlHeight_));
    const int top = useButton_->sizeHint().height();
    // The two spacings lie between the three parts of the column: the button on top, the wells and
    // the controls.
    const int wells =
        std::max(minimumWellHeight, height - margins.top() - margins.bottom() - top - controls - 2 * spacing);
    // The map at its aspect (a map smaller than its well is shown at its own size; none yet, square), the curve
    // square.
    std::optional<QSizeF> map;
    if (const QImage image = imageWell_->image(); !image.isNull()) map = image.deviceIndependentSize();
    const auto mapWidthAt = [&](double h) {
        return map ? std::min(map->width(), h * map->width() / map->height()) : h;
    };
    const int chrome = margins.left() + margins.right() + middle_->spacing();
    // The width at which both wells fill their height. For wells 200 high, a map of 400 by 200 and
    // 20 of margins and spacing, this is 20 + 400 + 200 = 620.
    const int filling = chrome + int(std::ceil(mapWidthAt(wells))) + wells;
    const int least = std::max(minimumWidth, column->minimumSize().width());
    // The least width is applied last, so it wins over a smaller limit. In the example, a limit of
    // 500 gives a width of 500 as long as the controls fit in it.
    fit.width = std::max(least, std::min(filling, widthLimit));
    // The height at which the map fills its share of that width (the curve as tall).
    const double share = (fit.width - chrome) * mapWidthAt(wells) / (mapWidthAt(wells) + wells);
    // Continuing the example, 480 is left for both wells and the map takes 480 * 400 / 600 = 320,
    // which leaves the curve 160. At 320 wide the map is 160 high, and that becomes the fill
    // height.
    fit.mapWidth = std::max(1, int(std::lround(share)));
    fit.curveWidth = std::max(1, fit.width - chrome - fit.mapWidth);
    const double filled = map ? std::min(map->height(), share * map->height() / map->width()) : share;
    fit.fillHeight = std::min(wells, int(std::floor(filled)));
    return fit;
}

void ImageItem::fitToHeight(int height, int widthLimit) {
    const Fit fit = fitFor(height, widthLimit);
    if (!middle_) return;
    // The pixel widths serve as stretch factors, so the row divides its space in the same ratio,
    // 320 to 160 in the example.
    if (middle_->stretch(0) != fit.mapWidth) middle_->setStretch(0, fit.mapWidth);
    if (middle_->stretch(1) != fit.curveWidth) middle_->setStretch(1, fit.curveWidth);
    // Stored before the layout call at the end, which derives the wells' greatest height from it.
    mapFillHeight_ = fit.fillHeight;
    // The minimum is compared as well as the width, because a view can happen to have the right
    // width without being fixed to it.
    if (view()->width() != fit.width || view()->minimumWidth() != fit.width) view()->setFixedWidth(fit.width);
    viewDidLayout();
}

int ImageItem::roomForRows() const {
    if (!imageWell_ || !curveView_) return 0;
    // The lower of the two wells decides. Heights of 160 and 150 leave 118 for rows.
    return std::max(0, std::min(imageWell_->height(), curveView_->height()) - minimumWellHeight);
}

void ImageItem::showControlView(bool show, bool animated) {
    Q_UNUSED(animated);
    if (!controlView_) return;
    // isHidden() tells whether the strip itself was hidden, even while a parent is not on screen.
    // isVisible() would answer false in that case and mislead the test.
    if (controlView_->isHidden() && show) {
        controlView_->show();
    } else if (!controlView_->isHidden() && !show) {
        controlView_->hide();
    }
}

// --- Copy and paste ------------------------------------------------------------------------------------------------

namespace {

// The slider identifiers of a setting in order; none when it has no sliders.
std::optional<std::vector<std::string>> controlIdentifiers(const surfkit::FilterSetting& setting) {
    const auto& controls = setting.filterValues.controls;
    // Two settings without sliders both give none and compare as equal, so paste() accepts one for
    // the other.
    if (!controls || controls->empty()) return std::nullopt;
    std::vector<std::string> identifiers;
    for (const auto& control : *controls)
        identifiers.push_back(control.identifier);
    return identifiers;
}

} // namespace

void ImageItem::copy() {
    if (!imageFilter()) return;
    // Encoded first: a setting that cannot be encoded leaves the clipboard as it was.
    std::string text;
    try {
        // In strict mode the encoder throws on text that is not valid UTF-8 instead of replacing
        // the bad bytes, and the handler below then returns before the clipboard is touched.
        text = filterSetting().toJson().dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::strict);
    } catch (const nlohmann::json::exception&) {
        return;
    }
    QApplication::clipboard()->setText(QString::fromStdString(text));
}

void ImageItem::paste() {
    if (!isEditable()) return;
    const QString text = QApplication::clipboard()->text();
    if (text.isEmpty()) return;
    const QByteArray bytes = text.toUtf8();
    // The limit counts the UTF-8 bytes that the parser will read, not the characters of the text,
    // and is checked before any parsing.
    if (bytes.size() > maximumPastedSettingBytes) return;
    surfkit::FilterSetting setting;
    try {
        setting = surfkit::FilterSetting::fromJson(
            platform::foundation::parseDocumentJson(std::string_view(bytes.constData(), std::size_t(bytes.size()))),
            "paste");
    } catch (const std::exception&) {
        // Not a filter setting: nothing to paste, and nothing to say.
        return;
    }
    const surfkit::FilterSetting current = filterSetting();
    // The order counts too: the same sliders listed in another order are refused with a beep.
    // Nothing in the filter has changed up to this point.
    if (controlIdentifiers(setting) != controlIdentifiers(current)) {
        surfkit::ui::Beeper::beep();
        return;
    }
    // The mask and the custom source are files of this map: they stay the item's own.
    setting.filterValues.imageMask = current.filterValues.imageMask;
    setting.filterValues.imageSource = current.filterValues.imageSource;
    // The setting is put in place here, so the report below carries none and is told not to apply
    // one.
    setFilterSetting(setting);
    reportChange(filterChanged, {}, std::nullopt, false);
}

} // namespace lumatex
