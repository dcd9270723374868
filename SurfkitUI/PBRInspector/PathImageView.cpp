/*
 * Draws an image fitted into the widget and turns mouse and drop events into notifications.
 * Presses feed countClick(), and mouseReleaseEvent() reads the count, so a double click is
 * announced when its second press is released. A drag is judged by acceptsDrag() on entry; the
 * drop then hands its local files to postImageDropped() and leaves the shown image as it is.
 */
#include "SurfkitUI/PBRInspector/PathImageView.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleHints>
#include <algorithm>

#include "Platform/Foundation/NotificationCenter.h"
#include "SurfkitUI/Controls/BusyIndicator.h"
#include "SurfkitUI/PBRInspector/ImageDrop.h"

namespace surfkit::ui {

PathImageView::PathImageView(QWidget* parent) : QWidget(parent) {
    setUpProgressIndicator();
    setAcceptDrops(true);
}

PathImageView::~PathImageView() = default;

void PathImageView::setUpProgressIndicator() {
    if (progressIndicator_) return;
    progressIndicator_ = new BusyIndicator(this);
    progressIndicator_->resize(progressIndicator_->sizeHint());
    progressIndicator_->hide();
    // Comes after the resize, since the centred position is computed from the indicator's size.
    placeIndicator();
}

void PathImageView::placeIndicator() {
    if (!progressIndicator_) return;
    const QSize size = progressIndicator_->size();
    progressIndicator_->move((width() - size.width()) / 2, (height() - size.height()) / 2);
}

void PathImageView::startProgress() {
    // isHidden() tells whether the indicator itself was hidden, even while the window is not on
    // screen; isVisible() would be false there and let a repeated start through.
    if (!progressIndicator_ || !progressIndicator_->isHidden()) return;
    progressIndicator_->show();
    progressIndicator_->raise();
    progressIndicator_->startAnimation();
}

void PathImageView::stopProgress() {
    if (!progressIndicator_ || progressIndicator_->isHidden()) return;
    progressIndicator_->hide();
    progressIndicator_->stopAnimation();
}

// A null image blanks the widget, as paintEvent() then draws nothing.
void PathImageView::setImage(QImage image) {
    image_ = std::move(image);
    update();
}

// The null check also keeps the divisions below from a zero size. A 400 by 200 image in a 128 by
// 128 widget gets the scale min(1, 0.32, 0.64) = 0.32 and is drawn 128 by 64 at (0, 32); a 64 by
// 64 image keeps its size at (32, 32).
QRectF PathImageView::imageRect() const {
    if (image_.isNull()) return {};
    const QSizeF size = image_.deviceIndependentSize();
    const double scale = std::min({1.0, width() / size.width(), height() / size.height()});
    const QSizeF shown = size * scale;
    return {(width() - shown.width()) / 2, (height() - shown.height()) / 2, shown.width(), shown.height()};
}

void PathImageView::paintEvent(QPaintEvent*) {
    if (image_.isNull()) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(imageRect(), image_);
}

void PathImageView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placeIndicator();
}

// Each press is compared with the one just before it, not with the first of the series. With an
// interval of 400 ms, presses on one spot at 1000, 1200 and 1300 count 1, 2 and 3; one at 2000
// starts again at 1.
void PathImageView::countClick(const QMouseEvent* event, bool doubleClick) {
    const int interval = QApplication::styleHints()->mouseDoubleClickInterval();
    const int distance = QApplication::styleHints()->mouseDoubleClickDistance();
    // The timestamps are unsigned, so their order is checked before the subtraction, which would
    // wrap to a huge value.
    const bool follows = clickCount_ > 0 && event->timestamp() >= lastPressTime_ &&
                         event->timestamp() - lastPressTime_ <= static_cast<quint64>(interval) &&
                         (event->position() - lastPressPosition_).manhattanLength() <= distance;
    clickCount_ = (doubleClick || follows) ? clickCount_ + 1 : 1;
    // Qt has already judged this a double click, so the count is at least 2 even if the first
    // press was not counted here.
    if (doubleClick && clickCount_ < 2) clickCount_ = 2;
    lastPressTime_ = event->timestamp();
    lastPressPosition_ = event->position();
}

void PathImageView::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) countClick(event, false);
    QWidget::mousePressEvent(event);
}

void PathImageView::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) countClick(event, true);
    // QWidget's own handling would hand the event to mousePressEvent and count it again.
    QWidget::mousePressEvent(event);
}

void PathImageView::mouseReleaseEvent(QMouseEvent* event) {
    QWidget::mouseReleaseEvent(event);
    // Testing for exactly 2 keeps a third quick click from announcing again. The count is left
    // standing, as the next press may build on it.
    if (event->button() == Qt::LeftButton && clickCount_ == 2)
        platform::foundation::NotificationCenter::defaultCenter().post(imageDoubleClickNotification,
                                                                       static_cast<const QWidget*>(this));
}

bool PathImageView::acceptsDrag(const QMimeData* data) {
    if (!data) return false;
    // URLs decide before image data: a drag carrying both a web address and a picture is refused.
    if (data->hasUrls()) {
        const QList<QUrl> urls = data->urls();
        if (urls.size() != 1) return false;
        return urls.front().isLocalFile() && isImageFile(urls.front().toLocalFile().toStdString());
    }
    // One item of image data.
    if (data->hasImage()) return true;
    // Covers encoded data such as "image/png", which hasImage() does not report by itself.
    const QStringList formats = data->formats();
    return std::any_of(formats.begin(), formats.end(),
                       [](const QString& format) { return format.startsWith(QLatin1String("image/")); });
}

void PathImageView::dragEnterEvent(QDragEnterEvent* event) {
    if (!acceptsDrag(event->mimeData())) {
        event->ignore();
        return;
    }
    // A copy is set whatever the source proposes, since after a move the source might remove its
    // file.
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

void PathImageView::dropEvent(QDropEvent* event) {
    event->setDropAction(Qt::CopyAction);
    event->accept();
    const QMimeData* data = event->mimeData();
    if (!data || !data->hasUrls()) return;
    // Failures are gathered so that one bad file does not stop the others: with two of three files
    // refused, the third is still announced and a single alert follows the loop.
    bool failed = false;
    for (const QUrl& url : data->urls()) {
        // Only file URLs are items of ours; others are passed over.
        if (!url.isLocalFile()) continue;
        if (!postImageDropped(this, url.toLocalFile().toStdString())) failed = true;
    }
    if (failed) showCannotImportAlert(this);
}

} // namespace surfkit::ui
