/*
 * Drives an export in a fixed order: texture files first, then the scene preparation, then the
 * asset written by the writer chosen for the destination. The steps share stop_ and progress_,
 * which writeImages() resets and the later report continues from. A stop or a failed texture ends
 * write() before the destination is touched, while an exception from the asset step becomes a
 * logged and reported creation failure in makeFile().
 */
#include "SurfkitCore/Export/SceneImageExporter.h"

#include "Platform/Foundation/Logger.h"
#include "Platform/Foundation/Text.h"
#include "SurfkitCore/Export/ExportNames.h"
#include "SurfkitCore/Export/SCNExporterDelegate.h"
#include "SurfkitCore/PBRDocument/ExporterError.h"

namespace surfkit {

namespace {

constexpr const char* logCategory = "Export";

} // namespace

bool SceneImageExporter::writeImages(platform::scene::SceneExportDelegate* delegate,
                                     const ProgressHandler& progressHandler) {
    stop_ = false;
    progress_ = 0;
    // A null delegate or one of another kind gives null here; stop_ was just cleared, so the
    // caller goes on to its scene file.
    auto* textureWriter = dynamic_cast<SCNExporterDelegate*>(delegate);
    if (!textureWriter) return stop_;
    const float step = progressStep();
    // A copy: writing an item may change the export's description.
    const std::vector<ExportItem> items = exportInfo().items;
    // Must precede the loop, so that encoding can run ahead of the writes, which take the items in
    // the same order.
    textureWriter->willWrite(items, *this);
    for (const ExportItem& item : items) {
        if (stop_) break;
        const bool written = textureWriter->write(item, *this);
        if (progressHandler) {
            if (written) {
                progressHandler(progress_, nullptr, stop_);
            } else {
                const ExporterError error = ExporterError::itemError(item);
                progressHandler(progress_, &error, stop_);
            }
        }
        // Advances after the report: with three items and an offset of 1 the reports are 0, 0.25
        // and 0.5, leaving 0.75 for the asset step to complete to 1.0.
        progress_ += step;
        if (!written) return true;
    }
    // Catches a stop requested during the last item's report, which no further pass of the loop
    // would see.
    return stop_;
}

void SceneImageExporter::writeModelIOAsset(const ProgressHandler& progressHandler) {
    const NodePtr exportNode = node();
    if (!exportNode) return;
    const auto& url = exportInfo().url;
    const auto writer = sceneWriters() ? sceneWriters()->assetWriterFor(url) : nullptr;
    if (!writer) throw ExporterError::unsupportedFileFormat(platform::foundation::pathExtension(url.string()));
    writer->write(*exportNode, url);
    if (progressHandler) progressHandler(progress_ + progressStep(), nullptr, stop_);
}

bool SceneImageExporter::write(platform::scene::SceneExportDelegate* delegate, const ProgressHandler& progressHandler) {
    if (writeImages(delegate, progressHandler)) return false;
    prepareExport();
    return makeFile([&] { writeModelIOAsset(progressHandler); }, progressHandler);
}

bool SceneImageExporter::makeFile(const std::function<void()>& step, const ProgressHandler& progressHandler) {
    try {
        // Only exceptions derived from std::exception become a creation failure; others pass
        // through to the caller.
        step();
    } catch (const std::exception& failure) {
        return reportCreationFailure(failure.what(), progressHandler);
    }
    return true;
}

ExporterError SceneImageExporter::unreportedFailure() const {
    return ExporterError::creationFailure();
}

bool SceneImageExporter::reportCreationFailure(std::string_view cause, const ProgressHandler& progressHandler) {
    platform::foundation::logWarning(logCategory, exportInfo().url.string() + " was not made: " + std::string(cause));
    if (progressHandler) {
        const ExporterError error = ExporterError::creationFailure();
        progressHandler(1.0f, &error, stop_);
    }
    return false;
}

TextureNaming SceneImageExporter::textureNaming() const {
    return textureNamings::sceneImages;
}

float SceneImageExporter::progressStep() const {
    const auto steps = static_cast<std::int64_t>(exportInfo().items.size()) + progressOffset_;
    return steps == 0 ? 1.0f : 1.0f / static_cast<float>(steps);
}

} // namespace surfkit
