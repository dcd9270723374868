// A pop-up button (a push button with a menu) that also takes an image file dragged onto it. The button only checks
// the drag and reads the file off it; its delegate (the property row) decides whether a drop may happen now and what
// becomes of the file. Only local file URLs are handed on, and of several only the first.
//
// While a drag hovers, the button answers link when the source allows linking, else copy when it allows copying,
// else the source's own proposal (the generic operation); that holds for every drag, so a drag of PNG data alone
// shows as droppable and is refused when dropped. A drop is refused without a delegate, while the button is
// disabled, when the delegate says no, and when the drag holds no local file URL.
//
// With a cell, the button draws its bezel and arrow and then the cell's image, swatch and label in place of its own
// title. Main thread only.
#pragma once

#include <QPointer>
#include <QPushButton>
#include <QUrl>
#include <memory>

#include "SurfkitUI/PBRInspector/ImagePopUpBottonCell.h"

class QMimeData;

namespace surfkit::ui {

class DragPopUpButton;

class DragPopUpButtonDelegate {
public:
    virtual ~DragPopUpButtonDelegate() = default;
    // Whether a drop may be carried out now.
    virtual bool dragPopUpButtonAcceptsDrop(DragPopUpButton* button) = 0;
    virtual void dragPopUpButtonDidDropFileURL(DragPopUpButton* button, const QUrl& url) = 0;
};

class DragPopUpButton : public QPushButton {
    Q_OBJECT
public:
    // What the button answers while a drag hovers.
    enum class DragOperation { generic, copy, link };

    explicit DragPopUpButton(QWidget* parent = nullptr);
    ~DragPopUpButton() override;

    // Not owned; held weakly when it is a QObject.
    DragPopUpButtonDelegate* delegate() const;
    void setDelegate(DragPopUpButtonDelegate* delegate);

    // The cell drawn over the bezel; none draws the button as a plain push button.
    ImagePopUpBottonCell* cell() const { return cell_.get(); }
    void setCell(std::unique_ptr<ImagePopUpBottonCell> cell);

    // The answer while hovering, from the drag's data and the actions its source allows.
    static DragOperation draggingEntered(const QMimeData* data, Qt::DropActions sourceActions);
    // The local file URLs of the drag, in order.
    static QList<QUrl> fileURLs(const QMimeData* data);

protected:
    void paintEvent(QPaintEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    bool prepareForDragOperation();

    DragPopUpButtonDelegate* delegate_ = nullptr;
    QPointer<QObject> delegateObject_;
    bool delegateIsObject_ = false;
    std::unique_ptr<ImagePopUpBottonCell> cell_;
};

} // namespace surfkit::ui
