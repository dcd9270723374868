/*
 * Draws the spokes from a phase counter that a timer moves on by one spoke per tick. Starting,
 * stopping, showing and hiding all end in updateTimer(), which works out the timer's state from
 * the animating flag and the visibility, so an owner may start and show the indicator in either
 * order.
 */
#include "SurfkitUI/Controls/BusyIndicator.h"

#include <QPainter>
#include <algorithm>

namespace surfkit::ui {

namespace {
constexpr int spokeCount = 12;
// With 12 spokes a full turn takes 960 ms.
constexpr int turnInterval = 80; // ms per spoke
} // namespace

BusyIndicator::BusyIndicator(QWidget* parent, Size size) : QWidget(parent), side_(static_cast<int>(size)) {
    setObjectName(QStringLiteral("BusyIndicator"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFixedSize(side_, side_);
    // An explicit hide keeps the widget from appearing together with its parent; it stays hidden
    // until an owner shows it.
    hide();
    timer_.setInterval(turnInterval);
    connect(&timer_, &QTimer::timeout, this, [this] {
        phase_ = (phase_ + 1) % spokeCount;
        update();
    });
}

void BusyIndicator::startAnimation() {
    animating_ = true;
    updateTimer();
    update();
}

void BusyIndicator::stopAnimation() {
    animating_ = false;
    updateTimer();
    update();
}

void BusyIndicator::updateTimer() {
    // The timer only turns while someone can see it.
    if (animating_ && isVisible())
        timer_.start();
    else
        timer_.stop();
}

void BusyIndicator::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    updateTimer();
}

void BusyIndicator::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    updateTimer();
}

void BusyIndicator::paintEvent(QPaintEvent*) {
    if (!animating_) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double side = std::min(width(), height());
    painter.translate(width() / 2.0, height() / 2.0);
    QColor colour = palette().color(QPalette::WindowText);
    QPen pen;
    pen.setCapStyle(Qt::RoundCap);
    pen.setWidthF(std::max(1.5, side / 10.0));
    for (int i = 0; i < spokeCount; ++i) {
        // The spoke at the phase is the brightest; those behind it fade.
        const int age = (phase_ - i + spokeCount) % spokeCount;
        // Ages run from 0 to 11, so the alpha falls from 1.0 to 0.25. At phase 3, spoke 3 has age
        // 0 and spoke 4 has age 11, the faintest.
        colour.setAlphaF(1.0 - 0.75 * age / (spokeCount - 1));
        pen.setColor(colour);
        painter.setPen(pen);
        painter.drawLine(QPointF(0, -side * 0.22), QPointF(0, -side * 0.42));
        painter.rotate(360.0 / spokeCount);
    }
}

} // namespace surfkit::ui
