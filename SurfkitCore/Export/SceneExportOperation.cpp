#include "SurfkitCore/Export/SceneExportOperation.h"

#include <atomic>
#include <exception>
#include <future>
#include <thread>

#include "Platform/Foundation/AtomicFile.h"
#include "Platform/Foundation/Logger.h"
#include "Platform/Foundation/Text.h"
#include "Platform/Foundation/UUID.h"
#include "Platform/Imaging/ImageConversions.h"
#include "SurfkitCore/Export/ExportNames.h"
#include "SurfkitCore/PBRConfiguration/PBRDocumentFileType.h"
#include "SurfkitCore/PBRDocument/ExporterError.h"
#include "SurfkitCore/PBRFilter/MaterialTreeConfiguration.h"
#include "SurfkitCore/PBRLibrary/ExportOptions.h"
#include "SurfkitCore/PBRLibrary/MaterialTree.h"

namespace surfkit {

namespace {

namespace fs = std::filesystem;
using platform::foundation::lastPathComponent;
using platform::foundation::pathExtension;
using platform::foundation::stringByDeletingLastPathComponent;
using platform::foundation::stringByDeletingPathExtension;

constexpr const char* logCategory = "SceneExportOperation";
// A texture path that starts so names a file of the texture folder, relative to the scene file.
constexpr const char* relativeMark = " .";
// What an image's file name says for a node without a name.
constexpr const char* unnamedNodeFileName = "Material";
constexpr const char* exportNodeGoneReason = "Cannot find the export node";

// The destination as its folder, its base name and its extension again.
fs::path rebuilt(const fs::path& url) {
    const std::string last = lastPathComponent(url.string());
    const std::string extension = pathExtension(last);
    const std::string base = stringByDeletingPathExtension(last);
    return fs::path(stringByDeletingLastPathComponent(url.string())) /
           (extension.empty() ? base : base + "." + extension);
}

fs::path withExtension(const fs::path& path, const std::string& extension) {
    fs::path replaced = path;
    replaced.replace_extension(extension.empty() ? std::string() : "." + extension);
    return replaced;
}

// A name beside the file for the earlier file an export keeps until it ends; not one that the atomic writes sweep.
fs::path earlierFileName(const fs::path& file) {
    return file.parent_path() /
           ("." + file.filename().string() + "." + platform::foundation::UUID().uuidString() + ".earlier");
}

// The material and slot of the scene below root whose property it is, with the node that shows it.
struct PropertyOwner {
    platform::scene::NodePtr node;
    platform::scene::MaterialPtr material;
    platform::scene::MaterialSlot slot;
};
std::optional<PropertyOwner> ownerOf(const platform::scene::MaterialPropertyPtr& property,
                                     const platform::scene::NodePtr& root) {
    std::optional<PropertyOwner> owner;
    if (!property || !root) return owner;
    root->enumerateHierarchy([&](const platform::scene::NodePtr& node) {
        if (const auto geometry = node->geometry())
            for (const auto& material : geometry->materials())
                for (const auto slot : platform::scene::Material::allSlots())
                    if (material && material->property(slot) == property) {
                        owner = PropertyOwner{node, material, slot};
                        return false;
                    }
        return true;
    });
    return owner;
}

} // namespace

bool SceneExportOperation::makeFolder(const fs::path& folder) {
    std::error_code error;
    if (fs::exists(fs::symlink_status(folder, error))) return true;
    fs::create_directory(folder, error);
    if (error) {
        platform::foundation::logWarning(logCategory, "The texture folder \"" + folder.string() +
                                                          "\" could not be made: " + error.message());
        writeFailure_ = platform::foundation::FileError(folder, error.message());
    }
    return !error;
}

// The encoded texture files of images, made one after the other on a thread of its own; each is taken once, by
// identity of its image, waiting for it when it is not ready yet.
class SceneExportOperation::TexturesAhead {
public:
    using Bytes = std::optional<std::vector<std::uint8_t>>;
    using Encode = std::function<Bytes(const platform::imaging::BitmapPtr&)>;

