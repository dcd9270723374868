// Temporary files of a document: a package written for a copy or an export, and an image written as a JPEG. Each
// goes into a new private folder of its own, so that two copies or exports in flight never replace or delete each
// other's file; the caller removes the folder when it is done with the file.
#include "Platform/Foundation/AtomicFile.h"
#include "Platform/Foundation/FileError.h"
#include "Platform/Foundation/StandardPaths.h"
#include "Platform/Foundation/UUID.h"
#include "Platform/Imaging/ImageConversions.h"
#include "SurfkitCore/PBRDocument/PBRDocument.h"

namespace surfkit {

namespace fs = std::filesystem;

namespace {

constexpr const char* kTemporaryFolderPrefix = "lumatex-material-";
constexpr const char* kPackageExtension = ".pbrp";
constexpr const char* kJPEGExtension = ".jpg";

} // namespace

fs::path PBRDocument::writeTempFileWrapper(const FileWrapperPtr& fileWrapper, const std::string& baseName) {
    const fs::path folder = platform::foundation::createTemporaryFolder(kTemporaryFolderPrefix);
    const fs::path path = folder / (baseName + kPackageExtension);
    fileWrapper->setPreferredFilename(path.string());
    try {
        fileWrapper->write(path);
    } catch (...) {
        std::error_code ec;
        fs::remove_all(folder, ec);
        throw;
    }
    return path;
}

fs::path PBRDocument::writeTempImage(const platform::imaging::BitmapPtr& image) {
    const fs::path folder = platform::foundation::createTemporaryFolder(kTemporaryFolderPrefix);
    const fs::path path = folder / (platform::foundation::UUID().uuidString() + kJPEGExtension);
    try {
        const auto data = image ? platform::imaging::jpegData(image) : std::nullopt;
        // A path to a file that was never written would only fail later, where the cause is lost.
        if (!data) throw platform::foundation::FileError(path, "The image could not be encoded as JPEG.");
        platform::foundation::writeFileAtomically(path, *data);
    } catch (...) {
        std::error_code ec;
        fs::remove_all(folder, ec);
        throw;
    }
    return path;
}

} // namespace surfkit
