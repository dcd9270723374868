// What a flat document keeps beside itself. A flat file names its images by path, so an image that lives in one of
// the program's temporary folders (a photo just imported) would not outlast that folder: saving copies it into a
// folder beside the document, named after the document, under the name of the material that uses it ("Wall.pbr"
// keeps "Wall/Wall.jpg"). The thumbnails, which a flat file cannot hold, go into the same folder
// ("Wall/Wall_thumbnail.png"). The document names these files relative to its own folder, so it can be moved
// together with that folder; a relative path it already holds is kept right when it is saved into another folder.
// An autosave to the autosave folder copies nothing and leaves the temporary paths as they are: it is read back
// only while they still exist or not at all.
#include <fstream>
#include <set>
#include <system_error>

#include "Platform/Foundation/AtomicFile.h"
#include "Platform/Foundation/FileError.h"
#include "Platform/Foundation/StandardPaths.h"
#include "Platform/Imaging/ImageCodec.h"
#include "Platform/Imaging/ImageConversions.h"
#include "SurfkitCore/PBRConfiguration/TextSupport.h"
#include "SurfkitCore/PBRDocument/PBRDocument.h"
#include "SurfkitCore/PBRFilter/FilterSet.h"

namespace surfkit {

namespace fs = std::filesystem;

namespace {

// A file name made of a material's or thumbnail key's name: path separators and control characters become "-", a
// leading dot "_" (no hidden files), and an empty name "Image".
std::string fileNameFor(const std::string& name) {
    std::string made;
    for (char c : name)
        made += (c == '/' || static_cast<unsigned char>(c) < 0x20) ? '-' : c;
    if (made.empty()) made = "Image";
    if (made.front() == '.') made.front() = '_';
    return made;
}

bool sameContents(const fs::path& a, const fs::path& b) {
    std::error_code error;
    const auto size = fs::file_size(a, error);
    if (error || fs::file_size(b, error) != size || error) return false;
    std::ifstream one(a, std::ios::binary), two(b, std::ios::binary);
    std::vector<char> x(1 << 16), y(1 << 16);
    while (one && two) {
        one.read(x.data(), static_cast<std::streamsize>(x.size()));
        two.read(y.data(), static_cast<std::streamsize>(y.size()));
        if (one.gcount() != two.gcount() || !std::equal(x.begin(), x.begin() + one.gcount(), y.begin())) return false;
    }
    return one.eof() && two.eof();
}

// Whether the file lies inside the folder (lexically); the relative path from it when it does.
std::optional<fs::path> inside(const fs::path& file, const fs::path& folder) {
    const fs::path relative = file.lexically_normal().lexically_relative(folder.lexically_normal());
    if (relative.empty() || *relative.begin() == ".." || relative == ".") return std::nullopt;
    return relative;
}

// Copies a file atomically; the copy is never half written.
void copyFile(const fs::path& from, const fs::path& to) {
    platform::foundation::writeFileAtomically(to, platform::foundation::readFileBytes(from));
}

// One save's rewriting of the paths: where the files go, what each stored path becomes.
class FlatFiles {
public:
    FlatFiles(const PBRDocument& document, const fs::path& destination, bool lasting)
        : document_(document), folder_(destination.parent_path()), keptName_(fileNameFor(destination.stem().string())),
          lasting_(lasting), moved_(document.documentFolder() != std::optional<fs::path>(folder_)) {}

    // The path to store for a stored path of the named record; sceneFile is the scene's, for a scene's material.
    std::string pathFor(const std::string& stored, const std::string& recordName,
                        const std::optional<std::string>& sceneFile) {
        if (auto done = rewritten_.find(stored); done != rewritten_.end()) return done->second;
        std::string result = stored;
        const fs::path path(stored);
        if (path.is_absolute()) {
            if (lasting_ && platform::foundation::isInsideTemporaryFolders(path)) result = keep(path, recordName);
        } else if (moved_) {
            // Written into another folder than the one it is resolved against now: taken along as an absolute path,
            // or relative to the new folder when it lies inside it.
            const fs::path file = resolve(stored, sceneFile);
            const auto relative = inside(file, folder_);
            result = relative ? relative->string() : file.string();
        }
        rewritten_[stored] = result;
        return result;
    }

    // Writes the picture as the key's thumbnail beside the document; the path to store for it.
    std::optional<std::string> keepThumbnail(const std::string& key, const platform::imaging::BitmapPtr& picture) {
        if (!lasting_ || !picture) return std::nullopt;
        auto png = platform::imaging::pngData(picture);
        if (!png) return std::nullopt;
        const fs::path file = keptFolder() / (fileNameFor(key) + "_thumbnail.png");
        std::error_code error;
        if (!(fs::exists(file, error) && platform::foundation::readFileBytes(file) == *png))
            platform::foundation::writeFileAtomically(file, *png);
        return (fs::path(keptName_) / file.filename()).string();
    }

