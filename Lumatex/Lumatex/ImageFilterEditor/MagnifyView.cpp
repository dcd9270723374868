/*
 * Implements the loupe, a widget that shows its delegate's content at double size around a touch
 * point, cut by a mask and topped by an overlay. The touch point is in the host's coordinates, and
 * the owner sets it and the position together as the pointer moves. Each paint builds the content
 * anew through renderContent. While visible the loupe holds the keyboard focus, so that keys can
 * resize or dismiss it, and each new width is stored for the next make.
 */
#include "Lumatex/Lumatex/ImageFilterEditor/MagnifyView.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QSvgRenderer>
#include <map>

#include "Lumatex/Lumatex/ImageFilterEditor/EditGeometry.h"
#include "Lumatex/Lumatex/ImageFilterEditor/YUpWidget.h"
#include "Platform/Foundation/Bundle.h"
#include "Platform/Foundation/UserDefaults.h"

namespace lumatex {

using platform::foundation::UserDefaults;

QImage resourceImage(const char* name, QSize size) {
    static std::map<std::string, std::shared_ptr<QSvgRenderer>> renderers;
    auto& renderer = renderers[name];
    // One renderer is kept per name, even when loading failed, so a missing resource is not looked
    // for again and yields a null image on every call.
    if (!renderer) {
        renderer = std::make_shared<QSvgRenderer>();
        if (auto bundle = platform::foundation::Bundle::forPackage("Lumatex"))
            if (auto file = bundle->urlForResource(name, "svg")) renderer->load(QString::fromStdString(file->string()));
    }
    if (!renderer->isValid() || size.isEmpty()) return {};
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    renderer->render(&painter, QRectF(QPointF(), QSizeF(size)));
    return image;
}

MagnifyView::MagnifyView(QWidget* host) : QWidget(host) {
    setFocusPolicy(Qt::StrongFocus);
    // The loupe lies under the pointer, so mouse events have to pass through it to the host that
    // steers it.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_TranslucentBackground);
}

MagnifyView* MagnifyView::make(MagnifyViewDelegate* delegate, QPointF point, QPointF inset, QWidget* host) {
    const double stored = static_cast<float>(UserDefaults::standard().doubleValue(defaultSizeKey));
    const double side =
        initialLoupeSide(stored, delegate ? std::optional<double>(delegate->loupeSize()) : std::nullopt);
    auto* loupe = new MagnifyView(host);
    loupe->resize(QSizeF(side, side).toSize());
    loupe->inset_ = inset;
    loupe->touchPoint_ = point;
    // Must follow the resize, since centring reads the current width and height.
    loupe->centreOn(point);
    loupe->delegate_ = delegate;
    return loupe;
}

void MagnifyView::centreOn(QPointF point) {
    move((point - QPointF(width() / 2.0, height() / 2.0)).toPoint());
}

// Maps the touch point to the middle and doubles distances from it. With a loupe of 100 by 100 and
// touch point (150, 80), the host point (160, 80) is 10 to the right, doubled to 20, and lands at
// (70, 50).
QImage MagnifyView::renderContent() const {
    const double w = width(), h = height();
    QImage content(size(), QImage::Format_ARGB32_Premultiplied);
    content.fill(Qt::transparent);
    {
        // The inner scope ends this painter before the mask step opens another on the same image.
        QPainter painter(&content);
        painter.translate(w / 2, h / 2);
        painter.scale(2, 2);
        painter.translate(-touchPoint_);
        if (delegate_)
            delegate_->drawLoupeContent(painter, QRectF(touchPoint_.x() - w / 2, touchPoint_.y() - h / 2, w, h));
    }
    const QImage mask = resourceImage(maskImageName, size());
    if (!mask.isNull()) {
        QPainter painter(&content);
        // Keeps the content only as far as the mask is opaque; the mask's own colours do not show.
        painter.setCompositionMode(QPainter::CompositionMode_DestinationIn);
        painter.drawImage(0, 0, mask);
    }
    return content;
}

void MagnifyView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.drawImage(0, 0, renderContent());
    const QImage overlay = resourceImage(overlayImageName, size());
    if (!overlay.isNull()) painter.drawImage(0, 0, overlay);
}

bool MagnifyView::isSizingKey(int key) {
    return key == Qt::Key_BracketRight || key == Qt::Key_Plus || key == Qt::Key_Slash || key == Qt::Key_Minus ||
           key == Qt::Key_Escape;
}

// Sizing keys act on release; the press is accepted here so that it does not travel on to the
// parent.
void MagnifyView::keyPressEvent(QKeyEvent* event) {
    if (isSizingKey(event->key())) return event->accept();
    QWidget::keyPressEvent(event);
}

void MagnifyView::applyFrame(const QRectF& yUpFrame) {
    const double hostHeight = parentWidget() ? parentWidget()->height() : 0;
    setGeometry(qtGeometry(yUpFrame, hostHeight));
    UserDefaults::standard().setDouble(defaultSizeKey, static_cast<float>(yUpFrame.width()));
}

void MagnifyView::keyReleaseEvent(QKeyEvent* event) {
    // A held key sends repeated releases; skipping them gives one step per real key press.
    if (event->isAutoRepeat() && isSizingKey(event->key())) return event->accept();
    const double hostHeight = parentWidget() ? parentWidget()->height() : 0;
    // Flips the position for the frame helpers: in a host 400 high, a loupe 100 high at y 100 has
    // its y-up origin at 200.
    const QRectF frame(x(), hostHeight - y() - height(), width(), height()); // y-up
    switch (event->key()) {
    case Qt::Key_BracketRight:
    case Qt::Key_Plus:
        applyFrame(grownLoupe(frame, delegate_ ? std::optional<double>(delegate_->loupeSize()) : std::nullopt));
        break;
    case Qt::Key_Slash:
    case Qt::Key_Minus:
        applyFrame(shrunkLoupe(frame));
        break;
    case Qt::Key_Escape:
        if (delegate_) delegate_->hideLoupe();
        break;
    default:
        return QWidget::keyReleaseEvent(event);
    }
    event->accept();
}

// The loupe itself is never recorded as the previous focus holder, or hiding would hand the focus
// back to it.
void MagnifyView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The loupe takes the keys while it is up and gives the focus back when it goes.
    if (QWidget* focused = QApplication::focusWidget(); focused && focused != this) lastResponder_ = focused;
    setFocus(Qt::OtherFocusReason);
}

void MagnifyView::hideEvent(QHideEvent* event) {
    if (lastResponder_) lastResponder_->setFocus(Qt::OtherFocusReason);
    lastResponder_ = nullptr;
    QWidget::hideEvent(event);
}

} // namespace lumatex
