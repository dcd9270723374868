// The base of the overlays laid over a shown map while it is edited (the crop overlay and the mask canvas): the
// help panel, the loupe on the right mouse button (its content drawn by the host's image view, reached through the
// delegate), the cursor (the arrow over the editor's own buttons lying on the overlay, the overlay's own cursor over
// the image), the edited object and the hooks through which the editor starts, ends and cancels an edit. The
// overlay's geometry runs y-up. Main thread only.
#pragma once

#include <QCursor>
#include <QLabel>
#include <QList>
#include <QMouseEvent>
#include <QPointer>

#include "Lumatex/Lumatex/ImageFilterEditor/MagnifyView.h"
#include "Lumatex/Lumatex/ImageFilterEditor/YUpWidget.h"
#include "SurfkitCore/PBRFilter/ImageFilter.h"

namespace lumatex {

class EditViewDelegate {
public:
    virtual ~EditViewDelegate() = default;
    // Who draws the loupe's content: the host's magnifying image view, or none.
    virtual MagnifyViewDelegate* magnifyViewDelegate() const = 0;
};

class EditView : public YUpWidget, public MagnifyViewDelegate {
    Q_OBJECT
public:
    static constexpr const char* noHelpText = "Sorry, no help available.";

    explicit EditView(QWidget* parent = nullptr);
    ~EditView() override;

    EditViewDelegate* delegate() const { return delegate_; }
    void setDelegate(EditViewDelegate* delegate) { delegate_ = delegate; }
    const QList<QPointer<QWidget>>& controls() const { return controls_; }
    void setControls(QList<QPointer<QWidget>> controls) { controls_ = std::move(controls); }
    const surfkit::ImageFilterPtr& representedObject() const { return representedObject_; }
    virtual void setRepresentedObject(surfkit::ImageFilterPtr object) { representedObject_ = std::move(object); }
    bool showHelp() const { return showHelp_; }
    void setShowHelp(bool show);
    QLabel* helpLabel() const { return helpLabel_; }
    MagnifyView* magnifyView() const { return magnifyView_; }

    // Hooks of the hosting editor.
    virtual void prepareEditing(QSizeF imageSize) { (void)imageSize; }
    // Ends the edit the overlay runs; the base has none.
    virtual void editingEnded() {}
    // Whether a cancel may go ahead (an overlay may first restore what it changed).
    virtual bool shouldCancel() { return true; }
    virtual QString helpText() const { return QString::fromLatin1(noHelpText); }

    // MagnifyViewDelegate: the content provider's answers, else the defaults.
    double loupeSize() const override;
    QRectF loupeBounds() const override;
    void drawLoupeContent(QPainter& painter, const QRectF& rect) override;
    void hideLoupe() override;

    // Whether a visible control lies under the point (in this view's Qt coordinates).
    bool isPointOverControl(QPointF qtPoint) const;
    virtual Qt::CursorShape defaultCursor() const { return Qt::ArrowCursor; }
    // The overlay's own cursor at a y-up location.
    virtual Qt::CursorShape cursorAt(QPointF yUpLocation) const {
        (void)yUpLocation;
        return defaultCursor();
    }
    // The cursor for a pointer at a position of this view (Qt coordinates), none for no event.
    Qt::CursorShape cursorFor(std::optional<QPointF> qtPosition) const;
    // Sets the cursor when it changed; false while hidden without a loupe.
    bool updateCursor(std::optional<QPointF> qtPosition);

protected:
    void setVisible(bool visible) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    // Right-button loupe, in Qt coordinates.
    virtual void rightMouseDown(QPointF qtPosition);
    virtual void rightMouseDragged(QPointF qtPosition);
    virtual void rightMouseUp(QPointF qtPosition);
    virtual void leftMouseDown(QMouseEvent* event) { event->ignore(); }
    virtual void leftMouseDragged(QMouseEvent* event) { event->ignore(); }
    virtual void leftMouseUp(QMouseEvent* event) { event->ignore(); }

private:
    EditViewDelegate* delegate_ = nullptr;
    QList<QPointer<QWidget>> controls_;
    surfkit::ImageFilterPtr representedObject_;
    QPointer<QWidget> lastResponder_;
    QPointer<MagnifyView> magnifyView_;
    QPointer<QWidget> helpView_;
    QPointer<QLabel> helpLabel_;
    bool showHelp_ = false;
};

} // namespace lumatex
