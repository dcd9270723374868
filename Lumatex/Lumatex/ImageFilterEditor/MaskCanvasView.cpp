#include "Lumatex/Lumatex/ImageFilterEditor/MaskCanvasView.h"

#include <QLabel>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QTabletEvent>
#include <algorithm>
#include <cmath>
#include <cstring>

#include "Lumatex/Lumatex/ImageFilterEditor/MapImage.h"
#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/Foundation/UserDefaults.h"
#include "SurfkitCore/PBRFilter/ImageFilter.h"
#include "SurfkitUI/Controls/GrayscaleContext.h"

namespace lumatex {

namespace {

using Type = BrushData::BrushType;

bool radiusDragKeys(Qt::KeyboardModifiers modifiers) {
    return modifiers.testFlag(Qt::AltModifier) && modifiers.testFlag(Qt::ControlModifier);
}

} // namespace

MaskCanvasView::MaskCanvasView(QWidget* parent, BrushModel* model, platform::foundation::UserDefaults* defaults)
    : CanvasView(parent), fixedModel_(model), defaults_(defaults) {
    setMouseTracking(false);
    setAttribute(Qt::WA_TabletTracking, false);
    setFocusPolicy(Qt::ClickFocus);
}

MaskCanvasView::~MaskCanvasView() {
    clearDrawingState();
}

double MaskCanvasView::updateInterval() {
    if (!updateTimer_) {
        auto& defaults = defaults_ ? *defaults_ : platform::foundation::UserDefaults::standard();
        const double value = defaults.doubleValue(updateTimerKey);
        updateTimer_ = std::isfinite(value) && value > 0 ? value : 0.5;
    }
    return *updateTimer_;
}

void MaskCanvasView::prepareEditing(QSizeF size) {
    const QSize imageSize(static_cast<int>(size.width()), static_cast<int>(size.height()));
    brushModel_ = fixedModel_ ? fixedModel_ : &BrushModel::shared();
    canvas_ = std::make_unique<Canvas>();
    canvas_->setBitmapContext(surfkit::ui::grayscaleContext(imageSize, 0.5));
    if (canvas_->bitmapContext()) {
        if (const auto scale = Canvas::scaleFor(canvas_->bitmapContext()->width(), width())) canvas_->setScale(*scale);
    }
    updateBrushes();
    setShowHelp(true);
    update();
}

void MaskCanvasView::endEditing() {
    // A change still waiting for the timer is reported before the state goes.
    postPendingChange();
    clearDrawingState();
}

void MaskCanvasView::postPendingChange() {
    if (hasUpdates_ && canvas_) postChange();
}

void MaskCanvasView::clearDrawingState() {
    backupCGImage_.reset();
    backupEdited_.reset();
    canvas_.reset();
    whiteBrush_.reset();
    blackBrush_.reset();
    eraser_.reset();
    brushCursor_ = QCursor();
    unsetCursor();
    brushModel_ = nullptr;
    startLocation_.reset();
    firstLocation_.reset();
    lastLocation_.reset();
    hasUpdates_ = false;
    if (timer_) {
        timer_->stop();
        timer_->deleteLater();
        timer_ = nullptr;
    }
}

void MaskCanvasView::setRepresentedObject(surfkit::ImageFilterPtr filter) {
    CanvasView::setRepresentedObject(std::move(filter));
    updateFromFilter();
}

void MaskCanvasView::updateFromFilter() {
    const auto& filter = representedObject();
    if (!filter) return;
    const auto mask = filter->imageFilterMask();
    if (!mask) return;
    const auto name = filter->identifier();
    const bool roughness = name == surfkit::FilterName::roughness || name == surfkit::FilterName::coatRoughness;
    invertedBrushes_ = filter->useAlternateFilter() != roughness;
    // The mask as the edit found it, for a cancel. Taken once per edit: the filter may be attached again while the
    // edit runs, when the mask holds the strokes already (the map item writes each change into it).
    if (!backupEdited_) {
        backupCGImage_ = mask->cgImage();
        backupEdited_ = mask->isEdited();
    }
    restoreBitmap(mask->cgImage());
    update();
}

void MaskCanvasView::restoreBitmap(const platform::imaging::BitmapPtr& image) {
    if (!canvas_ || !canvas_->bitmapContext()) return;
    auto bitmap = *canvas_->bitmapContext();
    const QImage source = mapImage(image);
    if (source.isNull()) {
        bitmap.fill(128);
    } else {
        QPainter painter(&bitmap);
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(QRectF(bitmap.rect()), source);
    }
    canvas_->setBitmapContext(std::move(bitmap));
}

bool MaskCanvasView::shouldCancel() {
    const auto& filter = representedObject();
    const auto mask = filter ? filter->imageFilterMask() : nullptr;
    if (mask && backupEdited_) {
        // The mask goes back to what it was when the edit began: no image when it had none (a mask read from a
        // file reads it again).
        mask->clearImage();
        mask->setCGImage(backupCGImage_);
        mask->setEdited(*backupEdited_);
        restoreBitmap(backupCGImage_);
        update();
        restoringBackup_ = true;
        postChange();
        restoringBackup_ = false;
    }
    return true;
}

platform::imaging::BitmapPtr MaskCanvasView::canvasImage() const {
    if (!canvas_ || !canvas_->bitmapContext()) return nullptr;
    const QImage& image = *canvas_->bitmapContext();
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(image.width()) * image.height());
    for (int y = 0; y < image.height(); ++y)
        std::memcpy(pixels.data() + static_cast<std::size_t>(y) * image.width(), image.constScanLine(y),
                    static_cast<std::size_t>(image.width()));
    return platform::imaging::Bitmap::make(image.width(), image.height(), 1, platform::imaging::ComponentType::UInt8,
                                           platform::imaging::ColorModel::grey, std::move(pixels));
}

