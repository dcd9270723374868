// The interactive 3D view: a document's scene drawn by our OpenGL renderer from a point-of-view node, with the
// turntable camera control (left drag orbits, middle or right drag pans, wheel and pinch dolly), selection of a
// named node by a click, Ctrl drags that turn the model against its lighting (no modifier), change the HDR
// exposure (Shift) or the lighting intensity (Shift+Alt) with a small overlay of the value, the scene menu on a
// right click or the menu key, and the frame hook that pushes the exposure to the camera and, while asked,
// reports point-of-view changes (at most one per 0.1 s, the last one always).
//
// Frames are drawn on a thread of the view's own (platform::render::FrameWorker), so that neither a frame nor the
// first one, which compiles the renderer's programs, holds up the interface: the view shows the latest frame drawn
// and asks for the next whenever it paints; a frame that would show what the last one showed is not drawn. While
// the camera moves (a drag, the wheel, an animation) and until the first frame is in, frames are drawn at the cost
// the frame rate allows (one sample, displaced meshes split on the CPU within a triangle budget instead of
// tessellated); once it and the scene have been still for refineDelay, with no map being rendered, the frame is
// drawn in full.
//
// Life: make it (Interactive for the application's window, Plain for a view made in code that only shows a scene),
// give it a scene and a point of view, show it. The frame thread starts with the view and its renderer is made
// there; both go with the view. Frames come on demand: a change made through the view, a running implicit
// animation, a gesture, or play. Main thread.
#pragma once

#include <QElapsedTimer>
#include <QImage>
#include <QMenu>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "Lumatex/Lumatex/SceneView/BackgroundView.h"
#include "Lumatex/Lumatex/SceneView/CameraController.h"
#include "Lumatex/Lumatex/Workspace/SceneViewPane.h"
#include "Platform/Render/FrameWorker.h"
#include "Platform/Render/Renderer.h"
#include "Platform/Scene/Scene.h"
#include "SurfkitCore/PBRDocument/PBRScene.h"
#include "SurfkitUI/Controls/QtPasteboard.h"

class QLabel;
class QMimeData;
class QFrame;

namespace lumatex {

class SceneView : public QWidget, public PreviewSceneView {
    Q_OBJECT
public:
    enum class Mode { Interactive, Plain };

    static constexpr const char* updatePointOfViewNotification = "UpdatePointOfViewNotification";
    static constexpr const char* selectedNodeKey = "SelectedNode";
    // The exposure drag stays strictly inside these (EV).
    static constexpr double minimumExposure = -15;
    static constexpr double maximumExposure = 15;
    // How long the camera stays still before a frame drawn while it moved is drawn again in full.
    static constexpr std::chrono::milliseconds refineDelay{150};
    // A moving view's displaced meshes are split into at most this many triangles, and its frames are drawn at a
    // fraction of the view's pixels that keeps them near movingFrameTime on the frame thread (at least
    // minimumMovingScale of each side), shown stretched to the view.
    static constexpr std::size_t movingTriangleBudget = 50'000;
    static constexpr double movingFrameTime = 15; // ms
    static constexpr double minimumMovingScale = 0.4;
    // A moving frame slower than this was compiling or uploading, not drawing: it does not set the share.
    static constexpr double slowestDrawingTime = 100; // ms

    enum class FrameQuality { moving, full };

    explicit SceneView(QWidget* parent = nullptr, Mode mode = Mode::Interactive);
    ~SceneView() override;

    Mode mode() const { return mode_; }

    void setScene(platform::scene::ScenePtr scene);
    // The core's preview scene, shown like any scene and answered by pbrScene() (none for a plain scene).
    void setScene(surfkit::PBRScenePtr scene);
    const platform::scene::ScenePtr& scene() const { return scene_; }
    const surfkit::PBRScenePtr& pbrScene() const { return pbrScene_; }
    void setPointOfView(platform::scene::NodePtr node);
    const platform::scene::NodePtr& pointOfView() const { return pointOfView_; }
    // Images named by contents (paths, URLs) come through this; the renderer's own reader without one.
    void setImageResolver(platform::render::ImageResolver resolver);

    CameraController& cameraController() { return camera_; }
    // The picture drawn under the scene where its background is clear; changes show with the next frame.
    BackgroundView& backgroundView() { return background_; }
    bool allowsCameraControl() const { return allowsCameraControl_; }
    void setAllowsCameraControl(bool allows) { allowsCameraControl_ = allows; }

