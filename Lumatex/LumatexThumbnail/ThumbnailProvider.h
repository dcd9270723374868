// The thumbnail of one document file: the picture its package stores for its first project scene, stretched over
// the requested size, or else (and always for a flat document) the document's material on its scene rendered
// offscreen at exactly that size. One
// provider answers requests one after the other; each request is answered exactly once, with a reply or an error.
//
// A stored thumbnail is looked for first, on the scene made for a program without a GPU, so that finding one makes
// no GL context at all; only a document without one is opened again for the render. No window and no widget: the scene
// is set up as a plain 3D view sets it up (its default camera as the point of view, the first visible node framed, the
// stored camera over that) and drawn through an offscreen renderer of its own, made on the first render and freed with
// the provider. Without a GL context a render fails; it never answers with a blank picture. Main thread.
#pragma once

#include <exception>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>

#include "Lumatex/Lumatex/SceneView/CameraController.h"
#include "Platform/Imaging/Bitmap.h"
#include "Platform/Imaging/Geometry.h"
#include "Platform/Render/OffscreenRenderer.h"
#include "SurfkitCore/PBRDocument/GPUProbe.h"
#include "SurfkitCore/PBRDocument/PBRDocument.h"

namespace lumatex {

struct ThumbnailRequest {
    std::filesystem::path fileURL;
    platform::imaging::Size maximumSize; // in pixels
};

// A context of contextSize with one image drawn over the whole of it.
struct ThumbnailReply {
    platform::imaging::Size contextSize;
    platform::imaging::BitmapPtr image;

    // The context as drawn: the image stretched to fill it edge to edge, in 8-bit RGBA; null when the context has
    // no whole pixel.
    platform::imaging::BitmapPtr draw() const;
};

class ThumbnailProvider {
public:
    using Completion = std::function<void(std::optional<ThumbnailReply> reply, std::exception_ptr error)>;

    // gpuCheck answers whether a GPU renders here (the program's GPU probe); asking it makes a GL context, so it
    // is asked only once a render is needed. The provider installs it as the process's probe while it renders.
    explicit ThumbnailProvider(surfkit::GPUProbe::Check gpuCheck);
    ~ThumbnailProvider();
    ThumbnailProvider(const ThumbnailProvider&) = delete;
    ThumbnailProvider& operator=(const ThumbnailProvider&) = delete;

    // Errors: the reader's for a document that cannot be read; ExporterError::fileError of the file for a document
    // without a thumbnail scene or project scenes; the selection's error; ExporterError::internalError when the
    // selection gives no scene or nothing can be rendered (no GL context, a size the renderer refuses).
    void provideThumbnail(const ThumbnailRequest& request, Completion handler);

    // Whether a render made the offscreen renderer (a stored thumbnail never does).
    bool hasRenderer() const { return renderer_ != nullptr; }

private:
    struct Request;
    void render(const std::shared_ptr<Request>& request, const surfkit::PBRProjectScenePtr& projectScene);

    surfkit::GPUProbe::Check gpuCheck_;
    std::unique_ptr<platform::render::OffscreenRenderer> renderer_;
    // The renderer being made on a thread of its own while the document is read and its maps rendered.
    std::future<std::unique_ptr<platform::render::OffscreenRenderer>> makingRenderer_;
    std::string rendererFailure_;
};

} // namespace lumatex
