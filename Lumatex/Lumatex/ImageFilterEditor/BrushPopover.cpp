/*
 * Builds the slider and field rows when the popover is first shown, fills them from a private copy
 * of the brush, and passes the user's edits on to the delegate. A slider writes its value into the
 * number field, and the field's text is what gets applied, so both inputs meet in
 * applyControlValue, which changes the copy and then tells the delegate. In the other direction
 * setBrush replaces the copy and queues updateControls, with updating_ marking that refresh as no
 * user input. The controls exist only while there is a popover, so the handlers check pane_ before
 * touching them.
 */
#include "Lumatex/Lumatex/ImageFilterEditor/BrushPopover.h"

#include <QApplication>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMouseEvent>
#include <QSlider>
#include <QToolButton>
#include <algorithm>
#include <cmath>

#include "Lumatex/Lumatex/ImageFilterEditor/MaskCanvasView.h"
#include "SurfkitUI/Controls/Popover.h"
#include "SurfkitUI/Controls/ViewController.h"

namespace lumatex {

// The popover's content: the four rows and the link button.
class BrushSettingsPane : public surfkit::ui::ViewController {
public:
    // Both arrays are indexed by the numeric value of BrushPopover::Row and stay null until
    // loadView has run.
    QSlider* sliders[4] = {};
    QLineEdit* fields[4] = {};
    QToolButton* linkButton = nullptr;

protected:
    QWidget* loadView() override {
        auto* view = new QWidget;
        view->setObjectName(QStringLiteral("brushSettings"));
        auto* grid = new QGridLayout(view);
        grid->setContentsMargins(4, 4, 4, 4);
        // The order has to match Row, because the popover finds a control by casting the enum
        // value to an index.
        const char* names[4] = {"Width", "Opacity", "Flow", "Hardness"};
        const char* ids[4] = {"width", "opacity", "flow", "hardness"};
        for (int row = 0; row < 4; ++row) {
            grid->addWidget(new QLabel(QString::fromLatin1(names[row]), view), row, 0);
            auto* slider = new QSlider(Qt::Horizontal, view);
            slider->setObjectName(QString::fromLatin1(ids[row]) + QStringLiteral("Slider"));
            // Sliders hold whole numbers: the radius itself in the first row, percentages in the
            // others.
            slider->setRange(row == 0 ? 8 : 0, row == 0 ? 500 : 100);
            slider->setMinimumWidth(140);
            grid->addWidget(slider, row, 1);
            auto* field = new QLineEdit(view);
            field->setObjectName(QString::fromLatin1(ids[row]) + QStringLiteral("TextField"));
            field->setFixedWidth(56);
            field->setAlignment(Qt::AlignRight);
            grid->addWidget(field, row, 2);
            sliders[row] = slider;
            fields[row] = field;
        }
        linkButton = new QToolButton(view);
        linkButton->setObjectName(QStringLiteral("linkSettingButton"));
        linkButton->setText(QStringLiteral("Link Dodge and Burn"));
        linkButton->setCheckable(true);
        grid->addWidget(linkButton, 4, 0, 1, 3, Qt::AlignLeft);
        return view;
    }
};

namespace {

// Opacity, flow and hardness are stored as fractions and shown as percentages, so 0.4 becomes 40;
// the radius is shown as it is.
double shownValue(const BrushData& data, BrushPopover::Row row) {
    switch (row) {
    case BrushPopover::Row::width:
        return data.radius;
    case BrushPopover::Row::opacity:
        return double(data.opacity) * 100;
    case BrushPopover::Row::flow:
        return double(data.flow) * 100;
    case BrushPopover::Row::hardness:
        return double(data.hardness) * 100;
    }
    return 0;
}

QString numberText(double value) {
    return QLocale::c().toString(value, 'g', 6);
}

} // namespace

BrushPopover::BrushPopover(QObject* parent) : QObject(parent) {
    // The handler captures this, so the token is kept and removed in the destructor. The
    // const_cast only satisfies setBrush's signature, which copies from the brush and doesn't
    // change it.
    brushChanged_ = platform::foundation::NotificationCenter::defaultCenter().addObserver(
        BrushChangedNotification, nullptr, [this](const platform::foundation::Notification& notification) {
            // Posted by the canvas with its current brush, alive for the length of the post.
            if (notification.object) setBrush(const_cast<Brush*>(static_cast<const Brush*>(notification.object)));
        });
    // Installed on the application, the filter sees presses on widgets this object knows nothing
    // about, which is how a press outside the popover is noticed.
    qApp->installEventFilter(this);
}

BrushPopover::~BrushPopover() {
    brushChanged_.remove();
    delete popover_.data();
}

void BrushPopover::setCanvasDelegate(CanvasView* canvas) {
    // A canvas that doesn't implement the delegate interface gives null here, and edits then
    // change only the local copy.
    delegate_ = dynamic_cast<BrushViewControllerDelegate*>(canvas);
}

void BrushPopover::setBrush(Brush* brush) {
    const auto* mask = dynamic_cast<MaskBrush*>(brush);
    // The brush passed in is needed only during this call, since its data is copied.
    brush_ = mask ? std::make_unique<MaskBrush>(mask->brushData) : nullptr;
    // The queued call reads brush_ when it runs, so after several quick changes the controls show
    // the latest one.
    if (brush_)
        QMetaObject::invokeMethod(
            this, [this] { updateControls(); }, Qt::QueuedConnection);
}

void BrushPopover::showPopover(QWidget* relativeTo) {
    if (!relativeTo || !relativeTo->parentWidget()) return;
    anchor_ = relativeTo;
    if (!popover_) {
        auto* popover = new surfkit::ui::Popover(this);
        popover->setBehavior(surfkit::ui::Popover::Behavior::applicationDefined);
        auto* pane = new BrushSettingsPane;
        // Kept before ownership of the pane moves into the popover; the QPointer clears itself
        // when the pane is destroyed.
        pane_ = pane;
        popover->setContentViewController(surfkit::ui::ViewControllerPtr(pane));
        // Loading the view creates the sliders and fields, so it has to come before the
        // connections below, which would otherwise be given null pointers.
        pane->view();
        for (int row = 0; row < 4; ++row) {
            const auto r = static_cast<Row>(row);
            connect(pane->sliders[row], &QSlider::valueChanged, this, [this, r](int value) { sliderAction(r, value); });
            connect(pane->sliders[row], &QSlider::sliderReleased, this, [this, r] { applyControlValue(r); });
            connect(pane->fields[row], &QLineEdit::editingFinished, this, [this, r] { textDidEndEditing(r); });
        }
        connect(pane->linkButton, &QToolButton::clicked, this, [this] { linkButtonAction(); });
        // The popover is the sender of this signal, so it is deleted later and not in the middle
        // of its own emission.
        connect(popover, &surfkit::ui::Popover::closed, this, [this] {
            // The next show makes a new popover.
            if (popover_) popover_->deleteLater();
            popover_ = nullptr;
            pane_ = nullptr;
        });
        popover_ = popover;
        updateControls();
    }
    popover_->show(relativeTo->rect(), relativeTo, surfkit::ui::Popover::Edge::minY);
}

bool BrushPopover::isPopoverShown() const {
    return popover_ && popover_->isShown();
}

void BrushPopover::closePopover() {
    if (popover_) popover_->close();
}

QSlider* BrushPopover::slider(Row row) const {
    return pane_ ? pane_->sliders[int(row)] : nullptr;
}
QLineEdit* BrushPopover::textField(Row row) const {
    return pane_ ? pane_->fields[int(row)] : nullptr;
}
QToolButton* BrushPopover::linkSettingButton() const {
    return pane_ ? pane_->linkButton : nullptr;
}

void BrushPopover::updateControls() {
    if (!brush_ || !pane_) return;
    // setValue emits valueChanged at once. Without the flag a radius of 12.4 would move the slider
    // to 12, and sliderAction would write 12 into the field and apply it, losing the fraction.
    updating_ = true;
    pane_->linkButton->setChecked(delegate_ ? delegate_->linkBrushes() : true);
    // The eraser leaves only width and hardness open to editing.
    const bool enabled = brush_->brushData.brushType != BrushData::BrushType::erase;
    for (Row row : {Row::opacity, Row::flow}) {
        pane_->sliders[int(row)]->setEnabled(enabled);
        pane_->fields[int(row)]->setEnabled(enabled);
    }
    pane_->linkButton->setEnabled(enabled);
    for (int row = 0; row < 4; ++row) {
        const double value = shownValue(brush_->brushData, static_cast<Row>(row));
        pane_->fields[row]->setText(numberText(value));
        pane_->sliders[row]->setValue(static_cast<int>(std::lround(value)));
    }
    updating_ = false;
}

// During a drag only the field follows; brush_ keeps its old value until sliderReleased applies
// the field's text.
void BrushPopover::sliderAction(Row row, int value) {
    if (updating_ || !pane_) return;
    pane_->fields[int(row)]->setText(numberText(value));
    // Applied once the slider is let go; a key moves it without a drag and applies at once.
    if (!pane_->sliders[int(row)]->isSliderDown()) applyControlValue(row);
}

void BrushPopover::textDidEndEditing(Row row) {
    if (updating_ || !pane_ || !brush_) return;
    QLineEdit* field = pane_->fields[int(row)];
    bool ok = false;
    const double parsed = QLocale::c().toDouble(field->text(), &ok);
    // The finite check is needed as well, because "inf" and "nan" parse successfully and clamping
    // would let a NaN through.
    if (!ok || !std::isfinite(parsed)) {
        // No number: the field shows the brush's value again.
        field->setText(numberText(shownValue(brush_->brushData, row)));
        return;
    }
    const double value = row == Row::width
                             ? std::clamp(parsed, double(BrushData::minRadius), double(BrushData::maxRadius))
                             : std::clamp(parsed, 0.0, 100.0);
    // The clamped text must be in place before applyControlValue, which reads the field again: a
    // width of 3 becomes 8, an opacity of 150 becomes 100 and is stored as 1.
    field->setText(numberText(value));
    applyControlValue(row);
}

void BrushPopover::applyControlValue(Row row) {
    if (!brush_ || !pane_) return;
    bool ok = false;
    const double value = QLocale::c().toDouble(pane_->fields[int(row)]->text(), &ok);
    // Text that can't be read leaves the copy unchanged, but the delegate is still told below.
    if (ok && std::isfinite(value)) {
        auto& data = brush_->brushData;
        switch (row) {
        case Row::width:
            data.radius = std::clamp(float(value), BrushData::minRadius, BrushData::maxRadius);
            break;
        case Row::opacity:
            data.opacity = std::clamp(float(value * 0.01), 0.0f, 1.0f);
            break;
        case Row::flow:
            data.flow = std::clamp(float(value * 0.01), 0.0f, 1.0f);
            break;
        case Row::hardness:
            data.hardness = std::clamp(float(value * 0.01), 0.0f, 1.0f);
            break;
        }
    }
    tellDelegate();
}

// Toggling the link sends the current settings with the new state. It needs no updating_ check,
// because setChecked doesn't emit clicked.
void BrushPopover::linkButtonAction() {
    if (brush_ && delegate_) tellDelegate();
}

void BrushPopover::tellDelegate() {
    if (!delegate_ || !brush_) return;
    const bool link = pane_ ? pane_->linkButton->isChecked() : true;
    delegate_->brushSettingsChanged(link, *brush_);
}

bool BrushPopover::popoverShouldClose() {
    if (dontClose_) {
        dontClose_ = false;
        return false;
    }
    QWidget* window = anchor_ ? anchor_->window() : nullptr;
    // This is the window's own focus child, which stays set even while another window, such as the
    // popover's, has the keyboard.
    QWidget* focus = window ? window->focusWidget() : nullptr;
    return !(focus && dynamic_cast<CanvasView*>(focus));
}

bool BrushPopover::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseButtonPress && isPopoverShown() && anchor_) {
        auto* widget = qobject_cast<QWidget*>(watched);
        // popoverShouldClose comes last because it uses up the request to stay: a press inside the
        // popover or in another window must not clear it.
        if (widget && widget->window() == anchor_->window() && widget->window() != popover_->window() &&
            popoverShouldClose())
            closePopover();
    }
    // The press isn't swallowed, so the widget under the mouse still receives it after the popover
    // has closed.
    return QObject::eventFilter(watched, event);
}

} // namespace lumatex