    double exposureOffset() const { return exposureOffset_; }
    void setExposureOffset(double offset);
    bool canSelectNode() const override { return canSelectNode_; }
    void setCanSelectNode(bool can) override { canSelectNode_ = can; }
    // The object this view posts its notifications with.
    const void* notificationObject() const { return static_cast<const PreviewSceneView*>(this); }
    bool promoteUpdates() const { return promoteUpdates_; }
    void setPromoteUpdates(bool promote);
    const std::optional<std::array<double, 3>>& savedNodeRotation() const { return savedNodeRotation_; }
    void setSavedNodeRotation(std::optional<std::array<double, 3>> rotation) { savedNodeRotation_ = rotation; }
    const std::optional<platform::scene::Transform>& savedLightingTransform() const { return savedLightingTransform_; }
    void setSavedLightingTransform(std::optional<platform::scene::Transform> t) { savedLightingTransform_ = t; }
    const platform::scene::NodePtr& clickedNode() const { return clickedNode_; }

    // The menu a right click without a drag (or the menu key) opens; the view does not own it.
    void setContextMenu(QMenu* menu) { contextMenu_ = menu; }
    QMenu* contextMenu() const { return contextMenu_; }

    bool isPlaying() const { return playing_; }
    void play();
    void stop();

    // The overlay of a Ctrl drag while it shows, else null.
    QFrame* infoView() const { return infoView_; }
    QLabel* textLabel() const { return textLabel_; }

    // Environment lighting baked on a worker (until it is in, frames show the scene under the image's mean light
    // and without a sky behind; then they draw again), and kept in the user's cache folder for later runs. Off (the
    // default), the first frame waits for the bake. Set before the first frame.
    void setBakesEnvironmentInBackground(bool inBackground);
    bool bakesEnvironmentInBackground() const { return bakesEnvironmentInBackground_; }
    // Where the view keeps baked environment lighting: "lumatex/environment" in the user's cache folder.
    static QString environmentCacheFolder();
    // Whether the frame shown was drawn while environment lighting was still being baked.
    bool isBakingEnvironment() const { return shownBaking_; }

    // Whether the renderer has been made and has drawn a frame that the view shows (false until then).
    bool hasRenderer() const { return !shown_.isNull(); }
    // Whether the view draws with everything (tessellation, float buffers); false until its renderer is made.
    bool hasFullRenderer() const;
    // How the frame shown was drawn; none before the first.
    std::optional<FrameQuality> shownQuality() const { return shownQuality_; }
    // The number of the last frame asked for, and of the one the frame shown answers (0 for none): a frame asked
    // for when nothing had changed is not drawn, and the frame shown then already shows what it would have.
    std::uint64_t requestedFrame() const { return requested_; }
    std::uint64_t shownFrame() const { return shownRequest_; }
    // The scene change count (platform::scene::Transaction::changeCount) the frame shown shows every change up to.
    std::uint64_t shownSceneChanges() const { return shownChanges_; }

    // Asks for a frame.
    void setNeedsDisplay() { update(); }

    // A picture of the view as shown at its own size in pixels: the background image and the last frame drawn,
    // without the overlays in front.
    QImage snapshot();
    // The scene rendered at size pixels without the live view's aids: no grid, no HDR camera, a clear background
    // (transparent there), fixed tessellation factors 15 in place of screen-space ones (left at 15 afterwards);
    // everything else is put back. Without the full renderer or without the core's preview scene: snapshot(), at
    // the view's own size. Overridable: image() and hiresImage() go through it.
    virtual QImage image(const QSize& size);
    // image() at the view's size and at twice it, in pixels of the view's points.
    QImage image();
    QImage hiresImage() override;
    // The render itself, without the tessellation step.
    QImage offscreenSnapshot(const QSize& size);
    // image(size) drawn on the view's frame thread, without changing the scene meanwhile (its tessellation factors
    // are set to 15 at once, as image(size) leaves them); done runs on the main thread with the picture, at once
    // where image(size) would answer snapshot(). Never called when the view is gone first.
    void imageLater(const QSize& size, std::function<void(QImage)> done);

    // The frame hook, run before every frame at render time t seconds; exposed for the tests, which step time.
    void willRenderScene(double time);
    // Seconds since the view was made: the render time frames are drawn at.
    double renderTime() const { return double(clock_.nsecsElapsed()) / 1e9; }

    // --- Drops (SceneViewDrops.cpp) -----------------------------------------------------------------------------
    static constexpr const char* documentDroppedNotification = "PBRDocumentDropped";
    static constexpr const char* imageDroppedNotification = "ImageDroppedNotification";
    static constexpr const char* fileWrapperKey = "FileWrapper";
    static constexpr const char* urlKey = "url";
    static constexpr const char* packageExtension = "pbrp";
    // A dropped package folder is read only within these (a pasted one's limits); past them it is no package (and
    // no image either).
    static constexpr std::size_t maximumPackageFiles = surfkit::ui::maximumPackageFiles;
    static constexpr std::uintmax_t maximumPackageBytes = surfkit::ui::maximumPackageBytes;

