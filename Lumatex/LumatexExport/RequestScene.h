// The scene of one export request: its document opened from the snapshot, the export scene built, the project scene
// its options name selected and configured for the document's materials; and the clean-up that empties and closes
// the document afterwards. These are the request's only contact with the document model.
#pragma once

#include <exception>
#include <functional>
#include <memory>

#include "Lumatex/LumatexExport/ExportRequest.h"

namespace lumatex {

// On the main thread. Fills the request's document, project scene and node rules, applies "textureSize" and
// "imageQuality" to the service's defaults once the export scene is built, and completes on the main thread: with
// no error and a selected project scene with a loaded scene, or with the error that ends the request before its
// export: ExporterError::fileError of the source's path when the document cannot be read,
// ExporterError::internalError "Cannot config project scene" when no export scene is built, the options select no
// project scene, or it cannot be selected and loaded.
void openRequestScene(const std::shared_ptr<ExportRequest>& request,
                      std::function<void(std::exception_ptr error)> completion);

// The node the request exports: the scene's root node, or its descendant named by "nodeName" when there is one.
platform::scene::NodePtr requestExportNode(const ExportRequest& request);

// Empties the request's project scene, node rules and document (selection, project scenes, caches, package) and
// closes the document. On the main thread.
void closeRequestDocument(ExportRequest& request);

} // namespace lumatex
