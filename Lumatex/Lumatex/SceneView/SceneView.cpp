#include "Lumatex/Lumatex/SceneView/SceneView.h"

#include <QContextMenuEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QStandardPaths>
#include <QWheelEvent>
#include <cmath>

#include "Platform/Foundation/MainQueue.h"
#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/Scene/ImplicitAnimation.h"
#include "Platform/Scene/Transaction.h"
#include "SurfkitCore/PBRConfiguration/AngleConversions.h"
#include "SurfkitCore/PBRDocument/PBRScene.h"
#include "SurfkitCore/PBRDocument/PBRSceneExtensions.h"
#include "SurfkitCore/PBRFilter/ImageFilter.h"
#include "SurfkitCore/PBRFilter/ImageFilterQueue.h"

namespace lumatex {

using platform::foundation::NotificationCenter;
using platform::scene::Node;
using platform::scene::NodePtr;
using platform::scene::Transaction;
using platform::scene::Transform;

namespace {

constexpr double kDragThreshold = 3.0; // pixels a right press moves before it pans
constexpr double kReportInterval = 0.1;

// The key under which contents naming an image (a path text, a URL) are resolved; empty for other contents.
std::string resolvedKey(const platform::scene::Value& contents) {
    if (const auto* text = contents.get<std::string>()) return "path:" + *text;
    if (const auto* url = contents.get<platform::scene::URL>()) return "url:" + url->absoluteString();
    return {};
}

// Rounds halves away from zero, as the click test compares positions.
double rounded(double v) {
    return std::round(v);
}

} // namespace

SceneView::SceneView(QWidget* parent, Mode mode) : QWidget(parent), mode_(mode) {
    setFocusPolicy(Qt::StrongFocus);
    setMinimumSize(64, 64);
    clock_.start();
    sinceCameraMoved_.start();
    // Frames on demand: while something animates, the view keeps drawing.
    frameTimer_.setInterval(16);
    connect(&frameTimer_, &QTimer::timeout, this, &SceneView::frameTick);
    frameTimer_.start();
    reportTimer_.setSingleShot(true);
    connect(&reportTimer_, &QTimer::timeout, this, [this] { update(); });
    refineTimer_.setSingleShot(true);
    refineTimer_.setInterval(int(refineDelay.count()));
    connect(&refineTimer_, &QTimer::timeout, this, [this] { update(); });
    if (mode_ == Mode::Interactive) setAcceptDrops(true);
    // The renderer's programs compile on the frame thread while the window is still being made.
    startFrames();
}

SceneView::~SceneView() = default;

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
    {
        std::lock_guard<std::mutex> lock(resolved_->mutex);
        resolved_->images.clear();
        resolved_->asked.clear();
    }
    // Without one the renderer decodes paths and file URLs itself, on the frame thread.
    worker_->setImageResolver(resolver_ ? frameThreadResolver() : platform::render::ImageResolver());
    update();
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
    const auto capabilities = worker_ ? worker_->capabilities() : std::nullopt;
    return capabilities && capabilities->fullRenderer();
}

void SceneView::frameTick() {
    // One frame more once animations have ended: it shows where they ended.
    const bool animating = platform::scene::ImplicitAnimation::isAnimating();
    if (playing_ || animating || wasAnimating_) update();
    wasAnimating_ = animating;
}

void SceneView::startFrames() {
    QPointer<SceneView> view(this);
    worker_ = std::make_unique<platform::render::FrameWorker>(
        [view](const platform::render::FrameWorker::Frame& frame) {
            if (view) view->frameDelivered(frame);
        },
        [view](const std::string& reason) {
            if (!view) return;
            view->rendererFailed_ = true;
            qWarning("3D view: no renderer: %s", reason.c_str());
        });
}

