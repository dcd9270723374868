// What the previewer and the thumbnailer share in opening a document without the application: the document form a
// file name stands for, a file argument as a desktop hands it over, the document read for one request, the camera
// it stores, its images for the renderer, the size argument, and the end of the process's background work.
// No Qt and no window here, so the thumbnailer links none.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "Platform/Render/Renderer.h"
#include "Platform/Scene/Transform.h"
#include "SurfkitCore/PBRDocument/PBRDocument.h"

namespace lumatex {

// The package form's type when the last path extension is exactly "pbrp" (a trailing separator aside), else the
// flat form's: "a.PBRP" and "a.pbr" are flat documents.
std::string previewDocumentType(const std::filesystem::path& url);

// A "file:" URI (no host or "localhost", the path percent-decoded) or a plain path; none for any other URI, an
// empty text, or a URI whose path is not absolute or decodes to a text holding a NUL.
std::optional<std::filesystem::path> fileFromArgument(std::string_view argument);

// The square side a request may ask for, in pixels: a whole decimal number from 1 to maximumPreviewSize, nothing
// else (no sign, no blanks, no fraction).
inline constexpr int maximumPreviewSize = 1024;
std::optional<int> previewSizeArgument(std::string_view text);

// A new document read from the file in the form its name stands for; throws the reader's error (a flat file that
// cannot be read or decoded, a package folder that cannot be read). The document installs no file monitor and is
// never saved.
std::shared_ptr<surfkit::PBRDocument> readPreviewDocument(const std::filesystem::path& url);

// The camera the document stores for its current selection: the view setting "cameraTransform" when it is sixteen
// numbers (m11 ... m44) that read as a matrix; none otherwise.
std::optional<platform::scene::Transform> storedCameraTransform(const surfkit::PBRDocument& document);

// Images named by material contents (stored paths, URLs) read through the document, which is held weakly.
platform::render::ImageResolver documentImageResolver(const std::shared_ptr<surfkit::PBRDocument>& document);

// Ends the background work of the process before it exits: map renders still queued are cancelled and those
// running waited for, and the main queue is run dry, so no worker is left running while the program's statics are
// destroyed. On the main thread, after the last document is let go.
void finishProcessWork();

} // namespace lumatex
