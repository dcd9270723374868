// The only way anybody learns how an export goes: the export operation calls these on its own thread, in order,
// and the export service relays each call over its connection as it is. An implementation that updates an
// interface hops to the main thread itself.
#pragma once

#include <filesystem>

#include "SurfkitCore/Export/ExportErrorRecord.h"

namespace surfkit {

class ExportDelegate {
public:
    virtual ~ExportDelegate() = default;

    // The export of this destination starts.
    virtual void beginExport(const std::filesystem::path& url) = 0;
    // A texture file is about to be written here.
    virtual void processingURL(const std::filesystem::path& url) = 0;
    // Progress of the destination's export as the exporter reports it: a fraction, 1.0 or more once complete, or -1
    // while a step has no measurable progress.
    virtual void progress(const std::filesystem::path& url, float progress) = 0;
    // The export of this destination is complete.
    virtual void exportDidFinished(const std::filesystem::path& url) = 0;
    // The export of this destination failed; no completion follows.
    virtual void exportDidFailed(const std::filesystem::path& url, const ExportErrorRecord& error) = 0;
};

} // namespace surfkit