double MaskCanvasView::loupeSize() const {
    if (!canvas_) return 1024;
    if (!canvas_->bitmapContext()) return 128;
    return std::min(canvas_->bitmapContext()->width(), canvas_->bitmapContext()->height()) / 2;
}

void MaskCanvasView::drawLoupeContent(QPainter& painter, const QRectF& rect) {
    if (!canvas_ || !canvas_->bitmapContext()) return;
    const QRectF clamped = rect.intersected(QRectF(0, 0, width(), height()));
    if (clamped.isEmpty()) return;
    // The bitmap's rows run from the top, as this view's do.
    const double s = canvas_->scale();
    painter.drawImage(clamped, *canvas_->bitmapContext(),
                      QRectF(clamped.x() * s, clamped.y() * s, clamped.width() * s, clamped.height() * s));
}

Qt::CursorShape MaskCanvasView::defaultCursor() const {
    return brushCursor_.shape() == Qt::BitmapCursor ? Qt::BitmapCursor : brushCursor_.shape();
}

void MaskCanvasView::applyCursor(std::optional<QPointF> qtPosition) {
    const Qt::CursorShape shape = cursorFor(qtPosition);
    if (shape == Qt::BitmapCursor)
        setCursor(brushCursor_);
    else if (cursor().shape() != shape)
        setCursor(shape);
}

MaskBrush* MaskCanvasView::currentMaskBrush() const {
    switch (currentDrawMode()) {
    case CanvasDrawMode::erase:
        return eraser_.get();
    case CanvasDrawMode::burn:
        return invertedBrushes_ ? whiteBrush_.get() : blackBrush_.get();
    case CanvasDrawMode::dodge:
        break;
    }
    return invertedBrushes_ ? blackBrush_.get() : whiteBrush_.get();
}

MaskBrush* MaskCanvasView::brushFor(Qt::KeyboardModifiers modifiers, bool eraserPen) const {
    if (eraserPen || modifiers.testFlag(Qt::ControlModifier) || currentDrawMode() == CanvasDrawMode::erase)
        return eraser_.get();
    if (modifiers.testFlag(Qt::AltModifier) || currentDrawMode() == CanvasDrawMode::burn)
        return invertedBrushes_ ? whiteBrush_.get() : blackBrush_.get();
    return invertedBrushes_ ? blackBrush_.get() : whiteBrush_.get();
}

void MaskCanvasView::updateBrushes() {
    if (!brushModel_) return;
    const auto& store = brushModel_->brushStore;
    whiteBrush_ = std::make_unique<MaskBrush>(store.brush(Type::dodge));
    blackBrush_ = std::make_unique<MaskBrush>(store.brush(Type::burn));
    eraser_ = std::make_unique<MaskBrush>(store.brush(Type::erase));
    updateBrushCursor();
}

