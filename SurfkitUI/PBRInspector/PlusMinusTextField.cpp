#include "SurfkitUI/PBRInspector/PlusMinusTextField.h"

#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QSvgRenderer>
#include <algorithm>
#include <cmath>

#include "SurfkitUI/PBRInspector/PackageBundle.h"

namespace surfkit::ui {

namespace {

std::unique_ptr<QSvgRenderer> loadImage(const char* name) {
    const auto path = packageImagePath(name);
    if (!path) return nullptr;
    auto renderer = std::make_unique<QSvgRenderer>(QString::fromStdString(path->string()));
    return renderer->isValid() ? std::move(renderer) : nullptr;
}

} // namespace

PlusMinusTextFieldCell::PlusMinusTextFieldCell() : plusImage_(loadImage("Plus")), minusImage_(loadImage("Minus")) {}

PlusMinusTextFieldCell::~PlusMinusTextFieldCell() = default;

double PlusMinusTextFieldCell::imageSide(const QRectF& frame) {
    return frame.height() - 7 - (frame.y() + 3);
}

QRectF PlusMinusTextFieldCell::minusImageRect(const QRectF& frame) {
    const double side = imageSide(frame);
    return {frame.x() + 8, frame.y() + frame.height() / 2 - side / 2, side, side};
}

QRectF PlusMinusTextFieldCell::plusImageRect(const QRectF& frame) {
    const double side = imageSide(frame);
    return {frame.x() + frame.width() - 8 - side, frame.y() + frame.height() / 2 - side / 2, side, side};
}

QRectF PlusMinusTextFieldCell::textArea(const QRectF& frame) {
    const double side = imageSide(frame);
    return {frame.x() + 8 + side, frame.y(), frame.width() - 16 - 2 * side, frame.height()};
}

bool PlusMinusTextFieldCell::hasImages() const {
    return plusImage_ && minusImage_;
}

void PlusMinusTextFieldCell::drawImages(QPainter& painter, const QRectF& frame) const {
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    if (minusImage_) minusImage_->render(&painter, minusImageRect(frame));
    if (plusImage_) plusImage_->render(&painter, plusImageRect(frame));
}

// The margins follow the field's height, so they are set once the field has one (at its first resize), not from the
// size a widget has before any layout.
PlusMinusTextField::PlusMinusTextField(QWidget* parent) : QLineEdit(parent) {}

PlusMinusTextField::~PlusMinusTextField() = default;

QSize PlusMinusTextField::sizeHint() const {
    QSize size = QLineEdit::sizeHint();
    size.setHeight(std::max(size.height(), 22));
    return size;
}

QSize PlusMinusTextField::minimumSizeHint() const {
    QSize size = QLineEdit::minimumSizeHint();
    // Room for both images (they grow with the field's height) and a value of a few digits between them ("0.03",
    // "1.25"), with the line edit's own frame and padding; a longer value scrolls as a line edit's text does.
    const QRectF frame(0, 0, 1000, sizeHint().height());
    const double images = frame.width() - PlusMinusTextFieldCell::textArea(frame).width();
    const int digits = fontMetrics().horizontalAdvance(QStringLiteral("0.00"));
    const int frameWidth = style()->pixelMetric(QStyle::PM_DefaultFrameWidth);
    size.setWidth(std::max(size.width(), static_cast<int>(std::ceil(images)) + digits + 4 + 2 * frameWidth));
    return size;
}

void PlusMinusTextField::updateTextMargins() {
    // The text is edited in the text area: the margins take the line edit's own contents rectangle there.
    QStyleOptionFrame option;
    initStyleOption(&option);
    const QRect contents = style()->subElementRect(QStyle::SE_LineEditContents, &option, this);
    const QRectF area = PlusMinusTextFieldCell::textArea(QRectF(rect()));
    const int left = std::max(0, static_cast<int>(std::ceil(area.left())) - contents.left());
    const int right = std::max(0, contents.right() + 1 - static_cast<int>(std::floor(area.right())));
    if (textMargins() != QMargins(left, 0, right, 0)) setTextMargins(left, 0, right, 0);
}

void PlusMinusTextField::resizeEvent(QResizeEvent* event) {
    QLineEdit::resizeEvent(event);
    updateTextMargins();
}

void PlusMinusTextField::paintEvent(QPaintEvent* event) {
    QLineEdit::paintEvent(event);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled()) painter.setOpacity(0.5);
    cell_.drawImages(painter, QRectF(rect()));
}

bool PlusMinusTextField::trackImages(const QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return false;
    const QPointF point = event->position();
    const QRectF frame(rect());
    const bool onPlus = PlusMinusTextFieldCell::plusImageRect(frame).contains(point);
    const bool onMinus = PlusMinusTextFieldCell::minusImageRect(frame).contains(point);
    // The delegate may go away while it steps; the guard keeps the second call safe.
    QPointer<QObject> guard = delegate_;
    if (onPlus)
        if (auto* stepper = dynamic_cast<PlusMinusTextFieldCellDelegate*>(guard.data())) stepper->plusClicked(this);
    if (onMinus)
        if (auto* stepper = dynamic_cast<PlusMinusTextFieldCellDelegate*>(guard.data())) stepper->minusClicked(this);
    return onPlus || onMinus;
}

void PlusMinusTextField::mousePressEvent(QMouseEvent* event) {
    trackImages(event);
    QLineEdit::mousePressEvent(event);
}

void PlusMinusTextField::mouseDoubleClickEvent(QMouseEvent* event) {
    // A quick second click on an image steps again, and does not select a word.
    if (trackImages(event)) {
        QLineEdit::mousePressEvent(event);
        return;
    }
    QLineEdit::mouseDoubleClickEvent(event);
}

} // namespace surfkit::ui
