/*
 * Lets a push button with a menu take a dropped local file. When a drag enters, it moves the focus
 * to the button and gets its answer from draggingEntered(), which looks at nothing but the drag's
 * data and the source's actions. The drop is then judged anew: prepareForDragOperation() asks the
 * delegate, fileURLs() picks out the local files, and the first of them goes to the delegate.
 * Painting is separate and depends on whether a cell has been set.
 */
#include "SurfkitUI/PBRInspector/DragPopUpButton.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QPainter>
#include <QStyleOptionButton>
#include <QStylePainter>

namespace surfkit::ui {

namespace {
// The two kinds of data the button looks at: file URLs, and PNG data.
constexpr const char* fileURLType = "text/uri-list";
constexpr const char* pngType = "image/png";
} // namespace

DragPopUpButton::DragPopUpButton(QWidget* parent) : QPushButton(parent) {
    setAcceptDrops(true);
}

DragPopUpButton::~DragPopUpButton() = default;

DragPopUpButtonDelegate* DragPopUpButton::delegate() const {
    // A delegate that was a QObject reads as none once it is destroyed, because the QPointer
    // empties itself. Any other delegate comes back as the bare pointer, so its owner has to reset
    // it here before it goes.
    if (delegateIsObject_ && !delegateObject_) return nullptr;
    return delegate_;
}

void DragPopUpButton::setDelegate(DragPopUpButtonDelegate* delegate) {
    delegate_ = delegate;
    // The delegate interface is not a QObject itself, so the cast looks for one among the other
    // bases of the object behind it; a null delegate or a plain class gives null.
    auto* object = dynamic_cast<QObject*>(delegate);
    delegateObject_ = object;
    delegateIsObject_ = object != nullptr;
}

void DragPopUpButton::setCell(std::unique_ptr<ImagePopUpBottonCell> cell) {
    cell_ = std::move(cell);
    update();
}

DragPopUpButton::DragOperation DragPopUpButton::draggingEntered(const QMimeData* data, Qt::DropActions sourceActions) {
    const bool known =
        data && (data->hasFormat(QString::fromLatin1(fileURLType)) || data->hasFormat(QString::fromLatin1(pngType)));
    if (!known) return DragOperation::generic;
    if (sourceActions & Qt::LinkAction) return DragOperation::link;
    if (sourceActions & Qt::CopyAction) return DragOperation::copy;
    return DragOperation::generic;
}

QList<QUrl> DragPopUpButton::fileURLs(const QMimeData* data) {
    QList<QUrl> files;
    if (!data || !data->hasFormat(QString::fromLatin1(fileURLType))) return files;
    for (const QUrl& url : data->urls())
        if (url.isLocalFile()) files.append(url);
    return files;
}

void DragPopUpButton::dragEnterEvent(QDragEnterEvent* event) {
    if (isEnabled()) setFocus(Qt::OtherFocusReason);
    switch (draggingEntered(event->mimeData(), event->possibleActions())) {
    case DragOperation::link:
        // The action is set first and then confirmed with accept(); acceptProposedAction() would
        // put the source's proposal back in its place. A source that allows both copying and
        // linking ends up here, as draggingEntered() tests for link first.
        event->setDropAction(Qt::LinkAction);
        event->accept();
        break;
    case DragOperation::copy:
        event->setDropAction(Qt::CopyAction);
        event->accept();
        break;
    case DragOperation::generic:
        event->acceptProposedAction();
        break;
    }
}

void DragPopUpButton::dragLeaveEvent(QDragLeaveEvent* event) {
    clearFocus();
    QPushButton::dragLeaveEvent(event);
}

bool DragPopUpButton::prepareForDragOperation() {
    DragPopUpButtonDelegate* listener = delegate();
    return listener && isEnabled() && listener->dragPopUpButtonAcceptsDrop(this);
}

void DragPopUpButton::dropEvent(QDropEvent* event) {
    if (!prepareForDragOperation()) {
        event->ignore();
        return;
    }
    const QList<QUrl> files = fileURLs(event->mimeData());
    if (files.isEmpty()) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    // The delegate may have gone while it was asked.
    if (DragPopUpButtonDelegate* listener = delegate()) listener->dragPopUpButtonDidDropFileURL(this, files.front());
}

void DragPopUpButton::paintEvent(QPaintEvent* event) {
    if (!cell_) {
        QPushButton::paintEvent(event);
        return;
    }
    QStylePainter painter(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    // The bezel and the arrow are the style's; the title and image are the cell's.
    option.text.clear();
    option.icon = QIcon();
    painter.drawControl(QStyle::CE_PushButtonBevel, option);
    cell_->drawWithFrame(painter, QRectF(rect()), this);
}

} // namespace surfkit::ui