QCursor MaskCanvasView::cursorOfBrush(MaskBrush* brush) {
    if (!brush) {
        cursorSide_ = 0;
        return QCursor(Qt::CrossCursor);
    }
    const double scale = canvas_ ? canvas_->scale() : 1.0;
    // A radius is bounded before it reaches a tip, so the cursor is too.
    const double radius = std::clamp(double(brush->brushData.radius), 0.0, double(BrushData::maxRadius));
    const double side = std::max(1.0, 2 * radius / scale);
    cursorSide_ = side;
    const double ratio = devicePixelRatioF();
    const QImage image = brush->cursorImage(side, ratio);
    return QCursor(QPixmap::fromImage(image), static_cast<int>(side / 2), static_cast<int>(side / 2));
}

void MaskCanvasView::setBrushCursor(QCursor cursor) {
    brushCursor_ = std::move(cursor);
    if (!startLocation_) setCursor(brushCursor_);
}

void MaskCanvasView::updateBrushCursor() {
    setBrushCursor(cursorOfBrush(currentMaskBrush()));
}

void MaskCanvasView::brushSettingsChanged(bool linkBrushes, MaskBrush& brush) {
    if (brushModel_) {
        brushModel_->brushStore.linkBrushes = linkBrushes;
        BrushData data = brush.brushData;
        data.radius = std::clamp(data.radius, BrushData::minRadius, BrushData::maxRadius);
        brushModel_->brushStore.update(data);
        brushModel_->save();
    }
    updateBrushes();
}

void MaskCanvasView::resizeEvent(QResizeEvent* event) {
    CanvasView::resizeEvent(event);
    if (canvas_ && canvas_->bitmapContext()) {
        if (const auto scale = Canvas::scaleFor(canvas_->bitmapContext()->width(), width())) canvas_->setScale(*scale);
        updateBrushCursor();
    }
}

QRectF MaskCanvasView::circleRect(std::optional<QPointF> center, double radius) const {
    if (!center) return QRectF(0, 0, 0, 0);
    const double scale = canvas_ ? canvas_->scale() : 1.0;
    return {center->x() - radius / scale, center->y() - radius / scale, 2 * radius / scale, 2 * radius / scale};
}

void MaskCanvasView::markNeedsDisplay(const QRectF& viewRect) {
    if (Canvas::isZeroRect(viewRect)) return;
    // From view points (origin at the bottom left) to the widget's rows.
    const QRectF widgetRect(viewRect.x(), height() - viewRect.y() - viewRect.height(), viewRect.width(),
                            viewRect.height());
    update(widgetRect.toAlignedRect().adjusted(-2, -2, 2, 2));
}

QString MaskCanvasView::radiusText() const {
    return infoView_ ? infoView_->text() : QString();
}

QRect MaskCanvasView::infoViewFrame() const {
    const QPointF p = firstLocation_.value_or(QPointF(width() / 2.0, height() / 2.0));
    const double x = p.x() + 140 < width() ? p.x() + 20 : p.x() - 120;
    const double y = p.y() + 84 < height() ? p.y() + 40 : p.y() - 64;
    // The frame's bottom at y, in the widget's rows.
    return QRect(static_cast<int>(std::lround(x)), static_cast<int>(std::lround(height() - y - 24)), 100, 24);
}

void MaskCanvasView::showInfo() {
    if (!infoView_) {
        infoView_ = new QLabel(QStringLiteral("Info"), this);
        infoView_->setObjectName(QStringLiteral("radiusInfo"));
        infoView_->setAutoFillBackground(false);
        infoView_->setContentsMargins(8, 2, 8, 2);
        infoView_->setStyleSheet(QStringLiteral("QLabel { color: white; background: rgba(30, 30, 30, 200); "
                                                "border-radius: 6px; }"));
        infoView_->hide();
    }
    if (!infoView_->isVisible()) {
        infoView_->setGeometry(infoViewFrame());
        infoView_->show();
        infoView_->raise();
    }
}

