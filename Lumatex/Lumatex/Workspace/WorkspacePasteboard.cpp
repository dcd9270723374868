// The workspace's copy: and paste:, reached when no pane nearer the focus answers them: the project outline's
// material as a package, else the 3D view's picture, made only when a reader asks for it; a package pasted into the
// document while the project outline has the focus, into the selected library folder while the library's has it.
#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QImageWriter>
#include <QMimeData>
#include <cstring>

#include "Lumatex/Lumatex/App/AppDelegate.h"
#include "Lumatex/Lumatex/TreeViewController/LibraryOutlinePane.h"
#include "Lumatex/Lumatex/TreeViewController/ProjectOutlinePane.h"
#include "Lumatex/Lumatex/Workspace/SceneViewPane.h"
#include "Lumatex/Lumatex/Workspace/WorkspaceController.h"
#include "Platform/Imaging/ImageCodec.h"
#include "SurfkitCore/PBRDocument/Pasteboard.h"

namespace lumatex {

namespace {

// The 3D view's picture as PNG and TIFF, rendered at the first request of either; plain text is offered (so that
// text readers see the clipboard taken) but gives nothing.
class SceneImageMimeData : public QMimeData {
public:
    explicit SceneImageMimeData(std::function<QImage()> render) : render_(std::move(render)) {}

    QStringList formats() const override {
        return {QStringLiteral("image/tiff"), QStringLiteral("image/png"), QStringLiteral("text/plain")};
    }
    bool hasFormat(const QString& type) const override { return formats().contains(type); }

protected:
    QVariant retrieveData(const QString& type, QMetaType) const override {
        const QByteArray format = type == QLatin1String("image/png")    ? QByteArray("png")
                                  : type == QLatin1String("image/tiff") ? QByteArray("tiff")
                                                                        : QByteArray();
        if (format.isEmpty()) return {};
        if (!rendered_) {
            rendered_ = true;
            if (render_) image_ = render_();
        }
        if (image_.isNull()) return {};
        if (format == "png") {
            QByteArray bytes;
            QBuffer buffer(&bytes);
            buffer.open(QIODevice::WriteOnly);
            if (!QImageWriter(&buffer, format).write(image_)) return {};
            return bytes;
        }
        // Qt has no TIFF writer here: the platform's encoder writes it.
        const QImage rgba = image_.convertToFormat(QImage::Format_RGBA8888);
        std::vector<std::uint8_t> pixels(static_cast<std::size_t>(rgba.width()) * rgba.height() * 4);
        for (int y = 0; y < rgba.height(); ++y)
            std::memcpy(pixels.data() + static_cast<std::size_t>(y) * rgba.width() * 4, rgba.constScanLine(y),
                        static_cast<std::size_t>(rgba.width()) * 4);
        try {
            const auto bitmap =
                platform::imaging::Bitmap::make(rgba.width(), rgba.height(), 4, platform::imaging::ComponentType::UInt8,
                                                platform::imaging::ColorModel::sRGB, std::move(pixels));
            const std::vector<std::uint8_t> tiff = platform::imaging::encodeTIFF(*bitmap);
            return QByteArray(reinterpret_cast<const char*>(tiff.data()), static_cast<qsizetype>(tiff.size()));
        } catch (...) {
            return {};
        }
    }

private:
    std::function<QImage()> render_;
    mutable bool rendered_ = false;
    mutable QImage image_;
};

} // namespace

namespace {

bool holdsFocus(QWidget* view) {
    QWidget* focus = QApplication::focusWidget();
    return focus && view && (focus == view || view->isAncestorOf(focus));
}

} // namespace

bool WorkspaceController::outlineHasFocus() const {
    ProjectOutlinePane* outline = nodeViewController();
    return holdsFocus(outline ? outline->outlineView() : nullptr);
}

bool WorkspaceController::copyToPasteboard() {
    if (!isViewLoaded() || !view()->window()) return false;
    if (outlineHasFocus()) {
        // The document writes the material only when it has one to write; the clipboard is kept otherwise.
        const auto shown = document();
        return shown && shown->copyMaterial(std::nullopt);
    }
    SceneViewPane* scene = sceneViewController();
    if (!scene || !scene->sceneView()) return false;
    auto* data = new SceneImageMimeData([pane = QPointer<WorkspaceController>(this)]() -> QImage {
        if (!pane) return {};
        SceneViewPane* shownScene = pane->sceneViewController();
        PreviewSceneView* view = shownScene ? shownScene->sceneView() : nullptr;
        return view ? view->hiresImage() : QImage();
    });
    QGuiApplication::clipboard()->setMimeData(data);
    return true;
}

bool WorkspaceController::pasteFromPasteboard() {
    if (!isViewLoaded() || !view()->window()) return false;
    const bool intoDocument = outlineHasFocus();
    LibraryOutlinePane* library = intoDocument ? nullptr : libraryViewController();
    if (!intoDocument && !(library && holdsFocus(library->outlineView()))) return false;
    const auto shown = document();
    if (intoDocument && !shown) return false;
    try {
        // A clipboard whose files are no package fails here, as the import would.
        const auto wrapper = surfkit::Pasteboard::general()->readFileWrapper();
        if (!wrapper) return false;
        if (intoDocument)
            shown->addMaterialFrom(wrapper);
        else
            library->pasteMaterial(wrapper);
    } catch (...) {
        if (AppDelegate* app = AppDelegate::shared()) app->showAlert(importFailedMessage, std::current_exception(), {});
        return false;
    }
    return true;
}

} // namespace lumatex
