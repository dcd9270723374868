// Shows one document's scene in a plain 3D view that fills the controller's widget: the preview scene selected on
// the document's first project scene, the stored camera on the point of view, a clear background (where it shows,
// the view shows the palette's window colour, as the window around it), and, when the previewer's "Animate"
// setting is on and the scene's first visible node is named "Box", one quarter turn of that node about the vertical
// axis over 2.5 s. Main thread.
#pragma once

#include <QPointer>
#include <QVariantAnimation>
#include <QWidget>
#include <memory>

#include "Lumatex/Lumatex/SceneView/SceneView.h"
#include "SurfkitCore/PBRDocument/PBRDocument.h"

namespace lumatex {

class ScenePreviewController : public QWidget {
    Q_OBJECT
public:
    // The previewer's own setting that lets a "Box" turn.
    static constexpr const char* animateKey = "Animate";
    static constexpr const char* animatedNodeName = "Box";
    // The turn: about the vertical axis from 0 to a quarter turn (pi / 2 in single precision, rounded toward zero),
    // once, over 2.5 s; afterwards the node shows its own rotation again.
    static constexpr const char* spinAnimationKey = "spin around";
    static constexpr float spinAngle = 1.570796251296997f;
    static constexpr int spinDurationMilliseconds = 2500;

    explicit ScenePreviewController(QWidget* parent = nullptr);
    ~ScenePreviewController() override;

    SceneView* sceneView() const { return sceneView_; }
    const std::shared_ptr<surfkit::PBRDocument>& document() const { return document_; }
    void setDocument(std::shared_ptr<surfkit::PBRDocument> document) { document_ = std::move(document); }

    // Builds the document's preview scene and shows its first project scene; nothing without a document, and an
    // empty view when the document gives no scene.
    void loadDocumentScene();
    // The document's stored camera on the preview scene's default camera and on the view's point of view.
    void applyStoredCamera(const surfkit::PBRScenePtr& defaultScene, const surfkit::PBRScenePtr& scene);

    // Whether a first visible node of that name turns: only one named exactly "Box", and only with "Animate" on.
    static bool turns(const std::optional<std::string>& nodeName, bool animate);

    // The turn while it runs (and until it is let go), else null.
    QVariantAnimation* spinAnimation() const { return spin_; }

protected:
    void changeEvent(QEvent* event) override;

private:
    void startSpin(const platform::scene::NodePtr& node);
    // The palette's window colour under the scene, filling the view.
    void showWindowColourBehindScene();

    SceneView* sceneView_;
    std::shared_ptr<surfkit::PBRDocument> document_;
    QPointer<QVariantAnimation> spin_;
};

} // namespace lumatex