void MaskCanvasView::leftMouseDown(QMouseEvent* event) {
    event->accept();
    pressAt(viewPoint(event->position()), event->modifiers(), false);
    if (!startLocation_) applyCursor(event->position());
}

void MaskCanvasView::leftMouseDragged(QMouseEvent* event) {
    event->accept();
    if (!startLocation_) applyCursor(event->position());
    dragTo(viewPoint(event->position()), event->modifiers(), false);
}

void MaskCanvasView::leftMouseUp(QMouseEvent* event) {
    event->accept();
    releaseAt(viewPoint(event->position()), event->modifiers(), false);
    applyCursor(event->position());
}

void MaskCanvasView::mouseMoveEvent(QMouseEvent* event) {
    if (event->buttons() & (Qt::LeftButton | Qt::RightButton)) return CanvasView::mouseMoveEvent(event);
    applyCursor(event->position());
}

void MaskCanvasView::mouseReleaseEvent(QMouseEvent* event) {
    CanvasView::mouseReleaseEvent(event);
    if (event->button() == Qt::RightButton) applyCursor(event->position());
}

void MaskCanvasView::enterEvent(QEnterEvent* event) {
    CanvasView::enterEvent(event);
    applyCursor(event->position());
}

void MaskCanvasView::tabletEvent(QTabletEvent* event) {
    // Taken here, so Qt makes no mouse events of the pen.
    event->accept();
    const bool eraserPen = event->pointerType() == QPointingDevice::PointerType::Eraser;
    const QPointF point = viewPoint(event->position());
    switch (event->type()) {
    case QEvent::TabletPress:
        if (event->button() == Qt::LeftButton) pressAt(point, event->modifiers(), eraserPen);
        break;
    case QEvent::TabletMove:
        if (event->buttons().testFlag(Qt::LeftButton)) dragTo(point, event->modifiers(), eraserPen);
        break;
    case QEvent::TabletRelease:
        if (event->button() == Qt::LeftButton) releaseAt(point, event->modifiers(), eraserPen);
        break;
    default:
        break;
    }
}

void MaskCanvasView::pressAt(QPointF p, Qt::KeyboardModifiers modifiers, bool eraserPen) {
    if (!canvas_) return;
    if (showHelp()) setShowHelp(false);
    if (radiusDragKeys(modifiers) && !eraserPen) {
        firstLocation_ = p;
        MaskBrush* brush = currentMaskBrush();
        currentRadius_ = brush ? brush->brushData.radius : 0;
        startLocation_ = QPointF(p.x() - currentRadius_, p.y());
        showInfo();
        infoView_->setText(QStringLiteral("Radius: ") +
                           QLocale().toString(static_cast<qlonglong>(std::lround(currentRadius_))));
        markNeedsDisplay(circleRect(firstLocation_, currentRadius_));
        setCursor(Qt::BlankCursor);
        return;
    }
    MaskBrush* brush = brushFor(modifiers, eraserPen);
    setBrushCursor(cursorOfBrush(brush));
    if (brush) markNeedsDisplay(brush->beginStroke(p, modifiers.testFlag(Qt::ShiftModifier), *canvas_));
    hasUpdates_ = true;
    restartUpdateTimer();
}

void MaskCanvasView::dragTo(QPointF p, Qt::KeyboardModifiers modifiers, bool eraserPen) {
    if (!canvas_) return;
    if (lastLocation_ && *lastLocation_ == p) return;
    if (startLocation_ || (radiusDragKeys(modifiers) && !eraserPen)) {
        const QRectF old = circleRect(firstLocation_, currentRadius_);
        MaskBrush* brush = currentMaskBrush();
        const float r = startLocation_ ? std::clamp(static_cast<float>(p.x() - startLocation_->x()),
                                                    BrushData::minRadius, BrushData::maxRadius)
                                       : (brush ? brush->brushData.radius : 0.0f);
        currentRadius_ = r;
        showInfo();
        infoView_->setText(QStringLiteral("Radius: ") + QLocale().toString(static_cast<qlonglong>(std::lround(r))));
        markNeedsDisplay(old.united(circleRect(firstLocation_, currentRadius_)));
    } else {
        if (MaskBrush* brush = brushFor(modifiers, eraserPen)) markNeedsDisplay(brush->continueStroke(p, *canvas_));
        hasUpdates_ = true;
        restartUpdateTimer();
    }
    lastLocation_ = p;
}