    // Whether a drop of that data is taken: exactly one item, which is image data itself, a package folder, or
    // a local image file.
    static bool acceptsDrop(const QMimeData& data);
    // Imports a drop: a package posts "PBRDocumentDropped", image files post "ImageDroppedNotification" each; any
    // other file ends with the "CannotImport" alert, once. Image data without a file imports nothing.
    void concludeDrop(const QMimeData& data);
    static QString cannotImportTitle();
    static QString cannotImportMessage();
    // Posts "ImageDroppedNotification" for a local image file; false for anything else.
    bool postImageDropped(const QString& path);

signals:
    // A selecting click ended on a node (also posted as "nodeSelectionChangedNotification").
    void nodeSelected(platform::scene::NodePtr node);
    // A frame drawn on the frame thread is now what the view shows (after it has been painted).
    void frameShown();

protected:
    // A click that ended on a node, or none (which clears the pending click).
    virtual void didSelectNode(const platform::scene::NodePtr& node);

    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    bool event(QEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    enum class Gesture { none, orbit, pan, rightPress, modifierDrag };

    // Positions in view points with the origin at the bottom left (y up).
    QPointF upPoint(const QPointF& position) const;
    void handleClick(const QPointF& position);
    void beginModifierDrag(const QPointF& position);
    void trackModifierDrag(const QPointF& position, Qt::KeyboardModifiers modifiers);
    void endModifierDrag();
    void showInfo(const QString& text);
    void openContextMenu(const QPoint& globalPosition);
    void frameTick();

    // --- Frames -------------------------------------------------------------------------------------------------
    // Contents named by a text or URL, resolved on the main thread for the frame thread.
    struct ResolvedImages {
        std::mutex mutex;
        std::map<std::string, platform::imaging::BitmapPtr> images; // what each key gave, null for nothing
        std::set<std::string> asked;                                // keys the main thread has yet to resolve
    };
    void startFrames();
    platform::render::ImageResolver frameThreadResolver();
    void requestFrame();
    bool cameraMoving();
    void frameDelivered(const platform::render::FrameWorker::Frame& frame);
    // The main-thread resolver's answers for the keys the frame thread asked about; true when one changed.
    bool resolveAskedImages();
    void paintFrame(QPainter& painter, const QRectF& target) const;

    Mode mode_;
    platform::scene::ScenePtr scene_;
    surfkit::PBRScenePtr pbrScene_;
    platform::scene::NodePtr pointOfView_;
    platform::render::ImageResolver resolver_;
    std::shared_ptr<ResolvedImages> resolved_ = std::make_shared<ResolvedImages>();
    std::unique_ptr<platform::render::FrameWorker> worker_;
    bool rendererFailed_ = false;
    bool forceFrame_ = false;
    std::uint64_t requested_ = 0;
    // The frame shown: its pixels, how it was drawn, what it answers.
    QImage shown_;
    std::optional<FrameQuality> shownQuality_;
    std::uint64_t shownRequest_ = 0;
    std::uint64_t shownChanges_ = 0;
    bool shownBaking_ = false;
    // The camera's world transform at the last request, and when it last changed.
    std::optional<platform::scene::Transform> requestedCamera_;
    std::uint64_t requestedChanges_ = 0;
    QElapsedTimer sinceCameraMoved_;
    QTimer refineTimer_;
    bool wasAnimating_ = false;
    double movingScale_ = 1;
    bool bakesEnvironmentInBackground_ = false;
    CameraController camera_;
    BackgroundView background_;
    bool allowsCameraControl_ = true;

    double exposureOffset_ = 1.0;
    bool canSelectNode_ = false;
    std::optional<platform::scene::Transform> povTransform_;
    double updateTime_ = 0;
    bool promoteUpdates_ = false;
    bool reportPending_ = false;
    QElapsedTimer clock_;
    QTimer frameTimer_;
    QTimer reportTimer_;

    QLabel* textLabel_ = nullptr;
    QFrame* infoView_ = nullptr;
    QPointer<QMenu> contextMenu_;

    platform::scene::NodePtr clickedNode_;
    std::optional<QPointF> clickedPosition_;
    std::optional<std::array<double, 3>> savedNodeRotation_;
    std::optional<platform::scene::Transform> savedLightingTransform_;

    Gesture gesture_ = Gesture::none;
    QPointF pressPosition_;
    QPointF previousPoint_; // y up
    platform::scene::NodePtr pivotNode_;
    bool playing_ = false;
};

// The view of the application's window: a selecting click also flashes the node.
class SelectionSceneView : public SceneView {
    Q_OBJECT
public:
    explicit SelectionSceneView(QWidget* parent = nullptr) : SceneView(parent, Mode::Interactive) {}

protected:
    void didSelectNode(const platform::scene::NodePtr& node) override;
};

// The first material's emission of a node flashes red for 0.1 s and fades back over 0.25 s.
void highlightNode(const platform::scene::NodePtr& node);

} // namespace lumatex
