#include "SurfkitUI/Controls/BusyIndicator.h"

#include <QPainter>
#include <QTimer>

namespace surfkit::ui {

namespace {
// One step of the arc a frame, twelve frames a turn.
constexpr int stepDegrees = 30;
constexpr int frameMilliseconds = 80;
} // namespace

BusyIndicator::BusyIndicator(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("BusyIndicator"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFixedSize(largeSize, largeSize);
    timer_ = new QTimer(this);
    timer_->setInterval(frameMilliseconds);
    connect(timer_, &QTimer::timeout, this, [this] {
        angle_ = (angle_ + stepDegrees) % 360;
        update();
    });
    hide();
}

bool BusyIndicator::isAnimating() const {
    return timer_->isActive();
}

void BusyIndicator::startAnimation() {
    timer_->start();
}

void BusyIndicator::stopAnimation() {
    timer_->stop();
}

void BusyIndicator::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal width = largeSize / 8.0;
    const QRectF circle = QRectF(rect()).adjusted(width, width, -width, -width);
    QColor track = palette().color(QPalette::WindowText);
    track.setAlphaF(0.2);
    painter.setPen(QPen(track, width, Qt::SolidLine, Qt::RoundCap));
    painter.drawEllipse(circle);
    painter.setPen(QPen(palette().color(QPalette::Highlight), width, Qt::SolidLine, Qt::RoundCap));
    // Qt counts arcs in sixteenths of a degree, anticlockwise from three o'clock.
    painter.drawArc(circle, -angle_ * 16, 100 * 16);
}

} // namespace surfkit::ui
