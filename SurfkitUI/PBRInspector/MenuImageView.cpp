#include "SurfkitUI/PBRInspector/MenuImageView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPaintEvent>
#include <QPainter>

namespace surfkit::ui {

namespace {
// The row: an image of 48 x 32 after the menu's indent, then the label.
constexpr int imageWidth = 48;
constexpr int imageHeight = 32;
constexpr int indent = 20;
} // namespace

MenuImageView::MenuImageView(QWidget* parent) : TrackingAreaView(parent) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(indent, 2, 12, 2);
    layout->setSpacing(8);
    imageView_ = new QLabel(this);
    imageView_->setObjectName(QStringLiteral("imageView"));
    imageView_->setFixedSize(imageWidth, imageHeight);
    imageView_->setAlignment(Qt::AlignCenter);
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
    return {220, imageHeight + 4};
}

void MenuImageView::setImage(QImage image) {
    image_ = std::move(image);
    if (image_.isNull()) {
        imageView_->clear();
    } else {
        const qreal ratio = devicePixelRatioF();
        QImage shown =
            image_.scaled(QSize(imageWidth, imageHeight) * ratio, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        shown.setDevicePixelRatio(ratio);
        imageView_->setPixmap(QPixmap::fromImage(shown));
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
    if (textLabel_->palette() != labelPalette) textLabel_->setPalette(labelPalette);
}

} // namespace surfkit::ui
