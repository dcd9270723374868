/*
 * Draws one elided line of text from an optional path, and a change of path resets the tool tip,
 * the size hint and the painting together.
 */
#include "SurfkitUI/Controls/PathControl.h"

#include <QPainter>
#include <QStyle>

namespace surfkit::ui {

PathControl::PathControl(QWidget* parent) : QWidget(parent) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void PathControl::setURL(std::optional<std::filesystem::path> url) {
    url_ = std::move(url);
    setToolTip(text());
    updateGeometry();
    update();
}

QString PathControl::text() const {
    return url_ ? QString::fromStdString(url_->string()) : QString();
}

QSize PathControl::sizeHint() const {
    // The 4 extra pixels of width are the 2 that paintEvent leaves free on each side, so a control
    // of this width shows the path uncut.
    return {fontMetrics().horizontalAdvance(text()) + 4, fontMetrics().height() + 4};
}

QSize PathControl::minimumSizeHint() const {
    // About eight characters are enough, since paintEvent elides whatever does not fit.
    return {fontMetrics().averageCharWidth() * 8, fontMetrics().height() + 4};
}

void PathControl::paintEvent(QPaintEvent*) {
    if (!url_) return;
    QPainter painter(this);
    const QRect area = rect().adjusted(2, 0, -2, 0);
    painter.setPen(palette().color(QPalette::WindowText));
    painter.drawText(area, Qt::AlignLeft | Qt::AlignVCenter,
                     fontMetrics().elidedText(text(), Qt::ElideMiddle, area.width()));
}

} // namespace surfkit::ui