platform::render::ImageResolver SceneView::frameThreadResolver() {
    // Contents that name an image are resolved by the view's resolver on the main thread: the frame thread asks
    // for them and draws without them meanwhile; a frame that has them follows.
    std::weak_ptr<ResolvedImages> images = resolved_;
    QPointer<SceneView> view(this);
    return [images, view](const platform::scene::Value& contents) -> platform::imaging::BitmapPtr {
        const auto held = images.lock();
        const std::string key = resolvedKey(contents);
        if (!held || key.empty()) return nullptr;
        {
            std::lock_guard<std::mutex> lock(held->mutex);
            if (auto found = held->images.find(key); found != held->images.end()) return found->second;
            if (!held->asked.insert(key).second) return nullptr;
        }
        platform::foundation::MainQueue::async([view] {
            if (view && view->resolveAskedImages()) {
                view->forceFrame_ = true;
                view->update();
            }
        });
        return nullptr;
    };
}

namespace {

// The keys of the contents that name images in the scene: its lighting and background, and every slot of the
// materials of its nodes.
void collectImageKeys(const platform::scene::Scene& scene, std::set<std::string>& keys) {
    auto add = [&](const platform::scene::MaterialPropertyPtr& property) {
        if (!property) return;
        if (std::string key = resolvedKey(property->contents()); !key.empty()) keys.insert(std::move(key));
    };
    add(scene.lightingEnvironment());
    add(scene.background());
    std::vector<NodePtr> nodes{scene.rootNode()};
    while (!nodes.empty()) {
        const NodePtr node = nodes.back();
        nodes.pop_back();
        if (!node) continue;
        if (const auto geometry = node->geometry())
            for (const auto& material : geometry->materials())
                if (material)
                    for (const auto slot : platform::scene::Material::allSlots())
                        add(material->property(slot));
        for (const NodePtr& child : node->childNodes())
            nodes.push_back(child);
    }
}

} // namespace

bool SceneView::resolveAskedImages() {
    std::set<std::string> keys;
    // What the next frame will ask for, resolved before it asks: the frame thread then draws it at once.
    if (scene_ && resolver_) collectImageKeys(*scene_, keys);
    {
        std::lock_guard<std::mutex> lock(resolved_->mutex);
        keys.merge(resolved_->asked);
        resolved_->asked.clear();
        for (const auto& [key, image] : resolved_->images)
            keys.insert(key);
    }
    if (!resolver_) return false;
    // What the keys name now: a path's or URL's image may change (a file changed on disk) while the key stands.
    std::map<std::string, platform::imaging::BitmapPtr> answers;
    for (const std::string& key : keys) {
        const platform::scene::Value contents = key.starts_with("path:")
                                                    ? platform::scene::Value(key.substr(5))
                                                    : platform::scene::Value(platform::scene::URL(key.substr(4)));
        answers[key] = resolver_(contents);
    }
    bool changed = false;
    std::lock_guard<std::mutex> lock(resolved_->mutex);
    for (auto& [key, image] : answers) {
        auto [found, added] = resolved_->images.try_emplace(key, image);
        if (added || found->second != image) changed = true;
        found->second = std::move(image);
    }
    return changed;
}

