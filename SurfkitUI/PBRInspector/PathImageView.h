// The image well: shows an image scaled down to fit (never up), centred, and takes one image file dragged onto it,
// announcing it with imageDroppedNotification instead of showing it itself; the map items, the property rows and the
// crop view observe the announcement. A double click (exactly two clicks) posts imageDoubleClickNotification. Its
// busy indicator, centred and hidden, shows while the owner waits for the image (startProgress / stopProgress, each
// acting only when the indicator is not already in that state).
//
// A drag is taken when it carries exactly one item: image data, or one local file that is an image (ImageDrop.h).
// A drop announces each local file that is an image; files that are not images are not announced, and one alert
// says so. Image data without a file announces nothing: files promised by another program do not exist here, so
// nothing is ever received into a folder of ours. Main thread only.
#pragma once

#include <QImage>
#include <QPointer>
#include <QWidget>

#include "SurfkitUI/Controls/BusyIndicator.h"

class QMimeData;

namespace surfkit::ui {

class PathImageView : public QWidget {
    Q_OBJECT
public:
    explicit PathImageView(QWidget* parent = nullptr);
    ~PathImageView() override;

    const QImage& image() const { return image_; }
    void setImage(QImage image);

    BusyIndicator* progressIndicator() const { return progressIndicator_; }
    void startProgress();
    void stopProgress();

    // Whether a drag of this data is taken (a copy) or refused.
    static bool acceptsDrag(const QMimeData* data);
    // The rectangle the image is drawn in.
    QRectF imageRect() const;

    QSize sizeHint() const override { return {128, 128}; }

protected:
    void setUpProgressIndicator();

    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void countClick(const QMouseEvent* event, bool doubleClick);
    void placeIndicator();

    QImage image_;
    QPointer<BusyIndicator> progressIndicator_;
    // The clicks of the press in progress: a press soon after the last one, near it, adds one.
    int clickCount_ = 0;
    quint64 lastPressTime_ = 0;
    QPointF lastPressPosition_;
};

} // namespace surfkit::ui
