#include "Platform/Foundation/ItemReplacement.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "Platform/Foundation/AtomicFile.h"
#include "Platform/Foundation/FileDescriptor.h"
#include "Platform/Foundation/Logger.h"

namespace platform::foundation {

namespace fs = std::filesystem;

namespace {

bool itemExists(const fs::path& item) {
    std::error_code ec;
    return fs::exists(fs::symlink_status(item, ec));
}

} // namespace

ItemReplacement& ItemReplacement::standard() {
    static ItemReplacement* steps = new ItemReplacement; // used by saves that run while the process exits
    return *steps;
}

bool ItemReplacement::exchange(const fs::path& first, const fs::path& second) {
    if (::renameat2(AT_FDCWD, first.c_str(), AT_FDCWD, second.c_str(), RENAME_EXCHANGE) == 0) return true;
    if (errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP) return false;
    throw FileError::fromErrno(second, errno);
}

void ItemReplacement::rename(const fs::path& from, const fs::path& to) {
    if (std::rename(from.c_str(), to.c_str()) != 0) throw FileError::fromErrno(to, errno);
}

void ItemReplacement::removeItem(const fs::path& item) {
    std::error_code ec;
    fs::remove_all(item, ec);
    if (ec) throw FileError(item, ec);
}

void ItemReplacement::syncFolder(const fs::path& folder) {
    platform::foundation::syncFolder(folder);
}

void ItemReplacement::replaceItem(const fs::path& target, const fs::path& source) {
    auto removeReplaced = [this](const fs::path& old) {
        try {
            removeItem(old);
        } catch (const FileError& error) {
            logWarning("ItemReplacement", std::string(error.errorDescription()) + " " + error.failureReason());
        }
    };
    if (!itemExists(target)) {
        rename(source, target);
    } else if (exchange(source, target)) {
        removeReplaced(source); // now the previous item
    } else {
        fs::path aside = temporarySiblingPath(target);
        rename(target, aside);
        try {
            rename(source, target);
        } catch (...) {
            try {
                rename(aside, target);
            } catch (const FileError& error) {
                // Nothing more can be done here; the previous item stays beside its place under the aside name.
                logError("ItemReplacement",
                         std::string(error.errorDescription()) + " The previous item is at " + aside.string() + ".");
            }
            throw;
        }
        removeReplaced(aside);
    }
    syncFolder(target.parent_path());
}

} // namespace platform::foundation
