// The loupe: a small round view that shows the image under the pointer twice as large, drawn by its delegate and
// framed by "Loupe Overlay" inside the shape of "Loupe Mask". While in a window it holds the keyboard focus:
// "]" or "+" grow it and "/" or "-" shrink it by one step (within the delegate's limit, at least 128 points), each
// size kept under "MagnifierDefaultSize" for the next loupe; Escape asks the delegate to take it away. Keys act
// when released; auto-repeat is ignored. Main thread only.
#pragma once

#include <QImage>
#include <QPointF>
#include <QPointer>
#include <QRectF>
#include <QWidget>
#include <optional>

class QPainter;

namespace lumatex {

// What a loupe shows and how large it may grow; rectangles and points are in the host widget's own (Qt)
// coordinates.
class MagnifyViewDelegate {
public:
    virtual ~MagnifyViewDelegate() = default;
    // The largest side the loupe may take.
    virtual double loupeSize() const = 0;
    // Where the loupe works: the shown image's rectangle.
    virtual QRectF loupeBounds() const = 0;
    // Draws the host's content for the rectangle; the painter is already scaled so that it lands in the loupe.
    virtual void drawLoupeContent(QPainter& painter, const QRectF& rect) = 0;
    virtual void hideLoupe() = 0;
};

class MagnifyView : public QWidget {
    Q_OBJECT
public:
    static constexpr const char* defaultSizeKey = "MagnifierDefaultSize";
    static constexpr const char* overlayImageName = "Loupe Overlay";
    static constexpr const char* maskImageName = "Loupe Mask";

    // A new loupe of the remembered size (within the delegate's limit), centred on the point, as a child of the
    // host; the caller shows it.
    static MagnifyView* make(MagnifyViewDelegate* delegate, QPointF point, QPointF inset, QWidget* host);

    MagnifyViewDelegate* delegate() const { return delegate_; }
    // The point under the loupe's centre, in the host's coordinates.
    QPointF touchPoint() const { return touchPoint_; }
    void setTouchPoint(QPointF point) { touchPoint_ = point; }
    std::optional<QPointF> inset() const { return inset_; }
    // Keeps the size and puts the centre on the point.
    void centreOn(QPointF point);
    // The content as drawn, before the overlay frame (masked, at the loupe's size).
    QImage renderContent() const;

protected:
    explicit MagnifyView(QWidget* host);
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    static bool isSizingKey(int key);
    void applyFrame(const QRectF& frame);

    MagnifyViewDelegate* delegate_ = nullptr;
    QPointF touchPoint_;
    std::optional<QPointF> inset_;
    QPointer<QWidget> lastResponder_;
};

// The named image of our resources drawn at a size; null when there is none.
QImage resourceImage(const char* name, QSize size);

} // namespace lumatex
