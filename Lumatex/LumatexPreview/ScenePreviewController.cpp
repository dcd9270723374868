#include "Lumatex/LumatexPreview/ScenePreviewController.h"

#include <QEvent>
#include <QImage>
#include <QVBoxLayout>

#include "Lumatex/LumatexPreview/PreviewDocument.h"
#include "Lumatex/LumatexPreview/PreviewScene.h"
#include "Platform/Foundation/UserDefaults.h"
#include "SurfkitCore/PBRDocument/PBRSceneExtensions.h"

namespace lumatex {

using platform::scene::NodePtr;
using platform::scene::Transform;

ScenePreviewController::ScenePreviewController(QWidget* parent)
    : QWidget(parent), sceneView_(new SceneView(this, SceneView::Mode::Plain)) {
    // The view's frames are cleared to transparent: the background is the clear colour, and through it shows the
    // window's own colour (a 3D view composes its frame opaquely, so without it a clear background reads as black).
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(sceneView_);
    showWindowColourBehindScene();
}

void ScenePreviewController::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) showWindowColourBehindScene();
}

void ScenePreviewController::showWindowColourBehindScene() {
    QImage colour(1, 1, QImage::Format_RGB32);
    colour.fill(palette().color(QPalette::Window));
    BackgroundView& background = sceneView_->backgroundView();
    background.setBackgroundImage(colour);
    if (background.gravity() != BackgroundView::Gravity::resizeAspectFill) background.toggleAspect();
    sceneView_->update();
}

ScenePreviewController::~ScenePreviewController() {
    // The turn writes into the node; it stops before the scene goes.
    if (spin_) spin_->stop();
}

void ScenePreviewController::loadDocumentScene() {
    if (!document_) return;
    QPointer<ScenePreviewController> self = this;
    loadPreviewScene(document_, [self](std::optional<PreviewScene> preview) {
        if (!self || !preview) return;
        self->applyStoredCamera(preview->previewScene, preview->shown);
        self->sceneView_->setImageResolver(documentImageResolver(self->document_));
        self->sceneView_->setScene(preview->shown);
        // A view given a scene without a point of view looks through the scene's camera.
        if (!self->sceneView_->pointOfView())
            self->sceneView_->setPointOfView(surfkit::defaultCameraNode(*preview->shown));
        const NodePtr node = preview->firstVisibleNode;
        if (node && turns(node->name(), platform::foundation::UserDefaults::standard().boolValue(animateKey)))
            self->startSpin(node);
    });
}

void ScenePreviewController::applyStoredCamera(const surfkit::PBRScenePtr& defaultScene,
                                               const surfkit::PBRScenePtr& scene) {
    if (!document_) return;
    lumatex::applyStoredCamera(*document_, defaultScene, scene, sceneView_->pointOfView());
}

bool ScenePreviewController::turns(const std::optional<std::string>& nodeName, bool animate) {
    return animate && nodeName == std::optional<std::string>(animatedNodeName);
}

void ScenePreviewController::startSpin(const NodePtr& node) {
    const Transform original = node->transform();
    const auto scale = node->scale();
    const auto position = node->position();
    auto* spin = new QVariantAnimation(this);
    spin->setObjectName(spinAnimationKey);
    spin->setStartValue(0.0f);
    spin->setEndValue(spinAngle);
    spin->setDuration(spinDurationMilliseconds);
    spin->setLoopCount(1);
    // The rotation is set, not added: scale first, then the turn about y, then the node's place.
    connect(spin, &QVariantAnimation::valueChanged, this, [this, node, scale, position](const QVariant& value) {
        node->setTransform(Transform::scaling(scale.x, scale.y, scale.z) *
                           Transform::rotation(value.toFloat(), 0, 1, 0) *
                           Transform::translation(position.x, position.y, position.z));
        sceneView_->update();
    });
    // Like an animation removed on completion, the node shows its own transform again at the end.
    connect(spin, &QVariantAnimation::finished, this, [this, node, original] {
        node->setTransform(original);
        sceneView_->update();
    });
    spin_ = spin;
    spin->start(QAbstractAnimation::KeepWhenStopped);
}

} // namespace lumatex
