/*
 * Lays two covers over a scrolled map collection: a not-applicable view and a dimmed locked look.
 * Each setter records its flag and shows or hides its cover. The locked overlay is a child of the
 * viewport, made on locking and deleted on unlocking, while the not-applicable view becomes a
 * child of the scroll area itself, one turn of the main queue after its flag is first set. An
 * event filter on the viewport puts both back in place when the viewport is resized or gains a
 * child.
 */
#include "Lumatex/Lumatex/FilterViewController/FilterScrollView.h"

#include <QEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>

#include "Platform/Foundation/MainQueue.h"

namespace lumatex {

namespace {

// The locked look: the dark fill under the text, passing the pointer through to the collection.
class LockOverlay : public QWidget {
public:
    explicit LockOverlay(QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("lockOverlay"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        auto* text = new QLabel(QString::fromLatin1(FilterScrollView::lockedText), this);
        text->setObjectName(QStringLiteral("lockText"));
        text->setTextFormat(Qt::PlainText);
        text->setAlignment(Qt::AlignCenter);
        QFont font = text->font();
        font.setBold(true);
        font.setPointSize(FilterScrollView::lockedTextPointSize);
        text->setFont(font);
        QPalette palette = text->palette();
        palette.setColor(QPalette::WindowText, Qt::white);
        text->setPalette(palette);
        text->setAutoFillBackground(false);
        text_ = text;
    }

    void place(const QRect& frame) {
        setGeometry(frame);
        // 24 points, smaller only where the collection is narrower than the text.
        QFont font = text_->font();
        // Starts from the full size at each placement, so the text grows back when the frame
        // widens again.
        font.setPointSize(FilterScrollView::lockedTextPointSize);
        // Steps down one point at a time and stops at 10 even if the text is still too wide. A
        // frame 300 wide leaves 284 for the text.
        while (font.pointSize() > minimumTextPointSize &&
               QFontMetrics(font).horizontalAdvance(text_->text()) > frame.width() - 2 * textMargin)
            font.setPointSize(font.pointSize() - 1);
        text_->setFont(font);
        // 400 x 30, or what the text needs where its font is wider.
        QSize size = FilterScrollView::lockedTextSize.expandedTo(text_->sizeHint());
        // In a frame 300 wide, a text needing 280 gets min(400, max(300, 280)) = 300. The frame
        // cuts the spare width but not what the text itself needs.
        size.setWidth(std::min(size.width(), std::max(frame.width(), text_->sizeHint().width())));
        text_->setGeometry(QRect(QPoint((width() - size.width()) / 2, (height() - size.height()) / 2), size));
        // A child added to the viewport later would otherwise lie above the overlay.
        raise();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), FilterScrollView::lockedCornerRadius, FilterScrollView::lockedCornerRadius);
        // 255 * 0.5 is cut to an alpha of 127.
        painter.fillPath(path, QColor(0, 0, 0, int(255 * FilterScrollView::lockedOpacity)));
    }

private:
    static constexpr int minimumTextPointSize = 10;
    static constexpr int textMargin = 8;
    QLabel* text_ = nullptr;
};

} // namespace

// Keeps the overlays on the viewport's whole area and above the collection (a subclass's own event filter is
// free to leave the scroll view's out).
class FilterScrollView::ViewportWatcher : public QObject {
public:
    explicit ViewportWatcher(FilterScrollView* owner) : QObject(owner), owner_(owner) {}
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == owner_->viewport() && (event->type() == QEvent::Resize || event->type() == QEvent::ChildAdded))
            owner_->placeOverlays();
        // False lets the viewport still handle the event itself.
        return false;
    }

private:
    FilterScrollView* owner_;
};

FilterScrollView::FilterScrollView(QWidget* parent) : QScrollArea(parent) {
    auto* na = new QWidget;
    na->setObjectName(QStringLiteral("naView"));
    na->setAutoFillBackground(true);
    naView_ = na;
    viewport()->installEventFilter(new ViewportWatcher(this));
}

FilterScrollView::~FilterScrollView() {
    // Once it has a parent, that parent deletes the view; only a parentless one is freed here.
    if (naView_ && !naView_->parentWidget()) delete naView_.data();
}

void FilterScrollView::setNaView(QWidget* view) {
    if (naView_ && !naView_->parentWidget()) delete naView_.data();
    naView_ = view;
}

void FilterScrollView::setApplicable(bool applicable) {
    isApplicable_ = applicable;
    if (!naView_) return;
    naView_->setGeometry(viewport()->geometry());
    if (!naView_->parentWidget()) {
        // The block checks again because the scroll area or the view may be gone, or an earlier
        // block may have set the parent. It reads the flag as it stands then, so the last of
        // several calls in one turn wins.
        QPointer<FilterScrollView> alive(this);
        platform::foundation::MainQueue::async([alive] {
            if (!alive || !alive->naView_ || alive->naView_->parentWidget()) return;
            alive->naView_->setParent(alive);
            alive->naView_->setGeometry(alive->viewport()->geometry());
            alive->naView_->setVisible(!alive->isApplicable_);
            alive->naView_->raise();
        });
    }
    // Showing a widget without a parent would open it as a window of its own, so until the queued
    // block has run it stays hidden.
    naView_->setVisible(!applicable && naView_->parentWidget());
    if (!applicable) naView_->raise();
}

void FilterScrollView::setLocked(bool locked) {
    isLocked_ = locked;
    if (locked) {
        // One overlay however often the lock is set.
        if (!lockOverlay_) lockOverlay_ = new LockOverlay(viewport());
        static_cast<LockOverlay*>(lockOverlay_.data())->place(viewport()->rect());
        lockOverlay_->show();
    } else if (lockOverlay_) {
        // The QPointer turns null with the delete, so lockOverlay() answers none from here on.
        delete lockOverlay_.data();
    }
    viewport()->update();
}

void FilterScrollView::placeOverlays() {
    if (lockOverlay_) static_cast<LockOverlay*>(lockOverlay_.data())->place(viewport()->rect());
    if (naView_ && naView_->parentWidget() == this) naView_->setGeometry(viewport()->geometry());
}

} // namespace lumatex
