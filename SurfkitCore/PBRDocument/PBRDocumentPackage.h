// Internal to the document's sources (namespace detail): the package helpers. The members of a package being built,
// the checks a member name and a file must pass before they enter a package, and the records of members taken out
// of a package for an undo to put back.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "Platform/Foundation/FileWrapper.h"
#include "SurfkitCore/PBRDocument/Thumbnailing.h"

namespace surfkit::detail {

using platform::foundation::FileWrapperPtr;

// Whether the name may be a package member's: a plain file name (FileWrapper::isValidMemberName). Names that come
// from a document's JSON are used only when they are.
bool isMemberName(const std::string& name);
// Whether the path names a regular file (following links).
bool isRegularFile(const std::filesystem::path& path);
// The regular file at the path, read whole; throws FileWrapperError for anything else. A path from the document
// may name a device, a pipe or a folder, and reading one of those could hang the save or take the whole tree.
FileWrapperPtr regularFileAt(const std::filesystem::path& path);
// Whether both are regular files of the same bytes.
bool sameContents(const FileWrapperPtr& a, const FileWrapperPtr& b);

// The members of a package being built. Replacing a member keeps the one the folder held before when its bytes are
// the same, so that the file already on disk is kept rather than written again.
class PackageMembers {
public:
    explicit PackageMembers(FileWrapperPtr folder);

    const FileWrapperPtr& folder() const { return folder_; }
    // The member of that name before the build began.
    FileWrapperPtr oldMember(const std::string& name) const;
    // Puts the member under the name in place of whatever holds that name; gives the key it got.
    std::string replace(FileWrapperPtr member, const std::string& name);

private:
    FileWrapperPtr folder_;
    std::map<std::string, FileWrapperPtr> old_;
};

// What setting a material's photo took out of the package: the previous photo's mapping and its member (none when
// the package did not hold one).
struct RemovedPhoto {
    std::string path;
    std::string identifier;
    FileWrapperPtr member;
    // False for a member named by the path itself, which had no mapping.
    bool mapped = true;
};
// A thumbnail that left the package: its key, its file name, the member and the picture.
struct RemovedThumbnail {
    std::string key;
    std::string fileName;
    FileWrapperPtr member;
    ThumbnailingPtr picture;
};
// What dropping variants took out of the package, for the undo to put back.
struct DroppedFiles {
    std::vector<RemovedPhoto> photos;
    std::vector<RemovedThumbnail> thumbnails;
};
// An imported material's source photo: the path its record gets, the member that path maps to, and the member to
// add for it (none when the package holds it already).
struct ImportedPhoto {
    std::string path;
    std::string identifier;
    FileWrapperPtr member;
};

} // namespace surfkit::detail