    TexturesAhead(std::vector<platform::imaging::BitmapPtr> images, Encode encode) {
        entries_.reserve(images.size());
        for (auto& image : images) {
            Entry entry;
            entry.image = std::move(image);
            entry.result = entry.promise.get_future();
            entries_.push_back(std::move(entry));
        }
        thread_ = std::thread([this, encode = std::move(encode)] {
            for (Entry& entry : entries_) {
                if (stopped_) {
                    entry.promise.set_value(std::nullopt);
                    continue;
                }
                try {
                    entry.promise.set_value(Ahead(encode(entry.image)));
                } catch (...) {
                    entry.promise.set_exception(std::current_exception());
                }
            }
        });
    }
    ~TexturesAhead() {
        stopped_ = true;
        thread_.join();
    }
    TexturesAhead(const TexturesAhead&) = delete;
    TexturesAhead& operator=(const TexturesAhead&) = delete;

    // The encoded texture of the image, or what encoding it threw; none when the image is not among those still to
    // be taken, or its encoding was stopped.
    std::optional<Bytes> take(const platform::imaging::BitmapPtr& image) {
        for (Entry& entry : entries_)
            if (!entry.taken && entry.image == image) {
                entry.taken = true;
                return entry.result.get();
            }
        return std::nullopt;
    }
    // Encodes nothing further.
    void stop() { stopped_ = true; }

private:
    using Ahead = std::optional<Bytes>;
    struct Entry {
        platform::imaging::BitmapPtr image;
        std::promise<Ahead> promise;
        std::future<Ahead> result;
        bool taken = false;
    };
    std::vector<Entry> entries_;
    std::atomic<bool> stopped_ = false;
    std::thread thread_;
};

SceneExportOperation::SceneExportOperation(std::shared_ptr<ExportDelegate> exportViewController,
                                           std::shared_ptr<SCNExporter> exporter)
    : exporter_(std::move(exporter)), exportViewController_(std::move(exportViewController)) {}

SceneExportOperation::~SceneExportOperation() = default;

void SceneExportOperation::execute() {
    if (!exporter_ || !exportViewController_) return;
    // Once, before anything is named after it: every file of the export (the texture folder, the paths the scene
    // refers to, a package's temporary files) then lies where the destination does, whatever folder is current.
    if (std::error_code error; exporter_->exportInfo().url.is_relative())
        if (fs::path absolute = fs::absolute(exporter_->exportInfo().url, error); !error)
            exporter_->exportInfo().url = std::move(absolute);
    const fs::path url = exporter_->exportInfo().url;
    finalURL_ = rebuilt(url);
    written_.clear();
    earlier_.clear();
    writeFailure_.reset();
    failed_ = false;
    completed_ = false;
    running_ = true;
    exportViewController_->beginExport(url);
    try {
        run(url);
    } catch (const platform::foundation::Error& error) {
        // Thrown instead of reported: the export still ends with its failure.
        platform::foundation::logWarning(logCategory, std::string("The export failed: ") + error.what());
        if (!failed_) reportFailure(error);
    } catch (const std::exception& error) {
        platform::foundation::logWarning(logCategory, std::string("The export failed: ") + error.what());
        if (!failed_) reportFailure(ExporterError::creationFailure());
    }
    settleEarlierFiles();
    running_ = false;
    detachScene();
}

void SceneExportOperation::run(const fs::path& url) {
    if (!exportNodes()) return;
    const auto handler = [this, url](float value, const platform::foundation::Error* error, bool& stop) {
        if (error) {
            stop = true;
            // One failure per export: what follows from the first (the writer's own failure after a texture that
            // was not written) says nothing new.
            if (failed_) return;
            // A texture the writer could not have written names the file and why, not only the map.
            const auto* itemError = dynamic_cast<const ExporterError*>(error);
            if (itemError && itemError->errorCode() == ExporterError::Code::itemError && writeFailure_)
                reportFailure(*writeFailure_);
            else
                reportFailure(*error);
            return;
        }
        exportViewController_->progress(url, value);
        if (value >= 1.0f) {
            completed_ = true;
            if (!failed_) exportViewController_->exportDidFinished(finalURL_);
        }
    };
    const bool written = exporter_->write(this, handler);
    texturesAhead_.reset();
    if (failed_) return;
    if (!written) {
        // A write that failed without saying why: the exporter knows what of.
        reportFailure(exporter_->unreportedFailure());
    } else if (!completed_) {
        exportViewController_->exportDidFinished(finalURL_);
    }
}

bool SceneExportOperation::exportNodes() {
    const auto node = exporter_->node();
    if (!node) {
        reportFailure(ExporterError::internalError(exportNodeGoneReason));
        return false;
    }
    // A scene whose root holds nothing has nothing to export: an empty file reported finished would hide it. So
    // is a scene that served an export already, which emptied it.
    if (const auto& scene = exporter_->scene(); scene && scene->rootNode() && scene->rootNode()->childNodes().empty()) {
        reportFailure(ExporterError::exportNode(node));
        return false;
    }
    exportItemsCache_.emplace();
    const MaterialTree tree(node);
    const ExportInfo info = exporter_->exportInfo();
    const auto fileType = fromRawValue<PBRDocumentFileType>(pathExtension(info.url.string()));
    const auto items = FilterSet::configTree(tree, info.document, info.imageProvider, true, fileType);
    for (ExportItem item : items.value_or(std::vector<ExportItem>{})) {
        if (auto path = exporter_->imagePath(item)) {
            item.path = std::move(path);
            item.exportName.reset();
        }
        exportItemsCache_->push_back(std::move(item));
    }
    exporter_->exportInfo().items = *exportItemsCache_;
    return true;
}

void SceneExportOperation::willWrite(const std::vector<ExportItem>& items, SCNExporter& exporter) {
    // The items whose files writeTextureFile encodes from their image.
    std::vector<platform::imaging::BitmapPtr> images;
    for (const ExportItem& item : items) {
        const auto node = item.node ? item.node : exporter.node();
        if (!item.materialName && !(node && node->name())) continue;
        if (item.property && item.property->contents().text()) continue;
        if (auto image = item.imageContents()) images.push_back(std::move(image));
    }
    texturesAhead_.reset();
    if (images.empty()) return;
    // The settings are read here, on the export's thread.
    const int maxSize = exportOptions::maxImageSize();
    const bool jpeg = exportImageType() == SCNExporter::jpgImageType;
    texturesAhead_ = std::make_unique<TexturesAhead>(
        std::move(images), [maxSize, jpeg](const auto& image) { return encodedTexture(image, maxSize, jpeg); });
}

bool SceneExportOperation::write(const ExportItem& item, SCNExporter& exporter) {
    if (!writeTextureFile(item, exporter)) {
        // The exporter writes no further item.
        if (texturesAhead_) texturesAhead_->stop();
        return false;
    }
    try {
        exporter.exportItem(item);
    } catch (const std::exception& failure) {
        platform::foundation::logWarning(logCategory,
                                         std::string("An exported texture could not be referenced: ") + failure.what());
        return false;
    }
    return true;
}

bool SceneExportOperation::writeTextureFile(const ExportItem& item, SCNExporter& exporter) {
    const auto node = item.node ? item.node : exporter.node();
    const auto name = item.materialName ? item.materialName : node ? node->name() : std::nullopt;
    if (!name) return false;
    const std::string fileName = itemTextureBaseName(*name, item.mapName);
    const fs::path folder = exporter.textureFolderURL();
    if (!makeFolder(folder)) return false;

    std::optional<fs::path> preset;
    if (item.path)
        preset = item.path->starts_with(relativeMark) ? folder / lastPathComponent(*item.path) : fs::path(*item.path);

    // A source file is copied as it is, keeping its extension.
    if (const std::string* source = item.property ? item.property->contents().text() : nullptr) {
        const std::string extension = pathExtension(*source);
        const fs::path destination = preset ? withExtension(*preset, extension)
                                            : folder / (extension.empty() ? fileName : fileName + "." + extension);
        // Read before the destination is cleared: the source may be the very file it is copied to.
        std::vector<std::uint8_t> bytes;
        try {
            bytes = platform::foundation::readFileBytes(*source);
        } catch (const std::exception& failure) {
            platform::foundation::logWarning(logCategory,
                                             "The texture \"" + *source + "\" could not be read: " + failure.what());
            writeFailure_ = platform::foundation::FileError(*source, platform::foundation::reasonOf(failure),
                                                            platform::foundation::FileError::Operation::read);
            return false;
        }
        return place(bytes, destination) && wrote(item, destination);
    }

    // An image of the item is written as the export image type; an item without one has nothing to write.
    const auto image = item.imageContents();
    if (!image) return true;
    const fs::path destination = preset ? *preset : folder / (fileName + "." + exportImageType());
    std::optional<std::vector<std::uint8_t>> bytes;
    if (auto ahead = texturesAhead_ ? texturesAhead_->take(image) : std::nullopt)
        bytes = std::move(*ahead);
    else
        bytes = encodedTexture(image);
    if (!bytes || !place(*bytes, destination)) return false;
    exporter.textureFileWritten(destination, *bytes);
    return wrote(item, destination);
}

bool SceneExportOperation::wrote(const ExportItem& item, const fs::path& file) {
    written_.insert_or_assign(exportItemKey(item), file);
    return true;
}

std::optional<fs::path> SceneExportOperation::writtenFile(const ExportItem& item) const {
    const auto found = written_.find(exportItemKey(item));
    if (found == written_.end()) return std::nullopt;
    return found->second;
}

std::optional<fs::path> SceneExportOperation::writeImage(const platform::imaging::BitmapPtr& image,
                                                         const platform::scene::MaterialPropertyPtr& property,
                                                         const fs::path& sceneDocumentURL) {
    const fs::path folder = textureFolderURL(sceneDocumentURL);
    if (!makeFolder(folder)) throw *writeFailure_;

    // Our images carry no name: the item is the one whose property holds the image, else the one of the image
    // itself (a namesake material of another node holds the same rendered map), else the next by position that has
    // no file yet.
    ExportInfo& info = exporter_->exportInfo();
    const auto find = [&](const auto& matches) -> std::optional<ExportItem> {
        for (const ExportItem& candidate : info.items)
            if (matches(candidate)) return candidate;
        return std::nullopt;
    };
    std::optional<ExportItem> item;
    if (property) item = find([&](const ExportItem& candidate) { return candidate.property == property; });
    if (!item && image)
        item = find([&](const ExportItem& candidate) {
            return candidate.contents.bitmap() == image ||
                   (candidate.property && candidate.property->contents().bitmap() == image);
        });
    // A map that is no item's is filed under its own material and slot: handing it another item's name would give
    // that item's file the wrong image.
    if (!item && property)
        if (const auto owner = ownerOf(property, exporter_->scene() ? exporter_->scene()->rootNode() : nullptr))
            item = ExportItem{owner->node,
                              property,
                              property->contents(),
                              owner->material->name(),
                              std::nullopt,
                              std::nullopt,
                              std::string(platform::scene::Material::slotName(owner->slot)),
                              std::string(platform::scene::Material::slotName(owner->slot))};
    if (!item && !property)
        while ((item = info.popItem()) && writtenFile(*item)) {
        }
    if (!item) return std::nullopt;
    // Written before, by the exporter or for another property: the scene refers to that one file.
    if (const auto file = writtenFile(*item)) return file;

    const auto node = item->node ? item->node : exporter_->node();
    const std::string nodeName = node && node->name() ? *node->name() : unnamedNodeFileName;
    const auto materialName = item->materialName ? item->materialName : node ? node->name() : std::nullopt;
    if (!materialName) {
        // Nothing to name the file after: the scene would lose this map without a word.
        reportFailure(ExporterError::itemError(*item));
        return std::nullopt;
    }
    const std::string fileName = sceneImageFileName(*materialName, nodeName, item->mapName, exportImageType());
    const fs::path destination = folder / fileName;
    const auto bytes = encodedTexture(image);
    if (!bytes) return std::nullopt;
    // A texture that cannot be written fails the scene file too: it would refer to nothing.
    if (!place(*bytes, destination)) throw *writeFailure_;
    wrote(*item, destination);
    return destination;
}

void SceneExportOperation::reportFailure(const platform::foundation::Error& error) {
    failed_ = true;
    if (exportViewController_) exportViewController_->exportDidFailed(finalURL_, ExportErrorRecord::from(error));
}

bool SceneExportOperation::place(std::span<const std::uint8_t> bytes, const fs::path& destination) {
    if (exportViewController_) exportViewController_->processingURL(destination);
    keepEarlier(destination);
    // The new file replaces the old one in one step: a write that fails (a full disk, a killed export) leaves the
    // texture an earlier export made.
    try {
        platform::foundation::writeFileAtomically(destination, bytes);
    } catch (const std::exception& failure) {
        platform::foundation::logWarning(logCategory, std::string("A texture could not be written: ") + failure.what());
        writeFailure_ = platform::foundation::FileError(destination, platform::foundation::reasonOf(failure));
        return false;
    }
    return true;
}

void SceneExportOperation::keepEarlier(const fs::path& file) {
    if (!running_ || earlier_.count(file)) return;
    std::error_code error;
    std::optional<fs::path> kept;
    if (fs::is_regular_file(fs::symlink_status(file, error))) {
        // A second name for the earlier file: the write gives the texture a new file, and this one stays as it was.
        const fs::path name = earlierFileName(file);
        fs::create_hard_link(file, name, error);
        if (error) {
            platform::foundation::logWarning(logCategory, "The earlier texture \"" + file.string() +
                                                              "\" cannot be kept: " + error.message());
            return;
        }
        kept = name;
    } else if (fs::exists(fs::symlink_status(file, error))) {
        return; // not ours to undo
    }
    earlier_.emplace(file, kept);
}

void SceneExportOperation::settleEarlierFiles() {
    for (const auto& [file, kept] : earlier_) {
        std::error_code error;
        // A texture whose write failed is still the earlier file itself, which a rename onto it would not undo.
        if (!failed_ || (kept && fs::equivalent(*kept, file, error))) {
            if (kept) fs::remove(*kept, error);
        } else if (kept) {
            fs::rename(*kept, file, error);
        } else {
            fs::remove(file, error);
        }
        if (error)
            platform::foundation::logWarning(logCategory, "The texture \"" + file.string() +
                                                              "\" is not settled: " + error.message());
    }
    earlier_.clear();
}

std::optional<std::vector<std::uint8_t>>
SceneExportOperation::encodedTexture(const platform::imaging::BitmapPtr& image) const {
    return encodedTexture(image, exportOptions::maxImageSize(), exportImageType() == SCNExporter::jpgImageType);
}

std::optional<std::vector<std::uint8_t>> SceneExportOperation::encodedTexture(const platform::imaging::BitmapPtr& image,
                                                                              int maxSize, bool jpeg) {
    const auto scaled = platform::imaging::downScaleTo(image, maxSize);
    if (!scaled) return std::nullopt;
    // Encoding failures are failed writes: no reference to a file that was not written.
    return jpeg ? platform::imaging::jpegData(scaled)
                : platform::imaging::pngData(scaled, SCNExporter::texturePNGCompression);
}

void SceneExportOperation::detachScene() {
    const auto& scene = exporter_->scene();
    if (!scene || !scene->rootNode()) return;
    auto children = scene->rootNode()->childNodes();
    for (auto child = children.rbegin(); child != children.rend(); ++child)
        (*child)->removeFromParentNode();
}

} // namespace surfkit
