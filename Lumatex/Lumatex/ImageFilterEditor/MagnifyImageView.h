// The image view in which a map is shown large: the image fitted into the bounds inside a margin (the inset, 10
// points while a crop is edited), the rectangle it occupies and the ratio of image pixels to points, a loupe under
// the pointer while the right button is held (the crosshair cursor meanwhile), and pointer reports normalised to
// the view. As the loupe's delegate it draws the part of the image under the loupe. While editing, the loupe and
// the right button are left to the overlay. Geometry runs y-up. Main thread only.
#pragma once

#include <QImage>
#include <QPointer>

#include "Lumatex/Lumatex/ImageFilterEditor/CropView.h"
#include "Lumatex/Lumatex/ImageFilterEditor/EditGeometry.h"
#include "Lumatex/Lumatex/ImageFilterEditor/MagnifyView.h"
#include "Lumatex/Lumatex/ImageFilterEditor/YUpWidget.h"

namespace lumatex {

class MagnifyImageView : public YUpWidget, public MagnifyViewDelegate {
    Q_OBJECT
public:
    explicit MagnifyImageView(QWidget* parent = nullptr);
    ~MagnifyImageView() override;

    const QImage& image() const { return image_; }
    void setImage(QImage image);
    MovePointerDelegate* movePointerDelegate() const { return movePointerDelegate_; }
    void setMovePointerDelegate(MovePointerDelegate* delegate) { movePointerDelegate_ = delegate; }
    QPointF inset() const { return inset_; }
    void setInset(QPointF inset) { inset_ = inset; }
    // The inset takes effect on the drawing.
    void applyInsetToCell() { update(); }
    bool isEditing() const { return isEditing_; }
    void setIsEditing(bool editing) { isEditing_ = editing; }
    MagnifyView* magnifyView() const { return magnifyView_; }

    // Where the image is drawn, y-up (the zero rectangle without an image); refreshes scale().
    QRectF imageRect() const;
    double scale() const { return scale_; }
    // A view rectangle (y-up) in image pixels counted from the top.
    QRectF imageRectFromViewRect(QRectF viewRect) const;
    // A y-up view rectangle limited to the image rectangle.
    QRectF clampToImageRect(QRectF rect) const;

    // MagnifyViewDelegate.
    double loupeSize() const override { return lumatex::loupeSize(imageRect()); }
    QRectF loupeBounds() const override { return toQt(imageRect()); }
    void drawLoupeContent(QPainter& painter, const QRectF& rect) override;
    void hideLoupe() override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void cursorRule();

    QImage image_;
    MovePointerDelegate* movePointerDelegate_ = nullptr;
    QPointF inset_;
    bool isEditing_ = false;
    mutable double scale_ = 1.0;
    QPointer<MagnifyView> magnifyView_;
};

} // namespace lumatex
