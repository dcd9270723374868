/*
 * Builds a menu row from two child labels and keeps them in step with the stored image and text.
 * The setters update the labels, then ask for a new layout and a repaint, because the size hint
 * comes from the layout and so changes with the content. The highlight is not stored here: each
 * paint reads the tracking state from the base class and recolours the text to match.
 */
#include "SurfkitUI/PBRInspector/MenuImageView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPaintEvent>
#include <QPainter>
#include <algorithm>

namespace surfkit::ui {

namespace {
// The row: the image after the menu's indent, at its own size up to 136 x 32 (a colour swatch of the contents menu
// shows whole), then the label.
constexpr int maximumImageWidth = 136;
constexpr int maximumImageHeight = 32;
constexpr int indent = 20;
} // namespace

MenuImageView::MenuImageView(QWidget* parent) : TrackingAreaView(parent) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(indent, 2, 12, 2);
    layout->setSpacing(8);
    imageView_ = new QLabel(this);
    imageView_->setObjectName(QStringLiteral("imageView"));
    imageView_->setAlignment(Qt::AlignCenter);
    imageView_->hide();
    // Lets mouse events pass through the label to the row, which does the tracking.
    imageView_->setAttribute(Qt::WA_TransparentForMouseEvents);
    textLabel_ = new QLabel(this);
    textLabel_->setObjectName(QStringLiteral("textLabel"));
    textLabel_->setTextFormat(Qt::PlainText);
    textLabel_->setAttribute(Qt::WA_TransparentForMouseEvents);
    layout->addWidget(imageView_);
    layout->addWidget(textLabel_, 1);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

MenuImageView::~MenuImageView() {
    if (imageView_) imageView_->clear();
}

QSize MenuImageView::sizeHint() const {
    const QSize content = layout()->sizeHint();
    return {std::max(content.width(), 220), content.height()};
}

void MenuImageView::setImage(QImage image) {
    image_ = std::move(image);
    if (image_.isNull()) {
        imageView_->clear();
        imageView_->hide();
    } else {
        // Sizes here are in logical pixels, at least 1 x 1. An image that fits the limits keeps
        // its size; a larger one shrinks in proportion, so 400 x 50 becomes 136 x 17.
        const QSize own = image_.deviceIndependentSize().toSize().expandedTo(QSize(1, 1));
        const QSize largest(maximumImageWidth, maximumImageHeight);
        const QSize shownSize = own.boundedTo(largest) == own ? own : own.scaled(largest, Qt::KeepAspectRatio);
        const qreal ratio = devicePixelRatioF();
        // Scales to physical pixels for sharpness: at ratio 2, a 32 x 32 image gets 64 x 64
        // pixels, and the ratio set next keeps its logical size at 32 x 32.
        QImage shown = image_.scaled(shownSize * ratio, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        shown.setDevicePixelRatio(ratio);
        imageView_->setFixedSize(shownSize);
        imageView_->setPixmap(QPixmap::fromImage(shown));
        imageView_->show();
    }
    updateGeometry();
    update();
}

void MenuImageView::setLabel(std::optional<QString> label) {
    label_ = std::move(label);
    textLabel_->setText(label_.value_or(QString()));
    updateGeometry();
    update();
}

void MenuImageView::paintEvent(QPaintEvent* event) {
    QPalette labelPalette = textLabel_->palette();
    if (trackingEntered()) {
        QPainter painter(this);
        painter.fillRect(event->rect(), palette().color(QPalette::Highlight));
        labelPalette.setColor(QPalette::WindowText, palette().color(QPalette::HighlightedText));
    } else {
        labelPalette.setColor(QPalette::WindowText, palette().color(QPalette::Text));
        TrackingAreaView::paintEvent(event);
    }
    // Setting a palette makes the label repaint, so an unchanged one is left alone.
    if (textLabel_->palette() != labelPalette) textLabel_->setPalette(labelPalette);
}

} // namespace surfkit::ui
