// One export from start to end: renders the maps of the export node into the scene's materials and collects them as
// export items, lets the exporter write the destination, writes the texture files the exporter asks for (as its
// SCNExporterDelegate) and the in-memory images its scene writer meets (as the writer's image delegate), and tells
// the export delegate how it goes.
//
// The delegate hears, in this order: beginExport with the destination; then as the work happens processingURL before
// each texture file, progress for each report, exportDidFailed in place of the progress of a report with an error,
// and exportDidFinished after each report of 1.0 or more. Once the write has returned: a finish when it returned true
// without any such report, a failure when it returned false without reporting one (an unsupported format for the
// base exporter, a creation failure for the writers). A write that throws fails with the error it threw (a creation
// failure for anything but an Error), unless it reported a failure before. After a failure no finish follows.
// Finish and failure name the destination rebuilt from its folder, base name and extension; the others name it as
// stored.
//
// One export reports at most one failure, the first: a texture that could not be written fails with the file
// error that says which file and why, rather than the writer's item error. A failed export leaves every file it
// would have replaced as it was: the writers write no scene file after a failed texture, and each texture file the
// export replaced is put back (one it added is removed) when the export ends.
//
// Once the exporter's write has returned, every child of the scene's root node is detached: a scene serves one
// export. Everything, the delegate's calls included, runs synchronously on the thread that starts the operation,
// but for the encoding of the exporter's texture files ahead of their writing (see willWrite).
// The operation is single-use.
#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "Platform/Foundation/Error.h"
#include "Platform/Foundation/FileError.h"
#include "Platform/Scene/Files/SceneExportDelegate.h"
#include "SurfkitCore/Export/ExportDelegate.h"
#include "SurfkitCore/Export/SCNExporter.h"
#include "SurfkitCore/Export/SCNExporterDelegate.h"
#include "SurfkitCore/PBRConfiguration/AsyncOperation.h"

namespace surfkit {

class SceneExportOperation : public AsyncOperation,
                             public SCNExporterDelegate,
                             public platform::scene::SceneExportDelegate {
public:
    // Both are required.
    SceneExportOperation(std::shared_ptr<ExportDelegate> exportViewController, std::shared_ptr<SCNExporter> exporter);

    const std::shared_ptr<SCNExporter>& exporter() const { return exporter_; }
    const std::shared_ptr<ExportDelegate>& exportViewController() const { return exportViewController_; }
    void setExportViewController(std::shared_ptr<ExportDelegate> delegate) {
        exportViewController_ = std::move(delegate);
    }
    // Absent until exportNodes() ran; then the items it collected.
    const std::optional<std::vector<ExportItem>>& exportItemsCache() const { return exportItemsCache_; }
    // The exporter's image type of texture files: "jpg" or "png".
    std::string exportImageType() const { return exporter_->exportImageType(); }

    void execute() override;

    ~SceneExportOperation() override;

    // Renders the maps of the exporter's node and its descendants through the filter set, asks the exporter for
    // each item's texture path (which also drops the item's export name) and makes the items the exporter's. Without
    // the export node it reports an internal error and returns false; with a scene whose root holds nothing (one
    // that an export has emptied already) the node error, and false.
    bool exportNodes();

    // The texture file of one item, in the exporter's texture folder (or at the item's texture path): a source file
    // copied with its own extension, else the item's image scaled to the export size and written as the export image
    // type; then the exporter's exportItem(). False when the item has no name to file it under, or anything fails.
    bool write(const ExportItem& item, SCNExporter& exporter) override;
    // Starts encoding the texture files of the items that hold an image, one after the other in their order on a
    // thread of its own, each as write() would encode it, so that the encoding of each overlaps the writing of the
    // ones before. What is not taken by the end of the export's write is dropped.
    void willWrite(const std::vector<ExportItem>& items, SCNExporter& exporter) override;
    // An image the scene writer meets: written into the texture folder beside the scene file, for the item whose
    // property holds it, else the item of that very image (another material of the item's name holds the same
    // rendered map), else as the map of the material and slot of the scene that hold the property; only an image
    // without a property takes the next item by read position that has no file yet. Its file, or none when nothing
    // was written; a file that cannot be written throws its FileError, which fails the scene file's write. An item
    // whose texture file this export wrote already gives that file again, written once.
    std::optional<std::filesystem::path> writeImage(const platform::imaging::BitmapPtr& image,
                                                    const platform::scene::MaterialPropertyPtr& property,
                                                    const std::filesystem::path& sceneDocumentURL) override;

private:
    // The items, the exporter's write and its ending, after beginExport.
    void run(const std::filesystem::path& url);
    void reportFailure(const platform::foundation::Error& error);
    // Steps of write(item:exporter:) before the exporter's exportItem().
    bool writeTextureFile(const ExportItem& item, SCNExporter& exporter);
    // Sends processingURL and writes the bytes atomically in place of what is at the destination; false when that
    // fails, with the earlier file left as it was. Callers have the bytes ready first.
    bool place(std::span<const std::uint8_t> bytes, const std::filesystem::path& destination);
    // Makes the texture folder unless it is there; false, with the cause kept, when it cannot be made.
    bool makeFolder(const std::filesystem::path& folder);
    // Keeps the file that a texture of this export is about to replace (a second name for it), once per file.
    void keepEarlier(const std::filesystem::path& file);
    // At the end of the export: a failed one puts back each file it replaced and removes each it added; a finished
    // one lets the kept files go.
    void settleEarlierFiles();
    // Records the item's texture file; true.
    bool wrote(const ExportItem& item, const std::filesystem::path& file);
    std::optional<std::filesystem::path> writtenFile(const ExportItem& item) const;
    // The image scaled to the export size and encoded as the export image type; none when the encoder refuses it.
    std::optional<std::vector<std::uint8_t>> encodedTexture(const platform::imaging::BitmapPtr& image) const;
    static std::optional<std::vector<std::uint8_t>> encodedTexture(const platform::imaging::BitmapPtr& image,
                                                                   int maxSize, bool jpeg);
    void detachScene();

    class TexturesAhead;

    std::shared_ptr<SCNExporter> exporter_;
    std::shared_ptr<ExportDelegate> exportViewController_;
    std::optional<std::vector<ExportItem>> exportItemsCache_;
    std::unique_ptr<TexturesAhead> texturesAhead_;
    // The state of the running export.
    std::filesystem::path finalURL_;
    // The texture file written for each item, by the item's material name and key.
    std::map<std::string, std::filesystem::path> written_;
    // Each texture file the export wrote, with the second name of the file it replaced (none when there was none).
    std::map<std::filesystem::path, std::optional<std::filesystem::path>> earlier_;
    // Why the last texture file could not be written.
    std::optional<platform::foundation::FileError> writeFailure_;
    bool failed_ = false;
    bool completed_ = false;
    // While execute() runs: texture files written outside an export (by a test, say) keep no earlier file.
    bool running_ = false;
};

} // namespace surfkit