void SceneView::setBakesEnvironmentInBackground(bool inBackground) {
    bakesEnvironmentInBackground_ = inBackground;
    update();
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

bool SceneView::cameraMoving() {
    std::optional<Transform> camera;
    if (pointOfView_) camera = pointOfView_->worldTransform();
    // A scene that keeps changing (maps coming in, a slider dragged) counts as moving too.
    const std::uint64_t changes = platform::scene::Transaction::changeCount();
    if (camera != requestedCamera_ || changes != requestedChanges_) {
        requestedCamera_ = camera;
        requestedChanges_ = changes;
        sinceCameraMoved_.restart();
    }
    // A drag holds the camera's quality down between its moves; animations move what they like; maps being
    // rendered are about to change the scene. Nor is a frame drawn in full while one asked for is still coming:
    // it would take the place of one that shows what changed, and take long.
    auto& renders = surfkit::ImageFilter::filterOperationQueue();
    const bool waiting = shownRequest_ < requested_;
    return waiting || gesture_ == Gesture::orbit || gesture_ == Gesture::pan || gesture_ == Gesture::modifierDrag ||
           platform::scene::ImplicitAnimation::isAnimating() || renders.isBusy() ||
           sinceCameraMoved_.elapsed() < refineDelay.count();
}

void SceneView::requestFrame() {
    if (!worker_ || rendererFailed_) return;
    if (resolver_ && resolveAskedImages()) forceFrame_ = true;
    // Until a first frame is in, it is drawn at the moving cost: the full one follows once the view is still.
    const bool moving = cameraMoving() || !shownQuality_;
    platform::render::FrameWorker::Request request;
    request.scene = scene_;
    request.pointOfView = pointOfView_;
    const qreal ratio = devicePixelRatioF() * (moving ? movingScale_ : 1.0);
    request.width = std::max(1, int(std::lround(width() * ratio)));
    request.height = std::max(1, int(std::lround(height() * ratio)));
    request.options.samples = moving ? 1 : 4;
    request.options.displacedTriangleBudget = moving ? movingTriangleBudget : 0;
    request.options.premultipliedOutput = true;
    request.options.presentationValues = true;
    request.options.bakeEnvironmentInBackground = bakesEnvironmentInBackground_;
    if (bakesEnvironmentInBackground_) request.options.environmentCacheFolder = environmentCacheFolder().toStdString();
    request.force = forceFrame_;
    forceFrame_ = false;
    requested_ = worker_->request(std::move(request));
    if (moving) refineTimer_.start();
}

void SceneView::frameDelivered(const platform::render::FrameWorker::Frame& frame) {
    if (!frame.pixels) {
        // Nothing had changed: the frame shown answers this request too.
        if (!shown_.isNull()) {
            shownRequest_ = std::max(shownRequest_, frame.request);
            shownChanges_ = std::max(shownChanges_, frame.sceneChanges);
        }
        return;
    }
    // The pixels stay in the frame's buffer; the image only points into them.
    auto* held = new std::shared_ptr<const std::vector<std::uint8_t>>(frame.pixels);
    QImage image(
        frame.pixels->data(), frame.width, frame.height, frame.width * 4, QImage::Format_ARGB32_Premultiplied,
        [](void* buffer) { delete static_cast<std::shared_ptr<const std::vector<std::uint8_t>>*>(buffer); }, held);
    // Drawn at the view's pixel size when it was asked for: the ratio it then had.
    if (width() > 0) image.setDevicePixelRatio(double(frame.width) / width());
    shown_ = std::move(image);
    shownQuality_ = frame.options.displacedTriangleBudget > 0 || frame.options.samples < 4 ? FrameQuality::moving
                                                                                           : FrameQuality::full;
    shownRequest_ = frame.request;
    shownChanges_ = frame.sceneChanges;
    shownBaking_ = frame.bakingLighting;
    repaint();
    const double took = double(frame.drawingTime.count()) / 1000.0;
    if (shownQuality_ == FrameQuality::moving && took > 0 && took < slowestDrawingTime) {
        // The next moving frame's share of the pixels, towards the time a moving frame may take; changed after the
        // paint, whose own request then finds nothing to draw.
        const double step = std::clamp(std::sqrt(movingFrameTime / took), 0.8, 1.25);
        movingScale_ = std::clamp(movingScale_ * step, minimumMovingScale, 1.0);
    }
    emit frameShown();
}

void SceneView::paintFrame(QPainter& painter, const QRectF& target) const {
    if (background_.isImageVisible()) {
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(background_.contentsRect(target.size()), background_.contents());
    }
    // Over the background image: it shows where the scene's background is clear. A moving frame drawn at fewer
    // pixels is stretched smoothly.
    if (shown_.isNull()) return;
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(target, shown_);
}

void SceneView::paintEvent(QPaintEvent*) {
    willRenderScene(renderTime());
    // Whatever asked for this paint may have changed the scene: the frame thread finds out, and draws nothing when
    // nothing did.
    requestFrame();
    QPainter painter(this);
    paintFrame(painter, QRectF(rect()));
}

QImage SceneView::snapshot() {
    const qreal ratio = devicePixelRatioF();
    QImage picture(QSize(int(std::lround(width() * ratio)), int(std::lround(height() * ratio))),
                   QImage::Format_ARGB32_Premultiplied);
    picture.setDevicePixelRatio(ratio);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    paintFrame(painter, QRectF(rect()));
    return picture;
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
    // The drag that held the frames' quality down is over: the full frame follows once the camera is still.
    if (gesture == Gesture::orbit || gesture == Gesture::pan) refineTimer_.start();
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
    return QWidget::event(event);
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
