// A numeric text field with a small minus image inside its left edge and a plus image inside its right edge: the text
// is edited between them, and a click on an image asks the field's delegate to step the value down or up.
//
// The delegate is any object; it is asked only when it adopts PlusMinusTextFieldCellDelegate (the inspector panes
// and the camera settings do), and it is held weakly. A click is reported once per mouse press (a double click is
// two presses), before the field's own handling of the press; where the two images overlap (a very narrow field) a
// press calls plusClicked and then minusClicked. Main thread only.
#pragma once

#include <QLineEdit>
#include <QPointer>
#include <QRectF>
#include <memory>

class QSvgRenderer;

namespace surfkit::ui {

class PlusMinusTextFieldCellDelegate {
public:
    virtual ~PlusMinusTextFieldCellDelegate() = default;
    virtual void plusClicked(QLineEdit* textField) = 0;
    virtual void minusClicked(QLineEdit* textField) = 0;
};

// The field's geometry and images, for a frame in the field's own coordinates (y grows downwards).
class PlusMinusTextFieldCell {
public:
    // Loads the images "Plus" and "Minus" of the package's resources.
    PlusMinusTextFieldCell();
    ~PlusMinusTextFieldCell();
    PlusMinusTextFieldCell(const PlusMinusTextFieldCell&) = delete;
    PlusMinusTextFieldCell& operator=(const PlusMinusTextFieldCell&) = delete;

    // The side of both images: the frame's height less its y and 10 points; a 22-point field has 12-point images.
    static double imageSide(const QRectF& frame);
    static QRectF minusImageRect(const QRectF& frame);
    static QRectF plusImageRect(const QRectF& frame);
    // From 8 points right of the minus image to 8 points left of the plus image, over the frame's whole height.
    static QRectF textArea(const QRectF& frame);

    // Draws the minus image, then the plus image, each scaled into its rectangle.
    void drawImages(QPainter& painter, const QRectF& frame) const;

    bool hasImages() const;

private:
    std::unique_ptr<QSvgRenderer> plusImage_;
    std::unique_ptr<QSvgRenderer> minusImage_;
};

class PlusMinusTextField : public QLineEdit {
    Q_OBJECT
public:
    explicit PlusMinusTextField(QWidget* parent = nullptr);
    ~PlusMinusTextField() override;

    QObject* delegate() const { return delegate_; }
    void setDelegate(QObject* delegate) { delegate_ = delegate; }

    const PlusMinusTextFieldCell& cell() const { return cell_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    // Tells the delegate of a press on an image; true when the press fell on one.
    bool trackImages(const QMouseEvent* event);
    void updateTextMargins();

    PlusMinusTextFieldCell cell_;
    QPointer<QObject> delegate_;
};

} // namespace surfkit::ui
