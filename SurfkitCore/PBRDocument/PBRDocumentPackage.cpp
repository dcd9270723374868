/*
 * Checks what may enter a document package and swaps members while one is being built. A path is
 * tested before it is read, so a folder or a device ends in an error instead of a wrapper. The
 * builder class records the folder's members at the start and compares each replacement with that
 * record, so a member with unchanged bytes goes back in as the same object.
 */
#include "SurfkitCore/PBRDocument/PBRDocumentPackage.h"

#include <cstring>
#include <system_error>

namespace surfkit::detail {

namespace fs = std::filesystem;
using platform::foundation::FileWrapper;

bool isMemberName(const std::string& name) {
    return FileWrapper::isValidMemberName(name);
}

bool isRegularFile(const fs::path& path) {
    std::error_code ec;
    return fs::is_regular_file(fs::status(path, ec));
}

FileWrapperPtr regularFileAt(const fs::path& path) {
    if (!isRegularFile(path))
        throw platform::foundation::FileWrapperError(platform::foundation::FileWrapperError::Code::unreadable,
                                                     "The file \"" + path.string() + "\" could not be read.",
                                                     "It is not a regular file.");
    return FileWrapper::read(path);
}

bool sameContents(const FileWrapperPtr& a, const FileWrapperPtr& b) {
    const auto* first = a ? a->regularFileContents() : nullptr;
    const auto* second = b ? b->regularFileContents() : nullptr;
    // Empty files compare equal by size alone, which keeps memcmp away from a data pointer that
    // may be null.
    return first && second && first->size() == second->size() &&
           (first->empty() || std::memcmp(first->data(), second->data(), first->size()) == 0);
}

// The map is copied, so later replacements in the folder do not alter what oldMember finds.
PackageMembers::PackageMembers(FileWrapperPtr folder) : folder_(std::move(folder)) {
    if (const auto* children = folder_->fileWrappers()) old_ = *children;
}

FileWrapperPtr PackageMembers::oldMember(const std::string& name) const {
    auto found = old_.find(name);
    return found == old_.end() ? nullptr : found->second;
}

std::string PackageMembers::replace(FileWrapperPtr member, const std::string& name) {
    if (FileWrapperPtr previous = oldMember(name); previous && sameContents(previous, member)) member = previous;
    if (FileWrapperPtr existing = folder_->fileWrapper(name)) {
        // The very same object is in place already, so it is not taken out and added again.
        if (existing == member) return name;
        folder_->removeFileWrapper(existing);
    }
    member->setPreferredFilename(name);
    return folder_->addFileWrapper(member);
}

} // namespace surfkit::detail
