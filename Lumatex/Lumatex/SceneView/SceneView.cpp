#include "Lumatex/Lumatex/SceneView/SceneView.h"

#include <QContextMenuEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QOpenGLContext>
#include <QOpenGLPaintDevice>
#include <QPainter>
#include <QStandardPaths>
#include <QSurfaceFormat>
#include <QWheelEvent>
#include <cmath>

#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/Scene/ImplicitAnimation.h"
#include "Platform/Scene/Transaction.h"
#include "SurfkitCore/PBRConfiguration/AngleConversions.h"
#include "SurfkitCore/PBRDocument/PBRScene.h"
#include "SurfkitCore/PBRDocument/PBRSceneExtensions.h"

namespace lumatex {

using platform::foundation::NotificationCenter;
using platform::scene::Node;
using platform::scene::NodePtr;
using platform::scene::Transaction;
using platform::scene::Transform;

namespace {

constexpr double kDragThreshold = 3.0; // pixels a right press moves before it pans
constexpr double kReportInterval = 0.1;

QSurfaceFormat viewFormat() {
    QSurfaceFormat format;
    format.setRenderableType(QSurfaceFormat::OpenGL);
    format.setVersion(4, 1);
    format.setProfile(QSurfaceFormat::CoreProfile);
    format.setDepthBufferSize(24);
    format.setStencilBufferSize(8);
    format.setAlphaBufferSize(8);
    // The renderer multisamples its own scene pass (4x); the widget's buffer needs none on top.
    format.setSamples(0);
    return format;
}

// Rounds halves away from zero, as the click test compares positions.
double rounded(double v) {
    return std::round(v);
}

} // namespace

SceneView::SceneView(QWidget* parent, Mode mode) : QOpenGLWidget(parent), mode_(mode) {
    setFormat(viewFormat());
    setFocusPolicy(Qt::StrongFocus);
    setMinimumSize(64, 64);
    clock_.start();
    // Frames on demand: while something animates, the view keeps drawing.
    frameTimer_.setInterval(16);
    connect(&frameTimer_, &QTimer::timeout, this, &SceneView::frameTick);
    frameTimer_.start();
    reportTimer_.setSingleShot(true);
    connect(&reportTimer_, &QTimer::timeout, this, [this] { update(); });
    if (mode_ == Mode::Interactive) setAcceptDrops(true);
}

SceneView::~SceneView() {
    releaseRenderer();
}

void SceneView::releaseRenderer() {
    if (!renderer_) return;
    makeCurrent();
    renderer_.reset();
    doneCurrent();
}

void SceneView::setScene(surfkit::PBRScenePtr scene) {
    setScene(platform::scene::ScenePtr(scene));
    pbrScene_ = std::move(scene);
}

void SceneView::setScene(platform::scene::ScenePtr scene) {
    pbrScene_.reset();
    scene_ = std::move(scene);
    povTransform_.reset();
    update();
}

void SceneView::setPointOfView(NodePtr node) {
    pointOfView_ = std::move(node);
    update();
}

void SceneView::setImageResolver(platform::render::ImageResolver resolver) {
    resolver_ = std::move(resolver);
    if (renderer_) renderer_->setImageResolver(resolver_);
}

void SceneView::setExposureOffset(double offset) {
    exposureOffset_ = offset;
    update();
}

void SceneView::setPromoteUpdates(bool promote) {
    promoteUpdates_ = promote;
    if (!promote) {
        reportPending_ = false;
        reportTimer_.stop();
    }
}

void SceneView::play() {
    playing_ = true;
    update();
}

void SceneView::stop() {
    playing_ = false;
}

bool SceneView::hasFullRenderer() const {
    return renderer_ && renderer_->capabilities().fullRenderer();
}

void SceneView::frameTick() {
    if (playing_ || platform::scene::ImplicitAnimation::isAnimating()) update();
}

void SceneView::initializeGL() {
    rendererFailed_ = false;
    std::string reason;
    renderer_ = platform::render::Renderer::create(&reason);
    if (!renderer_) {
        rendererFailed_ = true;
        qWarning("3D view: no renderer in this context: %s", reason.c_str());
        return;
    }
    renderer_->setImageResolver(resolver_);
    setBakesEnvironmentInBackground(bakesEnvironmentInBackground_);
    renderer_->setEnvironmentBakedHandler([view = QPointer<SceneView>(this)] {
        if (view) view->update();
    });
    // The context goes with the widget (reparenting, closing): the renderer's objects go first.
    connect(context(), &QOpenGLContext::aboutToBeDestroyed, this, [this] {
        makeCurrent();
        renderer_.reset();
        doneCurrent();
    });
}

void SceneView::setBakesEnvironmentInBackground(bool inBackground) {
    bakesEnvironmentInBackground_ = inBackground;
    if (!renderer_) return;
    auto options = renderer_->options();
    options.bakeEnvironmentInBackground = inBackground;
    options.environmentCacheFolder = inBackground ? environmentCacheFolder().toStdString() : std::string();
    renderer_->setOptions(options);
}

QString SceneView::environmentCacheFolder() {
    const QString cache = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    return cache.isEmpty() ? QString() : cache + QStringLiteral("/lumatex/environment");
}

void SceneView::willRenderScene(double time) {
    const NodePtr pov = pointOfView_;
    if (pov) {
        if (const auto camera = pov->camera(); camera && camera->exposureOffset != exposureOffset_) {
            platform::scene::TransactionLock lock;
            camera->exposureOffset = exposureOffset_;
        }
    }
    if (!promoteUpdates_ || !pov) return;
    const Transform now = pov->transform();
    if (!povTransform_ || !(*povTransform_ == now)) {
        povTransform_ = now;
        reportPending_ = true;
    }
    if (!reportPending_) return;
    if (time > updateTime_) {
        reportPending_ = false;
        updateTime_ = time + kReportInterval;
        NotificationCenter::defaultCenter().post(updatePointOfViewNotification, notificationObject());
    } else if (!reportTimer_.isActive()) {
        // A change within the interval is reported once it is over, so a camera that comes to rest is reported.
        reportTimer_.start(int(std::ceil((updateTime_ - time) * 1000)) + 1);
    }
}

void SceneView::paintGL() {
    willRenderScene(renderTime());
    bool drawn = false;
    if (renderer_ && scene_) {
        renderer_->setScene(scene_);
        renderer_->setPointOfView(pointOfView_);
        const qreal ratio = devicePixelRatioF();
        drawn = renderer_->render(int(std::lround(width() * ratio)), int(std::lround(height() * ratio)));
    }
    if (!drawn) {
        // A drawn frame covers every pixel; only an empty view is cleared.
        glClearColor(0, 0, 0, 0);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    }
    if (background_.isImageVisible()) {
        // Under what the scene drew: the image shows only where the frame is still clear. The painter works on the
        // bound frame buffer itself, also while the widget's own painting goes elsewhere (a grab).
        const qreal ratio = devicePixelRatioF();
        QOpenGLPaintDevice device(QSize(int(std::lround(width() * ratio)), int(std::lround(height() * ratio))));
        device.setDevicePixelRatio(ratio);
        QPainter painter(&device);
        painter.setCompositionMode(QPainter::CompositionMode_DestinationOver);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(background_.contentsRect(QSizeF(size())), background_.contents());
    }
}

QImage SceneView::snapshot() {
    return grabFramebuffer();
}

// --- Mouse -----------------------------------------------------------------------------------------------------

QPointF SceneView::upPoint(const QPointF& position) const {
    return {position.x(), height() - position.y()};
}

void SceneView::mousePressEvent(QMouseEvent* event) {
    const QPointF position = event->position();
    pressPosition_ = position;
    previousPoint_ = upPoint(position);
    if (gesture_ != Gesture::none) return;
    if (event->button() == Qt::LeftButton && (event->modifiers() & Qt::ControlModifier)) {
        beginModifierDrag(position);
        event->accept();
        return;
    }
    if (event->button() == Qt::LeftButton && canSelectNode_) handleClick(position);
    if (event->button() == Qt::LeftButton)
        gesture_ = Gesture::orbit;
    else if (event->button() == Qt::MiddleButton)
        gesture_ = Gesture::pan;
    else if (event->button() == Qt::RightButton)
        gesture_ = Gesture::rightPress;
    event->accept();
}

void SceneView::mouseMoveEvent(QMouseEvent* event) {
    const QPointF position = event->position();
    const QPointF up = upPoint(position);
    const double dx = up.x() - previousPoint_.x(), dy = previousPoint_.y() - up.y(); // dy in y-down pixels
    switch (gesture_) {
    case Gesture::modifierDrag:
        trackModifierDrag(position, event->modifiers());
        return;
    case Gesture::rightPress:
        if (QLineF(position, pressPosition_).length() <= kDragThreshold) return;
        gesture_ = Gesture::pan;
        [[fallthrough]];
    case Gesture::pan:
        if (allowsCameraControl_ && pointOfView_) {
            // The camera follows the pointer at once, whatever the turn's implicit duration.
            surfkit::animate(0, [&] { camera_.pan(*pointOfView_, dx, dy); });
        }
        break;
    case Gesture::orbit:
        if (allowsCameraControl_ && pointOfView_) {
            surfkit::animate(0, [&] { camera_.orbit(*pointOfView_, dx, dy); });
        }
        break;
    case Gesture::none:
        return;
    }
    previousPoint_ = up;
    update();
}

void SceneView::mouseReleaseEvent(QMouseEvent* event) {
    const Gesture gesture = gesture_;
    if (gesture == Gesture::modifierDrag) {
        if (event->button() != Qt::LeftButton) return;
        endModifierDrag();
    }
    gesture_ = Gesture::none;
    if (gesture == Gesture::rightPress && event->button() == Qt::RightButton) {
        openContextMenu(event->globalPosition().toPoint());
        return;
    }
    if (event->button() != Qt::LeftButton || !canSelectNode_) return;
    const QPointF up = upPoint(event->position());
    if (clickedNode_ && clickedPosition_ && rounded(up.x()) == rounded(clickedPosition_->x()) &&
        rounded(up.y()) == rounded(clickedPosition_->y()))
        didSelectNode(clickedNode_);
    else
        didSelectNode(nullptr);
}

void SceneView::wheelEvent(QWheelEvent* event) {
    if (!allowsCameraControl_ || !pointOfView_) return;
    const double steps = event->angleDelta().y() / 120.0;
    if (steps == 0) return;
    {
        surfkit::animate(0, [&] { camera_.dolly(*pointOfView_, steps); });
    }
    event->accept();
    update();
}

bool SceneView::event(QEvent* event) {
    if (event->type() == QEvent::NativeGesture) {
        auto* gesture = static_cast<QNativeGestureEvent*>(event);
        if (gesture->gestureType() == Qt::ZoomNativeGesture && allowsCameraControl_ && pointOfView_) {
            // The pinch's value is the change of scale; as many steps as a wheel gives for it.
            const double steps = std::log1p(gesture->value()) / -std::log(1 - camera_.configuration.truckSensitivity);
            surfkit::animate(0, [&] { camera_.dolly(*pointOfView_, steps); });
            update();
            return true;
        }
    }
    return QOpenGLWidget::event(event);
}

void SceneView::contextMenuEvent(QContextMenuEvent* event) {
    // A right click opens the menu on its release (a right drag pans); only the keyboard's request comes here.
    if (event->reason() == QContextMenuEvent::Mouse) return;
    openContextMenu(event->globalPos());
}

void SceneView::openContextMenu(const QPoint& globalPosition) {
    if (contextMenu_) contextMenu_->popup(globalPosition);
}

// --- Selection -------------------------------------------------------------------------------------------------

void SceneView::handleClick(const QPointF& position) {
    const QPointF up = upPoint(position);
    clickedNode_.reset();
    clickedPosition_.reset();
    if (!scene_) return;
    const auto hits = platform::render::hitTest(*scene_, pointOfView_, up.x(), up.y(), width(), height());
    for (const auto& hit : hits) {
        const auto& name = hit.node ? hit.node->name() : std::nullopt;
        if (name && *name != surfkit::PBRScene::GridNodeName) {
            clickedNode_ = hit.node;
            clickedPosition_ = up;
            break;
        }
    }
}

void SceneView::didSelectNode(const NodePtr& node) {
    if (!node) {
        clickedNode_.reset();
        clickedPosition_.reset();
        return;
    }
    NotificationCenter::defaultCenter().post(surfkit::PBRScene::NotificationNames::nodeSelectionChanged,
                                             notificationObject(), {{selectedNodeKey, node}});
    emit nodeSelected(node);
}

void SelectionSceneView::didSelectNode(const NodePtr& node) {
    SceneView::didSelectNode(node);
    if (node) highlightNode(node);
    update();
}

void highlightNode(const NodePtr& node) {
    const auto geometry = node ? node->geometry() : nullptr;
    const auto material = geometry ? geometry->firstMaterial() : nullptr;
    if (!material) return;
    platform::scene::Value remembered = material->emission()->contents();
    if (remembered.isNone()) remembered = platform::scene::Value(platform::foundation::Color::black());
    const auto emission = material->emission();
    surfkit::animate(
        0.1, [&] { emission->setContents(platform::foundation::Color::sRGB(1, 0, 0)); },
        [emission, remembered] { surfkit::animate(0.25, [&] { emission->setContents(remembered); }); });
}

// --- Ctrl drags ------------------------------------------------------------------------------------------------

void SceneView::beginModifierDrag(const QPointF& position) {
    gesture_ = Gesture::modifierDrag;
    previousPoint_ = upPoint(position);
    grabMouse();
    if (scene_) {
        const NodePtr root = surfkit::currentRootNode(*scene_);
        pivotNode_ = Node::make();
        surfkit::animate(0, [&] {
            pivotNode_->setHidden(true);
            pivotNode_->setTransform(withYaw(Transform::identity(), yawOf(root->transform())));
            scene_->rootNode()->addChildNode(pivotNode_);
        });
    }
    camera_.configuration = {0, 0, 0, 0};
}

void SceneView::trackModifierDrag(const QPointF& position, Qt::KeyboardModifiers modifiers) {
    const QPointF current = upPoint(position);
    std::optional<QString> text;
    const QLocale locale;
    if ((modifiers & Qt::ShiftModifier) && (modifiers & Qt::AltModifier)) {
        if (scene_) {
            const double delta = (current.y() - previousPoint_.y()) / 500.0;
            const auto environment = scene_->lightingEnvironment();
            const double intensity = environment->intensity() + delta;
            surfkit::animate(0, [&] { environment->setIntensity(intensity); });
            text = QStringLiteral("Lighting: ") + locale.toString(intensity, 'f', 2);
        }
    } else if (modifiers & Qt::ShiftModifier) {
        const auto camera = pointOfView_ ? pointOfView_->camera() : nullptr;
        if (camera && camera->wantsHDR) {
            const double candidate = exposureOffset_ + (current.y() - previousPoint_.y()) / 200.0;
            if (minimumExposure < candidate && candidate < maximumExposure) {
                exposureOffset_ = candidate;
                text = QStringLiteral("Exposure: ") + locale.toString(candidate, 'f', 1) + QStringLiteral(" EV");
            }
        }
    } else if (scene_ && pivotNode_) {
        const NodePtr root = surfkit::currentRootNode(*scene_);
        const Transform rootTransform = root->transform();
        if (!savedLightingTransform_) savedLightingTransform_ = rootTransform;
        if (!savedNodeRotation_) savedNodeRotation_ = std::array<double, 3>{0, yawOf(rootTransform), 0};
        const double raw = (previousPoint_.x() - current.x()) * 10;
        const double delta = std::trunc(raw) / 100.0;
        Transaction::flush();
        const double pivotYaw = surfkit::radiansToDegrees(yawOf(pivotNode_->transform()));
        const double angle = std::fmod(delta + pivotYaw, 360.0);
        surfkit::animate(0, [&] {
            pivotNode_->setTransform(withYaw(pivotNode_->transform(), surfkit::degreesToRadians(angle)));
            root->setTransform(withYaw(rootTransform, surfkit::degreesToRadians(angle)));
            if (pointOfView_) camera_.rotateBy(*pointOfView_, delta, 0);
        });
        text = QStringLiteral("Rotation: ") + locale.toString(angle, 'f', 0) + QStringLiteral("\u00BA");
    }
    if (text) showInfo(*text);
    previousPoint_ = current;
    update();
}

void SceneView::endModifierDrag() {
    releaseMouse();
    if (pivotNode_) {
        const NodePtr pivot = pivotNode_;
        surfkit::animate(0, [&] { pivot->removeFromParentNode(); });
        pivotNode_.reset();
    }
    camera_.configuration = {1.0, 0.1, 0.1, 10.0};
    if (infoView_) infoView_->hide();
    update();
}

void SceneView::showInfo(const QString& text) {
    if (!infoView_) {
        infoView_ = new QFrame(this);
        infoView_->setObjectName(QStringLiteral("sceneInfoView"));
        infoView_->setStyleSheet(
            QStringLiteral("#sceneInfoView { background: rgba(40, 40, 40, 190); border-radius: 6px; }"));
        textLabel_ = new QLabel(QStringLiteral("Info"), infoView_);
        QFont font = textLabel_->font();
        font.setBold(true);
        textLabel_->setFont(font);
        textLabel_->setStyleSheet(QStringLiteral("color: rgba(235, 235, 235, 200); background: transparent;"));
        auto* layout = new QHBoxLayout(infoView_);
        layout->setContentsMargins(8, 0, 8, 0);
        layout->addWidget(textLabel_);
    }
    textLabel_->setText(text);
    infoView_->setGeometry(20, height() - 20 - 24, 130, 24);
    infoView_->show();
    infoView_->raise();
}

} // namespace lumatex
