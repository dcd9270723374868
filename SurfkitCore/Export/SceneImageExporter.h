// The base of every exporter that writes its texture files itself: the texture paths of its items (relative to the
// scene file, or absolute in the texture folder), the loop that has each item's file written with its progress
// report, and the asset step that writes a node as a USD layer. Progress counts one step per item plus
// progressOffset further steps.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

#include "SurfkitCore/Export/SCNExporter.h"

namespace surfkit {

class SceneImageExporter : public SCNExporter {
public:
    using SCNExporter::SCNExporter;

    std::int64_t progressOffset() const { return progressOffset_; }
    void setProgressOffset(std::int64_t offset) { progressOffset_ = offset; }
    bool stop() const { return stop_; }
    float progress() const { return progress_; }

    // Has the delegate (when it is an SCNExporterDelegate) write each item's texture file, in order, reporting the
    // progress before each written item, or an item error for the first item that fails, which ends the loop; so do
    // a stop. Resets stop and progress first; returns whether the export ends here: stopped, or an item failed (the
    // writers then write no scene file, so a failed export leaves the earlier one as it was). Without such a
    // delegate it does nothing and returns false.
    virtual bool writeImages(platform::scene::SceneExportDelegate* delegate, const ProgressHandler& progressHandler);
    // Writes the export node as a USD layer at the destination through the asset writer of its extension, then
    // reports one step past progress (without changing it). Throws the writer's error, or an unsupported file format
    // when there is no writer; without the export node it writes and reports nothing.
    virtual void writeModelIOAsset(const ProgressHandler& progressHandler);

    // The texture files, the scene preparation, then the asset step; a failed asset step is a creation failure
    // (reportCreationFailure) and gives false, as do texture files that end the export.
    bool write(platform::scene::SceneExportDelegate* delegate, const ProgressHandler& progressHandler) override;
    // ExporterError::creationFailure.
    ExporterError unreportedFailure() const override;
    // textureNamings::sceneImages: with useRelative the path is " ./<scene>_textures/<name>.<ext>" (the leading
    // blank marks a reference relative to the scene file), else <imageDir()>/<scene>_textures/<name>.<ext>.
    TextureNaming textureNaming() const override;

protected:
    // One step of progress: 1 / (items + progressOffset), in single precision; 1 when there are neither, so that an
    // export of nothing still reports completion.
    float progressStep() const;
    // The stop flag the writer's reports hand to the progress handler.
    bool& stopFlag() { return stop_; }
    // The export failed to make its file: logs the destination with the cause (the writer's error), then reports
    // ExporterError::creationFailure at 1.0. Returns false, the result of the write.
    bool reportCreationFailure(std::string_view cause, const ProgressHandler& progressHandler);
    // Runs the step that makes the export's file; true when it returned, else what reportCreationFailure gives with
    // the step's error as the cause.
    bool makeFile(const std::function<void()>& step, const ProgressHandler& progressHandler);

private:
    std::int64_t progressOffset_ = 0;
    bool stop_ = false;
    float progress_ = 0;
};

} // namespace surfkit