    // The stored paths that changed, old to new.
    std::map<std::string, std::string> changes() const {
        std::map<std::string, std::string> changed;
        for (const auto& [from, to] : rewritten_)
            if (from != to) changed[from] = to;
        return changed;
    }

private:
    fs::path resolve(const std::string& stored, const std::optional<std::string>& sceneFile) const {
        if (sceneFile) {
            const fs::path scene = fs::path(text::standardizedFilePath(*sceneFile)).parent_path() / stored;
            std::error_code error;
            if (scene.is_absolute() && fs::exists(scene, error)) return scene.lexically_normal();
        }
        if (const auto folder = document_.documentFolder()) return (*folder / stored).lexically_normal();
        return document_.resolvedFilePath(stored);
    }

    fs::path keptFolder() {
        const fs::path kept = folder_ / keptName_;
        std::error_code error;
        fs::create_directory(kept, error);
        if (!fs::is_directory(kept))
            throw platform::foundation::FileError(kept, error ? error.message() : "A file of that name is in the way.");
        return kept;
    }

    // Copies the temporary file beside the document, under the record's name (with a counter when a file of that
    // name holds something else), and gives the path to store.
    std::string keep(const fs::path& temporary, const std::string& recordName) {
        std::error_code error;
        if (!fs::is_regular_file(temporary, error)) return temporary.string();
        const fs::path kept = keptFolder();
        const std::string extension = temporary.extension().string();
        const std::string base = fileNameFor(recordName);
        fs::path target = kept / (base + extension);
        for (int counter = 1; fs::exists(target, error) && !sameContents(target, temporary); ++counter)
            target = kept / (base + "_" + std::to_string(counter) + extension);
        if (!fs::exists(target, error)) copyFile(temporary, target);
        return (fs::path(keptName_) / target.filename()).string();
    }

    const PBRDocument& document_;
    fs::path folder_;
    std::string keptName_;
    bool lasting_;
    bool moved_;
    std::map<std::string, std::string> rewritten_;
};

// Rewrites the photo and the image contents of one material record (or variant).
template <typename Record>
void rewriteRecord(Record& record, const std::string& name, const std::optional<std::string>& sceneFile,
                   FlatFiles& files) {
    if (record.filterConfig && record.filterConfig->imageFile)
        record.filterConfig->imageFile = files.pathFor(*record.filterConfig->imageFile, name, sceneFile);
    const std::vector<std::string> images = materialDictionary::imageFiles(record.material);
    const std::set<std::string> imageValues(images.begin(), images.end());
    for (auto& [key, value] : record.material)
        if (imageValues.contains(value)) value = files.pathFor(value, name, sceneFile);
}

void rewriteMaterials(MaterialConfigDictionary& materials, const std::optional<std::string>& sceneFile,
                      FlatFiles& files) {
    for (auto& [name, record] : materials) {
        rewriteRecord(record, name, sceneFile, files);
        std::vector<MaterialVariant> variants = record.variants();
        for (MaterialVariant& variant : variants)
            rewriteRecord(variant, variant.name, sceneFile, files);
        // The list stays as long, so both indices stay.
        if (variants != record.variants()) record.setVariants(std::move(variants));
    }
}

} // namespace

Configuration PBRDocument::flatFileConfiguration(const fs::path& destination,
                                                 std::map<std::string, std::string>& changedPaths) {
    const auto operation = saveOperation();
    const bool lasting = operation != std::optional<SaveOperation>(SaveOperation::autosaveElsewhere);
    FlatFiles files(*this, destination, lasting);
    Configuration written = configuration_;
    rewriteMaterials(written.materialConfig, std::nullopt, files);
    if (written.scenes)
        for (SceneConfig& scene : *written.scenes)
            rewriteMaterials(scene.materialConfig, scene.sceneFile, files);
    if (written.thumbnails) {
        for (auto& [key, name] : *written.thumbnails) {
            const auto found = thumbnails_.find(key);
            const auto picture = found != thumbnails_.end() && found->second ? found->second->thumbnail() : nullptr;
            if (auto kept = files.keepThumbnail(key, picture))
                name = *kept;
            else
                name = files.pathFor(name, key, std::nullopt);
        }
    }
    changedPaths = files.changes();
    return written;
}

void PBRDocument::adoptFlatFile(Configuration written, const std::map<std::string, std::string>& changedPaths) {
    configuration_ = std::move(written);
    // The photo the maps are made from is the same; only its path is new.
    if (filterSet_)
        for (const auto& [from, to] : changedPaths)
            filterSet_->sourceImageFileMoved(from, to);
}

platform::imaging::BitmapPtr PBRDocument::flatThumbnail(const std::string& name) const {
    if (isPackageForm() || !documentFolder()) return nullptr;
    const fs::path file = fs::path(name).is_absolute() ? fs::path(name) : *documentFolder() / name;
    std::error_code error;
    if (!fs::is_regular_file(file, error)) return nullptr;
    try {
        // A thumbnail is small; anything large here is not one.
        return platform::imaging::decodeImageFile(file, {.maxSide = 4096, .maxPixels = 4096 * 4096});
    } catch (const std::exception&) {
        return nullptr;
    }
}

} // namespace surfkit