void MaskCanvasView::releaseAt(QPointF p, Qt::KeyboardModifiers modifiers, bool eraserPen) {
    if (!canvas_) return;
    if (infoView_) infoView_->hide();
    if (!startLocation_) {
        if (!radiusDragKeys(modifiers) || eraserPen) {
            MaskBrush* brush = brushFor(modifiers, eraserPen);
            setBrushCursor(cursorOfBrush(brush));
            if (brush) brush->endStroke(p);
        }
        lastLocation_.reset();
        return;
    }
    const float r =
        std::clamp(static_cast<float>(p.x() - startLocation_->x()), BrushData::minRadius, BrushData::maxRadius);
    MaskBrush* current = currentMaskBrush();
    if (current) current->brushData.radius = r;
    if (brushModel_ && brushModel_->brushStore.linkBrushes) {
        MaskBrush* dodge = invertedBrushes_ ? blackBrush_.get() : whiteBrush_.get();
        MaskBrush* burn = invertedBrushes_ ? whiteBrush_.get() : blackBrush_.get();
        std::vector<MaskBrush*> others;
        switch (currentDrawMode()) {
        case CanvasDrawMode::dodge:
            others = {burn, eraser_.get()};
            break;
        case CanvasDrawMode::burn:
            others = {dodge, eraser_.get()};
            break;
        case CanvasDrawMode::erase:
            others = {whiteBrush_.get(), blackBrush_.get()};
            break;
        }
        for (MaskBrush* other : others)
            if (other) other->brushData.radius = r;
    }
    markNeedsDisplay(circleRect(firstLocation_, currentRadius_));
    startLocation_.reset();
    firstLocation_.reset();
    lastLocation_.reset();
    if (current && brushModel_) {
        brushModel_->brushStore.update(current->brushData);
        brushModel_->save();
    }
    setBrushCursor(cursorOfBrush(current));
    update();
    platform::foundation::NotificationCenter::defaultCenter().post(BrushChangedNotification,
                                                                   static_cast<Brush*>(current));
}

void MaskCanvasView::restartUpdateTimer() {
    if (!hasUpdates_) return;
    const double interval = updateInterval();
    // A timer that has fallen more than one interval behind its next firing is replaced.
    if (timer_ && timer_->isActive() && lastFire_.isValid() && lastFire_.elapsed() > 2 * interval * 1000) {
        timer_->stop();
        timer_->deleteLater();
        timer_ = nullptr;
    }
    if (timer_ && timer_->isActive()) return;
    if (timer_) {
        timer_->deleteLater();
        timer_ = nullptr;
    }
    timer_ = new QTimer(this);
    timer_->setInterval(static_cast<int>(std::lround(interval * 1000)));
    connect(timer_, &QTimer::timeout, this, &MaskCanvasView::timerEvent);
    timer_->start();
    timerEvent();
}

void MaskCanvasView::timerEvent() {
    lastFire_.start();
    if (!hasUpdates_) return;
    postChange();
    restartUpdateTimer();
}

void MaskCanvasView::postChange() {
    hasUpdates_ = false;
    platform::foundation::NotificationCenter::defaultCenter().post(CanvasChangedNotification,
                                                                   static_cast<CanvasView*>(this));
}

void MaskCanvasView::paintEvent(QPaintEvent* event) {
    CanvasView::paintEvent(event);
    if (!firstLocation_) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(palette().color(QPalette::Highlight), 1));
    const auto drawCircle = [&](const QRectF& rect) {
        if (Canvas::isZeroRect(rect) || rect.width() <= 4 || rect.height() <= 4) return;
        const QRectF widgetRect(rect.x(), height() - rect.y() - rect.height(), rect.width(), rect.height());
        painter.drawEllipse(widgetRect.adjusted(2, 2, -2, -2));
    };
    drawCircle(circleRect(firstLocation_, currentRadius_));
    if (MaskBrush* brush = currentMaskBrush())
        drawCircle(circleRect(firstLocation_, brush->brushData.innerRadiusFor(static_cast<float>(currentRadius_))));
}

} // namespace lumatex
